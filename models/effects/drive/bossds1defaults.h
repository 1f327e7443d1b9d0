#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <type_traits>

// The start-up values of the DS1 distortion: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its ten knob
// curves in float and in double (each precision keeps its own stored
// values; where only double values are listed, the float curve holds them
// rounded). Built once, before the first core exists, and only read
// afterwards.
template <typename T>
struct BossDS1Curves
{
    // fDrive x (1 - tone) -> gain of the 6238 Hz peaking cut.
    FxBreakpointCurve<T> highPeak;
    // fDrive x tone -> gain of the second 992 Hz peaking section.
    FxBreakpointCurve<T> midPeak;
    // fDrive -> weight g of the clipping-stage gain 10^(0.3245 (1 - g) + 2 g).
    FxBreakpointCurve<T> drive;
    // fDrive -> corner (Hz) of the loop around the clipping curve.
    FxBreakpointCurve<T> clipPole;
    // fDrive -> gain of the smoother of the excess above the threshold.
    FxBreakpointCurve<T> biasShift;
    // fDrive -> bias ahead of the clipping curve.
    FxBreakpointCurve<T> bias;
    // Smoothed fTone -> weights and corners (Hz) of the two tone branches.
    FxBreakpointCurve<T> highBlend;
    FxBreakpointCurve<T> lowBlend;
    FxBreakpointCurve<T> highBlendCutoff;
    FxBreakpointCurve<T> lowBlendCutoff;
};

struct ZEPH_BOSS_DS1Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fTone { 0.5 };

    BossDS1Curves<float> curvesFloat;
    BossDS1Curves<double> curvesDouble;

    ZEPH_BOSS_DS1Defaults();
};

const ZEPH_BOSS_DS1Defaults& bossDS1Defaults();

template <typename T>
const BossDS1Curves<T>& ds1Curves()
{
    if constexpr (std::is_same_v<T, float>)
        return bossDS1Defaults().curvesFloat;
    else
        return bossDS1Defaults().curvesDouble;
}
