#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the shimmer reverb: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the limits of a
// tempo-synced pre-delay. Built on first use, only read afterwards.
struct ZEPH_ShimmerDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDelay { 50.0 };
    juce::var fReverbTime { 0.5 };
    juce::var fMix { 0.4 };
    juce::var fTone { 0.5 };
    juce::var fWidth { 1.0 };
    juce::var fHighCut { 1100.0 };
    juce::var iInterval { 2 };
    juce::var iSync { 0 };
    juce::var iTails { 0 };
    juce::var iSyncIndex { 10 };
    juce::var syncedDelayMaximumMs { 4000.0 };
    juce::var syncedDelayMinimumMs { 0.0 };
};

const ZEPH_ShimmerDefaults& shimmerDefaults();
