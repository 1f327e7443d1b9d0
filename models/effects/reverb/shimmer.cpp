/*
 * Runs a pitch-shifted reverb on one input per channel. The pre-delayed input passes a swell
 * stage, a low-pass and a high-pass, the pitch shifter and a fully wet NIMBO reverb; its stereo
 * output is then toned, limited, narrowed or widened and added to the undelayed input.
 * ZEPH_Shimmer writes parameters into the settings records, and ShimmerChannel::update turns
 * flagged entries into coefficients for process. The settings must have been through update with a
 * real rate before process has coefficients to work with.
 */
#include "models/effects/reverb/shimmer.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/reverb/shimmerdefaults.h"
#include "models/effects/reverb/shimmerregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
float numberOf (const juce::var& v) noexcept
{
    return static_cast<float> (static_cast<double> (v));
}

// Target and current are equal, so there is nothing left to glide, yet moving is set so that the
// receiving block still takes the value.
FxSmoothedValue<float> resting (float v) noexcept
{
    return { v, v, true, 0, v };
}

// A sub-record's field written so that its block takes it at once; a field
// that already holds the value is left alone.
void setNow (FxSmoothedValue<float>& e, float v) noexcept
{
    if (e.target == v && e.current == v)
        return;
    e = resting (v);
}

void setNow (FxTrackedValue<float>& e, float v) noexcept
{
    if (e.value == v && e.applied == v)
        return;
    e = { v, v, true };
}

// A NaN fails the first comparison and comes out as lo.
float clampTo (float v, float lo, float hi) noexcept
{
    return v > lo ? (v < hi ? v : hi) : lo;
}

// The low-pass sits before the shifter, so its corner falls as the ratio rises: 6000 Hz an octave
// up and 3000 Hz two octaves up both land near 12 kHz after shifting.
struct IntervalRow
{
    float ratio;
    float cutoffHz;
};

// The equal-tempered factors of -24, -12, +12 and +24 semitones as stored.
IntervalRow intervalRow (uint8_t interval) noexcept
{
    switch (interval)
    {
        case 0: return { 0.24999972f, 12000.0f };
        case 1: return { 0.49999973f, 12000.0f };
        case 2: return { 2.0000012f, 6000.0f };
        // Takes 3 and every larger byte.
        default: return { 4.0000043f, 3000.0f };
    }
}
} // namespace

ShimmerSettings::ShimmerSettings() noexcept
{
    // The rate of 0 stands until a real one is set. Every entry is flagged, so the first update
    // takes them all.
    sampleRate = { 0.0f, 0.0f, true };
    interval = { 2, 2, true };
    delayMs = { 100.0f, 100.0f, true };
    reverbTime = { 0.8f, 0.8f, true };
    mix = resting (0.4f);
    tone = resting (0.0f);
    width = resting (1.0f);
    highCut = resting (16000.0f);
}

void ShimmerChannel::reserve (float maxRate)
{
    // The lowest frequency and the longest pre-delay are the constants that update configures
    // with, so a later rebuild asks for no more than was reserved here, as long as its rate stays
    // within maxRate.
    shifter.reserve (maxRate, kShifterMinFrequency);
    swell.reserve (maxRate);
    reverb.reserve (maxRate);
    preDelay.reserve (static_cast<size_t> (FxDelaySettings<float>::lengthFor (maxRate, kMaxPreDelaySeconds)));
}

// A new rate configures every block with provisional values and then raises all the flags, so the
// branches below put the real ones in within the same call. Without a new rate, only the flagged
// branches run.
void ShimmerChannel::update (ShimmerSettings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const float fs = s.sampleRate.applied;

        // Ratio 1 is provisional; the interval branch below sets the real one.
        pitch.init (fs, 1.0f, kShifterMinFrequency, 0.5f);
        shifter.updateSettings (pitch, controlInterval);

        swellSettings = {};
        swellSettings.init (fs, 0.4f, 0.7f, 300.0f, 100.0f);
        swell.restart();
        swell.applySettings (swellSettings);

        reverbControls.coefficients = {};
        reverbControls.sampleRate.set (fs);
        // Room, size and mix stay as set here, while time and colour are replaced further down.
        // With mix 1 the reverb returns practically no dry signal, which leaves the balance to
        // dryGain and wetGain.
        reverbControls.roomModel.set (1);
        reverbControls.time.set (1.0f);
        reverbControls.size.set (1.0f);
        reverbControls.colour.set (10000.0f);
        reverbControls.mix.set (1.0f);
        reverb.updateSettings (reverbControls, 1);

        FxCrossfadeDelaySettings<float> line;
        line.init (fs, kMaxPreDelaySeconds, 0.2f);
        preDelay.configure (line);

        // Both tone filters start at 1000 Hz and are retuned by the tone branch. Left and right
        // share coefficients but keep separate states.
        toneBoost.init (fs, FxBiquadPeaking, 1000.0f, 1.0f, 1.5f, 1.0f);
        toneBoostL.init (toneBoost);
        toneBoostR.copyCoefficients (toneBoostL);
        toneCut.init (fs, FxBiquadHighpass, 1000.0f, 0.0f, 1.0f, 1.0f);
        toneCutL.init (toneCut);
        toneCutR.copyCoefficients (toneCutL);
        shiftLowpassSettings.initLowpass (fs, 10000.0f, 1.0f, 1.0f);
        shiftLowpass.init (shiftLowpassSettings);
        FxBiquadSettings<float> rumble;
        rumble.initHighpass (fs, 100.0f, 1.0f, 1.0f);
        rumbleCut.init (rumble);

        FxDynamicsDetectorSettings<float> limiter;
        limiter.init (fs, 0.2f, 1.0f, 400.0f, 20.0f);
        limiterL.resetEnvelope();
        limiterL.update (limiter);
        limiterR = limiterL;
        // The copy was made for the settings; the envelope belongs to each side.
        limiterR.resetEnvelope();

        // The delay in samples depends on the rate, and the blocks above hold provisional values,
        // so every entry has to be applied again even if the user changed nothing.
        s.interval.changed = s.delayMs.changed = s.reverbTime.changed = true;
        s.mix.moving = s.tone.moving = s.width.moving = s.highCut.moving = true;
        s.coeffs.controlInterval = 0;
    }
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs<float> (s.sampleRate.applied, controlInterval, 0.125f);

    if (s.interval.changed)
    {
        s.interval.apply();
        const IntervalRow row = intervalRow (s.interval.applied);
        setNow (pitch.ratio, row.ratio);
        shifter.updateSettings (pitch, controlInterval);
        setNow (shiftLowpassSettings.frequency, row.cutoffHz);
        shiftLowpass.update (shiftLowpassSettings, controlInterval);
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        // Beyond 0 .. 1 both gains leave their range and grow as the square.
        const float m = clampTo (s.mix.current, 0.0f, 1.0f);
        // The wet gain equals 1 - (1 - m) squared, the mirror image of the dry one. A mix of 0.4
        // gives dry 0.84 and wet 0.64; at 0.5 both are 0.75.
        dryGain = 1.0f - m * m;
        wetGain = 2.0f * m - m * m;
    }
    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        const float w = clampTo (s.width.current, 0.0f, 2.0f);
        // process subtracts this share of left minus right from left. Width 0 gives 0.5, the
        // average of both sides; 1 gives 0, left unchanged; 2 gives -1.5, which exaggerates the
        // difference.
        widthCoef = 0.5f - (0.5f * w) * w;
    }
    if (s.reverbTime.changed)
    {
        s.reverbTime.apply();
        // Past 1 the reverb's loop gain passes 1.
        setNow (reverbControls.time, clampTo (s.reverbTime.applied, 0.0f, 1.0f));
        reverb.updateSettings (reverbControls, 1);
    }
    if (s.highCut.moving)
    {
        s.highCut.tick (s.coeffs);
        // The glide has been done by the tick above, so the reverb gets the corner at rest and
        // does not smooth it a second time.
        setNow (reverbControls.colour, s.highCut.current);
        reverb.updateSettings (reverbControls, 1);
    }
    if (s.delayMs.changed)
    {
        s.delayMs.apply();
        // The line holds 4.5 s: a free delay is kept below it.
        const float ms = clampTo (s.delayMs.applied, 0.0f, kMaxFreeDelayMs);
        // At 48 kHz, 100 ms gives 4801 samples. The added sample keeps the delay at 1 or more even
        // for 0 ms, which matters because process reads the line before writing the current input.
        delaySamples = s.sampleRate.applied * 0.001f * ms + 1.0f;
    }
    if (s.tone.moving)
    {
        s.tone.tick (s.coeffs);
        const float t = clampTo (s.tone.current, 0.0f, 1.0f);
        // The square gives finer control at the low end: tone 0 is 100 Hz, 0.5 is 2075 Hz and 1 is
        // 8000 Hz. The high-pass follows an octave below the peak, at 1037.5 Hz for tone 0.5.
        const float f = 100.0f + 7900.0f * t * t;
        setNow (toneBoost.frequency, f);
        setNow (toneBoost.gain, 6.0f);
        toneBoostL.update (toneBoost, controlInterval);
        toneBoostR.takeCoefficients (toneBoostL);
        setNow (toneCut.frequency, 0.5f * f);
        toneCutL.update (toneCut, controlInterval);
        toneCutR.takeCoefficients (toneCutL);
    }
}

float ShimmerChannel::process (float x) noexcept
{
    // The fraction is dropped, so the pre-delay moves in whole samples.
    const auto k = static_cast<uint64_t> (delaySamples);
    const float d = preDelay.read (k);
    float s = swell.process (d);
    s = shiftLowpass.process (s);
    s = rumbleCut.process (s);
    const float p = shifter.process (s);
    // The shifted signal is mono; the two sides differ only from the reverb onwards.
    float rl = p, rr = p;
    reverb.processSample (rl, rr);
    // The doubling comes before the limiters, so they act on the raised level.
    float wl = 2.0f * toneCutL.process (toneBoostL.process (rl));
    float wr = 2.0f * toneCutR.process (toneBoostR.process (rr));
    wl = limiterL.process (wl);
    wr = limiterR.process (wr);
    const float diff = (wl - wr) * widthCoef;
    wl -= diff;
    // Only the input enters the line. The wet signal is never fed back, so the tail comes from the
    // blocks after the pre-delay.
    preDelay.write (x);
    return wl * wetGain + x * dryGain;
}

// Clears the audio and keeps the settings, so no update is needed afterwards.
void ShimmerChannel::resetSignal() noexcept
{
    shifter.resetFrom (shifter);
    swell.resetSignal();
    reverb.resetFrom (reverb);
    // The qualified call runs the base line's reset, so the crossfade is finished by hand below:
    // full fade, none running, and the current delay already at its target.
    preDelay.FxDelayLine<float>::resetFrom (preDelay);
    preDelay.fade = 1.0f;
    preDelay.fading = false;
    preDelay.currentDelay = preDelay.targetDelay;
    for (auto* f : { &toneBoostL, &toneBoostR, &toneCutL, &toneCutR, &shiftLowpass, &rumbleCut })
        f->reset();
    limiterL.resetEnvelope();
    limiterR.resetEnvelope();
}

template <typename T>
ZEPH_Shimmer<T>::ZEPH_Shimmer()
{
    const auto& d = shimmerDefaults();
    this->parameters.clear();
    this->addParameter ("fDelay", d.fDelay);
    this->addParameter ("fReverbTime", d.fReverbTime);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fTone", d.fTone);
    this->addParameter ("fWidth", d.fWidth);
    this->addParameter ("fHighCut", d.fHighCut);
    this->addParameter ("iInterval", d.iInterval);
    this->addParameter ("iSync", d.iSync);
    this->addParameter ("iTails", d.iTails);
    this->addParameter ("iSyncIndex", d.iSyncIndex);
    this->addParameter ("fTempo", juce::var (120));

    // The sync state must be started before the channels, because the lambda below takes its first
    // delay from sync.freeValue.
    this->startSync (numberOf (d.iSyncIndex), numberOf (d.fDelay), 120.0f, numberOf (d.syncedDelayMinimumMs),
                     numberOf (d.syncedDelayMaximumMs));

    this->startChannels (numberOf (d.nominalSampleRate),
                         [&] (ShimmerSettings& s)
                         {
                             s.delayMs.set (sync.freeValue);
                             // The same mapping as in setParameter: 0 .. 1 becomes 0.4 .. 1, so
                             // 0.5 gives 0.7.
                             s.reverbTime.set (0.4f + 0.6f * numberOf (d.fReverbTime));
                             s.mix.set (numberOf (d.fMix));
                             s.tone.set (numberOf (d.fTone));
                             s.width.set (numberOf (d.fWidth));
                             s.highCut.set (numberOf (d.fHighCut));
                             s.interval.set (static_cast<uint8_t> (fxSaturatingCast<int32_t> (numberOf (d.iInterval))));
                         });
}

template <typename T>
float ZEPH_Shimmer<T>::reserveRateFor (float fs) const noexcept
{
    // Every line sized for the highest rate a module runs a core at, so a
    // rebuild at a control tick only re-indexes them.
    return std::max (fs, fxMaxSampleRate<float>);
}

template <typename T>
void ZEPH_Shimmer<T>::setParameter (const juce::String& name, T value)
{
    // An infinite or NaN value is dropped before it can reach a glide, where it would spoil the
    // values that follow.
    if (! std::isfinite (value))
        return;
    // Delay and sync names are tried first; a name that matches nothing here or below is ignored.
    if (this->setDelayOrSync (name, value, &ShimmerSettings::delayMs))
        return;
    if (name == "fReverbTime")
        forBoth ([value] (ShimmerSettings& s) { s.reverbTime.set (0.4f + 0.6f * value); });
    else if (name == "fMix")
        forBoth ([value] (ShimmerSettings& s) { s.mix.set (value); });
    else if (name == "fTone")
        forBoth ([value] (ShimmerSettings& s) { s.tone.set (value); });
    else if (name == "fWidth")
        forBoth ([value] (ShimmerSettings& s) { s.width.set (value); });
    else if (name == "fHighCut")
        forBoth ([value] (ShimmerSettings& s) { s.highCut.set (value); });
    else if (name == "iInterval")
    {
        // Kept in a byte: -1 is 255, another "two octaves up".
        const auto interval = static_cast<uint8_t> (fxSaturatingCast<int32_t> (value));
        forBoth ([interval] (ShimmerSettings& s) { s.interval.set (interval); });
    }
}

template <typename T>
double ZEPH_Shimmer<T>::tailSeconds() const
{
    // The pre-delay, then the reverb. Its late network loses at least
    // 1 - 0.99 t of its level per pass (loop gain 0.7 t through a matrix
    // of gain sqrt 2) and its longest branch takes 0.30 s at full size,
    // which bounds the time to fall 60 dB.
    const auto& s = settings[0];
    // setParameter writes both records alike, so the first can speak for both. The larger of the
    // pending and the applied delay counts, since a shorter one may not have been taken yet.
    const double pre = 0.001 * clampTo (std::max (s.delayMs.value, s.delayMs.applied), 0.0f, ShimmerChannel::kMaxFreeDelayMs);
    const double time = clampTo (s.reverbTime.value, 0.0f, 1.0f);
    // For a reverb time of 0.7 the gain per pass is 0.693, about -3.2 dB, so 60 dB takes some 19
    // passes of 0.30 s, or 5.7 s.
    return std::min (kFxMaxTailSeconds, pre + fxFeedbackTailSeconds (0.30, 0.99 * time, 30.0));
}

// Only the float core is instantiated here.
template class ZEPH_Shimmer<float>;

void registerShimmerCircuit()
{
    qv::fx::registerModel<shimmerZEPH_circuit> ("shimmerZEPH_circuit", "Shimmer Reverb", "ZEPHFXModels",
                                                "Shimmer Circuit", "220720");
}
