#pragma once

#include "circuits/framework/circuit.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace qv
{
// Gives a circuit just created from a `circuit` node of circuitnetwork.xml what
// the node says about it: its flags, its schematic position, the net labels of
// its pins, its parameter map and its transformations. A circuit whose map
// names a tempo-sync parameter also gets ("fTempo", "TEMPO") and is marked as
// using the tempo; the answer tells whether that happened.
bool applyCircuitNetworkNode (II_circuit& circuit, const juce::XmlElement& node);

// Walks a network in processing order: breadth first from the main output(s)
// through collectUpstream, then the inputs from the fifth to the main one.
// Clears the visited marks first. append takes each circuit in turn and may
// answer false to stop the walk (the answer is then false).
bool walkProcessingOrder (const std::vector<std::unique_ptr<II_circuit>>& circuits,
                          const std::function<bool (II_circuit*)>& append);
} // namespace qv
