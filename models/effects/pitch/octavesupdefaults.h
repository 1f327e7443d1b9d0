#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the octaves-up model: its parameters' defaults and
// the nominal rate its settings hold until the first prepare.
struct ZEPH_OctavesUpDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fOctaveA { 0.5 };
    juce::var fOctaveB { 0.5 };
    juce::var fMix { 0.5 };
    juce::var fWidth { 0.0 };
};

const ZEPH_OctavesUpDefaults& octavesUpDefaults();
