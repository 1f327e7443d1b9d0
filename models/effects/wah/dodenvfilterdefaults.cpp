#include "models/effects/wah/dodenvfilterdefaults.h"

#include <type_traits>

const DODEnvFilterDefaults& dodEnvFilterDefaults()
{
    static const DODEnvFilterDefaults defaults;
    return defaults;
}

namespace
{
template <typename T>
DODEnvFilterCurves<T> makeCurves()
{
    DODEnvFilterCurves<T> c;
    c.dodDetectorFreqCurve = { { T (0), T (19) }, { T (0.4), T (60) }, { T (1), T (230) } };
    // The float copy holds the points as printed to single precision, not
    // the double values rounded.
    if constexpr (std::is_same_v<T, float>)
        c.dodDetectorGainCurve = { { 0.0f, 1.4621772f }, { 0.4f, 6.5313053f }, { 1.0f, 28.840317f } };
    else
        c.dodDetectorGainCurve = { { 0.0, 1.4621771744567182 }, { 0.4, 6.531305526474725 }, { 1.0, 28.84031503126606 } };
    return c;
}
} // namespace

template <>
const DODEnvFilterCurves<float>& dodEnvFilterCurves<float>()
{
    static const DODEnvFilterCurves<float> curves = makeCurves<float>();
    return curves;
}

template <>
const DODEnvFilterCurves<double>& dodEnvFilterCurves<double>()
{
    static const DODEnvFilterCurves<double> curves = makeCurves<double>();
    return curves;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const auto& builtDefaults = dodEnvFilterDefaults();
[[maybe_unused]] const auto& builtFloatCurves = dodEnvFilterCurves<float>();
[[maybe_unused]] const auto& builtDoubleCurves = dodEnvFilterCurves<double>();
} // namespace
