#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the pitch delay: its parameters' defaults (the
// switches and indices as integers, the rest as numbers), the nominal rate
// its settings hold until the first prepare and the limits of a synced delay
// time. Built once by static initialisation before any core exists and only
// read afterwards, so no lock guards them.
namespace qv::fx::pitchdelaydefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& pitch();     // "fPitch" 0
const juce::var& mix();       // "fMix" 0.43
const juce::var& delay();     // "fDelay" 300 (ms)
const juce::var& feedback();  // "fFdbk" 0.5
const juce::var& lowCut();    // "fLoCut" 20 (Hz)
const juce::var& highCut();   // "fHiCut" 11225 (Hz)
const juce::var& level();     // "fLevel" 0.909
const juce::var& width();     // "fWidth" 1
const juce::var& mode();      // "iMode" 0 (+13 semitones)
const juce::var& sync();      // "iSync" 0
const juce::var& tails();     // "iTails" 0
const juce::var& syncIndex(); // "iSyncIndex" 10 (one beat)

// The range of a synced delay time in ms.
const juce::var& minimumSyncedDelayMs(); // 1
const juce::var& maximumSyncedDelayMs(); // 2000
} // namespace qv::fx::pitchdelaydefaults
