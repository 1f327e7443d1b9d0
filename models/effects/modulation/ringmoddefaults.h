#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the ring modulator: its parameters' defaults and
// the nominal rate its settings hold until the first prepare.
struct ZEPH_GonkRingmodDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fRate { 500.0 };
    juce::var fMix { 0.5 };
    juce::var fTone { 0.5 };
};

const ZEPH_GonkRingmodDefaults& gonkRingmodDefaults();
