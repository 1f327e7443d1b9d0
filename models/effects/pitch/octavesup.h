#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/pitch/octavevoicesmodel.h"

// The octaves-up model: the input with a voice an octave and a voice two
// octaves above it (OctaveUpEngine with `up` set), blended by an equal-power
// mix. Stereo input is averaged to mono and the result written to both
// sides.
//
// Parameters, in list order: "fOctaveA" (0.5, linear level of the octave),
// "fOctaveB" (0.5, of the double octave), "fMix" (0.5, 0 dry .. 1 voices),
// all gliding over 0.125 s and used unclamped; "fWidth" (0, accepted and
// ignored).
template <typename T>
class ZEPH_OctavesUp : public OctaveVoicesModel<T>
{
public:
    ZEPH_OctavesUp();
};

template <typename T>
using OctavesUp_circuit = FxCoreCircuit<ZEPH_OctavesUp<T>, T>;

extern template class ZEPH_OctavesUp<float>;
extern template class ZEPH_OctavesUp<double>;
