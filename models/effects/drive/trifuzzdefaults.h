#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

// The start-up values of the three-knob fuzz: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its six knob
// curves, each in a float copy (read by the float core) and a double copy
// (read by the double core). Built once, before the first core exists, and
// only read afterwards.
struct TriFuzzDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fVolume { 0.5 };
    juce::var fSustain { 0.5 };
    juce::var fTone { 0.5 };
};

struct TriFuzzCurves
{
    FxCurvePair sustainGain;   // fSustain -> gain between the first stage and the rest, linear
    FxCurvePair stageACorner;  // fSustain -> first clipping loop's corner, Hz
    FxCurvePair stageBCorner;  // fSustain -> second clipping loop's corner, Hz
    FxCurvePair stageABias;    // fSustain -> bias ahead of the first curve
    FxCurvePair tonePosition;  // fTone -> position t of the tone network
    FxCurvePair toneGain;      // fTone -> factor on the tone network's numerator
};

const TriFuzzDefaults& triFuzzDefaults();
const TriFuzzCurves& triFuzzCurves();
