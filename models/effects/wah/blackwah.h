#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/wah/wahengine.h"

// The Black wah: the wah engine in its voicing 1, a peak sweeping from
// 456 Hz (heel) to 2150 Hz (toe) while its Q falls from 8.5 to 2.65 and its
// gain rises from 0.374 to 1.8, with a step between 0.7 and 0.8.
//
// Parameters, in list order: "fPedalWah" (0; 0 heel .. 1 toe, the curves
// hold their end values outside) and "fOutputGain" (0 dB; -200 dB and
// below is silence). Both glide over 0.125 s from where they are: a pedal
// position a preset stores before the first sample is where the wah
// starts.
//
// Mono: a stereo pair is averaged, processed once and written to both sides.
template <typename T>
class ZEPH_Crybaby_Wah final : public WahCore<T>
{
public:
    ZEPH_Crybaby_Wah();

    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using CrybabyWah_circuit = FxCoreCircuit<ZEPH_Crybaby_Wah<T>, T>;

extern template class ZEPH_Crybaby_Wah<float>;
extern template class ZEPH_Crybaby_Wah<double>;
