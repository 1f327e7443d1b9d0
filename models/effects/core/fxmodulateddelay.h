#pragma once

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"

#include <cmath>
#include <cstdint>

// What the swept-delay models (vibratos, flanger) share around their reads:
// an LFO phase brought back into [0, 1] and a read delay held inside the
// line. Both sit on the per-sample path, so the common case is one compare.

// A phase offset added to the oscillator's phase may land anywhere once a
// knob or preset goes past one cycle; the shapes are only drawn on [0, 1].
// In range this is the single wrap the oscillator itself does, so phases
// that need no more than that come out bit for bit the same.
inline float fxWrapUnitPhase (float phase) noexcept
{
    if (phase > 1.0f)
        phase -= 1.0f;
    if (phase >= 0.0f && phase <= 1.0f)
        return phase;
    if (! std::isfinite (phase))
        return 0.0f;
    return phase - std::floor (phase);
}

// A read delay within [lo, hi]; NaN reads at lo. hi is the line length less
// the points its interpolation reaches past the delay, so a read never
// wraps onto the newest samples.
template <typename T>
inline T fxClampDelay (T delay, T lo, T hi) noexcept
{
    if (! (delay >= lo))
        return lo;
    return delay > hi ? hi : delay;
}

// A value within [lo, hi]; NaN gives lo.
template <typename T>
inline T fxClampTo (T v, T lo, T hi) noexcept
{
    if (! (v >= lo))
        return lo;
    return v > hi ? hi : v;
}

