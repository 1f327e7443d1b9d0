#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

// The settings the soft-knee compressors share: the rate, the five curve
// entries and the smoothed make-up gain, in the order the change test visits
// them.
template <typename T>
struct DynCompSettings
{
    FxSmootherCoeffs<T> smoother;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> threshold; // dB
    FxTrackedValue<T> attack;    // seconds
    FxTrackedValue<T> release;   // seconds
    FxTrackedValue<T> ratio;
    FxTrackedValue<T> knee; // dB, total width
    FxSmoothedValue<T> makeUp; // linear

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, threshold, attack, release, ratio, knee, makeUp);
    }
};

// The peak detector and gain computer of the soft-knee compressors. Levels
// are log2 of an amplitude; the curve is kept as three quadratics (below,
// inside and above the knee) so a sample costs two comparisons, one log and
// one exp. The curve and make-up gain glide every ninth sample, so a knob
// turn never clicks; a new rate or a reset snaps them instead.
template <typename T>
struct DynCompDetector
{
    static constexpr bool kFloat = std::is_same_v<T, float>;
    static constexpr T kDbToLog2 = kFloat ? T (0.16609639f) : T (0.1660964047443681);
    static constexpr T kLn10 = kFloat ? T (2.3025851f) : T (2.3025850929940455);
    static constexpr T kInvLn2 = kFloat ? T (1.442695f) : T (1.4426950408889634);
    static constexpr T kLn2 = kFloat ? T (0.6931472f) : T (0.6931471805599453);
    static constexpr T kOffset = T (1e-14);
    static constexpr T kFloor = T (1e-10f);
    // Shorter times than this would turn the follower coefficients past 1.
    static constexpr T kShortestSeconds = T (1e-5);
    static constexpr uint32_t kGlideInterval = 8;

    struct Triple
    {
        T q0 {}, q1 {}, q2 {};
    };

    T ratio = T (1);
    T threshold = T (0);
    T kneeBottom = T (0), kneeTop = T (0), kneeWidth = T (0);
    T kneeSize = T (0);
    std::array<Triple, 3> target {};
    T attackCoeff = T (1), releaseCoeff = T (1);
    T glide = T (1);
    T targetMakeUp = T (1);
    T envelope = T (0);
    T makeUp = T (1);
    std::array<Triple, 3> glided {};
    T glidedBottom = T (0), glidedWidth = T (0);
    uint32_t glideCountdown = 0;
    bool snap = true;

    void reset() noexcept
    {
        envelope = T (0);
        glideCountdown = 0;
        snap = true;
    }

    // Levels far past any signal, kept where the curve's squares stay finite
    // in single precision.
    static constexpr T kLevelRangeDb = T (400);
    static T clampLevel (T db, T lowest) noexcept
    {
        return db < lowest ? lowest : (db > kLevelRangeDb ? kLevelRangeDb : db);
    }

    static T followerCoefficient (T seconds, T fs) noexcept
    {
        const T t = seconds > kShortestSeconds ? seconds : kShortestSeconds;
        return -kLn10 / (-kLn10 - t * fs);
    }

    void update (DynCompSettings<T>& s, unsigned controlInterval) noexcept
    {
        bool recompute = false;
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.threshold.changed = s.attack.changed = s.release.changed = true;
            s.ratio.changed = s.knee.changed = true;
            s.makeUp.moving = true;
            glide = T (1) - std::pow (T (0.1), T (25) / s.sampleRate.applied);
            snap = true;
            s.smoother.controlInterval = 0;
        }
        const T fs = s.sampleRate.applied;
        if (s.smoother.controlInterval != controlInterval)
            s.smoother = makeCeilSmootherCoeffs (fs, controlInterval, T (0.125));
        if (s.threshold.changed)
        {
            s.threshold.apply();
            threshold = clampLevel (s.threshold.applied, -kLevelRangeDb) * kDbToLog2;
            recompute = true;
        }
        if (s.attack.changed)
        {
            s.attack.apply();
            attackCoeff = followerCoefficient (s.attack.applied, fs);
            recompute = true;
        }
        if (s.release.changed)
        {
            s.release.apply();
            releaseCoeff = followerCoefficient (s.release.applied, fs);
            recompute = true;
        }
        if (s.ratio.changed)
        {
            s.ratio.apply();
            // Below 1 the curve would expand without bound, and 1/R of 0 is inf.
            ratio = s.ratio.applied >= T (1) ? s.ratio.applied : T (1);
            recompute = true;
        }
        if (s.knee.changed)
        {
            s.knee.apply();
            // A negative width would turn the knee inside out.
            kneeSize = clampLevel (s.knee.applied, T (0)) * kDbToLog2;
            recompute = true;
        }
        if (s.makeUp.moving)
        {
            s.makeUp.tick (s.smoother);
            targetMakeUp = s.makeUp.current;
        }
        if (recompute)
            computeCurve();
    }

    void computeCurve() noexcept
    {
        const T r = T (1) / ratio;
        const T k = kneeSize;
        const T e = (k != T (0) && k == k) ? T (0.5) / k * (T (1) - r) : T (0);
        const T u = threshold + k * T (0.5) + kOffset;
        const T b = threshold - k * T (0.5) + kOffset;
        kneeTop = u;
        kneeBottom = b;
        kneeWidth = u - b + kOffset;
        target[0] = { kOffset, kOffset, kOffset };
        target[1] = { kOffset - e, T (2) * e * (b - u) + kOffset, e * (T (2) * u * b - u * u - b * b) + kOffset };
        target[2] = { kOffset, r - T (1) + kOffset, threshold * (T (1) - r) + (r - T (1)) * u + kOffset };
        glideCountdown = 0;
    }

    std::pair<T, T> process (T aL, T aR, T kL, T kR) noexcept
    {
        if (snap)
        {
            glided = target;
            makeUp = targetMakeUp;
            glidedBottom = kneeBottom;
            glidedWidth = kneeWidth;
            snap = false;
        }
        if (glideCountdown != 0)
            --glideCountdown;
        else
        {
            glideCountdown = kGlideInterval;
            makeUp -= (makeUp - targetMakeUp) * glide;
            for (std::size_t i = 0; i < 3; ++i)
            {
                glided[i].q0 -= (glided[i].q0 - target[i].q0) * glide;
                glided[i].q1 -= (glided[i].q1 - target[i].q1) * glide;
                glided[i].q2 -= (glided[i].q2 - target[i].q2) * glide;
            }
            glidedBottom -= (glidedBottom - kneeBottom) * glide;
            glidedWidth -= (glidedWidth - kneeWidth) * glide;
        }
        const T peak = std::max (std::abs (kL), std::abs (kR));
        const T d = peak + kFloor - envelope;
        if (d >= T (0))
            envelope += d * attackCoeff;
        else
            envelope -= envelope * releaseCoeff;
        // The floor keeps the log finite however short the release.
        if (! (envelope >= kFloor))
            envelope = kFloor;

        T h = std::log (envelope) * kInvLn2 - glidedBottom;
        const Triple* q = &glided[0];
        if (h >= T (0))
        {
            h -= glidedWidth;
            q = h < T (0) ? &glided[1] : &glided[2];
        }
        // The curve never raises a level; while a change glides, a mix of old
        // and new coefficients could.
        const T log2Gain = std::min ((q->q0 * h + q->q1) * h + q->q2, T (0));
        const T g = std::exp (log2Gain * kLn2) * makeUp;
        return { aL * g, aR * g };
    }
};
