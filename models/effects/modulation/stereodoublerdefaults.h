#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The start-up values of the stereo doubler: its parameters' defaults and
// the nominal rate its settings hold until the first prepare. Built with the
// program's statics, only read afterwards.
struct ZEPH_StereoDoublerDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fIntensity { 0.8 };
    juce::var fSeparation { 30.0 };
    juce::var fWidth { 0.75 };
};

const ZEPH_StereoDoublerDefaults& stereoDoublerDefaults();

// The seed of every doubler's own random generator of one precision
// (false: float, true: double): drawn once per run from a generator seeded
// from the system's nondeterministic source, then only read.
uint32_t stereoDoublerSeed (bool doublePrecision);
