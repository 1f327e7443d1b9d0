#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the chord whammy core: its parameters' defaults (the
// switches and indices as integers, the rest as numbers), the nominal rate
// its settings hold until the first prepare and the limits of a synced delay.
// Built once by static initialisation before any core exists and only read
// afterwards, so no lock guards them.
namespace qv::fx::chordwhammydefaults
{
const juce::var& nominalSampleRate(); // 44100
const juce::var& pitch();             // "fPitch" 1
const juce::var& offset();            // "fOffset" 0
const juce::var& mix();               // "fMix" 1
const juce::var& delay();             // "fDelay" 0 (ms)
const juce::var& feedback();          // "fFdbk" 0
const juce::var& feedbackHighCut();   // "fFdbkHighCut" 6000 (Hz)
const juce::var& mode();              // "iMode" 0
const juce::var& sync();              // "iSync" 0
const juce::var& tails();             // "iTails" 0
const juce::var& syncIndex();         // "iSyncIndex" 10 (one beat)

const juce::var& syncedDelayMinimumMs(); // 0
const juce::var& syncedDelayMaximumMs(); // 2000
} // namespace qv::fx::chordwhammydefaults
