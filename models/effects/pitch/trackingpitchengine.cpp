/*
 * Shifts pitch by letting read heads drift through short delay lines, delayStep samples of delay
 * per input sample, and by jumping them a length derived from the tracked period before they run
 * out of room, with a crossfade over each jump. The input is split into a low and a high band with
 * heads of their own, while a low-passed, level-normalised copy feeds a decimated correlation that
 * finds the period. An onset detector marks attacks, during which a third head close to the write
 * point takes part in the output. Within a sample the order is fixed: guard the heads, store and
 * analyse, run the heads, filter and mix, then advance the lines. The capo and drop-tune engines
 * share all this and differ in their constants, bands and output stage; configure has to run
 * before the first sample.
 */
#include "models/effects/pitch/trackingpitchengine.h"

#include "circuits/framework/forceinline.h"
#include "models/effects/core/fxpairlanes.h"
#include "models/effects/pitch/shifteranalysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace
{
// 1/sqrt(2), the Q of a second-order Butterworth section, written out per type so that the float
// engines use the nearest float instead of narrowing a double.
template <typename T>
constexpr T kButterworthQ = std::is_same_v<T, float> ? T (0.70710677f) : T (0.7071067811865476);

// Both comparisons are false for a NaN, so a NaN comes back unchanged. Callers that turn the
// result into an index have to rule it out first, as guardHeads does for the heads.
template <typename T>
T clampTo (T v, T lo, T hi) noexcept
{
    return v < lo ? lo : (v > hi ? hi : v);
}

template <typename T>
QV_ALWAYS_INLINE T runCascade (FxBiquad<T>* sections, size_t count, T x) noexcept
{
    for (size_t i = 0; i < count; ++i)
        x = sections[i].process (x);
    return x;
}

// Designs the first section of an identical pair from the record (states
// cleared) and copies its coefficients into the second.
template <typename T>
void designPair (FxBiquad<T>& first, FxBiquad<T>& second, FxBiquadSettings<T>& settings)
{
    first.init (settings);
    second.copyCoefficients (first);
}

template <typename T>
void lowpass (FxBiquadSettings<T>& settings, T fs, T hz)
{
    settings.initLowpass (fs, hz, kButterworthQ<T>, T (1));
}

template <typename T>
void highpass (FxBiquadSettings<T>& settings, T fs, T hz)
{
    settings.initHighpass (fs, hz, kButterworthQ<T>, T (1));
}

// The linear read of a line, f P(k + 1) + (1 - f) P(k), at a delay the
// heads keep at or above 0: the line's own read with the two taps found
// from one position, as it runs several times per sample.
template <typename T>
QV_ALWAYS_INLINE T readLine (const FxDelayLine<T>& line, T delay) noexcept
{
    // The delay must be neither negative nor NaN, since the conversion to an unsigned integer is
    // undefined for both, and the buffer must hold at least one sample.
    const auto whole = static_cast<uint64_t> (delay);
    const T f = delay - static_cast<T> (whole);
    const uint64_t n = line.buffer.size();
    const uint64_t k = whole < n ? whole : whole % n;
    const uint64_t w = line.writeIndex;
    // Delay 0 is the sample stored at the write index in this call, and larger delays step
    // backwards with a wrap. With n = 8, w = 2 and delay 5.25, k is 5, i0 = 2 + 8 - 5 = 5 and i1 =
    // 4, so the result is 0.25 * buffer[4] + 0.75 * buffer[5].
    const uint64_t i0 = w >= k ? w - k : w + n - k;
    const uint64_t i1 = i0 == 0 ? n - 1 : i0 - 1;
    return f * line.buffer[i1] + (T (1) - f) * line.buffer[i0];
}

// Two engines' values side by side, the first in lane 0 and the second in
// lane 1.
template <typename T>
using PairLanes = FxPair<T>;

template <typename T>
QV_ALWAYS_INLINE PairLanes<T> pairOf (T first, T second) noexcept
{
    return fxPairOf (first, second);
}

// A pair stored first, second.
template <typename T>
QV_ALWAYS_INLINE PairLanes<T> loadPair (const T* p) noexcept
{
    PairLanes<T> v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// Both engines' cascades of the same length at once, their coefficients
// from the pair's table (a1, a2, b0, b1, b2 of each section, each as a
// pair): each lane makes the products and sums of FxBiquad::process in its
// order, so each lane is what that engine's own cascade gives. Two chains of
// sections would otherwise run one after the other.
template <typename T, size_t N>
QV_ALWAYS_INLINE PairLanes<T> runCascadePair (std::array<FxBiquad<T>, N>& first, std::array<FxBiquad<T>, N>& second,
                                              const T* coefficients, PairLanes<T> x) noexcept
{
#pragma GCC unroll 4
    for (size_t i = 0; i < N; ++i)
    {
        FxBiquad<T>& p = first[i];
        FxBiquad<T>& q = second[i];
        // Each section takes ten values, five coefficients of two lanes each, so k + 2c is the
        // pair of coefficient c.
        const T* k = coefficients + 10 * i;
        const PairLanes<T> z1 = pairOf (p.z1, q.z1);
        const PairLanes<T> z2 = pairOf (p.z2, q.z2);
        // Direct form II: w is the input less the two feedback terms, and the output is formed
        // from w and the old states. The states may therefore be overwritten only after both
        // lines.
        const PairLanes<T> w = x - loadPair (k) * z1 - loadPair (k + 2) * z2;
        x = loadPair (k + 4) * w + loadPair (k + 6) * z1 + loadPair (k + 8) * z2;
        // z2 has to take the old z1 before z1 receives w.
        p.z2 = p.z1;
        q.z2 = q.z1;
        p.z1 = w[0];
        q.z1 = w[1];
    }
    return x;
}

// Both engines' analysis filters at once, when their rings stand at the
// same place (always, once stereo has run from a reset or a configuration;
// a mono stretch moves only the first). Each lane sums its taps in
// FxSymmetricFir::process's order.
template <typename T>
QV_ALWAYS_INLINE PairLanes<T> runFirPair (const FxPitchEnginePairTables<T>& tables, FxSymmetricFir<T>& first,
                                          FxSymmetricFir<T>& second, T x0, T x1) noexcept
{
    const auto length = static_cast<int64_t> (first.ring.size());
    const size_t taps = tables.taps;
    // With rings of different size or position, or with no packed kernel (taps is 0), one set of
    // indices cannot serve both engines, so each filter runs on its own.
    if (length == 0 || taps == 0 || second.ring.size() != first.ring.size()
        || second.ring.writeIndex != first.ring.writeIndex)
        return pairOf (first.process (x0), second.process (x1));
    // Both samples are stored before any tap is read, because the newest sample is part of the
    // first tap.
    first.ring.store (x0);
    second.ring.store (x1);
    const T* p = first.ring.buffer.data();
    const T* q = second.ring.buffer.data();
    const T* kernel = tables.kernel.data();
    const auto w = static_cast<int64_t> (first.ring.writeIndex);
    PairLanes<T> y {};
    // The kernel is symmetric, so tap i weighs the sum of the i-th newest and the i-th oldest
    // sample. The write index holds the newest and the slot after it the oldest. With length 8, 4
    // taps and w = 2, the first run has min(4, 3, 5) = 3 taps and pairs slots (2,3), (1,4), (0,5);
    // then newer wraps from -1 to 7 and the last run pairs (7,6).
    int64_t newer = w, older = w + 1 >= length ? 0 : w + 1;
    // The taps in runs between the places where either position wraps, so
    // that the positions inside a run are plain steps.
    size_t i = 0;
    while (i < taps)
    {
        const auto run = static_cast<size_t> (std::min<int64_t> (
            { static_cast<int64_t> (taps - i), newer + 1, length - older }));
        const T* pn = p + newer;
        const T* qn = q + newer;
        const T* po = p + older;
        const T* qo = q + older;
        const T* k = kernel + 2 * i;
        for (size_t j = 0; j < run; ++j)
            y += loadPair (k + 2 * j) * (pairOf (pn[-static_cast<ptrdiff_t> (j)], qn[-static_cast<ptrdiff_t> (j)])
                                         + pairOf (po[j], qo[j]));
        i += run;
        newer -= static_cast<int64_t> (run);
        older += static_cast<int64_t> (run);
        if (newer < 0)
            newer += length;
        if (older >= length)
            older -= length;
    }
    // The rings move only after the sum, and both together, which keeps their write indices equal
    // for the next call.
    first.ring.advance();
    second.ring.advance();
    return y;
}
} // namespace

//==============================================================================
template <typename T>
FxCapoEngineSettings<T> FxCapoEngineSettings<T>::fresh (T fs) noexcept
{
    FxCapoEngineSettings s;
    // Unit ratio means a delayStep of 0, so a fresh capo engine does not shift until a ratio is
    // set.
    s.sampleRate.set (fs);
    s.ratio.set (T (1));
    s.minFrequency.set (T (100));
    return s;
}

template <typename T>
FxDropTuneEngineSettings<T> FxDropTuneEngineSettings<T>::fresh (T fs) noexcept
{
    FxDropTuneEngineSettings s;
    s.sampleRate.set (fs);
    s.level.set (T (1));
    return s;
}

//==============================================================================
template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::clearSignalState() noexcept
{
    // Clears what the signal has left behind but not the read delays, the period or the history
    // index, which belong to configureForRate. Both rebuild and reset end here.
    for (auto& s : preFilter)
        s.z1 = s.z2 = T (0);
    for (auto& s : lowBandFilter)
        s.z1 = s.z2 = T (0);
    for (auto& s : highBandFilter)
        s.z1 = s.z2 = T (0);
    for (auto& s : outputFilter)
        s.z1 = s.z2 = T (0);
    weightSmoother.state = T (0);
    follower.level = T (0);

    previousInput = peak = threshold = T (0);
    refreshCountdown = holdCountdown = T (0);
    stable = T (1);
    decimationCounter = 0;
    currentSum = delayedSum = currentAverage = delayedAverage = T (0);
    history.fill (T (0));
    correlation.fill (T (0));
    // With 0 the first sample after a clear already runs the period search. The correlation is
    // still empty then, so the search settles on lag 0 and the period becomes correlationOffset
    // until the next search.
    searchCountdown = 0;

    crossfadePosition = highCrossfadePosition = T (0);
    // Jumps of 0 lie below the window length, so runHeads computes both afresh on its next sample.
    spliceJump = highSpliceJump = T (0);
    forcedSplices = 0;
    transientFade = previousTransientFade = T (0);
    wasStable = T (0);
    // The guards are divisors in n / spliceGuard and limits in the splice tests, so they start at
    // 1 and not at 0.
    spliceGuard = highSpliceGuard = T (1);
    crossfadeStep = highCrossfadeStep = T (1);
    lowSpliced = highSpliced = false;
}

template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::rebuild()
{
    // Puts the lines, the curve and the kernel back to their default-constructed state.
    // configureForRate has to size them again before another sample runs, since readLine needs a
    // filled table and nonempty lines.
    signalLine = FxDelayLine<T>();
    highLine = FxDelayLine<T>();
    analysisLine = FxDelayLine<T>();
    crossfadeTable = FxDelayLine<T>();
    analysisFilter = FxSymmetricFir<T>();
    crossfadeWindow = FxWindow<T>();
    clearSignalState();
}

template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::reset() noexcept
{
    // Coefficients and design ids are left alone, so pair tables packed earlier still match this
    // engine after a reset.
    signalLine.resetFrom (signalLine);
    highLine.resetFrom (highLine);
    analysisLine.resetFrom (analysisLine);
    analysisFilter.reset();
    clearSignalState();
}

template <typename T, FxPitchVariant V>
template <class Settings>
void FxTrackingPitchEngine<T, V>::configureForRate (Settings& settings, T rate, T lineLength, T windowPoints)
{
    fs = rate;
    // One sample more than asked for leaves room for the second tap of the linear read; a negative
    // length counts as 0. For the capo at 48 kHz and 100 Hz this is 32 / 100 * 48000 + 1 = 15361,
    // well past the 7500 samples of maxPeriod to which the heads are held.
    const auto length = static_cast<uint64_t> (std::max<long long> (std::llround (lineLength), 0)) + 1;
    signalLine.configure (length, FxDelayLinear);
    highLine.configure (length, FxDelayLinear);
    analysisLine.configure (length, FxDelayNoInterpolation);

    // A new id goes with each redesign, so that processPair sees that its packed coefficients are
    // out of date.
    designId = newDesignId();
    lowpass (settings.preFilter, fs, T (10000));
    designPair (preFilter[0], preFilter[1], settings.preFilter);

    // The window of N points and the curve C read from it at a delay:
    // C(0) = 0, C(k) = w(k - 1), C(N) = 1.
    const auto n = static_cast<uint64_t> (std::max<long long> (std::llround (windowPoints), 2));
    // The rounded length, at least 2, is the one used from here on, so that crossfade positions
    // and the table agree. At 48 kHz it is 480 for the capo at 100 Hz and 800 for drop tune.
    windowLength = static_cast<T> (n);
    fxBuildSpliceCurve (crossfadeWindow, crossfadeTable, fs, n);

    FxSymmetricFirSettings<T> fir;
    fir.init (fs, T (1000), 40);
    analysisFilter = FxSymmetricFir<T>();
    analysisFilter.configureSincLowpass (fir);

    FxEnvelopeFollowerSettings<T> fol;
    fol.init (fs, T (1), T (500), T (1));
    follower.configure (fol);

    refreshTime = T (0.08) * fs;
    thresholdFactor = T (1.78);
    holdTime = T (0.021) * fs;
    // Both branches give an analysis rate of 12 kHz at 48 and 96 kHz. The weight is 1 over the
    // factor and the reload is the factor less 1, as the counter passes through 0. The factor must
    // be at least 4, because analyse needs the phases 3 to 0 for its four correlation slices.
    if (fs <= T (48000))
    {
        decimation = 4;
        decimationWeight = T (0.25);
        counterReload = 3;
    }
    else
    {
        decimation = 8;
        decimationWeight = T (0.125);
        counterReload = 7;
    }
    searchInterval = fxSaturatingCast<int32_t> (T (0.05) * fs);
    maxPeriod = T (0.15625) * fs;
    // A quarter of maxPeriod, 1875 samples at 48 kHz, the same value the NaN fallbacks use.
    period = T (0.0390625) * fs;
    initialReadDelay = T (0.09166667) * fs;
    initialFadingDelay = T (0.05416667) * fs;
    readDelay = highReadDelay = initialReadDelay;
    fadingDelay = highFadingDelay = initialFadingDelay;
    jumpFactor = T (1.002);
    historyIndex = kLags - 1;
}

// The two corners are independent: the bands may overlap, as with 6000 and 5000 Hz in the first
// capo row, or leave a gap, as with 2360 and 2500 Hz in the first drop-tune row. Each band gets
// four identical sections in two pairs.
template <typename T, FxPitchVariant V>
template <class Settings>
void FxTrackingPitchEngine<T, V>::designBands (Settings& settings, T lowpassHz, T highpassHz)
{
    const T lp = lowpassHz;
    const T hp = highpassHz;
    lowpass (settings.lowBand1, fs, lp);
    lowpass (settings.lowBand2, fs, lp);
    highpass (settings.highBand1, fs, hp);
    highpass (settings.highBand2, fs, hp);
    designId = newDesignId();
    designPair (lowBandFilter[0], lowBandFilter[1], settings.lowBand1);
    designPair (lowBandFilter[2], lowBandFilter[3], settings.lowBand2);
    designPair (highBandFilter[0], highBandFilter[1], settings.highBand1);
    designPair (highBandFilter[2], highBandFilter[3], settings.highBand2);
}

template <typename T, FxPitchVariant V>
template <class Settings>
void FxTrackingPitchEngine<T, V>::designOutput (Settings& settings, T lowpassHz)
{
    designId = newDesignId();
    lowpass (settings.outputBand, fs, lowpassHz);
    designPair (outputFilter[0], outputFilter[1], settings.outputBand);
}

// During a crossfade p stays below n, so the outgoing side's n - 1 - p can fall to just above -1.
// Without the lower limit that would reach the unsigned conversion in readLine as a negative
// number.
template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE T FxTrackingPitchEngine<T, V>::crossfadeCurve (T position) const noexcept
{
    // The table reads linearly; positions just below 0 read C (0).
    return readLine (crossfadeTable, position > T (0) ? position : T (0));
}

template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::trackPeriod() noexcept
{
    std::array<T, kLags> lags;
    // Each slice of kLagSlice lags sits at a stride of kSliceStride, so this gathers the lags
    // without the filler between slices. The padding may hold partial sums and must not enter the
    // search.
    for (int i = 0; i < kLags; ++i)
        lags[static_cast<size_t> (i)] = correlation[static_cast<size_t> ((i / kLagSlice) * kSliceStride + i % kLagSlice)];
    // The largest correlation (only values above 0 count) and the first lag
    // within 98 % of it, climbed to its local peak.
    T best = T (0);
    int m = 0;
    for (int i = 0; i < kLags; ++i)
        if (lags[static_cast<size_t> (i)] > best)
        {
            best = lags[static_cast<size_t> (i)];
            m = i;
        }
    // A note correlates almost equally well at multiples of its period, and the first lag close to
    // the maximum keeps the shortest of them. If the best value is 10 at lag 300 and lag 150
    // reaches 9.9, the limit is 9.8 and lag 150 is taken. With nothing above 0 no lag passes and b
    // stays 0.
    const T t = T (0.98) * best;
    int b = 0;
    for (int i = 0; i <= m; ++i)
        if (lags[static_cast<size_t> (i)] > t)
        {
            b = i;
            break;
        }
    // The first lag over the limit usually lies on the rising side of a peak, and the parabola
    // below needs the peak itself.
    while (b < kLags - 1 && lags[static_cast<size_t> (b + 1)] > lags[static_cast<size_t> (b)])
        ++b;
    const T c = lags[static_cast<size_t> (b)];
    const T f = b == 0 ? T (0) : lags[static_cast<size_t> (b - 1)];
    const T d = b == kLags - 1 ? T (0) : lags[static_cast<size_t> (b + 1)];
    // Curvature of the parabola through the peak and its neighbours, where a missing neighbour
    // counts as 0. Three equal values give 0, which is replaced to avoid dividing by it.
    T q = T (2) * c - d - f;
    if (q == T (0))
        q = T (1);
    const T dec = static_cast<T> (decimation);
    // Lag b counts decimated steps beyond correlationOffset, and the last term moves to the top of
    // the parabola. With dec = 4, b = 100, f = 8, c = 10 and d = 9, q is 3 and the shift is 4 * 1
    // / 6 = 0.67, so the period is correlationOffset + 400.67 samples.
    const T p = dec * static_cast<T> (b) + correlationOffset + dec * (d - f) / (T (2) * q);
    // A NaN from a poisoned correlation takes the fallback of step 1.
    period = p == p ? clampTo (p, T (0), maxPeriod) : maxPeriod * T (0.25);
    searchCountdown = searchInterval;
    // Every search starts from an empty sum, so an estimate reflects only the 0.05 s since the
    // previous one and old notes do not linger.
    correlation.fill (T (0));
}

// Runs before anything else in a sample. A NaN would pass through clampTo and then be converted to
// a buffer index in readLine.
template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE void FxTrackingPitchEngine<T, V>::guardHeads() noexcept
{
    // 1. NaN guard of the heads and the period.
    if (std::isnan (readDelay))
        readDelay = initialReadDelay;
    if (std::isnan (highReadDelay))
        highReadDelay = initialReadDelay;
    if (std::isnan (fadingDelay))
        fadingDelay = initialFadingDelay;
    if (std::isnan (highFadingDelay))
        highFadingDelay = initialFadingDelay;
    if (std::isnan (period))
        period = maxPeriod * T (0.25);
}

template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE void FxTrackingPitchEngine<T, V>::analyse (T a, T h, T l) noexcept
{
    // The lines are written here but advanced only in advanceLines, so that delay 0 means this
    // very sample for all the reads in between. The high band is scaled by weight on the way in;
    // at weight 0 its line receives silence.
    signalLine.store (a);
    highLine.store (weight * h);
    analysisLine.store (follower.normalise (l));

    // 6. Onset detector.
    {
        // The detector watches the step between neighbouring samples, not the level, so a loud
        // steady note passes while a sudden attack stands out.
        const T d = previousInput - a;
        previousInput = a;
        const T e = T (4) * std::abs (d);
        peak = std::max (peak, e);
        refreshCountdown -= T (1);
        if (refreshCountdown < T (0))
        {
            // Every 0.08 s the threshold becomes 1.78 times the largest step of the block just
            // ended. The peak already includes the current step, so the threshold is at least 1.78
            // e here and no onset can fire on the sample of a refresh.
            refreshCountdown = refreshTime;
            threshold = peak * thresholdFactor;
            peak = T (0);
        }
        // The fixed floor matters after silence, when the threshold is 0 and the faintest noise
        // would otherwise count as an onset.
        if (e > threshold && e > T (3.16228e-4))
        {
            stable = T (0);
            holdCountdown = holdTime;
            if constexpr (isCapo)
                threshold = T (4) * d;
            else
            {
                // Restarts the block with a threshold of 4 * 1.78 = 7.12 times the peak seen so
                // far, so the rest of the same attack does not fire again and again.
                refreshCountdown = refreshTime;
                threshold = T (4) * peak * thresholdFactor;
                peak = T (0);
            }
        }
        // stable stays 0 for the hold time after the latest onset, 1008 samples at 48 kHz; a new
        // onset within it starts the hold again.
        holdCountdown -= T (1);
        if (holdCountdown < T (0))
        {
            stable = T (1);
            holdCountdown = T (0);
        }
    }

    // 7. Decimated current and delayed analysis streams.
    if (decimationCounter <= 0)
    {
        // The finished block is latched before the sums restart with the current sample. At a
        // factor of 4, this sample and the next three each add a quarter, which gives a plain
        // average of four.
        currentAverage = currentSum;
        delayedAverage = delayedSum;
        decimationCounter = counterReload;
        currentSum = decimationWeight * FxDelayLine<T>::readInteger (analysisLine, T (0));
        delayedSum = decimationWeight * FxDelayLine<T>::readInteger (analysisLine, correlationOffset);
        // The index walks downwards, so rising offsets from it lead to older averages and the
        // offset is directly the lag.
        if (--historyIndex < 0)
            historyIndex = kLags - 1;
    }
    else
    {
        --decimationCounter;
        currentSum += decimationWeight * FxDelayLine<T>::readInteger (analysisLine, T (0));
        delayedSum += decimationWeight * FxDelayLine<T>::readInteger (analysisLine, correlationOffset);
        // The second copy, kLags further on, lets the correlation read kLags values in one stretch
        // from any index. Repeating the write within a block stores the same value. The new slot
        // is lag 0, which is read in phase 0, the last of the block, after it has been filled.
        history[static_cast<size_t> (historyIndex)] = history[static_cast<size_t> (historyIndex + kLags)] = delayedAverage;
    }

    // 8. One slice of the correlation per phase; the period search every
    // searchInterval + 1 samples.
    if (decimationCounter <= 3)
    {
        // Each phase adds the products of a quarter of the lags, which spreads the cost over four
        // samples. At a factor of 8 the counts 7 to 4 do nothing here.
        const int phase = decimationCounter;
        T* const acc = correlation.data() + phase * kSliceStride;
        const T* const h = history.data() + historyIndex + phase * kLagSlice;
        if (shifterlanes::wide)
            shifterlanes::multiplyAddWide<T, kSliceStride> (acc, h, currentAverage);
        else
            shifterlanes::multiplyAdd<T, kSliceStride> (acc, h, currentAverage);
    }
    if (--searchCountdown < 0)
        trackPeriod();
}

// Uses the stable flag and the period that analyse has just updated and reads the samples it has
// just stored, so it must follow analyse in the same sample. It returns the two bands unfiltered.
template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE void FxTrackingPitchEngine<T, V>::runHeads (T& aOut, T& hOut) noexcept
{
    const T n = windowLength;
    // The change of delay per sample, the pitch ratio less 1. Ratio 2 gives 1, and the head nears
    // the write point by one sample per sample; ratio 0.5 gives -0.5, and it falls behind.
    const T s = delayStep;

    // Heads. 1. The grain of this sample.
    T g = period;
    if (stable == T (0))
    {
        // At an attack the measured period still belongs to the old note, so the grain falls back
        // to a fixed length. The count is renewed on each unstable sample, so the eight splices
        // with the forced guard factor are counted from the end of the hold.
        forcedSplices = 8;
        g = fallbackPeriod;
    }

    // 2. Jump lengths.
    if (crossfadePosition > n && spliceGuard < readDelay)
        spliceJump = jumpFactor * g;
    // A jump shorter than the window is replaced at once; otherwise the length stays fixed while a
    // crossfade runs, as the guard and the step are derived from it.
    if (spliceJump < n)
        spliceJump = jumpFactor * g;
    if (highSpliceJump < n)
        highSpliceJump = highJumpFactor * g;

    // 3. Low band.
    if (crossfadePosition >= T (0) && crossfadePosition < n)
    {
        // One semitone is already over the limit, with s about 0.059 up and -0.056 down. Smaller
        // shifts fade at one window point per sample.
        if (s > T (0.05) || s < T (-0.05))
        {
            T factor;
            if (forcedSplices > 0)
                factor = forcedGuardFactor;
            else
            {
                forcedSplices = 0;
                factor = guardFactor;
            }
            // The guard is the length of the crossfade in samples and the step spreads the window
            // over it. With n = 480, a jump of 1600 and a factor of 0.5, the guard is 800 and the
            // step 0.6, which takes 800 samples.
            spliceGuard = factor * spliceJump;
            crossfadeStep = n / spliceGuard;
        }
        else
            crossfadeStep = T (1);
        if constexpr (isCapo)
            crossfadeStep = clampTo (crossfadeStep, minStep, maxStep);
        fadingDelay = clampTo (fadingDelay, T (0), maxPeriod);
        const T p = crossfadePosition;
        aOut = readLine (signalLine, fadingDelay) * crossfadeCurve (n - T (1) - p) + readLine (signalLine, readDelay) * crossfadeCurve (p);
        crossfadePosition += crossfadeStep;
        // The fading head moves at the same speed as the main one, so both sound at the shifted
        // pitch during the crossfade and keep their distance of one jump.
        fadingDelay -= s;
        if (fadingDelay < T (0))
            fadingDelay = T (0);
    }
    else
    {
        readDelay = clampTo (readDelay, T (0), maxPeriod);
        aOut = readLine (signalLine, readDelay);
    }

    // 4. Low-band splice.
    {
        T r = readDelay;
        lowSpliced = false;
        // Shifting up, the head must jump back while the old position still has room for the whole
        // fade: it uses up s times the guard, which for s up to 1 leaves about the margin.
        if (s > T (0) && r < spliceMargin + spliceGuard)
        {
            fadingDelay = isCapo ? r + weightCurve * fadeOffset : r;
            // The new position is taken from fadingDelay and not from the old read delay, so that
            // the heads are exactly one jump apart even when the capo has moved the fading head.
            r = fadingDelay + spliceJump;
            lowSpliced = true;
        }
        else if (s <= T (0) && r > spliceJump + spliceMargin)
        {
            fadingDelay = isCapo ? r + weightCurve * fadeOffset : r;
            r = fadingDelay - spliceJump;
            lowSpliced = true;
        }
        if (lowSpliced)
        {
            crossfadePosition = T (0);
            transientFade = T (0);
            --forcedSplices;
        }
        readDelay = r - s;
        // A head cannot read samples that have not arrived yet, so it waits at delay 0.
        if (readDelay < T (0))
            readDelay = T (0);
    }

    // 5. High band.
    if (highCrossfadePosition >= T (0) && highCrossfadePosition < n)
    {
        if (s > T (0.1) || s < T (-0.05))
        {
            highSpliceGuard = highGuardFactor * highSpliceJump;
            // The high band fades for twice as long unless an upward shift meets an attack, where
            // the short fade keeps the attack crisp.
            if (s < T (0) || stable != T (0))
                highSpliceGuard *= T (2);
            highCrossfadeStep = n / highSpliceGuard;
        }
        else
            highCrossfadeStep = T (1);
        highFadingDelay = clampTo (highFadingDelay, T (0), maxPeriod);
        highReadDelay = clampTo (highReadDelay, T (0), maxPeriod);
        const T p = highCrossfadePosition;
        hOut = readLine (highLine, highFadingDelay) * crossfadeCurve (n - T (1) - p) + readLine (highLine, highReadDelay) * crossfadeCurve (p);
        highCrossfadePosition += highCrossfadeStep;
        highFadingDelay -= s;
        if (highFadingDelay < T (0))
            highFadingDelay = T (0);
    }
    else
    {
        highReadDelay = clampTo (highReadDelay, T (0), maxPeriod);
        hOut = readLine (highLine, highReadDelay);
    }

    // 6. High-band splice.
    {
        T r = highReadDelay;
        highSpliced = false;
        if (s > T (0) && r < spliceMargin + highSpliceGuard)
        {
            highFadingDelay = r;
            r += highSpliceJump;
            highSpliced = true;
        }
        else if (s <= T (0) && r > highSpliceJump + spliceMargin)
        {
            highFadingDelay = r;
            r -= highSpliceJump;
            highSpliced = true;
        }
        if (highSpliced)
        {
            highCrossfadePosition = T (0);
            transientFade = T (0);
        }
        highReadDelay = r - s;
        if (highReadDelay < T (0))
            highReadDelay = T (0);
    }

    // 7. Onset head.
    if (stable < wasStable)
    {
        transientDelay = transientStartDelay;
        transientFadeStep = T (1) / (std::abs (s) * transientFadeBase);
        // The limits also turn the infinite step of a zero shift into 0.01.
        if constexpr (isCapo)
            transientFadeStep = clampTo (transientFadeStep, T (0.002), T (0.01));
        transientFade = T (0);
    }
    if (stable == T (0))
    {
        transientDelay -= s;
        if (transientDelay < T (0))
            transientDelay = T (0);
        transientFade += transientFadeStep;
        if (transientFade >= T (1) && (! isCapo || transientFade >= n - T (1)))
        {
            // The onset head's position becomes that of both bands, with the fading heads one jump
            // behind. For a downward shift the position n - 1 gives the fading head the weight
            // C(0) = 0, so the new heads carry the sound at once; for an upward shift a full
            // crossfade starts.
            readDelay = highReadDelay = transientDelay;
            fadingDelay = transientDelay + spliceJump;
            highFadingDelay = transientDelay + highSpliceJump;
            crossfadePosition = highCrossfadePosition = s > T (0) ? T (0) : n - T (1);
            crossfadeStep = highCrossfadeStep = n / (std::abs (s) * transientFadeBase);
            transientFadeStep = T (0);
            transientFade = T (0);
            // The new heads are heard at once: no longer a silent splice.
            lowSpliced = highSpliced = false;
        }
        // The blend uses the fade of the sample before. When the heads are taken over, aOut and
        // hOut were still read at the old positions, so this sample completes the old blend and
        // the next one, with a fade of 0, hears the new heads alone.
        const T f = previousTransientFade;
        if constexpr (isCapo)
        {
            const T in = crossfadeCurve (f);
            const T out = crossfadeCurve (n - T (1) - f);
            aOut = readLine (signalLine, transientDelay) * in + out * aOut;
            hOut = readLine (highLine, transientDelay) * in + out * hOut;
        }
        else
        {
            aOut = readLine (signalLine, transientDelay) * f + (T (1) - f) * aOut;
            hOut = readLine (highLine, transientDelay) * f + (T (1) - f) * hOut;
        }
        previousTransientFade = transientFade;
    }
    // Kept for the edge test above, so it must be updated after that test.
    wasStable = stable;
}

template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE T FxTrackingPitchEngine<T, V>::mixOutput (T sum, T y) noexcept
{
    // Blends the filtered and the unfiltered sum. Drop tune sets weight to 1 and so passes only
    // the filtered one.
    return (weight * y + (T (1) - weight) * sum) * levelGain;
}

template <typename T, FxPitchVariant V>
QV_ALWAYS_INLINE void FxTrackingPitchEngine<T, V>::advanceLines() noexcept
{
    signalLine.advance();
    highLine.advance();
    analysisLine.advance();
}

template <typename T, FxPitchVariant V>
T FxTrackingPitchEngine<T, V>::processSample (T x) noexcept
{
    guardHeads();

    // Pre-filter, the two bands and the analysis signal, then the onset
    // detector and the period tracker.
    const T a = runCascade (preFilter.data(), preFilter.size(), x);
    const T h = runCascade (highBandFilter.data(), highBandFilter.size(), a);
    const T l = analysisFilter.process (a);
    analyse (a, h, l);

    T aOut, hOut;
    runHeads (aOut, hOut);

    // Output stage.
    T result;
    if constexpr (isCapo)
    {
        const T w = weightSmoother.process (weight);
        // At weight 0 the low head is heard over its full range while the high line is fed
        // silence; towards weight 1 the low-pass takes over and the high band fills in the top.
        // The cascade runs at any weight, so its states are up to date when the weight rises.
        const T low = (T (1) - w) * aOut + w * runCascade (lowBandFilter.data(), lowBandFilter.size(), aOut);
        const T sum = low + hOut;
        const T y = runCascade (outputFilter.data(), outputFilter.size(), sum);
        // The unfiltered share falls with the cube: weight 0.5 leaves 0.125 of it, weight 1 none.
        const T k = (T (1) - weight) * (T (1) - weight) * (T (1) - weight);
        result = (T (1) - k) * y + k * sum;
    }
    else
    {
        const T sum = runCascade (lowBandFilter.data(), lowBandFilter.size(), aOut) + hOut;
        const T y = runCascade (outputFilter.data(), outputFilter.size(), sum);
        result = mixOutput (sum, y);
    }

    advanceLines();
    return result;
}

template <typename T, FxPitchVariant V>
uint64_t FxTrackingPitchEngine<T, V>::newDesignId() noexcept
{
    static std::atomic<uint64_t> count { 0 };
    // Counting starts at 1, so 0 is not handed out as an id by the first calls. Only uniqueness
    // matters, not the order relative to other memory, so relaxed ordering is enough.
    return count.fetch_add (1, std::memory_order_relaxed) + 1;
}

template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::packPairTables (FxPitchEnginePairTables<T>& tables, const FxTrackingPitchEngine& first,
                                                  const FxTrackingPitchEngine& second) noexcept
{
    size_t section = 0;
    const auto pack = [&] (const auto& p, const auto& q) {
        for (size_t i = 0; i < p.size(); ++i, ++section)
        {
            const T values[2][5] = { { p[i].a1, p[i].a2, p[i].b0, p[i].b1, p[i].b2 },
                                     { q[i].a1, q[i].a2, q[i].b0, q[i].b1, q[i].b2 } };
            // The index matches the loads in runCascadePair: section 2, coefficient b0 (2) and
            // lane 1 land at (10 + 2) * 2 + 1 = 25, the second half of the pair at 20 + 4.
            for (size_t c = 0; c < 5; ++c)
                for (size_t lane = 0; lane < 2; ++lane)
                    tables.coefficients[(section * 5 + c) * 2 + lane] = values[lane][c];
        }
    };
    // The order of packing fixes the offsets that processPair uses. Two pre-filter, four
    // high-band, four low-band and two output sections start at 0, 20, 60 and 100, so a change
    // here must be made there too.
    pack (first.preFilter, second.preFilter);
    pack (first.highBandFilter, second.highBandFilter);
    pack (first.lowBandFilter, second.lowBandFilter);
    pack (first.outputFilter, second.outputFilter);
    static_assert (FxPitchEnginePairTables<T>::kSections == 12);

    // Kernels the table cannot hold side by side leave the analysis
    // filters to run one after the other.
    const auto& p = first.analysisFilter.halfKernel;
    const auto& q = second.analysisFilter.halfKernel;
    tables.taps = p.size() == q.size() && p.size() <= FxPitchEnginePairTables<T>::kMaxTaps ? p.size() : 0;
    for (size_t i = 0; i < tables.taps; ++i)
    {
        tables.kernel[2 * i] = p[i];
        tables.kernel[2 * i + 1] = q[i];
    }
    // Addresses and design ids together identify the contents: another engine or a redesign of the
    // same one leads to a new packing.
    tables.first = &first;
    tables.second = &second;
    tables.firstDesign = first.designId;
    tables.secondDesign = second.designId;
}

template <typename T, FxPitchVariant V>
void FxTrackingPitchEngine<T, V>::processPair (FxPitchEnginePairTables<T>& tables, FxTrackingPitchEngine& first,
                                               FxTrackingPitchEngine& second, T& x0, T& x1) noexcept
{
    if constexpr (isCapo)
    {
        // The capo's output stage, with its smoothed weight and cubic blend, exists only in
        // processSample, so its two engines simply run in turn.
        juce::ignoreUnused (tables);
        x0 = first.processSample (x0);
        x1 = second.processSample (x1);
        return;
    }
    // The steps of processSample, each engine's in its own order; the
    // filters of the two run side by side and the heads one after the other.
    if (tables.first != &first || tables.second != &second || tables.firstDesign != first.designId
        || tables.secondDesign != second.designId)
        packPairTables (tables, first, second);
    const T* k = tables.coefficients.data();
    first.guardHeads();
    second.guardHeads();
    const PairLanes<T> a = runCascadePair (first.preFilter, second.preFilter, k, pairOf (x0, x1));
    const PairLanes<T> h = runCascadePair (first.highBandFilter, second.highBandFilter, k + 20, a);
    const PairLanes<T> l = runFirPair (tables, first.analysisFilter, second.analysisFilter, a[0], a[1]);
    first.analyse (a[0], h[0], l[0]);
    second.analyse (a[1], h[1], l[1]);

    T aOut0, hOut0, aOut1, hOut1;
    // The heads of the two engines stand at different places and take different branches, which
    // rules out sharing lanes here.
    first.runHeads (aOut0, hOut0);
    second.runHeads (aOut1, hOut1);

    const PairLanes<T> sum = runCascadePair (first.lowBandFilter, second.lowBandFilter, k + 60, pairOf (aOut0, aOut1))
                             + pairOf (hOut0, hOut1);
    const PairLanes<T> y = runCascadePair (first.outputFilter, second.outputFilter, k + 100, sum);
    x0 = first.mixOutput (sum[0], y[0]);
    x1 = second.mixOutput (sum[1], y[1]);
    first.advanceLines();
    second.advanceLines();
}

//==============================================================================
namespace
{
// One row of the capo's span table.
struct CapoSpanRow
{
    double lowpassHz, highpassHz, outputHz;
    // Factors of the jump length that give the crossfade length in samples: after an onset, in
    // steady state, and for the high band.
    double forcedGuard, guard, highGuard;
    // correlationOffset is the lower end of the period search. It grows with the span, from 0.0021
    // to 0.033 s, or about 101 to 1584 samples at 48 kHz, so wide shifts splice over longer
    // stretches.
    double correlationOffset, fallbackPeriod, transientStartDelay; // times fs
    double fadeOffset, spliceMarginFactor;                          // times R
};

// Row i belongs to a span of i + 1 semitones.
constexpr CapoSpanRow kCapoSpans[12] = {
    { 6000, 5000, 7000, 0.03, 0.125, 0.03, 0.0021, 0.01603, 0.01042, -0.5, 0.5 },
    { 2000, 2000, 7000, 0.03, 0.125, 0.03, 0.0021, 0.01603, 0.01042, -0.5, 0.5 },
    { 2000, 1500, 7000, 0.125, 0.25, 0.125, 0.0021, 0.01603, 0.01042, -0.5, 0.5 },
    { 2000, 1500, 7000, 0.2, 0.4, 0.2, 0.0021, 0.01603, 0.01042, -0.5, 0.5 },
    { 2000, 1500, 7000, 0.25, 0.5, 0.25, 0.0021, 0.01603, 0.01042, -0.5, 0.5 },
    { 2000, 1500, 7000, 0.25, 0.5, 0.25, 0.0138, 0.01603, 0.01042, -0.5, 0.5 },
    { 2247, 1500, 7000, 0.25, 0.5, 0.25, 0.017, 0.01603, 0.01042, -0.33333, 0.5 },
    { 2247, 1500, 7000, 0.25, 0.5, 0.25, 0.0202, 0.01603, 0.01042, -0.33333, 0.5 },
    { 2247, 1500, 7000, 0.25, 0.5, 0.25, 0.0234, 0.01603, 0.01042, -0.33333, 0.5 },
    { 2247, 1500, 7000, 0.25, 0.5, 0.25, 0.0266, 0.01603, 0.01042, -0.33333, 0.5 },
    { 2247, 1500, 7000, 0.25, 0.5, 0.25, 0.0298, 0.01603, 0.01042, -0.33333, 0.5 },
    { 2400, 1200, 6000, 0.25, 0.5, 0.25, 0.033, 0.02427, 0.02083, -1.0, 0.75 },
};

// Lowpass and highpass of the drop-tune bands for -1 ... -8 semitones.
constexpr double kDropTuneBands[8][2] = {
    { 2360, 2500 }, { 2227, 2500 }, { 2102, 2500 }, { 1984, 2500 },
    { 1873, 2500 }, { 1414, 2000 }, { 1235, 1850 }, { 1071, 1700 },
};
} // namespace

template <typename T>
void FxCapoPitchEngine<T>::applySpan (FxCapoEngineSettings<T>& settings)
{
    // Spans 1 ... 11 have their rows; anything else (0 before the first
    // pitch application among them) takes the row of span 12.
    const T span = this->semitones;
    int row = 11;
    for (int i = 1; i <= 11; ++i)
        if (span == T (i))
            row = i - 1;
    const auto& r = kCapoSpans[row];
    const T fs = this->fs;
    this->designBands (settings, T (r.lowpassHz), T (r.highpassHz));
    this->designOutput (settings, T (r.outputHz));
    this->forcedGuardFactor = T (r.forcedGuard);
    this->guardFactor = T (r.guard);
    this->highGuardFactor = T (r.highGuard);
    this->correlationOffset = T (r.correlationOffset) * fs;
    this->fallbackPeriod = T (r.fallbackPeriod) * fs;
    this->transientStartDelay = T (r.transientStartDelay) * fs;
    this->fadeOffset = T (r.fadeOffset);
    // Based on the crossfade window: at 48 kHz and 100 Hz it is 481 * 0.5 = 240.5 samples, and
    // 360.75 for the last row.
    this->spliceMargin = (fs / minFrequency + T (1)) * T (r.spliceMarginFactor);
    // Records the span whose row is in force, so that configure redesigns the filters only when it
    // differs.
    this->lastSemitones = span;
}

template <typename T>
void FxCapoPitchEngine<T>::configure (FxCapoEngineSettings<T>& settings, int controlInterval)
{
    juce::ignoreUnused (controlInterval);
    bool rateRan = false;
    if (settings.sampleRate.changed)
    {
        settings.sampleRate.apply();
        // The lowest frequency is taken up together with the rate only, because the line and
        // window lengths are built from both. It must be above 0, as it is a divisor here.
        settings.minFrequency.apply();
        const T fs = settings.sampleRate.applied;
        minFrequency = settings.minFrequency.applied;
        this->configureForRate (settings, fs, (T (32) / minFrequency) * fs, fs / minFrequency);

        this->weightSmootherSettings.init (fs, FxOnePoleLowpass, T (5), T (1), T (1));
        this->weightSmoother.configure (this->weightSmootherSettings);

        this->highJumpFactor = T (0.2485);
        // The limits scale with the rate so that they mean the same speed in time. At 48 kHz they
        // are 0.14 and 3.5, which holds a window of 480 points between about 137 and 3429 samples.
        this->minStep = T (6720) / fs;
        this->maxStep = T (168000) / fs;
        this->transientFadeBase = T (0.005) * fs;
        settings.ratio.changed = true;
        rateRan = true;
    }
    if (settings.ratio.changed)
    {
        settings.ratio.apply();
        this->delayStep = settings.ratio.applied - T (1);
    }
    // A new rate calls for the row even at an unchanged span, since its filters, offsets and
    // margin depend on fs. This has to come after the rate block, which sets fs and minFrequency.
    if (rateRan || this->semitones != this->lastSemitones)
        applySpan (settings);
}

template <typename T>
void FxDropTunePitchEngine<T>::configure (FxDropTuneEngineSettings<T>& settings, int controlInterval)
{
    juce::ignoreUnused (controlInterval);
    if (settings.sampleRate.changed)
    {
        settings.sampleRate.apply();
        const T fs = settings.sampleRate.applied;
        // Fixed times stand in for the capo's lowest frequency: at 48 kHz a line of 25600 samples
        // and a window of 800.
        this->configureForRate (settings, fs, fs * T (0.53333336), fs * T (0.016666668));
        this->designOutput (settings, T (8000));
        this->correlationOffset = T (0.033) * fs;
        this->fallbackPeriod = T (0.02427) * fs;
        this->highJumpFactor = T (0.994);
        this->forcedGuardFactor = T (0.75);
        this->guardFactor = T (1.0);
        this->highGuardFactor = T (0.32);
        this->spliceMargin = fs * T (0.016666668) + T (1);
        this->fadeOffset = T (0);
        this->transientStartDelay = T (0.003125) * fs;
        this->transientFadeBase = T (0.001) * fs;
        this->weight = T (1);
        // The level and the bands are flagged again, so that the blocks below run in this same
        // call for the new rate.
        settings.level.changed = true;
        pitchChanged = true;
    }
    if (settings.level.changed)
    {
        settings.level.apply();
        // The knob is used within its travel; a stored value beyond it
        // keeps the nearest end's gain.
        const T level = clampTo (settings.level.applied, T (0), T (1));
        // Linear in decibels over the knob: 0 gives 0.001 (-60 dB), 1 gives about 2 (+6 dB), and
        // unity lies near 0.91.
        this->levelGain = std::pow (T (10), T (3.3) * level - T (3));
    }
    if (pitchChanged)
    {
        const T c = this->semitones;
        // Only the whole steps -1 to -8 have bands of their own; at other values the filters keep
        // their present design.
        for (int i = 1; i <= 8; ++i)
            if (c == T (-i))
                this->designBands (settings, T (kDropTuneBands[i - 1][0]), T (kDropTuneBands[i - 1][1]));
        this->lastSemitones = c;
        pitchChanged = false;
    }
}

// Keeps two engines' heads at the same delay by taking over the source's position after a splice.
// The splice flags hold for one sample, so this belongs between that sample and the next. The move
// is inaudible then, because the crossfade stands at 0 and the new head has the weight C(0) = 0.
template <typename T>
void FxDropTunePitchEngine<T>::alignSplicedHeads (const FxDropTunePitchEngine& source) noexcept
{
    const T s = this->delayStep;
    if (this->lowSpliced)
    {
        const T r = source.readDelay;
        // The source's position is tested with this engine's own guard and jump, so that the
        // adopted head does not splice again straight away.
        const bool settled = s > T (0) ? r >= this->spliceMargin + this->spliceGuard
                                       : r <= this->spliceJump + this->spliceMargin;
        // The range test also turns away a NaN, for which both comparisons are false.
        if (settled && r >= T (0) && r <= this->maxPeriod)
            this->readDelay = r;
    }
    if (this->highSpliced)
    {
        const T r = source.highReadDelay;
        const bool settled = s > T (0) ? r >= this->spliceMargin + this->highSpliceGuard
                                       : r <= this->highSpliceJump + this->spliceMargin;
        if (settled && r >= T (0) && r <= this->maxPeriod)
            this->highReadDelay = r;
    }
}

// The member definitions are in this source file, so each type and variant used elsewhere has to
// be instantiated here, or linking fails.
template class FxTrackingPitchEngine<float, FxPitchVariant::capo>;
template class FxTrackingPitchEngine<double, FxPitchVariant::capo>;
template class FxTrackingPitchEngine<float, FxPitchVariant::dropTune>;
template class FxTrackingPitchEngine<double, FxPitchVariant::dropTune>;
template class FxCapoPitchEngine<float>;
template class FxCapoPitchEngine<double>;
template class FxDropTunePitchEngine<float>;
template class FxDropTunePitchEngine<double>;
template struct FxCapoEngineSettings<float>;
template struct FxCapoEngineSettings<double>;
template struct FxDropTuneEngineSettings<float>;
template struct FxDropTuneEngineSettings<double>;
