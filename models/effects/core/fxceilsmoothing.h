#pragma once

#include "models/effects/core/fxsmoothing.h"

#include <cmath>
#include <cstdint>
#include <limits>

// The glide coefficients with the step count rounded up, as the models whose
// glides are tuned to ceil (fs * seconds / interval) ticks count them (1379
// at 44.1 kHz, interval 4, 0.125 s, where makeSmootherCoeffs gives 1378).
// The quotient is formed in T; a count that is not positive is 0, so a glide
// lands on its first tick.
template <typename T>
uint64_t fxCeilStepCount (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    const T interval = T (controlInterval == 0 ? 1u : controlInterval);
    const double up = std::ceil (static_cast<double> (sampleRate * seconds / interval));
    if (! (up > 0.0))
        return 0;
    if (up >= 1.8e19)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t> (up);
}

template <typename T>
FxSmootherCoeffs<T> makeCeilSmootherCoeffs (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    FxSmootherCoeffs<T> k;
    k.controlInterval = controlInterval;
    k.steps = fxCeilStepCount (sampleRate, controlInterval, seconds);
    constexpr T twoPi = T (6.283185307179586);
    k.a = k.steps == 0 ? T (0) : std::exp (-twoPi / static_cast<T> (k.steps));
    k.b = T (1) - k.a;
    return k;
}
