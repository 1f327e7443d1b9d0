#pragma once

#include <cstdint>

namespace kvtTG
{
// Holds v to [a, b] (the upper bound first), maps it linearly so that a
// gives c and b gives d, stores the result in v and returns it. NaN takes a,
// and a range of zero width gives c.
float clampMap (float& v, float a, float b, float c, float d) noexcept;
double clampMap (double& v, double a, double b, double c, double d) noexcept;

// The linear level factor that a morph level curve (0 to 9) gives at morph
// position p (0 to 1, held to that range). Curve 0 and unknown curves give 1.
template <typename T>
T morphLevelGain (std::int32_t levelCurve, T position) noexcept;

extern template float morphLevelGain<float> (std::int32_t, float) noexcept;
extern template double morphLevelGain<double> (std::int32_t, double) noexcept;
} // namespace kvtTG
