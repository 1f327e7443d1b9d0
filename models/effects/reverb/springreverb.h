#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/reverb/springreverbdefaults.h"
#include "models/effects/reverb/springreverbnetwork.h"

// The spring reverb pedal: decay, damping frequency, mix, diffusion and
// width drive one stereo SpringReverbNetwork. A mono sample runs as the pair
// (x, x) and returns the network's right output.
//
// Parameters, in list order: "fDecay" (T60 = 1 + 4.4 decay seconds),
// "fDampingFreq" (Hz, the corner of the loop's low-passes), "fDryWet" (wet
// share, glided), "iDiffusion" (0 bypasses the dispersion chains, 1 uses
// them; truncated, glided), "fWidth" (0 identical outputs to 1, glided).
//
// Amplifier models own a core as a member and drive it directly: prepare,
// reset, setParameter, processMono and processStereo are all they need, and
// a non-finite value or sample is harmless there too.
template <typename T>
class ZEPH_SpringReverb final : public DigitalFXCore<T>
{
public:
    ZEPH_SpringReverb();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const SpringReverbNetwork<T>& getNetwork() const noexcept { return network; }
    const SpringReverbSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applyIfChanged() noexcept
    {
        if (this->controlTick() && settings.changed())
            network.applySettings (settings, static_cast<std::uint64_t> (DigitalFXCore<T>::kControlInterval));
    }

    SpringReverbNetwork<T> network;
    SpringReverbSettings<T> settings;
};

extern template class ZEPH_SpringReverb<float>;
extern template class ZEPH_SpringReverb<double>;

// The circuit of the pedal: "In" to "Out" through the core of the same
// sample type.
template <typename T>
using springReverbZEPH_circuit = FxCoreCircuit<ZEPH_SpringReverb<T>, T>;
