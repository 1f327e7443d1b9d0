#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The simple bass EQ: one peaking cut whose centre follows a knob through
// the kind's frequency curve, with the level as the section's output gain.
//
// Parameters, in list order: "fLevel" (1 / 1.3; 26 level - 20 dB, so -20 dB
// at 0, 0 dB at the default and +6 dB at 1, its most), "fFrequency" (1 / 3;
// the knob of the centre frequency), "iKind" (0; the low byte of the
// truncated value: 1 cuts -20 dB at Q 2 on the kind-1 curve, every other
// byte -10 dB at Q 1 on the kind-0 curve). The knobs glide; the kind
// switches at the next control tick.
//
// Mono: stereo input is averaged and both outputs carry the result.
template <typename T>
struct BassEQSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxBiquadSettings<T> filterSettings;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> kind;
    FxSmoothedValue<T> frequency;
    FxSmoothedValue<T> level;

    bool changed() noexcept { return fxRecordChanged (sampleRate, kind, frequency, level); }
};

template <typename T>
class ZEPH_Bass_EQ final : public DigitalFXCore<T>
{
public:
    ZEPH_Bass_EQ();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // The output gain of a level: 10^(1.3 level - 1), 0 below -199.9 dB.
    static T levelGainOf (T level) noexcept;

    // Read-outs for tests and benchmarks.
    const FxBiquad<T>& filter (std::size_t i) const noexcept { return filters[i]; }
    const BassEQSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applySettings (FxBiquad<T>& f, unsigned controlInterval) noexcept;

    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.changed())
            applySettings (filters[0], static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    std::array<FxBiquad<T>, 2> filters;
    BassEQSettings<T> settings;
};

extern template class ZEPH_Bass_EQ<float>;
extern template class ZEPH_Bass_EQ<double>;

template <typename T>
using BassEQ_circuit = FxCoreCircuit<ZEPH_Bass_EQ<T>, T>;
