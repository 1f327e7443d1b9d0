#pragma once

#include "models/effects/core/fxbreakpoint.h"
#include "models/effects/core/fxshaper.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// The start-up values of the tape delay: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, the limits of a
// tempo-synced delay, its knob and head-tilt curves and the tape's transfer
// curve. Built with the program's statics, only read afterwards.
struct ZEPH_TapeDelayDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDelay { 300.0 };
    juce::var fFeedback { 0.5 };
    juce::var fRecordLevel { 0.5 };
    juce::var fMix { 0.5 };
    juce::var fHeadTilt { 0.5 };
    juce::var fWow { 0.175 };
    juce::var iHiss { 0 };
    juce::var iSync { 0 };
    juce::var iSyncIndex_1 { 10 };
    juce::var iTails { 0 };
    juce::var fTempo { 120 };
    juce::var syncedDelayMinimumMs { 20.0 };
    juce::var syncedDelayMaximumMs { 2400.0 };

    using Curve = FxBreakpointCurve<float>;

    // The knobs.
    Curve recordLevel;   // "fRecordLevel" -> record level (the engine halves it)
    Curve feedback;      // "fFeedback" -> loop gain
    Curve mix;           // "fMix" -> crossfader position
    // The head tilt t.
    Curve tilt;          // balance B (C = 1 - B)
    Curve comb;          // comb amount of the feedback path
    Curve recordBell;    // linear gain of the 6 kHz record bell
    Curve bell490;       // linear gain of the 490 Hz playback bell
    Curve presenceFreq;  // Hz of the presence bell
    Curve tapeLowpass;   // Hz
    Curve softLowpass;   // Hz
    Curve outputLowpass; // Hz
    Curve feedbackLowpass; // Hz

    // The tape's transfer curve: 1024 samples over [-shaperSpan, shaperSpan].
    static constexpr float shaperSpan = 1.3774049f;
    std::array<float, 1024> shaperCurve {};
    // Its table as the engine reads it, the value at 0 removed.
    FxShaperTable<float> shaperTable;

    ZEPH_TapeDelayDefaults();
};

const ZEPH_TapeDelayDefaults& tapeDelayDefaults();

// One measured sample of the transfer curve, as it was written down.
struct TapeShaperSample
{
    int index;
    const char* value;
};

// The samples the transfer curve is generated through, for the tests that
// hold the curve to them.
const std::vector<TapeShaperSample>& tapeShaperSamples();
