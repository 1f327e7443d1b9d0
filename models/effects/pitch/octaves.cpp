/*
 * Sets up the downward octave voices on the shared model frame and registers their circuit. The
 * level names given to the base are the ones setParameter matches, so they must equal those in the
 * parameter list.
 */
#include "models/effects/pitch/octaves.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/octavesdefaults.h"
#include "models/effects/pitch/octavesregistration.h"


template <typename T>
ZEPH_Octaves<T>::ZEPH_Octaves() : OctaveVoicesModel<T> ("fOct1", "fOct2")
{
    const auto& d = octavesDefaults();
    this->parameters.clear();
    this->addParameter ("fOct1", d.fOct1);
    this->addParameter ("fOct2", d.fOct2);
    this->addParameter ("fMix", d.fMix);
    // The false leaves the voices pointing down, at ratios 0.5 and 0.25.
    this->start (d.nominalSampleRate, d.fOct1, d.fOct2, d.fMix, false);
}

template class ZEPH_Octaves<float>;
template class ZEPH_Octaves<double>;

void registerOctavesCircuit()
{
    qv::fx::registerModel<Octaves_circuit> ("Octaves_circuit", "Octaves Effect", "ZEPHFXModels", "Octaves Circuit",
                                            "220709");
}
