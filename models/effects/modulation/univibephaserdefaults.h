#pragma once

#include "models/effects/core/fxcurvepair.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>

// The start-up values of the UniVibe phaser: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, the limits of a
// tempo-synced rate, its eight knob curves and the four lamp tables of its
// stages. Built once by static initialisation, before any core exists, and
// only read afterwards, so no lock guards them.
namespace qv::fx::univibedefaults
{
const juce::var& nominalSampleRate(); // 44100

const juce::var& volume();    // "fVolume" 1 (linear)
const juce::var& depth();     // "fDepth" 0.5
const juce::var& lfoRate();   // "fLFORate" 3.5 (Hz)
const juce::var& mode();      // "iMode" 0 (chorus)
const juce::var& sync();      // "iSync" 0
const juce::var& syncIndex(); // "iSyncIndex" 10 (one beat)

const juce::var& syncedRateMaximumHz(); // 8.6
const juce::var& syncedRateMinimumHz(); // 1

// The knob curves. The rate position n = (rate - 1) / 7.6 is warped into
// the speed index k; k and the depth D set the lamp's scale and offset, the
// oscillator's span and the share of its cycle spent rising.
struct Curves
{
    FxCurvePair rate;           // n -> k
    FxCurvePair depthScale;     // D -> a, lamp scale 2 a b
    FxCurvePair speedScale;     // k -> b
    FxCurvePair depthOffset;    // D -> c, lamp offset c + d - a b
    FxCurvePair speedOffset;    // k -> d
    FxCurvePair depthSymmetry;  // D -> e, rising share e + f
    FxCurvePair speedSymmetry;  // k -> f
    FxCurvePair speedSpan;      // k -> g, oscillator between 0.5 -/+ g / 2
};
const Curves& curves();

// The coefficient c of stage 1 .. 4 (pole 1 - c) against the lamp value
// 0 .. 18 in 256 steps of 18 / 255.
inline constexpr std::size_t lampTableLength = 256;
inline constexpr double lampTableTop = 18.0;

template <typename T>
using LampTable = std::array<T, lampTableLength>;

template <typename T>
const LampTable<T>& lampTable (std::size_t stage); // stage 0 .. 3
} // namespace qv::fx::univibedefaults
