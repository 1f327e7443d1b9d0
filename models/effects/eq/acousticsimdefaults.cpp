/*
 * Holds the simulator's start-up values and tone curves as function-local statics, each built on
 * the first call to its accessor.
 */
#include "models/effects/eq/acousticsimdefaults.h"

const ZEPH_AcousticSimDefaults& acousticSimDefaults()
{
    static const ZEPH_AcousticSimDefaults defaults;
    return defaults;
}

template <>
const FxBreakpointCurve<float>& acousticToneCurve<float>()
{
    static const FxBreakpointCurve<float> curve { { 0.0f, 0.0f }, { 0.5f, 0.54f }, { 1.0f, 1.0f } };
    return curve;
}

template <>
const FxBreakpointCurve<double>& acousticToneCurve<double>()
{
    static const FxBreakpointCurve<double> curve { { 0.0, 0.0 }, { 0.5, 0.54 }, { 1.0, 1.0 } };
    return curve;
}

namespace
{
// Binding these references makes those first calls during static initialisation, unless another
// static's initialiser has made them already.
[[maybe_unused]] const auto& builtDefaults = acousticSimDefaults();
[[maybe_unused]] const auto& builtFloatCurve = acousticToneCurve<float>();
[[maybe_unused]] const auto& builtDoubleCurve = acousticToneCurve<double>();
} // namespace
