#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

// The start-up values of the OD250 overdrive: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and the four gain
// curves, each in a float copy (read by the float core) and a double copy
// (read by the double core). Built once, before the first core exists, and
// only read afterwards.
struct OD250Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fGain { 0.5 };
};

struct OD250Curves
{
    FxCurvePair od250DriveGainCurve; // gain after the first stage
    FxCurvePair od250StageACurve;    // first stage corner, Hz
    FxCurvePair od250StageBCurve;    // second stage corner, Hz
    FxCurvePair od250BiasCurve;      // bias ahead of the first curve
};

const OD250Defaults& od250Defaults();
const OD250Curves& od250Curves();
