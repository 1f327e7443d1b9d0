#pragma once

#include "models/effects/core/fxcore.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Memoryless nonlinearities of the drive, fuzz, preamplifier and compressor
// models. They are read from tables built at control rate, never computed per
// sample: a table is a plain value with no heap memory, so a channel engine
// can hold it and copy it whole.
template <typename T>
struct FxShaperTable
{
    static constexpr std::size_t capacity = 1025;

    std::size_t count = 1;           // n + 1
    T values[capacity] {};           // entries 0..n; entry n repeats n - 1
    T maxIndex = T (0);              // n - 1
    T scale = T (0);                 // table position per input unit
    T offset = T (0);                // the input that maps to position 0

    // A table of the 1024-sample curve `source` spanning [xmin, xmax], reading
    //   outputGain * (curve (inputGain * x + inputOffset) - m)
    // where m is the curve's value at inputOffset when removeDc is set, else 0.
    // Every step-th sample is taken.
    static FxShaperTable build1024 (const T* source, T xmin, T xmax, T inputOffset, bool removeDc,
                                    T inputGain, T outputGain, std::size_t step) noexcept
    {
        return build (source, 1024, xmin, xmax, inputOffset, removeDc, inputGain, outputGain, step);
    }

    // The same for a 256-sample curve.
    static FxShaperTable build256 (const T* source, T xmin, T xmax, T inputOffset, bool removeDc, T inputGain,
                                   T outputGain, std::size_t step) noexcept
    {
        return build (source, 256, xmin, xmax, inputOffset, removeDc, inputGain, outputGain, step);
    }

    // The same for a 512-sample curve.
    static FxShaperTable build512 (const T* source, T xmin, T xmax, T inputOffset, bool removeDc, T inputGain,
                                   T outputGain, std::size_t step) noexcept
    {
        return build (source, 512, xmin, xmax, inputOffset, removeDc, inputGain, outputGain, step);
    }

    // The same for a 128-point and an 11-point source (level maps and
    // weight rows read at control rate), every point taken.
    static FxShaperTable build128 (const T* source, T xmin, T xmax, T inputOffset, bool removeDc, T inputGain,
                                   T outputGain) noexcept
    {
        return build (source, 128, xmin, xmax, inputOffset, removeDc, inputGain, outputGain, 1);
    }

    static FxShaperTable build11 (const T* source, T xmin, T xmax, T inputOffset, bool removeDc, T inputGain,
                                  T outputGain) noexcept
    {
        return build (source, 11, xmin, xmax, inputOffset, removeDc, inputGain, outputGain, 1);
    }

    // One subtraction, one multiplication, a clamp and one interpolation.
    // Inputs past either end of the span hold the end value; a NaN input
    // reads entry 0.
    // The clamps are selects and the position is at most 1023, so it
    // truncates as a 32-bit integer: no branch on the way from input to
    // output, which the drive models run several times per sample.
    T evaluate (T x) const noexcept
    {
        T p = (x - offset) * scale;
        p = p > T (0) ? p : T (0);
        p = p < maxIndex ? p : maxIndex;
        const auto n = static_cast<int32_t> (p);
        const T f = p - static_cast<T> (n);
        const auto i = static_cast<std::size_t> (n);
        return (T (1) - f) * values[i] + f * values[i + 1];
    }

private:
    static FxShaperTable build (const T* source, std::size_t length, T xmin, T xmax, T inputOffset,
                                bool removeDc, T inputGain, T outputGain, std::size_t step) noexcept
    {
        FxShaperTable t;
        // A step of 0 would divide by zero and one past the length would
        // leave no sample; both are taken as the nearest usable step.
        step = step < 1 ? 1 : (step > length ? length : step);
        const std::size_t n = length / step;
        t.count = n + 1;
        t.maxIndex = static_cast<T> (n - 1);
        for (std::size_t j = 0; j < n; ++j)
            t.values[j] = source[j * step];
        t.values[n] = t.values[n - 1];

        const T span = xmax - xmin;
        // A span that is empty or not finite would make every position NaN;
        // such a table reads its first entry.
        t.scale = (span > T (0) && std::isfinite (span)) ? t.maxIndex / span : T (0);
        t.offset = xmin - inputOffset;

        const T m = removeDc ? t.evaluate (T (0)) : T (0);
        for (std::size_t j = 0; j <= n; ++j)
        {
            const T v = (t.values[j] - m) * outputGain;
            // A table holds finite entries only, so no input can read a NaN
            // or an infinity out of it whatever gains it was built with.
            t.values[j] = std::isfinite (v) ? v : T (0);
        }

        t.scale = t.scale * inputGain;
        t.offset = t.offset / inputGain;
        return t;
    }
};

// A shaper table read for speed: the same entries with the step to each
// next entry stored beside them, so a read is one entry plus the fraction of
// its step (the same line as FxShaperTable's read, to rounding) and the
// input reaches the output through a few operations less. For models that
// read several tables per sample.
template <typename T>
struct FxSteppedShaperTable
{
    std::size_t count = 1;
    T values[FxShaperTable<T>::capacity] {};
    T steps[FxShaperTable<T>::capacity] {};
    T maxIndex = T (0);
    T scale = T (0);
    T offset = T (0);

    static FxSteppedShaperTable from (const FxShaperTable<T>& table) noexcept
    {
        FxSteppedShaperTable t;
        t.count = table.count;
        t.maxIndex = table.maxIndex;
        t.scale = table.scale;
        t.offset = table.offset;
        for (std::size_t j = 0; j < table.count; ++j)
        {
            t.values[j] = table.values[j];
            t.steps[j] = j + 1 < table.count ? table.values[j + 1] - table.values[j] : T (0);
        }
        return t;
    }

    T evaluate (T x) const noexcept
    {
        T p = (x - offset) * scale;
        p = p > T (0) ? p : T (0);
        p = p < maxIndex ? p : maxIndex;
        const auto n = static_cast<int32_t> (p);
        const T f = p - static_cast<T> (n);
        const auto i = static_cast<std::size_t> (n);
        return values[i] + f * steps[i];
    }
};

// Which of the stored transfer curves a waveshaper reads.
enum class FxWaveshaperKind : int32_t
{
    odd16 = 0,        // softest odd saturation over [-16, 16]
    odd8 = 1,         // soft odd saturation over [-8, 8]
    tanh4 = 2,        // tanh over [-4, 4]
    hardTanh4 = 3,    // odd, harder than tanh, over [-4, 4]
    hard2 = 4,        // odd, hard, over [-2, 2]
    knee75 = 5,       // linear, then a knee: the softest of four clippers
    knee10 = 6,
    knee20 = 7,
    knee40 = 8,       // the hardest: identity, a short knee, exactly +-1
    tanhHard4 = 9,    // tanh below zero, the kind-4 curve above
    diode2 = 10,      // asymmetric, diode-like
    halfWave2 = 11,   // soft half-wave rectifier
    bias12 = 12       // not a transfer curve: a falling bias map
};

inline constexpr int fxWaveshaperKindCount = 13;
inline constexpr std::size_t fxStoredCurveLength = 1024;

// One stored curve: its samples and the input span they cover.
template <typename T>
struct FxStoredCurve
{
    std::array<T, fxStoredCurveLength> curve {};
    T xmin = T (0);
    T xmax = T (0);
};

template <typename T>
using FxStoredCurveSet = std::array<FxStoredCurve<T>, fxWaveshaperKindCount>;

// The thirteen transfer curves, in kind order; the float set is the double
// set rounded. Built once, on first use or at load time, whichever is first,
// and only read afterwards.
template <typename T>
const FxStoredCurveSet<T>& waveshaperCurves() noexcept;

extern template const FxStoredCurveSet<float>& waveshaperCurves<float>() noexcept;
extern template const FxStoredCurveSet<double>& waveshaperCurves<double>() noexcept;

// The settings of one waveshaper, in record order.
template <typename T>
struct FxWaveshaperSettings
{
    FxTrackedValue<T> sampleRate;      // carried with the rest; the table ignores it
    FxTrackedValue<int32_t> kind;      // FxWaveshaperKind; outside 0..12 reads kind 0
    FxTrackedValue<T> inputOffset;     // added to the scaled input before the curve
    FxTrackedValue<bool> removeDc;     // subtract the output at zero input
    FxTrackedValue<T> inputGain;       // drive
    FxTrackedValue<T> outputGain;

    bool anyChanged() const noexcept
    {
        return sampleRate.changed || kind.changed || inputOffset.changed || removeDc.changed
            || inputGain.changed || outputGain.changed;
    }

    void applyAll() noexcept
    {
        sampleRate.apply();
        kind.apply();
        inputOffset.apply();
        removeDc.apply();
        inputGain.apply();
        outputGain.apply();
    }
};

// A shaper table whose source is one of the stored curves, rebuilt when a
// setting is flagged changed.
template <typename T>
struct FxWaveshaper
{
    FxShaperTable<T> table;
    FxWaveshaperSettings<T> settings;

    // Rebuilds `table` from `settings` when any entry is flagged changed and
    // leaves every flag cleared; without a flag it does nothing.
    static void update (FxShaperTable<T>& table, FxWaveshaperSettings<T>& settings) noexcept
    {
        if (! settings.anyChanged())
            return;
        settings.applyAll();
        const int32_t k = settings.kind.applied;
        const auto& record = waveshaperCurves<T>()[static_cast<std::size_t> (k >= 0 && k < fxWaveshaperKindCount ? k : 0)];
        table = FxShaperTable<T>::build1024 (record.curve.data(), record.xmin, record.xmax,
                                             settings.inputOffset.applied, settings.removeDc.applied,
                                             settings.inputGain.applied, settings.outputGain.applied, 1);
    }

    void update() noexcept { update (table, settings); }

    T evaluate (T x) const noexcept { return table.evaluate (x); }
};

// The table of a stored curve with its input offset and gains and the
// value at input 0 removed: what the drive models build once per rate.
template <typename T>
FxShaperTable<T> fxStoredShaperTable (FxWaveshaperKind kind, T inputOffset = T (0), T inputGain = T (1),
                                      T outputGain = T (1)) noexcept
{
    FxWaveshaperSettings<T> s;
    s.sampleRate.set (T (0));
    s.kind.set (static_cast<int32_t> (kind));
    s.inputOffset.set (inputOffset);
    s.removeDc.set (true);
    s.inputGain.set (inputGain);
    s.outputGain.set (outputGain);
    FxShaperTable<T> table;
    FxWaveshaper<T>::update (table, s);
    return table;
}
