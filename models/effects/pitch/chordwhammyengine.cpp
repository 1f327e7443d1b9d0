/*
 * Shifts pitch by reading delay lines at a moving distance and hiding each jump of a read head
 * behind a crossfade. A sample passes the echo with feedback, an input lowpass and a band split,
 * then two head pairs steered by an onset detector and a period search, and leaves through filters
 * that also feed the echo. update turns pending settings into configuration at control ticks, and
 * configure derives what depends on rate, interval or cutoff. Buffers must be reserved for a rate
 * before update applies it.
 */
#include "models/effects/pitch/chordwhammyengine.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
template <typename T>
constexpr T kButterworth = FxBiquadSettings<T>::kButterworthQ;

// lround (v) + 1 as a buffer length, at least 1.
template <typename T>
uint64_t lengthOf (T v) noexcept
{
    // The 1 is added after widening to 64 bits, so a saturated 32-bit result cannot overflow.
    // 44100 Hz times 0.02 s gives 882 and thus a length of 883.
    const auto n = fxSaturatingCast<int32_t> (std::round (static_cast<double> (v)));
    return static_cast<uint64_t> (std::max (n, 0)) + 1u;
}

template <typename T>
uint64_t fadePointsAt (T fs, T grain) noexcept
{
    const auto n = fxSaturatingCast<int32_t> (std::round (static_cast<double> (fs / grain)));
    return static_cast<uint64_t> (std::max (n, 1));
}

// One row of splice constants and filter frequencies per interval.
struct IntervalRow
{
    double semitones;
    // The fractions set the main crossfade as a share of the splice length, A while the onset
    // countdown runs and B after it. The period factor turns the chosen period into the band
    // pair's splice length, and the offset factor moves the leaving main head in proportion to the
    // pedal curve.
    double spliceFractionA, spliceFractionB, bandCrossfadeScale, bandPeriodFactor, spliceOffsetFactor;
    // Relock, ramp and fallback are seconds and become samples with the rate: a fallback of
    // 0.02427 is about 1165 samples at 48 kHz. The margin counts grain lengths instead.
    double relock, ramp, fallback, margin;
    double toneHz, intervalHz, splitHz, splitQ, splitGain;
};

constexpr double kQ = 0.70710678;

constexpr IntervalRow kRows[10] = {
    { 24, 0.125, 0.25, 0.125, 0.994, -3, 0.03438, 0.005, 0.02427, 3.1, 4000, 2000, 500, kQ, 1 },
    { 12, 0.25, 0.5, 0.25, 0.2485, -1, 0.02083, 0.005, 0.02427, 0.75, 6000, 2400, 1200, kQ, 1 },
    { 7, 0.25, 0.5, 0.25, 0.2485, -0.33333, 0.01042, 0.005, 0.01603, 0.5, 7000, 2247, 1500, kQ, 1 },
    { 5, 0.25, 0.5, 0.25, 0.2485, -0.5, 0.01042, 0.005, 0.01603, 0.5, 7000, 2000, 1500, kQ, 1 },
    { -2, 0.75, 1.0, 0.125, 0.994, 0.125, 0.005, 0.0025, 0.02427, 1, 8000, 1336, 1500, kQ, 1 },
    { -5, 0.75, 1.0, 0.125, 0.994, 0.25, 0.005, 0.0025, 0.02427, 1, 8000, 1124, 1500, kQ, 1 },
    { -7, 0.75, 1.0, 0.25, 0.994, 0.33333, 0.005, 0.0025, 0.02427, 1, 8000, 1001, 1500, kQ, 1 },
    { -12, 0.5, 0.3333, 0.125, 0.994, 0.5, 0.005, 0.0025, 0.02427, 1, 8000, 750, 1500, kQ, 1 },
    { -24, 0.5, 0.3333, 0.125, 0.994, 0.75, 0.005, 0.0025, 0.02435, 1, 8000, 375, 1500, kQ, 1 },
    // -36 and every interval not listed
    { -36, 0.5, 0.25, 0.25, 0.994, 1.66666, 0.005, 0.00125, 0.02427, 1.25, 8000, 188, 1500, 1.0, 0.5 },
};

// The exact comparison works because intervals come from the whole numbers of the mode table. A
// freshly rebuilt engine has interval 0, which matches no row and gets the last one until the row
// of its mode is loaded.
template <typename T>
const IntervalRow& rowOf (T semitones) noexcept
{
    for (int i = 0; i < 9; ++i)
        if (semitones == T (kRows[i].semitones))
            return kRows[i];
    return kRows[9];
}

constexpr int kModeSemitones[10] = { 24, 12, 7, 5, -2, -5, -7, -12, -24, -36 };
} // namespace

template <typename T>
T ChordWhammyEngine<T>::semitonesOfMode (uint8_t mode) noexcept
{
    return T (mode < 10 ? kModeSemitones[mode] : kModeSemitones[0]);
}

// Both results are read distances in which 1 means no delay. At 44100 Hz the latency is 749
// samples: 17 ms gives 749.7 + 1 - 749, cut to 1, so the echo stays at 1 and the dry signal is
// read at 749; 18 ms gives an echo of 45 and a dry distance of 1.
template <typename T>
void ChordWhammyEngine<T>::delaysFor (T delayMs, T fs, uint64_t& echo, uint64_t& dry) noexcept
{
    // The shifter's own latency is taken from the asked delay, so short
    // delays delay the dry signal instead.
    const T latency = std::trunc (fs * T (0.017));
    const T ms = limit (delayMs, T (0), kMaxDelayMs);
    const T d = std::trunc (std::trunc (ms) * T (0.001) * fs + T (1) - latency);
    echo = d > T (1) ? static_cast<uint64_t> (d) : 1u;
    dry = echo > 1 ? 1u : static_cast<uint64_t> (latency);
}

// Takes the memory for one rate ahead of time. The sizes repeat the formulas used in configure and
// update, so a change in one place must be made in the other, or a rebuild could have to allocate
// while audio runs.
template <typename T>
void ChordWhammyEngine<T>::reserve (T fs)
{
    const uint64_t shift = lengthOf (T (32) / kGrainRate * fs);
    mainLine.reserve (shift);
    bandLine.reserve (shift);
    detectLine.reserve (shift);
    echoLine.reserve (lengthOf (T (2.01) * fs));
    dryLine.reserve (lengthOf (fs * T (0.02)));
    const auto n = fadePointsAt (fs, kGrainRate);
    fadeWindow.reserve (n);
    fadeCurve.reserve (n + 1);
    detectFir.reserve (40);
}

// The zeros trigger work on the next sample: a splice length below the fade length is picked anew,
// a search countdown of 0 drops to -1 and starts a period search, and fade position 0 begins a
// crossfade. Head positions, the detected period and the relock head are left to the callers.
template <typename T>
void ChordWhammyEngine<T>::clearState() noexcept
{
    mainFadePosition = mainSpliceLength = bandFadePosition = bandSpliceLength = T (0);
    previousTracking = T (0);
    onset.reset();
    correlator.clear();
    mainOutput = bandOutput = T (0);
    relockPosition = relockWeight = T (0);
    feedbackSignal = T (0);
    searchCountdown = onsetSplices = 0;
    mainFadeLength = bandFadeLength = bandFadeStep = mainFadeStep = T (1);
}

// Consumes the changed marks in an order that matters: the rate comes first because it raises the
// other marks, and the mode precedes the pitch, which takes its interval from it. Each smoother
// moves one tick per call, so glides last their intended time only if controlInterval is the
// number of samples between calls.
template <typename T>
void ChordWhammyEngine<T>::update (Settings& s, unsigned controlInterval)
{
    bool pitchStep = false;

    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.config = Config (fs, T (1), kGrainRate);
        // Rebuilt in place: the state of a fresh engine, the buffers kept
        // (their capacity was reserved in prepare) and configured anew.
        clearState();
        // An engine that copies this one compares the count and takes over the whole state when it
        // differs.
        ++generation;
        interval = modeInterval = relockDelay = relockIncrement = T (0);
        appliedInterval = kUnsetInterval;
        s.config.sampleRate.changed = true;
        configure (s.config);

        s.mixSmoother.snap();
        s.crossfader.law = nullptr;
        s.crossfader.sampleRate = { fs, fs, true };
        s.crossfader.mixLaw = { uint8_t (FxMixEqualPower), uint8_t (FxMixEqualPower), true };
        const T mix = limit (s.mixSmoother.current, T (0), T (1));
        s.crossfader.mix = { mix, mix, true };
        mixer.configure (s.crossfader);

        FxCrossfadeDelaySettings<T> dry;
        dry.init (fs, T (0.02), T (0.2));
        dryLine.configure (dry);
        dryDelay = 1;

        // The rebuilt engine starts at unison: the mode is applied again, or
        // a new rate would lose the interval until the next mode change.
        s.mode.changed = true;
        // The new Config holds none of the current settings, so pedal, delay, mix, feedback and
        // high cut are marked to be delivered again within this call.
        s.pitchPosition.changed = true;
        s.delayMs.changed = true;
        s.mixSmoother.moving = s.feedbackSmoother.moving = s.highCutSmoother.moving = true;
        pitchStep = true;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.mode.changed)
    {
        s.mode.apply();
        configure (s.config);
        modeInterval = semitonesOfMode (s.mode.applied);
        // The pedal may stand still while the mode changes, so the pitch block is forced to run.
        pitchStep = true;
    }

    // With the pedal at 0.75, an offset of 0.5 and +12 semitones, f is 0.5 and the ratio is
    // 1.0594631 to the power 6, about 1.414. A pedal at or below the offset gives exactly ratio 1
    // and f 0.
    if (pitchStep || s.pitchPosition.changed || s.offset.changed)
    {
        s.pitchPosition.apply();
        s.offset.apply();
        interval = modeInterval;
        // The pedal within its travel and the dead zone short of the toe, so
        // (p - o) / (1 - o) stays within [0, 1].
        const T p = limit (s.pitchPosition.applied, T (0), T (1));
        const T o = limit (s.offset.applied, T (0), T (0.99));
        T f = (p - o) / (T (1) - o);
        T ratio = T (1);
        if (p > o)
            ratio = std::pow (T (1.05946309436), interval * f);
        else
            f = T (0);
        auto& r = s.config.pitchRatio;
        // Only a new ratio raises the mark, and configure looks at the interval row only when it
        // is raised. A mode change with the pedal in the dead zone leaves the ratio at 1, so the
        // new row waits until the pedal moves out.
        if (r.value != r.applied || r.value != ratio)
        {
            r.value = r.applied = ratio;
            r.changed = true;
        }
        configure (s.config);
        pedalFraction = f;
        // Runs from 0 to 1 like f but lies below it in between: 0.5 gives about 0.333. It scales
        // the offset of the main splice.
        pedalCurve = f * f * T (0.6668) + f * T (0.3332);
    }

    if (s.mixSmoother.moving)
    {
        s.mixSmoother.tick (s.smootherCoeffs);
        const T mix = limit (s.mixSmoother.current, T (0), T (1));
        if (s.crossfader.mix.value != mix)
            s.crossfader.mix.set (mix);
        mixer.update (s.crossfader, controlInterval);
    }

    if (s.feedbackSmoother.moving)
    {
        s.feedbackSmoother.tick (s.smootherCoeffs);
        if (s.config.feedback.value != s.feedbackSmoother.current)
            s.config.feedback.set (s.feedbackSmoother.current);
        configure (s.config);
    }

    if (s.highCutSmoother.moving)
    {
        s.highCutSmoother.tick (s.smootherCoeffs);
        if (s.config.highCut.value != s.highCutSmoother.current)
            s.config.highCut.set (s.highCutSmoother.current);
        configure (s.config);
    }

    if (s.delayMs.changed)
    {
        s.delayMs.apply();
        delaysFor (s.delayMs.applied, s.sampleRate.applied, echoDelay, dryDelay);
    }
}

// Filter settings are indexed: 0 input, 1 and 2 interval lowpasses, 3 and 4 split highpasses, 5
// tone, 6 high cut. A rate change rebuilds what scales with the rate, then unsets the interval and
// raises the ratio and feedback marks, so that the code below loads the row and its filters in the
// same call.
template <typename T>
void ChordWhammyEngine<T>::configure (Config& c)
{
    auto& f = c.filterSettings;
    if (c.sampleRate.changed)
    {
        c.sampleRate.apply();
        c.grainRate.apply();
        const T fs = c.sampleRate.applied;
        const T g = c.grainRate.applied;

        const uint64_t shift = lengthOf (T (32) / g * fs);
        mainLine.configure (shift, FxDelayLinear);
        bandLine.configure (shift, FxDelayLinear);
        detectLine.configure (shift, FxDelayNoInterpolation);
        FxCrossfadeDelaySettings<T> echo;
        echo.init (fs, T (2.01), T (0.2));
        echoLine.configure (echo);
        // A length under 3 gives 0 here instead of wrapping the unsigned difference.
        headLimit = T (shift >= 3 ? shift - 3 : 0);

        f[0].initLowpass (fs, T (10000), kButterworth<T>, T (1));
        inputLowpass.design (f[0]);
        for (int i = 0; i < 2; ++i)
        {
            f[static_cast<size_t> (1 + i)].initLowpass (fs, T (1500), kButterworth<T>, T (1));
            intervalLowpass[i].design (f[static_cast<size_t> (1 + i)]);
            f[static_cast<size_t> (3 + i)].initHighpass (fs, T (1500), kButterworth<T>, T (1));
            splitHighpass[i].design (f[static_cast<size_t> (3 + i)]);
        }
        c.highCut.apply();
        f[6].initLowpass (fs, c.highCut.applied, kButterworth<T>, T (1));
        highCutFilter.design (f[6]);
        feedbackHighpassSettings.initHighpass (fs, T (80), kButterworth<T>, T (1));
        feedbackHighpass.init (feedbackHighpassSettings);

        FxOnePoleSettings<T> pedal;
        pedal.init (fs, FxOnePoleLowpass, T (5), T (1), T (1));
        pedalSmoother.configure (pedal);

        const auto n = fadePointsAt (fs, g);
        fadeLength = T (n);
        FxWindowSettings<T> window;
        window.init (fs, FxWindowRisingHalfHann, n);
        fadeWindow.configure (window);
        // c(0) = 0, c(k) = window[k - 1] for 1 <= k < N, c(N) = 1.
        fadeCurve.assign (static_cast<size_t> (n + 1), T (0));
        for (uint64_t k = 1; k < n; ++k)
            fadeCurve[k] = fadeWindow.table[k - 1];
        fadeCurve[n] = T (1);

        FxSymmetricFirSettings<T> fir;
        fir.init (fs, T (1000), 40);
        detectFir.configureSincLowpass (fir);
        FxEnvelopeFollowerSettings<T> follower;
        follower.init (fs, T (1), T (500), T (1));
        detectNormaliser.configure (follower);

        correlator.historyIndex = kLags - 1;
        peakFactor = T (1.78);
        peakWindowSamples = fs * T (0.08);
        grainLength = fs / g + T (1);
        maxPeriod = fs * T (0.15625);
        onsetHoldSamples = fs * T (0.021);
        searchIntervalSamples = fxSaturatingCast<int32_t> (fs * T (0.05));
        lagOffset = fs * T (0.033);
        headResetLong = headDelays[0] = headDelays[2] = fs * T (0.09166667);
        headResetShort = headDelays[1] = headDelays[3] = fs * T (0.05416667);
        detectedPeriod = maxPeriod * T (0.25);
        const bool fast = fs > T (48000);
        // Step, weight and reload belong together as n, 1 / n and n - 1, so n weights add up to 1.
        // With 4 at 48 kHz and 8 at 96 kHz the detector works at 12000 values per second in both
        // cases.
        detectStep = fast ? T (8) : T (4);
        detectStepWeight = fast ? T (0.125) : T (0.25);
        detectStepReload = fast ? 7 : 3;

        appliedInterval = kUnsetInterval;
        c.pitchRatio.changed = true;
        c.feedback.changed = true;
    }

    if (c.feedback.changed)
    {
        c.feedback.apply();
        // Beyond unity the loop would grow without end.
        feedback = limit (c.feedback.applied, T (0), T (1));
    }

    c.highCut.apply();
    if (c.highCut.applied != T (0) && c.highCut.applied != f[6].frequency.target)
        highCutFilter.retune (f[6], c.highCut.applied);

    if (c.pitchRatio.changed)
    {
        c.pitchRatio.apply();
        // The distance a head moves per sample: a ratio of 2 gives 1, so its delay shrinks by one
        // sample each sample and the line is read at double speed; 0.5 gives -0.5 and the delay
        // grows.
        intervalRate = c.pitchRatio.applied - T (1);
        // Moving the pedal within one mode changes the ratio alone, so the row's filters are not
        // redesigned at every tick.
        if (interval != appliedInterval)
        {
            applyIntervalRow (c);
            appliedInterval = interval;
        }
    }
}

template <typename T>
void ChordWhammyEngine<T>::applyIntervalRow (Config& c)
{
    const IntervalRow& row = rowOf (interval);
    const T fs = c.sampleRate.applied;
    spliceFractionA = T (row.spliceFractionA);
    spliceFractionB = T (row.spliceFractionB);
    bandCrossfadeScale = T (row.bandCrossfadeScale);
    bandPeriodFactor = T (row.bandPeriodFactor);
    spliceOffsetFactor = T (row.spliceOffsetFactor);
    relockSamples = fs * T (row.relock);
    relockRampScale = fs * T (row.ramp);
    fallbackPeriod = fs * T (row.fallback);
    minHeadDelay = grainLength * T (row.margin);

    auto& f = c.filterSettings;
    f[5].initLowpass (fs, T (row.toneHz), kButterworth<T>, T (1));
    toneLowpass.design (f[5]);
    for (int i = 0; i < 2; ++i)
    {
        f[static_cast<size_t> (1 + i)].initLowpass (fs, T (row.intervalHz), kButterworth<T>, T (1));
        intervalLowpass[i].design (f[static_cast<size_t> (1 + i)]);
        f[static_cast<size_t> (3 + i)].initHighpass (fs, T (row.splitHz), T (row.splitQ), T (row.splitGain));
        splitHighpass[i].design (f[static_cast<size_t> (3 + i)]);
    }
}

// Takes over tuning and coefficients, while head positions, splice progress and detector state
// remain this engine's own. A value added to configure or applyIntervalRow must be copied here
// too, or the right channel would keep an old one.
template <typename T>
void ChordWhammyEngine<T>::copyValuesFrom (const ChordWhammyEngine& o) noexcept
{
    // A new interval row cleared the partner's row filters; clearing ours
    // too keeps two channels fed alike playing alike.
    const bool newRow = appliedInterval != o.appliedInterval;
    peakFactor = o.peakFactor;
    peakWindowSamples = o.peakWindowSamples;
    onsetHoldSamples = o.onsetHoldSamples;
    intervalRate = o.intervalRate;
    interval = o.interval;
    // Overwritten only after newRow has compared the two; copied earlier, the filters below would
    // not be cleared.
    appliedInterval = o.appliedInterval;
    grainLength = o.grainLength;
    minHeadDelay = o.minHeadDelay;
    detectStepWeight = o.detectStepWeight;
    detectStep = o.detectStep;
    spliceFractionA = o.spliceFractionA;
    spliceFractionB = o.spliceFractionB;
    bandCrossfadeScale = o.bandCrossfadeScale;
    relockSamples = o.relockSamples;
    relockRampScale = o.relockRampScale;
    fallbackPeriod = o.fallbackPeriod;
    spliceOffsetFactor = o.spliceOffsetFactor;
    bandPeriodFactor = o.bandPeriodFactor;
    lagOffset = o.lagOffset;
    feedback = o.feedback;
    pedalFraction = o.pedalFraction;
    pedalCurve = o.pedalCurve;
    maxPeriod = o.maxPeriod;
    headResetShort = o.headResetShort;
    headResetLong = o.headResetLong;
    echoDelay = o.echoDelay;
    detectStepReload = o.detectStepReload;
    searchIntervalSamples = o.searchIntervalSamples;
    fadeLength = o.fadeLength;
    headLimit = o.headLimit;
    modeInterval = o.modeInterval;

    inputLowpass.copyCoefficientsFrom (o.inputLowpass);
    for (int i = 0; i < 2; ++i)
    {
        intervalLowpass[i].copyCoefficientsFrom (o.intervalLowpass[i]);
        splitHighpass[i].copyCoefficientsFrom (o.splitHighpass[i]);
    }
    toneLowpass.copyCoefficientsFrom (o.toneLowpass);
    if (newRow)
    {
        toneLowpass.reset();
        for (int i = 0; i < 2; ++i)
        {
            intervalLowpass[i].reset();
            splitHighpass[i].reset();
        }
    }
    highCutFilter.copyCoefficientsFrom (o.highCutFilter);
    {
        // Kept across the copy, so the running feedback filter gets new coefficients without
        // losing its own memory.
        const T z1 = feedbackHighpass.z1, z2 = feedbackHighpass.z2;
        feedbackHighpass.copyCoefficients (o.feedbackHighpass);
        feedbackHighpass.z1 = z1;
        feedbackHighpass.z2 = z2;
    }
    pedalSmoother.a1 = o.pedalSmoother.a1;
    pedalSmoother.b0 = o.pedalSmoother.b0;
    pedalSmoother.b1 = o.pedalSmoother.b1;
    detectNormaliser.attack = o.detectNormaliser.attack;
    detectNormaliser.release = o.detectNormaliser.release;
    detectNormaliser.scale = o.detectNormaliser.scale;
    if (detectFir.ring.size() != o.detectFir.ring.size())
        detectFir.ring.adoptGeometry (o.detectFir.ring);
    detectFir.halfKernel = o.detectFir.halfKernel;
    if (&o != this)
    {
        fadeWindow.table = o.fadeWindow.table;
        fadeCurve = o.fadeCurve;
    }
    echoLine.fadeStep = o.echoLine.fadeStep;
}

// Called with itself it clears the signal memory and keeps tuning, heads and detected period;
// called with a partner it also takes those over. clearState comes last and puts splices and fades
// at their start, so the next sample picks new splice lengths.
template <typename T>
void ChordWhammyEngine<T>::resetFrom (const ChordWhammyEngine& other)
{
    mainLine.resetFrom (other.mainLine);
    bandLine.resetFrom (other.bandLine);
    detectLine.resetFrom (other.detectLine);
    echoLine.resetFrom (other.echoLine);
    echoLine.fade = other.echoLine.fade;
    echoLine.fadeStep = other.echoLine.fadeStep;
    echoLine.targetDelay = echoLine.currentDelay = 0;
    echoLine.fading = false;
    if (&other != this)
    {
        copyValuesFrom (other);
        generation = other.generation;
        for (int i = 0; i < 4; ++i)
            headDelays[i] = other.headDelays[i];
        detectedPeriod = other.detectedPeriod;
        relockDelay = other.relockDelay;
        relockIncrement = other.relockIncrement;
        correlator.historyIndex = other.correlator.historyIndex;
    }
    inputLowpass.reset();
    for (int i = 0; i < 2; ++i)
    {
        intervalLowpass[i].reset();
        splitHighpass[i].reset();
    }
    toneLowpass.reset();
    highCutFilter.reset();
    feedbackHighpass.reset();
    pedalSmoother.reset();
    detectNormaliser.reset();
    detectFir.reset();
    clearState();
}

template <typename T>
void ChordWhammyEngine<T>::copyConfigurationFrom (const ChordWhammyEngine& other)
{
    if (&other == this)
        return;
    // A rebuilt partner (new rate): start afresh with its state and sizes.
    if (generation != other.generation)
    {
        resetFrom (other);
        return;
    }
    // Same geometry: the heads, history and samples stay this channel's own,
    // so the right channel never jumps to the left one's heads.
    copyValuesFrom (other);
}

// processPair runs the same stages for two channels, so a change to a stage or to the order
// belongs in both. mainOutput must pass the dark filters before darken, which overwrites it with
// the mix.
template <typename T>
T ChordWhammyEngine<T>::processWet (T x) noexcept
{
    const T e = echoInput (x);
    // 3 - 5. Input filter, band, detector.
    const T s = inputLowpass.process (e);
    const T h = splitHighpass[1].process (splitHighpass[0].process (s));
    const T d = detectFir.process (s);
    shift (s, h, d);
    // 14. Output and feedback.
    const T sp = pedalSmoother.process (pedalFraction);
    const T dark = intervalLowpass[1].process (intervalLowpass[0].process (mainOutput));
    const T sum = darken (sp, dark);
    const T y = shade (toneLowpass.process (sum), sum);
    // Used by echoInput on the next sample. The 80 Hz highpass keeps offsets and very low
    // frequencies from building up in the loop.
    feedbackSignal = feedbackHighpass.process (highCutFilter.process (y));
    advanceLines();
    return y;
}

// Matching filters run for both channels together, while shift is called per channel because each
// has its own heads, onsets and splices.
template <typename T>
void ChordWhammyEngine<T>::processPair (ChordWhammyEngine& a, ChordWhammyEngine& b, T (&left)[2],
                                        T (&right)[2]) noexcept
{
    using Pair = FxPair<T>;
    const T xa = (left[0] + left[1]) * T (0.5);
    const T xb = (right[0] + right[1]) * T (0.5);
    a.dryLine.write (xa);
    b.dryLine.write (xb);
    const T dryA = a.dryLine.read (a.dryDelay);
    const T dryB = b.dryLine.read (b.dryDelay);

    const T ea = a.echoInput (xa);
    const T eb = b.echoInput (xb);
    const Pair s = fxProcessPair (a.inputLowpass, b.inputLowpass, fxPairOf (ea, eb));
    const Pair h = fxProcessPair (a.splitHighpass[1], b.splitHighpass[1],
                                  fxProcessPair (a.splitHighpass[0], b.splitHighpass[0], s));
    const Pair d = fxProcessPair (a.detectFir, b.detectFir, s[0], s[1]);
    a.shift (s[0], h[0], d[0]);
    b.shift (s[1], h[1], d[1]);

    const T spA = a.pedalSmoother.process (a.pedalFraction);
    const T spB = b.pedalSmoother.process (b.pedalFraction);
    const Pair dark = fxProcessPair (a.intervalLowpass[1], b.intervalLowpass[1],
                                     fxProcessPair (a.intervalLowpass[0], b.intervalLowpass[0],
                                                    fxPairOf (a.mainOutput, b.mainOutput)));
    const T sumA = a.darken (spA, dark[0]);
    const T sumB = b.darken (spB, dark[1]);
    const Pair toned = fxProcessPair (a.toneLowpass, b.toneLowpass, fxPairOf (sumA, sumB));
    const T ya = a.shade (toned[0], sumA);
    const T yb = b.shade (toned[1], sumB);
    const Pair fb = fxProcessPair (a.feedbackHighpass, b.feedbackHighpass,
                                   fxProcessPair (a.highCutFilter, b.highCutFilter, fxPairOf (ya, yb)));
    a.feedbackSignal = fb[0];
    b.feedbackSignal = fb[1];
    a.advanceLines();
    b.advanceLines();

    left[0] = left[1] = ya * a.mixer.wetGain + dryA * a.mixer.dryGain;
    right[0] = right[1] = yb * b.mixer.wetGain + dryB * b.mixer.dryGain;
}

// A non-finite head position would carry over to the following ones, since a head moves by
// subtracting from its last value, so it is put back to its starting delay.
template <typename T>
QV_ALWAYS_INLINE T ChordWhammyEngine<T>::echoInput (T x) noexcept
{
    // 1. Guards.
    if (! std::isfinite (headDelays[0]))
        headDelays[0] = headResetLong;
    if (! std::isfinite (headDelays[2]))
        headDelays[2] = headResetLong;
    if (! std::isfinite (headDelays[1]))
        headDelays[1] = headResetShort;
    if (! std::isfinite (headDelays[3]))
        headDelays[3] = headResetShort;
    if (! std::isfinite (detectedPeriod))
        detectedPeriod = maxPeriod * T (0.25);

    // 2. Echo.
    echoLine.store (x + feedback * feedbackSignal);
    return echoLine.read (echoDelay);
}

// Works in the order store, analyse, read, move: heads are read where they stand and moved by
// intervalRate afterwards. Fade positions count points of the fade table, not samples; a step of N
// / length spreads the table over that many samples, so N = 500 and a length of 250 give steps of
// 2.
template <typename T>
QV_ALWAYS_INLINE void ChordWhammyEngine<T>::shift (T s, T h, T d) noexcept
{
    const T N = fadeLength;
    mainLine.store (s);
    bandLine.store (h * pedalFraction);
    detectLine.store (detectNormaliser.normalise (d));

    // 6. Onset detector.
    onset.step (s, peakWindowSamples, peakFactor, onsetHoldSamples);
    const T tracking = onset.tracking;

    // 7, 8. Decimation and a quarter of the correlation lags.
    correlator.push (detectLine.at (0) * detectStepWeight,
                     detectLine.at (static_cast<int64_t> (lagOffset)) * detectStepWeight, detectStepReload);

    // 9. Period search.
    if (--searchCountdown < 0)
    {
        detectedPeriod = limit (correlator.searchPeriod (detectStep, lagOffset), T (0), maxPeriod);
        searchCountdown = searchIntervalSamples;
    }

    // 10. Splice length.
    T L;
    // While tracking is 0 the detected period is not used and the countdown is held at 8. Once
    // tracking begins, each main splice takes one off: for fast shifts the first seven fade with
    // fraction A, and the eighth reaches 0 and uses B.
    if (tracking == T (0))
    {
        onsetSplices = 8;
        L = fallbackPeriod;
    }
    else
        L = detectedPeriod;

    // True for ratios above 1.1 or below 0.95; smaller shifts fade one table point per sample,
    // over N samples.
    const bool fastShift = intervalRate > T (0.1) || intervalRate < T (-0.05);

    // 11. Main head pair: 0 enters, 1 leaves.
    if (mainFadePosition > N && mainFadeLength < headDelays[0])
        mainSpliceLength = L * T (1.002);
    if (mainSpliceLength < N)
        mainSpliceLength = L * T (1.002);
    if (bandSpliceLength < N)
        bandSpliceLength = L * bandPeriodFactor;

    // Both weights come from one rising curve, read forwards for the entering head and backwards
    // for the leaving one. From position N on no fade runs and head 0 plays alone.
    if (mainFadePosition >= T (0) && mainFadePosition < N)
    {
        if (fastShift)
        {
            T q;
            if (onsetSplices > 0)
                q = spliceFractionA;
            else
            {
                onsetSplices = 0;
                q = spliceFractionB;
            }
            mainFadeLength = mainSpliceLength * q;
            // A detected period of 0 leads to a length of 0; the step N then ends the fade after
            // one sample instead of dividing by zero.
            mainFadeStep = mainFadeLength > T (0) ? N / mainFadeLength : N;
        }
        else
            mainFadeStep = T (1);
        headDelays[1] = limit (headDelays[1], T (0), maxPeriod);
        mainOutput = readHead (mainLine, headDelays[1]) * fade (N - T (1) - mainFadePosition)
                     + readHead (mainLine, headDelays[0]) * fade (mainFadePosition);
        mainFadePosition += mainFadeStep;
        headDelays[1] = std::max (headDelays[1] - intervalRate, T (0));
    }
    else
    {
        headDelays[0] = limit (headDelays[0], T (0), maxPeriod);
        mainOutput = readHead (mainLine, headDelays[0]);
    }
    {
        // Rising heads use up their delay and jump back by one splice length; falling heads lag
        // further behind and jump forward. An octave up at the toe, with a limit of 150 and a
        // length of 400: a head at 149 leaves from 148 because of the offset of -1, and the
        // entering one starts at 548 and moves to 547.
        T p = headDelays[0];
        const bool up = intervalRate > T (0);
        if ((up && p < minHeadDelay + mainFadeLength) || (! up && p > mainSpliceLength + minHeadDelay))
        {
            const T shifted = p + pedalCurve * spliceOffsetFactor;
            headDelays[1] = shifted;
            mainFadePosition = T (0);
            relockPosition = T (0);
            if (onsetSplices > 0)
                --onsetSplices;
            p = up ? shifted + mainSpliceLength : shifted - mainSpliceLength;
        }
        headDelays[0] = limit (p - intervalRate, T (0), headLimit);
    }

    // 12. Band head pair: 2 enters, 3 leaves.
    if (bandFadePosition >= T (0) && bandFadePosition < N)
    {
        if (fastShift)
        {
            // The fade is half as long for a rising shift while tracking is 0: with a scale of
            // 0.25 and a splice length of 800 it takes 200 samples instead of 400.
            bandFadeLength = intervalRate >= T (0) && tracking == T (0)
                                 ? bandCrossfadeScale * bandSpliceLength
                                 : T (2) * bandSpliceLength * bandCrossfadeScale;
            bandFadeStep = bandFadeLength > T (0) ? N / bandFadeLength : N;
        }
        else
            bandFadeStep = T (1);
        headDelays[3] = limit (headDelays[3], T (0), maxPeriod);
        headDelays[2] = limit (headDelays[2], T (0), maxPeriod);
        bandOutput = readHead (bandLine, headDelays[2]) * fade (bandFadePosition)
                     + readHead (bandLine, headDelays[3]) * fade (N - T (1) - bandFadePosition);
        bandFadePosition += bandFadeStep;
        headDelays[3] = std::max (headDelays[3] - intervalRate, T (0));
    }
    else
    {
        headDelays[2] = limit (headDelays[2], T (0), maxPeriod);
        bandOutput = readHead (bandLine, headDelays[2]);
    }
    {
        T p = headDelays[2];
        const bool up = intervalRate > T (0);
        if ((up && p < minHeadDelay + bandFadeLength) || (! up && p > bandSpliceLength + minHeadDelay))
        {
            headDelays[3] = p;
            bandFadePosition = T (0);
            relockPosition = T (0);
            p = up ? p + bandSpliceLength : p - bandSpliceLength;
        }
        headDelays[2] = limit (p - intervalRate, T (0), headLimit);
    }

    // 13. Relock.
    if (tracking < previousTracking)
    {
        relockDelay = limit (relockSamples, T (0), headLimit);
        const T span = std::abs (intervalRate) * relockRampScale;
        // The ramp step is the inverse of the span: an octave up at 48 kHz has a span of 240
        // samples and a step of about 0.0042. Slow shifts hit the limit of 0.01, and a rate of 0
        // takes it without a division.
        relockIncrement = span > T (0) ? limit (T (1) / span, T (0.002), T (0.01)) : T (0.01);
        relockPosition = T (0);
    }
    // The relock position moves at the same rate as the heads, so its pitch matches theirs while
    // it is blended in.
    if (tracking == T (0))
    {
        relockDelay = limit (relockDelay - intervalRate, T (0), headLimit);
        relockPosition += relockIncrement;
        if (relockPosition >= T (1) && relockPosition >= N - T (1))
        {
            // At the end of the ramp the entering heads take the relock position and the leaving
            // ones sit one splice length behind it. The increment of 0 then stops the ramp until
            // tracking falls again.
            headDelays[0] = relockDelay;
            headDelays[1] = relockDelay + mainSpliceLength;
            headDelays[2] = relockDelay;
            headDelays[3] = relockDelay + bandSpliceLength;
            mainFadePosition = bandFadePosition = intervalRate > T (0) ? T (0) : N - T (1);
            relockIncrement = T (0);
            relockPosition = T (0);
            const T span = std::abs (intervalRate) * relockRampScale;
            mainFadeStep = bandFadeStep = span > T (0) ? N / span : T (1);
        }
        const T gIn = fade (relockWeight);
        const T gOut = fade (N - T (1) - relockWeight);
        const T relocked = readHead (mainLine, relockDelay);
        mainOutput = gOut * mainOutput + gIn * relocked;
        bandOutput = gOut * bandOutput + gIn * readHead (bandLine, relockDelay);
        relockWeight = relockPosition;
    }
    // Updated last, so a fall is seen on exactly one sample.
    previousTracking = tracking;
}

// The smoothed pedal crossfades the main voice to its lowpassed copy, fully dark at the toe. The
// band voice is added without that filter.
template <typename T>
QV_ALWAYS_INLINE T ChordWhammyEngine<T>::darken (T sp, T dark) noexcept
{
    const T m = (T (1) - sp) * mainOutput + sp * dark;
    mainOutput = m;
    return m + bandOutput;
}

// The weight of the untoned sum is the cube of the remaining pedal travel: 1 at the heel, 0.125 at
// half pedal and 0 at the toe, where only the toned signal is heard.
template <typename T>
QV_ALWAYS_INLINE T ChordWhammyEngine<T>::shade (T toned, T sum) const noexcept
{
    const T rest = T (1) - pedalFraction;
    const T w = rest * rest * rest;
    return (T (1) - w) * toned + w * sum;
}

// Must follow the last read of the sample, because stores and reads in echoInput and shift count
// from the same write position. The dry line is not among them; it is filled by its own write.
template <typename T>
QV_ALWAYS_INLINE void ChordWhammyEngine<T>::advanceLines() noexcept
{
    mainLine.advance();
    bandLine.advance();
    detectLine.advance();
    echoLine.advance();
}

template class ChordWhammyEngine<float>;
template class ChordWhammyEngine<double>;
