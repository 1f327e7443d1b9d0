#pragma once

#include <cstddef>

// A pedal or knob taper given as a short table of (position, value) points
// sorted by position: piecewise-linear between them, and the identity
// outside, so a position past the table's ends (or NaN) comes back as it
// went in. The volume pedal and the flangers each hold their own table.
struct FxTaperPair
{
    float x;
    float y;
};

// The first segment whose closed interval holds x is used, so a breakpoint
// returns its own y exactly whichever of its two segments it is read from.
// All arithmetic is single precision: the tables are float data.
inline float interpolateTaper (const FxTaperPair* pairs, float x, std::size_t count) noexcept
{
    if (pairs == nullptr || count < 2)
        return x;
    for (std::size_t i = 0; i + 1 < count; ++i)
    {
        const FxTaperPair& lo = pairs[i];
        const FxTaperPair& hi = pairs[i + 1];
        if (lo.x > x)
            continue;
        if (x <= hi.x)
        {
            // A repeated x would make the span 0: its first point stands.
            const float span = hi.x - lo.x;
            if (! (span > 0.0f))
                return lo.y;
            const float t = (hi.x - x) / span;
            return (1.0f - t) * hi.y + t * lo.y;
        }
    }
    return x;
}
