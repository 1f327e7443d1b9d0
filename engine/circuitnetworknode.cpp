#include "engine/circuitnetworknode.h"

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
