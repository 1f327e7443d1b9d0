#pragma once

#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

// A level, mix or feedback knob within [0, 1]; NaN gives 0.
template <typename T>
inline T fxClampToUnit (T v) noexcept
{
    return fxClampTo (v, T (0), T (1));
}

// The length of a swept line that holds `seconds` at fs, one slot more for
// the write. The product is formed in float, as the nominal rates are.
inline uint64_t fxSweptLineLength (float fs, float seconds) noexcept
{
    const long n = std::lround (static_cast<double> (fs * seconds));
    return static_cast<uint64_t> (n < 0 ? 0 : n) + 1u;
}

// A stereo pair of swept lines reserved for the highest rate a module runs a
// core at, so a rate change only re-indexes them on the audio thread.
template <typename T>
void fxReserveSweptLines (FxDelayLine<T>& left, FxDelayLine<T>& right, T fs, float seconds)
{
    const auto longest = static_cast<std::size_t> (
        fxSweptLineLength (static_cast<float> (std::max (fs, fxMaxSampleRate<T>)), seconds));
    left.reserve (longest);
    right.reserve (longest);
}
