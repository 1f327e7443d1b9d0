#include "models/effects/delay/warpdelay.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsoftceiling.h"
#include "models/effects/delay/warpdelaydefaults.h"
#include "models/effects/delay/warpdelayregistration.h"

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

FxSmoothedValue<float> resting (float v) noexcept
{
    return { v, v, true, 0, v };
}

// The recording's headroom: just under what plays back at full scale
// through the wet gain of 2.1 at full mix. A guitar peaking at -6 dBFS
// records 0.35, under the knee; re-recorded repeats at unity feedback pile
// up to the ceiling and no further.
constexpr FxSoftCeiling<float> kRecordingHeadroom { 0.36f, 0.47f };
} // namespace

WarpDelaySettings::WarpDelaySettings() noexcept
{
    mixer.init (0.0f, FxMixEqualPower, 0.5f);
    sampleRate = { 0.0f, 0.0f, true };
    delay = resting (0.0f);
    feedback = resting (0.0f);
    mix = resting (0.0f);
    warp = { 0.0f, 0.0f, true };
}

size_t WarpDelayChannel::lineLength (float fs) noexcept
{
    return static_cast<size_t> (std::max (0L, std::lround (kLineSeconds * fs))) + 1u;
}

float WarpDelayChannel::usableDelayMs (float ms) noexcept
{
    // The head reads up to a span (twice the delay) behind the newest
    // sample, which must stay inside the 5.2 s recording.
    return clampTo (ms, kMinDelayMs, kMaxDelayMs);
}

float WarpDelayChannel::speedWeightFor (float fs) noexcept
{
    if (! (fs > 0.0f))
        return kSpeedWeightAt44k;
    return std::pow (kSpeedWeightAt44k, 44100.0f / fs);
}

void WarpDelayChannel::reserve (float fs)
{
    line.reserve (lineLength (fs));
}

float WarpDelayChannel::readAt (float distance) const noexcept
{
    const float top = static_cast<float> (line.size()) - 2.0f;
    if (! (top > 0.0f))
        return 0.0f;
    return line.readLinearWithin (clampTo (distance, 0.0f, top));
}

void WarpDelayChannel::setSpan (float samples) noexcept
{
    span = samples;
    // A fade as long as the span would put the jump target beyond the
    // span's end, and the head would stand at 50 ms for good.
    fadeLength = std::min (fullFadeLength, 0.25f * span);
    fadeRate = clampTo (1.1f / fadeLength, 0.0f, 1.0f);
}

void WarpDelayChannel::setMix (WarpDelaySettings& s) noexcept
{
    const float y = warpDelayDefaults().mixCurve.evaluate (s.mix.current);
    if (s.mixer.mix.value != y || s.mixer.mix.applied != y)
        s.mixer.mix = { y, s.mixer.mix.applied, true };
    mixer.update (s.mixer, 1);
    dryGain = mixer.dryGain;
    wetGain = mixer.wetGain * 2.1f;
}

void WarpDelayChannel::update (WarpDelaySettings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const float fs = s.sampleRate.applied;
        s.delay.snap();
        s.feedback.snap();
        s.mix.snap();
        s.warp.apply();
        warp = clampTo (s.warp.applied, 0.0f, 1.0f);

        sampleRate = fs;
        fullFadeLength = fs * 0.05f;
        targetSpan = usableDelayMs (s.delay.current) * 0.002f * fs;
        setSpan (targetSpan);
        feedback = clampTo (s.feedback.current, 0.0f, 1.0f);
        maxDelay = fs * kLineSeconds - 1.0f;
        speedWeight = speedWeightFor (fs);
        targetWeight = 1.0f - speedWeight;
        creepStep = 0.02f / fs;

        s.mixer.init (fs, FxMixEqualPower, warpDelayDefaults().mixCurve.evaluate (s.mix.current));
        mixer.configure (s.mixer);
        dryGain = mixer.dryGain;
        wetGain = mixer.wetGain * 2.1f;

        // Within what prepare reserved for this rate: no allocation here.
        line.configure (static_cast<uint64_t> (lineLength (fs)), FxDelayLinear);

        s.coeffs.controlInterval = 0;
    }
    const float fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
    {
        s.coeffs = makeCeilSmootherCoeffs<float> (fs, controlInterval, 0.125f);
        s.delayCoeffs = makeCeilSmootherCoeffs<float> (fs, controlInterval, 0.425f);
    }
    if (s.delay.moving)
    {
        s.delay.tick (s.delayCoeffs);
        targetSpan = usableDelayMs (s.delay.current) * 0.002f * fs;
    }
    if (s.warp.changed)
    {
        s.warp.apply();
        warp = clampTo (s.warp.applied, 0.0f, 1.0f);
        s.feedback.moving = true;
    }
    if (s.feedback.moving)
    {
        s.feedback.tick (s.coeffs);
        feedback = clampTo (s.feedback.current, 0.0f, 1.0f);
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        setMix (s);
    }
}

float WarpDelayChannel::process (float x) noexcept
{
    const float c = (x + x) * 0.35f;

    // Feedback fades in as the head starts to move: a standing head would
    // re-record its own output on top of the input.
    const float g = clampTo (4.0f * speed, 0.0f, 1.0f) * feedback;
    line.store (kRecordingHeadroom (g * lastOutput + c));

    if (std::abs (speed - warp) >= 0.01f)
        speed = speed * speedWeight + warp * targetWeight;
    else
        speed = speed - warp > 0.0f ? speed - creepStep : speed + creepStep;
    speed = clampTo (speed, 0.0f, 1.0f);

    readDelay += 2.0f * speed;
    const float s1 = span - 1.0f;
    const float fadeStart = s1 - fadeLength;
    if (readDelay > fadeStart)
        fade = clampTo ((readDelay - fadeStart) * fadeRate, 0.0f, 1.0f);
    if (readDelay > s1)
    {
        readDelay = fadeLength;
        fade = 0.0f;
    }
    // A new delay time takes effect only while the head is short of it.
    if (readDelay < targetSpan - 1.0f - fadeLength && span != targetSpan)
        setSpan (targetSpan);

    const float o = readAt (readDelay);

    // Back at warp 0, the head returns to zero delay where the delayed
    // signal crosses the live one with the same slope.
    const float dIn = c - lastInput;
    const float dOut = o - lastOutput;
    if (warp == 0.0f && dIn * dOut > 0.0f && std::abs (dOut - dIn) < 0.0025f && std::abs (o - c) < 0.0001f
        && o < lastInput && c > lastOutput)
    {
        readDelay = 0.0f;
        speed = 0.0f;
    }

    const float ahead = readDelay - (span - 1.0f - fadeLength);
    const float u = clampTo (static_cast<float> (static_cast<int64_t> (clampTo (ahead, -1.0e9f, 1.0e9f))), 0.0f, maxDelay);
    const float o2 = readAt (u);
    const float r = (1.0f - fade) * o + fade * o2;

    lastOutput = r;
    lastInput = c;
    line.advance();
    return x * dryGain + r * wetGain;
}

void WarpDelayChannel::resetSignal() noexcept
{
    lastOutput = readDelay = lastInput = fade = speed = 0.0f;
    line.resetFrom (line);
}

template <typename T>
ZEPH_WarpDelay<T>::ZEPH_WarpDelay()
{
    const auto& d = warpDelayDefaults();
    this->parameters.clear();
    this->addParameter ("fDelay", d.fDelay);
    this->addParameter ("fFeedback", d.fFeedback);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fWarp", d.fWarp);
    this->addParameter ("iSync", d.iSync);
    this->addParameter ("iTails", d.iTails);
    this->addParameter ("iSyncIndex", d.iSyncIndex);
    this->addParameter ("fTempo", d.fTempo);

    this->startSync (numberOf (d.iSyncIndex), numberOf (d.fDelay), numberOf (d.fTempo),
                     numberOf (d.syncedDelayMinimumMs), numberOf (d.syncedDelayMaximumMs));

    this->startChannels (numberOf (d.nominalSampleRate),
                         [&] (WarpDelaySettings& s)
                         {
                             s.delay.set (sync.freeValue);
                             s.feedback.set (numberOf (d.fFeedback));
                             s.mix.set (numberOf (d.fMix));
                             s.warp.set (numberOf (d.fWarp));
                         });
}

template <typename T>
void ZEPH_WarpDelay<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (this->setDelayOrSync (name, value, &WarpDelaySettings::delay))
        return;
    if (name == "fFeedback")
        forBoth ([value] (WarpDelaySettings& s) { s.feedback.set (value); });
    else if (name == "fMix")
        forBoth ([value] (WarpDelaySettings& s) { s.mix.set (value); });
    else if (name == "fWarp")
        forBoth ([value] (WarpDelaySettings& s) { s.warp.set (value); });
}

template <typename T>
double ZEPH_WarpDelay<T>::tailSeconds() const
{
    // The head stands at most a span (twice the delay) behind the input;
    // what feedback re-records comes round again within a span.
    const auto& s = settings[0];
    const double span = 0.002 * WarpDelayChannel::usableDelayMs (std::max (s.delay.target, s.delay.current));
    const double gain = clampTo (std::max (s.feedback.target, s.feedback.current), 0.0f, 1.0f);
    return fxFeedbackTailSeconds (span, gain, kFxMaxTailSeconds);
}

template class ZEPH_WarpDelay<float>;

void registerWarpDelayCircuit()
{
    qv::fx::registerModel<warpDelayZEPH_circuit> ("warpDelayZEPH_circuit", "Warp Delay", "ZEPHFXModels",
                                                  "Warp Delay Circuit", "220814");
}
