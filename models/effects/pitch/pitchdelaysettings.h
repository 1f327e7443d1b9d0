#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// What a pitch-delay channel engine is configured from. The shifter part
// (PitchDelayConfig) is rebuilt on every rate change with a grain rate of
// 100 Hz; its ten biquad records are scratch the configuration designs the
// engine's cascades from. The model's record (PitchDelaySettings) holds what
// the parameters write, in the order of its change test.
template <typename T>
struct PitchDelayConfig
{
    std::array<FxBiquadSettings<T>, 10> filterSettings;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> pitchRatio;
    FxTrackedValue<T> grainRate; // grains per second
    FxTrackedValue<T> feedback;
    FxTrackedValue<T> lowCut;  // Hz
    FxTrackedValue<T> highCut; // Hz
    FxTrackedValue<T> level;   // linear gain
    FxTrackedValue<T> width;

    PitchDelayConfig() noexcept : PitchDelayConfig (T (0), T (1), T (60)) {}

    PitchDelayConfig (T fs, T ratio, T grains) noexcept
    {
        sampleRate.set (fs);
        pitchRatio.set (ratio);
        grainRate.set (grains);
        feedback.set (T (1));
        lowCut.set (T (20));
        highCut.set (T (6000));
        level.set (T (1));
        width.set (T (1));
    }

    // What storing a value means: taken, and flagged when it differs.
    static void store (FxTrackedValue<T>& entry, T v) noexcept
    {
        if (entry.value != v || entry.applied != v)
        {
            entry.value = v;
            entry.changed = true;
        }
    }
};

template <typename T>
struct PitchDelaySettings
{
    T interval = T (0); // semitones, from the mode
    PitchDelayConfig<T> config;
    FxCrossfaderSettings<T> crossfader;
    FxSmootherCoeffs<T> smoother;

    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxTrackedValue<uint8_t> mode { 1, 0, true };
    FxTrackedValue<T> pitch { T (1), T (0), true };
    FxSmoothedValue<T> mix { T (0.4), T (0.4), true, 0, T (0) };
    FxTrackedValue<T> delay { T (0), T (0), true }; // ms
    FxSmoothedValue<T> feedback { T (1), T (1), true, 0, T (0) };
    FxSmoothedValue<T> lowCut { T (20), T (20), true, 0, T (0) };
    FxSmoothedValue<T> highCut { T (6000), T (6000), true, 0, T (0) };
    FxSmoothedValue<T> level { T (1), T (1), true, 0, T (0) };
    FxSmoothedValue<T> width { T (1), T (1), true, 0, T (0) };

    PitchDelaySettings() noexcept
    {
        crossfader.sampleRate = { T (0), T (0), true };
        crossfader.mixLaw = { uint8_t (FxMixEqualPower), 0, true };
        crossfader.mix = { T (0.5), T (0), true };
    }

    // The change scan: the first entry found changed (or gliding) ends it;
    // the flags of the entries behind it stay as they are.
    bool needsUpdate() noexcept
    {
        return fxRecordChanged (sampleRate, mode, pitch, mix, delay, feedback, lowCut, highCut, level, width);
    }
};
