#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <cmath>
#include <limits>

// A peak follower with a hard-knee compressor law in the linear domain: the
// gain stage cores put on a signal to hold its peaks down. Above the
// threshold the followed level is pulled to threshold + (level - threshold)
// / ratio; at or below it the gain is exactly 1.
//
// The owner fills an FxDynamicsDetectorSettings (usually a temporary with
// every field flagged) and passes it to update at construction and at
// control ticks; process runs per sample and never computes a power.
template <typename T>
struct FxDynamicsDetectorSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> threshold; // linear amplitude
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> releaseMs;
    FxTrackedValue<T> ratio;     // x:1
    FxAttackReleaseSettings<T> envelope;

    void init (T fs, T thresholdLevel, T attack, T release, T ratioValue) noexcept
    {
        sampleRate.set (fs);
        threshold.set (thresholdLevel);
        attackMs.set (attack);
        releaseMs.set (release);
        ratio.set (ratioValue);
        envelope = {};
    }
};

template <typename T>
struct FxDynamicsDetector
{
    using Settings = FxDynamicsDetectorSettings<T>;

    T threshold = T (1);
    T inverseRatio = T (1);
    T gain = T (1);
    FxAttackRelease<T> envelope;

    void update (Settings& s) noexcept
    {
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.threshold.apply();
            s.attackMs.apply();
            s.releaseMs.apply();
            s.ratio.apply();
            // A passing pair; the owner's own times replace it below.
            const T fs = s.sampleRate.applied;
            s.envelope.sampleRate = { fs, fs, true };
            s.envelope.attackMs = { T (2), T (2), true };
            s.envelope.releaseMs = { T (100), T (100), true };
            envelope.level = T (0);
            envelope.update (s.envelope);
            s.threshold.changed = s.attackMs.changed = s.releaseMs.changed = s.ratio.changed = true;
        }
        if (s.threshold.changed)
        {
            s.threshold.apply();
            // The law divides by the threshold: one that is not positive
            // acts as the smallest positive level instead.
            threshold = s.threshold.applied > T (0) ? s.threshold.applied : std::numeric_limits<T>::min();
        }
        if (s.attackMs.changed)
        {
            s.attackMs.apply();
            follow (s.envelope.attackMs, s.attackMs.applied);
            envelope.update (s.envelope);
        }
        if (s.releaseMs.changed)
        {
            s.releaseMs.apply();
            follow (s.envelope.releaseMs, s.releaseMs.applied);
            envelope.update (s.envelope);
        }
        if (s.ratio.changed)
        {
            s.ratio.apply();
            // A ratio that is not positive would raise the gain without
            // bound; it leaves the signal as it is.
            inverseRatio = s.ratio.applied > T (0) ? T (1) / s.ratio.applied : T (1);
        }
    }

    T process (T x) noexcept
    {
        const T a = std::abs (x);
        T& state = envelope.level;
        state = a + (state - a) * (a > state ? envelope.attack : envelope.release);
        const T over = state > threshold ? (state - threshold) / threshold + T (1) : T (1);
        gain = ((over - T (1)) * inverseRatio + T (1)) / over;
        return x * gain;
    }

    void resetEnvelope() noexcept { envelope.level = T (0); }

private:
    static void follow (FxTrackedValue<T>& entry, T v) noexcept
    {
        if (entry.value != entry.applied || entry.value != v)
            entry = { v, v, true };
    }
};
