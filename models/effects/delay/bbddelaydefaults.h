#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <vector>

// The start-up values of the bucket-brigade delay: its parameters' defaults,
// the nominal rate its settings hold until the first prepare, the limits of
// a delay time, its fifteen knob curves and the four measured tables of its
// engine (output saturator, compressor gain, expander gain, LFO wave). Built
// once by static initialisation, before any core exists, and only read
// afterwards, so no lock guards them.
namespace qv::fx::bbddefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& delay();      // "fDelay" 335 (ms)
const juce::var& feedback();   // "fFeedback" 0.4
const juce::var& mix();        // "fMix" 0.45
const juce::var& inGain();     // "fInGain" 0.707
const juce::var& lfoSpeed();   // "fLFOSpeed" 3.31 (Hz)
const juce::var& lfoDepth();   // "fLFODepth" 0
const juce::var& sync();       // "iSync" 0
const juce::var& hiss();       // "iHiss" 0
const juce::var& tails();      // "iTails" 0
const juce::var& syncIndex();  // "iSyncIndex" 10 (one beat)

// The range of a delay time in ms, synced or free (the line holds 5 s, the
// bucket-brigade clock covers this range).
const juce::var& minimumDelayMs(); // 32
const juce::var& maximumDelayMs(); // 1520

// The knob curves, one set per sample type with the same points.
template <typename T>
struct Curves
{
    FxBreakpointCurve<T> mix;               // "fMix" -> crossfade weight
    FxBreakpointCurve<T> feedback;          // "fFeedback" -> loop gain
    FxBreakpointCurve<T> feedbackTone;      // "fFeedback" -> gain of the loop's 600 Hz peak
    FxBreakpointCurve<T> inputResistance;   // "fInGain" -> ohms of the input-gain pot
    FxBreakpointCurve<T> highpass;          // "fInGain" -> fourth root of the variable high-pass share
    FxBreakpointCurve<T> outputLevel;       // "fInGain" -> level into the output saturator
    FxBreakpointCurve<T> wetLevel;          // "fInGain" -> first factor of the wet level
    FxBreakpointCurve<T> depth;             // "fLFODepth" -> modulation depth before scaling
    FxBreakpointCurve<T> clock;             // delay position -> clock position
    FxBreakpointCurve<T> filterFrequency;   // clock -> Hz of the anti-alias and reconstruction low-passes
    FxBreakpointCurve<T> filterQ;           // clock -> Q of their second-order sections
    FxBreakpointCurve<T> directBlend;       // clock -> unfiltered share after the reconstruction filters
    FxBreakpointCurve<T> expanderScale;     // clock -> second factor of the wet level
    FxBreakpointCurve<T> presence;          // clock -> gain of the 1500 Hz output peak
    FxBreakpointCurve<T> tone;              // clock -> Hz of the output low-pass
};

template <typename T>
const Curves<T>& curves();

// The measured tables of the engine: S (1024 samples over
// [-saturatorSpan, saturatorSpan]), C, E and W (256 samples over [0, 1]).
template <typename T>
struct Tables
{
    std::array<T, 1024> outputSaturator {};
    std::array<T, 256> compressorGain {};
    std::array<T, 256> expanderGain {};
    std::array<T, 256> lfoWave {};
};

template <typename T>
const Tables<T>& tables();

inline constexpr double saturatorSpan = 5.1086764;

// One measured sample of a table, as it was written down.
struct TableSample
{
    int index;
    const char* value;
};

// The samples the tables are generated through (the maximum of W at sample
// 3 is measured too), for the tests that hold the tables to them.
const std::vector<TableSample>& outputSaturatorSamples();
const std::vector<TableSample>& compressorGainSamples();
const std::vector<TableSample>& expanderGainSamples();
const std::vector<TableSample>& lfoWaveSamples();
} // namespace qv::fx::bbddefaults
