/*
 * Holds the start-up numbers of three pitch cores as file-local constants and hands them out by
 * const reference.
 */
#include "models/effects/pitch/pitchdefaults.h"

namespace
{
// Numbers are double vars, as presets and network files store them.
const juce::var kNominalSampleRate { 44100.0 };
const juce::var kCapoMix { 0.5 };
const juce::var kCapoLevel { 1.0 };
const juce::var kCapoPitchShift { 0.0 };
const juce::var kDropTuneMix { 0.5 };
const juce::var kDropTuneLevel { 1.0 };
const juce::var kWhammyPitchShift { 0.0 };
const juce::var kWhammyOffset { 0.0 };
} // namespace

namespace qv::fx::pitchdefaults
{
// Call these accessors only after this file's statics are built: namespace-scope objects in
// different source files have no fixed order of initialisation between them.
const juce::var& nominalSampleRate() { return kNominalSampleRate; }
const juce::var& capoMix() { return kCapoMix; }
const juce::var& capoLevel() { return kCapoLevel; }
const juce::var& capoPitchShift() { return kCapoPitchShift; }
const juce::var& dropTuneMix() { return kDropTuneMix; }
const juce::var& dropTuneLevel() { return kDropTuneLevel; }
const juce::var& whammyPitchShift() { return kWhammyPitchShift; }
const juce::var& whammyOffset() { return kWhammyOffset; }
} // namespace qv::fx::pitchdefaults
