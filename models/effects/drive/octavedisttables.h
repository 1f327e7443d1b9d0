#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

// The start-up values of the octave distortion: its parameters' defaults,
// the nominal rate its settings hold until the first prepare, and the six
// drive curves, each in a float copy (read by the float core) and a double
// copy (read by the double core). Built once, before the first core exists,
// and only read afterwards.
struct OctaveDistDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fVolume { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fAttack_time { 1.0 };
    juce::var fRelease_time { 100.0 };
};

struct OctaveDistCurves
{
    FxCurvePair octaveDriveGainCurve;   // gain after the first stage
    FxCurvePair octaveStageACurve;      // first stage corner, Hz
    FxCurvePair octaveStageBCurve;      // second stage corner, Hz
    FxCurvePair octaveShelfGainCurve;   // treble shelf gain
    FxCurvePair octaveShelfLevelCurve;  // treble shelf output gain
    FxCurvePair octaveBiasCurve;        // bias ahead of the first curve
};

const OctaveDistDefaults& octaveDistDefaults();
const OctaveDistCurves& octaveDistCurves();
