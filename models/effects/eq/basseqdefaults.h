#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the simple bass EQ: its parameters' defaults (the
// kind switch as an integer), the nominal rate its settings hold until the
// first prepare, and the two centre-frequency curves, one copy per sample
// type. Built with the program's other statics before any core exists and
// only read afterwards.
struct ZEPH_Bass_EQDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.7692307692307693 };     // 1 / 1.3: 0 dB
    juce::var fFrequency { 0.3333333333333333 }; // 4040 Hz in kind 0
    juce::var iKind { 0 };
};

const ZEPH_Bass_EQDefaults& bassEQDefaults();

// Knob to centre frequency in Hz. Over the knob's travel 0 .. 1 each falls
// linearly (6000 to 120 Hz, 10400 to 200 Hz); the points past 1 are reached
// only by larger values.
template <typename T>
struct BassEQCurves
{
    FxBreakpointCurve<T> BassEQKind0Curve;
    FxBreakpointCurve<T> BassEQKind1Curve;
};

template <typename T>
const BassEQCurves<T>& bassEQCurves();

template <>
const BassEQCurves<float>& bassEQCurves<float>();
template <>
const BassEQCurves<double>& bassEQCurves<double>();
