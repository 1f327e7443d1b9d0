#pragma once

#include "models/effects/core/fxtaper.h"

#include <juce_core/juce_core.h>

// The start-up values of the volume pedal: its parameters' defaults (the
// taper switch as an integer) and the nominal rate its ramp holds until the
// first prepare. Built with the program's other statics, only read after.
struct ZEPH_VolumeDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fVolume { 1.0 };
    juce::var fMinVolume { 0.0 };
    juce::var iLinear { 0 };
};

const ZEPH_VolumeDefaults& volumeDefaults();

// The pedal's audio taper, position to gain: slow over the heel half (about
// -30 dB at mid travel) and steep toward the toe. One table for both cores.
inline constexpr std::size_t kVolumeTaperPoints = 13;
extern const FxTaperPair volumeTaperTable[kVolumeTaperPoints];
