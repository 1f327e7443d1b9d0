#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the gate: its parameters' defaults, the nominal
// rate its settings hold until the first prepare, and the fixed settings
// that have no parameter.
struct ZEPH_GATEDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fThreshold { -60.0 };
    juce::var fRelease { 11.0 };
    juce::var fFilterThreshold { -120.0 };
    juce::var attackMs { 1.0 };
    juce::var holdMs { 50.0 };
    juce::var hysteresisDb { 6.0 };
    juce::var floorDb { -100.0 };
};

const ZEPH_GATEDefaults& gateDefaults();
