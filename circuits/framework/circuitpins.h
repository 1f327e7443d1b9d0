#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <type_traits>

class II_circuit;
struct jcCircuitOutput;

// Pin values are pairs of 32-bit floats (left and right, or voltage and sag
// weight on supply pins) in float and double circuits alike.

// An input pin. It reads the value pair its value pointer points at: its own
// zero pair until it is wired, so an unconnected input reads 0. A pin exists
// when its name is not empty; wiring matches labels (net names), not names.
struct jcCircuitPin
{
    jcCircuitPin() noexcept = default;
    jcCircuitPin (const jcCircuitPin&) = delete;
    jcCircuitPin& operator= (const jcCircuitPin&) = delete;

    // The circuit that owns the source output, or null when unconnected.
    II_circuit* connectedCircuit() const noexcept;

    float* value = zero;
    float zero[2] {};
    juce::String name;
    juce::String label;
    II_circuit* owner = nullptr;
    int index = 0;
    jcCircuitOutput* source = nullptr;
};

// An output pin. The per-sample routine writes its value pair (a mono routine
// at least the left value). The pair is the first member, so a pointer to the
// record is a pointer to its value pair (see fromValuePtr).
struct jcCircuitOutput
{
    jcCircuitOutput() noexcept = default;
    jcCircuitOutput (const jcCircuitOutput&) = delete;
    jcCircuitOutput& operator= (const jcCircuitOutput&) = delete;

    // The record whose value pair this is, for a pointer answered by
    // II_circuit::getOutputValuePtr.
    static jcCircuitOutput* fromValuePtr (float* valuePair) noexcept
    {
        return reinterpret_cast<jcCircuitOutput*> (valuePair);
    }

    float value[2] {};
    juce::String name;
    juce::String label;
    juce::Array<jcCircuitPin*> listeners; // in wiring order
    II_circuit* owner = nullptr;
    int index = 0;
    // The test-signal state of network measurements joins the record here.
};

static_assert (std::is_standard_layout_v<jcCircuitOutput>,
               "the value pair must sit at the start of the output record");
static_assert (offsetof (jcCircuitOutput, value) == 0,
               "the value pair must sit at the start of the output record");
