#pragma once

#include <juce_core/juce_core.h>

// The start-up values of the NIMBO reverb: its parameters' defaults (the
// room and tails switches as integers) and the nominal rate its controls
// hold until the first prepare. The engine builds a reverb while other
// statics may still be initialised, so the values are reached through a
// function that builds them on first use.
struct ZEPH_NimboReverbDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fTime { 0.5 };
    juce::var fSize { 1.0 };
    juce::var fColor { 20000.0 };
    juce::var fMix { 0.3 };
    juce::var iMode { 0 };
    juce::var iTails { 0 };
};

const ZEPH_NimboReverbDefaults& nimboReverbDefaults();
