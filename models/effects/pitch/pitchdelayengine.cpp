/*
 * Runs one channel of the echo. Input plus feedback enters an echo line, and the delayed signal is
 * stored in two shift lines, one full band and one high-passed. Read heads drift through these to
 * change the pitch and jump by a splice length, under a crossfade, when they near a limit. A
 * parallel detector path estimates the signal's period, from which the splice lengths are taken.
 * The filtered sum of both bands is kept for the next call's feedback. Sizes, coefficients and
 * values come from update or copySettingsFrom, so one of them has to precede process.
 */
#include "models/effects/pitch/pitchdelayengine.h"

#include "models/effects/core/fxpairlanes.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/pitch/pitchdefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// A grain is 1 / 100 s, so at 44.1 kHz the fade table has 441 points, and the shift lines of 32
// grains span 0.32 s.
constexpr double kGrainRate = 100.0;
constexpr double kEchoSeconds = 2.01;
constexpr double kEchoFadeSeconds = 0.2;
constexpr double kMaxDelayMs = 2000.0;
constexpr double kMinDelayMs = 1.0;
constexpr int kLastLag = 595;

// The constants of one interval row.
struct IntervalRow
{
    // Fields ending in Hz are filter cutoffs. relock, rampScale and fallback are in seconds and
    // become samples in configureInterval. headFactor counts grains; the remaining fields are
    // ratios applied to a splice length or a period.
    double intervalHz, splitHz, toneHz, headFactor, fractionA, fractionB, bandScale, relock, rampScale, fallback,
        bandFactor;
};

// Rows for +13 down to -12; -13 and anything else take the last row.
IntervalRow rowOf (double s) noexcept
{
    // The tables run from the highest interval to the lowest: entry 0 is +13, entry 13 is unison,
    // entry 26 is -13. One row number indexes all three, so they must keep the same order and
    // length.
    static constexpr double kIntervalHz[27] = { 2543, 2400, 2265, 2138, 2523, 2381, 2247, 2121, 2002,
                                                1890, 1784, 1684, 1589, 1500, 1416, 1336, 1261, 1191,
                                                1124, 1061, 1001, 945,  892,  842,  795,  750,  708 };
    static constexpr double kRelock[27] = { 0.03125, 0.03125, 0.03125, 0.03125, 0.023, 0.023,  0.023, 0.02, 0.02,
                                            0.02,    0.02,    0.02,    0.02,    0.015, 0.01,   0.005, 0.0042, 0.0035,
                                            0.0025,  0.0025,  0.0025,  0.0025,  0.0025, 0.0025, 0.0025, 0.005, 0.005 };
    static constexpr double kBandScale[27] = { 0.25,  0.25,  0.25,  0.25,  0.25,  0.25,  0.25, 0.25, 0.25,
                                               0.25,  0.25,  0.25,  0.25,  0.125, 0.125, 0.125, 0.125, 0.125,
                                               0.125, 0.188, 0.25,  0.32,  0.32,  0.32,  0.32, 0.125, 0.125 };
    // The last row stands unless a match is found, so -13, fractional values and NaN all end
    // there. For s = 12 the match is at i = 1, which gives semis = 12.
    int row = 26;
    for (int i = 0; i < 26; ++i)
        if (s == double (13 - i))
        {
            row = i;
            break;
        }
    const int semis = 13 - row;
    IntervalRow r {};
    r.intervalHz = kIntervalHz[row];
    r.relock = kRelock[row];
    r.bandScale = kBandScale[row];
    if (semis >= 10)
    {
        r.splitHz = 1200, r.toneHz = 6000, r.headFactor = 0.75;
        r.fractionA = 0.25, r.fractionB = 0.5, r.rampScale = 0.005, r.fallback = 0.02427, r.bandFactor = 0.2485;
    }
    else if (semis >= 1)
    {
        r.splitHz = 1500, r.toneHz = 7000, r.headFactor = 0.5;
        r.fractionA = 0.25, r.fractionB = 0.5, r.rampScale = 0.005, r.fallback = 0.01603, r.bandFactor = 0.2485;
    }
    else
    {
        // Unlike the two groups above, this one still varies inside: unison takes fractionB 1 and
        // rampScale 0.01, -1 takes 0.95 and 0.005, and -12 takes 0.3333 and 0.0025.
        r.splitHz = 1500, r.toneHz = 8000, r.headFactor = 1.0;
        r.fractionA = semis <= -12 ? 0.5 : 0.75;
        r.fractionB = semis == 0 ? 1.0 : (semis <= -12 ? 0.3333 : 0.95);
        r.rampScale = semis == 0 ? 0.01 : (semis >= -1 ? 0.005 : 0.0025);
        r.fallback = row == 26 ? 0.02435 : 0.02427;
        r.bandFactor = 0.994;
    }
    return r;
}

// A cascade designed from its record: the record refilled, the first
// section computed, the second given its coefficients, both states cleared.
template <typename T>
void designCascade (FxBiquadCascade<T>& cascade, FxBiquadSettings<T>& record, T fs, uint8_t kind, T hz) noexcept
{
    cascade.design (record, fs, kind, hz);
}
} // namespace

template <typename T>
PitchDelayEngine<T>::PitchDelayEngine() noexcept = default;

// The duration must agree with the 32 / grains used in configureRate, or the memory reserved would
// not suit the line configured there.
template <typename T>
uint64_t PitchDelayEngine<T>::shiftLineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (32) / T (kGrainRate));
}

template <typename T>
uint64_t PitchDelayEngine<T>::echoLineLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (kEchoSeconds));
}

// Rounds one grain to whole samples and returns at least 1, so that the fade table has a point
// even at tiny rates.
template <typename T>
uint64_t PitchDelayEngine<T>::fadeLength (T fs) noexcept
{
    const long n = std::lround (static_cast<double> (fs / T (kGrainRate)));
    return static_cast<uint64_t> (std::max (n, 1L));
}

template <typename T>
uint64_t PitchDelayEngine<T>::delaySamplesFor (T ms, T fs) noexcept
{
    // Beyond 2 s the echo line holds no sample; below 1 ms the time is no
    // time. NaN takes the minimum.
    const T used = ms >= T (kMinDelayMs) ? std::min (ms, T (kMaxDelayMs)) : T (kMinDelayMs);
    // This is taken off the requested time: 300 ms at 44.1 kHz gives 13230 + 1 - 749 = 12482
    // samples. Times of 17 ms or less end at the floor of one sample. Fractions of a millisecond
    // are dropped first, so 300.9 behaves as 300.
    const T latency = std::trunc (fs * T (0.017));
    const T samples = std::trunc (std::trunc (used) * T (0.001) * fs + T (1) - latency);
    return samples >= T (1) ? static_cast<uint64_t> (samples) : 1u;
}

// The sizes grow with fs, so this should be called with the highest rate expected. The durations
// and the tap count of 40 are those configureRate uses later.
template <typename T>
void PitchDelayEngine<T>::reserve (T fs)
{
    for (auto& line : shiftLines)
        line.reserve (static_cast<size_t> (shiftLineLength (fs)));
    detectLine.reserve (static_cast<size_t> (shiftLineLength (fs)));
    echoLine.reserve (static_cast<size_t> (echoLineLength (fs)));
    const auto n = static_cast<size_t> (fadeLength (fs));
    fadeWindow.reserve (n);
    fadeCurve.reserve (n + 1);
    detectFir.reserve (40);
}

// update calls this on a rate change, just before configure. Clearing intervalApplied makes that
// configure redo the interval's constants and filters even if the interval itself is unchanged.
template <typename T>
void PitchDelayEngine<T>::rebuild() noexcept
{
    // A new engine in all but its memory: the values from the peak factor on
    // survive, the interval among them; the per-interval configuration is due.
    state = Running {};
    correlator.clear();
    correlator.historyIndex = kLastLag;
    output0 = T (0);
    values.intervalApplied = false;
    for (auto* c : { &detectLowpass, &intervalLowpass, &splitHighpass[0], &splitHighpass[1], &bandLowpass,
                     &toneLowpass, &lowCut, &highCut })
        c->reset();
    detectNormaliser.reset();
    // Until sound enters the echo line, a new delay is placed directly by settleEcho instead of
    // being faded to.
    echoSettlePending = true;
}

// Turns durations in seconds into samples at the new rate and designs the filters that do not wait
// for an interval. It runs at the start of configure, whose later steps complete what it marks as
// due: feedback, pitch ratio and interval. toneLowpass, intervalLowpass and bandLowpass get their
// designs only in configureInterval.
template <typename T>
void PitchDelayEngine<T>::configureRate (PitchDelayConfig<T>& c)
{
    c.sampleRate.apply();
    c.grainRate.apply();
    const T fs = c.sampleRate.applied;
    // The grain rate is a divisor below, so zero, negative and NaN values are replaced by the
    // default.
    const T grains = c.grainRate.applied > T (0) ? c.grainRate.applied : T (kGrainRate);
    auto& v = values;
    v.sampleRate = fs;

    FxDelaySettings<T> lineSettings;
    lineSettings.init (fs, T (32) / grains);
    for (auto& line : shiftLines)
        line.configure (lineSettings);
    lineSettings.init (fs, T (32) / grains);
    // The detector line is read at whole-sample offsets only, so it is configured without
    // interpolation.
    lineSettings.interpolation = { uint8_t (FxDelayNoInterpolation), uint8_t (FxDelayNoInterpolation), true };
    detectLine.configure (lineSettings);
    FxCrossfadeDelaySettings<T> echoSettings;
    echoSettings.init (fs, T (kEchoSeconds), T (kEchoFadeSeconds));
    echoLine.configure (echoSettings);
    // The last delay with a neighbour for the linear read; 0 on lines of a
    // sample or two (rates far below audio).
    maxShiftRead = shiftLines[0].size() > 2u ? static_cast<T> (shiftLines[0].size() - 2u) : T (0);

    auto& r = c.filterSettings;
    c.lowCut.apply();
    c.highCut.apply();
    designCascade (detectLowpass, r[0], fs, FxBiquadLowpass, T (10000));
    designCascade (splitHighpass[0], r[3], fs, FxBiquadHighpass, T (1500));
    designCascade (splitHighpass[1], r[4], fs, FxBiquadHighpass, T (1500));
    designCascade (lowCut, r[6], fs, FxBiquadHighpass, c.lowCut.applied);
    designCascade (highCut, r[8], fs, FxBiquadLowpass, c.highCut.applied);
    // Records 6 and 7 belong to the low cut, 8 and 9 to the high cut; the second of each pair is
    // kept equal to the first.
    r[7] = r[6];
    r[9] = r[8];

    const auto n = static_cast<uint64_t> (std::lround (static_cast<double> (fs / grains)));
    fxBuildSpliceCurve (fadeWindow, fadeCurve, fs, std::max<uint64_t> (n, 1u));
    // A fade always walks positions 0 up to this count; a shorter or longer fade changes only the
    // step per sample.
    fadePoints = static_cast<T> (std::max<uint64_t> (n, 1u));

    FxSymmetricFirSettings<T> fir;
    fir.init (fs, T (1000), 40);
    detectFir.configureSincLowpass (fir);
    detectFir.reset();

    FxEnvelopeFollowerSettings<T> follower;
    follower.init (fs, T (1), T (500), T (1));
    detectNormaliser.configure (follower);

    correlator.historyIndex = kLastLag;
    v.peakFactor = T (1.78);
    v.peakWindowSamples = fs * T (0.08);
    v.grainLength = fs / grains + T (1);
    v.onsetHoldSamples = fs * T (0.021);
    v.lagOffset = fs * T (0.033);
    v.searchIntervalSamples = fxSaturatingCast<int32_t> (fs * T (0.05));
    v.maxPeriod = fs * T (0.15625);
    v.headResetShort = fs * T (0.05416666666666666);
    v.headResetLong = fs * T (0.09166666666666666);
    // The first head of each pair starts at the long delay and the second at the short one, about
    // 4042 and 2389 samples at 44.1 kHz. echoInput falls back to the same values.
    state.headDelays = { v.headResetLong, v.headResetShort, v.headResetLong, v.headResetShort };
    // This stands in until a search delivers a period: about 1723 samples at 44.1 kHz.
    state.detectedPeriod = v.maxPeriod * T (0.25);
    output0 = T (0);
    // The three values belong together. The weight is the reciprocal of the step, so the weighted
    // samples of one step add up to their average, and the reload is the step less one. 48 kHz
    // itself still uses the step of four.
    const bool fine = fs > T (48000);
    v.detectStep = fine ? T (8) : T (4);
    v.detectStepWeight = fine ? T (0.125) : T (0.25);
    v.detectStepReload = fine ? 7 : 3;

    // These flags make the rest of the same configure call refresh values.feedback and
    // values.intervalRate, even if neither setting moved.
    c.pitchRatio.changed = true;
    c.feedback.changed = true;
    v.intervalApplied = false;
}

// Scales the row to the current sample rate, then redesigns the five cascades that depend on the
// interval. A design clears filter states, so configure comes here only if the interval differs
// from the applied one or a rate change has made it due.
template <typename T>
void PitchDelayEngine<T>::configureInterval (PitchDelayConfig<T>& c, T semitones)
{
    const IntervalRow row = rowOf (static_cast<double> (semitones));
    const T fs = values.sampleRate;
    auto& v = values;
    // Part of the splice thresholds in moveHeads. For +12 at 44.1 kHz it is 442 * 0.75 = 331.5
    // samples.
    v.minHeadDelay = v.grainLength * T (row.headFactor);
    v.spliceFractionA = T (row.fractionA);
    v.spliceFractionB = T (row.fractionB);
    v.bandCrossfadeScale = T (row.bandScale);
    v.relockSamples = fs * T (row.relock);
    v.relockRampScale = fs * T (row.rampScale);
    v.fallbackPeriod = fs * T (row.fallback);
    v.bandPeriodFactor = T (row.bandFactor);

    auto& r = c.filterSettings;
    designCascade (toneLowpass, r[5], fs, FxBiquadLowpass, T (row.toneHz));
    designCascade (intervalLowpass, r[1], fs, FxBiquadLowpass, T (row.intervalHz));
    r[2] = r[1];
    // Both bands divide at splitHz: this high-pass pair filters what enters the second shift line,
    // while bandLowpass filters what the main heads read out. Changing one without the other would
    // leave a gap or an overlap in the sum.
    designCascade (splitHighpass[0], r[3], fs, FxBiquadHighpass, T (row.splitHz));
    designCascade (splitHighpass[1], r[4], fs, FxBiquadHighpass, T (row.splitHz));
    // Record 1 is used a second time, so intervalLowpass must have been designed from it before
    // this point. From here on it describes bandLowpass.
    designCascade (bandLowpass, r[1], fs, FxBiquadLowpass, T (row.splitHz));
    r[2] = r[1];
}

template <typename T>
void PitchDelayEngine<T>::retuneCut (FxBiquadCascade<T>& cascade, FxBiquadSettings<T>& record, T hz) noexcept
{
    // A cut of 0 keeps the design it has; a retune keeps the sections' states.
    if (hz == T (0))
        return;
    // Both ends of the record's frequency are compared, so a record still on its way to hz is
    // retuned as well.
    const auto& f = record.frequency;
    if (f.target != hz || f.current != hz)
        cascade.retune (record, hz);
}

// Applies what has changed in the config. configureRate goes first because it raises flags and
// replaces designs that later steps rely on; the interval comes last because its constants need
// the stored sample rate. update may call this several times in one pass, and the flags and
// comparisons keep the repeated calls from redoing settled work.
template <typename T>
void PitchDelayEngine<T>::configure (PitchDelayConfig<T>& c, unsigned controlInterval)
{
    juce::ignoreUnused (controlInterval);
    if (c.sampleRate.changed)
        configureRate (c);
    if (c.feedback.changed)
    {
        c.feedback.apply();
        values.feedback = c.feedback.applied;
    }
    if (c.level.changed)
    {
        c.level.apply();
        values.level = c.level.applied;
    }
    c.lowCut.apply();
    retuneCut (lowCut, c.filterSettings[6], c.lowCut.applied);
    c.filterSettings[7] = c.filterSettings[6];
    c.highCut.apply();
    retuneCut (highCut, c.filterSettings[8], c.highCut.applied);
    c.filterSettings[9] = c.filterSettings[8];
    if (c.width.changed)
    {
        c.width.apply();
        values.width = c.width.applied;
    }
    if (c.pitchRatio.changed)
    {
        c.pitchRatio.apply();
        // A head's delay falls by this much per sample. A ratio of 2 gives 1: the delay shrinks by
        // one sample per sample, so reading runs at twice the writing speed. A ratio of 0.5 gives
        // -0.5, and the delay grows.
        values.intervalRate = c.pitchRatio.applied - T (1);
    }
    if (! values.intervalApplied || values.appliedInterval != values.interval)
        configureInterval (c, values.interval);
    values.intervalApplied = true;
    values.appliedInterval = values.interval;
}

// Carries the settings into values. A rate change is handled first and marks the other settings,
// so that the blocks below redo them in the same call. Mode precedes pitch because the fine offset
// scales the ratio that the mode block applies.
template <typename T>
void PitchDelayEngine<T>::update (PitchDelaySettings<T>& s, unsigned controlInterval)
{
    constexpr T q = qv::fx::pitchdefaults::semitoneRatio<T>;
    auto& v = values;

    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.config = PitchDelayConfig<T> (fs, T (1), T (kGrainRate));
        rebuild();
        s.config.sampleRate.changed = true;
        configure (s.config, 1);
        s.mix.snap();
        // The gains are set outright from the current mix here, not stepped from those of the old
        // rate.
        s.crossfader.init (fs, FxMixEqualPower, std::clamp (s.mix.current, T (0), T (1)));
        FxCrossfader<T> gains;
        gains.configure (s.crossfader);
        v.dryGain = gains.dryGain;
        v.wetGain = gains.wetGain;
        // A zero makes the comparison below fail for any non-zero interval, so the smoother is
        // recomputed at the new rate.
        s.smoother.controlInterval = 0;
        s.mode.changed = true;
        s.pitch.changed = true;
        s.delay.changed = true;
        // Marking each as moving makes its block below run at least once and pass the value on to
        // the new config or gains.
        for (auto* m : { &s.mix, &s.feedback, &s.lowCut, &s.highCut, &s.level, &s.width })
            m->moving = true;
    }

    if (s.smoother.controlInterval != controlInterval || s.smoother.steps == 0)
        s.smoother = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    bool rateMoved = false;
    if (s.mode.changed)
    {
        s.mode.apply();
        const uint8_t mode = s.mode.applied;
        const T semis = mode <= 26 ? T (13 - int (mode)) : T (13);
        s.interval = semis;
        // This has to be set before configure, which compares it with the applied interval to
        // decide whether the row and its filters must be redone.
        v.interval = semis;
        PitchDelayConfig<T>::store (s.config.pitchRatio, std::pow (q, semis));
        configure (s.config, 1);
        rateMoved = true;
    }
    if (s.pitch.changed)
    {
        s.pitch.apply();
        v.interval = s.interval;
        // A fine offset of a semitone per unit, within an octave either way.
        const T fine = std::clamp (s.pitch.applied - T (0.5), T (-12), T (12));
        v.fineFactor = std::pow (q, fine);
        rateMoved = true;
    }
    // Either block above can change the product. echoInput adds this to the ratio less one, which
    // makes ratio * fineFactor - 1. With a ratio of 2 and a factor of 1.06 that is 1 + 0.12 =
    // 1.12, the same as 2 * 1.06 - 1.
    if (rateMoved)
    {
        // The fine offset scales the interval's ratio, so a semitone of fine
        // pitch is a semitone at every interval.
        v.fineRate = s.config.pitchRatio.applied * (v.fineFactor - T (1));
    }
    // This block and those like it are skipped once the value has settled and its countdown has
    // run out, so an idle parameter leaves the config alone.
    if (s.mix.moving || s.mix.countdown != 0)
    {
        s.mix.tick (s.smoother);
        const T m = std::clamp (s.mix.current, T (0), T (1));
        if (s.crossfader.mix.value != m)
            s.crossfader.mix.set (m);
        // Starting from the gains in use lets update carry on from the present balance.
        FxCrossfader<T> gains { v.dryGain, v.wetGain };
        gains.update (s.crossfader, controlInterval);
        v.dryGain = gains.dryGain;
        v.wetGain = gains.wetGain;
    }
    if (s.feedback.moving || s.feedback.countdown != 0)
    {
        s.feedback.tick (s.smoother);
        // Beyond unity the loop grows without bound.
        PitchDelayConfig<T>::store (s.config.feedback, std::clamp (s.feedback.current, T (-1), T (1)));
        configure (s.config, 1);
    }
    if (s.lowCut.moving || s.lowCut.countdown != 0)
    {
        s.lowCut.tick (s.smoother);
        PitchDelayConfig<T>::store (s.config.lowCut, s.lowCut.current);
        configure (s.config, 1);
    }
    if (s.highCut.moving || s.highCut.countdown != 0)
    {
        s.highCut.tick (s.smoother);
        PitchDelayConfig<T>::store (s.config.highCut, s.highCut.current);
        configure (s.config, 1);
    }
    if (s.level.moving || s.level.countdown != 0)
    {
        s.level.tick (s.smoother);
        const T position = std::clamp (s.level.current, T (0), T (1));
        // Position 0 gives 10^-3, which is -60 dB; position 1 gives 10^0.3, about 2 or +6 dB; the
        // default 0.909 lands close to a gain of 1.
        PitchDelayConfig<T>::store (s.config.level, std::pow (T (10), T (3.3) * position - T (3)));
        configure (s.config, 1);
    }
    if (s.width.moving || s.width.countdown != 0)
    {
        s.width.tick (s.smoother);
        const T w = std::clamp (s.width.current, T (-1), T (1));
        // Maps -1 .. 1 onto 0 .. 1: 0 becomes 0.5 and 1 stays 1.
        PitchDelayConfig<T>::store (s.config.width, (w + T (1)) * T (0.5));
        configure (s.config, 1);
    }
    // The delay comes after the rate block, which may have resized the echo line whose length
    // limits it.
    if (s.delay.changed)
    {
        s.delay.apply();
        v.delaySamples = delaySamplesFor (s.delay.applied, s.sampleRate.applied);
        // 2 s fit the 2.01 s line at audio rates; the line's end bounds it at any.
        if (echoLine.size() > 1u)
            v.delaySamples = std::min<uint64_t> (v.delaySamples, echoLine.size() - 1u);
        if (echoSettlePending)
            settleEcho();
    }
}

template <typename T>
void PitchDelayEngine<T>::settleEcho() noexcept
{
    // A cleared line starts at the set delay: fading in from delay 0 would
    // play the input as a direct sound.
    echoLine.currentDelay = echoLine.targetDelay = values.delaySamples;
    echoLine.fading = false;
    echoLine.fade = T (1);
}

// The negated test sends NaN to 0 together with zero and negative delays; a test for d <= 0 would
// let NaN through.
template <typename T>
T PitchDelayEngine<T>::clampHead (T d) const noexcept
{
    if (! (d > T (0)))
        return T (0);
    return d > values.maxPeriod ? values.maxPeriod : d;
}

// Band 0 is the full-band line, band 1 the high-passed one. Only the local copy of the delay is
// limited, so the head itself keeps its value.
template <typename T>
T PitchDelayEngine<T>::readShift (size_t band, T delay) const noexcept
{
    // Heads that grew past the line (a splice on a long head) read its end.
    if (! (delay > T (0)))
        delay = T (0);
    return shiftLines[band].readLinearWithin (delay < maxShiftRead ? delay : maxShiftRead);
}

template <typename T>
T PitchDelayEngine<T>::curve (T x) const noexcept
{
    // Below 0 (at most one sample) the curve is 0, as its first point.
    return fadeCurve.readLinearWithin (x > T (0) ? x : T (0));
}

// The FIR step is separate from analyseFiltered because processPair runs that filter for two
// engines at once and then needs only the remainder.
template <typename T>
void PitchDelayEngine<T>::analyse (T u) noexcept
{
    analyseFiltered (detectFir.process (u));
}

// Pairs the detector sample at delay 0 with the one lagOffset earlier, 33 ms or 1455 samples at
// 44.1 kHz. It has to run once per sample before finish advances detectLine, whether or not a
// search is due.
template <typename T>
QV_ALWAYS_INLINE void PitchDelayEngine<T>::analyseFiltered (T y) noexcept
{
    const auto& v = values;

    // Normalised detector.
    detectLine.store (detectNormaliser.normalise (y));

    // Decimation and one quarter of the correlation lags.
    correlator.push (detectLine.at (0) * v.detectStepWeight,
                     detectLine.at (static_cast<int64_t> (v.lagOffset)) * v.detectStepWeight, v.detectStepReload);
}

// Takes one sample and leaves the result in output0. Both ends of the order are fixed: echoInput
// uses the sum stored by the previous finish, and finish advances the lines only after this
// sample's reads.
template <typename T>
void PitchDelayEngine<T>::process (T x) noexcept
{
    const T e = echoInput (x);

    // Detector signal.
    const T u = detectLowpass.process (e);

    // Shift lines and onsets.
    detectOnset (e, splitHighpass[1].process (splitHighpass[0].process (e)), u);

    // The detector's path feeds only the period search; when no search is
    // due it runs after the output filters, beside their serial chain.
    const bool searchDue = state.searchCountdown < 1;
    // A due search must see this sample, so the analysis cannot wait. The test for less than 1
    // before the decrement matches the test for less than 0 after it in searchIfDue; the two must
    // be changed together.
    if (searchDue)
        analyse (u);
    searchIfDue();
    moveHeads();

    // Sum and output filters; the result feeds the next call's echo.
    const T main = bandLowpass.process (intervalLowpass.process (state.mainOutput));
    const T sum = highCut.process (lowCut.process (toneLowpass.process (main + state.bandOutput)));

    if (! searchDue)
        analyse (u);
    finish (sum);
}

// Gives two engines the steps of process, with matching filters of both run side by side. A change
// to the order or the filters there has to be repeated here, or paired and single engines would
// sound different.
template <typename T>
void PitchDelayEngine<T>::processPair (PitchDelayEngine& a, PitchDelayEngine& b, T xa, T xb) noexcept
{
    using Pair = FxPair<T>;
    const Pair e = fxPairOf (a.echoInput (xa), b.echoInput (xb));
    const Pair u = fxProcessPair (a.detectLowpass, b.detectLowpass, e);
    const Pair band = fxProcessPair (a.splitHighpass[1], b.splitHighpass[1],
                                     fxProcessPair (a.splitHighpass[0], b.splitHighpass[0], e));
    a.detectOnset (e[0], band[0], u[0]);
    b.detectOnset (e[1], band[1], u[1]);

    // The detector's path touches nothing the heads read but the period,
    // so it runs for both before their searches.
    const Pair y = fxProcessPair (a.detectFir, b.detectFir, u[0], u[1]);
    a.analyseFiltered (y[0]);
    b.analyseFiltered (y[1]);
    a.searchIfDue();
    b.searchIfDue();
    a.moveHeads();
    b.moveHeads();

    const Pair main = fxProcessPair (a.bandLowpass, b.bandLowpass,
                                     fxProcessPair (a.intervalLowpass, b.intervalLowpass,
                                                    fxPairOf (a.state.mainOutput, b.state.mainOutput)));
    const Pair tone = fxProcessPair (a.toneLowpass, b.toneLowpass,
                                     main + fxPairOf (a.state.bandOutput, b.state.bandOutput));
    const Pair sum = fxProcessPair (a.highCut, b.highCut, fxProcessPair (a.lowCut, b.lowCut, tone));
    a.finish (sum[0]);
    b.finish (sum[1]);
}

// Forms the echo line's input and returns its delayed output. The guards are needed because a NaN
// head would not recover by itself in every path: subtracting the rate keeps it NaN, and the
// comparison with zero is then false.
template <typename T>
QV_ALWAYS_INLINE T PitchDelayEngine<T>::echoInput (T x) noexcept
{
    auto& st = state;
    const auto& v = values;
    auto& heads = st.headDelays;

    // Guards.
    if (std::isnan (heads[0]))
        heads[0] = v.headResetLong;
    if (std::isnan (heads[2]))
        heads[2] = v.headResetLong;
    if (std::isnan (heads[1]))
        heads[1] = v.headResetShort;
    if (std::isnan (heads[3]))
        heads[3] = v.headResetShort;
    if (std::isnan (st.detectedPeriod))
        st.detectedPeriod = v.maxPeriod * T (0.25);

    // The heads' rate.
    st.shiftRate = v.fineRate + v.intervalRate;

    // Echo. While the line holds nothing but silence a new delay is
    // taken at once: there is nothing to cross over from.
    const T into = x + v.feedback * st.sum;
    // The first non-zero value ends the silent phase; from then on a change of delay is left to
    // the line's own crossfade.
    if (echoSettlePending && into != T (0))
        echoSettlePending = false;
    echoLine.store (into);
    return echoLine.read (v.delaySamples);
}

// Runs before moveHeads, which reads both shift lines and the tracking value of the same sample.
// The onset detector listens to the low-passed u, not to the signal being stored.
template <typename T>
QV_ALWAYS_INLINE void PitchDelayEngine<T>::detectOnset (T e, T band, T u) noexcept
{
    shiftLines[0].store (e);
    shiftLines[1].store (band);
    state.onset.step (u, values.peakWindowSamples, values.peakFactor, values.onsetHoldSamples);
}

// Counting down past zero means a reload of 2205 gives a search every 2206 calls. The period is
// clamped because splice lengths are derived from it; the clamp also turns NaN into 0.
template <typename T>
QV_ALWAYS_INLINE void PitchDelayEngine<T>::searchIfDue() noexcept
{
    auto& st = state;
    if (--st.searchCountdown < 0)
    {
        st.detectedPeriod = clampHead (correlator.searchPeriod (values.detectStep, values.lagOffset));
        st.searchCountdown = values.searchIntervalSamples;
    }
}

// Heads 0 and 1 read the full-band line, heads 2 and 3 the high band. The first of each pair
// carries the sound; the second marks the place it jumped from and is heard only during a fade.
// Each pair is read first and spliced afterwards, so a jump is first heard in the next call. While
// tracking is 0, the relock step at the end blends both outputs toward a common delay.
template <typename T>
QV_ALWAYS_INLINE void PitchDelayEngine<T>::moveHeads() noexcept
{
    auto& st = state;
    const auto& v = values;
    auto& heads = st.headDelays;
    const T n = fadePoints;
    const T rate = st.shiftRate;
    const T tracking = st.onset.tracking;

    // Period in use.
    if (tracking == T (0))
    {
        // Held at 8 while tracking is 0 and lowered by each main splice afterwards. Fades use
        // spliceFractionA while the count is positive, and spliceFractionB from the splice that
        // brings it to zero.
        st.onsetSplices = 8;
        st.activePeriod = v.fallbackPeriod;
    }
    else
        st.activePeriod = st.detectedPeriod;

    // Splice lengths.
    if (st.mainFadePosition > n && st.mainFadeLength < heads[0])
        st.mainSpliceLength = T (1.002) * st.activePeriod;
    // The refresh above waits for the fade to finish, because the fade's length is derived from
    // the splice length. A length shorter than the fade table is replaced without waiting.
    if (st.mainSpliceLength < n)
        st.mainSpliceLength = T (1.002) * st.activePeriod;
    // The band's length changes only here: once it has reached fadePoints samples it is held.
    if (st.bandSpliceLength < n)
        st.bandSpliceLength = v.bandPeriodFactor * st.activePeriod;

    // Main head pair.
    {
        const T p = st.mainFadePosition;
        if (p >= T (0) && p < n)
        {
            T f;
            if (st.onsetSplices > 0)
                f = v.spliceFractionA;
            else
            {
                st.onsetSplices = 0;
                f = v.spliceFractionB;
            }
            // The fade lasts this many samples. A splice length of 800 and a fraction of 0.25 give
            // 100 samples, so with 441 table points the position advances by 4.41 per sample.
            st.mainFadeLength = f * st.mainSpliceLength * T (0.5);
            st.mainFadeStep = n / st.mainFadeLength;
            heads[1] = clampHead (heads[1]);
            // The two positions run against each other. At p = 0 the new head has curve (0), which
            // is silence, and the old head has curve (n - 1); toward n they trade places.
            st.mainOutput = curve (p) * readShift (0, heads[0]) + curve (n - T (1) - p) * readShift (0, heads[1]);
            st.mainFadePosition += st.mainFadeStep;
            // The old head keeps drifting at the same rate, so the pitch holds through the fade.
            heads[1] -= rate;
            if (heads[1] < T (0))
                heads[1] = T (0);
        }
        else
        {
            heads[0] = clampHead (heads[0]);
            st.mainOutput = readShift (0, heads[0]);
        }
        bool splice = false;
        if (rate > T (0))
        {
            // The margin of mainFadeLength pays for the old head's drift during the fade: at a
            // rate of 1, a fade of 100 samples uses up 100 samples of delay. Faster rates draw on
            // minHeadDelay as well.
            if (heads[0] < v.minHeadDelay + st.mainFadeLength)
            {
                // The old place is saved before the jump. Since the jump is about one period long,
                // both heads meet a periodic signal at nearly the same phase and the fade joins
                // similar waveforms.
                heads[1] = heads[0];
                heads[0] += st.mainSpliceLength;
                splice = true;
            }
        }
        else if (heads[0] > v.minHeadDelay + st.mainSpliceLength)
        {
            // With a rate at or below zero the head falls behind, so it jumps forward instead. The
            // test above ensures that more than minHeadDelay remains after the subtraction.
            heads[1] = heads[0];
            heads[0] -= st.mainSpliceLength;
            splice = true;
        }
        if (splice)
        {
            --st.onsetSplices;
            st.mainFadePosition = T (0);
            // A relock ramp in progress starts over after a jump.
            st.relockPosition = T (0);
        }
        heads[0] -= rate;
        if (heads[0] < T (0))
            heads[0] = T (0);
    }

    // Band head pair.
    {
        const T p = st.bandFadePosition;
        if (p >= T (0) && p < n)
        {
            // Close to unison the fade takes one table point per sample, 10 ms in all. Otherwise
            // it lasts bandFadeLength samples: a splice length of 1000 and a scale of 0.25 give
            // 250, doubled to 500 except for upward shifts without tracking.
            if (rate > T (0.1) || rate < T (-0.05))
            {
                st.bandFadeLength = v.bandCrossfadeScale * st.bandSpliceLength;
                if (! (rate >= T (0) && tracking == T (0)))
                    st.bandFadeLength *= T (2);
                st.bandFadeStep = n / st.bandFadeLength;
            }
            else
                st.bandFadeStep = T (1);
            heads[3] = clampHead (heads[3]);
            heads[2] = clampHead (heads[2]);
            st.bandOutput = curve (p) * readShift (1, heads[2]) + curve (n - T (1) - p) * readShift (1, heads[3]);
            st.bandFadePosition += st.bandFadeStep;
            heads[3] -= rate;
            if (heads[3] < T (0))
                heads[3] = T (0);
        }
        else
        {
            heads[2] = clampHead (heads[2]);
            st.bandOutput = readShift (1, heads[2]);
        }
        bool splice = false;
        // The same splice rules as for the main pair, but with this pair's own lengths, so the two
        // bands jump independently. These splices do not count toward onsetSplices.
        if (rate > T (0))
        {
            if (heads[2] < v.minHeadDelay + st.bandFadeLength)
            {
                heads[3] = heads[2];
                heads[2] += st.bandSpliceLength;
                splice = true;
            }
        }
        else if (heads[2] > v.minHeadDelay + st.bandSpliceLength)
        {
            heads[3] = heads[2];
            heads[2] -= st.bandSpliceLength;
            splice = true;
        }
        if (splice)
        {
            st.bandFadePosition = T (0);
            st.relockPosition = T (0);
        }
        heads[2] -= rate;
        if (heads[2] < T (0))
            heads[2] = T (0);
    }

    // Relock.
    if (tracking < st.previousTracking)
    {
        // A fall in tracking arms the relock: a fresh delay, a new step and a ramp from zero. The
        // ramp itself advances only while tracking is 0.
        st.relockDelay = v.relockSamples;
        // At a rate of 1 and a ramp scale of 220.5 samples, the position reaches 1 after 221
        // calls. A rate of 0 takes an infinite step and completes the ramp on its first advance.
        st.relockIncrement = rate == T (0) ? std::numeric_limits<T>::infinity()
                                           : T (1) / (std::abs (rate) * v.relockRampScale);
        st.relockPosition = T (0);
    }
    if (tracking == T (0))
    {
        // The relock delay drifts as the heads do, so the signal blended in has the shifted pitch
        // too.
        st.relockDelay -= rate;
        if (st.relockDelay < T (0))
            st.relockDelay = T (0);
        st.relockPosition += st.relockIncrement;
        if (st.relockPosition >= T (1))
        {
            // With the ramp complete, the heads gather at the relock delay, the second of each
            // pair one splice length behind. Upward shifts start a fade from there; otherwise n -
            // 1 places the fade at its end, where the first head dominates. The zero increment
            // keeps the ramp at rest until tracking falls again.
            heads[0] = heads[2] = st.relockDelay;
            heads[1] = st.relockDelay + st.mainSpliceLength;
            heads[3] = st.relockDelay + st.bandSpliceLength;
            st.mainFadePosition = st.bandFadePosition = rate > T (0) ? T (0) : n - T (1);
            st.relockIncrement = T (0);
            st.relockPosition = T (0);
        }
        // The weight trails the ramp by one call. The call that moves the heads therefore still
        // blends with the old weight, and the next one reads the moved heads alone.
        const T w = st.relockWeight;
        st.mainOutput = (T (1) - w) * st.mainOutput + w * readShift (0, st.relockDelay);
        st.bandOutput = (T (1) - w) * st.bandOutput + w * readShift (1, st.relockDelay);
        st.relockWeight = st.relockPosition;
    }
    st.previousTracking = tracking;
}

// Closes the sample. All four lines advance here together; one left out would slip against the
// others by a sample per call.
template <typename T>
QV_ALWAYS_INLINE void PitchDelayEngine<T>::finish (T sum) noexcept
{
    // Stored before the level is applied, so the output level does not change how quickly the
    // repeats decay.
    state.sum = sum;

    // Lines advance.
    shiftLines[0].advance();
    shiftLines[1].advance();
    detectLine.advance();
    echoLine.advance();

    // Width and level, after the feedback tap. The two sides are equal.
    output0 = (sum * (T (1) - values.width) + sum * values.width) * values.level;
}

// Silences this engine and, when given another, first takes over its settings, heads and history
// index. Passing the engine itself resets it in place. The signal is cleared after the state is
// copied, and settleEcho follows the copied values because it reads delaySamples from them.
template <typename T>
void PitchDelayEngine<T>::resetFrom (const PitchDelayEngine& source)
{
    if (&source != this)
    {
        copySettingsFrom (source);
        state = source.state;
        correlator.historyIndex = source.correlator.historyIndex;
    }
    for (auto& line : shiftLines)
        line.resetFrom (line);
    detectLine.resetFrom (detectLine);
    echoLine.resetFrom (echoLine);
    detectFir.reset();
    for (auto* c : { &detectLowpass, &intervalLowpass, &splitHighpass[0], &splitHighpass[1], &bandLowpass,
                     &toneLowpass, &lowCut, &highCut })
        c->reset();
    detectNormaliser.reset();
    state.clearSignal();
    correlator.clear();
    output0 = T (0);
    settleEcho();
    echoSettlePending = true;
}

// While the line sizes agree, this copies settings only and leaves the running state, heads
// included, as it is. When they differ, the state is replaced as well.
template <typename T>
void PitchDelayEngine<T>::copySettingsFrom (const PitchDelayEngine& source)
{
    if (&source == this)
        return;
    // Compared before the geometry is adopted, since the sizes would agree afterwards.
    const bool resized = echoLine.size() != source.echoLine.size() || shiftLines[0].size() != source.shiftLines[0].size();
    for (size_t i = 0; i < 2; ++i)
        shiftLines[i].adoptGeometry (source.shiftLines[i]);
    detectLine.adoptGeometry (source.detectLine);
    echoLine.adoptGeometry (source.echoLine);
    echoLine.fadeStep = source.echoLine.fadeStep;
    detectFir.ring.adoptGeometry (source.detectFir.ring);
    // std::copy does not enlarge its destination, so this halfKernel must already hold at least as
    // many elements as the source's.
    std::copy (source.detectFir.halfKernel.begin(), source.detectFir.halfKernel.end(), detectFir.halfKernel.begin());

    detectLowpass.copyCoefficientsFrom (source.detectLowpass);
    intervalLowpass.copyCoefficientsFrom (source.intervalLowpass);
    splitHighpass[0].copyCoefficientsFrom (source.splitHighpass[0]);
    splitHighpass[1].copyCoefficientsFrom (source.splitHighpass[1]);
    bandLowpass.copyCoefficientsFrom (source.bandLowpass);
    toneLowpass.copyCoefficientsFrom (source.toneLowpass);
    lowCut.copyCoefficientsFrom (source.lowCut);
    highCut.copyCoefficientsFrom (source.highCut);
    detectNormaliser.attack = source.detectNormaliser.attack;
    detectNormaliser.release = source.detectNormaliser.release;
    detectNormaliser.scale = source.detectNormaliser.scale;

    fadeWindow.table.assign (source.fadeWindow.table.begin(), source.fadeWindow.table.end());
    fadeCurve.buffer.assign (source.fadeCurve.buffer.begin(), source.fadeCurve.buffer.end());
    fadeCurve.writeIndex = source.fadeCurve.writeIndex;
    fadePoints = source.fadePoints;
    maxShiftRead = source.maxShiftRead;
    // Brings over what update derived, the delay and the gains included, so this engine needs no
    // update of its own. It must precede the block below, which reads delaySamples.
    values = source.values;

    if (resized)
    {
        // At a new rate nothing of this engine's signal state fits: it starts
        // as the source did, which was rebuilt in the same tick.
        state = source.state;
        state.clearSignal();
        correlator.historyIndex = source.correlator.historyIndex;
        correlator.clear();
        for (auto* c : { &detectLowpass, &intervalLowpass, &splitHighpass[0], &splitHighpass[1], &bandLowpass,
                         &toneLowpass, &lowCut, &highCut })
            c->reset();
        detectNormaliser.reset();
        // The same end state as settleEcho leaves: no fade running and the read point at the set
        // delay.
        echoLine.fading = false;
        echoLine.fade = T (1);
        echoLine.currentDelay = echoLine.targetDelay = values.delaySamples;
        echoSettlePending = true;
    }
}

// The member definitions are in this source file, so only the sample types instantiated here can
// be linked from elsewhere.
template class PitchDelayEngine<float>;
template class PitchDelayEngine<double>;
