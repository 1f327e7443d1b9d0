#pragma once

#include "circuits/framework/dbgain.h"
#include "circuits/framework/denormal.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

// Small pieces every digital circuit shares.
namespace qv::digital
{
// A value that glides to its target: each sample moves it by the step the
// last target set ((target - current) * k), landing exactly on the target.
// Targets are written under the processing lock; advance() runs on the
// audio thread only.
template <typename T>
struct ramp
{
    T current {};
    T target {};
    T step {};

    void setTarget (T newTarget, T k = static_cast<T> (0.0009765625)) noexcept
    {
        target = newTarget;
        step = (newTarget - current) * k;
    }

    // Current and target at once, no glide (reset).
    void jumpTo (T value) noexcept
    {
        current = target = value;
        step = 0;
    }

    void advance() noexcept
    {
        if (step != 0)
        {
            current += step;
            if ((step > 0 && current >= target) || (step < 0 && current <= target))
            {
                current = target;
                step = 0;
            }
        }
    }
};

// A number from a parameter that may be NaN or infinite: such a value never
// reaches a chain; the fallback stands in for it.
inline double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// The process-wide pseudo-random source of the noise generator and of random
// defaults: integers 0 to 32767, lock-free (an atomic step of a 64-bit
// generator), so the audio thread never waits for it.
std::uint32_t nextRandom15() noexcept;
// Restarts the sequence (tests).
void seedRandom (std::uint64_t seed) noexcept;
} // namespace qv::digital
