#pragma once

#include "models/effects/core/fxbiquadcascade.h"
#include "models/effects/core/fxfilters.h"
#include "circuits/framework/forceinline.h"

#include <cstdint>

// Two channels' filters of the same kind run side by side, the first channel
// in lane 0 and the second in lane 1. Each lane makes the products and sums
// of the scalar filter in its order with its own coefficients and state, so
// a lane gives bit for bit what its channel's filter gives alone; the pair
// only halves the instructions of two chains that would run one after the
// other.

template <typename T>
struct FxPairLanesOf;
template <>
struct FxPairLanesOf<float>
{
    typedef float type __attribute__ ((vector_size (8)));
};
template <>
struct FxPairLanesOf<double>
{
    typedef double type __attribute__ ((vector_size (16)));
};

template <typename T>
using FxPair = typename FxPairLanesOf<T>::type;

template <typename T>
QV_ALWAYS_INLINE FxPair<T> fxPairOf (T first, T second) noexcept
{
    return FxPair<T> { first, second };
}

template <typename T>
QV_ALWAYS_INLINE FxPair<T> fxProcessPair (FxBiquad<T>& p, FxBiquad<T>& q, FxPair<T> x) noexcept
{
    const FxPair<T> z1 = fxPairOf (p.z1, q.z1);
    const FxPair<T> z2 = fxPairOf (p.z2, q.z2);
    const FxPair<T> w = x - fxPairOf (p.a1, q.a1) * z1 - fxPairOf (p.a2, q.a2) * z2;
    const FxPair<T> y = fxPairOf (p.b0, q.b0) * w + fxPairOf (p.b1, q.b1) * z1 + fxPairOf (p.b2, q.b2) * z2;
    p.z2 = p.z1;
    q.z2 = q.z1;
    p.z1 = w[0];
    q.z1 = w[1];
    return y;
}

template <typename T>
QV_ALWAYS_INLINE FxPair<T> fxProcessPair (FxBiquadCascade<T>& p, FxBiquadCascade<T>& q, FxPair<T> x) noexcept
{
    x = fxProcessPair (p.sections[0], q.sections[0], x);
    return fxProcessPair (p.sections[1], q.sections[1], x);
}

// Both FIRs at once when their rings are alike and stand at the same place
// (a mono stretch moves only the first); otherwise one after the other.
template <typename T>
QV_ALWAYS_INLINE FxPair<T> fxProcessPair (FxSymmetricFir<T>& p, FxSymmetricFir<T>& q, T x0, T x1) noexcept
{
    const auto length = static_cast<int64_t> (p.ring.size());
    const auto taps = static_cast<int64_t> (p.halfKernel.size());
    if (length == 0 || q.ring.size() != p.ring.size() || q.ring.writeIndex != p.ring.writeIndex
        || static_cast<int64_t> (q.halfKernel.size()) != taps)
    {
        const T y0 = p.process (x0);
        return fxPairOf (y0, q.process (x1));
    }
    p.ring.store (x0);
    q.ring.store (x1);
    const T* bp = p.ring.buffer.data();
    const T* bq = q.ring.buffer.data();
    const T* kp = p.halfKernel.data();
    const T* kq = q.halfKernel.data();
    FxPair<T> y {};
    p.forEachTap ([&] (int64_t i, int64_t newer, int64_t older) {
        y += fxPairOf (kp[i], kq[i]) * (fxPairOf (bp[newer], bq[newer]) + fxPairOf (bp[older], bq[older]));
    });
    p.ring.advance();
    q.ring.advance();
    return y;
}
