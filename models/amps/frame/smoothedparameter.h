#pragma once

#include "models/effects/core/fxcore.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

// A control value of an amplifier block: continuous values (float, double)
// glide to a new target along a one-pole curve over 0.125 s and land exactly
// on it; stepped (int) and on/off (bool) values jump at the next control
// tick. The DSP reads `current`; setters write the target; the owner ticks
// the record once per control tick (every fourth sample).
//
// A ramp is `steps` ticks long, the rate times 1/32 rounded to the nearest:
// 1378 ticks at 44.1 kHz, 5512 samples. A record is prepared at 44.1 kHz
// from its construction on, so a record ticked before its owner's prepare
// still ramps over a finite count.
template <typename T>
struct SmoothedParameter
{
    static_assert (std::is_floating_point_v<T> || std::is_same_v<T, int32_t> || std::is_same_v<T, bool>);
    static constexpr bool isContinuous = std::is_floating_point_v<T>;
    // The weights of a stepped record are whole numbers of its own type.
    using Weight = T;

    T initialValue {};
    bool smoothingEnabled = isContinuous;
    T current {};
    T target {};
    T armedTarget {};
    bool active = true;
    size_t countdown = 0;
    size_t tickInterval = 0;
    size_t steps = 0;
    Weight pole {};
    Weight oneMinusPole {};

    static constexpr double kDefaultRate = 44100.0;
    static constexpr double kRampTicksPerHz = 0.03125;
    static constexpr double kRampSeconds = 0.125;

    SmoothedParameter() noexcept { prepare (kDefaultRate); }

    // The record as the blocks build it: every value the default, a change
    // pending, so the first tick after prepare applies it.
    explicit SmoothedParameter (T value, bool smoothing = isContinuous) noexcept
        : initialValue (value), smoothingEnabled (smoothing), current (value), target (value), armedTarget (value)
    {
        prepare (kDefaultRate);
    }

    // A number as this record's type: truncated toward zero (saturating) for
    // int, value != 0 for bool.
    template <typename N>
    static T fromNumber (N value) noexcept
    {
        if constexpr (std::is_same_v<T, bool>)
            return value != N (0);
        else if constexpr (std::is_same_v<T, int32_t>)
        {
            if constexpr (std::is_floating_point_v<N>)
                return fxSaturatingCast<int32_t> (value);
            else
                return static_cast<int32_t> (value);
        }
        else
            return static_cast<T> (value);
    }

    void setTarget (T value) noexcept
    {
        if (smoothingEnabled)
        {
            if (differs (value, target))
            {
                target = value;
                active = true;
            }
        }
        else if (differs (current, value))
        {
            current = target = value;
            active = true;
        }
    }

    template <typename N>
    void setNumber (N value) noexcept
    {
        setTarget (fromNumber (value));
    }

    // A rate that is no rate (NaN, infinite, 0 or below) keeps the ramp
    // length of the last one.
    void prepare (double sampleRate) noexcept { prepare (sampleRate, 4); }

    // A record its owner ticks every `samplesPerTick` samples (a core that
    // ticks on every sample passes 1): the ramp keeps its 0.125 s, counted
    // in ticks of that length.
    void prepare (double sampleRate, size_t samplesPerTick) noexcept
    {
        if (samplesPerTick == 0)
            samplesPerTick = 1;
        tickInterval = samplesPerTick;
        const double ticksPerHz = kRampSeconds / static_cast<double> (samplesPerTick);
        double product;
        if constexpr (isContinuous)
            product = static_cast<double> (static_cast<T> (sampleRate) * static_cast<T> (ticksPerHz));
        else
            product = sampleRate * ticksPerHz;
        if (! (std::isfinite (product) && product > 0.0))
        {
            if (steps == 0)
                steps = 1;
            return;
        }
        const double rounded = std::round (product);
        // Far more ticks than any rate gives; keeps the count representable.
        constexpr double maxSteps = 1e12;
        steps = rounded < 1.0 ? size_t (1) : static_cast<size_t> (rounded < maxSteps ? rounded : maxSteps);
        const double p = std::exp (-2.0 * 3.141592653589793 / static_cast<double> (steps));
        if constexpr (isContinuous)
        {
            pole = static_cast<T> (p);
            oneMinusPole = T (1) - pole;
        }
        else if constexpr (std::is_same_v<T, bool>)
        {
            pole = p != 0.0;
            oneMinusPole = (1 - static_cast<int> (pole)) != 0;
        }
        else
        {
            pole = static_cast<int32_t> (p);
            oneMinusPole = 1 - pole;
        }
    }

    // A ramp for an owner that ticks once per sample and wants the one-pole
    // curve to settle a quarter of `seconds` in: rate × seconds / 4 ticks,
    // rounded to the nearest (halves away from zero), worked in T. A rate or
    // time that gives no tick keeps the ramp length of the last one.
    void setSmoothingTime (double sampleRate, double seconds) noexcept
    {
        static_assert (isContinuous, "only continuous values glide");
        const T product = static_cast<T> (sampleRate) * static_cast<T> (seconds) * T (0.25);
        if (! (std::isfinite (product) && product >= T (0.5)))
        {
            if (steps == 0)
                steps = 1;
            return;
        }
        constexpr T maxSteps = T (1e12);
        steps = static_cast<size_t> (std::round (product < maxSteps ? product : maxSteps));
        pole = static_cast<T> (std::exp (T (-2) * static_cast<T> (3.141592653589793) / static_cast<T> (steps)));
        oneMinusPole = T (1) - pole;
        tickInterval = 1;
    }

    // One control tick; true when the record was active on entry.
    bool tick() noexcept
    {
        if (! active)
            return false;
        if (! smoothingEnabled)
        {
            current = target;
            active = false;
            return true;
        }
        if (countdown == 0 || rearms (target, armedTarget))
        {
            countdown = differs (target, current) ? steps : size_t (1);
            if (countdown == 0)
                countdown = 1;
            armedTarget = target;
        }
        countdown -= 1;
        if (countdown == 0)
        {
            current = target;
            active = false;
            return true;
        }
        if constexpr (isContinuous)
            current = pole * current + oneMinusPole * target;
        else if constexpr (std::is_same_v<T, bool>)
            current = (static_cast<int> (pole) * static_cast<int> (current)
                       + static_cast<int> (oneMinusPole) * static_cast<int> (target))
                      != 0;
        else
            current = static_cast<int32_t> (static_cast<int64_t> (pole) * current
                                            + static_cast<int64_t> (oneMinusPole) * target);
        return true;
    }

    // Jumps to `value` with nothing pending (a block's own state on reset).
    void snapTo (T value) noexcept
    {
        current = target = armedTarget = value;
        countdown = 0;
        active = false;
    }

private:
    // The change test: at least the epsilon of the type apart (continuous),
    // any difference (stepped). A NaN never differs, so it is never taken.
    static bool differs (T a, T b) noexcept
    {
        if constexpr (isContinuous)
            return std::abs (a - b) >= fxEpsilon<T>;
        else
            return a != b;
    }

    // The re-arm test is strict.
    static bool rearms (T a, T b) noexcept
    {
        if constexpr (isContinuous)
            return std::abs (a - b) > fxEpsilon<T>;
        else
            return a != b;
    }
};
