#pragma once

#include "models/amps/frame/filtersection.h"

#include <array>

namespace kvtPX
{
// A fourth-order section in direct form I, with the same output flush as
// Biquad (add and take away 0.1). Coefficients, state and sums are double
// whatever T is: four poles near z = 1 rounded to float move by the fourth
// root of the rounding, which puts them outside the unit circle for corners
// below about half a percent of the rate.
template <typename T>
class Biquad_DF4 : public FilterSection<T, std::array<double, 8>>
{
public:
    virtual T processSample (T x)
    {
        const auto& c = coefficients;
        auto& s = this->state; // x1 .. x4, y1 .. y4
        const double in = static_cast<double> (x);
        const double y = (c[0] * in + c[1] * s[0] + c[2] * s[1] + c[3] * s[2] + c[4] * s[3] - c[5] * s[4] - c[6] * s[5]
                          - c[7] * s[6] - c[8] * s[7] + 0.1)
                         - 0.1;
        s[3] = s[2];
        s[2] = s[1];
        s[1] = s[0];
        s[0] = in;
        s[7] = s[6];
        s[6] = s[5];
        s[5] = s[4];
        s[4] = y;
        return static_cast<T> (y);
    }

    // a0 .. a4, b1 .. b4.
    std::array<double, 9> coefficients {};
};
} // namespace kvtPX
