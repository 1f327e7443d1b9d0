#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the octaves (down) model: its parameters' defaults
// and the nominal rate its settings hold until the first prepare.
struct ZEPH_OctavesDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fOct1 { 0.5 };
    juce::var fOct2 { 0.5 };
    juce::var fMix { 0.5 };
};

const ZEPH_OctavesDefaults& octavesDefaults();
