/*
 * Sets up the upward octave voices on the shared model frame and registers their circuit. The
 * constructor fills the parameter list, then start() seeds the record and configures the engine.
 */
#include "models/effects/pitch/octavesup.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/octavesupdefaults.h"
#include "models/effects/pitch/octavesupregistration.h"


template <typename T>
ZEPH_OctavesUp<T>::ZEPH_OctavesUp() : OctaveVoicesModel<T> ("fOctaveA", "fOctaveB")
{
    const auto& d = octavesUpDefaults();
    this->parameters.clear();
    this->addParameter ("fOctaveA", d.fOctaveA);
    this->addParameter ("fOctaveB", d.fOctaveB);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fWidth", d.fWidth);
    // The true starts the voices at ratios 2 and 4. "fWidth" is not passed on.
    this->start (d.nominalSampleRate, d.fOctaveA, d.fOctaveB, d.fMix, true);
}

template class ZEPH_OctavesUp<float>;
template class ZEPH_OctavesUp<double>;

void registerOctavesUpCircuit()
{
    qv::fx::registerModel<OctavesUp_circuit> ("OctavesUp_circuit", "Octaves Up", "ZEPHFXModels", "Octaves Up Circuit",
                                              "220816");
}
