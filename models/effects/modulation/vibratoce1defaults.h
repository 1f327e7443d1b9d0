#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the CE1 vibrato: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the limits of
// its tempo-synced LFO rate. Built by static initialisation, before any core
// exists, and only read afterwards.
struct VibratoCE1Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLFORate { 8.0 };
    juce::var fLFODepth { 0.5 };
    juce::var fWidth { 0.0 };
    juce::var iSync { 0 };
    juce::var iSyncIndex { 10 };
    juce::var syncedRateMinimumHz { 3.2 };
    juce::var syncedRateMaximumHz { 12.0 };
};

const VibratoCE1Defaults& vibratoCE1Defaults();
