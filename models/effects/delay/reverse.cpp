#include "models/effects/delay/reverse.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsoftceiling.h"
#include "models/effects/delay/reversedefaults.h"
#include "models/effects/delay/reverseregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
float numberOf (const juce::var& v) noexcept
{
    return static_cast<float> (static_cast<double> (v));
}

float clampTo (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// The echo line's headroom. What it holds plays through the wet gain of 2.1
// with the newest reversed segment on top, so its repeats alone stay under
// 0.59 (-4.6 dBFS) and a guitar at -6 dBFS (0.175 in the recorder) leaves the
// sum under full scale; such a segment passes the knee untouched.
constexpr FxSoftCeiling<float> kEchoHeadroom { 0.18f, 0.28f };

// A filter's frequency written so that its next update designs at it.
void setFrequencyNow (FxBiquadSettings<float>& s, float hz) noexcept
{
    if (s.frequency.target == hz && s.frequency.current == hz)
        return;
    s.frequency.target = s.frequency.current = s.frequency.lastTarget = hz;
    s.frequency.countdown = 0;
    s.frequency.moving = true;
}

constexpr float kQ = 0.70710677f;
} // namespace

ReverseSettings::ReverseSettings() noexcept
{
    mixer.init (0.0f, FxMixEqualPower, 0.5f);
    sampleRate = { 0.0f, 0.0f, true };
    delayMs = { 1000.0f, 1000.0f, true, 0, 1000.0f };
    feedback = { 0.45f, 0.0f, true };
    lowCutHz = { 20.0f, 20.0f, true, 0, 20.0f };
    highCutHz = { 20000.0f, 20000.0f, true, 0, 20000.0f };
    mix = { 0.35f, 0.0f, true };
}

size_t ReverseChannel::recorderLength (float fs) noexcept
{
    return static_cast<size_t> (std::max (0L, std::lround (kRecorderSeconds * fs))) + 1u;
}

size_t ReverseChannel::echoLength (float fs) noexcept
{
    return static_cast<size_t> (std::max (0L, std::lround (kEchoSeconds * fs))) + 1u;
}

float ReverseChannel::usableDelayMs (float ms) noexcept
{
    // Segments of twice the delay must fit the recorder and the echo delay
    // the echo line; below 20 ms a segment leaves no room for its fade.
    return clampTo (ms, kMinDelayMs, kMaxDelayMs);
}

void ReverseChannel::reserve (float fs)
{
    recorder.reserve (recorderLength (fs));
    echo.reserve (echoLength (fs));
}

void ReverseChannel::setSegment (float delayMs, float fs) noexcept
{
    segmentLength = usableDelayMs (delayMs) * 0.002f * fs;
    // The fade must stay shorter than the segment, or every sample would
    // start a new segment and the reverse would turn into a plain delay.
    fadeLength = std::min (0.05f * fs, 0.25f * segmentLength);
    fadeRate = clampTo (1.1f / fadeLength, 0.0f, 1.0f);
    echoDelay = static_cast<size_t> (segmentLength * 0.5f);
}

void ReverseChannel::setMix (ReverseSettings& s) noexcept
{
    const float y = reverseDefaults().mixCurve.evaluate (s.mix.applied);
    if (s.mixer.mix.value != y || s.mixer.mix.applied != y)
        s.mixer.mix = { y, s.mixer.mix.applied, true };
    mixer.update (s.mixer, 1);
    dryGain = mixer.dryGain;
    wetGain = mixer.wetGain * 2.1f;
}

void ReverseChannel::update (ReverseSettings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const float fs = s.sampleRate.applied;
        s.delayMs.snap();
        s.feedback.apply();
        s.mix.apply();

        setSegment (s.delayMs.current, fs);
        feedback = clampTo (s.feedback.applied, 0.0f, 1.0f);
        maxSecondHead = 16.2f * fs - 1.0f;

        s.mixer.init (fs, FxMixEqualPower, reverseDefaults().mixCurve.evaluate (s.mix.applied));
        mixer.configure (s.mixer);
        dryGain = mixer.dryGain;
        wetGain = mixer.wetGain * 2.1f;

        // Within what prepare reserved for this rate: no allocation here.
        recorder.configure (recorderLength (fs), true);
        echo.configure (echoLength (fs), fs, kEchoFadeSeconds);

        s.lowCut.init (fs, FxBiquadHighpass, s.lowCutHz.current, 0.0f, kQ, 1.0f);
        s.highCut.init (fs, FxBiquadLowpass, s.highCutHz.current, 0.0f, kQ, 1.0f);
        lowCut.init (s.lowCut);
        highCut.init (s.highCut);

        s.coeffs.controlInterval = 0;
        s.delayMs.moving = true;
        s.feedback.changed = true;
        s.mix.changed = true;
    }
    const float fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
    {
        s.coeffs = makeCeilSmootherCoeffs<float> (fs, controlInterval, 0.125f);
        s.delayCoeffs = makeCeilSmootherCoeffs<float> (fs, controlInterval, 0.425f);
    }
    if (s.delayMs.moving)
    {
        s.delayMs.tick (s.delayCoeffs);
        setSegment (s.delayMs.current, fs);
    }
    if (s.feedback.changed)
    {
        s.feedback.apply();
        feedback = clampTo (s.feedback.applied, 0.0f, 1.0f);
    }
    if (s.lowCutHz.moving)
    {
        s.lowCutHz.tick (s.coeffs);
        setFrequencyNow (s.lowCut, s.lowCutHz.current);
        lowCut.update (s.lowCut, 1);
    }
    if (s.highCutHz.moving)
    {
        s.highCutHz.tick (s.coeffs);
        setFrequencyNow (s.highCut, s.highCutHz.current);
        highCut.update (s.highCut, 1);
    }
    if (s.mix.changed)
    {
        s.mix.apply();
        setMix (s);
    }
}

float ReverseChannel::process (float x) noexcept
{
    recorder.store (x * 0.35f);

    // The main head moves back through the recording at normal speed; over
    // the last fadeLength / 2 samples of a segment the second head, which
    // starts at the newest audio, fades in, and the main head's jump back
    // lands where the second head stands.
    position += 2.0f;
    const float s1 = segmentLength - 1.0f;
    const float fadeStart = s1 - fadeLength;
    if (position > fadeStart)
        fade = clampTo ((position - fadeStart) * fadeRate, 0.0f, 1.0f);
    if (position > s1)
    {
        position = fadeLength;
        fade = 0.0f;
    }
    const float e = recorder.read (position);
    const float ahead = position - fadeStart;
    const float q = ahead > 0.0f ? std::min (static_cast<float> (static_cast<int64_t> (ahead)), maxSecondHead) : 0.0f;
    const float m = recorder.read (q);
    const float reversed = (1.0f - fade) * e + fade * m;

    const float u = echo.readDelay (echoDelay);
    echo.store (kEchoHeadroom (u * feedback + reversed));
    const float y = highCut.process (lowCut.process (u + reversed));

    recorder.advance();
    echo.advance();
    return x * dryGain + y * wetGain;
}

void ReverseChannel::resetSignal() noexcept
{
    position = 0.0f;
    fade = 0.0f;
    recorder.resetFrom (recorder);
    echo.resetCrossfadeFrom (echo);
    lowCut.reset();
    highCut.reset();
}

template <typename T>
ZEPH_Reverse<T>::ZEPH_Reverse()
{
    const auto& d = reverseDefaults();
    this->parameters.clear();
    this->addParameter ("fDelay", d.fDelay);
    this->addParameter ("fFeedback", d.fFeedback);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fLowCut", d.fLowCut);
    this->addParameter ("fHighCut", d.fHighCut);
    this->addParameter ("iSync", d.iSync);
    this->addParameter ("iTails", d.iTails);
    this->addParameter ("iSyncIndex", d.iSyncIndex);
    this->addParameter ("fTempo", d.fTempo);

    this->startSync (numberOf (d.iSyncIndex), numberOf (d.fDelay), numberOf (d.fTempo),
                     numberOf (d.syncedDelayMinimumMs), numberOf (d.syncedDelayMaximumMs));

    this->startChannels (numberOf (d.nominalSampleRate),
                         [&] (ReverseSettings& s)
                         {
                             s.delayMs.set (sync.freeValue);
                             s.feedback.set (numberOf (d.fFeedback));
                             s.mix.set (numberOf (d.fMix));
                             s.lowCutHz.set (numberOf (d.fLowCut));
                             s.highCutHz.set (numberOf (d.fHighCut));
                         });
}

template <typename T>
void ZEPH_Reverse<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (this->setDelayOrSync (name, value, &ReverseSettings::delayMs))
        return;
    if (name == "fFeedback")
        forBoth ([value] (ReverseSettings& s) { s.feedback.set (value); });
    else if (name == "fMix")
        forBoth ([value] (ReverseSettings& s) { s.mix.set (value); });
    else if (name == "fLowCut")
        forBoth ([value] (ReverseSettings& s) { s.lowCutHz.set (value); });
    else if (name == "fHighCut")
        forBoth ([value] (ReverseSettings& s) { s.highCutHz.set (value); });
}

template <typename T>
double ZEPH_Reverse<T>::tailSeconds() const
{
    // Audio comes back reversed up to a segment (twice the delay) late, and
    // then echoes every delay time at the feedback gain.
    const auto& s = settings[0];
    const double delay = 0.001 * ReverseChannel::usableDelayMs (std::max (s.delayMs.target, s.delayMs.current));
    const double gain = clampTo (s.feedback.value, 0.0f, 1.0f);
    return std::min (kFxMaxTailSeconds, delay + fxFeedbackTailSeconds (delay, gain, kFxMaxTailSeconds) + delay);
}

template class ZEPH_Reverse<float>;

void registerReverseCircuit()
{
    qv::fx::registerModel<reverseZEPH_circuit> ("reverseZEPH_circuit", "Reverse Effect", "ZEPHFXModels",
                                                "Reverse Effect Circuit", "220720");
}
