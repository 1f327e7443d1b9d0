#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the acoustic simulator: its parameters' defaults
// (the voicing as an integer), the nominal rate its settings hold until the
// first prepare, and the tone curve, one copy per sample type. Built with
// the program's other statics before any core exists and only read after.
struct ZEPH_AcousticSimDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fBody { 0.5 };
    juce::var fTone { 0.5 };
    juce::var iMode { 0 };
};

const ZEPH_AcousticSimDefaults& acousticSimDefaults();

// Tone knob to the amount of the high and mid bands: (0, 0), (0.5, 0.54),
// (1, 1), held at its ends outside.
template <typename T>
const FxBreakpointCurve<T>& acousticToneCurve();

template <>
const FxBreakpointCurve<float>& acousticToneCurve<float>();
template <>
const FxBreakpointCurve<double>& acousticToneCurve<double>();
