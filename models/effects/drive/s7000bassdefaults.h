#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

// The start-up values of the dark bass distortion: its parameters' defaults
// (the two voicing switches as integers, every knob as a number), the
// nominal rate its settings hold until the first prepare, and its eighteen
// knob curves, one copy per sample type with that type's stored values.
// Built with the program's other statics before any core exists and only
// read afterwards, so no lock guards them.
struct ZEPH_S7000BassPreampDefaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fDistLev { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fBlend { 0.5 };
    juce::var fMaster { 0.5 };
    juce::var fBass { 0.5 };
    juce::var fLoMids { 0.5 };
    juce::var fHiMids { 0.5 };
    juce::var fTreble { 0.5 };
    juce::var fLoMid_Freq { 0.5 };
    juce::var fHiMid_Freq { 0.5 };
    juce::var iBite { 1 };
    juce::var iGrowl { 1 };
};

const ZEPH_S7000BassPreampDefaults& s7000BassPreampDefaults();

// The knob curves: the four EQ gains and the drive gain read the knobs on
// 0 .. 1, the two mid frequencies and Qs a position on 0 .. 2, the voicing
// curves the switch positions 0, 1 and 2 (as numbers, glided between them).
template <typename T>
struct S7000BassPreampCurves
{
    FxBreakpointCurve<T> S7000BassCurve;
    FxBreakpointCurve<T> S7000LoMidsCurve;
    FxBreakpointCurve<T> S7000HiMidsCurve;
    FxBreakpointCurve<T> S7000TrebleCurve;
    FxBreakpointCurve<T> S7000DriveCurve;
    FxBreakpointCurve<T> S7000LoMidFreqCurve;
    FxBreakpointCurve<T> S7000LoMidQCurve;
    FxBreakpointCurve<T> S7000HiMidFreqCurve;
    FxBreakpointCurve<T> S7000HiMidQCurve;
    FxBreakpointCurve<T> S7000BiteGainCurve;
    FxBreakpointCurve<T> S7000BiteOutputCurve;
    FxBreakpointCurve<T> S7000BiteShelfCurve;
    FxBreakpointCurve<T> S7000BitePreCurve;
    FxBreakpointCurve<T> S7000BitePostCurve;
    FxBreakpointCurve<T> S7000GrowlGainCurve;
    FxBreakpointCurve<T> S7000GrowlOutputCurve;
    FxBreakpointCurve<T> S7000GrowlPreCurve;
    FxBreakpointCurve<T> S7000GrowlPostCurve;
};

template <typename T>
const S7000BassPreampCurves<T>& s7000BassPreampCurves();

template <>
const S7000BassPreampCurves<float>& s7000BassPreampCurves<float>();
template <>
const S7000BassPreampCurves<double>& s7000BassPreampCurves<double>();
