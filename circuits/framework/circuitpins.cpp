#include "circuits/framework/circuitpins.h"

#include <cmath>
#include <cstdint>
#include <limits>

II_circuit* jcCircuitPin::connectedCircuit() const noexcept
{
    return source != nullptr ? source->owner : nullptr;
}

void jcCircuitOutput::setupSweep (double amplitude, int32_t length, double f0, double rate) noexcept
{
    sweepLength = length;
    playbackSource = nullptr;
    testGain = amplitude;
    startFrequency = f0;
    sampleRate = rate;
    // A rate or start frequency that is not a positive finite number would
    // make the step and its growth non-finite, and the pin would carry NaN
    // into every circuit wired to it: such a sweep stays disarmed.
    const auto positiveFinite = [] (double v) { return std::isfinite (v) && v > 0.0; };
    testArmed = amplitude > 0.0 && length > 0 && positiveFinite (f0) && positiveFinite (rate);
    restartSweep();
}

void jcCircuitOutput::setupPlayback (const juce::AudioBuffer<float>* source, double gain) noexcept
{
    playbackSource = source;
    testGain = gain;
    testArmed = true;
    testPosition = 0;
}

void jcCircuitOutput::restartSweep() noexcept
{
    if (! testArmed)
        return;
    sweepPhase = 0.0;
    testPosition = 0;
    phaseStep = startFrequency * juce::MathConstants<double>::twoPi / sampleRate;
    // phaseStep * stepRatio^N = pi: half the rate after N samples.
    stepRatio = std::pow (juce::MathConstants<double>::pi / phaseStep, 1.0 / static_cast<double> (sweepLength));
}

void jcCircuitOutput::nextSweepSample() noexcept
{
    const double v = std::sin (sweepPhase) * testGain;
    // The position stops at the largest count rather than overflowing (a
    // disarmed generator never restarts).
    if (testPosition < std::numeric_limits<int32_t>::max())
        ++testPosition;
    // A disarmed generator stepping on for hours grows its step past any
    // number: the pin then carries silence, never NaN.
    const auto written = std::isfinite (v) ? static_cast<float> (v) : 0.0f;
    value[0] = written;
    value[1] = written;
    sweepPhase += phaseStep;
    phaseStep *= stepRatio;
    if (testPosition == sweepLength)
        restartSweep();
}

int32_t jcCircuitOutput::nextRecordedSample() noexcept
{
    const int32_t p = testPosition;
    float v = 0.0f;
    if (playbackSource != nullptr && playbackSource->getNumChannels() > 0 && p >= 0 && p < playbackSource->getNumSamples())
        v = static_cast<float> (static_cast<double> (playbackSource->getSample (0, p)) * testGain);
    value[0] = v;
    value[1] = v;
    // Playback keeps counting past its end; the count stops at the largest
    // position rather than wrapping into negative ones.
    if (p < std::numeric_limits<int32_t>::max())
        testPosition = p + 1;
    return testPosition;
}
