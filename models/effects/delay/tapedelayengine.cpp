#include "models/effects/delay/tapedelayengine.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxrunseed.h"
#include "models/effects/delay/tapedelaydefaults.h"

#include <algorithm>
#include <cmath>

namespace
{
// A knob's position where it is used: the curves hold their end values
// outside 0 .. 1, and the head tilt's hiss level is linear in it, so no
// stored value can run the hiss away.
float knob (float v) noexcept
{
    return fxClampToUnit (v);
}

float fromDb (float db) noexcept
{
    return db < -199.9f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

// The read position's swing per unit of the oscillators' weighted sum, the
// same time at every rate and the same whether the rate or the knob changed
// last. Any depth is safe: the read position is kept on the tape.
float wowSamples (float wow, float fs) noexcept
{
    return wow * TapeDelayEngine::kWowSamplesAt44k * (fs / 44100.0f);
}

// A peaking bell at once (no glide), its state kept.
void designBell (FxBiquad<float>& bell, FxBiquadSettings<float>& s, float fs, float hz, float q, float gain) noexcept
{
    s.init (fs, FxBiquadPeaking, hz, gain, q, 1.0f);
    bell.update (s, 1);
}

void designOnePole (FxOnePoleFilter<float>& filter, FxOnePoleSettings<float>& s, float fs, uint8_t kind, float hz) noexcept
{
    s.init (fs, kind, hz);
    filter.update (s, 1);
}
} // namespace

TapeDelayEngine::TapeDelayEngine()
{
    // Each tape hisses a sequence of its own from its own generator.
    random.seed (fxInstanceSeed());
}

std::size_t TapeDelayEngine::tapeLength (float fs) noexcept
{
    // Rates beyond the highest a module runs at would reserve without end;
    // the read position stays within what the line holds.
    const float rate = fxClampTo (fs, 0.0f, fxMaxSampleRate<float>);
    return static_cast<std::size_t> (std::max (1L, std::lround (kTapeSeconds * rate))) + 1u;
}

void TapeDelayEngine::reserve (float fs)
{
    tape.reserve (tapeLength (fs));
}

float TapeDelayEngine::corner (float hz) const noexcept
{
    return fxHeldCorner (hz, sampleRate);
}

void TapeDelayEngine::applyMix (TapeDelaySettings& s) noexcept
{
    s.mixer.mix.set (tapeDelayDefaults().mix.evaluate (knob (s.mix.applied)));
    mixer.update (s.mixer, 1);
    dryGain = mixer.dryGain;
    wetGain = mixer.wetGain * 2.1f;
}

void TapeDelayEngine::rebuild (TapeDelaySettings& s) noexcept
{
    const auto& d = tapeDelayDefaults();
    s.sampleRate.apply();
    const float fs = s.sampleRate.applied;
    sampleRate = fs;
    s.delayMs.snap();
    s.recordLevel.snap();
    s.feedback.apply();
    s.wow.apply();
    s.mix.apply();

    baseDelay = s.delayMs.current * 0.001f * fs;
    feedbackGain = d.feedback.evaluate (knob (s.feedback.applied));
    wowDepth = wowSamples (s.wow.applied, fs);

    s.mixer.init (fs, FxMixEqualPower, d.mix.evaluate (knob (s.mix.applied)));
    mixer.update (s.mixer, 1);
    dryGain = mixer.dryGain;
    wetGain = mixer.wetGain * 2.1f;

    // Within what reserve took for this rate: no allocation here.
    tape.configure (static_cast<uint64_t> (tapeLength (fs)), FxDelayLinear);
    comb.fill (0.0f);

    // Rates the converter has no banks for saturate at the host rate.
    internalRate = static_cast<float> (fxInternalRate (static_cast<double> (fs), 4));
    fxConfigureResampler (resampler, fs, internalRate);
    shaper = d.shaperTable;

    for (int i = 0; i < 2; ++i)
    {
        fxConfigureExpLowpass (inputLowpass[i], fs, corner (13500.0f), 1.0f);
        fxConfigureOnePole (dcBlocker[i], fs, uint8_t (FxOnePoleHighpass), 8.0f);
    }
    FxOnePoleSettings<float> scratch;
    fxConfigureOnePole (hissHighShelf, scratch, fs, uint8_t (FxOnePoleHighShelf), corner (14000.0f), 1.0f, 0.5f);
    fxConfigureOnePole (hissLowShelf, scratch, fs, uint8_t (FxOnePoleLowShelf), corner (50.0f), 1.0f, 12.0f);
    fxConfigureOnePole (tapeHighpass, fs, uint8_t (FxOnePoleHighpass), 35.0f);
    fxConfigureOnePole (outputHighpass, fs, uint8_t (FxOnePoleHighpass), 35.0f);
    for (auto& b : bells)
        b.reset();
    for (auto* f : { &tapeLowpass, &outputLowpass, &feedbackHighpass, &feedbackLowpass })
        f->reset();
    softLowpass.reset();
    feedbackSample = 0.0f;

    for (std::size_t i = 0; i < wowOscillators.size(); ++i)
        wowOscillators[i] = { 1.0f, 0.0f, 2.0f * std::sin (kWowK[i] / fs) };

    // The glides' coefficients, the head tilt and the record level follow
    // in the same update.
    s.recordCoeffs.controlInterval = 0;
    s.delayCoeffs.controlInterval = 0;
    s.headTilt.changed = true;
    s.recordLevel.moving = true;
}

void TapeDelayEngine::applyHeadTilt (TapeDelaySettings& s) noexcept
{
    const auto& d = tapeDelayDefaults();
    const float fs = sampleRate;
    const float t = knob (s.headTilt.applied);
    combAmount = d.comb.evaluate (t);
    const float b = d.tilt.evaluate (t);
    const float c = 1.0f - b;
    hissLevel = s.hiss.applied ? 1.092e-4f - t * 6.72e-5f : 0.0f;

    designBell (bells[0], s.recordBell, fs, corner (6000.0f), 1.0f, d.recordBell.evaluate (t));
    designBell (bells[1], s.feedbackBell, fs, corner (714.0f), 2.2f, fromDb (c));
    struct Bell
    {
        float hz, q, gain;
    };
    const bool below = t < 0.5f;
    const Bell playback[9] = {
        { d.presenceFreq.evaluate (t), 0.6f, fromDb (3.4f * b - 0.15f) },
        { 70.0f, 1.2f, fromDb (c + 1.8f) },
        { 270.0f, 1.8f, fromDb (1.11f * c + 0.8f) },
        { 490.0f, 2.2f, d.bell490.evaluate (t) },
        { 180.0f, 1.6f, fromDb (-0.55f * c - 2.5f) },
        { 410.0f, 2.5f, fromDb (-1.555f * c - 1.0f) },
        { 590.0f, 2.5f, fromDb (-0.555f * c - 0.5f) },
        { 890.0f, 2.2f, below ? fromDb (-0.45f * c) : 1.0f },
        { 1310.0f, 2.2f, below ? fromDb (-0.6f * c) : 1.0f },
    };
    for (std::size_t i = 0; i < 9; ++i)
        designBell (bells[2 + i], s.playbackBells[i], fs, corner (playback[i].hz), playback[i].q, playback[i].gain);

    designOnePole (tapeLowpass, s.tapeLowpass, fs, uint8_t (FxOnePoleLowpass), corner (d.tapeLowpass.evaluate (t)));
    s.softLowpass.init (fs, corner (d.softLowpass.evaluate (t)), 1.0f);
    softLowpass.update (s.softLowpass);
    designOnePole (outputLowpass, s.outputLowpass, fs, uint8_t (FxOnePoleLowpass), corner (d.outputLowpass.evaluate (t)));
    designOnePole (feedbackHighpass, s.feedbackHighpass, fs, uint8_t (FxOnePoleHighpass), corner (101.0f - 60.0f * b));
    designOnePole (feedbackLowpass, s.feedbackLowpass, fs, uint8_t (FxOnePoleLowpass),
                   corner (d.feedbackLowpass.evaluate (t)));
}

void TapeDelayEngine::updateSettings (TapeDelaySettings& s, std::size_t controlInterval) noexcept
{
    const auto& d = tapeDelayDefaults();
    if (s.sampleRate.changed)
        rebuild (s);
    const float fs = sampleRate;
    const auto interval = static_cast<unsigned> (controlInterval);
    if (s.recordCoeffs.controlInterval != interval || s.delayCoeffs.controlInterval != interval)
    {
        s.recordCoeffs = makeCeilSmootherCoeffs<float> (fs, interval, 0.125f);
        s.delayCoeffs = makeCeilSmootherCoeffs<float> (fs, interval, 0.425f);
    }
    if (s.delayMs.moving)
    {
        s.delayMs.tick (s.delayCoeffs);
        baseDelay = s.delayMs.current * 0.001f * fs;
    }
    if (s.feedback.changed)
    {
        s.feedback.apply();
        feedbackGain = d.feedback.evaluate (knob (s.feedback.applied));
    }
    if (s.recordLevel.moving)
    {
        s.recordLevel.tick (s.recordCoeffs);
        recordGain = 0.5f * d.recordLevel.evaluate (s.recordLevel.current);
    }
    if (s.wow.changed)
    {
        s.wow.apply();
        wowDepth = wowSamples (s.wow.applied, fs);
    }
    if (s.mix.changed)
    {
        s.mix.apply();
        applyMix (s);
    }
    if (s.headTilt.changed || s.hiss.changed)
    {
        s.headTilt.apply();
        s.hiss.apply();
        applyHeadTilt (s);
    }
}

float TapeDelayEngine::saturate (float p) noexcept
{
    // The tape's drive into the curve and its level out of it.
    return resampler.processUnrolled (p, [this] (float u) noexcept { return 0.09f * shaper.evaluate (50.0f * u); });
}

std::pair<float, float> TapeDelayEngine::processSample (float left, float right) noexcept
{
    const float dL = dcBlocker[0].process (inputLowpass[0].process (left));
    const float dR = dcBlocker[1].process (inputLowpass[1].process (right));

    // The tape is mono; the feedback joins after the record bell.
    const float r = (dL + dR) * recordGain;
    const float tapeIn = bells[0].process (r) + feedbackGain * feedbackSample;

    float wow = 0.0f;
    for (std::size_t i = 0; i < wowOscillators.size(); ++i)
    {
        auto& o = wowOscillators[i];
        o.s = o.s - o.c * o.k;
        o.c = o.c + o.s * o.k;
        wow += kWowWeights[i] * o.c;
    }
    // Any delay time and swing stays on the tape: the interpolation's
    // second sample must lie within the line.
    const float top = static_cast<float> (tape.size()) - 2.0f;
    readDelay = fxClampTo (baseDelay + wowDepth * wow, 0.0f, top);

    tape.store (tapeIn);
    const float p = tape.readLinearWithin (readDelay);
    tape.advance();

    float y = saturate (p);
    for (std::size_t i = 2; i < bells.size(); ++i)
        y = bells[i].process (y);

    // One draw every sample, heard or not, so the sequence does not depend
    // on the switch.
    const float noise = static_cast<float> (random()) * 4.656612873e-10f - 1.0f;
    const float h = hissLowShelf.process (hissHighShelf.process (noise)) * hissLevel;

    const float q = tapeHighpass.process (y + h);
    const float wet = outputLowpass.process (softLowpass.process (outputHighpass.process (tapeLowpass.process (q))));

    comb[combPosition] = q;
    combPosition = combPosition + 1 < kCombLength ? combPosition + 1 : 0;
    const float f = (1.0f - combAmount) * q - combAmount * comb[combPosition];
    feedbackSample = feedbackLowpass.process (bells[1].process (feedbackHighpass.process (f)));

    return { dL * dryGain + wet * wetGain, dR * dryGain + wet * wetGain };
}

void TapeDelayEngine::clearStates() noexcept
{
    feedbackSample = 0.0f;
    comb.fill (0.0f);
    combPosition = 0;
    tape.resetFrom (tape);
    for (int i = 0; i < 2; ++i)
    {
        inputLowpass[i].reset();
        dcBlocker[i].reset();
    }
    for (auto& b : bells)
        b.reset();
    for (auto* f : { &hissHighShelf, &hissLowShelf, &tapeHighpass, &tapeLowpass, &outputHighpass, &outputLowpass,
                     &feedbackHighpass, &feedbackLowpass })
        f->reset();
    softLowpass.reset();
    for (auto& o : wowOscillators)
    {
        o.s = 1.0f;
        o.c = 0.0f;
    }
}

void TapeDelayEngine::resetFrom (const TapeDelayEngine& source)
{
    if (&source != this)
    {
        // The generator stays this engine's own.
        const auto own = random;
        *this = source;
        random = own;
    }
    clearStates();
}
