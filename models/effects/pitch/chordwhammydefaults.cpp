/*
 * Keeps the start-up values as file-scope constants and hands them out by reference, so all
 * callers read the same objects.
 */
#include "models/effects/pitch/chordwhammydefaults.h"

namespace
{
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kPitch { 1.0 };
const juce::var kOffset { 0.0 };
const juce::var kMix { 1.0 };
const juce::var kDelay { 0.0 };
const juce::var kFeedback { 0.0 };
const juce::var kFeedbackHighCut { 6000.0 };
// The mode, the switches and the index are whole numbers because the core casts them to int when
// it starts.
const juce::var kMode { 0 };
const juce::var kSync { 0 };
const juce::var kTails { 0 };
const juce::var kSyncIndex { 10 };
const juce::var kSyncedDelayMinimumMs { 0.0 };
// Lies just below the 2.01 s that the engine reserves for its echo line, so a higher limit would
// need a longer line too.
const juce::var kSyncedDelayMaximumMs { 2000.0 };
} // namespace

namespace qv::fx::chordwhammydefaults
{
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& pitch() { return kPitch; }
const juce::var& offset() { return kOffset; }
const juce::var& mix() { return kMix; }
const juce::var& delay() { return kDelay; }
const juce::var& feedback() { return kFeedback; }
const juce::var& feedbackHighCut() { return kFeedbackHighCut; }
const juce::var& mode() { return kMode; }
const juce::var& sync() { return kSync; }
const juce::var& tails() { return kTails; }
const juce::var& syncIndex() { return kSyncIndex; }
const juce::var& syncedDelayMinimumMs() { return kSyncedDelayMinimumMs; }
const juce::var& syncedDelayMaximumMs() { return kSyncedDelayMaximumMs; }
} // namespace qv::fx::chordwhammydefaults
