#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/wah/wahengine.h"

// The Shine wah: the wah engine in its voicing 0, a narrow peak sweeping
// from 438 Hz (heel) to 2225 Hz (toe) while its Q falls from 11.5 to 2.2.
//
// Parameters, in list order: "fPedalWah" (0; 0 heel .. 1 toe, the curves
// hold their end values outside) and "fOutputGain" (0 dB; -200 dB and
// below is silence). Both glide over 0.125 s from where they are: a pedal
// position a preset stores before the first sample is where the wah
// starts.
//
// Mono: a stereo pair is averaged, processed once and written to both sides.
template <typename T>
class ZEPH_Vox_Wah final : public WahCore<T>
{
public:
    ZEPH_Vox_Wah();

    void setParameter (const juce::String& name, T value) override;

    // "fOutputGain" in dB to the linear factor the engine multiplies by.
    static T outputGainFromDb (T dB) noexcept;
};

template <typename T>
using VoxWah_circuit = FxCoreCircuit<ZEPH_Vox_Wah<T>, T>;

extern template class ZEPH_Vox_Wah<float>;
extern template class ZEPH_Vox_Wah<double>;
