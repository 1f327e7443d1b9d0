#pragma once

#include "models/effects/core/fxcore.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The rates of an oversampled stage: the host's, and the one the stage runs at.
template <typename T>
struct FxResamplerSettings
{
    FxTrackedValue<T> fromRate;
    FxTrackedValue<T> toRate;
};

// One bank of polyphase coefficient sets, held in place: at most four
// phases of at most eight coefficients, with each phase's sum.
template <typename T>
struct FxResamplerBank
{
    static constexpr std::size_t maxPhases = 4;
    static constexpr std::size_t maxTaps = 8;

    std::array<std::array<T, maxTaps>, maxPhases> coefficients {};
    std::array<T, maxPhases> sums {};
    std::size_t phases = 0;
    std::size_t taps = 0;

    std::size_t size() const noexcept { return phases; }
};

// Runs a model's nonlinear stage L times per host-rate sample. Each run is
// fed the current sample scaled by the sum of one polyphase set of the up
// bank, and the runs are weighted by the sums of the down bank: a hold and
// a weighted average, with no input history and so no latency. The stage
// keeps its own state from run to run, so its filters see the internal rate.
//
// The banks live in place, so configuring on the audio thread, copying and
// moving never allocate.
template <typename T>
class FxResampler
{
public:
    FxResamplerBank<T> upBank;    // host rate to internal rate
    FxResamplerBank<T> downBank;  // internal rate back to host rate

    // Rebuilds both banks for the settings' rates, whether or not a flag is
    // set. Equal rates give one phase of the single coefficient 1; so does a
    // pair the converter has no banks for, where the stage then runs at the
    // host rate instead of falling silent.
    void configure (FxResamplerSettings<T>& settings) noexcept;

    // One host-rate sample through the stage, called once per phase in
    // order.
    template <typename Stage>
    T process (T x, Stage&& stage)
    {
        // The held sample times each phase's tap sum is what the taps would
        // give one by one, without their products.
        T out = T (0);
        for (std::size_t i = 0; i < upBank.phases; ++i)
            out = out + stage (x * upBank.sums[i]) * downBank.sums[i];
        return out;
    }

    // The same, with the usual phase counts (4, 2, 1) made constants so the
    // runs stand in a straight line and the stage's recurrences of one run
    // overlap the next one's independent work. The same numbers as process.
    template <typename Stage>
    T processUnrolled (T x, Stage&& stage)
    {
        switch (upBank.phases)
        {
            case 4: return processPhases<4> (x, stage);
            case 2: return processPhases<2> (x, stage);
            case 1: return processPhases<1> (x, stage);
            default: return process (x, stage);
        }
    }

    // L: how often the stage runs per host-rate sample (0 before the first
    // configure).
    std::size_t phases() const noexcept { return upBank.phases; }

    // Whether there are coefficient banks for converting `fromRate` to
    // `toRate` and back (equal rates need none).
    static bool hasCoefficients (double fromRate, double toRate) noexcept;

private:
    template <std::size_t L, typename Stage>
    T processPhases (T x, Stage& stage)
    {
        T out = T (0);
        for (std::size_t i = 0; i < L; ++i)
            out = out + stage (x * upBank.sums[i]) * downBank.sums[i];
        return out;
    }
};

// Both banks rebuilt for the pair of rates, with no settings to keep.
template <typename T>
void fxConfigureResampler (FxResampler<T>& resampler, T fromRate, T toRate) noexcept
{
    FxResamplerSettings<T> rates;
    rates.fromRate.set (fromRate);
    rates.toRate.set (toRate);
    resampler.configure (rates);
}

// The internal rate of a stage oversampled by `factor` at `hostRate`: the
// host rate times the factor, halved while above 192000 Hz (for multiples of
// 48000 Hz) or 176400 Hz (for all other rates). Where the converter has no
// banks for that pair, the stage runs at the host rate.
double fxInternalRate (double hostRate, unsigned factor) noexcept;

extern template class FxResampler<float>;
extern template class FxResampler<double>;
