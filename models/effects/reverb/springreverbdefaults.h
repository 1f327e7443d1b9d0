#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the spring reverb: its parameters' defaults (the
// integer diffusion switch as an integer, every other one as a number) and
// the nominal rate its settings hold until the first prepare. Built once,
// before the first core exists, and only read afterwards: the amplifier
// models that own a spring reverb core may be built at any time, also while
// other static objects are initialised, so the values are reached through a
// function that builds them on first use.
struct ZEPH_SpringReverbDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDecay { 0.5 };
    juce::var fDampingFreq { 9800.0 };
    juce::var fDryWet { 0.5 };
    juce::var iDiffusion { 0 };
    juce::var fWidth { 0.0 };
};

const ZEPH_SpringReverbDefaults& springReverbDefaults();
