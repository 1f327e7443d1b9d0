#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <type_traits>

// The start-up values of the White Boost: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its six knob
// curves in float and in double. Built once, before the first core exists,
// and only read afterwards.
template <typename T>
struct WhiteBoostCurves
{
    // fGain -> corner (Hz) of the boosted branch's loop, and its gain.
    FxBreakpointCurve<T> loopCorner;
    FxBreakpointCurve<T> gain;
    // fTreble -> corner (Hz) and shelf gain of the high shelf.
    FxBreakpointCurve<T> trebleCorner;
    FxBreakpointCurve<T> trebleGain;
    // fBass -> corner (Hz) and shelf gain of the low shelf.
    FxBreakpointCurve<T> bassCorner;
    FxBreakpointCurve<T> bassGain;
};

struct ZEPH_WHITE_BOOSTDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fGain { 0.5 };
    juce::var fTreble { 0.5 };
    juce::var fBass { 0.5 };
    juce::var fVolume { 0.5 };

    WhiteBoostCurves<float> curvesFloat;
    WhiteBoostCurves<double> curvesDouble;

    ZEPH_WHITE_BOOSTDefaults();
};

const ZEPH_WHITE_BOOSTDefaults& whiteBoostDefaults();

template <typename T>
const WhiteBoostCurves<T>& whiteBoostCurves()
{
    if constexpr (std::is_same_v<T, float>)
        return whiteBoostDefaults().curvesFloat;
    else
        return whiteBoostDefaults().curvesDouble;
}
