#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/pitch/octavevoicesmodel.h"

// The octaves model: the input with a voice an octave and a voice two octaves
// below it (OctaveUpEngine with `up` clear), blended by an equal-power mix.
// Stereo input is averaged to mono and the result written to both sides.
//
// Parameters, in list order: "fOct1" (0.5, linear level of the octave down),
// "fOct2" (0.5, of the double octave down), "fMix" (0.5, 0 dry .. 1 voices),
// all gliding over 0.125 s and used unclamped.
template <typename T>
class ZEPH_Octaves : public OctaveVoicesModel<T>
{
public:
    ZEPH_Octaves();
};

template <typename T>
using Octaves_circuit = FxCoreCircuit<ZEPH_Octaves<T>, T>;

extern template class ZEPH_Octaves<float>;
extern template class ZEPH_Octaves<double>;
