#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>

// What the drive and EQ models share around their filter sections: writing
// a knob's new frequency, gain, q or output gain straight into a section's
// settings (no glide of its own: the knob already glides), flagged only where
// it differs, so the following update redesigns only what moved; running a
// section with the least latency from input to output; and a fixed cascade
// of sections.

// A glided section entry set to v at once: target and current, moving when
// either differed.
template <typename T>
void fxWriteSnapped (FxSmoothedValue<T>& entry, T v) noexcept
{
    if (entry.target != v || entry.current != v)
    {
        entry.target = entry.current = entry.lastTarget = v;
        entry.countdown = 0;
        entry.moving = true;
    }
}

// A plain section entry set to v as if applied, flagged when it differed.
template <typename T>
void fxWriteApplied (FxTrackedValue<T>& entry, T v) noexcept
{
    if (entry.value != v || entry.applied != v)
    {
        entry.value = entry.applied = v;
        entry.changed = true;
    }
}

// A knob held within [-1, 2] where a gain law uses it: one knob span past
// either end, far enough for the curves to hold their ends and near enough
// to keep the laws from overflowing.
template <typename T>
T fxHeldKnob (T v) noexcept
{
    return v < T (-1) ? T (-1) : (v > T (2) ? T (2) : v);
}

// One sample through a section: the direct form II of FxBiquad::process,
// y = b0 (x - feedback) + feedForward, regrouped as b0 x + (feedForward -
// b0 feedback) so that the input passes one multiplication and one addition
// while the terms of the state are formed beside it. In a long cascade (the
// drive models run twenty and more sections per sample) that latency is
// what the cascade costs. Agrees with FxBiquad::process to rounding.
template <typename T>
inline T fxProcessSection (FxBiquad<T>& s, T x) noexcept
{
    const T feedback = s.a1 * s.z1 + s.a2 * s.z2;
    const T fromState = (s.b1 * s.z1 + s.b2 * s.z2) - s.b0 * feedback;
    s.z2 = s.z1;
    s.z1 = x - feedback;
    return s.b0 * x + fromState;
}

// The same for a first-order section: y = b0 x + (b1 - b0 a1) state, the
// direct form II of FxOnePoleFilter::process regrouped.
template <typename T>
inline T fxProcessSection (FxOnePoleFilter<T>& s, T x) noexcept
{
    const T feedback = s.a1 * s.state;
    const T fromState = s.b1 * s.state - s.b0 * feedback;
    s.state = x - feedback;
    return s.b0 * x + fromState;
}

// A fixed run of second-order sections, each with its own settings record,
// processed in order.
template <typename T, std::size_t N>
struct FxBiquadChain
{
    std::array<FxBiquad<T>, N> sections {};

    T process (T x) noexcept
    {
        for (auto& s : sections)
            x = fxProcessSection (s, x);
        return x;
    }

    void reset() noexcept
    {
        for (auto& s : sections)
            s.reset();
    }

    FxBiquad<T>& operator[] (std::size_t i) noexcept { return sections[i]; }
    const FxBiquad<T>& operator[] (std::size_t i) const noexcept { return sections[i]; }
    static constexpr std::size_t size() noexcept { return N; }
};
