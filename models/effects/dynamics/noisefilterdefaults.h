#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the noise filter: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and the two
// ranges no parameter writes.
struct ZEPH_NoiseFilterDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fHiThreshold { -20.0 };
    juce::var fLoThreshold { -20.0 };
    juce::var fAttack { 1.0 };
    juce::var fRelease { 100.0 };
    juce::var hissRangeDb { 20.0 };
    juce::var humRangeDb { 20.0 };
};

const ZEPH_NoiseFilterDefaults& noiseFilterDefaults();
