#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

// The start-up values of the Klon Centaur overdrive: its parameters'
// defaults (numbers), the nominal rate its settings hold until the first
// prepare, and its eleven knob curves (float and double copies). Built once,
// before the first core exists, and only read afterwards, so the cores read
// them without a lock.
struct KlonCentaurDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fTone { 0.5 };

    // Read at the smoothed drive.
    FxCurvePair clean;          // linear gain of the clean branch
    FxCurvePair driveLowShelf;  // linear gain of the 250 Hz low shelf (1 everywhere)
    FxCurvePair driveShelfGain; // linear gain of the drive high shelf
    FxCurvePair driveShelfFreq; // Hz, its corner
    FxCurvePair drivePeakFreq;  // Hz, centre of the drive peak
    FxCurvePair drivePeakGain;  // linear gain of the drive peak
    FxCurvePair postLowpass;    // Hz, the low-pass after the clipping stage
    FxCurvePair blendShelf;     // Hz, corner of the blend branch's low shelf
    FxCurvePair kernelGain;     // linear gain into the clipping stage

    // Read at the smoothed tone.
    FxCurvePair toneLow;  // linear gain of the 408 Hz high shelf
    FxCurvePair toneHigh; // linear gain of the 2912 Hz high shelf

    KlonCentaurDefaults();
};

const KlonCentaurDefaults& klonCentaurDefaults();
