#pragma once

#include "models/effects/core/fxcore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Small building blocks of the effect cores: the control-rate glide of a
// setting, attack/release level followers, the dry/wet crossfader and window
// tables. Each follows the settings convention of the frame: a record of
// tracked entries led by the sample rate, applied by configure (everything)
// or update (what changed). Every exponential, power and cosine runs there;
// per sample a block costs one multiply-add.

// The highest rate a module can run a core at: 192 kHz, doubled for an
// oversampled circuit. Buffers whose length follows the rate are reserved
// for it in prepare, so a rate change at a control tick only re-indexes.
template <typename T>
inline constexpr T fxMaxSampleRate = T (384000);

// The glide coefficients for one control interval: a glide lasts `steps`
// control ticks; each tick moves the value by b of what is left.
template <typename T>
struct FxSmootherCoeffs
{
    uint64_t controlInterval = 0; // 0: not built yet
    uint64_t steps = 0;
    T a = T (0); // exp (-2 pi / steps)
    T b = T (1); // 1 - a
};

// fs * seconds / interval control ticks, to the nearest integer (halves away
// from zero): 1378 at 44.1 kHz, interval 4, 0.125 s. An interval of 0 counts
// as 1; a count that is not positive (zero rate, NaN) is 0.
template <typename T>
uint64_t smootherStepCount (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    const T interval = T (controlInterval == 0 ? 1u : controlInterval);
    const double rounded = std::round (static_cast<double> (sampleRate * seconds / interval));
    if (! (rounded > 0.0))
        return 0;
    if (rounded >= 1.8e19)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t> (rounded);
}

// fs * seconds / interval control ticks, rounded up: 1379 at 44.1 kHz,
// interval 4, 0.125 s. The device families after the first two count their
// glides this way, so a glide lasts at least its nominal time. The quotient
// is formed in T; an interval of 0 counts as 1, a count that is not positive
// is 0 and one beyond the unsigned range saturates.
template <typename T>
uint64_t ceilSmootherStepCount (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    const T interval = T (controlInterval == 0 ? 1u : controlInterval);
    const double up = std::ceil (static_cast<double> (sampleRate * seconds / interval));
    if (! (up > 0.0))
        return 0;
    if (up >= 18446744073709551616.0)
        return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t> (up);
}

template <typename T>
FxSmootherCoeffs<T> smootherCoeffsForSteps (unsigned controlInterval, uint64_t steps) noexcept
{
    FxSmootherCoeffs<T> k;
    k.controlInterval = controlInterval;
    k.steps = steps;
    constexpr T twoPi = T (6.283185307179586);
    // No steps: a = 0 and b = 1, so a glide lands on its first tick.
    k.a = k.steps == 0 ? T (0) : std::exp (-twoPi / static_cast<T> (k.steps));
    k.b = T (1) - k.a;
    return k;
}

template <typename T>
FxSmootherCoeffs<T> makeSmootherCoeffs (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    return smootherCoeffsForSteps<T> (controlInterval, smootherStepCount (sampleRate, controlInterval, seconds));
}

template <typename T>
FxSmootherCoeffs<T> makeCeilSmootherCoeffs (T sampleRate, unsigned controlInterval, T seconds) noexcept
{
    return smootherCoeffsForSteps<T> (controlInterval, ceilSmootherStepCount (sampleRate, controlInterval, seconds));
}

// A setting that glides: the tracked triplet (target = value, current =
// applied, moving = changed) with the state of the running glide. A new
// target glides exponentially over `steps` ticks and lands exactly on it.
template <typename T>
struct FxSmoothedValue
{
    T target {};
    T current {};
    bool moving = false;
    uint64_t countdown = 0;
    T lastTarget {};

    // What writers do. A non-finite target is ignored: it could never be
    // glided to and would stay in `current` for good.
    void set (T v) noexcept
    {
        if (! std::isfinite (v))
            return;
        target = v;
        moving = true;
    }

    // A record's starting value: target and current at v, marked so the
    // first control tick applies it without a glide.
    void startAt (T v) noexcept
    {
        target = current = v;
        moving = true;
    }

    // Jumps to the target and ends any glide.
    void snap() noexcept
    {
        current = target;
        lastTarget = target;
        countdown = 0;
        moving = false;
    }

    // One control tick of the glide; returns the ticks left.
    uint64_t tick (const FxSmootherCoeffs<T>& k) noexcept
    {
        if (countdown == 0 || std::abs (target - lastTarget) > fxEpsilon<T>)
        {
            countdown = std::abs (target - current) < fxEpsilon<T> ? 1u : std::max<uint64_t> (k.steps, 1u);
            lastTarget = target;
        }
        --countdown;
        if (countdown == 0)
        {
            current = target;
            moving = false;
        }
        else
            current = k.a * current + k.b * target;
        return countdown;
    }
};

// The record change test of a smoothed entry: changed while it glides,
// otherwise compared with the epsilon like a plain entry.
template <typename T>
bool fxEntryChanged (FxSmoothedValue<T>& entry) noexcept
{
    if (entry.countdown != 0)
        return true;
    entry.moving = std::abs (entry.target - entry.current) > fxEpsilon<T>;
    return entry.moving;
}

// The per-sample factor by which a step error falls by 20 dB in `ms`
// milliseconds: 0.1^(1 / (ms 0.001 fs)). A time or rate that is not
// positive (or NaN) follows at once (0), never with a factor above 1.
template <typename T>
T fxAttackReleaseCoefficient (T ms, T sampleRate) noexcept
{
    const T samples = ms * T (0.001) * sampleRate;
    if (! (samples > T (0)))
        return T (0);
    return std::pow (T (0.1), T (1) / samples);
}

template <typename T>
struct FxAttackReleaseSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> releaseMs;

    void init (T fs, T attack, T release) noexcept
    {
        sampleRate.set (fs);
        attackMs.set (attack);
        releaseMs.set (release);
    }
};

// The level and step of the attack/release followers below.
template <typename T>
struct FxFollowerLevel
{
    T level = T (0);
    T attack = T (0);
    T release = T (0);

    // The follower step for an input magnitude m.
    T process (T m) noexcept
    {
        level = m + (level - m) * (level < m ? attack : release);
        return level;
    }

    void reset() noexcept { level = T (0); }

    // Applies a settings record's rate and times to the two coefficients.
    template <class Settings>
    void applyTimes (Settings& s) noexcept
    {
        s.sampleRate.apply();
        s.attackMs.apply();
        s.releaseMs.apply();
        attack = fxAttackReleaseCoefficient (s.attackMs.applied, s.sampleRate.applied);
        release = fxAttackReleaseCoefficient (s.releaseMs.applied, s.sampleRate.applied);
    }
};

// A level follower with separate rise and fall times.
template <typename T>
struct FxAttackRelease : FxFollowerLevel<T>
{
    using Settings = FxAttackReleaseSettings<T>;

    void configure (Settings& s) noexcept
    {
        this->level = T (0);
        this->applyTimes (s);
    }

    // The level is kept: only the coefficients follow the settings.
    void update (Settings& s) noexcept
    {
        if (s.sampleRate.changed || s.attackMs.changed || s.releaseMs.changed)
            this->applyTimes (s);
    }
};

template <typename T>
struct FxEnvelopeFollowerSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> attackMs;
    FxTrackedValue<T> releaseMs;
    FxTrackedValue<T> scale;

    void init (T fs, T attack, T release, T scaleFactor) noexcept
    {
        sampleRate.set (fs);
        attackMs.set (attack);
        releaseMs.set (release);
        scale.set (scaleFactor);
    }
};

// The attack/release follower with a factor the owner combines with the
// level (the pitch shifter normalises its analysis signal by scale / level).
template <typename T>
struct FxEnvelopeFollower : FxFollowerLevel<T>
{
    using Settings = FxEnvelopeFollowerSettings<T>;

    T scale = T (0);

    void configure (Settings& s) noexcept
    {
        this->level = T (0);
        this->applyTimes (s);
        // An unflagged scale keeps the one the follower had.
        if (s.scale.changed)
        {
            s.scale.apply();
            scale = s.scale.applied;
        }
    }

    // x follows the level of its magnitude and is divided by it, times the
    // scale; 0 while the level is 0.
    T normalise (T x) noexcept
    {
        const T l = this->process (std::abs (x));
        return l > T (0) ? (scale / l) * x : T (0);
    }
};

// Mix laws of the crossfader.
enum FxMixLaw : uint8_t
{
    FxMixLinear = 0,
    FxMixEqualPower = 1,
    FxMixBothFullAtCentre = 2,
};

template <typename T>
struct FxCrossfaderSettings
{
    using Law = void (*) (T mix, T& dryGain, T& wetGain);

    Law law = nullptr;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> mixLaw;
    FxTrackedValue<T> mix;

    void init (T fs, uint8_t lawKind, T mixValue) noexcept
    {
        sampleRate.set (fs);
        mixLaw.set (lawKind);
        mix.set (mixValue);
    }
};

// Dry and wet gains from a mix position; output = dry dryGain + wet wetGain.
// The gains are not clamped: a mix outside 0 .. 1 gives gains outside it.
template <typename T>
struct FxCrossfader
{
    using Settings = FxCrossfaderSettings<T>;

    T dryGain = T (1);
    T wetGain = T (0);

    static void linearLaw (T x, T& dry, T& wet) noexcept
    {
        dry = T (1) - x;
        wet = x;
    }

    static void equalPowerLaw (T x, T& dry, T& wet) noexcept
    {
        constexpr T halfPi = T (1.5707963267948966);
        dry = std::cos (x * halfPi);
        wet = std::sin (x * halfPi);
    }

    static void bothFullAtCentreLaw (T x, T& dry, T& wet) noexcept
    {
        dry = std::min (T (2) * (T (1) - x), T (1));
        wet = std::min (T (2) * x, T (1));
    }

    static typename Settings::Law lawFor (uint8_t kind) noexcept
    {
        switch (kind)
        {
            case FxMixEqualPower: return &equalPowerLaw;
            case FxMixBothFullAtCentre: return &bothFullAtCentreLaw;
            default: return &linearLaw;
        }
    }

    void configure (Settings& s) noexcept
    {
        s.sampleRate.apply();
        s.mixLaw.apply();
        s.mix.apply();
        s.law = lawFor (s.mixLaw.applied);
        s.law (s.mix.applied, dryGain, wetGain);
    }

    void update (Settings& s, unsigned controlInterval) noexcept
    {
        juce::ignoreUnused (controlInterval);
        if (s.sampleRate.changed)
        {
            s.sampleRate.apply();
            s.mixLaw.apply();
            s.mix.apply();
            s.mixLaw.changed = true;
        }
        if (s.mixLaw.changed || s.law == nullptr)
        {
            s.mixLaw.apply();
            s.law = lawFor (s.mixLaw.applied);
            s.mix.changed = true;
        }
        if (s.mix.changed)
        {
            s.mix.apply();
            s.law (s.mix.applied, dryGain, wetGain);
        }
    }

    T mixSamples (T dry, T wet) const noexcept { return dry * dryGain + wet * wetGain; }
};

// Window shapes.
enum FxWindowKind : uint8_t
{
    FxWindowHann = 0,
    FxWindowRisingHalfHann = 1,
    FxWindowTriangular = 2,
};

template <typename T>
struct FxWindowSettings
{
    using Fill = void (*) (std::vector<T>& table);

    Fill fill = nullptr;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> windowKind;
    FxTrackedValue<uint64_t> length;

    void init (T fs, uint8_t kind, uint64_t points) noexcept
    {
        sampleRate.set (fs);
        windowKind.set (kind);
        length.set (points);
    }
};

// A window table of one of three shapes. Only configure touches the table;
// within the reserved capacity it does not allocate.
template <typename T>
struct FxWindow
{
    using Settings = FxWindowSettings<T>;

    std::vector<T> table;
    uint64_t position = 0;

    // Symmetric Hann, (1 - cos (2 pi i / (N - 1))) / 2. A single point is 1.
    static void fillHann (std::vector<T>& t)
    {
        const size_t n = t.size();
        if (n == 1)
        {
            t[0] = T (1);
            return;
        }
        constexpr T twoPi = T (6.283185307179586);
        for (size_t i = 0; i < n; ++i)
            t[i] = (T (1) - std::cos (twoPi * T (i) / T (n - 1))) / T (2);
    }

    // The first N points of a symmetric 2N-point Hann: rises from 0 and
    // stops just below 1.
    static void fillRisingHalfHann (std::vector<T>& t)
    {
        const size_t n = t.size();
        constexpr T twoPi = T (6.283185307179586);
        for (size_t i = 0; i < n; ++i)
            t[i] = (T (1) - std::cos (twoPi * T (i) / T (2 * n - 1))) / T (2);
    }

    // 0 at both ends, 1 at the centre of an odd length. A single point is 1.
    static void fillTriangular (std::vector<T>& t)
    {
        const size_t n = t.size();
        if (n == 1)
        {
            t[0] = T (1);
            return;
        }
        for (size_t i = 0; i < (n + 1) / 2; ++i)
            t[i] = t[n - 1 - i] = T (i) * T (2) / T (n - 1);
    }

    static typename Settings::Fill fillFor (uint8_t kind) noexcept
    {
        switch (kind)
        {
            case FxWindowRisingHalfHann: return &fillRisingHalfHann;
            case FxWindowTriangular: return &fillTriangular;
            default: return &fillHann;
        }
    }

    // Room for `maxLength` points, taken off the audio thread.
    void reserve (size_t maxLength) { table.reserve (maxLength); }

    void configure (Settings& s)
    {
        table.clear();
        position = 0;
        s.sampleRate.apply();
        s.windowKind.apply();
        s.length.apply();
        s.fill = fillFor (s.windowKind.applied);
        table.resize (static_cast<size_t> (s.length.applied), T (0));
        if (! table.empty())
            s.fill (table);
        position = 0;
    }

    void reset() noexcept { position = 0; }
};
