#include "tools/qv-netrun/netrunmodule.h"

#include "circuits/digital/tcccircuit.h"
#include "circuits/framework/boundedxml.h"
#include "circuits/framework/helperwait.h"
#include "engine/circuitregistryfill.h"

namespace qv
{
// The engine -------------------------------------------------------------------------

NetrunEngine::NetrunEngine()
{
    // The engine is a base listed ahead of jcModule, so this runs before the module's constructor.
    fillCircuitRegistry();
}

NetrunEngine::~NetrunEngine() = default;

void NetrunEngine::notify (const juce::String& text, const juce::String& button)
{
    // Circuits speak from their own threads, several at once.
    const juce::ScopedLock guard (noticeLock);
    // The sink is called with noticeLock held, so calls from several threads reach it one at a
    // time. Its argument refers into the vector and may dangle after a later push_back; a sink
    // that keeps the notice must copy it.
    notices.push_back ({ text, button });
    if (noticeSink)
        noticeSink (notices.back());
}

void NetrunEngine::showNotification (const juce::String& message, const juce::String&)
{
    // The title is dropped, and the empty button tells these notices from content errors.
    notify (message, {});
}

juce::var NetrunEngine::getGlobalSetting (const juce::String& name)
{
    return target != nullptr ? target->getGlobalSetting (name) : juce::var();
}

bool NetrunEngine::setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force)
{
    return target != nullptr && target->setGlobalSetting (name, value, store, force);
}

void NetrunEngine::addToSamplePump (jcModuleServices* module)
{
    if (target != nullptr)
        target->addToSamplePump (module);
}

void NetrunEngine::removeFromSamplePump (jcModuleServices* module)
{
    if (target != nullptr)
        target->removeFromSamplePump (module);
}

void NetrunEngine::setCaptureModule (jcModuleServices* moduleOrNull)
{
    if (target != nullptr)
        target->setCaptureModule (moduleOrNull);
}

bool NetrunEngine::saveModulePreset (jcModuleServices* module, const juce::File& file)
{
    return target != nullptr && target->saveModulePreset (module, file);
}

juce::AudioFormatManager* NetrunEngine::getAudioFormatManager()
{
    return target != nullptr ? target->getAudioFormatManager() : nullptr;
}

juce::String NetrunEngine::getSharedDataFolder()
{
    return target != nullptr ? target->getSharedDataFolder() : juce::String();
}

jcEditorServices* NetrunEngine::getEditor()
{
    return target != nullptr ? target->getEditor() : nullptr;
}

bool NetrunEngine::findModule (const jcModule*, int& chain, int& subChain, int& index)
{
    // The module sits in no chain here, so each position is -1 along with the false answer.
    chain = subChain = index = -1;
    return false;
}

// The module ---------------------------------------------------------------------------

NetrunModule::NetrunModule (const juce::String& moduleName, std::unique_ptr<jSimpleArchive> moduleArchive)
    : jcModule (WithoutCircuitNetwork {}, &standIn, nullptr, moduleArchive.release(), juce::ValueTree ("module"), {}, 0,
                0, false)
{
    // The base constructor has already received &standIn, which is valid because
    // NetrunEngineHolder is constructed first, and has taken over the archive through release().
    setModuleName (moduleName);
    setLoadsPartialNetworks (true);
    setModuleResamplingAllowed (false);
}

NetrunModule::~NetrunModule() = default;

void NetrunModule::showContentWarning (const juce::String& text, const juce::String& button)
{
    standIn.notify (text, button);
}

jcModuleGuiServices* NetrunModule::getModuleGui()
{
    return moduleGui != nullptr ? moduleGui : jcModule::getModuleGui();
}

void NetrunModule::refreshControlPanel()
{
    ++panelRefreshes;
    jcModule::refreshControlPanel();
}

void NetrunModule::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                        const juce::var& value3)
{
    said.push_back ({ message, value1, value2, value3 });
}

bool NetrunModule::setParameter (const juce::String& parameterName, const juce::var& value, bool repaint)
{
    // Counted before the base call, so a request counts whatever the base answers.
    if (repaint)
        ++repaintRequests;
    return jcModule::setParameter (parameterName, value, repaint);
}

bool NetrunModule::setParameter (const juce::String& moduleParameter, const juce::var& value)
{
    // This two-argument overload goes to changeModuleParameter, while the three-argument one goes
    // to jcModule::setParameter; the argument count alone picks the path.
    return changeModuleParameter (moduleParameter, value);
}

// Loading ------------------------------------------------------------------------------

bool NetrunModule::loadCircuitNetworkFile (const juce::File& file, const juce::ValueTree& defaultStates)
{
    const char* const goFixIt = "Go fix it!";
    if (! file.existsAsFile())
    {
        standIn.notify ("Error loading circuitnetwork.xml: cannot read " + file.getFullPathName(), goFixIt);
        return false;
    }

    juce::String error;
    auto root = qv::parseBoundedXml (file, &error);
    if (root == nullptr)
    {
        standIn.notify ("Error loading circuitnetwork.xml: " + error, goFixIt);
        return false;
    }

    // The result of loading is not looked at: true means the XML was parsed, even if some circuits
    // could not be created.
    loadCircuitNetwork (*root, defaultStates);
    return true;
}

void NetrunModule::connectPowerRails()
{
    // New wiring can change which circuit must run before which, so the processing order is marked
    // for rebuilding.
    wireCircuits();
    markOrderDirty();
}

bool NetrunModule::setCircuitParameter (int suid, const juce::String& parameterPath, const juce::var& value)
{
    auto* circuit = findCircuit (suid);
    if (circuit == nullptr)
        return false;
    // The answer of storeAndApplyParameter only decides whether the order is marked dirty; the
    // caller gets true whenever the circuit exists.
    if (circuit->storeAndApplyParameter (parameterPath, value, true, true))
        markOrderDirty();
    return true;
}

// Preparing and running ------------------------------------------------------------------

void NetrunModule::prepare (bool first, bool updateModels, bool resetCircuits, bool rebuildOrder)
{
    // Calls skipped for lack of a rate are counted too.
    ++prepares;
    // Before the first prepare there is no rate to prepare at.
    if (standIn.rate > 0.0)
        jcModule::prepare (first, updateModels, resetCircuits, rebuildOrder);
}

void NetrunModule::prepare (double sampleRate, int maxBlockSize, bool updateModels, bool resetCircuits,
                            bool rebuildOrder)
{
    {
        const juce::ScopedLock lock (standIn.lock);
        // The rate must be set before the inner prepare, which does nothing while it is 0. A block
        // size of 0 becomes 1, since process takes a maxBlock below 1 to mean not yet prepared.
        // The prepared flag comes last, so during a first prepare circuits still see the audio as
        // unprepared.
        standIn.rate = sampleRate;
        maxBlock = juce::jmax (1, maxBlockSize);
        prepare (true, updateModels, resetCircuits, rebuildOrder);
        standIn.prepared = true;
    }
    // The C programs are compiled and started off the lock: the harness
    // plays them from the first block, as an offline render does.
    tccAwaitPrograms();
}

void NetrunModule::process (float* left, float* right, int count)
{
    const juce::ScopedLock lock (standIn.lock);

    if (left == nullptr || count <= 0 || maxBlock < 1)
        return;
    // The block the engine would run: its helpers wait for it together.
    const helperwaitblock waits (standIn.rate > 0.0 ? count / standIn.rate : 0.0, offlineRendering);

    // The wait object above lives until the function returns and so spans the whole run; 480
    // samples at 48000 Hz give it 0.01 seconds.
    const int channels = right != nullptr ? 2 : 1;
    block.channel[0].setView (left, count);
    // A mono call leaves the second channel an empty view, replacing any pointer from an earlier
    // stereo block.
    block.channel[1].setView (right, right != nullptr ? count : 0);
    block.channels = channels;
    jcModule::process (&block, nullptr, nullptr, nullptr, nullptr, count, channels, true);
}
} // namespace qv
