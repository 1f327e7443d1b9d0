#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the rotary speaker: its parameters' defaults and
// the rate its settings hold until the first prepare. Built once by static
// initialisation, before any core exists, and only read afterwards.
namespace qv::fx::rotarydefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& balance();   // "fBalance" 0
const juce::var& mix();       // "fMix" 1
const juce::var& cabinet();   // "iCabinet" 1
const juce::var& speedKind(); // "iSpeedKind" 0
const juce::var& move();      // "iMove" 1
} // namespace qv::fx::rotarydefaults
