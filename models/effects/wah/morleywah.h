#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/wah/wahengine.h"

// The Morley wah: the wah engine in its Morley voicing, played by a pedal
// position and an output knob.
//
// Parameters, in list order: "fPedalWah" (0; the filter sweeps from 219 Hz
// at 0, dipping to 195 Hz at 0.1, up to 2639 Hz at 1) and "fOutputGain"
// (0; the output level, +6 dB at 0, +9 dB at 0.5, +19 dB at 1, times the
// pedal's own gain). Both glide over 0.125 s; outside 0..1 the curves hold
// their end values.
//
// Mono: a stereo pair is averaged, processed once and written to both sides.
template <typename T>
class ZEPH_Morley_Wah final : public WahCore<T>
{
public:
    ZEPH_Morley_Wah();

    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using MorleyWah_circuit = FxCoreCircuit<ZEPH_Morley_Wah<T>, T>;

extern template class ZEPH_Morley_Wah<float>;
extern template class ZEPH_Morley_Wah<double>;
