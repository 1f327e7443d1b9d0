#pragma once

#include "models/effects/core/fxbreakpoint.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <type_traits>

// The start-up values of the SD1 drive: its parameters' defaults, the
// nominal rate its settings hold until the first prepare, and its two knob
// curves in float and in double (each precision keeps its own stored
// values). Built once, before the first core exists, and only read
// afterwards.
struct ZEPH_BOSS_SD1Defaults
{
    juce::var nominalSampleRate { 44100.0 };
    juce::var fLevel { 0.5 };
    juce::var fDrive { 0.5 };
    juce::var fTone { 0.5 };

    // "fDrive" -> the weight between the lowest and the highest drive gain
    // on a dB scale (the points are -32, -14, -11, -9, -5, -2 and 0 dB).
    FxBreakpointCurve<float> driveCurveFloat {
        { 0.0f, 0.025118863f }, { 0.2f, 0.19952624f }, { 0.4f, 0.2818383f }, { 0.5f, 0.35481337f },
        { 0.6f, 0.56234133f },  { 0.8f, 0.7943282f },  { 1.0f, 1.0f },
    };
    FxBreakpointCurve<double> driveCurveDouble {
        { 0.0, 0.025118864315095794 }, { 0.2, 0.19952623149688792 }, { 0.4, 0.28183829312644537 },
        { 0.5, 0.35481338923357547 },  { 0.6, 0.5623413251903491 },  { 0.8, 0.7943282347242815 },
        { 1.0, 1.0 },
    };

    // "fTone" -> the tone position, the knob held within 0 .. 1.
    FxBreakpointCurve<float> toneCurveFloat { { 0.0f, 0.0f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } };
    FxBreakpointCurve<double> toneCurveDouble { { 0.0, 0.0 }, { 0.5, 0.5 }, { 1.0, 1.0 } };
};

const ZEPH_BOSS_SD1Defaults& bossSD1Defaults();

template <typename T>
const FxBreakpointCurve<T>& sd1DriveCurve()
{
    if constexpr (std::is_same_v<T, float>)
        return bossSD1Defaults().driveCurveFloat;
    else
        return bossSD1Defaults().driveCurveDouble;
}

template <typename T>
const FxBreakpointCurve<T>& sd1ToneCurve()
{
    if constexpr (std::is_same_v<T, float>)
        return bossSD1Defaults().toneCurveFloat;
    else
        return bossSD1Defaults().toneCurveDouble;
}

// One row of the tone section's table: high-shelf corner, gain and Q at a
// tone position.
template <typename T>
struct SD1ToneRow
{
    T position;
    T frequency; // Hz
    T gain;      // linear
    T q;
};

template <typename T>
inline constexpr SD1ToneRow<T> sd1ToneTable[6] = {
    { T (0), T (10000), T (2.51), T (0.5) },  { T (0.12), T (1212), T (1.88), T (0.6) },
    { T (0.25), T (909), T (2.51), T (0.5) }, { T (0.5), T (537), T (3.02), T (0.6) },
    { T (0.75), T (433), T (3.98), T (0.6) }, { T (1), T (554), T (9.12), T (0.62) },
};

// The shelf's row at tone position t (0 .. 1): the first row at 0, else
// the straight line between the first row at or past t and the one before.
// A position past the last row takes the last row.
template <typename T>
SD1ToneRow<T> sd1ToneAt (T t) noexcept
{
    const auto& rows = sd1ToneTable<T>;
    if (! (t > rows[0].position))
        return rows[0];
    std::size_t i = 1;
    while (i < 5 && rows[i].position < t)
        ++i;
    if (rows[i].position < t)
        return rows[5];
    const auto& a = rows[i - 1];
    const auto& b = rows[i];
    const T k = (b.position - t) / (b.position - a.position);
    return { t, b.frequency + (a.frequency - b.frequency) * k, b.gain + (a.gain - b.gain) * k, b.q + (a.q - b.q) * k };
}
