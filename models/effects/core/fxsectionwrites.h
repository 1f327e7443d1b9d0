#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>

// What the drive and EQ models do when a knob smoother moves a section: the
// new frequency, gain, q or output gain goes straight into the section's
// settings (no glide of its own: the knob already glides), flagged only where
// it differs, so the following update redesigns only what moved.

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

// A fixed run of second-order sections, each with its own settings record,
// processed in order.
template <typename T, std::size_t N>
struct FxBiquadChain
{
    std::array<FxBiquad<T>, N> sections {};

    T process (T x) noexcept
    {
        for (auto& s : sections)
            x = s.process (x);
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
