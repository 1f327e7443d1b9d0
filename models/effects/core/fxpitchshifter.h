#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

// One channel of a time-domain pitch shifter. The low-passed input goes into
// a delay line; a read head whose delay shrinks by (ratio - 1) samples per
// sample replays it faster or slower. When the head runs out of room, a
// splice search finds the new head position whose recent waveform matches
// the current one best (minimum sum of absolute differences on a separate
// 1 kHz low-passed, level-normalised analysis copy), and the output
// crossfades from the old head to the new one over a raised-cosine curve.

// The crossfade curve of a splice over n points, C (0) = 0, C (k) = w (k - 1),
// C (n) = 1 with w the rising half-Hann window: made into window, and stored
// backwards into table so that a read at delay t gives C (t). Both must have
// been reserved for n points (n + 1 in the table) to stay off the heap.
template <typename T>
void fxBuildSpliceCurve (FxWindow<T>& window, FxDelayLine<T>& table, T sampleRate, uint64_t n)
{
    FxWindowSettings<T> settings;
    settings.init (sampleRate, FxWindowRisingHalfHann, n);
    window.configure (settings);
    table.configure (n + 1, FxDelayLinear);
    table.buffer[0] = T (1);
    for (uint64_t i = 1; i + 1 <= n; ++i)
        table.buffer[i] = window.table[n - 1 - i];
    table.buffer[n] = T (0);
    table.writeIndex = n;
}

template <typename T>
struct FxPitchShifterSettings
{
    FxBiquadSettings<T> preFilter;   // rewritten by every rebuild
    FxTrackedValue<T> sampleRate;    // its flag alone triggers a rebuild
    FxTrackedValue<T> ratio;         // 2 an octave up, 0.5 an octave down
    FxTrackedValue<T> minFrequency;  // Hz: lowest fundamental; read at a rebuild
    FxTrackedValue<T> searchCoarseness; // 0 .. 1; only `applied` is read

    void init (T fs, T pitchRatio, T lowestHz, T coarseness) noexcept
    {
        preFilter = FxBiquadSettings<T>();
        sampleRate.set (fs);
        ratio.set (pitchRatio);
        minFrequency.set (lowestHz);
        searchCoarseness = { coarseness, coarseness, true };
    }
};

template <typename T>
class FxPitchShifter
{
public:
    using Settings = FxPitchShifterSettings<T>;

    FxDelayLine<T> signalLine;   // linear reads
    FxDelayLine<T> analysisLine; // integer reads
    std::array<FxBiquad<T>, 2> preFilter;
    FxSymmetricFir<T> analysisFilter;
    FxEnvelopeFollower<T> follower;
    FxWindow<T> crossfadeWindow;
    FxDelayLine<T> crossfadeTable; // the crossfade curve C; read at delay t it gives C (t)
    T crossfadePosition = T (0);
    T crossfadeStep = T (0);
    T spliceJump = T (0);
    T readDelay = T (0);
    T fadingDelay = T (0);
    T delayStep = T (0);
    int32_t upperLimit = 0;
    int32_t lowerLimit = 0;
    int32_t compareSpan = 0;
    int32_t searchSpan = 0;
    T farTarget = T (0);
    size_t searchStep = 1;

    // The rates and lowest frequency the rebuild accepts; others are taken
    // at the nearest end (the buffers are bounded by them).
    static constexpr T kMinSampleRate = T (1000);
    static constexpr T kMinFrequencyFloor = T (1);
    static constexpr T kAnalysisCutoff = T (1000);
    static constexpr uint64_t kAnalysisOrder = 40;

    // Sizes every buffer for rebuilds up to `maxSampleRate` with a lowest
    // frequency of at least `minFrequency`, so that a rebuild on the audio
    // thread re-indexes what is there. Call off the audio thread.
    void reserve (T maxSampleRate, T minFrequency)
    {
        const Geometry g = geometry (maxSampleRate, minFrequency);
        signalLine.reserve (static_cast<size_t> (g.lineLength));
        analysisLine.reserve (static_cast<size_t> (g.lineLength));
        crossfadeWindow.reserve (static_cast<size_t> (g.n));
        crossfadeTable.reserve (static_cast<size_t> (g.n + 1));
        analysisFilter.reserve (kAnalysisOrder);
    }

    void updateSettings (Settings& s, unsigned controlInterval)
    {
        juce::ignoreUnused (controlInterval);
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.minFrequency.apply();
            rebuild (s);
            s.ratio.changed = true;
        }
        if (s.ratio.changed)
        {
            s.ratio.apply();
            applyRatio (s.ratio.applied);
        }
    }

    T process (T x) noexcept
    {
        if (signalLine.size() == 0)
            return T (0);
        return processFrom (frontEnd (x));
    }

    // What the front end (pre-filter, analysis filter and level follower)
    // makes of one input sample: the samples both lines store.
    struct Front
    {
        T signal;
        T analysis;
    };

    Front frontEnd (T x) noexcept
    {
        x = preFilter[0].process (x);
        x = preFilter[1].process (x);
        return { x, follower.normalise (analysisFilter.process (x)) };
    }

    // One sample from a front end's output: the lines store it, the heads
    // read and the splice search runs. Shifters configured alike (rate,
    // lowest frequency, coarseness; the ratio may differ) and fed the same
    // input make the same front-end samples, so an owner of several such
    // voices runs the front end of one and hands its output to all, with
    // the same results as process on each. A voice fed this way leaves its
    // own front end untouched.
    T processFrom (const Front& front) noexcept
    {
        if (signalLine.size() == 0)
            return T (0);
        signalLine.store (front.signal);
        analysisLine.store (front.analysis);

        T out;
        const T n = T (crossfadeWindow.table.size());
        if (crossfadePosition >= T (0) && crossfadePosition < n)
        {
            crossfadeStep = T (1);
            if (delayStep > T (0.1) || delayStep < T (-0.05))
            {
                T fadeLength = spliceJump / std::abs (delayStep);
                if (! (fadeLength > T (0)))
                    fadeLength = T (0);
                else if (fadeLength > n)
                    fadeLength = n;
                crossfadeStep = fadeLength > T (0) ? n / fadeLength : std::numeric_limits<T>::infinity();
            }
            const T m = crossfadeTable.read (crossfadePosition);
            const T older = signalLine.read (fadingDelay);
            const T newer = signalLine.read (readDelay);
            crossfadePosition += crossfadeStep;
            fadingDelay -= delayStep;
            if (fadingDelay < T (0))
                fadingDelay = T (0);
            out = (T (1) - m) * older + m * newer;
        }
        else
            out = signalLine.read (readDelay);

        readDelay -= delayStep;
        if (readDelay < T (0))
            readDelay = T (0);

        signalLine.advance();
        analysisLine.advance();
        findSplice();
        return out;
    }

    // The splice check, after the write indices advanced (delay 1 is the
    // newest sample of the analysis line).
    void findSplice() noexcept
    {
        const auto s = static_cast<int32_t> (searchStep);
        if (readDelay <= T (lowerLimit) && delayStep > T (0))
        {
            // Rising: a jump back to between farTarget - searchSpan and
            // farTarget; nearest first, so ties go to the shortest jump.
            crossfadePosition = T (0);
            T best = std::numeric_limits<T>::infinity();
            T target = farTarget;
            for (int32_t d = searchSpan; d >= 0; d -= s)
            {
                const T sum = differenceSum (readDelay, farTarget - T (d), compareSpan, -s);
                if (sum < best)
                {
                    best = sum;
                    target = farTarget - T (d);
                }
            }
            fadingDelay = readDelay;
            readDelay = target;
            spliceJump = target - fadingDelay;
        }
        else if (readDelay > T (upperLimit) && delayStep < T (0))
        {
            // Falling: a jump forward into (compareSpan + 1, searchSpan + compareSpan + 1].
            crossfadePosition = T (0);
            T best = std::numeric_limits<T>::infinity();
            T target = T (searchSpan + compareSpan);
            for (int32_t k0 = 0; k0 < searchSpan; k0 += s)
            {
                const T candidate = T (searchSpan + compareSpan + 1 - k0);
                const T sum = differenceSum (readDelay, candidate, 0, s);
                if (sum < best)
                {
                    best = sum;
                    target = candidate;
                }
            }
            fadingDelay = readDelay;
            readDelay = target;
            spliceJump = fadingDelay - target;
        }
    }

    // The delay of the input at unison from a rebuild, in samples: the read
    // head's start behind the newest sample and the pre-filter's delay of a
    // low note. Splices move the head from there only while the ratio is
    // not 1.
    T restDelay() const noexcept
    {
        return T (lowerLimit + 1) + preFilter[0].groupDelayAtDc() + preFilter[1].groupDelayAtDc();
    }

    // Takes the source's configuration and clears all signal memory; with
    // the channel itself it clears the memory and keeps the heads where
    // they stand.
    void resetFrom (const FxPitchShifter& source)
    {
        if (&source != this)
            *this = source;
        signalLine.resetFrom (signalLine);
        analysisLine.resetFrom (analysisLine);
        preFilter[0].reset();
        preFilter[1].reset();
        analysisFilter.reset();
        follower.reset();
        crossfadeWindow.reset();
        crossfadePosition = crossfadeStep = spliceJump = T (0);
    }

    // The buffer lengths and search geometry a rebuild gives.
    struct Geometry
    {
        T sampleRate, minFrequency;
        uint64_t lineLength;
        uint64_t n;
        int32_t searchSpan, compareSpan;
        size_t searchStep;
    };

    static Geometry geometry (T fs, T f, T coarseness = T (0)) noexcept
    {
        Geometry g;
        g.sampleRate = clampTo (fs, kMinSampleRate, T (4) * fxMaxSampleRate<T>);
        // At least 16 samples per period, so that every span is at least 1.
        g.minFrequency = clampTo (f, kMinFrequencyFloor, g.sampleRate / T (16));
        fs = g.sampleRate;
        f = g.minFrequency;
        g.lineLength = static_cast<uint64_t> (std::lround ((T (8) / f) * fs)) + 1u;
        g.n = static_cast<uint64_t> (std::floor (static_cast<T> (std::lround (fs / f)) * T (0.5)));
        const T c = clampTo (coarseness, T (0), T (1));
        const T G = T (1) / ((T (100) - f) * c + f);
        g.searchSpan = std::max<int32_t> (1, static_cast<int32_t> (G * fs * T (0.625)));
        g.compareSpan = std::max<int32_t> (1, static_cast<int32_t> (G * fs * T (0.375)));
        g.searchStep = fs > T (8000) ? static_cast<size_t> (fs / (T (4000) - T (3500) * c)) : size_t (1);
        return g;
    }

private:
    static T clampTo (T v, T lo, T hi) noexcept
    {
        if (! (v >= lo))
            return lo;
        return v > hi ? hi : v;
    }

    // The analysis line at delay d, the fraction dropped.
    T analysis (T d) const noexcept { return analysisLine.read (d); }

    // The sum over l = first, first + step, ... (down to 0 for a negative
    // step, up to below compareSpan for a positive one) of
    // |analysis (a - l) - analysis (b - l)|: the splice search's measure,
    // which runs a few hundred times per splice. With both delays within the
    // line the integer part of a - l is that of a less l (l is whole, so the
    // subtraction is exact), and the reads become plain indexed loads; the
    // sums are the same numbers as through analysis().
    T differenceSum (T a, T b, int32_t first, int32_t step) const noexcept
    {
        const auto n = static_cast<int64_t> (analysisLine.buffer.size());
        const bool inLine = a >= T (0) && b >= T (0) && a < T (n) && b < T (n) && step != 0;
        T sum = T (0);
        if (! inLine)
        {
            for (int32_t l = first; step < 0 ? l >= 0 : l < compareSpan; l += step)
                sum += std::abs (analysis (a - T (l)) - analysis (b - T (l)));
            return sum;
        }
        const T* buffer = analysisLine.buffer.data();
        const auto w = static_cast<int64_t> (analysisLine.writeIndex);
        const auto ka = static_cast<int64_t> (a), kb = static_cast<int64_t> (b);
        auto at = [&] (int64_t k) noexcept {
            // A delay at or below 0 reads the newest sample, as read() does.
            int64_t i = w - (k > 0 ? k : 0);
            if (i < 0)
                i += n;
            return buffer[i];
        };
        for (int32_t l = first; step < 0 ? l >= 0 : l < compareSpan; l += step)
            sum += std::abs (at (ka - l) - at (kb - l));
        return sum;
    }

    // Ratios beyond 1 + fs / (8 f) would move the head further per sample
    // than the rising search compares behind it; a non-finite one is ignored.
    void applyRatio (T ratio) noexcept
    {
        if (! std::isfinite (ratio))
            return;
        const T maxRatio = T (1) + effectiveRate / (T (8) * effectiveMinFrequency);
        delayStep = clampTo (ratio, T (0), maxRatio) - T (1);
    }

    void rebuild (Settings& s)
    {
        const Geometry g = geometry (s.sampleRate.applied, s.minFrequency.applied, s.searchCoarseness.applied);
        const T fs = g.sampleRate, f = g.minFrequency;
        effectiveRate = fs;
        effectiveMinFrequency = f;

        signalLine.configure (g.lineLength, FxDelayLinear);
        analysisLine.configure (g.lineLength, FxDelayNoInterpolation);

        // Two identical 10 kHz Butterworth sections in cascade.
        auto& pf = s.preFilter;
        pf.design = nullptr;
        pf.smoother = {};
        pf.sampleRate = { fs, pf.sampleRate.applied, true };
        pf.biquadKind = { uint8_t (FxBiquadLowpass), pf.biquadKind.applied, true };
        pf.frequency = { T (10000), pf.frequency.current, true, 0, T (0) };
        pf.gain = { T (0), pf.gain.current, false, 0, T (0) };
        pf.q = { T (0.70710677f), pf.q.applied, true };
        pf.outputGain = { T (1), pf.outputGain.applied, true };
        preFilter[0].reset();
        preFilter[0].update (pf, 1);
        preFilter[1].copyCoefficients (preFilter[0]);

        fxBuildSpliceCurve (crossfadeWindow, crossfadeTable, fs, g.n);

        FxSymmetricFirSettings<T> fir;
        fir.init (fs, kAnalysisCutoff, kAnalysisOrder);
        analysisFilter.configureSincLowpass (fir);

        FxEnvelopeFollowerSettings<T> env;
        env.init (fs, T (10), T (4500), T (1));
        follower.configure (env);

        searchSpan = g.searchSpan;
        compareSpan = g.compareSpan;
        searchStep = g.searchStep;
        lowerLimit = static_cast<int32_t> (g.n) + 1;
        upperLimit = searchSpan + lowerLimit;
        farTarget = fs / f + T (lowerLimit);
        readDelay = fadingDelay = T (lowerLimit + 1);
        crossfadePosition = T (0);
        crossfadeStep = T (0);
        spliceJump = T (0);
    }

    T effectiveRate = T (44100);
    T effectiveMinFrequency = T (60);
};
