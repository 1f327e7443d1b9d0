#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <type_traits>

// The start-up values shared by both anxiety distortions: the parameters'
// defaults, the nominal rate until the first prepare, and the two knob
// curves in float and in double.
template <typename T>
struct AnxietyCurves
{
    // fDrive -> weight c of the drive gain's exponent.
    FxBreakpointCurve<T> drive;
    // fTone -> weight of the bright branch.
    FxBreakpointCurve<T> tone;
};

struct ZEPH_AnxietyDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fTone { 0.5 };
    juce::var iHiLo { 0 };

    AnxietyCurves<float> curvesFloat;
    AnxietyCurves<double> curvesDouble;

    ZEPH_AnxietyDefaults();
};

const ZEPH_AnxietyDefaults& anxietyDefaults();

template <typename T>
const AnxietyCurves<T>& anxietyCurves()
{
    if constexpr (std::is_same_v<T, float>)
        return anxietyDefaults().curvesFloat;
    else
        return anxietyDefaults().curvesDouble;
}
