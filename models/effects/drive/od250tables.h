#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the OD250 overdrive: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and the four gain
// curves, each in a float copy (read by the float core) and a double copy
// (read by the double core) of the same points. Built once, before the
// first core exists, and only read afterwards.
struct OD250Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fGain { 0.5 };
};

template <typename T>
struct OD250Curves
{
    FxBreakpointCurve<T> od250DriveGainCurve; // gain after the first stage
    FxBreakpointCurve<T> od250StageACurve;    // first stage corner, Hz
    FxBreakpointCurve<T> od250StageBCurve;    // second stage corner, Hz
    FxBreakpointCurve<T> od250BiasCurve;      // bias ahead of the first curve
};

const OD250Defaults& od250Defaults();

template <typename T>
const OD250Curves<T>& od250Curves();

template <>
const OD250Curves<float>& od250Curves<float>();
template <>
const OD250Curves<double>& od250Curves<double>();
