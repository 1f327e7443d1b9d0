#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the warp delay: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, the limits of a
// tempo-synced delay and its own mix curve. Built with the program's
// statics, only read afterwards.
struct ZEPH_WarpDelayDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDelay { 2400.0 };
    juce::var fFeedback { 0.0 };
    juce::var fMix { 1.0 };
    juce::var fWarp { 0.0 };
    juce::var iSync { 0 };
    juce::var iTails { 0 };
    juce::var iSyncIndex { 10 };
    juce::var fTempo { 120 };
    juce::var syncedDelayMinimumMs { 200.0 };
    juce::var syncedDelayMaximumMs { 2400.0 };

    // fMix -> the crossfader's position.
    FxBreakpointCurve<float> mixCurve { { 0.0f, 0.000117f }, { 0.1f, 0.0002511f }, { 0.2f, 0.0568f }, { 0.3f, 0.18f },
                                        { 0.4f, 0.29f },     { 0.5f, 0.4f },       { 0.6f, 0.51f },   { 0.7f, 0.68f },
                                        { 0.8f, 0.82f },     { 0.9f, 1.0f },       { 1.0f, 1.0f } };
};

const ZEPH_WarpDelayDefaults& warpDelayDefaults();
