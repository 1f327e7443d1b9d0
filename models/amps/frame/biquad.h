#pragma once

#include "models/amps/frame/filtersection.h"

#include <array>

namespace kvtPX
{
// A second-order section in transposed direct form II. Adding and taking
// away 0.1 (each step rounded in T) flushes values below the precision of
// 0.1 to zero, which keeps denormals out of the recursion without a test per
// sample. It is applied to the first state, through which every feedback
// path runs, rather than to the output: the input then reaches the output
// through one multiply and one add, and a chain of sections (where each
// output is the next one's input) is that much shorter per sample.
template <typename T>
class Biquad : public FilterSection<T, std::array<T, 4>>
{
public:
    enum Coefficient
    {
        a0,
        a1,
        a2,
        b1,
        b2,
        c0,
        d0
    };

    virtual T processSample (T x)
    {
        const auto& c = coefficients;
        auto& s = this->state;
        const T y = c[a0] * x + s[0];
        s[0] = (c[a1] * x - c[b1] * y + s[1] + T (0.1)) - T (0.1);
        s[1] = c[a2] * x - c[b2] * y;
        return y;
    }

    // a0, a1, a2, b1, b2, then c0 and d0, which the owning filter reads.
    std::array<T, 7> coefficients {};
    int structure = 0;

    static constexpr int kTransposedDirectForm2 = 3;
};
} // namespace kvtPX
