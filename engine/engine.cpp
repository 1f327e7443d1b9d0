#include "engine/engine.h"
#include "circuits/framework/boundedxml.h"
#include "engine/editorlink.h"

#include "circuits/convolution/audioformats.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "engine/circuitregistryfill.h"
#include "profiling/frequencymatcher.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "presets/hostservices.h"
#include "circuits/framework/qualitymode.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

// The sample pump: modules that asked to run free are run here on a buffer
// of their own, about once per millisecond while any is listed.
class jFreeRunningSamplePumpThread : public juce::Thread
{
public:
    explicit jFreeRunningSamplePumpThread (jcEngine& owner) : juce::Thread ("jFreeRunningSamplePumpThread"), engine (owner)
    {
        buffers.channel[0].allocate (1024);
        buffers.channel[1].allocate (1024);
        buffers.channels = 1;
    }

    void add (jcModuleServices* module)
    {
        {
            const juce::ScopedLock lock (queueLock);
            if (std::find (modules.begin(), modules.end(), module) == modules.end())
                modules.push_back (module);
        }
        notify();
    }

    void remove (jcModuleServices* module)
    {
        const juce::ScopedLock lock (queueLock);
        modules.erase (std::remove (modules.begin(), modules.end(), module), modules.end());
    }

    void run() override
    {
        wait (5000);
        while (! threadShouldExit())
        {
            std::vector<jcModuleServices*> copy;
            {
                const juce::ScopedLock lock (queueLock);
                copy = modules;
            }
            if (copy.empty())
            {
                wait (5000);
                continue;
            }
            for (auto* services : copy)
            {
                if (threadShouldExit())
                    return;
                jcEngine::EditScope scope (engine);
                // A module that left the engine after the copy was taken is
                // no longer listed: deleting a module takes it off this list
                // inside the same protocol.
                {
                    const juce::ScopedLock lock (queueLock);
                    if (std::find (modules.begin(), modules.end(), services) == modules.end())
                        continue;
                }
                if (auto* module = dynamic_cast<jcModule*> (services))
                    module->process (&buffers, nullptr, nullptr, nullptr, nullptr, 1024, 1, true);
            }
            wait (1);
        }
    }

private:
    jcEngine& engine;
    juce::CriticalSection queueLock;
    std::vector<jcModuleServices*> modules;
    channelbuffers buffers;
};

// Editing protocol --------------------------------------------------------------------

jcEngine::EditScope::EditScope (jcEngine& e) : engine (e)
{
    engine.raiseBusyCounter();
    engine.editLock.enter();
    engine.processingLock.enter();
    engine.moduleListLock.enter();
}

jcEngine::EditScope::~EditScope()
{
    // Hosts read the automation values lock-free from the cache, so it
    // follows every edit (a preset load, a module added or removed).
    engine.refreshAutomationCache();
    engine.moduleListLock.exit();
    engine.processingLock.exit();
    engine.editLock.exit();
    engine.lowerBusyCounter();
}

void jcEngine::raiseBusyCounter()
{
    // Waits for a running block: the audio thread holds the block lock for
    // the whole block (it only ever tries it, so this never deadlocks).
    const juce::ScopedLock lock (blockLock);
    busyCounter.fetch_add (1);
}

void jcEngine::lowerBusyCounter()
{
    const juce::ScopedLock lock (blockLock);
    busyCounter.fetch_sub (1);
}

// Construction -----------------------------------------------------------------------

jcEngine::jcEngine (jcEngineHost* owningHost, jcPresetStore* presetStore) : host (owningHost), store (presetStore)
{
    // The matchers exist before any thread or setting could reach them.
    outputMatcher = std::make_unique<frequencymatcher> ("output_options");
    inputMatcher = std::make_unique<frequencymatcher> ("input_options");
    initialiseEditorLink();
    for (auto& v : automationCache)
        v.store (0.0f);
    for (auto& v : pendingAutomation)
        v.store (0.0f);

    initSharedFolder();
    clonePlayerLayout = productPrefix == "TG";
    fillCircuitRegistry();
    jKnownPluginList::setCircuitDateLookup ([] (const juce::String& type) { return getCircuitDate (type); });
    jKnownPluginList::scanModuleLibrary();

    // The global reverb, when its circuit type is registered; the engine runs
    // without it otherwise.
    juce::ValueTree reverbState ("circuit");
    reverbState.setProperty ("circuitname", "nimboReverbZEPH_circuit", nullptr);
    reverbState.setProperty ("suid", 0, nullptr);
    globalReverb = createFloatCircuit ("nimboReverbZEPH_circuit", 0, reverbState, nullptr, nullptr);

    {
        const juce::ScopedLock lock (processingLock);
        routingMode = 0;
        if (host != nullptr)
            host->setOutputMuted (false);
    }
    sampleRate.store (-1.0f);

    samplePump = std::make_unique<jFreeRunningSamplePumpThread> (*this);
    samplePump->startThread();
    paramThread = std::make_unique<jParamThread> (*this);
    paramThread->startThread();

    tunerReference = 440.0;
    tunerStandard = "Standard: E2 A2 D3 G3 B3 E4";

    presetParameterReset();

    hasChainInputModule = false;
    midiLearnActive = false;
    midiLearnCaptured = false;
    for (auto& g : automationGestures)
        g.store (false);

    const auto options = juce::File (getSharedDataFolder() + "/" + productPrefix + "_options.xml");
    if (getSharedDataFolder().isNotEmpty() && options.existsAsFile())
    {
        if (auto xml = qv::parseBoundedXml (options); xml != nullptr && xml->hasTagName ("options"))
        {
            setQualityModeIgnoreSR (xml->getBoolAttribute ("bQualityModeIgnoreSR", false));
            setIgnoreOldVexilProfiles (xml->getBoolAttribute ("bIgnoreOldVexilProfiles", false));
            setIRNormalization (xml->getBoolAttribute ("bIRnormalization", true));
        }
    }

    clearModules();
    if (clonePlayerLayout)
        applyClonePlayerLayout (qv::kAmps, 0);
    markPresetModified (false);
}

jcEngine::~jcEngine()
{
    // The threads go first, before any lock is taken: a delivery or a pumped
    // block that is under way finishes on its own, and nothing can start a
    // new one while the chains are cleared.
    if (paramThread != nullptr)
        paramThread->stop (10000);
    if (samplePump != nullptr)
    {
        samplePump->signalThreadShouldExit();
        samplePump->notify();
        samplePump->stopThread (10000);
    }

    clearModules();
    shutDownEditorLink();

    paramThread.reset();
    samplePump.reset();
}

// Offline rendering -----------------------------------------------------------------

void jcEngine::setOfflineRendering (bool offline)
{
    if (offlineRendering.exchange (offline) == offline || paramThread == nullptr)
        return;
    if (offline)
        paramThread->stop (10000);
    else
        paramThread->startThread();
}

void jcEngine::runParameterWork()
{
    if (paramThread == nullptr)
        return;
    // A delivery may queue more (module meta passed along a chain); the
    // exchange settles within a few passes. Each pass waits for the thread's
    // own pass under way, so this is also how a running engine settles the
    // host's writes before its state is taken.
    for (int pass = 0; pass < 64; ++pass)
    {
        paramThread->runOnce();
        if (paramThread->getQueuedCount() == 0)
            return;
    }
}

// Engine services ---------------------------------------------------------------------

bool jcEngine::isAudioPrepared() const
{
    return host != nullptr && host->isPrepared();
}

float jcEngine::getHostTempo()
{
    return host != nullptr ? host->getTempo() : 120.0f;
}

jParamThread* jcEngine::getParamThread()
{
    return paramThread.get();
}

juce::String jcEngine::getSharedDataFolder()
{
    return sharedFolderPath;
}

juce::AudioFormatManager* jcEngine::getAudioFormatManager()
{
    return jAudioFormatManager::getInstance();
}

void jcEngine::wakeAllModules()
{
    // The wake flag belongs to the block: the audio thread reads and clears
    // it inside process, under the processing lock.
    const juce::ScopedLock processing (processingLock);
    const juce::ScopedLock lock (moduleListLock);
    for (auto& chain : activeModules)
        for (auto* module : chain)
            module->wake();
}

void jcEngine::addToSamplePump (jcModuleServices* module)
{
    if (samplePump != nullptr && module != nullptr)
        samplePump->add (module);
}

void jcEngine::removeFromSamplePump (jcModuleServices* module)
{
    if (samplePump != nullptr)
        samplePump->remove (module);
}

void jcEngine::setCaptureModule (jcModuleServices* moduleOrNull)
{
    const juce::ScopedLock lock (processingLock);
    captureModule = dynamic_cast<jcModule*> (moduleOrNull);
    const juce::SpinLock::ScopedLockType swap (auditionLock);
    retiredAudition = std::move (auditionPlayer);
}

// Notifications -----------------------------------------------------------------------

void jcEngine::showNotification (const juce::String& message, const juce::String& title)
{
    std::function<void (const qv::EngineNotification&)> sink;
    {
        const juce::ScopedLock lock (notificationLock);
        notifications.push_back ({ message, title });
        // A log nobody reads stays bounded.
        if (notifications.size() > 256)
            notifications.erase (notifications.begin());
        sink = notificationSink;
    }
    if (sink)
        sink ({ message, title });

    // Over the editor while it is on screen; elsewhere an alert. Never waited
    // for, so no caller blocks on it while holding an engine lock.
    if (onTheMessageThread())
    {
        if (auto* editor = getEditorComponent(); editor != nullptr && editor->isShowing())
        {
            qv::showNotificationOver (editor, message, title, &getResourceArchive());
            return;
        }
    }
    else
    {
        // The editor's command 998 shows it on the message thread; the lock
        // keeps the editor from going away while the command is posted.
        const juce::ScopedLock lock (editorLock);
        if (attachedEditor != nullptr)
        {
            qv::showNotificationOver (&attachedEditor->getEditorComponent(), message);
            return;
        }
    }
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr)
    {
        juce::MessageManager::callAsync ([message] { showAlert (message); });
    }
    else if (! sink)
    {
        showAlert (message);
    }
}

std::vector<qv::EngineNotification> jcEngine::takeNotifications()
{
    const juce::ScopedLock lock (notificationLock);
    auto out = std::move (notifications);
    notifications.clear();
    return out;
}

void jcEngine::setNotificationSink (std::function<void (const qv::EngineNotification&)> sink)
{
    const juce::ScopedLock lock (notificationLock);
    notificationSink = std::move (sink);
}

// MIDI --------------------------------------------------------------------------------

void jcEngine::receiveMidi (const juce::MidiBuffer& midi)
{
    if (midi.isEmpty())
        return;

    if (! midiLearnActive.load())
    {
        if (paramThread != nullptr)
            paramThread->addMidi (midi);
        return;
    }
    if (midiLearnCaptured.load())
        return;

    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        if (message.isController() || message.isPitchWheel() || message.isNoteOnOrOff())
        {
            // Only the dialog polls this; a learn in progress may skip a
            // block rather than wait for it.
            if (midiLearnLock.tryEnter())
            {
                midiLearnMessage = message;
                midiLearnLock.exit();
                midiLearnCaptured.store (true);
            }
            return;
        }
    }
}

juce::MidiMessage jcEngine::getMidiLearnMessage()
{
    const juce::ScopedLock lock (midiLearnLock);
    return midiLearnMessage;
}

void jcEngine::handleParamThreadMidi (const juce::MidiMessage& message)
{
    if (message.isProgramChange())
    {
        deliverMessage (nullptr, "LOAD_PRESET_FROM_CURRENT_BANK", message.getProgramChangeNumber(), true);
        return;
    }
    if (! (message.isController() || message.isPitchWheel() || message.isNoteOnOrOff()))
        return;

    automationCacheStale.store (true);
    // A copy of the active lists, taken under the edit lock so no module of
    // it is deleted while its map is applied.
    const juce::ScopedLock edit (editLock);
    for (auto* module : activeModuleSnapshot())
        module->applyMidiMessage (message);
}

void jcEngine::runParamThreadWork()
{
    if (inputHeldPending.exchange (false) && ! std::exchange (inputHeldTold, true))
        showNotification ("The input carried a sample beyond +24 dBFS, louder than any converter delivers (a "
                          "plug-in before this one may have sent it). Such samples are held at +24 dBFS.",
                          {});
    if (learnedAdjustPending.exchange (false))
    {
        float in, out;
        {
            const juce::ScopedLock lock (processingLock);
            in = inputAdjustDb;
            out = outputAdjustDb;
        }
        setGlobalSetting ("inputadjustdb", static_cast<double> (in), true, true);
        setGlobalSetting ("outputadjustdb", static_cast<double> (out), true, true);
    }

    for (int type = 0; type < qv::kMaxAutomationTypes; ++type)
    {
        // Read before it is taken: an exchange of every type is a locked
        // write each, paid after every block of an offline render.
        const auto slot = static_cast<size_t> (type);
        auto& pending = automationPending[slot];
        if (pending.load (std::memory_order_relaxed) && pending.exchange (false))
        {
            automationTaken[slot].store (automationWrites[slot].load());
            setAutomationValueNow (type, pendingAutomation[slot].load());
        }
    }

    // A module whose loop ran away is silent: the player is told, and one
    // switched off and on again starts afresh.
    // An edit under way has the lists; the flags wait for the next round.
    const juce::ScopedTryLock edit (editLock);
    if (! edit.isLocked())
        return;
    // Nearly always there is nothing to take: it is asked without a copy of
    // the lists (an offline render runs this after every block).
    bool pending = false;
    {
        const juce::ScopedLock lock (moduleListLock);
        for (const auto& chain : activeModules)
            for (const auto* module : chain)
                pending = pending || module->hasLoopWork();
    }
    if (! pending)
        return;
    for (auto* module : activeModuleSnapshot())
    {
        const auto notice = module->takeLoopNotice();
        if (notice.isNotEmpty())
            showNotification (notice, {});
        if (module->takeLoopResetRequest())
            module->reset();
        else
            module->recoverIfDue();
    }
}

void jcEngine::deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag)
{
    if (name == "LOAD_PRESET_FROM_CURRENT_BANK")
    {
        setGlobalSetting (name, value, true, true);
        return;
    }

    automationCacheStale.store (true);
    // The edit lock keeps the module alive for the whole delivery: deleting
    // it takes the same lock first.
    const juce::ScopedLock edit (editLock);
    if (module == nullptr || ! containsModule (module))
        return;

    if (name == "modulemetachanged")
        passModuleMeta (module);
    else if (name == "modulemetarequest")
        passModuleMeta (nullptr);
    else
        module->setParameter (name, value, flag);
}

// Automation --------------------------------------------------------------------------

std::vector<jcModule*> jcEngine::activeModuleSnapshot()
{
    const juce::ScopedLock lock (moduleListLock);
    std::vector<jcModule*> modules;
    for (auto& chain : activeModules)
        modules.insert (modules.end(), chain.begin(), chain.end());
    return modules;
}

bool jcEngine::isAudioThread() const noexcept
{
    const auto id = audioThreadId.load();
    return id != nullptr && id == juce::Thread::getCurrentThreadId();
}

float jcEngine::getAutomationValue (int type)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return 0.0f;
    const auto slot = static_cast<size_t> (type);
    return automationCache[slot].load();
}

void jcEngine::setAutomationValue (int type, float value)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return;
    // A host may write anything: past 0..1 a value plays, and is kept and
    // saved, as the end it reaches; one that is no number changes nothing.
    if (std::isnan (value))
        return;
    value = juce::jlimit (0.0f, 1.0f, value);
    const auto slot = static_cast<size_t> (type);
    if (automationGestures[slot].load())
        return;
    // Always handed to the parameter thread: the module maps take locks and
    // allocate, an edit under way may hold the modules for seconds, and a
    // host's audio thread cannot be told from its other threads before the
    // first block.
    pendingAutomation[slot].store (value);
    automationHostValue[slot].store (value);
    automationHostWrote[slot].store (true);
    automationHostUntold[slot].store (false);
    automationCache[slot].store (value);
    automationWrites[slot].fetch_add (1);
    automationPending[slot].store (true);
    if (paramThread != nullptr)
        paramThread->wake();
}

void jcEngine::refreshAutomationCache()
{
    const juce::ScopedLock edit (editLock);
    const auto modules = activeModuleSnapshot();
    bool moved = false;
    for (int type = 0; type < qv::kMaxAutomationTypes; ++type)
    {
        const auto slot = static_cast<size_t> (type);
        // A value the parameter thread has not applied yet stays what the
        // host sees, from the host's write until its delivery: a refresh in
        // between (the message thread's, after an edit) would read the
        // module's value from before the write, take it for the host's, and
        // tell the host its own write back once the module moves.
        if (automationPending[slot].load() || automationDelivered[slot].load() != automationWrites[slot].load())
            continue;
        bool found = false;
        for (auto* module : modules)
        {
            float v = 0.0f;
            if (module->getAutomationValue (type, v))
            {
                automationCache[slot].store (v);
                found = true;
                // What the host wrote comes back as the module keeps it; any
                // other change is the engine's own, and the host is told.
                if (automationHostWrote[slot].exchange (false))
                    automationHostValue[slot].store (v);
                else if (v != automationHostValue[slot].load() && ! automationGestures[slot].load())
                {
                    automationHostUntold[slot].store (true);
                    moved = true;
                }
                break;
            }
        }
        automationCached[slot].store (found);
    }
    if (moved && host != nullptr)
        host->hostParametersMovedByEngine();
}

bool jcEngine::takeValueMovedByEngine (int type, float& value)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return false;
    const auto slot = static_cast<size_t> (type);
    if (! automationHostUntold[slot].exchange (false))
        return false;
    value = automationCache[slot].load();
    if (value == automationHostValue[slot].load() || automationGestures[slot].load())
        return false;
    automationHostValue[slot].store (value);
    return true;
}

void jcEngine::paramThreadDeliveriesDone()
{
    // The writes taken before these deliveries have reached the modules.
    for (size_t slot = 0; slot < automationTaken.size(); ++slot)
    {
        const auto taken = automationTaken[slot].load (std::memory_order_relaxed);
        if (automationDelivered[slot].load (std::memory_order_relaxed) != taken)
            automationDelivered[slot].store (taken);
    }
    // Only after work that can have moved a mapped parameter: an offline
    // render runs this after every block.
    if (automationCacheStale.exchange (false))
        refreshAutomationCache();
}

void jcEngine::setAutomationValueNow (int type, float value)
{
    const auto slot = static_cast<size_t> (type);
    if (automationGestures[slot].load())
        return;
    automationCacheStale.store (true);
    const juce::ScopedLock edit (editLock);
    const auto modules = activeModuleSnapshot();
    {
        // A "MODULE_ENABLE" entry switches its module right here, and the
        // block reads that flag under the processing lock. The map work is
        // short: parameter changes are only posted to this thread's queue.
        const juce::ScopedLock processing (processingLock);
        for (auto* module : modules)
            module->setAutomationValue (type, value);
    }
    automationCache[slot].store (value);
}

void jcEngine::beginAutomationGesture (int type)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return;
    automationGestures[static_cast<size_t> (type)].store (true);
    if (host != nullptr)
        host->beginParameterGesture (type);
}

void jcEngine::automationValueChanged (int type, float value)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return;
    automationCache[static_cast<size_t> (type)].store (value);
    automationCached[static_cast<size_t> (type)].store (true);
    automationHostValue[static_cast<size_t> (type)].store (value);
    if (host != nullptr)
        host->notifyHostOfParameter (type, value);
}

void jcEngine::endAutomationGesture (int type)
{
    if (type < 0 || type >= qv::kMaxAutomationTypes)
        return;
    if (host != nullptr)
        host->endParameterGesture (type);
    automationGestures[static_cast<size_t> (type)].store (false);
}

bool jcEngine::isPluginInstance()
{
    return host == nullptr || host->getHostWindow() == nullptr;
}

// Sample rate, prepare and release -------------------------------------------------------

void jcEngine::setSampleRate (float rate)
{
    sampleRate.store (rate);
}
