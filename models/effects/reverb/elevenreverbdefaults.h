#pragma once

#include "models/effects/core/fxbreakpoint.h"
#include "models/effects/reverb/elevenengine.h"

#include <juce_core/juce_core.h>

// The start-up values, the knob curve and the 25 rooms of the Eleven
// reverb. Reached through functions that build them on first use, since a
// core may be built while other statics are still initialised.
struct ZEPH_Reverb11Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDecay { 0.5 };
    juce::var fTone { 0.5 };
    juce::var fPreDelay { 20.0 };
    juce::var fMix { 0.3 };
    juce::var iMode { 1 };
    juce::var iTails { 0 };
    juce::var iReverbList { "Studio" };
};

const ZEPH_Reverb11Defaults& reverb11Defaults();

// Decay and tone knob (0 .. 1) to the factor on the room's decay time and
// tone corners: 0.5, 1 and 2 at 0, 0.5 and 1, held outside.
const FxBreakpointCurve<float>& reverb11ToneCurve();

inline constexpr int kReverb11RoomCount = 25;

// Room records 0 .. 24; any other index is record 0.
const Reverb11Room& reverb11Room (uint32_t index) noexcept;
const char* reverb11RoomName (uint32_t index) noexcept;
