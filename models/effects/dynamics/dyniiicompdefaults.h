#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the Dyn III compressor: its parameters' defaults and
// the nominal rate its settings hold until the first prepare.
struct ZEPH_DynIIICompDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fThreshold { -21.6 };
    juce::var fAttack { 150.0 };
    juce::var fRelease { 2002.5 };
    juce::var fRatio { 4.0 };
    juce::var fKnee { 15.0 };
    juce::var fGain { 0.0 };
};

const ZEPH_DynIIICompDefaults& dynIIICompDefaults();
