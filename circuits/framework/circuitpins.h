#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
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

    // The test signal the pin can play in place of its computed value, for
    // network measurements: an exponential sine sweep from a start
    // frequency to half the rate over a length, again and again, or the
    // playback of a buffer (channel 0) at a gain. The step of the selected
    // pin runs after the circuit's own sample (II_circuit::injectSweepSample,
    // injectRecordedSample) and writes both values.

    // Stores the sweep, detaches any playback buffer, arms the generator when
    // the amplitude and length are positive (and the start frequency and
    // rate positive and finite) and restarts it.
    void setupSweep (double amplitude, int32_t length, double startFrequency, double rate) noexcept;
    // Attaches the buffer (not owned: it must outlive the steps) at the gain
    // and plays it from its start; the sweep's settings stay.
    void setupPlayback (const juce::AudioBuffer<float>* source, double gain) noexcept;
    // From the beginning, when armed: phase and position 0, the step of the
    // start frequency and the growth that takes it to half the rate over the
    // length.
    void restartSweep() noexcept;
    // One sweep sample; restarts after exactly the length. A disarmed
    // generator goes on from what it holds, at its amplitude (0: silence).
    void nextSweepSample() noexcept;
    // One sample of the buffer times the gain, silence past its end (or
    // without one); answers the advanced position.
    int32_t nextRecordedSample() noexcept;

    float value[2] {};
    juce::String name;
    juce::String label;
    juce::Array<jcCircuitPin*> listeners; // in wiring order
    II_circuit* owner = nullptr;
    int index = 0;

    int32_t sweepLength = 0;     // samples of one sweep
    int32_t testPosition = 0;    // samples since the (re)start; the playback read index
    double testGain = 0.0;       // sweep amplitude or playback gain
    bool testArmed = false;
    double phaseStep = 0.0;      // phase step of the coming sample, rad
    double stepRatio = 0.0;      // growth of the step per sample
    double startFrequency = 0.0; // Hz
    double sweepPhase = 0.0;     // rad, never wrapped
    double sampleRate = 0.0;     // Hz
    const juce::AudioBuffer<float>* playbackSource = nullptr; // not owned
};

static_assert (std::is_standard_layout_v<jcCircuitOutput>,
               "the value pair must sit at the start of the output record");
static_assert (offsetof (jcCircuitOutput, value) == 0,
               "the value pair must sit at the start of the output record");
