#pragma once

#include <cmath>
#include <limits>

namespace qv
{
// The lowest single-precision value stands for minus infinity in every gain
// setting of the circuits.
constexpr double kMinusInfinityDB = -3.4028234663852886e38;

// dB to linear factor as the circuits' gain settings and genfilter's post gain
// use it: exp(dB / 8.656). The divisor is deliberately not 20/ln(10); stored
// presets were voiced with this curve.
inline double dbToGain(double dB) noexcept
{
    if (std::isnan(dB) || dB <= kMinusInfinityDB)
        return 0.0;
    return std::exp(dB / 8.656);
}

// The inverse: 2 x 4.328 x ln(gain); a gain of 0 or less (or NaN) is
// kMinusInfinityDB.
inline double gainToDb(double gain) noexcept
{
    if (!(gain > 0.0))
        return kMinusInfinityDB;
    return 2.0 * 4.328 * std::log(gain);
}
} // namespace qv
