#include "models/effects/modulation/nimboflanger.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxtaper.h"
#include "models/effects/modulation/nimboflangerdefaults.h"
#include "models/effects/modulation/nimboflangerregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
uint64_t lineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.015));
}

constexpr FxTaperPair kDepthTaper[] = { { 0.0f, 0.0f }, { 0.1f, 0.02f }, { 0.5f, 0.2f }, { 1.0f, 1.0f } };
constexpr FxTaperPair kFeedbackTaper[] = { { 0.0f, 0.0f }, { 0.5f, 0.75f }, { 1.0f, 0.92f } };

// The band filter of the feedback runs with coefficient c = 16000 / fs; its
// peak gain is 0.5 / sqrt (1 - c), so below 44.1 kHz the loop through both
// lines gains more than it does at 44.1 kHz and runs away (at 22.05 kHz by
// half again), and from c = 0.83 on the filter itself is unstable. Below
// 44.1 kHz the feedback is scaled back to the peak gain it has there, and
// the coefficient stops at 0.75 (rates under 21.3 kHz).
constexpr float kBandCoeffAtNominal = 16000.0f / 44100.0f;
constexpr float kBandCoeffCeiling = 0.75f;

float loopScaleFor (float c) noexcept
{
    return c > kBandCoeffAtNominal ? std::sqrt ((1.0f - c) / (1.0f - kBandCoeffAtNominal)) : 1.0f;
}

void writeIfDifferent (FxTrackedValue<float>& entry, float v) noexcept
{
    if (entry.value != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}
} // namespace

template <typename T>
float ZEPH_NimboFlanger<T>::depthTaper (float knob) noexcept
{
    return interpolateTaper (kDepthTaper, knob, 4);
}

template <typename T>
float ZEPH_NimboFlanger<T>::feedbackTaper (float knob) noexcept
{
    return interpolateTaper (kFeedbackTaper, knob, 3);
}

template <typename T>
void NimboFlangerChannel<T>::applySettings (NimboFlangerSettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.rate.apply();
        s.mix.snap();
        s.width.snap();

        // Within what prepare reserved, so no allocation here.
        const uint64_t n = lineLength (fs);
        left.configure (n, FxDelayLinear);
        right.configure (n, FxDelayLinear);
        maxRead = std::max (T (0), static_cast<T> (n) - T (2));

        band = low = T (0);
        const float c = std::min (16000.0f / static_cast<float> (fs), kBandCoeffCeiling);
        bandCoeff = T (c);
        loopScale = T (loopScaleFor (c));
        dcState = T (0);
        const float r = 4.0f / static_cast<float> (fs);
        dcCoeff = T (((r * r - r) * 17.7f + 6.2831855f) * r);

        s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::triangle, static_cast<float> (s.rate.applied));
        lfo.reset();
        lfo.update (s.lfo);

        mix = fxClampTo (s.mix.current, T (0), T (1));
        phaseOffset = static_cast<float> (s.width.current);

        s.depth.snap();
        s.depth.moving = true;
        s.feedback.snap();
        s.feedback.moving = true;
        s.floorSetting.applied = s.floorSetting.value;
        s.floorSetting.changed = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, unsigned (controlInterval), T (0.125));

    if (s.rate.changed)
    {
        s.rate.apply();
        writeIfDifferent (s.lfo.rate, static_cast<float> (s.rate.applied));
        lfo.update (s.lfo);
    }

    if (s.depth.moving)
    {
        s.depth.tick (s.coeffs);
        // The taper passes knobs beyond 0 .. 1 unchanged; there the sweep
        // would turn negative or leave the line.
        const T d = fxClampTo (s.depth.current, T (0), T (1));
        const T x = (T (1) - d) * (T (1) - d);
        const T fs = s.sampleRate.applied;
        baseDelay = (x * T (0.0007) + T (0.0001)) * fs;
        sweepDelay = (T (0.0135) - x * T (0.0134)) * fs;
    }

    if (s.feedback.moving)
    {
        s.feedback.tick (s.coeffs);
        // At most what the knob's end gives (0.92, a loop gain of 1.015 that
        // rings but stays bounded); above it the loop runs away.
        const T f = fxClampTo (s.feedback.current, T (0), T (kFeedbackTaper[2].y));
        feedbackGain = (f > T (0.91) ? T (1) + (f - T (0.91)) * T (1.5) : f * T (1.1)) * loopScale;
        inputGain = f >= T (0.6) ? T (1) - T (3.125) * (f - T (0.6)) * (f - T (0.6)) : T (1);
    }

    if (s.floorSetting.changed)
    {
        s.floorSetting.apply();
        feedbackFloor = -std::exp (s.floorSetting.applied * T (2.5) - T (4.15));
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        mix = fxClampTo (s.mix.current, T (0), T (1));
    }

    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        phaseOffset = static_cast<float> (s.width.current);
    }
}

template <typename T>
void NimboFlangerChannel<T>::clear() noexcept
{
    left.resetFrom (left);
    right.resetFrom (right);
    band = low = T (0);
    dcState = T (0);
    lfo.phase = 0.0f;
}

template <typename T>
void NimboFlangerChannel<T>::process (T& l, T& r) noexcept
{
    const T b = feedbackGain * band;
    dcState = (b - dcState) * dcCoeff + dcState;
    const T h = b - dcState;
    const T inL = l, inR = r;
    left.store (inL * inputGain + h);
    right.store (inR * inputGain + h);

    FxLfo<float> ahead = lfo;
    ahead.phase = fxWrapUnitPhase (phaseOffset + lfo.phase + lfo.increment);
    const T e = T (ahead.value());
    const T dR = fxClampDelay ((e * T (0.25) + T (0.5)) * sweepDelay + baseDelay, T (0), maxRead);

    const T v = T (lfo.tick());
    const T dL = fxClampDelay ((v * T (0.25) + T (0.5)) * sweepDelay + baseDelay, T (0), maxRead);

    const T m = left.readLinearWithin (dL);
    const T x = right.readLinearWithin (dL);
    const T o = band >= feedbackFloor ? band : feedbackFloor;
    band = ((x + m) - low - o - o) * bandCoeff + o;
    low = bandCoeff * band + low;

    const T y = right.readLinearWithin (dR);
    l = inL + (m - inL) * mix;
    r = inR + (y - inR) * mix;
    left.advance();
    right.advance();
}

template <typename T>
ZEPH_NimboFlanger<T>::ZEPH_NimboFlanger()
{
    const auto& c = nimboFlangerDefaults();
    this->parameters.clear();
    this->addParameter ("fLFORate", c.fLFORate);
    this->addParameter ("fLFODepth", c.fLFODepth);
    this->addParameter ("fFeedback", c.fFeedback);
    this->addParameter ("fWidth", c.fWidth);
    this->addParameter ("fMix", c.fMix);
    this->addParameter ("iSync", c.iSync);
    this->addParameter ("fTempo", juce::var (120));
    this->addParameter ("iSyncIndex", c.iSyncIndex);

    this->startSync (number<T> (c.iSyncIndex), number<T> (c.fLFORate), number<T> (c.syncedRateMinimumHz),
                     number<T> (c.syncedRateMaximumHz));

    auto& s = settings;
    const T fs = number<T> (c.nominalSampleRate);
    s.coeffs = makeCeilSmootherCoeffs<T> (fs, 1u, T (0.125));
    s.lfo = fxLfoSettingsFor (static_cast<float> (fs), FxLfoShape::triangle, number<float> (c.fLFORate));
    s.sampleRate = { fs, T (0), true };
    s.rate = { sync.freeValue, T (0), true };
    s.depth.target = s.depth.current = T (depthTaper (number<float> (c.fLFODepth)));
    s.feedback.target = s.feedback.current = T (feedbackTaper (number<float> (c.fFeedback)));
    s.floorSetting = { number<T> (c.floorSetting), T (0), true };
    s.mix.target = s.mix.current = number<T> (c.fMix);
    s.width.target = s.width.current = number<T> (c.fWidth);

    this->startEngine (fs);
}

template <typename T>
void ZEPH_NimboFlanger<T>::reserveLines (T fs)
{
    const auto longest = static_cast<size_t> (lineLength (std::max (fs, fxMaxSampleRate<T>)));
    engine.left.reserve (longest);
    engine.right.reserve (longest);
}

template <typename T>
void ZEPH_NimboFlanger<T>::setParameter (const juce::String& name, T value)
{
    if (this->setRateOrSync (name, "fLFORate", value))
        return;
    // The tapers pass knobs beyond 0 .. 1 unchanged: a depth there moves the
    // reads off the line, a feedback past 1 runs the loop away. The glides
    // head for what the knob's end gives.
    if (name == "fLFODepth")
        settings.depth.set (T (depthTaper (fxClampTo (fxNarrow<float> (double (value)), 0.0f, 1.0f))));
    else if (name == "fFeedback")
        settings.feedback.set (T (feedbackTaper (fxClampTo (fxNarrow<float> (double (value)), 0.0f, 1.0f))));
    else if (name == "fWidth")
        settings.width.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
}

template struct NimboFlangerChannel<float>;
template struct NimboFlangerChannel<double>;
template class ZEPH_NimboFlanger<float>;
template class ZEPH_NimboFlanger<double>;

void registerNimboFlangerCircuit()
{
    qv::fx::registerModel<nimboFlangerZEPH_circuit> ("nimboFlangerZEPH_circuit", "Nimbo Flanger", "ZEPHFXModels",
                                                     "Nimbo Flanger Circuit", "220709");
}
