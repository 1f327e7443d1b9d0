#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>


// The start-up values of the octave distortion: its parameters' defaults,
// the nominal rate its settings hold until the first prepare, and the six
// drive curves, each in a float copy (read by the float core) and a double
// copy (read by the double core) of the same points. Built once, before the
// first core exists, and only read afterwards.
struct OctaveDistDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fVolume { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fAttack_time { 1.0 };
    juce::var fRelease_time { 100.0 };
};

template <typename T>
struct OctaveDistCurves
{
    FxBreakpointCurve<T> octaveDriveGainCurve;   // gain after the first stage
    FxBreakpointCurve<T> octaveStageACurve;      // first stage corner, Hz
    FxBreakpointCurve<T> octaveStageBCurve;      // second stage corner, Hz
    FxBreakpointCurve<T> octaveShelfGainCurve;   // treble shelf gain
    FxBreakpointCurve<T> octaveShelfLevelCurve;  // treble shelf output gain
    FxBreakpointCurve<T> octaveBiasCurve;        // bias ahead of the first curve
};

const OctaveDistDefaults& octaveDistDefaults();

template <typename T>
const OctaveDistCurves<T>& octaveDistCurves();

template <>
const OctaveDistCurves<float>& octaveDistCurves<float>();
template <>
const OctaveDistCurves<double>& octaveDistCurves<double>();
