#pragma once

#include "circuits/framework/forceinline.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace shifterlanes
{
// acc[j] += h[j] * v for j < N, Bytes at a time.
template <int Bytes, typename T, int N>
QV_ALWAYS_INLINE void multiplyAddLanes (T* __restrict acc, const T* __restrict h, T v) noexcept
{
    typedef T Lanes __attribute__ ((vector_size (Bytes)));
    constexpr int width = int (Bytes / sizeof (T));
    static_assert (N % width == 0);
#pragma GCC unroll 4
    for (int j = 0; j < N; j += width)
    {
        Lanes a, b;
        std::memcpy (&a, acc + j, sizeof (a));
        std::memcpy (&b, h + j, sizeof (b));
        a += b * v;
        std::memcpy (acc + j, &a, sizeof (a));
    }
}

// Sixteen bytes at a time: the build's optimisation level leaves this loop
// scalar otherwise, and it is the shifters' largest cost.
template <typename T, int N>
inline void multiplyAdd (T* __restrict acc, const T* __restrict h, T v) noexcept
{
    multiplyAddLanes<16, T, N> (acc, h, v);
}

// Thirty-two bytes at a time where the processor has the wider registers:
// each lane's product and sum are the narrow form's (separate multiplies and
// adds, no fused ones), in half the instructions.
template <typename T, int N>
__attribute__ ((target ("avx"), noinline)) void multiplyAddWide (T* __restrict acc, const T* __restrict h,
                                                                 T v) noexcept
{
    multiplyAddLanes<32, T, N> (acc, h, v);
}

// Decided once, before any engine runs.
inline const bool wide = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx") != 0;
}();
} // namespace shifterlanes

// The analysis both period-synchronous delay-line shifters run on their
// detector signal: a slope detector that marks onsets, and a decimated
// cross-correlation whose highest early peak gives the signal's period.

// Marks an onset when the detector's slope jumps past the peak of the last
// window times a factor; `tracking` is 0 for a hold time after it, else 1.
template <typename T>
struct ShifterOnsetDetector
{
    T slopePeak = T (0);
    T slopeThreshold = T (0);
    T peakCountdown = T (0);
    T previous = T (0);
    T holdCountdown = T (0);
    T tracking = T (1);

    void reset() noexcept { *this = ShifterOnsetDetector {}; }

    void step (T s, T peakWindowSamples, T peakFactor, T holdSamples) noexcept
    {
        const T diff = previous - s;
        const T slope = std::abs (diff) * T (4);
        previous = s;
        if (slope > slopePeak)
            slopePeak = slope;
        peakCountdown -= T (1);
        if (peakCountdown < T (0))
        {
            peakCountdown = peakWindowSamples;
            slopeThreshold = slopePeak * peakFactor;
            slopePeak = T (0);
        }
        // The floor keeps noise at -70 dB from counting as onsets.
        if (slope > slopeThreshold && slope > T (0.000316228))
        {
            tracking = T (0);
            holdCountdown = holdSamples;
            slopeThreshold = diff * T (4);
        }
        holdCountdown -= T (1);
        if (holdCountdown < T (0))
        {
            tracking = T (1);
            holdCountdown = T (0);
        }
    }
};

// The detector signal summed over blocks of `step` samples, and the products
// of each block's sum with the lagged sums of the last 596 blocks. The lags
// are updated a quarter per sample over a block's last four samples.
template <typename T>
struct ShifterPeriodCorrelator
{
    static constexpr int kLags = 596;
    static constexpr int kRowLags = kLags / 4;
    // Rows padded to whole 32-byte groups, so a row's update is one
    // fixed-length loop; the padding is never read.
    static constexpr int kRowStride = 152;

    // The lagged block sums, each stored twice in a row so that any row of
    // lags from any index reads without a wrap.
    std::array<T, 2 * kLags + kRowStride> history {};
    std::array<T, 4 * kRowStride> correlation {};
    std::array<T, 2> blockSums {};   // the current block: now, lagged
    std::array<T, 2> blockValues {}; // the last whole block
    int32_t historyIndex = kLags - 1;
    int32_t phase = 0;

    T at (int lag) const noexcept
    {
        return correlation[static_cast<size_t> ((lag / kRowLags) * kRowStride + lag % kRowLags)];
    }

    // Everything but the history position.
    void clear() noexcept
    {
        history.fill (T (0));
        correlation.fill (T (0));
        blockSums = {};
        blockValues = {};
        phase = 0;
    }

    // One sample of the two weighted detector taps; `reload` is step - 1.
    void push (T now, T lagged, int32_t reload) noexcept
    {
        if (phase < 1)
        {
            blockValues = blockSums;
            phase = reload;
            blockSums[0] = now;
            blockSums[1] = lagged;
            if (--historyIndex < 0)
                historyIndex = kLags - 1;
        }
        else
        {
            --phase;
            blockSums[0] += now;
            blockSums[1] += lagged;
            history[static_cast<size_t> (historyIndex)] = history[static_cast<size_t> (historyIndex + kLags)] =
                blockValues[1];
        }

        if (phase <= 3)
        {
            T* out = correlation.data() + phase * kRowStride;
            const T* in = history.data() + historyIndex + phase * kRowLags;
            if (shifterlanes::wide)
                shifterlanes::multiplyAddWide<T, kRowStride> (out, in, blockValues[0]);
            else
                shifterlanes::multiplyAdd<T, kRowStride> (out, in, blockValues[0]);
        }
    }

    // The period in samples at the first lag within 2 % of the highest
    // product, climbed to its local peak and refined by a parabola through
    // its neighbours; unclamped. The products start afresh.
    T searchPeriod (T step, T lagOffset) noexcept
    {
        T best = T (0);
        int top = 0;
        for (int m = 0; m < kLags; ++m)
            if (at (m) > best)
            {
                best = at (m);
                top = m;
            }
        int u = 0;
        for (int m = 0; m <= top; ++m)
            if (at (m) > best * T (0.98))
            {
                u = m;
                break;
            }
        while (u < kLags - 1 && at (u + 1) > at (u))
            ++u;
        const T y0 = u > 0 ? at (u - 1) : T (0);
        const T y1 = at (u);
        const T y2 = u < kLags - 1 ? at (u + 1) : T (0);
        const T a = (y2 - y0) * T (0.5);
        T den = T (2) * (a - (y2 - y1));
        if (den == T (0))
            den = T (1);
        correlation.fill (T (0));
        return T (u) * step + lagOffset + a * step / den;
    }
};
