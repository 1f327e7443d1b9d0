#pragma once

#include <algorithm>
#include <cmath>

namespace qv
{
// Logarithmic potentiometer tapers in closed form: e^(-2 ln K (1 - c)) with c
// the travel clamped to 0..1. A taper named NN passes through NN/100 at mid
// travel (ln K = ln(100/NN)) and through 1 at full travel.
namespace taper
{
inline constexpr double ln10 = 2.302585092994046;           // "A", 10 %
inline constexpr double ln20 = 2.995732273553991;           // 5 %
inline constexpr double ln20over3 = 1.8971199848858813;     // 15 %
inline constexpr double ln5 = 1.6094379124341003;           // 20 %
inline constexpr double ln4 = 1.3862943611198906;           // 25 %
inline constexpr double ln10over3 = 1.2039728043259361;     // "B", 30 %
} // namespace taper

inline double logTaper (double travel, double lnK) noexcept
{
    const double c = std::clamp (travel, 0.0, 1.0);
    return std::exp (-2.0 * lnK * (1.0 - c));
}
} // namespace qv

// The inverse logarithmic taper with curvature b: x itself for b < 0.01, else
// (e^(b x) - 1) / (e^b - 1) clamped to 0..1.
inline double invLogTaper (double x, double b) noexcept
{
    if (b < 0.01)
        return x;
    return std::clamp ((std::exp (b * x) - 1.0) / (std::exp (b) - 1.0), 0.0, 1.0);
}
