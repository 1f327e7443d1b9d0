/*
 * Mixes a mono signal with a crushed copy of itself: the copy is driven through a shaper,
 * low-passed, sampled and held, smoothed again, rounded to steps of 1/255, altered bit by bit from
 * a table, then filtered and shaped once more. setParameter only writes to the settings;
 * controlStep passes pending changes to the channel's update on control ticks, and update leaves
 * ready-made numbers for process to read. The channel needs one update with a changed sample rate
 * before it processes, which the constructor sees to.
 */
#include "models/effects/drive/eightbitcrush.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/eightbitcrushdefaults.h"
#include "models/effects/drive/eightbitcrushregistration.h"

#include <cmath>
#include <limits>

namespace
{
float numberOf (const juce::var& v)
{
    return static_cast<float> (static_cast<double> (v));
}

// A NaN fails both comparisons and comes back unchanged, so it has to be kept out earlier, as
// setParameter does with non-finite values.
float clampTo (float v, float lo, float hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// The smallest threshold the crush-noise compressor divides by.
constexpr float kMinThreshComp = 1e-6f;

void setFrequency (FxBiquadSettings<float>& s, float f) noexcept
{
    s.frequency.target = s.frequency.current = f;
    s.frequency.moving = true;
}
} // namespace

// The expander ---------------------------------------------------------------

void CrushGateSettings::init (float fs) noexcept
{
    envelope = {};
    // These entries hold the new value, the value last applied and the changed flag. The raised
    // flags make the next update take them all; both thresholds stay 0 until threshExp is passed
    // on.
    sampleRate = { fs, sampleRate.applied, true };
    highThreshold = { 0.0f, highThreshold.applied, true };
    lowThreshold = { 0.0f, lowThreshold.applied, true };
    attackMs = { 0.02f, attackMs.applied, true };
    releaseMs = { 0.1f, releaseMs.applied, true };
}

void CrushGate::update (CrushGateSettings& s) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.highThreshold.apply();
        s.lowThreshold.apply();
        s.attackMs.apply();
        s.releaseMs.apply();
        const float fs = s.sampleRate.applied;
        s.envelope.init (fs, 0.02f, 0.1f);
        envelope.configure (s.envelope);
        // One-pole smoother for the gate gain, with a time constant of fs / 251.3 samples, about
        // 175 at 44.1 kHz. Taking b0 as 1 - p gives it a gain of 1 for a steady target.
        const float p = std::exp (-251.32742f / fs);
        smootherState = 0.0f;
        smootherB0 = 1.0f - p;
        smootherA1 = -p;
        gain = 1.0f;
        // The values were applied above, but the blocks below still have to copy the thresholds
        // and update the envelope, so the flags are raised again.
        s.highThreshold.changed = s.lowThreshold.changed = true;
        s.attackMs.changed = s.releaseMs.changed = true;
    }
    if (s.highThreshold.changed)
    {
        s.highThreshold.apply();
        highThreshold = s.highThreshold.applied;
    }
    if (s.lowThreshold.changed)
    {
        s.lowThreshold.apply();
        lowThreshold = s.lowThreshold.applied;
    }
    if (s.attackMs.changed || s.releaseMs.changed)
    {
        s.attackMs.apply();
        s.releaseMs.apply();
        s.envelope.attackMs = { s.attackMs.applied, s.envelope.attackMs.applied, true };
        s.envelope.releaseMs = { s.releaseMs.applied, s.envelope.releaseMs.applied, true };
        envelope.update (s.envelope);
    }
}

float CrushGate::process (float x) noexcept
{
    const float a = std::abs (x);
    float& state = envelope.level;
    state = a + (state - a) * (a > state ? envelope.attack : envelope.release);
    if (! closed && state < lowThreshold)
    {
        target = 0.0f;
        closed = true;
    }
    else
    {
        closed = false;
        // The division is reached only while the level, a magnitude, lies below highThreshold, so
        // the divisor is above 0. A level of 0.05 against a threshold of 0.1 gives 0.5; a
        // threshold of 0 gives 1.
        target = state >= highThreshold ? 1.0f : state / highThreshold;
    }
    smootherState = smootherB0 * target - smootherA1 * smootherState;
    gain = smootherState;
    return gain;
}

void CrushGate::clear() noexcept
{
    target = 0.0f;
    envelope.level = 0.0f;
    smootherState = 0.0f;
    closed = false;
}

// Settings -------------------------------------------------------------------

EightBitCrushSettings::EightBitCrushSettings() noexcept
{
    driveStageRate = { 0.0f, 0.0f, true };
    crushGainStageRate = { 0.0f, 0.0f, true };
    detectorSettings.init (0.0f, 1.0f, 2.0f, 100.0f, 4.0f);
    for (auto& m : bitModes)
        m = { 0, 0, true };
}

// One pending entry is enough for the answer, since update then checks the entries' flags itself.
bool EightBitCrushSettings::hasPendingChanges() noexcept
{
    if (fxRecordChanged (sampleRate, drive, crushGain, mix, threshExp, threshComp, freq, q, reSample, bitPower))
        return true;
    for (auto& m : bitModes)
        if (m.testChanged())
            return true;
    return fxEntryChanged (antiAlias);
}

// The channel ----------------------------------------------------------------

uint64_t EightBitCrushChannel::holdPeriodOf (float reSample) noexcept
{
    // Beyond 0 .. 2 the period would only grow past the 300 samples of the
    // knob's ends (and a huge value past any integer).
    return static_cast<uint64_t> (std::abs (clampTo (reSample, 0.0f, 2.0f) - 1.0f) * 300.0f);
}

// The reference is n = 2 fs / period, 294 Hz at 44.1 kHz with a period of 300. Up to a knob of
// 0.25 both corners slide together from 20000 Hz towards n: 0.125 gives 10147 Hz. From there f1
// falls from n to 0.2 n with f2 at 1.7 times f1, so a knob of 1 gives 58.8 and about 100 Hz.
void EightBitCrushChannel::antiAliasCorners (float antiAlias, float fs, uint64_t period, float& f1, float& f2) noexcept
{
    const float a = clampTo (antiAlias, 0.0f, 1.0f);
    const float n = period == 0 ? std::numeric_limits<float>::infinity() : 2.0f * fs / static_cast<float> (period);
    if (a < 0.25f)
    {
        // With a period of 0, n is infinite and t becomes minus infinity, or NaN for a knob of 0.
        // Neither is above 0, so the next line yields 20000 Hz, as it does when n exceeds 20000.
        const float t = (20000.0f - n) * a * 4.0f;
        f1 = f2 = t > 0.0f ? 20000.0f - t : 20000.0f;
        return;
    }
    const float d = a - 0.25f;
    f1 = (0.8f - 1.4222224f * d * d + 0.2f) * n;
    if (f1 >= 20000.0f)
        f1 = f2 = 20000.0f;
    else
        f2 = std::min (1.7f * f1, 20000.0f);
}

// Returns the correction that applies the bit modes when added to the signed sample of magnitude
// m. Take 200 = 128 + 64 + 8 with equal weights: muting 128 gives -128 and leaves 72, and
// inverting 64 gives -64. For -200, the positive mode on 8 gives +16, so that bit counts as +8 and
// the result is -184.
int64_t EightBitCrushChannel::bitSum (uint32_t m, bool negative) const noexcept
{
    int64_t sum = 0, num = 1, den = 1;
    for (int j = 0; j < 8; ++j)
    {
        const int64_t w = int64_t (128) >> j;
        const bool has = (m & static_cast<uint32_t> (w)) != 0;
        if ((keepMask & w) == 0 && has)
            sum += (negative ? w : -w) * num / den;
        if ((invertMask & w) != 0)
        {
            if (has)
                sum += (negative ? w : -w) * num / den;
            else
                sum += (negative ? -w : w) * num / den;
        }
        if ((positiveMask & w) != 0 && negative && has)
            sum += 2 * w * num / den;
        // Each lower bit's correction gets one more factor of num / den. With the largest
        // numerator, 100, num ends at 10^16 and the products with w stay smaller, so int64_t does
        // not overflow.
        num *= weightNumerator;
        den *= weightDenominator;
    }
    return sum;
}

void EightBitCrushChannel::rebuildBitSums() noexcept
{
    for (uint32_t m = 0; m < 256; ++m)
    {
        bitSums[0][m] = bitSum (m, false);
        bitSums[1][m] = bitSum (m, true);
    }
}

void EightBitCrushChannel::redesignAntiAlias (EightBitCrushSettings& s) noexcept
{
    float f1 = 20000.0f, f2 = 20000.0f;
    antiAliasCorners (s.antiAlias.current, s.sampleRate.applied, holdPeriod, f1, f2);
    setFrequency (s.antiAlias1Settings, f1);
    setFrequency (s.antiAlias2Settings, f2);
    antiAlias1.update (s.antiAlias1Settings, 1);
    antiAlias2.update (s.antiAlias2Settings, 1);
    // The reconstruction keeps its memory through a redesign: a knob
    // sweep redesigns it every control tick, and clearing it there would
    // chop the signal.
    reconstruct1.a1 = antiAlias1.a1;
    reconstruct1.a2 = antiAlias1.a2;
    reconstruct1.b0 = antiAlias1.b0;
    reconstruct1.b1 = antiAlias1.b1;
    reconstruct1.b2 = antiAlias1.b2;
    reconstruct2.a1 = antiAlias2.a1;
    reconstruct2.a2 = antiAlias2.a2;
    reconstruct2.b0 = antiAlias2.b0;
    reconstruct2.b1 = antiAlias2.b1;
    reconstruct2.b2 = antiAlias2.b2;
}

void EightBitCrushChannel::update (EightBitCrushSettings& s, unsigned controlInterval) noexcept
{
    // Several blocks can ask for the same rebuild; these two flags collect the requests so that
    // each rebuild runs at most once per call.
    bool redesign = false;
    bool masksChanged = false;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const float fs = s.sampleRate.applied;
        sampleRate = fs;
        s.drive.snap();
        s.crushGain.snap();
        s.mix.snap();
        s.freq.snap();
        s.q.snap();
        s.reSample.snap();
        s.threshExp.apply();
        s.threshComp.apply();
        for (auto& m : s.bitModes)
            m.apply();

        s.driveStageRate = { fs, fs, false };
        drive = s.drive.current;
        s.crushGainStageRate = { fs, fs, false };
        crushGain = s.crushGain.current;

        s.gateSettings.init (fs);
        gate.clear();
        gate.update (s.gateSettings);

        shaper = fxStoredShaperTable<float> (FxWaveshaperKind::odd16, -0.27f);

        FxOnePoleSettings<float> dc;
        dc.init (fs, FxOnePoleHighpass, 20.0f);
        dcBlock.configure (dc);

        s.postSettings.init (fs, FxBiquadMatchedLowpass, s.freq.current, 1.0f, s.q.current, 1.0f);
        post.reset();
        post.update (s.postSettings, 1);

        s.detectorSettings.init (fs, 0.1f, 0.2f, 500.0f, 4.0f);
        detector.resetEnvelope();
        detector.update (s.detectorSettings);

        s.antiAlias1Settings.init (fs, FxBiquadLowpass, 20000.0f, 0.0f, 1.0f, 1.0f);
        s.antiAlias2Settings.init (fs, FxBiquadLowpass, 20000.0f, 0.0f, 1.0f, 1.0f);
        antiAlias1.init (s.antiAlias1Settings);
        antiAlias2.init (s.antiAlias2Settings);
        reconstruct1.copyCoefficients (antiAlias1);
        reconstruct2.copyCoefficients (antiAlias2);

        s.holdSettings.sampleRate = { fs, fs, false };
        s.holdSettings.period = { 0, 0, false };
        held = 0.0f;
        holdCounter = 0;
        holdPeriod = 0;

        // The flags raised from here on send the new state through the blocks below. freq and q
        // need none, because post was already designed from them, and one bit mode stands for all
        // eight, since the mask loop applies each entry once any is changed.
        s.reSample.moving = true;
        s.bitModes[0].changed = true;
        s.drive.moving = true;
        s.threshExp.changed = true;
        s.threshComp.changed = true;
        s.mix.moving = true;
        s.crushGain.moving = true;
        s.bitPower.changed = true;
        s.coeffs.controlInterval = 0;
    }

    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, 0.125f);

    if (s.drive.moving)
    {
        s.drive.tick (s.coeffs);
        drive = s.drive.current;
    }
    if (s.antiAlias.moving)
    {
        s.antiAlias.tick (s.coeffs);
        redesign = true;
    }
    if (s.crushGain.moving)
    {
        s.crushGain.tick (s.coeffs);
        crushGain = s.crushGain.current;
    }
    if (s.threshExp.changed)
    {
        s.threshExp.apply();
        const float hi = s.threshExp.applied, lo = 0.3f * s.threshExp.applied;
        if (s.gateSettings.highThreshold.value != hi)
            s.gateSettings.highThreshold.set (hi);
        if (s.gateSettings.lowThreshold.value != lo)
            s.gateSettings.lowThreshold.set (lo);
        gate.update (s.gateSettings);
    }
    if (s.threshComp.changed)
    {
        s.threshComp.apply();
        // The compressor divides by its threshold.
        const float t = s.threshComp.applied > kMinThreshComp ? s.threshComp.applied : kMinThreshComp;
        if (s.detectorSettings.threshold.value != t)
            s.detectorSettings.threshold.set (t);
        detector.update (s.detectorSettings);
    }
    if (s.mix.moving)
    {
        s.mix.tick (s.coeffs);
        mix = clampTo (s.mix.current, 0.0f, 1.0f);
    }
    if (s.freq.moving || s.q.moving)
    {
        s.freq.tick (s.coeffs);
        s.q.tick (s.coeffs);
        setFrequency (s.postSettings, s.freq.current);
        s.postSettings.q.set (s.q.current);
        post.update (s.postSettings, 1);
    }
    if (s.reSample.moving)
    {
        s.reSample.tick (s.coeffs);
        // The period is the knob's distance from 1 times 300, cut to an integer: 0.5 and 1.5 both
        // give 150, and 1 gives 0, which means no hold.
        const uint64_t period = holdPeriodOf (s.reSample.current);
        if (period != s.holdSettings.period.applied || s.holdSettings.sampleRate.changed)
        {
            s.holdSettings.period = { period, period, false };
            s.holdSettings.sampleRate.apply();
            holdPeriod = period;
        }
        redesign = true;
    }
    if (s.bitPower.changed)
    {
        s.bitPower.apply();
        const float p = clampTo (s.bitPower.applied, 0.0f, 1.0f);
        // The factor per bit step, in fiftieths, runs from 50/50 to 100/50. A knob of 0.5 gives
        // 75/50, so muting the bit 64 subtracts 96 and muting 32 subtracts 72. The added 0.01
        // keeps a product just under a whole number from being cut down by one.
        weightNumerator = static_cast<int64_t> (p * 50.0f + 0.01f) + 50;
        weightDenominator = 50;
        masksChanged = true;
    }
    // Has to come after the antiAlias and reSample blocks, because it reads the glided knob and
    // holdPeriod.
    if (redesign)
        redesignAntiAlias (s);

    bool anyMode = false;
    for (const auto& m : s.bitModes)
        anyMode = anyMode || m.changed;
    if (anyMode)
    {
        keepMask = invertMask = positiveMask = 0;
        for (int k = 0; k < 8; ++k)
        {
            auto& entry = s.bitModes[static_cast<std::size_t> (k)];
            entry.apply();
            const uint8_t bit = static_cast<uint8_t> (1u << k);
            const uint8_t m = entry.applied;
            // Mode 0 keeps a bit, 2 keeps and inverts it, and 3 keeps it and counts it as
            // positive. Mode 1 sets no mask, and bitSum takes out a bit that is missing from
            // keepMask.
            if (m == 0 || m == 2 || m == 3)
                keepMask |= bit;
            if (m == 2)
                invertMask |= bit;
            if (m == 3)
                positiveMask |= bit;
        }
        masksChanged = true;
    }
    if (masksChanged)
        rebuildBitSums();
}

float EightBitCrushChannel::process (float x) noexcept
{
    // k is the wet share, not a volume: as the gate gain falls to 0, the output turns into the dry
    // input rather than silence.
    const float k = gate.process (x) * mix;

    float s = shaper.evaluate (x * drive);
    s = antiAlias2.process (antiAlias1.process (s));
    // A new value is taken every holdPeriod + 1 samples: a period of 2 takes samples 0, 3 and 6,
    // and a period of 0 takes each one.
    if (holdCounter == 0)
    {
        held = s;
        holdCounter = holdPeriod;
    }
    else
        --holdCounter;
    const float j = reconstruct2.process (reconstruct1.process (held));

    // The sign is read before rounding, so a small negative j that rounds to 0 still uses the
    // table for negative samples.
    const bool negative = std::signbit (j);
    const float rounded = std::round (j * 255.0f);
    const int64_t xi = fxSaturatingCast<int64_t> (rounded);
    const uint64_t m = xi < 0 ? uint64_t (0) - uint64_t (xi) : uint64_t (xi);
    // Only the low eight bits pick the correction; higher ones stay in xi. For j = 1.2, xi is 306
    // = 256 + 50 and entry 50 is used.
    const int64_t sum = bitSums[negative ? 1 : 0][m & 0xffu];
    const float q = static_cast<float> (xi + sum) * 0.003921569f;
    const float err = q - j;

    detector.process (err);
    // The detector's gain scales the crushing error alone: 1 gives the crushed value q, and 0
    // gives j back.
    const float v = j + detector.gain * err;
    const float y = post.process (dcBlock.process (v));
    const float wet = shaper.evaluate (y) * crushGain;
    return wet * k + (1.0f - k) * x;
}

// Clears the signal memories but keeps coefficients, thresholds and bit tables. A holdCounter of 0
// makes the next sample refill held at once.
void EightBitCrushChannel::clearState() noexcept
{
    dcBlock.reset();
    post.reset();
    antiAlias1.reset();
    antiAlias2.reset();
    reconstruct1.reset();
    reconstruct2.reset();
    held = 0.0f;
    holdCounter = 0;
    gate.clear();
    detector.resetEnvelope();
}

// The core ---------------------------------------------------------------------

ZEPH_EightBitCrush<float>::ZEPH_EightBitCrush()
{
    const auto& d = eightBitCrushDefaults();
    parameters.clear();
    addParameter ("fDrive", d.fDrive);
    addParameter ("fCrushGain", d.fCrushGain);
    addParameter ("fMix", d.fMix);
    addParameter ("fBitPower", d.fBitPower);
    addParameter ("fReSample", d.fReSample);
    addParameter ("fAntiAlias", d.fAntiAlias);
    addParameter ("fThreshExp", d.fThreshExp);
    addParameter ("fThreshComp", d.fThreshComp);
    addParameter ("fFreq", d.fFreq);
    addParameter ("fQ", d.fQ);
    addParameter ("iBitModePreset", d.iBitModePreset);
    static const char* const suffixes[4] = { "_Thru", "_Mute", "_Inv", "_Posi" };
    const int indicatorDefaults[4] = { d.iBitThru, d.iBitMute, d.iBitInv, d.iBitPosi };
    for (int n = 1; n <= 8; ++n)
    {
        auto& c = controls[static_cast<std::size_t> (n - 1)];
        const juce::String stem = "iBit_" + juce::String (n);
        c.name = stem + "_Mode";
        c.pressName = stem + "_Press";
        c.bit = n - 1;
        c.mode = 0;
        addParameter (c.name, d.iBitMode);
        for (int i = 0; i < 4; ++i)
        {
            c.indicatorNames[static_cast<std::size_t> (i)] = stem + suffixes[i];
            addParameter (c.indicatorNames[static_cast<std::size_t> (i)], indicatorDefaults[i]);
        }
        customModes[static_cast<std::size_t> (n - 1)] = 0;
    }

    auto& s = settings;
    s.sampleRate.set (numberOf (d.nominalSampleRate));
    s.drive.set (numberOf (d.fDrive));
    s.crushGain.set (numberOf (d.fCrushGain));
    s.mix.set (numberOf (d.fMix));
    s.reSample.set (numberOf (d.fReSample));
    s.antiAlias.set (numberOf (d.fAntiAlias));
    s.freq.set (numberOf (d.fFreq));
    s.q.set (numberOf (d.fQ));
    s.bitPower.set (numberOf (d.fBitPower));
    s.threshExp.set (numberOf (d.fThreshExp));
    s.threshComp.set (numberOf (d.fThreshComp));
    applyBitModes();

    channel.clearState();
    s.sampleRate.changed = true;
    channel.update (s, 1);
    channel.update (s, 1);
    controlCountdown = 1;
    controlStep();
}

void ZEPH_EightBitCrush<float>::prepare (float newSampleRate)
{
    prepareSettings (settings, usableRate (newSampleRate));
}

void ZEPH_EightBitCrush<float>::reset()
{
    channel.clearState();
}

void ZEPH_EightBitCrush<float>::controlStep() noexcept
{
    // controlTick stands first because it has to run on each call; behind the other test it would
    // be skipped while nothing is pending.
    if (controlTick() && settings.hasPendingChanges())
        channel.update (settings, kControlInterval);
}

void ZEPH_EightBitCrush<float>::processMono (float& sample)
{
    controlStep();
    sample = channel.process (sample);
}

void ZEPH_EightBitCrush<float>::processStereo (float& left, float& right)
{
    // Both sides share one channel, so they are averaged and receive the same output. controlStep
    // runs once per stereo frame, which keeps the control rate equal to that of mono use.
    const float m = (left + right) * 0.5f;
    controlStep();
    left = right = channel.process (m);
}

void ZEPH_EightBitCrush<float>::selectBitModePreset (uint32_t index) noexcept
{
    // Only rows 0 .. 10 and the custom modes (11) exist.
    if (index > 11u)
        return;
    // customModes is left alone when a preset is chosen, so index 11 brings the custom modes back.
    custom = index == 11u;
    for (auto& c : controls)
    {
        const auto b = static_cast<std::size_t> (c.bit);
        c.mode = custom ? customModes[b] : ZEPH_EightBitCrushDefaults::bitModePresets[index][b];
    }
    applyBitModes();
}

void ZEPH_EightBitCrush<float>::applyBitModes() noexcept
{
    for (const auto& c : controls)
    {
        // The order is reversed here: control bit 0, named iBit_1, goes to entry 7, which update
        // turns into mask 128, and control bit 7 goes to entry 0 and mask 1.
        auto& entry = settings.bitModes[static_cast<std::size_t> (7 - c.bit)];
        entry.value = static_cast<uint8_t> (c.mode);
        entry.changed = true;
    }
}

void ZEPH_EightBitCrush<float>::setParameter (const juce::String& name, float value)
{
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fDrive")
        s.drive.set (value);
    else if (name == "fCrushGain")
        s.crushGain.set (value);
    else if (name == "fMix")
        s.mix.set (value);
    else if (name == "fReSample")
        s.reSample.set (value);
    else if (name == "fAntiAlias")
        s.antiAlias.set (value);
    else if (name == "fFreq")
        s.freq.set (value);
    else if (name == "fBitPower")
        s.bitPower.set (value);
    else if (name == "fThreshExp")
        s.threshExp.set (value);
    else if (name == "fThreshComp")
        s.threshComp.set (value);
    else if (name == "fQ")
        s.q.set (eightBitCrushDefaults().qOfKnob (value));
    else if (name == "iBitModePreset")
    {
        const int32_t i = toInteger (value);
        if (i >= 0)
            selectBitModePreset (static_cast<uint32_t> (i));
    }
    else
    {
        for (auto& c : controls)
        {
            if (name == c.name)
            {
                // A stored mode: the custom mode of the bit, in force while
                // the custom modes are.
                const int32_t mode = toInteger (value);
                if (mode < 0 || mode > modeMask)
                    return;
                // Stored even while a preset is in force; it then takes effect once index 11 is
                // selected.
                customModes[static_cast<std::size_t> (c.bit)] = mode;
                if (custom)
                {
                    c.mode = mode;
                    applyBitModes();
                }
                return;
            }
            if (name == c.pressName)
            {
                // The value sent with a press is not looked at, so any finite one steps the mode,
                // and the mask wraps the last mode to 0. Under a preset a press does nothing.
                if (custom)
                {
                    c.mode = (c.mode + 1) & modeMask;
                    customModes[static_cast<std::size_t> (c.bit)] = c.mode;
                    applyBitModes();
                }
                return;
            }
        }
    }
}

// Answers only for the mode names, with the mode in force, whether it came from a preset or from
// the custom modes. Any other name gives 0 and false.
bool ZEPH_EightBitCrush<float>::queryValue (const juce::String& name, float& value)
{
    value = 0.0f;
    for (const auto& c : controls)
    {
        if (name == c.name)
        {
            value = static_cast<float> (c.mode);
            return true;
        }
    }
    return false;
}

bool ZEPH_EightBitCrush<float>::queryIsInteger (const juce::String& name) const
{
    for (const auto& c : controls)
        if (name == c.name)
            return true;
    return false;
}

bool ZEPH_EightBitCrush<float>::isCommand (const juce::String& name) const
{
    for (const auto& c : controls)
        if (name == c.pressName)
            return true;
    return false;
}

void registerEightBitCrushCircuit()
{
    qv::fx::registerModel<eightBitCrushZEPH_circuit> ("eightBitCrushZEPH_circuit", "8-Bit Crusher", "ZEPHFXModels",
                                                      "8-Bit Crusher Circuit", "220818");
}
