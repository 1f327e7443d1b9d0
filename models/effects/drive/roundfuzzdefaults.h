#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

// The start-up values of the two-knob fuzz: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its three knob
// curves, each in a float copy (read by the float core) and a double copy
// (read by the double core). Built once, before the first core exists, and
// only read afterwards.
struct RoundFuzzDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fVolume { 0.5 };
    juce::var fFuzz { 0.5 };
};

struct RoundFuzzCurves
{
    FxCurvePair driveWeight;  // fFuzz -> weight c of the drive gain 10^((1 - c) 2.65 + 4.1 c)
    FxCurvePair stageCorner;  // fFuzz -> clipping loop's corner, Hz (constant)
    FxCurvePair stageBias;    // fFuzz -> bias ahead of the clamp
};

const RoundFuzzDefaults& roundFuzzDefaults();
const RoundFuzzCurves& roundFuzzCurves();
