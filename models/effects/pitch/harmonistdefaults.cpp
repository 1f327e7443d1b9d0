/*
 * Keeps the start-up values as file-local juce::var constants and returns each by reference, so
 * callers read one shared object and no copy is made on return.
 */
#include "models/effects/pitch/harmonistdefaults.h"

namespace
{
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kPitch { 0.0 };
const juce::var kMix { 1.0 };
const juce::var kOffset { 0.5 };
const juce::var kMode { 1 };
} // namespace

namespace qv::fx::harmonistdefaults
{
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& pitch() { return kPitch; }
const juce::var& mix() { return kMix; }
const juce::var& offset() { return kOffset; }
const juce::var& mode() { return kMode; }
} // namespace qv::fx::harmonistdefaults
