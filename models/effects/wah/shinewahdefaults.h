#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the Shine wah: its parameters' defaults (numbers)
// and the nominal rate its settings hold until the first prepare. Its
// curves are the wah engine's voicing 0 (wahvoicings.h).
struct ShineWahDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fPedalWah { 0.0 };
    juce::var fOutputGain { 0.0 };
};

const ShineWahDefaults& shineWahDefaults();
