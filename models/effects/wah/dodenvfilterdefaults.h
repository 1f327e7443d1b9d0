#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the DOD envelope filter: its parameters' defaults
// and the nominal rate its settings hold until the first prepare, and the
// two detector curves, one copy per sample type. Built with the program's
// other statics before any core exists and only read afterwards.
struct DODEnvFilterDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fRange { 0.5 };
    juce::var fSensitivity { 0.5 };
};

const DODEnvFilterDefaults& dodEnvFilterDefaults();

// The scaled sensitivity to the detector's second highpass: its corner in
// Hz and its linear gain (+3.3, +16.3 and +29.2 dB at the points).
template <typename T>
struct DODEnvFilterCurves
{
    FxBreakpointCurve<T> dodDetectorFreqCurve;
    FxBreakpointCurve<T> dodDetectorGainCurve;
};

template <typename T>
const DODEnvFilterCurves<T>& dodEnvFilterCurves();

template <>
const DODEnvFilterCurves<float>& dodEnvFilterCurves<float>();
template <>
const DODEnvFilterCurves<double>& dodEnvFilterCurves<double>();
