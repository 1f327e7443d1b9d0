#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The four-band parametric EQ: a low band (shelf, bell, cut of order 1, 2
// or 4, or notch), two bells and the mirrored high band. Gains are in dB,
// frequencies in Hz; gains, frequencies and the two middle Qs glide over
// 0.125 s, the outer Qs and the band types switch at the next control tick.
//
// Parameters, in list order: fGain1 (0), fFreq1 (100), fQ1 (0.707), fGain2
// (0), fFreq2 (500), fQ2 (0.707), fGain3 (0), fFreq3 (2000), fQ3 (0.707),
// fGain4 (0), fFreq4 (5000), fQ4 (0.707), iType1 (0), iType4 (0). A type is
// the low byte of the saturated truncation; 1 bell, 2 first-order cut,
// 3 second-order cut, 4 fourth-order cut, 5 notch, every other byte a shelf.
//
// Mono: stereo input is averaged and both outputs carry the result.
struct ParaEQSettings
{
    FxSmootherCoeffs<float> smootherCoeffs;
    std::array<FxBiquadSettings<float>, 6> sections;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> type1;
    FxTrackedValue<uint8_t> type4;
    std::array<FxSmoothedValue<float>, 4> gain;
    std::array<FxSmoothedValue<float>, 4> freq;
    FxTrackedValue<float> q1;
    FxSmoothedValue<float> q2;
    FxSmoothedValue<float> q3;
    FxTrackedValue<float> q4;

    bool hasChanges() noexcept
    {
        return fxRecordChanged (sampleRate, gain[0], gain[1], gain[2], gain[3], freq[0], freq[1], freq[2], freq[3], q1,
                                q2, q3, q4, type1, type4);
    }
};

// The six sections in series: bands 1 to 4, then the second sections of
// bands 1 and 4 (pass-throughs unless a band is a fourth-order cut).
struct ParaEQChannel
{
    static constexpr std::size_t kBand1Second = 4;
    static constexpr std::size_t kBand4Second = 5;

    std::array<FxBiquad<float>, 6> sections;

    void updateSettings (ParaEQSettings& s, unsigned controlInterval) noexcept;
    void reset() noexcept
    {
        for (auto& f : sections)
            f.reset();
    }

    float process (float x) noexcept
    {
        for (auto& f : sections)
            x = f.process (x);
        return x;
    }

    // Where a designed corner, Q or gain is used: corners stay below 0.45 of
    // the rate (the designs fold over near Nyquist), Qs and gains stay
    // positive and finite.
    static float usableFrequency (float f, float rate) noexcept;
    static float usableQ (float q) noexcept;
    static float usableGain (float g) noexcept;

private:
    void rebuildOuterBand (ParaEQSettings& s, bool low) noexcept;
    void applyOuterQ (ParaEQSettings& s, bool low) noexcept;
};

template <typename T>
class ZEPH_ParaEQ final : public DigitalFXCore<T>
{
    static_assert (std::is_same_v<T, float>, "the parametric EQ runs in float");

public:
    ZEPH_ParaEQ();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Read-outs for tests and benchmarks.
    const ParaEQChannel& channel() const noexcept { return eq; }
    const ParaEQSettings& getSettings() const noexcept { return settings; }

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.hasChanges())
            eq.updateSettings (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    ParaEQChannel eq;
    ParaEQSettings settings;
};

extern template class ZEPH_ParaEQ<float>;

template <typename T>
using ParaEQZEPH_circuit = FxCoreCircuit<ZEPH_ParaEQ<float>, T>;
