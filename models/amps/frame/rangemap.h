#pragma once

namespace kvtPX
{
// `value` held to [inMin, inMax] (the upper bound first) and mapped
// linearly so that inMin gives outMin and inMax gives outMax; the result is
// stored back and returned. NaN takes inMin, and a span of zero width gives
// outMin.
inline double mapToRange (double& value, double inMin, double inMax, double outMin, double outMax) noexcept
{
    double v = value;
    if (v > inMax)
        v = inMax;
    if (! (v >= inMin))
        v = inMin;
    const double span = inMax - inMin;
    value = span != 0.0 ? outMin + (v - inMin) * (outMax - outMin) / span : outMin;
    return value;
}
} // namespace kvtPX
