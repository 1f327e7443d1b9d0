#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

class II_circuit;
struct jcCircuitOutput;

namespace qv
{
// The test signal an output pin injects for network measurements: an
// exponential sine sweep or the playback of a buffer (channel 0). All zero
// or null until configured.
struct TestSignalState
{
    int32_t length = 0;         // sweep length in samples
    int32_t position = 0;       // samples played since the (re)start
    double amplitude = 0.0;     // sweep amplitude or playback gain
    bool active = false;
    double step = 0.0;          // phase step of the current sample, rad
    double ratio = 0.0;         // pi over the start step: the sweep's span
    double multiplier = 0.0;    // per-sample growth of the step
    double startFrequency = 0.0;
    double phase = 0.0;
    double sampleRate = 0.0;
    const juce::AudioBuffer<float>* buffer = nullptr; // not owned
};
} // namespace qv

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
    qv::TestSignalState testSignal;
};

static_assert (std::is_standard_layout_v<jcCircuitOutput>,
               "the value pair must sit at the start of the output record");
static_assert (offsetof (jcCircuitOutput, value) == 0,
               "the value pair must sit at the start of the output record");

namespace qv
{
// Restarts the sweep of an active output: phase and position 0, the step of
// the start frequency, and the growth that takes it to the Nyquist frequency
// (a step of pi) over the sweep's length.
void setupSweep (jcCircuitOutput& output) noexcept;

// Writes the sweep's next sample to both values of the output and advances
// it; the sweep restarts after its length.
void stepSweep (jcCircuitOutput& output) noexcept;

// Writes the buffer's sample at the position times the gain (0 past its end)
// to both values of the output; answers the advanced position.
int stepPlayback (jcCircuitOutput& output) noexcept;
} // namespace qv
