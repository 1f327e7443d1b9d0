#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the Nimbo vibrato: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the limits of
// its tempo-synced LFO rate. Built by static initialisation, before any core
// exists, and only read afterwards.
struct NimboVibratoDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fRate { 0.8 };
    juce::var fShape { 0.5 };
    juce::var fDepth { 0.5 };
    juce::var fOffset { 0.0 };
    juce::var iSync { 0 };
    juce::var iSyncIndex { 10 };
    juce::var smoothFrequencyHz { 20.0 };
    juce::var syncedRateMinimumHz { 0.1 };
    juce::var syncedRateMaximumHz { 12.0 };
};

const NimboVibratoDefaults& nimboVibratoDefaults();
