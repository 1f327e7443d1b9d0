/*
 * Holds the start-up values as juce::var objects private to this file and hands out const
 * references to them, so callers read one shared object per value instead of building a new one.
 */
#include "models/effects/pitch/feedbackgendefaults.h"

namespace
{
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kVolume { 1.0 };
const juce::var kMix { 0.43 };
const juce::var kRange { 192.7 };
const juce::var kAttack { 1500.0 };
const juce::var kRelease { 2000.0 };
const juce::var kMode { 0 };
} // namespace

namespace qv::fx::feedbackgendefaults
{
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& volume() { return kVolume; }
const juce::var& mix() { return kMix; }
const juce::var& range() { return kRange; }
const juce::var& attack() { return kAttack; }
const juce::var& release() { return kRelease; }
const juce::var& mode() { return kMode; }
} // namespace qv::fx::feedbackgendefaults
