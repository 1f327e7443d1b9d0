#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/reverb/nimboreverbdefaults.h"
#include "models/effects/reverb/nimboreverbengine.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The NIMBO reverb: one stereo NimboReverbEngine under six parameters.
//
// "fTime" (0 .. 1, the late feedback 0.7 fTime), "fSize" (0 .. 1, glided),
// "fColor" (Hz, the tone low-pass corner, glided), "fMix" (0 .. 1 equal
// power: dry cos, reverb sin of fMix pi / 2; glided), "iMode" (room 0 .. 7;
// truncated, anything else is room 0), "iTails" (accepted, no effect).
// Time, size and mix outside 0 .. 1 are taken at the nearer end: beyond them
// the loop gain passes 1 or the stages outgrow their lines. A mono sample
// runs as the pair (x, x) and returns the average of the two outputs.
template <typename T>
class ZEPH_NimboReverb final : public DigitalFXCore<T>
{
public:
    ZEPH_NimboReverb();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // The room an "iMode" value selects.
    static uint8_t roomFor (T value) noexcept;

    const NimboReverbEngine<T>& getEngine() const noexcept { return engine; }
    const NimboReverbControls<T>& getControls() const noexcept { return controls; }

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && controls.checkChanged())
            engine.updateSettings (controls, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    NimboReverbEngine<T> engine;
    NimboReverbControls<T> controls;
};

extern template class ZEPH_NimboReverb<float>;
extern template class ZEPH_NimboReverb<double>;

// The circuit: the float core in both precisions, plus the block hooks the
// engine's global reverb runs through. A hook adds the block's input, times
// a gain that glides over 10 ms, to the model's own output, so with gain m
// and fMix m a sample leaves as (cos (m pi / 2) + m) in + sin (m pi / 2) reverb.
template <typename T>
class nimboReverbZEPH_circuit final : public FxCoreCircuit<ZEPH_NimboReverb<float>, T>
{
public:
    using Base = FxCoreCircuit<ZEPH_NimboReverb<float>, T>;
    using Base::Base;

    void reset() override;
    void processBlockStereo (float* left, float* right, int count, float gain) override;
    void processBlockMono (float* samples, int count, float gain) override;

    float getBlockGain() const noexcept { return blockGain.getCurrentValue(); }

private:
    void retarget (float gain) noexcept;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> blockGain { 0.0f };
};

extern template class nimboReverbZEPH_circuit<float>;
extern template class nimboReverbZEPH_circuit<double>;
