/*
 * Keeps each start-up value in one file-local constant and hands it out by const reference, so
 * callers read the shared object.
 */
#include "models/effects/pitch/pitchdelaydefaults.h"

namespace
{
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kPitch { 0.0 };
const juce::var kMix { 0.43 };
const juce::var kDelay { 300.0 };
const juce::var kFeedback { 0.5 };
const juce::var kLowCut { 20.0 };
const juce::var kHighCut { 11225.0 };
const juce::var kLevel { 0.909 };
const juce::var kWidth { 1.0 };
// The literal decides the type a var carries: a bare integer makes an int, a decimal point makes a
// double. Keep that distinction when a value is edited.
const juce::var kMode { 0 };
const juce::var kSync { 0 };
const juce::var kTails { 0 };
const juce::var kSyncIndex { 10 };
const juce::var kMinimumSyncedDelayMs { 1.0 };
const juce::var kMaximumSyncedDelayMs { 2000.0 };
} // namespace

namespace qv::fx::pitchdelaydefaults
{
// A static object in another source file must not call these accessors while it is constructed, as
// C++ leaves that initialisation order open.
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& pitch() { return kPitch; }
const juce::var& mix() { return kMix; }
const juce::var& delay() { return kDelay; }
const juce::var& feedback() { return kFeedback; }
const juce::var& lowCut() { return kLowCut; }
const juce::var& highCut() { return kHighCut; }
const juce::var& level() { return kLevel; }
const juce::var& width() { return kWidth; }
const juce::var& mode() { return kMode; }
const juce::var& sync() { return kSync; }
const juce::var& tails() { return kTails; }
const juce::var& syncIndex() { return kSyncIndex; }
const juce::var& minimumSyncedDelayMs() { return kMinimumSyncedDelayMs; }
const juce::var& maximumSyncedDelayMs() { return kMaximumSyncedDelayMs; }
} // namespace qv::fx::pitchdelaydefaults
