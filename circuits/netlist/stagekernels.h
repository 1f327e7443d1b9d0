#pragma once

// The per-sample kernels of netlist circuits. Every member is a straight
// line for one configuration: the configuration's tests are template
// parameters resolved by `if constexpr`, so the sample path holds none.
//
// Precision: pole filters run in double for both sample types (their input
// widened from the float pin or from T); slew stages, tables, the
// transformer, the speaker filters and sums of T values run in T; outputs are
// rounded to float when stored.

#include "circuits/framework/denormal.h"
#include "circuits/framework/forceinline.h"
#include "circuits/netlist/spicecircuit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qv::kernels
{
using transferfilter = polefilter<double, 24>;

// The filter's cascade with each section's terms that do not depend on the
// section's input summed first: the input from the section before then
// enters with one addition (and the denormal guard) instead of three, which
// shortens the chain every sample waits for through a stage. The sum differs
// from the filter's own cascade only in the order of its double roundings
// (about 1e-16 relative per section). It writes the histories the next
// sample reads, as the filter's own cascade does; the oldest tap of each
// block (which that cascade overwrites before it reads it) is left alone.
template <int N>
QV_ALWAYS_INLINE double shortCascade(transferfilter& f, double x, int channel) noexcept
{
    using F = transferfilter;
    constexpr int B = 2;
    constexpr int t = F::kTapStride;
    const double* k = f.active.coefficients;
    double u = f.active.gain * x;
    for (int r = 0; r < N / 2; ++r)
    {
        const double* kr = k + 2 * B * r;
        double* h = f.state + r * F::kSectionStride + channel;
        double* g = h + F::kChannels * F::kHistory;
        const double h0 = h[t], h1 = h[2 * t], g0 = g[t], g1 = g[2 * t];
        h[t] = h1;
        h[2 * t] = u;
        g[t] = g1;
        const double rest = ((kr[1] * h1 + kr[0] * h0) + kr[B] * g0) + kr[B + 1] * g1;
        double y = u + rest;
        y += 0.1;
        y -= 0.1;
        g[2 * t] = y;
        u = y;
    }
    if constexpr ((N & 1) != 0)
    {
        const double* kr = k + 2 * B * (N / 2);
        double* h = f.state + (N / 2) * F::kSectionStride + channel;
        double* g = h + F::kChannels * F::kHistory;
        const double h0 = h[t], g0 = g[t];
        h[t] = u;
        double y = u + (kr[0] * h0 + kr[B] * g0);
        y += 0.1;
        y -= 0.1;
        g[t] = y;
        u = y;
    }
    return u;
}

// The short cascade on the channel pair (c, c + 1), c = 0 or 2, as one SIMD
// pair: each lane runs the scalar routine's operations in its order, so both
// results and all histories equal two calls of shortCascade to the bit.
template <int N>
QV_ALWAYS_INLINE __m128d shortCascadePair(transferfilter& f, __m128d x, int pair) noexcept
{
    using F = transferfilter;
    constexpr int B = 2;
    constexpr int t = F::kTapStride;
    const double* k = f.active.coefficients;
    const __m128d guard = _mm_set1_pd(0.1);
    __m128d u = _mm_mul_pd(_mm_set1_pd(f.active.gain), x);
    for (int r = 0; r < N / 2; ++r)
    {
        const double* kr = k + 2 * B * r;
        double* h = f.state + r * F::kSectionStride + pair;
        double* g = h + F::kChannels * F::kHistory;
        const __m128d h0 = _mm_load_pd(h + t);
        const __m128d h1 = _mm_load_pd(h + 2 * t);
        const __m128d g0 = _mm_load_pd(g + t);
        const __m128d g1 = _mm_load_pd(g + 2 * t);
        _mm_store_pd(h + t, h1);
        _mm_store_pd(h + 2 * t, u);
        _mm_store_pd(g + t, g1);
        const __m128d rest = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(_mm_set1_pd(kr[1]), h1), _mm_mul_pd(_mm_set1_pd(kr[0]), h0)),
                       _mm_mul_pd(_mm_set1_pd(kr[B]), g0)),
            _mm_mul_pd(_mm_set1_pd(kr[B + 1]), g1));
        __m128d y = _mm_add_pd(u, rest);
        y = _mm_sub_pd(_mm_add_pd(y, guard), guard);
        _mm_store_pd(g + 2 * t, y);
        u = y;
    }
    if constexpr ((N & 1) != 0)
    {
        const double* kr = k + 2 * B * (N / 2);
        double* h = f.state + (N / 2) * F::kSectionStride + pair;
        double* g = h + F::kChannels * F::kHistory;
        const __m128d h0 = _mm_load_pd(h + t);
        const __m128d g0 = _mm_load_pd(g + t);
        _mm_store_pd(h + t, u);
        __m128d y = _mm_add_pd(u, _mm_add_pd(_mm_mul_pd(_mm_set1_pd(kr[0]), h0), _mm_mul_pd(_mm_set1_pd(kr[B]), g0)));
        y = _mm_sub_pd(_mm_add_pd(y, guard), guard);
        _mm_store_pd(g + t, y);
        u = y;
    }
    return u;
}

// One sample of a model's transfer filter, bound statically: the short
// cascade for the designs the kernels meet (up to 12 poles, no transition
// running), the filter's own routine for everything else. Left to the
// compiler's inlining: forced into every member it would multiply the code
// of the kernel tables.
inline double transfer(transferfilter& filter, double x, int channel) noexcept
{
    if (filter.transitionRemaining != 0 || static_cast<unsigned>(channel) >= 4u)
        return filter.polefilter<double, 24>::processSample(x, channel);
    switch (filter.active.poleCount)
    {
        case 0: return filter.active.gain * x;
        case 1: return shortCascade<1>(filter, x, channel);
        case 2: return shortCascade<2>(filter, x, channel);
        case 3: return shortCascade<3>(filter, x, channel);
        case 4: return shortCascade<4>(filter, x, channel);
        case 5: return shortCascade<5>(filter, x, channel);
        case 6: return shortCascade<6>(filter, x, channel);
        case 7: return shortCascade<7>(filter, x, channel);
        case 8: return shortCascade<8>(filter, x, channel);
        case 9: return shortCascade<9>(filter, x, channel);
        case 10: return shortCascade<10>(filter, x, channel);
        case 11: return shortCascade<11>(filter, x, channel);
        case 12: return shortCascade<12>(filter, x, channel);
        default: return filter.polefilter<double, 24>::processSample(x, channel);
    }
}

// transfer on the channels pair and pair + 1 (pair 0 or 2) with the inputs
// in the lanes of x: the same results and histories as transfer on the two
// channels one after the other. While a transition runs it is those two
// calls, in that order: the first may end the transition (a crossfade moves
// on the calls of channel 0, a ramp on every call), and the second then
// already plays the short cascade.
inline __m128d transferPair(transferfilter& filter, __m128d x, int pair) noexcept
{
    if (filter.transitionRemaining != 0)
    {
        const double a = filter.polefilter<double, 24>::processSample(_mm_cvtsd_f64(x), pair);
        const double b = transfer(filter, _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)), pair + 1);
        return _mm_set_pd(b, a);
    }
    switch (filter.active.poleCount)
    {
        case 0: return _mm_mul_pd(_mm_set1_pd(filter.active.gain), x);
        case 1: return shortCascadePair<1>(filter, x, pair);
        case 2: return shortCascadePair<2>(filter, x, pair);
        case 3: return shortCascadePair<3>(filter, x, pair);
        case 4: return shortCascadePair<4>(filter, x, pair);
        case 5: return shortCascadePair<5>(filter, x, pair);
        case 6: return shortCascadePair<6>(filter, x, pair);
        case 7: return shortCascadePair<7>(filter, x, pair);
        case 8: return shortCascadePair<8>(filter, x, pair);
        case 9: return shortCascadePair<9>(filter, x, pair);
        case 10: return shortCascadePair<10>(filter, x, pair);
        case 11: return shortCascadePair<11>(filter, x, pair);
        case 12: return shortCascadePair<12>(filter, x, pair);
        default:
        {
            const double a = filter.polefilter<double, 24>::processSample(_mm_cvtsd_f64(x), pair);
            const double b =
                filter.polefilter<double, 24>::processSample(_mm_cvtsd_f64(_mm_unpackhi_pd(x, x)), pair + 1);
            return _mm_set_pd(b, a);
        }
    }
}

// A pin's value pair (left, right) widened to double lanes. Read as two
// floats, not one 8-byte load: most circuits before a stage store their
// channels one at a time, and a load spanning two stores cannot take its
// value from the store buffer, so it waits for both to reach the cache, on
// the chain every sample waits for.
QV_ALWAYS_INLINE __m128d loadPinPair(const float* value) noexcept
{
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(value), _mm_load_ss(value + 1)));
}

QV_ALWAYS_INLINE __m128d pairOf(float a, float b) noexcept
{
    return _mm_set_pd(static_cast<double>(b), static_cast<double>(a));
}

// The two-channel loops run unrolled, so that their per-channel values stay
// in registers rather than going through the stack on the sample's chain.
#define QV_BOTH_CHANNELS _Pragma("GCC unroll 2")

QV_ALWAYS_INLINE double laneHigh(__m128d v) noexcept
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
}

// The roundings between the double lanes and float go through the packed
// conversions: written as two scalar casts, GCC 12 at -O2 vectorises the
// pair of double -> float -> double round trips and then drops the rounding
// altogether.

// Both lanes rounded to float, into a pin's value pair.
QV_ALWAYS_INLINE void storePinPair(__m128d v, float* into) noexcept
{
    _mm_storel_pi(reinterpret_cast<__m64*>(into), _mm_cvtpd_ps(v));
}

// Both lanes as T. The float lanes come out of the register one by one, not
// through an 8-byte store and two loads, so the values stay in registers.
template <typename T>
QV_ALWAYS_INLINE void lanesTo(__m128d v, T* into) noexcept
{
    if constexpr (std::is_same_v<T, float>)
    {
        const __m128 f = _mm_cvtpd_ps(v);
        into[0] = _mm_cvtss_f32(f);
        into[1] = _mm_cvtss_f32(_mm_shuffle_ps(f, f, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    else
    {
        into[0] = _mm_cvtsd_f64(v);
        into[1] = laneHigh(v);
    }
}

// Two T values as double lanes.
template <typename T>
QV_ALWAYS_INLINE __m128d pairFrom(const T* v) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return loadPinPair(v);
    else
        return _mm_loadu_pd(v);
}

// The op-amp rails: -L below -L and for NaN, else at most L.
template <typename T>
inline T clipToRails(T y, T limit) noexcept
{
    return (y < -limit || y != y) ? -limit : std::min(limit, y);
}

// What each stage set runs.
template <stageset S>
struct stagelayout
{
    static constexpr bool inputB = S >= stageset::S6;
    static constexpr bool pathB = S == stageset::S3 || S == stageset::S4 || S == stageset::S5 || S == stageset::S8
                                  || S == stageset::S9 || S == stageset::S10;
    // Sums of the two inputs' filters: in T after rounding each (S6, S7), or
    // in double with input B guarded (S8 to S10).
    static constexpr bool sumInT = S == stageset::S6 || S == stageset::S7;
    static constexpr bool postA = S == stageset::S2 || S == stageset::S5 || S == stageset::S7 || S == stageset::S10;
    static constexpr bool postB = S == stageset::S4 || S == stageset::S5 || S == stageset::S10;
    static constexpr bool sumE = S == stageset::S9;
    static constexpr int sagPin = inputB ? 2 : 1;
};

template <stagevariant V>
struct variantlayout
{
    static constexpr bool nonlinear = V != stagevariant::linear;
    static constexpr bool slew = V == stagevariant::slew || V == stagevariant::slewBlend;
    static constexpr bool blend = V == stagevariant::blend || V == stagevariant::slewBlend;
};

// A path's nonlinear part: the slew stage and the table, as the variant has them.
template <typename T, stagevariant V, int N>
inline T shapePath(slewstage<T>& slew, const alut<T, N>& table, T u, T w, int channel) noexcept
{
    using L = variantlayout<V>;
    if constexpr (!L::nonlinear)
        return u;
    else
    {
        if constexpr (L::slew)
            u = slew.process(u, channel);
        if constexpr (L::blend)
            return table.evaluateBlend(u, w, channel);
        else
            return table.evaluate(u, channel);
    }
}

// The pin values of one channel of a stage kernel.
struct stageinputs
{
    float a = 0.0f, b = 0.0f, directA = 0.0f, directB = 0.0f;
};

// One channel of a stage kernel: computes output 0 (and output 1 where the
// stage set drives it).
template <typename T, stageset S, stagevariant V, bool Direct>
inline void stageChannel(spicemodel<T>& m, int c, const stageinputs& in, T w, float& out0, float& out1) noexcept
{
    using L = stagelayout<S>;
    auto* F = m.poleFilter;
    const double a = static_cast<double>(in.a);

    T uA, uB = T(0);
    if constexpr (!L::inputB)
    {
        uA = static_cast<T>(transfer(F[0], a, c));
        if constexpr (L::pathB)
            uB = static_cast<T>(transfer(F[2], a, c));
    }
    else if constexpr (L::sumInT)
    {
        const double b = static_cast<double>(in.b);
        uA = static_cast<T>(transfer(F[1], b, c)) + static_cast<T>(transfer(F[0], a, c));
    }
    else
    {
        const double b = static_cast<double>(qv::antiDenormal(static_cast<T>(in.b)));
        uA = static_cast<T>(transfer(F[1], b, c) + transfer(F[0], a, c));
        uB = static_cast<T>(transfer(F[3], b, c) + transfer(F[2], a, c));
    }

    if constexpr (Direct && S == stageset::S9)
    {
        uA = uA + static_cast<T>(in.directA);
        uB = uB + static_cast<T>(in.directB);
    }

    const T yA = shapePath<T, V>(m.slewA, m.flatFilter.table, uA, w, c);
    if constexpr (L::sumE)
    {
        const T yB = shapePath<T, V>(m.slewB, m.tableB, uB, w, c);
        out0 = static_cast<float>(transfer(F[6], static_cast<double>(yA), c)
                                  + transfer(F[7], static_cast<double>(yB), c));
    }
    else
    {
        if constexpr (L::postA)
            out0 = static_cast<float>(transfer(F[4], static_cast<double>(yA), c));
        else
            out0 = static_cast<float>(yA);

        if constexpr (L::pathB)
        {
            const T yB = shapePath<T, V>(m.slewB, m.tableB, uB, w, c);
            if constexpr (L::postB)
                out1 = static_cast<float>(transfer(F[5], static_cast<double>(yB), c));
            else
                out1 = static_cast<float>(yB);
        }
    }
}

// Whether a speaker filter's biquad passes its input through (type "none",
// or a design that came out as the identity).
template <typename T>
inline bool isIdentityBiquad(const genfilter<T>& f) noexcept
{
    return f.nb0 == T(1) && f.nb1 == T(0) && f.nb2 == T(0) && f.na1 == T(0) && f.na2 == T(0);
}

// One sample through a speaker filter. An identity biquad is not evaluated:
// with finite histories its zero products add nothing, so the result is its
// input after the tiny-value flush, to the bit, and the histories move on as
// they would. Most power stages leave some or all of their speaker filters
// "none", and the chains run on the stage's critical path.
template <typename T>
QV_ALWAYS_INLINE T speakerStep(genfilter<T>& f, T x, int c) noexcept
{
    if (!isIdentityBiquad(f))
        return f.processSample(x, c);
    const T y = genfilter<T>::flushTiny(x);
    f.x2[c] = f.x1[c];
    f.x1[c] = x;
    f.y2[c] = f.y1[c];
    f.y1[c] = y;
    return y;
}

// Speaker filter chains of one bank: the whole chain (2, 1, 0, 3 with four
// filters, 0, 1 with two), its head (all but the last) and its tail (the
// last alone).
template <typename T, bool Four>
QV_ALWAYS_INLINE T speakerChain(genfilter<T>* bank, T x, int c) noexcept
{
    if constexpr (Four)
    {
        x = speakerStep(bank[2], x, c);
        x = speakerStep(bank[1], x, c);
        x = speakerStep(bank[0], x, c);
        return speakerStep(bank[3], x, c);
    }
    else
    {
        x = speakerStep(bank[0], x, c);
        return speakerStep(bank[1], x, c);
    }
}

template <typename T, bool Four>
QV_ALWAYS_INLINE T speakerHead(genfilter<T>* bank, T x, int c) noexcept
{
    if constexpr (Four)
    {
        x = speakerStep(bank[2], x, c);
        x = speakerStep(bank[1], x, c);
        return speakerStep(bank[0], x, c);
    }
    else
        return speakerStep(bank[0], x, c);
}

template <typename T, bool Four>
QV_ALWAYS_INLINE T speakerTail(genfilter<T>* bank, T x, int c) noexcept
{
    return speakerStep(bank[Four ? 3 : 1], x, c);
}
} // namespace qv::kernels

// ---------------------------------------------------------------------------

template <typename T>
void spicecircuit<T>::passThroughKernel(void* object)
{
    auto& c = *static_cast<spicecircuit*>(object);
    const float x = c.inputs[0].value[0];
    c.outputs[0].value[0] = x;
    c.outputs[0].value[1] = x;
}

template <typename T>
void spicecircuit<T>::passThroughKernelStereo(void* object)
{
    auto& c = *static_cast<spicecircuit*>(object);
    c.outputs[0].value[0] = c.inputs[0].value[0];
    c.outputs[0].value[1] = c.inputs[0].value[1];
}

template <typename T>
template <qv::stageset S, bool Mono>
void spicecircuit<T>::linearKernel(void* object)
{
    static_assert(S == qv::stageset::S3 || S == qv::stageset::S6 || S == qv::stageset::S8,
                  "S1 plays the linear S1 stage kernel; the other sets have no linear kernel");
    using qv::kernels::transfer;
    constexpr bool inputB = S != qv::stageset::S3;
    constexpr bool outputB = S != qv::stageset::S6;

    auto& c = *static_cast<spicecircuit*>(object);
    auto* F = c.modelA.poleFilter;
    if constexpr (Mono)
    {
        const double a = static_cast<double>(c.inputs[0].value[0]);
        double y0 = transfer(F[0], a, 0);
        double y1 = 0.0;
        if constexpr (outputB)
            y1 = transfer(F[2], a, 0);
        if constexpr (inputB)
        {
            const double b = static_cast<double>(c.inputs[1].value[0]);
            y0 = y0 + transfer(F[1], b, 0);
            if constexpr (outputB)
                y1 = y1 + transfer(F[3], b, 0);
        }
        const float o0 = static_cast<float>(static_cast<T>(y0));
        const float o1 = static_cast<float>(static_cast<T>(y1));
        c.outputs[0].value[0] = c.outputs[0].value[1] = o0;
        if constexpr (outputB)
            c.outputs[1].value[0] = c.outputs[1].value[1] = o1;
    }
    else
    {
        using namespace qv::kernels;
        const __m128d a = loadPinPair(c.inputs[0].value);
        __m128d y0 = transferPair(F[0], a, 0);
        __m128d y1 = _mm_setzero_pd();
        if constexpr (outputB)
            y1 = transferPair(F[2], a, 0);
        if constexpr (inputB)
        {
            const __m128d b = loadPinPair(c.inputs[1].value);
            y0 = _mm_add_pd(y0, transferPair(F[1], b, 0));
            if constexpr (outputB)
                y1 = _mm_add_pd(y1, transferPair(F[3], b, 0));
        }
        // The mono member rounds through T first: for float and double
        // circuits alike that is the one rounding to float.
        storePinPair(y0, c.outputs[0].value);
        if constexpr (outputB)
            storePinPair(y1, c.outputs[1].value);
    }
}

template <typename T>
template <qv::stageset S, qv::stagevariant V, bool DirectInputs, bool Mono>
void spicecircuit<T>::stageKernel(void* object)
{
    using L = qv::kernels::stagelayout<S>;
    constexpr bool drivesOutputB = L::pathB && !L::sumE;
    constexpr bool direct = DirectInputs && S == qv::stageset::S9;

    auto& c = *static_cast<spicecircuit*>(object);
    T w = T(1);
    if constexpr (qv::kernels::variantlayout<V>::blend)
        w = static_cast<T>(c.inputs[L::sagPin].value[1]);

    if constexpr (Mono)
    {
        qv::kernels::stageinputs in;
        in.a = c.inputs[0].value[0];
        if constexpr (L::inputB)
            in.b = c.inputs[1].value[0];
        if constexpr (direct)
        {
            in.directA = c.inputs[3].value[0];
            in.directB = c.inputs[4].value[0];
        }
        float o0 = 0.0f, o1 = 0.0f;
        qv::kernels::stageChannel<T, S, V, direct>(c.modelA, 0, in, w, o0, o1);
        c.outputs[0].value[0] = c.outputs[0].value[1] = o0;
        if constexpr (drivesOutputB)
            c.outputs[1].value[0] = c.outputs[1].value[1] = o1;
    }
    else
    {
        // Both channels' filters run as SIMD pairs; the nonlinear parts,
        // which run in T, stay one channel at a time.
        using namespace qv::kernels;
        auto& m = c.modelA;
        auto* F = m.poleFilter;
        const __m128d a = loadPinPair(c.inputs[0].value);
        T uA[2], uB[2] = { T(0), T(0) };
        auto toT = [](__m128d v, T* into) { lanesTo<T>(v, into); };
        if constexpr (!L::inputB)
        {
            toT(transferPair(F[0], a, 0), uA);
            if constexpr (L::pathB)
                toT(transferPair(F[2], a, 0), uB);
        }
        else if constexpr (L::sumInT)
        {
            const __m128d b = loadPinPair(c.inputs[1].value);
            T fromB[2], fromA[2];
            toT(transferPair(F[1], b, 0), fromB);
            toT(transferPair(F[0], a, 0), fromA);
            uA[0] = fromB[0] + fromA[0];
            uA[1] = fromB[1] + fromA[1];
        }
        else
        {
            T guarded[2] = { qv::antiDenormal(static_cast<T>(c.inputs[1].value[0])),
                         qv::antiDenormal(static_cast<T>(c.inputs[1].value[1])) };
        const __m128d b = pairFrom<T>(guarded);
            const __m128d fromB = transferPair(F[1], b, 0);
            toT(_mm_add_pd(fromB, transferPair(F[0], a, 0)), uA);
            const __m128d fromBB = transferPair(F[3], b, 0);
            toT(_mm_add_pd(fromBB, transferPair(F[2], a, 0)), uB);
        }

        if constexpr (direct)
        {
            QV_BOTH_CHANNELS
            for (int k = 0; k < 2; ++k)
            {
                uA[k] = uA[k] + static_cast<T>(c.inputs[3].value[k]);
                uB[k] = uB[k] + static_cast<T>(c.inputs[4].value[k]);
            }
        }

        auto pairOfT = [](const T* v) { return pairFrom<T>(v); };
        auto store = [](__m128d v, float* into) { storePinPair(v, into); };
        T yA[2];
        QV_BOTH_CHANNELS
        for (int k = 0; k < 2; ++k)
            yA[k] = shapePath<T, V>(m.slewA, m.flatFilter.table, uA[k], w, k);
        if constexpr (L::sumE)
        {
            T yB[2];
            QV_BOTH_CHANNELS
            for (int k = 0; k < 2; ++k)
                yB[k] = shapePath<T, V>(m.slewB, m.tableB, uB[k], w, k);
            const __m128d fromA = transferPair(F[6], pairOfT(yA), 0);
            store(_mm_add_pd(fromA, transferPair(F[7], pairOfT(yB), 0)), c.outputs[0].value);
        }
        else
        {
            if constexpr (L::postA)
                store(transferPair(F[4], pairOfT(yA), 0), c.outputs[0].value);
            else
            {
                // Each channel's own rounding and store: a round trip through
                // the double lanes only lengthens the chain.
                c.outputs[0].value[0] = static_cast<float>(yA[0]);
                c.outputs[0].value[1] = static_cast<float>(yA[1]);
            }
            if constexpr (L::pathB)
            {
                T yB[2];
                QV_BOTH_CHANNELS
                for (int k = 0; k < 2; ++k)
                    yB[k] = shapePath<T, V>(m.slewB, m.tableB, uB[k], w, k);
                if constexpr (L::postB)
                    store(transferPair(F[5], pairOfT(yB), 0), c.outputs[1].value);
                else
                {
                    c.outputs[1].value[0] = static_cast<float>(yB[0]);
                    c.outputs[1].value[1] = static_cast<float>(yB[1]);
                }
            }
        }
    }
}

template <typename T>
template <bool Slew, bool Mono>
void spicecircuit<T>::softClipKernel(void* object)
{
    using namespace qv::kernels;
    auto& c = *static_cast<spicecircuit*>(object);
    auto& m = c.modelA;
    const T limit = m.flatFilter.halfPeakToPeak;
    if constexpr (Mono)
    {
        const float a = c.inputs[0].value[0];
        T u = static_cast<T>(transfer(m.poleFilter[0], static_cast<double>(a), 0));
        if constexpr (Slew)
            u = m.slewA.process(u, 0);
        const T y = m.flatFilter.table.evaluate(u, 0) + static_cast<T>(a);
        c.outputs[0].value[0] = c.outputs[0].value[1] = static_cast<float>(clipToRails(y, limit));
    }
    else
    {
        // The filter runs on both channels as one SIMD pair; the curve, in
        // T, one channel at a time.
        const float* a = c.inputs[0].value;
        T u[2];
        lanesTo<T>(transferPair(m.poleFilter[0], loadPinPair(a), 0), u);
        QV_BOTH_CHANNELS
        for (int k = 0; k < 2; ++k)
        {
            if constexpr (Slew)
                u[k] = m.slewA.process(u[k], k);
            const T y = m.flatFilter.table.evaluate(u[k], k) + static_cast<T>(a[k]);
            c.outputs[0].value[k] = static_cast<float>(clipToRails(y, limit));
        }
    }
}

template <typename T>
template <bool InB, qv::opampvariant V, bool Mono>
void spicecircuit<T>::opampKernel(void* object)
{
    using namespace qv::kernels;
    auto& c = *static_cast<spicecircuit*>(object);
    auto& m = c.modelA;
    const T limit = m.flatFilter.halfPeakToPeak;
    auto shape = [&m, limit](T v, int k) {
        if constexpr (V != qv::opampvariant::linear)
        {
            if constexpr (V == qv::opampvariant::slew)
                v = m.slewA.process(v, k);
            v = clipToRails(v, limit);
        }
        return v;
    };
    if constexpr (Mono)
    {
        double u = transfer(m.poleFilter[0], static_cast<double>(c.inputs[0].value[0]), 0);
        if constexpr (InB)
            u = static_cast<double>(static_cast<T>(u))
                + transfer(m.poleFilter[1], static_cast<double>(c.inputs[1].value[0]), 0);
        c.outputs[0].value[0] = c.outputs[0].value[1] = static_cast<float>(shape(static_cast<T>(u), 0));
    }
    else
    {
        __m128d u = transferPair(m.poleFilter[0], loadPinPair(c.inputs[0].value), 0);
        T v[2];
        if constexpr (InB)
        {
            // Input A's part is rounded to T before input B's joins it.
            lanesTo<T>(u, v);
            u = _mm_add_pd(pairFrom<T>(v), transferPair(m.poleFilter[1], loadPinPair(c.inputs[1].value), 0));
        }
        lanesTo<T>(u, v);
        QV_BOTH_CHANNELS
        for (int k = 0; k < 2; ++k)
            c.outputs[0].value[k] = static_cast<float>(shape(v[k], k));
    }
}

template <typename T>
void spicecircuit<T>::processBlendKernel(void* object)
{
    using qv::kernels::transfer;
    auto& c = *static_cast<spicecircuit*>(object);
    auto& a = c.modelA;
    auto& b = c.modelB;

    const double x = static_cast<double>(c.inputs[0].value[0]);
    const T detectB = static_cast<T>(transfer(b.poleFilter[8], x, 0));
    const T detectA = static_cast<T>(transfer(a.poleFilter[8], x, 0));
    const T k = c.gateControl;
    const T level = (T(1) - k) * detectB + k * detectA;

    // The segment search runs bypassed too, so the cache follows the level.
    auto& table = a.flatFilter.table;
    table.findSegment(level);
    const T target = c.bBypassed ? T(1) : table.evaluate(level);
    const T smoothed = c.gateSmoother.processSample(target, 0);

    const T yB = static_cast<T>(transfer(b.poleFilter[0], x, 0));
    const T yA = static_cast<T>(transfer(a.poleFilter[0], x, 0));
    c.gateControl = smoothed;

    const float y = static_cast<float>((T(1) - smoothed) * yA + smoothed * yB);
    c.outputs[0].value[0] = y;
    c.outputs[0].value[1] = y;
}

template <typename T>
template <qv::transfermode M, bool FourFilters, int Algorithm, bool Mono>
void spicecircuit<T>::powerStageKernel(void* object)
{
    static_assert(Algorithm >= 0 && Algorithm <= 3, "impedance algorithms 0 to 3");
    using namespace qv::kernels;

    auto& c = *static_cast<spicecircuit*>(object);
    auto& p0 = c.modelA.poleFilter[0];
    auto& table = c.modelA.flatFilter.table;
    genfilter<T>* afterTransformer = c.speakerFilters[0];
    auto& lp = c.postLowpass;

    T w = T(1);
    if constexpr (M == qv::transfermode::sagBlend)
        w = static_cast<T>(c.inputs[1].value[1]);

    for (int side = 0; side < (Mono ? 1 : 2); ++side)
    {
        // The push-pull halves: "InA" on channel 0 (right side: 2), "InA_neg"
        // on channel 1 (3), as one SIMD pair.
        const __m128d halvesIn = pairOf(c.inputs[0].value[side], c.inputs[3].value[side]);
        T driven[2];
        lanesTo<T>(transferPair(p0, halvesIn, 2 * side), driven);
        T pa = driven[0], pb = driven[1];

        genfilter<T>* halves = c.speakerFilters[side];
        // Without a speaker impedance every filter passes its input.
        const bool speakers = !c.speakerFiltersPass;
        if constexpr (Algorithm == 1)
        {
            if (speakers)
            {
                pa = speakerHead<T, FourFilters>(halves, pa, 0);
                pb = speakerHead<T, FourFilters>(halves, pb, 1);
            }
        }
        else if constexpr (Algorithm == 2)
        {
            if (speakers)
            {
                pa = speakerChain<T, FourFilters>(halves, pa, 0);
                pb = speakerChain<T, FourFilters>(halves, pb, 1);
            }
        }

        T ta = pa, tb = pb;
        if constexpr (M == qv::transfermode::plain)
        {
            ta = table.evaluate(pa, 2 * side);
            tb = table.evaluate(pb, 2 * side + 1);
        }
        else if constexpr (M == qv::transfermode::sagBlend)
        {
            ta = table.evaluateBlend(pa, w, 2 * side);
            tb = table.evaluateBlend(pb, w, 2 * side + 1);
        }

        T t = c.transformer.process(tb - ta, side);
        if constexpr (Algorithm == 0)
        {
            if (speakers)
                t = speakerChain<T, FourFilters>(afterTransformer, t, side);
        }
        else if constexpr (Algorithm == 1)
        {
            if (speakers)
                t = speakerTail<T, FourFilters>(afterTransformer, t, side);
        }

        T y = (lp.gain * t + lp.zero * lp.x1[side]) + lp.pole * lp.y1[side];
        y = qv::antiDenormal(y);
        lp.x1[side] = t;
        lp.y1[side] = y;

        const float feedback = static_cast<float>(y * c.transformerGain * c.feedbackGain);
        if constexpr (Algorithm == 3)
        {
            if (speakers)
                y = speakerChain<T, FourFilters>(afterTransformer, y, side);
        }
        const float out = static_cast<float>(y);

        if constexpr (Mono)
        {
            c.outputs[0].value[0] = c.outputs[0].value[1] = out;
            c.outputs[1].value[0] = c.outputs[1].value[1] = feedback;
        }
        else
        {
            c.outputs[0].value[side] = out;
            c.outputs[1].value[side] = feedback;
        }
    }
}

template <typename T>
template <bool Sine, bool Mono>
void spicecircuit<T>::sweepKernel(void* object)
{
    auto& c = *static_cast<spicecircuit*>(object);
    auto& s = *c.sweep;
    if constexpr (Mono)
    {
        T s0 = static_cast<T>(c.inputs[0].value[0]);
        s.template run<Sine, 1>(&s0, nullptr);
        c.outputs[0].value[0] = c.outputs[0].value[1] = static_cast<float>(s0);
    }
    else
    {
        T s0 = static_cast<T>(c.inputs[0].value[0]);
        T s1 = static_cast<T>(c.inputs[0].value[1]);
        s.template run<Sine, 2>(&s0, &s1);
        c.outputs[0].value[0] = static_cast<float>(s0);
        c.outputs[0].value[1] = static_cast<float>(s1);
    }
}
