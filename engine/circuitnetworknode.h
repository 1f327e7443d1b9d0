#pragma once

#include "circuits/framework/circuit.h"

#include <juce_core/juce_core.h>

namespace qv
{
// Gives a circuit just created from a `circuit` node of circuitnetwork.xml what
// the node says about it: its flags, its schematic position, the net labels of
// its pins, its parameter map and its transformations. A circuit whose map
// names a tempo-sync parameter also gets ("fTempo", "TEMPO") and is marked as
// using the tempo; the answer tells whether that happened.
bool applyCircuitNetworkNode (II_circuit& circuit, const juce::XmlElement& node);
} // namespace qv
