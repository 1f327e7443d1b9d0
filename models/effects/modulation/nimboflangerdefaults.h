#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the Nimbo flanger: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the limits of
// its tempo-synced LFO rate. Built by static initialisation, before any core
// exists, and only read afterwards.
struct NimboFlangerDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLFORate { 4.0 };
    juce::var fLFODepth { 0.15 };
    juce::var fFeedback { 0.5 };
    juce::var fWidth { 0.0 };
    juce::var fMix { 0.7 };
    juce::var iSync { 0 };
    juce::var iSyncIndex { 10 };
    juce::var floorSetting { 0.0 };
    juce::var syncedRateMinimumHz { 0.1 };
    juce::var syncedRateMaximumHz { 10.0 };
};

const NimboFlangerDefaults& nimboFlangerDefaults();
