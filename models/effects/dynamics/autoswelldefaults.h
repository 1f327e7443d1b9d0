#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the auto swell: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the analysis
// block of the default mode. Built on first use, only read afterwards.
struct ZEPH_AutoSwellDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fThreshold { 0.8 };
    juce::var fAttack { 400.0 };
    juce::var iMode { 1 };
    juce::var blockTimeMs { 100.0 };
};

const ZEPH_AutoSwellDefaults& autoSwellDefaults();
