#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the graphic EQ: the five band gains and the level
// in dB, and the nominal rate its settings hold until the first prepare.
struct ZEPH_Graphic_EQDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLoGain { 0.0 };
    juce::var fLoMidGain { 0.0 };
    juce::var fMidGain { 0.0 };
    juce::var fHiMidGain { 0.0 };
    juce::var fHiGain { 0.0 };
    juce::var fGain { 0.0 };
};

const ZEPH_Graphic_EQDefaults& graphicEQDefaults();
