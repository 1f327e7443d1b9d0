#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the Black wah: its parameters' defaults (numbers)
// and the nominal rate its settings hold until the first prepare. Its
// curves are the wah engine's voicing 1 (wahvoicings.h).
struct BlackWahDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fPedalWah { 0.0 };
    juce::var fOutputGain { 0.0 };
};

const BlackWahDefaults& blackWahDefaults();
