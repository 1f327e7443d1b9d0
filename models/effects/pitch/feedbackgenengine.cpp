/*
 * Derives a sustained tone from the pitch of the input and mixes it with the dry signal. Each
 * sample is filtered for an onset detector, then levelled for two period trackers: a block
 * correlation evaluated about every 0.15 s and a counter that times whole cycles. Two voices take
 * turns: an onset that closes the gate swaps them, and the chosen one starts once the hold is over
 * and its envelope is empty. The stages keep the order of processWet, because correlate latches
 * the sums that analyse then replaces and finishSample moves the analysis line on.
 */
#include "models/effects/pitch/feedbackgenengine.h"

#include "circuits/framework/forceinline.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    // NaN takes the lower end.
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// The interval ratios of the four modes: the played note, a fourth, a
// fifth and an octave above (the voice sounds at fundamental / (2 ratio)).
template <typename T>
constexpr T kIntervalRatios[4] = { T (0.5), T (0.3746), T (0.3333), T (0.25) };
} // namespace

// Room for 32 cycles of the lowest frequency plus one sample: 100 Hz at 48000 Hz gives 15360 + 1.
// A frequency that is zero, negative or NaN counts as 100 Hz.
template <typename T>
uint64_t FeedbackGenEngine<T>::analysisLength (T fs, T minimumFrequency) noexcept
{
    const T f = minimumFrequency > T (0) ? minimumFrequency : T (100);
    const auto n = fxSaturatingCast<int32_t> (std::round (T (32) / f * fs));
    return static_cast<uint64_t> (n < 0 ? 0 : n) + 1u;
}

template <typename T>
uint64_t FeedbackGenEngine<T>::dryLength (T fs) noexcept
{
    return FxDelaySettings<T>::lengthFor (fs, T (0.02));
}

// Reserves for the same figures that update and rebuild configure with: 100 Hz, 20 ms and a kernel
// of 40. Raising one of them there means raising it here too.
template <typename T>
void FeedbackGenEngine<T>::reserve (T fs)
{
    analysis.reserve (static_cast<size_t> (analysisLength (fs, T (100))));
    dryLine.reserve (static_cast<size_t> (dryLength (fs)));
    fir.reserve (40);
}

// Clears what the signal left behind and keeps coefficients, step sizes and gains; the dry line is
// not touched. With the countdown at zero, the next sample analyses an empty table, which yields
// the bare correlationLag as the period, 35 samples at 48 kHz.
template <typename T>
void FeedbackGenEngine<T>::clearSignalState() noexcept
{
    for (auto& s : lowpass)
        s.reset();
    for (auto& s : highpass)
        s.reset();
    levelValue = T (0);
    if (fir.ring.size() != 0)
        fir.ring.resetFrom (fir.ring);
    normaliser.reset();
    if (analysis.size() != 0)
        analysis.resetFrom (analysis);

    previousX2 = blockPeak = blockCountdown = threshold = holdCountdown = T (0);
    // Equal values, so the first sample sees no closing gate and does not swap the voices.
    gate = previousGate = 1;

    phaseCounter = 0;
    sum0 = sum1 = mean0 = mean1 = T (0);
    ring.fill (T (0));
    ringIndex = 0;
    accumulators.fill (T (0));
    analysisCountdown = 0;
    detectedPeriod = T (0);

    armed = 0;
    increment = elapsed = T (0);
    crossings = 0;
    targetCount = T (1);
    recordedSpan = cycleSpan = T (0);
    cycleCount = T (1);
    runningMax = runningMin = T (0);

    voices = {};
    selected = 0;
}

// Turns times in seconds into sample counts and sets up the filters for the rate. It runs from
// configure ahead of the range step, which divides the sampleRate set here.
template <typename T>
void FeedbackGenEngine<T>::rebuild (FeedbackGenEngineSettings<T>& s) noexcept
{
    s.sampleRate.apply();
    s.minimumFrequency.apply();
    const T fs = s.sampleRate.applied;
    sampleRate = fs;

    analysis.configure (analysisLength (fs, s.minimumFrequency.applied), FxDelayNoInterpolation);

    FxBiquadSettings<T> lp;
    lp.initLowpass (fs, T (10000), FxBiquadSettings<T>::kButterworthQ, T (1));
    lowpass[0].init (lp);
    lowpass[1].copyCoefficients (lowpass[0]);
    FxBiquadSettings<T> hp;
    hp.initHighpass (fs, T (100), FxBiquadSettings<T>::kButterworthQ, T (1));
    highpass[0].init (hp);
    for (size_t i = 1; i < highpass.size(); ++i)
        highpass[i].copyCoefficients (highpass[0]);

    FxSymmetricFirSettings<T> firSettings;
    firSettings.init (fs, T (1000), 40);
    fir.configureSincLowpass (firSettings);
    FxEnvelopeFollowerSettings<T> normaliserSettings;
    normaliserSettings.init (fs, T (1), T (500), T (1));
    normaliser.configure (normaliserSettings);
    levelValue = T (0);
    // The exponents make the gap to the input shrink to a tenth in 0.2 ms when the level rises and
    // in 0.75 s when it falls, at every rate.
    levelRise = std::pow (T (0.1), T (5000) / fs);
    levelFall = std::pow (T (0.1), T (1.3333333) / fs);

    onsetBlockLength = T (0.08) * fs;
    onsetThresholdFactor = T (1.78);
    holdLength = T (0.3) * fs;
    // Doubling the block above 48 kHz keeps the reach of the lag table: a lag step lasts about 83
    // microseconds both with 4 samples at 48 kHz and with 8 at 96 kHz.
    blockSize = fs <= T (48000) ? 4 : 8;
    blockWeight = T (1) / T (blockSize);
    correlationDelay = T (0.00072916667) * fs;
    correlationLag = static_cast<int> (correlationDelay);
    analysisInterval = static_cast<int> (T (0.15) * fs);
    // 0.999 a sample at 48 kHz, the same time constant at every rate.
    extremeDecay = std::pow (T (0.999), T (48000) / fs);
    cycleStartOffset = T (0.000625) * fs;
    cycleWindow = T (0.01354) * fs;
    shortestCycleSpan = T (0.004167) * fs;
    // The voice bounds grow with the rate above 48 kHz and keep their plain sample counts below
    // it: 96 kHz doubles them, 44.1 kHz leaves them alone.
    const T rateScale = std::max (T (1), fs / T (48000));
    shortestVoicePeriod = kShortestVoicePeriod * rateScale;
    longestVoicePeriod = kLongestVoicePeriod * rateScale;

    detectedPeriod = kInitialPeriod;
    ringIndex = kLags - 1;
    intervalRatio = T (0.5);

    // Raised so that configure applies both again. The range limit is a sample count, so a new
    // rate changes it even when the range in Hz stays the same.
    s.level.changed = true;
    s.range.changed = true;
}

template <typename T>
void FeedbackGenEngine<T>::configure (FeedbackGenEngineSettings<T>& s, unsigned controlInterval) noexcept
{
    juce::ignoreUnused (controlInterval);
    if (s.sampleRate.changed)
        rebuild (s);
    if (s.range.changed)
    {
        s.range.apply();
        // The longest period a voice may have, in samples: 192.7 Hz at 48000 Hz gives about 249. A
        // cycle of the tone takes two such periods, so the lowest tone is half the range, about 96
        // Hz.
        rangeLimit = sampleRate / clampTo (s.range.applied, kLowestRange, kHighestRange);
    }
    s.level.applyTo (level);
}

// Works through the pending changes one kind at a time. A new rate comes first and raises the
// flags of the later branches, so everything that depends on it is derived again in the same call.
template <typename T>
void FeedbackGenEngine<T>::update (FeedbackGenSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        s.engine.sampleRate.set (fs);
        s.engine.level.set (T (1));
        s.engine.minimumFrequency.set (T (100));
        s.engine.range.set (T (272.7));
        // Has to come before configure: the rebuild in there gives the detected period and the
        // ring position their start values, which this clearing sets to zero.
        clearSignalState();
        configure (s.engine, controlInterval);

        s.mix.snap();
        s.crossfader.init (fs, FxMixEqualPower, clampTo (s.mix.current, T (0), T (1)));
        FxCrossfader<T> crossfader;
        crossfader.configure (s.crossfader);
        dryGain = crossfader.dryGain;
        wetGain = crossfader.wetGain;

        FxCrossfadeDelaySettings<T> dry;
        dry.init (fs, T (0.02), T (0.2));
        dryLine.configure (dry);
        requestedDryDelay = 1;
        // The line reads at its delay from the start: fading in from delay 0
        // would play the input 20 ms late for the first 0.2 s.
        dryLine.currentDelay = dryLine.targetDelay = requestedDryDelay;

        s.volume.moving = s.mix.moving = s.range.moving = true;
        s.mode.changed = s.attack.changed = s.release.changed = true;
        // The glides last 0.125 s at the new rate too.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (controlInterval != s.smootherCoeffs.controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.mode.changed)
    {
        s.mode.apply();
        configure (s.engine, controlInterval);
        const int32_t mode = std::clamp<int32_t> (s.mode.applied, 0, 3);
        intervalRatio = kIntervalRatios<T>[mode];
    }

    if (s.volumeThreshold.changed || s.volume.moving)
    {
        s.volumeThreshold.apply();
        s.volume.tick (s.smootherCoeffs);
        const T thresholdValue = s.volumeThreshold.applied;
        // Maps the volume above the threshold onto 0 to 1: with a threshold of 0.2, a volume of
        // 0.6 gives 0.5, and 0.2 or less gives 0.
        const T l = clampTo ((s.volume.current - thresholdValue) / (T (1) - thresholdValue), T (0), T (1));
        if (l != s.engine.level.applied)
            s.engine.level = { l, l, true };
        configure (s.engine, controlInterval);
    }

    if (s.mix.moving)
    {
        s.mix.tick (s.smootherCoeffs);
        const T m = clampTo (s.mix.current, T (0), T (1));
        if (m != s.crossfader.mix.applied)
            s.crossfader.mix.set (m);
        // The engine keeps only the two gains, so a temporary crossfader starts from them, takes
        // the new mix and hands them back.
        FxCrossfader<T> crossfader;
        crossfader.dryGain = dryGain;
        crossfader.wetGain = wetGain;
        crossfader.update (s.crossfader, controlInterval);
        dryGain = crossfader.dryGain;
        wetGain = crossfader.wetGain;
    }

    if (s.range.moving)
    {
        s.range.tick (s.smootherCoeffs);
        if (s.range.current != s.engine.range.applied)
            s.engine.range = { s.range.current, s.range.current, true };
        configure (s.engine, controlInterval);
    }

    const T fs = s.sampleRate.applied;
    if (s.attack.changed)
    {
        s.attack.apply();
        const T samples = clampTo (s.attack.applied, T (0), T (5000)) * T (0.001) * fs;
        // 1500 ms at 48000 Hz is 72000 samples, hence a step of 1/72000. Below one sample the
        // envelope opens in a single step, which also keeps 0 ms from dividing by zero.
        attackStep = samples >= T (1) ? T (1) / samples : T (1);
    }
    if (s.release.changed)
    {
        s.release.apply();
        const T samples = clampTo (s.release.applied, T (0), T (5000)) * T (0.001) * fs;
        // Shorter than a sample (0 ms among them) empties the envelope at once.
        releaseStep = samples >= T (1) ? T (-1) / samples : T (-1);
        // May go as low as -5 when the release step is -1; advanceVoice holds the envelope at
        // zero.
        fastReleaseStep = T (5) * releaseStep;
    }
}

template <typename T>
void FeedbackGenEngine<T>::process (T& a, T& b) noexcept
{
    const T m = (a + b) * T (0.5);
    const T dry = dryTap (m);
    const T wet = processWet (m);
    a = b = wet * wetGain + dry * dryGain;
}

// Picks the period from the correlation gathered since the last call, then empties the table, so
// each result rests on recent signal only.
template <typename T>
void FeedbackGenEngine<T>::analysePeriod() noexcept
{
    T best = T (0);
    int b = 0;
    // The strict comparison keeps the shortest lag among equals, and a table without a positive
    // sum leaves lag 0.
    for (int lag = 0; lag < kLags; ++lag)
        if (accumulators[size_t (lag)] > best)
        {
            best = accumulators[size_t (lag)];
            b = lag;
        }
    int k = 0;
    // A periodic signal correlates again at twice its period, so the first lag above 85 % of the
    // best is preferred to a later peak. With 0.9 at lag 100 and 1.0 at lag 200, the search stops
    // on the rise towards lag 100 and the climb below ends at its top.
    const T limit = T (0.85) * best;
    for (int lag = 0; lag <= b; ++lag)
        if (accumulators[size_t (lag)] > limit)
        {
            k = lag;
            break;
        }
    while (k < kLags - 1 && accumulators[size_t (k + 1)] > accumulators[size_t (k)])
        ++k;
    const T before = k > 0 ? accumulators[size_t (k - 1)] : T (0);
    const T at = accumulators[size_t (k)];
    const T after = k < kLags - 1 ? accumulators[size_t (k + 1)] : T (0);
    // A parabola through the peak and its neighbours has its top f / den lags away from k. Values
    // of 0.8, 1.0 and 0.9 give 0.05 / 0.3, a sixth of a lag. Where the three are level den is
    // zero, and one takes its place to keep the division defined.
    const T f = (after - before) * T (0.5);
    T den = T (2) * at - after - before;
    if (den == T (0))
        den = T (1);
    // A lag step is one block, and lag 0 already stands for correlationLag samples because the
    // ring holds the delayed copy. At 48 kHz, k = 100 and a sixth of a lag give 400 + 35 + 0.67,
    // about 435.7 samples or 110 Hz.
    const T period = T (k * blockSize + correlationLag) + T (blockSize) * f / den;
    // Written so that NaN ends at zero as well; a voice that takes a zero period is raised to the
    // shortest one by advanceVoice.
    detectedPeriod = period >= T (0) ? std::min (period, kInitialPeriod) : T (0);

    analysisCountdown = analysisInterval;
    accumulators.fill (T (0));
}

// Times whole cycles inside a short window. A cycle counts when the signal passes 75 % of its
// recent maximum after a dip below 75 % of its recent minimum, so ripple around one peak is not
// counted twice. An onset restarts the window at once; otherwise a new one opens at the next
// counted peak.
template <typename T>
void FeedbackGenEngine<T>::countCycles (T v, bool onset) noexcept
{
    const T hi = std::max (runningMax, v);
    const T lo = std::min (runningMin, v);
    if (targetCount == T (0))
        targetCount = T (1);
    if (onset)
    {
        armed = 1;
        crossings = 1;
        elapsed = cycleStartOffset;
        targetCount = T (1);
        increment = T (1);
    }
    if (v > T (0.75) * hi && armed != 1)
    {
        armed = 1;
        increment = T (1);
        ++crossings;
        // The time is noted at counts that double. With cycles of 150 samples at 48 kHz and a
        // window opened by a peak, counts 1, 2 and 4 note 150, 300 and 600. The window closes
        // after about 650 samples with the target at 8, so cycleCount becomes 4 and 600 / 4 gives
        // 150 again.
        if (T (crossings) >= targetCount)
        {
            recordedSpan = elapsed;
            targetCount *= T (2);
        }
    }
    if (v < T (0.75) * lo)
        armed = 0;
    elapsed += increment;
    if (elapsed > cycleWindow)
    {
        recordedSpan = std::min (recordedSpan, cycleWindow);
        if (recordedSpan > shortestCycleSpan)
            cycleSpan = recordedSpan;
        // The clock now stands still until the next counted peak sets the increment. Counting from
        // -1, that peak arrives at zero and only starts the timing.
        crossings = -1;
        elapsed = T (0);
        armed = 1;
        increment = T (0);
        cycleCount = targetCount * T (0.5);
        targetCount = T (1);
    }
    // Both extremes shrink a little at each sample, so the 75 % marks follow a note as it dies
    // away.
    runningMax = hi * extremeDecay;
    runningMin = lo * extremeDecay;
}

// Halving a period raises the tone by an octave. With a limit of 249 samples, a period of 400
// becomes 200, which is 120 Hz instead of 60 Hz at 48 kHz. The bounded count ends the loop for any
// value.
template <typename T>
void FeedbackGenEngine<T>::halveBelowRangeLimit (T& period) const noexcept
{
    for (int i = 0; i < kMaxHalvings && period > rangeLimit; ++i)
        period *= T (0.5);
}

// Called only at an envelope of zero, so the change of pitch is not heard. The reference keeps the
// pitch the voice began with, while tracked follows the measurements from there.
template <typename T>
void FeedbackGenEngine<T>::startVoice (FeedbackGenVoice<T>& voice) noexcept
{
    voice.period = voice.reference = voice.tracked = intervalRatio * detectedPeriod;
    voice.step = attackStep;
    // The reference passes the same bounds as the period, so the two stay
    // alike and the drift check below compares like with like.
    voice.reference = clampTo (voice.reference, shortestVoicePeriod, longestVoicePeriod);
    halveBelowRangeLimit (voice.reference);
}

// Moves a voice on by one sample and returns its waveform without the envelope. A measurement
// within 0.7 % of the tracked period is followed, so a slow bend carries through in small steps
// while a sudden jump is ignored.
template <typename T>
T FeedbackGenEngine<T>::advanceVoice (FeedbackGenVoice<T>& voice, T measured) noexcept
{
    // The ratio tests are written as products: the periods are never
    // negative, and a zero period fails them as its quotient would.
    if (measured > T (0.993) * voice.tracked && measured < T (1.007) * voice.tracked)
        voice.period = voice.tracked = measured;
    voice.period = clampTo (voice.period, shortestVoicePeriod, longestVoicePeriod);
    voice.envelope = clampTo (voice.envelope + voice.step, T (0), T (1));
    halveBelowRangeLimit (voice.period);
    // Holds the voice within about a semitone of its starting pitch: with a reference of 200
    // samples, a period above 211.8 or below 188.8 gives way to the last accepted one.
    if (voice.period > T (1.059) * voice.reference || voice.period < T (0.944) * voice.reference)
        voice.period = voice.last;
    voice.last = voice.period;
    // The division is done only when the period has changed.
    if (voice.period != voice.stepPeriod)
    {
        voice.stepPeriod = voice.period;
        voice.phaseStep = T (1) / voice.period;
    }
    // The phase runs from -1 to 1 in steps of 1 / period, so one cycle lasts two periods: a period
    // of 200 samples at 48 kHz sounds at 120 Hz.
    voice.phase += voice.phaseStep;
    if (voice.phase > T (1))
        voice.phase -= T (2);
    // Spans -1 to 1. The slope of the cubic below is zero at both ends, which takes the corners
    // off, and the peaks come out at 0.05.
    const T y = T (2) * std::abs (voice.phase) - T (1);
    // A triangle rounded by a cubic, without an offset: the tone has no DC
    // to thump as its envelope moves.
    return T (0.075) * y - T (0.025) * y * y * y;
}

template <typename T>
QV_ALWAYS_INLINE T FeedbackGenEngine<T>::condition (T x) noexcept
{
    const T x1 = lowpass[1].process (lowpass[0].process (x));
    const T e = std::abs (x1);
    // The coefficient is the share of the gap to e that is left after this sample: from level 0
    // towards an e of 1, a coefficient of 0.9 would give 0.1.
    levelValue = (levelValue - e) * (e > levelValue ? levelRise : levelFall) + e;
    T x2 = x1;
    for (auto& section : highpass)
        x2 = section.process (x2);
    return x2;
}

template <typename T>
QV_ALWAYS_INLINE bool FeedbackGenEngine<T>::detectOnset (T x2) noexcept
{
    bool onset = false;
    // Onsets: a jump in the slope beyond 1.78 times the last block's peak.
    const T d = previousX2 - x2;
    previousX2 = x2;
    const T a = std::abs (d);
    blockPeak = std::max (blockPeak, a);
    blockCountdown -= T (1);
    if (blockCountdown < T (0))
    {
        blockCountdown = onsetBlockLength;
        // The bar for each 0.08 s block comes from the steepest slope of the block before, so it
        // adapts to the loudness of the playing.
        threshold = onsetThresholdFactor * blockPeak;
        blockPeak = T (0);
    }
    // The fixed floor keeps faint noise from counting as an onset when the threshold is close to
    // zero, as after a silent block.
    if (a > threshold && a > T (0.001))
    {
        onset = true;
        gate = 0;
        // Another onset restarts the 0.3 s hold, so during fast playing the gate stays closed
        // until the last note has lasted that long.
        holdCountdown = holdLength;
        threshold = T (4) * d;
    }
    holdCountdown -= T (1);
    if (holdCountdown < T (0))
    {
        gate = 1;
        holdCountdown = T (0);
    }
    return onset;
}

// Spreads one update of the lag table over the samples of a block to even out the load. It has to
// run before analyse, which overwrites the sums latched here, and it returns whether the block was
// already running because the counter has moved on by then.
template <typename T>
QV_ALWAYS_INLINE bool FeedbackGenEngine<T>::correlate() noexcept
{
    // The block bookkeeping that does not wait for the sample: a new block
    // latches the means of the last one, a running one stores the latched
    // delayed mean in the ring.
    const bool running = phaseCounter > 0;
    if (running)
    {
        --phaseCounter;
        // Stored twice, kLags apart, so the kLags values from ringIndex onwards lie in one piece
        // and the loops below need no wrap.
        ring[size_t (ringIndex)] = ring[size_t (ringIndex + kLags)] = mean1;
    }
    else
    {
        mean0 = sum0;
        mean1 = sum1;
        phaseCounter = blockSize - 1;
        ringIndex = ringIndex == 0 ? kLags - 1 : ringIndex - 1;
    }

    // One 149-lag stretch of the correlation per sample.
    const int first = kLagsPerSample * phaseCounter;
    // In a block of 4 the counter runs 3, 2, 1, 0, so the stretches start at lags 447, 298, 149
    // and 0. Lag 0 comes last, after the newest slot has been filled. A stretch that starts beyond
    // the table is skipped.
    if (first < kLags)
    {
        const int end = std::min (first + kLagsPerSample, kLags);
        const T* __restrict older = ring.data() + ringIndex;
        T* __restrict acc = accumulators.data();
        const T m0 = mean0;
        // Four lags a step: independent updates the compiler packs into
        // vector instructions.
        int lag = first;
        for (; lag + 4 <= end; lag += 4)
        {
            const T p0 = acc[lag] + m0 * older[lag];
            const T p1 = acc[lag + 1] + m0 * older[lag + 1];
            const T p2 = acc[lag + 2] + m0 * older[lag + 2];
            const T p3 = acc[lag + 3] + m0 * older[lag + 3];
            acc[lag] = p0;
            acc[lag + 1] = p1;
            acc[lag + 2] = p2;
            acc[lag + 3] = p3;
        }
        for (; lag < end; ++lag)
            acc[lag] += m0 * older[lag];
    }
    return running;
}

template <typename T>
QV_ALWAYS_INLINE void FeedbackGenEngine<T>::analyse (T x2, bool running) noexcept
{
    // The analysis signal, at unit level, and the block sums of it and of
    // its D-delayed copy.
    const T y = fir.process (x2);
    const T z = normaliser.normalise (y);
    analysis.store (z);
    const T s1 = analysis.at (correlationLag);
    if (running)
    {
        sum0 += blockWeight * z;
        sum1 += blockWeight * s1;
    }
    else
    {
        // The first sample of a block replaces the old sums, which correlate has latched by now.
        sum0 = blockWeight * z;
        sum1 = blockWeight * s1;
    }
}

template <typename T>
QV_ALWAYS_INLINE T FeedbackGenEngine<T>::finishSample (bool onset) noexcept
{
    if (--analysisCountdown < 0)
        analysePeriod();

    countCycles (analysis.at (100), onset);

    // The voices.
    const int g = gate;
    // The cycle time in the units of a voice's period: 600 samples over 4 cycles at a ratio of 0.5
    // give 75.
    const T measured = cycleSpan / cycleCount * intervalRatio;
    // Only the step from open to closed swaps the voices; further onsets during the hold keep the
    // choice.
    if (g - previousGate == -1)
        selected ^= 1;
    auto& voiceA = voices[0];
    auto& voiceB = voices[1];
    const bool quiet = levelValue < T (0.001);

    if (quiet)
        voiceA.step = releaseStep;
    if (selected == 0)
    {
        // While the gate is closed, the chosen voice may still sound from an earlier note and is
        // emptied quickly, whereas the one that played last fades at the normal rate.
        if (g == 0)
        {
            voiceA.step = fastReleaseStep;
            voiceB.step = releaseStep;
        }
        // A voice starts once the note's hold has passed, at the period
        // found by then, never while the gate is still closed.
        if (voiceA.envelope == T (0) && g == 1)
            startVoice (voiceA);
    }
    const T shapeA = advanceVoice (voiceA, measured);

    if (quiet)
        voiceB.step = releaseStep;
    // The same for voice B. Voice A has already advanced, so a step given to it here takes effect
    // at the next sample.
    if (selected == 1)
    {
        if (g == 0)
        {
            voiceB.step = fastReleaseStep;
            voiceA.step = releaseStep;
        }
        if (voiceB.envelope == T (0) && g == 1)
            startVoice (voiceB);
    }
    previousGate = g;
    const T shapeB = advanceVoice (voiceB, measured);

    // Squaring the envelope makes a straight glide gentle near silence: halfway up, a voice has a
    // quarter of its full amplitude.
    const T out = level * (shapeA * voiceA.envelope * voiceA.envelope + shapeB * voiceB.envelope * voiceB.envelope);
    // The line moves on last, so the store and the reads of one sample share the same position.
    analysis.advance();
    return out;
}

template <typename T>
T FeedbackGenEngine<T>::processWet (T x) noexcept
{
    // Until the first rebuild the line has no length and the tone is silent.
    if (analysis.size() == 0)
        return T (0);
    const T x2 = condition (x);
    const bool onset = detectOnset (x2);
    const bool running = correlate();
    analyse (x2, running);
    return finishSample (onset);
}

template <typename T>
QV_ALWAYS_INLINE T FeedbackGenEngine<T>::dryTap (T m) noexcept
{
    if (dryLine.size() == 0)
        return m;
    dryLine.write (m);
    return dryLine.read (requestedDryDelay);
}

template <typename T>
void FeedbackGenEngine<T>::processPair (FeedbackGenEngine& first, T& x0, FeedbackGenEngine& second, T& x1) noexcept
{
    // If either engine is not configured yet, each takes the plain path, with its own input in
    // both arguments so that the mean is that input.
    if (first.analysis.size() == 0 || second.analysis.size() == 0)
    {
        T y0 = x0, y1 = x1;
        first.process (x0, y0);
        second.process (x1, y1);
        return;
    }
    // Stage by stage, one channel beside the other: the two dependency
    // chains (filters, kernel sums) overlap instead of running one after
    // the other. Each channel computes exactly what process would.
    const T d0 = first.dryTap (x0);
    const T d1 = second.dryTap (x1);
    const T c0 = first.condition (x0);
    const T c1 = second.condition (x1);
    const bool o0 = first.detectOnset (c0);
    const bool o1 = second.detectOnset (c1);
    const bool r0 = first.correlate();
    const bool r1 = second.correlate();
    first.analyse (c0, r0);
    second.analyse (c1, r1);
    const T w0 = first.finishSample (o0);
    const T w1 = second.finishSample (o1);
    x0 = w0 * first.wetGain + d0 * first.dryGain;
    x1 = w1 * second.wetGain + d1 * second.dryGain;
}

// Takes over what the settings determine, so a channel can change configuration while it plays.
// The gains, the dry line and its requested delay are not included; the caller copies those
// itself.
template <typename T>
void FeedbackGenEngine<T>::copyConfigurationFrom (const FeedbackGenEngine& other) noexcept
{
    if (&other == this)
        return;
    analysis.adoptGeometry (other.analysis);
    for (size_t i = 0; i < lowpass.size(); ++i)
        lowpass[i].takeCoefficients (other.lowpass[i]);
    for (size_t i = 0; i < highpass.size(); ++i)
        highpass[i].takeCoefficients (other.highpass[i]);
    levelRise = other.levelRise;
    levelFall = other.levelFall;
    normaliser.attack = other.normaliser.attack;
    normaliser.release = other.normaliser.release;
    normaliser.scale = other.normaliser.scale;
    fir.ring.adoptGeometry (other.fir.ring);
    fir.halfKernel = other.fir.halfKernel;

    sampleRate = other.sampleRate;
    onsetBlockLength = other.onsetBlockLength;
    onsetThresholdFactor = other.onsetThresholdFactor;
    holdLength = other.holdLength;
    blockSize = other.blockSize;
    blockWeight = other.blockWeight;
    correlationDelay = other.correlationDelay;
    correlationLag = other.correlationLag;
    analysisInterval = other.analysisInterval;
    extremeDecay = other.extremeDecay;
    cycleStartOffset = other.cycleStartOffset;
    cycleWindow = other.cycleWindow;
    shortestCycleSpan = other.shortestCycleSpan;
    shortestVoicePeriod = other.shortestVoicePeriod;
    longestVoicePeriod = other.longestVoicePeriod;
    intervalRatio = other.intervalRatio;
    rangeLimit = other.rangeLimit;
    level = other.level;
    attackStep = other.attackStep;
    releaseStep = other.releaseStep;
    fastReleaseStep = other.fastReleaseStep;

    // The voices' periods stay the channel's own: they follow the note this
    // channel's detector found.
    ringIndex = other.ringIndex;
}

// Copies first and clears afterwards, so the copied ring position goes back to zero with the rest
// of the signal state. With itself as the source only the clearing is done.
template <typename T>
void FeedbackGenEngine<T>::resetFrom (const FeedbackGenEngine& other) noexcept
{
    if (&other != this)
    {
        copyConfigurationFrom (other);
        analysis.resetFrom (other.analysis);
        fir.ring.resetFrom (other.fir.ring);
    }
    clearSignalState();
}

template struct FeedbackGenEngine<float>;
template struct FeedbackGenEngine<double>;
