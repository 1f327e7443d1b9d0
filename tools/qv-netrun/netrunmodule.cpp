#include "tools/qv-netrun/netrunmodule.h"

#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/denormal.h"
#include "engine/circuitnetworknode.h"
#include "engine/circuitregistryfill.h"

#include <algorithm>

namespace qv
{
namespace
{
const char* const goFixIt = "Go fix it!";
} // namespace

NetrunModule::NetrunModule (const juce::String& moduleName)
    : name (moduleName)
{
    fillCircuitRegistry();
}

NetrunModule::~NetrunModule()
{
    // Circuits go last first, as the module created them.
    while (! circuits.empty())
        circuits.pop_back();
}

void NetrunModule::showMessage (const juce::String& text)
{
    notify (text, {});
}

void NetrunModule::notify (const juce::String& text, const juce::String& button)
{
    notices.push_back ({ text, button });
    if (noticeSink)
        noticeSink (notices.back());
}

// Loading -------------------------------------------------------------------------

juce::ValueTree NetrunModule::getCircuitState (const juce::String& typeName, int suid,
                                               const juce::ValueTree& defaultStates)
{
    auto node = state.getChildWithProperty ("suid", suid);
    if (node.isValid())
        return node;

    if (defaultStates.isValid())
    {
        node = defaultStates.getChildWithProperty ("suid", suid);
        if (node.isValid())
            return node;
    }

    node = juce::ValueTree ("circuit");
    node.setProperty ("circuitname", typeName, nullptr);
    node.setProperty ("suid", suid, nullptr);
    state.appendChild (node, nullptr);
    return node;
}

std::unique_ptr<II_circuit> NetrunModule::createCircuit (const juce::String& typeName, int suid, bool is64bit,
                                                         const juce::ValueTree& defaultStates)
{
    if (circuitRegistry::find (typeName) == nullptr)
        return nullptr;

    auto tree = getCircuitState (typeName, suid, defaultStates);
    return (is64bit || forceDouble) ? createDoubleCircuit (typeName, suid, tree, nullptr, this)
                                    : createFloatCircuit (typeName, suid, tree, nullptr, this);
}

II_circuit* NetrunModule::addCircuit (const juce::String& typeName, int suid, bool is64bit)
{
    auto circuit = createCircuit (typeName, suid, is64bit, {});
    if (circuit == nullptr)
    {
        notify ("Failed to load module '" + name + "' because it refers to circuit(s): " + typeName
                    + " not available in this program.",
                goFixIt);
        return nullptr;
    }
    circuits.push_back (std::move (circuit));
    orderDirty = true;
    return circuits.back().get();
}

bool NetrunModule::loadCircuitNetworkFile (const juce::File& file, const juce::ValueTree& defaultStates)
{
    if (! file.existsAsFile())
    {
        notify ("Error loading circuitnetwork.xml: cannot read " + file.getFullPathName(), goFixIt);
        return false;
    }

    juce::XmlDocument document (file);
    auto root = document.getDocumentElement();
    if (root == nullptr)
    {
        notify ("Error loading circuitnetwork.xml: " + document.getLastParseError(), goFixIt);
        return false;
    }

    loadCircuitNetwork (*root, defaultStates);
    return true;
}

void NetrunModule::loadCircuitNetwork (const juce::XmlElement& network, const juce::ValueTree& defaultStates)
{
    orderDirty = true;
    juce::StringArray missing;

    const auto make = [this, &defaultStates] (const juce::String& typeName, int suid, bool is64bit) {
        return createCircuit (typeName, suid, is64bit, defaultStates);
    };
    const auto duplicate = [this] { notify ("The module has circuits with non-unique SUID's", goFixIt); };
    if (qv::loadNetworkCircuits (network, circuits, make, duplicate, missing))
        tempoNeeded = true;

    // Unlike the engine's module, which stays empty, the harness goes on with
    // the circuits it could create.
    if (! missing.isEmpty())
        notify ("Failed to load module '" + name + "' because it refers to circuit(s): "
                    + missing.joinIntoString (", ") + " not available in this program.",
                goFixIt);

    if (circuits.empty())
        notify ("The module has no circuits!", goFixIt);

    connectPowerRails();
}

void NetrunModule::connectPowerRails()
{
    qv::wireNetwork (circuits);
    orderDirty = true;
}

II_circuit* NetrunModule::findCircuit (int suid) const
{
    for (const auto& circuit : circuits)
        if (circuit->getSuid() == suid)
            return circuit.get();
    return nullptr;
}

juce::var NetrunModule::queryCircuits (const juce::String& valueName)
{
    for (const auto& circuit : circuits)
    {
        auto value = circuit->getStoredValue (valueName);
        if (! value.isVoid())
            return value;
    }
    return {};
}

void NetrunModule::toggleTrueBypass()
{
    for (const auto& circuit : circuits)
        if (! circuit->getStoredValue ("iTrueBypassToggle").isVoid())
        {
            circuit->storeAndApplyParameter ("iTrueBypassToggle", 1, true, false);
            return;
        }
}

// Order -----------------------------------------------------------------------------

void NetrunModule::fillEntryTable (size_t row)
{
    qv::chooseSampleEntries (*order[row], monoEntries[row], stereoEntries[row]);
}

void NetrunModule::rebuildCircuitOrder()
{
    order.clear();
    monoEntries.clear();
    stereoEntries.clear();
    trailingInputs = 0;
    leadingOutputs = 0;

    if (circuits.empty())
    {
        orderDirty = false;
        return;
    }

    qv::walkProcessingOrder (circuits, [this] (II_circuit* circuit) {
        order.push_back (circuit);
        monoEntries.emplace_back();
        stereoEntries.emplace_back();
        fillEntryTable (order.size() - 1);
        return true;
    });

    if (order.empty() || ! order.front()->getName().contains ("moduleoutput")
        || ! order.back()->getName().contains ("moduleinput"))
    {
        if (! broken)
            notify ("The module " + name + " is broken or incompatible and will be permanently disabled.", {});
        broken = true;
    }

    qv::countNetworkEnds (order, trailingInputs, leadingOutputs);

    orderDirty = false;
}

// Preparing and running ------------------------------------------------------------

void NetrunModule::prepare (bool rebuildModels, bool resetCircuits, bool rebuildOrder)
{
    if (moduleRate > 0.0)
        prepare (moduleRate, maxBlock, rebuildModels, resetCircuits, rebuildOrder);
}

void NetrunModule::prepare (double sampleRate, int maxBlockSize, bool updateModels, bool resetCircuits, bool rebuildOrder)
{
    const juce::ScopedLock lock (audioLock);
    ++prepares;

    if (rebuildOrder)
        orderDirty = true;

    moduleRate = sampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);
    silence.assign (static_cast<size_t> (maxBlock), 0.0f);
    discardLeft.assign (static_cast<size_t> (maxBlock), 0.0f);
    discardRight.assign (static_cast<size_t> (maxBlock), 0.0f);

    qv::prepareNetwork (circuits, moduleRate, updateModels, resetCircuits);

    audioPrepared = true;
}

void NetrunModule::applyTempo()
{
    if (! tempoNeeded || hostTempo == lastTempo)
        return;

    for (auto& circuit : circuits)
        if (circuit->usesTempo && circuit->moduleParameterChanged ("TEMPO", hostTempo))
            orderDirty = true;
    lastTempo = hostTempo;
}

void NetrunModule::process (float* left, float* right, int count)
{
    const juce::ScopedLock lock (audioLock);

    if (orderDirty)
        rebuildCircuitOrder();
    if (broken || order.empty() || left == nullptr || maxBlock < 1)
        return;

    applyTempo();

    for (int done = 0; done < count; done += maxBlock)
    {
        const int n = juce::jmin (maxBlock, count - done);
        processChunk (left + done, right != nullptr ? right + done : nullptr, n);
    }
}

void NetrunModule::processChunk (float* left, float* right, int count)
{
    const int n = static_cast<int> (order.size());

    if (trailingInputs >= 1)
        order[static_cast<size_t> (n - 1)]->setBlockBuffers (left, right);
    for (int k = 1; k <= 4 && trailingInputs > k; ++k)
        order[static_cast<size_t> (n - 1 - k)]->setBlockBuffers (silence.data(), right != nullptr ? silence.data() : nullptr);
    if (leadingOutputs >= 1)
        order[0]->setBlockBuffers (left, right);
    if (leadingOutputs >= 2)
        order[1]->setBlockBuffers (discardLeft.data(), right != nullptr ? discardRight.data() : nullptr);

    const SampleEntry* entries = right != nullptr ? stereoEntries.data() : monoEntries.data();
    for (int s = 0; s < count; ++s)
        for (int row = n - 1; row >= 0; --row)
            entries[row].function (entries[row].object);

    for (int s = 0; s < count; ++s)
        left[s] = antiDenormal (left[s]);
    if (right != nullptr)
        for (int s = 0; s < count; ++s)
            right[s] = antiDenormal (right[s]);
}

// Parameters ----------------------------------------------------------------------

bool NetrunModule::setParameter (const juce::String& moduleParameter, const juce::var& value)
{
    bool changed = false;
    for (auto& circuit : circuits)
        if (circuit->moduleParameterChanged (moduleParameter, value))
            changed = true;
    if (changed)
        orderDirty = true;
    return changed;
}

bool NetrunModule::setParameter (const juce::String& parameterName, const juce::var& value, bool repaint)
{
    setParameter (parameterName, value);
    if (repaint)
        ++repaintRequests;
    return true;
}

void NetrunModule::say (const juce::String& message, const juce::var& value1, const juce::var& value2,
                        const juce::var& value3)
{
    said.push_back ({ message, value1, value2, value3 });
}

juce::var NetrunModule::getMessageValue (const juce::String& valueName)
{
    if (valueName == "MODULE_ENABLE")
        return broken ? 0 : 1;
    if (valueName == "MODULE_FRIENDLY_NAME")
        return state.getProperty (valueName, juce::String()).toString();

    for (auto& circuit : circuits)
    {
        auto mapped = circuit->getMappedParameter (valueName);
        if (! mapped.isVoid())
            return mapped;
    }
    return state.getProperty (valueName);
}

void NetrunModule::setStateProperty (const juce::String& propertyName, const juce::var& value)
{
    state.setProperty (propertyName, value, nullptr);
}

bool NetrunModule::setCircuitParameter (int suid, const juce::String& parameterPath, const juce::var& value)
{
    auto* circuit = findCircuit (suid);
    if (circuit == nullptr)
        return false;
    if (circuit->storeAndApplyParameter (parameterPath, value, true, true))
        orderDirty = true;
    return true;
}
} // namespace qv
