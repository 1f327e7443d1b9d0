#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the stereo doubler: its parameters' defaults and
// the nominal rate its settings hold until the first prepare. Built with the
// program's statics, only read afterwards.
struct ZEPH_StereoDoublerDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fIntensity { 0.8 };
    juce::var fSeparation { 30.0 };
    juce::var fWidth { 0.75 };
};

const ZEPH_StereoDoublerDefaults& stereoDoublerDefaults();

