#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

// The volume pedal: the signal times a gain that follows the pedal position,
// which runs from a floor ("fMinVolume") to full level as "fVolume" goes
// from heel (0) to toe (1), through the audio taper or linearly
// ("iLinear" not 0). The gain glides over 0.125 s of control ticks.
//
// Parameters, in list order: "fVolume" (1), "fMinVolume" (0), "iLinear" (0).
// Positions outside 0 .. 1 pass the taper unchanged (1.5 plays at 1.5).
//
// Mono: stereo input is averaged and both outputs carry the result.

// The smoothed gain with its coefficients and the rate they were made for.
template <typename T>
struct VolumeGainRamp
{
    FxSmootherCoeffs<T> coeffs { 0, 0, T (0), T (0) };
    // The output stage: what was last written to the core's gain.
    FxTrackedValue<T> stageSampleRate { T (0), T (0), true };
    FxTrackedValue<T> stageGain { T (1), T (0), true };
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxSmoothedValue<T> gain { T (1), T (1), true, 0, T (0) };

    void update (T& outputGain, unsigned controlInterval) noexcept;

private:
    void writeStage (T& outputGain) noexcept
    {
        if (stageGain.value != gain.current)
        {
            stageGain.set (gain.current);
            stageGain.apply();
            outputGain = gain.current;
        }
    }
};

template <typename T>
class ZEPH_Volume final : public DigitalFXCore<T>
{
public:
    ZEPH_Volume();

    void prepare (T newSampleRate) override;
    void reset() override {}
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // The gain a position gives: the taper (or the position itself when
    // linear). Positions are limited to +-1000 (60 dB) where they are used,
    // so no pair of finite settings makes the gain overflow.
    static T targetGainOf (T position, bool linear) noexcept;

    // Read-outs for tests.
    T getOutputGain() const noexcept { return outputGain; }
    const VolumeGainRamp<T>& getRamp() const noexcept { return ramp; }

private:
    void retarget() noexcept;
    void controlStep() noexcept;

    T outputGain = T (1);
    VolumeGainRamp<T> ramp;
    bool linear = false;
    T minVolume = T (0);
    T volume = T (1);
};

extern template class ZEPH_Volume<float>;
extern template class ZEPH_Volume<double>;

template <typename T>
using Volume_circuit = FxCoreCircuit<ZEPH_Volume<T>, T>;
