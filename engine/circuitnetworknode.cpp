#include "engine/circuitnetworknode.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{
bool isTempoSyncParameter (const juce::String& circuitParameter)
{
    return circuitParameter == "iSync" || circuitParameter == "iSyncIndex"
           || circuitParameter == "iTremoloSync" || circuitParameter == "iTremoloSyncIndex";
}
} // namespace

bool qv::applyCircuitNetworkNode (II_circuit& circuit, const juce::XmlElement& node)
{
    circuit.bAConly = node.getBoolAttribute ("bAConly", false);
    circuit.bSimplified = node.getBoolAttribute ("bSimplified", false);
    circuit.bIsSaggy = node.getBoolAttribute ("bIsSaggy", true);
    circuit.bObfuscatedUI = node.getBoolAttribute ("bObfuscatedUI", false);
    circuit.bIsOversampled = node.getBoolAttribute ("bIsOversampled", false);
    circuit.iPostLp_kHz = node.getIntAttribute ("iPostLp_kHz", 0);
    circuit.setSchematicPosition (static_cast<float> (node.getIntAttribute ("x", 0)),
                                  static_cast<float> (node.getIntAttribute ("y", 0)));

    bool tempoNeeded = false;
    for (auto* child : node.getChildIterator())
    {
        const int attributes = child->getNumAttributes();

        if (child->hasTagName ("nodemap"))
        {
            for (int i = 0; i < attributes; ++i)
                circuit.setPinLabel (child->getAttributeName (i), child->getAttributeValue (i));
        }
        else if (child->hasTagName ("parametermap"))
        {
            for (int i = 0; i < attributes; ++i)
            {
                const auto circuitParameter = child->getAttributeName (i);
                circuit.setParameterMapEntry (circuitParameter, child->getAttributeValue (i), true);
                if (isTempoSyncParameter (circuitParameter))
                    circuit.usesTempo = true;
            }
            if (circuit.usesTempo)
            {
                tempoNeeded = true;
                circuit.setParameterMapEntry ("fTempo", "TEMPO", true);
            }
        }
        else if (child->hasTagName ("parametertransformation"))
        {
            for (int i = 0; i < attributes; ++i)
                circuit.setTransformation (child->getAttributeName (i), child->getAttributeValue (i), true);
        }
    }
    return tempoNeeded;
}

bool qv::walkProcessingOrder (const std::vector<std::unique_ptr<II_circuit>>& circuits,
                              const std::function<bool (II_circuit*)>& append)
{
    for (auto& circuit : circuits)
        circuit->visited = false;

    // The work list is read from the front while collectUpstream appends at
    // the back.
    std::vector<II_circuit*> work;
    for (auto& circuit : circuits)
    {
        const auto type = circuit->getName();
        if (type.contains ("moduleoutput") && ! type.contains ("secondary"))
        {
            circuit->visited = true;
            work.push_back (circuit.get());
        }
    }

    II_circuit* inputs[5] {}; // main, second, third, fourth, fifth
    for (auto& circuit : circuits)
    {
        const auto type = circuit->getName();
        if (type.equalsIgnoreCase ("moduleinput"))
            inputs[0] = circuit.get();
        else if (type.equalsIgnoreCase ("moduleinput secondary") || type.equalsIgnoreCase ("moduleinput chaininput"))
            inputs[1] = circuit.get();
        else if (type.equalsIgnoreCase ("moduleinput third"))
            inputs[2] = circuit.get();
        else if (type.equalsIgnoreCase ("moduleinput fourth"))
            inputs[3] = circuit.get();
        else if (type.equalsIgnoreCase ("moduleinput fifth"))
            inputs[4] = circuit.get();
    }

    for (size_t next = 0; next < work.size(); ++next)
    {
        auto* circuit = work[next];
        if (! append (circuit))
            return false;
        circuit->collectUpstream (work);
    }

    for (int role = 4; role >= 0; --role)
        if (inputs[role] != nullptr && ! append (inputs[role]))
            return false;
    return true;
}

bool qv::loadNetworkCircuits (const juce::XmlElement& network, std::vector<std::unique_ptr<II_circuit>>& circuits,
                              const CircuitMaker& make, const std::function<void()>& duplicateSuid,
                              juce::StringArray& missing)
{
    bool tempoNeeded = false;
    if (! network.hasTagName ("circuitnetwork"))
        return tempoNeeded;

    std::unordered_set<int> taken;
    for (auto& circuit : circuits)
        taken.insert (circuit->getSuid());
    for (auto* element : network.getChildWithTagNameIterator ("circuit"))
    {
        const auto typeName = element->getStringAttribute ("stockname");
        const int suid = element->getIntAttribute ("SUID", 0);

        if (taken.count (suid) != 0)
        {
            duplicateSuid();
            continue;
        }

        auto circuit = make (typeName, suid, element->getBoolAttribute ("bIs64bit", false));
        if (circuit == nullptr)
        {
            missing.add (typeName);
            continue;
        }

        if (applyCircuitNetworkNode (*circuit, *element))
            tempoNeeded = true;
        taken.insert (suid);
        circuits.push_back (std::move (circuit));
    }
    return tempoNeeded;
}

void qv::wireNetwork (const std::vector<std::unique_ptr<II_circuit>>& circuits)
{
    // Each output is offered only to the circuits with an input of its
    // label, in the order every circuit was offered each output before: what
    // wiring costs follows the connections, not the square of the circuits.
    std::unordered_map<juce::String, std::vector<II_circuit*>> readers;
    for (auto& circuit : circuits)
        for (int pin = 0; pin < kPinsPerSide; ++pin)
        {
            const auto label = circuit->getInputPinLabel (pin);
            if (label.isEmpty())
                continue;
            auto& list = readers[label];
            if (list.empty() || list.back() != circuit.get())
                list.push_back (circuit.get());
        }

    for (auto& source : circuits)
    {
        for (int pin = 0; pin < kPinsPerSide; ++pin)
        {
            const auto label = source->getOutputPinLabel (pin);
            if (label.isEmpty())
                continue;
            const auto found = readers.find (label);
            if (found == readers.end())
                continue;
            auto* output = jcCircuitOutput::fromValuePtr (source->getOutputValuePtr (pin));
            for (auto* circuit : found->second)
                circuit->connectInput (output, label);
        }
    }
}

void qv::findLoopTaps (const std::vector<II_circuit*>& order, std::vector<float*>& taps)
{
    // Slot i runs before slot j in a sample when i > j: a circuit whose
    // source sits at its own slot or a lower one reads that source's value
    // of the sample before. The list keeps its storage: rebuilding an order
    // on the audio thread allocates nothing once it has held its taps.
    taps.clear();
    // Each circuit knows its slot, so a rebuild (a switch move, on the audio
    // thread) takes one pass over the pins rather than a search of the order
    // for every one; a slot left from an earlier order is told apart by the
    // order itself.
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->processingSlot = static_cast<int> (i);
    const auto slotOf = [&order] (const II_circuit* c) {
        const int slot = c->processingSlot;
        return slot >= 0 && slot < static_cast<int> (order.size()) && order[static_cast<size_t> (slot)] == c ? slot : -1;
    };
    for (size_t reader = 0; reader < order.size(); ++reader)
        for (int pin = 0; pin < kPinsPerSide; ++pin)
        {
            II_circuit* source = nullptr;
            juce::String pinName;
            if (! order[reader]->getInputSource (pin, source, pinName) || source == nullptr)
                continue;
            const int slot = slotOf (source);
            const int output = source->findOutputPin (pinName);
            if (slot < 0 || slot > static_cast<int> (reader) || output < 0 || output >= kPinsPerSide)
                continue;
            auto* value = source->getOutputValuePtr (output);
            if (value != nullptr && std::find (taps.begin(), taps.end(), value) == taps.end())
                taps.push_back (value);
        }
}

void qv::chooseSampleEntries (II_circuit& circuit, SampleEntry& mono, SampleEntry& stereo)
{
    const bool wrapped = circuit.bIsOversampled || circuit.iPostLp_kHz > 0;
    mono = wrapped ? circuit.getProcessEntry (true) : circuit.getKernel (true);
    circuit.monoEntry = mono;
    stereo = wrapped ? circuit.getProcessEntry (false) : circuit.getKernel (false);
    circuit.stereoEntry = stereo;
}

namespace
{
// A supply takes its loads from the stages' input impedances, which follow
// from the voltages it gave them at the loads it kept: a prepare that stops
// after one round saves loads and voltages one step on from where it began,
// and every load of the saved state moves them again. The first two phases
// go round until the loads stay where they are (the decks hold six digits,
// so that is reached exactly: from a deck's own loads in eight rounds at
// most for the bundled amplifiers), and a state saved afterwards starts from
// the point it saves.
constexpr int kLoadRounds = 16;

void runPreparePhase (const std::vector<std::unique_ptr<II_circuit>>& circuits, int phase)
{
    for (auto& circuit : circuits)
        circuit->preparePhase = phase;
    for (auto& circuit : circuits)
    {
        if (phase == 1)
            circuit->analyseSupply();
        else
            circuit->analyseDc();
    }
}
} // namespace

void qv::prepareNetwork (const std::vector<std::unique_ptr<II_circuit>>& circuits, double moduleRate,
                         bool updateModels, bool resetCircuits)
{
    for (int round = 0; round < kLoadRounds; ++round)
    {
        runPreparePhase (circuits, 1);
        for (auto& circuit : circuits)
            circuit->preparePhase = 2;
        bool moved = false;
        for (auto& circuit : circuits)
            moved = circuit->analyseLoads() || moved;
        if (! moved)
            break;
    }
    runPreparePhase (circuits, 3);

    if (updateModels)
    {
        for (auto& circuit : circuits)
            circuit->preparePhase = 4;
        for (auto& circuit : circuits)
        {
            circuit->sampleRate = circuitSampleRate (*circuit, moduleRate);
            circuit->updateModel();
            circuit->setupResampling();
        }
    }

    if (resetCircuits)
    {
        for (auto& circuit : circuits)
        {
            circuit->reset();
            if (circuit->needsParameterReplay())
                circuit->replayParameters();
        }
    }
}

void qv::countNetworkEnds (const std::vector<II_circuit*>& order, int& trailingInputs, int& leadingOutputs)
{
    trailingInputs = 0;
    leadingOutputs = 0;
    for (auto it = order.rbegin(); it != order.rend() && (*it)->getName().contains ("moduleinput"); ++it)
        ++trailingInputs;
    for (auto it = order.begin(); it != order.end() && (*it)->getName().contains ("moduleoutput"); ++it)
        ++leadingOutputs;
}
