#include "models/amps/ampsim/ampsimquantise.h"

#include <cmath>
#include <limits>

namespace ampsim
{
double clampQ23ToDouble (std::int32_t v, std::int32_t high, std::int32_t low) noexcept
{
    if (v > high)
        return q23Max / q23Scale;
    if (v < low)
        return -1.0;
    return v / q23Scale;
}

std::int32_t quantizeToQ23Truncate (double x) noexcept
{
    if (x >= 2147483647.0)
        return q23Max;
    if (x < -2147483647.0)
        return q23Min;
    if (std::isnan (x))
        return 0;
    // |x| < 2^31 here, so x 2^23 < 2^54 truncates exactly in 64 bits.
    const auto wide = static_cast<std::int64_t> (x * q23Scale);
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (wide > hi ? hi : (wide < lo ? lo : wide));
}

std::int32_t quantizeToQ23Round (double x, double high, double low) noexcept
{
    if (x >= high)
        return q23Max;
    if (x < low)
        return q23Min;
    if (std::isnan (x))
        return 0;
    // nearbyint rounds ties to even in the default rounding mode; the limits
    // above may be wider than the Q23 range, so the result saturates in 32
    // bits like the truncating form.
    const double r = std::nearbyint (x * q23Scale);
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (r > hi ? hi : (r < lo ? lo : r));
}

double q23ToDouble (std::int32_t v) noexcept
{
    return v / q23Scale;
}

float quantiseCoefficient (float c, int shift) noexcept
{
    const float down = std::ldexp (c, -shift);
    return static_cast<float> (std::ldexp (q23ToDouble (quantizeToQ23Truncate (down)), shift));
}
} // namespace ampsim
