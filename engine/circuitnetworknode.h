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

// What a network load makes of a circuit node: the circuit, or null when its
// type cannot be made here (the load then names the type as missing).
using CircuitMaker = std::function<std::unique_ptr<II_circuit> (const juce::String& typeName, int suid, bool is64bit)>;

// Appends the circuits of a circuitnetwork document's `circuit` elements in
// file order, each given what its node says. A node whose SUID a circuit
// already has is skipped after duplicateSuid; the types that could not be
// made are added to missing. Answers whether a circuit uses the tempo.
bool loadNetworkCircuits (const juce::XmlElement& network, std::vector<std::unique_ptr<II_circuit>>& circuits,
                          const CircuitMaker& make, const std::function<void()>& duplicateSuid,
                          juce::StringArray& missing);

// Connects every input pin to the output pin that carries its label.
void wireNetwork (const std::vector<std::unique_ptr<II_circuit>>& circuits);

// Fills taps with the value pairs a processing order reads one sample late: the outputs
// wired back upstream (or into their own circuit), which close a feedback
// loop. Loops are part of the format (an amplifier's negative feedback, a
// supply's sag, a delay's repeats); the module bounds what travels on them.
void findLoopTaps (const std::vector<II_circuit*>& order, std::vector<float*>& taps);

// What a loop may carry back: far beyond any voltage or level a circuit
// really makes, so a loop only meets it while running away.
constexpr float kLoopBound = 1.0e6f;

// Holds each tap's two values within kLoopBound; a NaN becomes 0. Answers
// whether any had to be held: the loop is running away.
inline bool boundLoopTaps (float* const* taps, size_t count) noexcept
{
    bool held = false;
    for (size_t t = 0; t < count; ++t)
        for (int k = 0; k < 2; ++k)
        {
            float& v = taps[t][k];
            if (! (v >= -kLoopBound && v <= kLoopBound))
            {
                v = v > kLoopBound ? kLoopBound : (v < -kLoopBound ? -kLoopBound : 0.0f);
                held = true;
            }
        }
    return held;
}

// The per-sample entries a circuit runs through, stored in the circuit too:
// its resampling wrapper when it is oversampled or post-filtered, else its
// kernel.
void chooseSampleEntries (II_circuit& circuit, SampleEntry& mono, SampleEntry& stereo);

// The prepare phases, each over every circuit before the next: 1 analyse the
// supply, 2 the loads (both again, a few rounds at most, while a load moves),
// 3 the DC point; then (updateModels) 4 the circuit's
// rate from the module's, its model and its resampling; then (resetCircuits)
// reset and the parameter replay of the circuits that ask for it.
void prepareNetwork (const std::vector<std::unique_ptr<II_circuit>>& circuits, double moduleRate, bool updateModels,
                     bool resetCircuits);

// How many module inputs end a processing order and module outputs start it.
void countNetworkEnds (const std::vector<II_circuit*>& order, int& trailingInputs, int& leadingOutputs);
} // namespace qv
