#pragma once

// What the tests of the stereo echoes share: an impulse played into a
// settled core, where an echo starts and how much of it arrives.

#include "tests/models/effects/fxsignals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace stereoechochecks
{
struct Pair
{
    std::vector<double> l, r;
};

// `seconds` of silence, so the knobs written before prepare reach the
// engine and their glides and the lines' first crossfades end.
template <class Core>
void settle (Core& core, double rate, double seconds = 0.5)
{
    std::vector<double> silence (size_t (seconds * rate), 0.0), l, r;
    fxsignals::runStereo (core, silence, silence, l, r);
}

// After settle, an impulse of the given heights: the `n` samples from the
// impulse on.
template <class Core>
Pair impulseResponse (Core& core, double rate, size_t n, double left = 1.0, double right = 1.0)
{
    settle (core, rate);
    std::vector<double> l (n, 0.0), r (n, 0.0);
    l[0] = left;
    r[0] = right;
    Pair out;
    fxsignals::runStereo (core, l, r, out.l, out.r);
    return out;
}

inline size_t firstNonZero (const std::vector<double>& y)
{
    for (size_t i = 0; i < y.size(); ++i)
        if (y[i] != 0.0)
            return i;
    return y.size();
}

inline double sum (const std::vector<double>& y, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < std::min (to, y.size()); ++i)
        s += y[i];
    return s;
}

inline double energy (const std::vector<double>& y, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < std::min (to, y.size()); ++i)
        s += y[i] * y[i];
    return s;
}

inline double peak (const std::vector<double>& y, size_t from, size_t to)
{
    double p = 0.0;
    for (size_t i = from; i < std::min (to, y.size()); ++i)
        p = std::max (p, std::abs (y[i]));
    return p;
}
} // namespace stereoechochecks
