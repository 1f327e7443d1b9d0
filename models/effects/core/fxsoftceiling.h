#pragma once

#include <cmath>

// The headroom of a feedback loop's line: a sample written passes unchanged
// up to `knee` and above it bends, with the same slope at the knee, towards
// `ceiling`, which it never reaches. Loud repeats are squashed the way a tape
// or a converter running out of headroom squashes them, so a loop that gains
// 1 or more stays below the ceiling however long it runs, while everything
// under the knee plays exactly as before. No state, no allocation; NaN
// passes as NaN.
template <typename T>
struct FxSoftCeiling
{
    T knee;
    T ceiling;

    T operator() (T x) const noexcept
    {
        const T a = std::abs (x);
        if (! (a > knee))
            return x;
        // knee + room u / (1 + u) with u = (a - knee) / room, written so that
        // an infinite sample gives the ceiling.
        const T room = ceiling - knee;
        const T y = ceiling - room * room / (room + (a - knee));
        return x < T (0) ? -y : y;
    }
};
