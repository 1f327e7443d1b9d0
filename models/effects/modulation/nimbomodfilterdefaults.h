#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the modulated filter and the auto-wah: their
// parameters' defaults, the nominal rate their settings hold until the
// first prepare, the gain constant in dB their "fGain_dB" default is built
// from, and the limits of the modulated filter's tempo-synced LFO rate.
// Built by static initialisation, before any core exists, and only read
// afterwards.
struct NimboModFilterDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var gainConstantDb { 0.0 };
    juce::var fFrequency { 20000.0 };
    juce::var fResonance { 0.0 };
    juce::var fFatness { 0.0 };
    juce::var fLFORate { 1.0 };
    juce::var fLFODepth { 0.0 };
    juce::var fMix { 1.0 };
    juce::var iMode { 2 };
    juce::var iSync { 0 };
    juce::var iSyncIndex { 10 };
    juce::var syncedRateMaximumHz { 10.0 };
    juce::var syncedRateMinimumHz { 0.1 };
};

struct NimboAutoWahDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var gainConstantDb { 0.0 };
    juce::var fFrequency { 300.0 };
    juce::var fResonance { 0.85 };
    juce::var fFatness { 0.4 };
    juce::var fLFODepth { 0.5 };
    juce::var fMix { 1.0 };
    juce::var iMode { 2 };
};

const NimboModFilterDefaults& nimboModFilterDefaults();
const NimboAutoWahDefaults& nimboAutoWahDefaults();
