#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <type_traits>

// The start-up values of the Dist+ distortion: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its five drive
// curves in float and in double. Built once, before the first core exists,
// and only read afterwards.
template <typename T>
struct DistPlusCurves
{
    // fDrive -> corner (Hz) of the drive high-pass.
    FxBreakpointCurve<T> driveCorner;
    // fDrive -> linear gain of the 884 Hz presence peak.
    FxBreakpointCurve<T> toneGain;
    // fDrive -> corner (Hz) of the clipping loop's pole.
    FxBreakpointCurve<T> loopCorner;
    // fDrive -> bias ahead of the clipping curve.
    FxBreakpointCurve<T> clipperBias;
    // fDrive -> offset added after the clipper's output gain.
    FxBreakpointCurve<T> postOffset;
};

struct ZEPH_MXR_DISTPLUSDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fDrive { 0.5 };

    DistPlusCurves<float> curvesFloat;
    DistPlusCurves<double> curvesDouble;

    ZEPH_MXR_DISTPLUSDefaults();
};

const ZEPH_MXR_DISTPLUSDefaults& distPlusDefaults();

template <typename T>
const DistPlusCurves<T>& distPlusCurves()
{
    if constexpr (std::is_same_v<T, float>)
        return distPlusDefaults().curvesFloat;
    else
        return distPlusDefaults().curvesDouble;
}
