#pragma once

#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxshaper.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

// Building blocks of the oversampled drive models: a soft-clipping one-pole
// lowpass made of a shaper table inside a feedback loop, and a
// transistor-like cubic stage whose slow output is fed back as its own bias.
// Both run at the internal rate, once per converter phase; their
// coefficients come from the model's settings update, never per sample.

// A one-pole lowpass whose loop saturates:
//     y = table (inputScale x + state + bias) - biasOut,   state = feedback y.
// With a table of slope s at the bias and feedback p / s this is, for small
// signals, s / (1 - p z^-1) times inputScale; a large signal flattens in the
// table, so the stage clips smoothly and its corner falls as it clips. The
// bias shifts where on the curve the signal sits, so the two half-waves clip
// at different levels; biasOut (the table's value at the bias) removes the
// offset that shift leaves. The table is the caller's, so a stage is five
// numbers and several stages can share one table.
//
// The loop is what an oversampled drive costs, run four times per sample
// one after the other, so it is written for its latency: the state is kept
// in table positions (feedback y times the table's scale), the input's part
// of the position is formed beside the loop, and the stepped table reads
// one entry and its step. The same numbers as the formula above to
// rounding.
template <typename T>
struct FxSoftClipStage
{
    T inputScale = T (1);
    T feedback = T (0);
    T bias = T (0);
    T biasOut = T (0);
    T state = T (0); // in table positions

    T process (T x, const FxSteppedShaperTable<T>& table) noexcept
    {
        // The constant products stand beside the signal's path; the input
        // passes one multiplication and one addition on its way in, and the
        // loop keeps the table's value times the gain less the bias term.
        const T loopGain = feedback * table.scale;
        const T fromInput = x * (inputScale * table.scale) + (bias - table.offset) * table.scale;
        const T v = readPosition (table, fromInput + state);
        state = v * loopGain - biasOut * loopGain;
        return v - biasOut;
    }

    // The table at position p: selects for the clamps and a 32-bit index,
    // since the position never leaves [0, 1023].
    static T readPosition (const FxSteppedShaperTable<T>& table, T p) noexcept
    {
        p = p >= T (0) ? p : T (0); // a NaN lands on entry 0
        p = p < table.maxIndex ? p : table.maxIndex;
        const auto i = static_cast<int32_t> (p);
        const T f = p - static_cast<T> (i);
        return table.values[i] + f * table.steps[i];
    }

    static T read (const FxSteppedShaperTable<T>& table, T x) noexcept
    {
        return readPosition (table, (x - table.offset) * table.scale);
    }

    // The bias and the table's value there, as one setting.
    void setBias (T b, const FxSteppedShaperTable<T>& table) noexcept
    {
        bias = b;
        biasOut = read (table, b);
    }

    void reset() noexcept { state = T (0); }
};

// A transistor stage that conducts only while its input swings far enough
// negative:
//     q = (k + feedback) scale + bias
//     e = 0 above q = 1, else q (linear - cube q^2) + offset,
// high-passed, with a slow lowpass of that fed back as a bias. The output
// jumps at q = 1 (from 0 to the cubic's 2.0667 with the usual constants):
// the stage switches on abruptly, which is its character.
template <typename T>
struct FxCubicBiasStage
{
    T scale = T (1) / T (3);
    T bias = T (1.2);
    T linear = T (3) * T (1.2);
    T cube = T (1.2);
    T offset = T (-1) / T (3);

    FxOnePoleFilter<T> highpass;
    FxExpLowpass<T> feedbackLowpass;
    T feedback = T (0);

    // The cubic with its cut-off.
    // Written for the latency of the bias loop (feedback to q to the
    // output and back through both filters): the same numbers to rounding.
    T shape (T k) const noexcept
    {
        const T q = feedback * scale + (k * scale + bias);
        const T e = (q * linear + offset) - (cube * q) * (q * q);
        // A select rather than a branch: near its threshold the stage would
        // mispredict on every other sample.
        return q > T (1) ? T (0) : e;
    }

    // One internal sample: the high-passed stage output; `feedback` holds
    // the new bias afterwards.
    T process (T k) noexcept
    {
        const T hp = fxProcessSection (highpass, shape (k));
        feedback = feedbackLowpass.process (hp);
        return hp;
    }

    // The high-pass (kind 1 at `hpHz`) and the feedback lowpass (`lpHz`,
    // `lpGain`) at `rate`, with cleared states.
    void configure (T rate, T hpHz, T lpHz, T lpGain) noexcept
    {
        fxConfigureOnePole (highpass, rate, FxOnePoleHighpass, hpHz);
        fxConfigureExpLowpass (feedbackLowpass, rate, lpHz, lpGain);
        reset();
    }

    void reset() noexcept
    {
        highpass.reset();
        feedbackLowpass.reset();
        feedback = T (0);
    }
};

// A decibel constant of a drive model: the float models use the printed
// single-precision value, the double models 10^(dB / 20) in double.
template <typename T>
inline T fxDriveDecibels (float printed, double dB) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return printed;
    else
        return std::pow (10.0, dB / 20.0);
}

// The pole p = exp (-2 pi f / rate) of a one-pole lowpass stage, as
// FxExpLowpass designs it: its a1 is -p and its b0 (1 - p) gain.
template <typename T>
struct FxOnePoleCoefficients
{
    FxExpLowpassSettings<T> settings;
    FxExpLowpass<T> section;

    void design (T rate, T hz, T gain = T (1)) noexcept
    {
        settings.init (rate, hz, gain);
        section.update (settings);
    }

    T a1() const noexcept { return section.a1; }
    T b0() const noexcept { return section.b0; }
};

// The slow supply sag ahead of the oversampled fuzz and drive stages: a
// 4 Hz follower (gain 1.4) of how far the signal rises above +0.1, taken
// off the signal. A negative swing leaves no sag.
template <typename T>
struct FxSupplySag
{
    FxExpLowpass<T> follower;
    T threshold = T (0.1);

    void configure (T rate) noexcept
    {
        threshold = T (0.1);
        fxConfigureExpLowpass (follower, rate, T (4), T (1.4));
    }

    T takeFrom (T y) noexcept { return y - follower.process (y > threshold ? y - threshold : T (0)); }

    void reset() noexcept { follower.reset(); }
};
