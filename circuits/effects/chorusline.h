#pragma once

#include "circuits/framework/jbuffer.h"

#include <cmath>
#include <cstdint>

// Pieces the chorus, the delay and the super pan share: the note values of
// tempo sync and the read of a circular line at a fractional delay.
namespace qv::effects
{
// Note values in beats, selected by "iSyncIndex" (held to 0..16).
inline constexpr int kBeatCount = 17;
inline constexpr float kBeatTable[kBeatCount] = {
    1.0f / 32.0f, 1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 6.0f, 1.0f / 4.0f,
    1.0f / 3.0f,  1.0f / 2.0f,  2.0f / 3.0f,  3.0f / 4.0f, 1.0f,        4.0f / 3.0f,
    3.0f / 2.0f,  2.0f,         2.5f,         3.0f,        4.0f,
};

inline float beatsOfSyncIndex (int index) noexcept
{
    return kBeatTable[index < 0 ? 0 : (index >= kBeatCount ? kBeatCount - 1 : index)];
}

// The length of a note of that many beats at the tempo, in milliseconds.
inline double noteMilliseconds (double beatsPerMinute, float beats) noexcept
{
    return 60000.0 / beatsPerMinute * static_cast<double> (beats);
}

// Whole samples of a time in ms at fs, truncated toward zero and kept within
// lo..hi (a time that is not a number gives lo). Guards the int conversion
// against values no int holds.
inline int32_t samplesOfMilliseconds (double ms, double fs, int32_t lo, int32_t hi) noexcept
{
    const double samples = std::trunc (ms * fs * 0.001);
    if (! (samples >= static_cast<double> (lo)))
        return lo;
    if (samples >= static_cast<double> (hi))
        return hi;
    return static_cast<int32_t> (samples);
}

// A delay held where a single wrap of the read index stays inside a line of
// n samples: 0..n - 1, and 0 for a value that is not a number.
template <typename T>
inline T keepInsideLine (T delay, int32_t n) noexcept
{
    if (! (delay > T (0)))
        return T (0);
    const T top = static_cast<T> (n - 1);
    return delay > top ? top : delay;
}

// The line read delay + 1 samples behind the next write position (the line is
// read before the input is written). Position, fraction and interpolation are
// single precision in both sample types: stored modules were voiced with it.
// delay must lie within 0..n - 1 and writePosition within 0..n - 1.
template <typename T>
inline T readLine (const jbuffer<T>& line, int32_t n, int32_t writePosition, T delay) noexcept
{
    const float pos = static_cast<float> (writePosition - 1) - static_cast<float> (delay);
    // floor without a library call: pos lies within -n..n.
    int32_t i0 = static_cast<int32_t> (pos);
    if (static_cast<float> (i0) > pos)
        --i0;
    const float frac = pos - static_cast<float> (i0);
    if (i0 >= n)
        i0 -= n;
    if (i0 < 0)
        i0 += n;
    int32_t i1 = i0 + 1;
    if (i1 >= n)
        i1 -= n;
    const float y = frac * static_cast<float> (line[i1]) + (1.0f - frac) * static_cast<float> (line[i0]);
    return static_cast<T> (y);
}

// Writes x at the write position and moves it on, back to 0 at n.
template <typename T>
inline void writeLine (jbuffer<T>& line, int32_t n, int32_t& writePosition, T x) noexcept
{
    line[writePosition] = x;
    if (++writePosition >= n)
        writePosition = 0;
}

// Grows a line to at least n samples (never shrinking it) and silences all of it.
template <typename T>
inline void prepareLine (jbuffer<T>& line, int32_t n)
{
    line.ensureSize (n);
    line.fill (T (0));
}
} // namespace qv::effects
