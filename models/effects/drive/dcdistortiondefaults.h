#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <array>
#include <type_traits>

// The start-up values of the DC distortion: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, its ten knob
// curves, the level-index table, the three level-row tables and the first
// clipping curve, in float and in double. Built once, before the first core
// exists, and only read afterwards.
template <typename T>
struct DcDistortionCurves
{
    // fGain ->
    FxBreakpointCurve<T> inputGain;    // linear gain ahead of the loop
    FxBreakpointCurve<T> openLoop;     // factor on the open-loop scale
    FxBreakpointCurve<T> feedbackRatio;// k of the attenuation 1 / (k scale + 1)
    FxBreakpointCurve<T> shelfCorner;  // Hz, the loop's low shelf
    FxBreakpointCurve<T> shelfFactor;  // DC factor of that shelf
    FxBreakpointCurve<T> rowIndex;     // position among the ten level rows
    FxBreakpointCurve<T> bassBase;     // Hz, the input high-pass before the bass factor
    // fTreble -> Hz of the loop's treble low-pass.
    FxBreakpointCurve<T> trebleCorner;
    // fBass -> factor on the input high-pass corner.
    FxBreakpointCurve<T> bassFactor;
    // fVolume -> output level before the fixed scale.
    FxBreakpointCurve<T> volume;
};

template <typename T>
struct DcDistortionTables
{
    static constexpr std::size_t rows = 10;
    static constexpr std::size_t columns = 11;

    // Level index per envelope value i / 254.
    std::array<T, 128> levelIndex {};
    // Shelf-feedback weight per row and level index; the direct-feedback
    // and output weights are the same across a row.
    std::array<std::array<T, columns>, rows> shelfWeight {};
    std::array<T, rows> directWeight {};
    std::array<T, rows> outputWeight {};
    // The first clipper's curve on [-6, 6], 1024 samples.
    std::array<T, 1024> clipCurve {};
};

struct ZEPH_DC_DistortionDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fGain { 0.5 };
    juce::var fTreble { 0.5 };
    juce::var fBass { 0.5 };
    juce::var fVolume { 0.5 };

    DcDistortionCurves<float> curvesFloat;
    DcDistortionCurves<double> curvesDouble;
    DcDistortionTables<float> tablesFloat;
    DcDistortionTables<double> tablesDouble;

    ZEPH_DC_DistortionDefaults();
};

const ZEPH_DC_DistortionDefaults& dcDistortionDefaults();

// The sample indices of the clipping curve that are given as measured
// values, and those values; the other samples are generated through them.
inline constexpr std::array<int, 17> dcClipCurveKnots { 0,   64,  128, 192, 256, 320, 384, 448, 512,
                                                        576, 640, 704, 768, 832, 896, 960, 1023 };
inline constexpr std::array<double, 17> dcClipCurveValues {
    -1.46414795, -1.3985655, -1.31931188, -1.22179174, -1.09899175, -0.939485096, -0.722731868, -0.40473939,
    0.1413078,   0.562696384, 0.827621656, 1.01557547, 1.15701749, 1.26755379, 1.35630373, 1.42904519, 1.48878245
};

template <typename T>
const DcDistortionCurves<T>& dcDistortionCurves()
{
    if constexpr (std::is_same_v<T, float>)
        return dcDistortionDefaults().curvesFloat;
    else
        return dcDistortionDefaults().curvesDouble;
}

template <typename T>
const DcDistortionTables<T>& dcDistortionTables()
{
    if constexpr (std::is_same_v<T, float>)
        return dcDistortionDefaults().tablesFloat;
    else
        return dcDistortionDefaults().tablesDouble;
}
