#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the harmonist core: its parameters' defaults (the
// mode as an integer, the rest as numbers) and the nominal rate its settings
// hold until the first prepare. Built once by static initialisation before
// any core exists and only read afterwards, so no lock guards them.
namespace qv::fx::harmonistdefaults
{
const juce::var& nominalSampleRate(); // 44100
const juce::var& pitch();             // "fPitch" 0
const juce::var& mix();               // "fMix" 1
const juce::var& offset();            // "fOffset" 0.5
const juce::var& mode();              // "iMode" 1
} // namespace qv::fx::harmonistdefaults
