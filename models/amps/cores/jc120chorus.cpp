#include "models/amps/cores/jc120chorus.h"

#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cmath>

namespace kvtPX
{
namespace
{
template <typename T>
T decibels (T dB) noexcept
{
    return static_cast<T> (std::pow (10.0, 0.05 * static_cast<double> (dB)));
}

// A knob position within 0 .. 1; NaN reads 0.
template <typename T>
T knob (T v) noexcept
{
    return v > T (0) ? std::min (v, T (1)) : T (0);
}

// The wet path's band limits.
constexpr double kHighPassHz = 90.0, kHighPassQ = 1.0;
constexpr double kPeakHz = 4500.0, kPeakQ = 0.4545;
constexpr double kLowPassHz = 12000.0, kLowPassQ = 0.51;
// The peak's record carries a +6.5 dB weight that nothing applies: the
// section is designed flat, as the chorus has always sounded.
constexpr double kPeakWeight = 2.1134892;
constexpr double kLn10 = 2.302585092994046;
} // namespace

template <typename T>
JC120Chorus<T>::JC120Chorus()
{
    const auto& p = *parameters;
    voicingOn = p.voicingMode.current;
    voicingLevel = voicingOn ? kVoicingBoost : T (1);
    monoOn = p.monoMode.current;
    outputLevel = decibels (p.outputLevelDb.current);
    wetLevel = decibels (p.wetLevelDb.current);
    dryLevel = decibels (p.dryLevelDb.current);

    // The line puts out only the delayed signal; the mix is done here.
    delayParameters = delay.parameters;
    delayParameters->wetLevel = T (1);
    delayParameters->dryLevel = T (0);
    delayParameters->feedbackPercent = p.feedback.current;
    delayParameters->delayMs = T (0.8);

    lfoParameters = lfo.parameters;
    lfoParameters->frequencyHz = static_cast<T> (0.611 + 3.8753 * static_cast<double> (knob (p.chorusRate.current)));
    depth = p.fixedMode.current ? T (1) : T (0.07) + T (0.93) * knob (p.chorusDepth.current);

    wetFilterParameters[0] = wetHighPass.parameters;
    wetFilterParameters[1] = wetPeak.parameters;
    wetFilterParameters[2] = wetLowPass.parameters;
    wetFilterParameters[0]->filterType = 4;
    wetFilterParameters[0]->frequency = T (kHighPassHz);
    wetFilterParameters[0]->q = T (kHighPassQ);
    wetFilterParameters[1]->filterType = 17;
    wetFilterParameters[1]->frequency = T (kPeakHz);
    wetFilterParameters[1]->q = T (kPeakQ);
    wetFilterParameters[1]->gainDb = T (0);
    wetFilterParameters[1]->weight = T (kPeakWeight);
    wetFilterParameters[2]->filterType = 3;
    wetFilterParameters[2]->frequency = T (kLowPassHz);
    wetFilterParameters[2]->q = T (kLowPassQ);
}

template <typename T>
bool JC120Chorus<T>::prepare (T rate)
{
    sampleRate = rate;
    auto& p = *parameters;
    for (auto* record : { &p.chorusRate, &p.chorusDepth, &p.feedback, &p.wetLevelDb, &p.dryLevelDb, &p.outputLevelDb })
        record->prepare (rate);

    lfo.prepare (rate);
    setRateHz (lfoParameters->frequencyHz);

    // Ten milliseconds of line in a power of two: 512 samples at 44.1 and
    // 48 kHz, 1024 at 88.2 and 96, 2048 at 176.4 and 192. Room for the
    // highest rate a module runs at is reserved now, so a later prepare at
    // any rate up to it takes no memory.
    delay.prepare (rate);
    delay.maxDelayMs = T (10);
    delay.samplesPerMs = rate * T (0.001);
    const auto lineFor = [] (T samplesPerMs) {
        const int32_t required = static_cast<int32_t> (samplesPerMs * T (10)) + 1;
        int32_t length = 1;
        while (length < required)
            length <<= 1;
        return length;
    };
    delay.requiredLength = static_cast<int32_t> (delay.samplesPerMs * T (10)) + 1;
    delay.size (lineFor (delay.samplesPerMs), lineFor (std::max (delay.samplesPerMs, T (fxMaxSampleRate<double> * 0.001))));
    refreshDelay();

    wetHighPass.prepare (rate);
    wetPeak.prepare (rate);
    wetLowPass.prepare (rate);
    voicing.prepare (rate);
    reset();
    return true;
}

template <typename T>
void JC120Chorus<T>::reset()
{
    delay.clear();
    lfo.reset();
    wetHighPass.clearState();
    wetPeak.clearState();
    wetLowPass.clearState();
    voicing.reset();
}

template <typename T>
void JC120Chorus<T>::refreshDelay() noexcept
{
    delay.dryLevel = delayParameters->dryLevel;
    delay.wetLevel = delayParameters->wetLevel;
    delay.delaySamples = delayParameters->delayMs * delay.samplesPerMs;
}

template <typename T>
void JC120Chorus<T>::processWet (T& x)
{
    const auto o = lfo.render();
    const T t = std::clamp (o[1] * depth, T (0), T (1));
    delayParameters->delayMs = t * T (3.45) + T (0.8);
    refreshDelay();

    const T m = o[0] * depth;
    const T k = T (0.8) - T (0.5) * m;
    T y = delay.processSample (x);
    // 10^(0.115 m - 0.115) as an exponential, which costs a third of pow.
    y *= static_cast<T> (std::exp (kLn10 * static_cast<double> (T (0.115) * m - T (0.115))));
    if (y < T (0))
        y = std::tanh (y * k) / std::tanh (k);
    x = wetLowPass.processSample (wetPeak.processSample (wetHighPass.processSample (y)));
}

template <typename T>
T JC120Chorus<T>::processMono (T& x)
{
    if (voicingOn)
        voicing.processMono (x);
    const T dry = x;
    processWet (x);
    const T g = voicingLevel * T (0.5) * outputLevel;
    x = g * wetLevel * x + g * dryLevel * dry;
    return x;
}

template <typename T>
T JC120Chorus<T>::processStereo (T& left, T& right)
{
    if (monoOn)
    {
        T v = (left + right) * T (0.5);
        processMono (v);
        left = right = v;
        return v;
    }
    if (voicingOn)
        voicing.processStereo (left, right);
    processWet (right);
    const T g = voicingLevel * outputLevel;
    left = g * dryLevel * left;
    right = g * dryLevel * right;
    return left;
}

template <typename T>
void JC120Chorus<T>::update (bool force)
{
    auto& p = *parameters;
    if (! force && ! p.changed)
        return;
    const bool rate = p.chorusRate.tick();
    const bool depthMoved = p.chorusDepth.tick();
    const bool fixed = p.fixedMode.tick();
    const bool mono = p.monoMode.tick();
    const bool voiced = p.voicingMode.tick();
    const bool wet = p.wetLevelDb.tick();
    const bool dry = p.dryLevelDb.tick();
    const bool feedback = p.feedback.tick();
    const bool output = p.outputLevelDb.tick();
    bool moved = false;

    if (voiced)
    {
        voicingOn = p.voicingMode.current;
        voicingLevel = voicingOn ? kVoicingBoost : T (1);
    }
    if (mono)
        monoOn = p.monoMode.current;
    if (fixed || rate || depthMoved)
    {
        if (p.fixedMode.current)
        {
            setRateHz (kFixedRateHz);
            depth = T (1);
        }
        else
        {
            setRateKnob (p.chorusRate.current);
            setDepthKnob (p.chorusDepth.current);
        }
        moved = true;
    }
    if (output)
    {
        outputLevel = decibels (p.outputLevelDb.current);
        moved = true;
    }
    if (wet)
    {
        wetLevel = decibels (p.wetLevelDb.current);
        moved = true;
    }
    if (dry)
    {
        dryLevel = decibels (p.dryLevelDb.current);
        moved = true;
    }
    if (feedback)
    {
        delayParameters->feedbackPercent = p.feedback.current;
        refreshDelay();
        moved = true;
    }
    p.changed = moved;
}

template <typename T>
void JC120Chorus<T>::setFixedChorus()
{
    if (! fixedOn)
    {
        setRateHz (kFixedRateHz);
        depth = T (1);
    }
    fixedOn = true;
}

template <typename T>
void JC120Chorus<T>::setVariableChorus (T rate, T depthKnob)
{
    fixedOn = false;
    setRateKnob (rate);
    setDepthKnob (depthKnob);
}

template <typename T>
void JC120Chorus<T>::setRateKnob (T rate)
{
    setRateHz (static_cast<T> (0.611 + 3.8753 * static_cast<double> (knob (rate))));
}

template <typename T>
void JC120Chorus<T>::setDepthKnob (T depthKnob)
{
    depth = T (0.93) * knob (depthKnob) + T (0.07);
}

template <typename T>
void JC120Chorus<T>::setRateHz (T hz) noexcept
{
    lfoParameters->frequencyHz = hz;
    // Before the first prepare the oscillator has no rate to divide by; its
    // prepare computes the step then.
    if (lfo.sampleRate > T (0))
        lfo.phaseIncrement = hz / lfo.sampleRate;
}

template class JC120Chorus<float>;
template class JC120Chorus<double>;
} // namespace kvtPX
