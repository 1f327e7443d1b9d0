#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <cstdint>

// What the stereo echoes with one delay time and a left/right ratio share:
// the two line lengths from the time and the ratio, their 5 s crossfading
// lines.

// The two delays in whole samples and whether the ratio sets them apart.
struct StereoEchoDelays
{
    uint64_t left = 0;
    uint64_t right = 0;
    bool ratioActive = false;
};

inline constexpr float kStereoEchoLineSeconds = 5.0f;
inline constexpr float kStereoEchoFadeSeconds = 0.2f;

// A delay in samples within a line of `length`: any time the player types
// (negative, NaN, far beyond the 5 s) reads inside the line.
template <typename T>
uint64_t stereoEchoSamples (T samples, uint64_t length) noexcept
{
    const uint64_t top = length > 0 ? length - 1 : 0;
    if (! (samples > T (0)))
        return 0;
    if (! (samples < static_cast<T> (top)))
        return top;
    return static_cast<uint64_t> (samples);
}

// The ratio 0.5 gives equal times; below it the left line shortens (to half
// at 0), above it the right one. A dead band of +-0.005 around the middle
// snaps to equal times, and the slopes are stretched so 0 and 1 still reach
// half the time.
template <typename T>
StereoEchoDelays stereoEchoDelays (T delayMs, T ratio, T rate, uint64_t length) noexcept
{
    const T d = delayMs * T (0.001) * rate;
    T r;
    bool active = true;
    if (ratio < T (0.495))
        r = ratio * T (1.010101);
    else if (ratio < T (0.505))
    {
        r = T (0.5);
        active = false;
    }
    else
        r = T (1) - (T (1) - ratio) * T (1.010101);
    T left = d, right = d;
    if (r > T (0.5))
        right = (T (1.5) - r) * d;
    else
        left = (r + T (0.5)) * d;
    return { stereoEchoSamples (left, length), stereoEchoSamples (right, length), active };
}

// Room for both lines at the highest rate a module runs a core at, so a
// rate change only re-indexes them on the audio thread.
template <typename T>
void reserveStereoEchoLines (FxCrossfadeDelayLine<T>& left, FxCrossfadeDelayLine<T>& right, T fs)
{
    const auto n = static_cast<size_t> (
        FxDelaySettings<T>::lengthFor (std::max (fs, fxMaxSampleRate<T>), T (kStereoEchoLineSeconds)));
    left.reserve (n);
    right.reserve (n);
}

// Both lines rebuilt for `fs`: 5 s, zeroed, both delays 0, no fade running.
template <typename T>
void configureStereoEchoLines (FxCrossfadeDelayLine<T>& left, FxCrossfadeDelayLine<T>& right, T fs)
{
    FxCrossfadeDelaySettings<T> s;
    s.init (fs, T (kStereoEchoLineSeconds), T (kStereoEchoFadeSeconds));
    left.configure (s);
    s.init (fs, T (kStereoEchoLineSeconds), T (kStereoEchoFadeSeconds));
    right.configure (s);
}
