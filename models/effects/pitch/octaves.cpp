#include "models/effects/pitch/octaves.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/octavesdefaults.h"
#include "models/effects/pitch/octavesregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}
} // namespace

template <typename T>
ZEPH_Octaves<T>::ZEPH_Octaves()
{
    const auto& d = octavesDefaults();
    this->parameters.clear();
    this->addParameter ("fOct1", d.fOct1);
    this->addParameter ("fOct2", d.fOct2);
    this->addParameter ("fMix", d.fMix);

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (d.nominalSampleRate));
    s.levelA.set (numberOf<T> (d.fOct1));
    s.levelB.set (numberOf<T> (d.fOct2));
    s.mix.set (numberOf<T> (d.fMix));
    // The settings record starts with its direction clear: the voices shift down.
    engine.reserve (s.sampleRate.value);
    engine.update (s, 1);
    engine.update (s, 1);
}

template <typename T>
void ZEPH_Octaves<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // Sized for the highest rate a module runs a core at, so the rebuild at
    // the next control tick only re-indexes the voices' lines.
    engine.reserve (std::max (fs, fxMaxSampleRate<T>));
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_Octaves<T>::reset()
{
    engine.reset();
}

template <typename T>
void ZEPH_Octaves<T>::controlStep() noexcept
{
    if (this->controlTick() && settings.recordChanged())
        engine.update (settings, DigitalFXCore<T>::kControlInterval);
}

template <typename T>
void ZEPH_Octaves<T>::processMono (T& sample)
{
    controlStep();
    sample = engine.process (sample);
}

template <typename T>
void ZEPH_Octaves<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    controlStep();
    left = right = engine.process (m);
}

template <typename T>
void ZEPH_Octaves<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fOct1")
        settings.levelA.set (value);
    else if (name == "fOct2")
        settings.levelB.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
}

template class ZEPH_Octaves<float>;
template class ZEPH_Octaves<double>;

void registerOctavesCircuit()
{
    qv::fx::registerModel<Octaves_circuit> ("Octaves_circuit", "Octaves Effect", "ZEPHFXModels", "Octaves Circuit",
                                            "220709");
}
