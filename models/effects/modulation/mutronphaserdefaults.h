#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the MuTron phaser: its parameters' defaults, the
// nominal rate its settings hold until the first prepare and the limits of a
// tempo-synced LFO rate. Built once by static initialisation, before any
// core exists, and only read afterwards.
namespace qv::fx::mutronphaserdefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& feedback();  // "fFeedback" 0
const juce::var& depth();     // "fDepth" 0.4
const juce::var& mix();       // "fMix" 0.5
const juce::var& lfoRate();   // "fLFORate" 4 (Hz)
const juce::var& sync();      // "iSync" 0
const juce::var& stereo();    // "iStereo" 0
const juce::var& syncIndex(); // "iSyncIndex" 10 (one beat)

const juce::var& syncedRateMaximumHz(); // 10
const juce::var& syncedRateMinimumHz(); // 0.1
} // namespace qv::fx::mutronphaserdefaults
