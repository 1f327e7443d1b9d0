#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the Ross compressor core: its parameters' defaults,
// the nominal rate its settings hold until the first prepare, and its four
// knob curves, a float and a double copy of each (the float copy holds the
// points rounded to single precision). Built once before the first core
// exists and only read afterwards, so no lock guards them.
namespace qv::fx::rosscompdefaults
{
const juce::var& nominalSampleRate(); // 44100
const juce::var& sustain();           // "fSustain" 0.6
const juce::var& level();             // "fLevel" 0.7

// Attack time of the detector in ms, by the sustain knob.
template <typename T>
const FxBreakpointCurve<T>& rossAttackCurve();

// Release time of the detector in ms, by the sustain knob.
template <typename T>
const FxBreakpointCurve<T>& rossReleaseCurve();

// Make-up gain (linear, -2 dB to +23 dB), by the smoothed sustain.
template <typename T>
const FxBreakpointCurve<T>& rossMakeupCurve();

// Detector threshold (linear, -22 dB to -25 dB), by the smoothed sustain.
template <typename T>
const FxBreakpointCurve<T>& rossThresholdCurve();

template <> const FxBreakpointCurve<float>& rossAttackCurve<float>();
template <> const FxBreakpointCurve<double>& rossAttackCurve<double>();
template <> const FxBreakpointCurve<float>& rossReleaseCurve<float>();
template <> const FxBreakpointCurve<double>& rossReleaseCurve<double>();
template <> const FxBreakpointCurve<float>& rossMakeupCurve<float>();
template <> const FxBreakpointCurve<double>& rossMakeupCurve<double>();
template <> const FxBreakpointCurve<float>& rossThresholdCurve<float>();
template <> const FxBreakpointCurve<double>& rossThresholdCurve<double>();
} // namespace qv::fx::rosscompdefaults
