#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the feedback generator core: its parameters'
// defaults and the nominal rate its settings hold until the first prepare.
// Built once before the first core exists and only read afterwards.
namespace qv::fx::feedbackgendefaults
{
const juce::var& nominalSampleRate(); // 44100
const juce::var& volume();            // "fVolume" 1
const juce::var& mix();               // "fMix" 0.43
const juce::var& range();             // "fRange" 192.7 Hz
const juce::var& attack();            // "fAttack" 1500 ms
const juce::var& release();           // "fRelease" 2000 ms
const juce::var& mode();              // "iMode" 0 (integer)
} // namespace qv::fx::feedbackgendefaults
