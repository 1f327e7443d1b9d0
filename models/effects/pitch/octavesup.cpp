#include "models/effects/pitch/octavesup.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/octavesupdefaults.h"
#include "models/effects/pitch/octavesupregistration.h"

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
ZEPH_OctavesUp<T>::ZEPH_OctavesUp()
{
    const auto& d = octavesUpDefaults();
    this->parameters.clear();
    this->addParameter ("fOctaveA", d.fOctaveA);
    this->addParameter ("fOctaveB", d.fOctaveB);
    this->addParameter ("fMix", d.fMix);
    this->addParameter ("fWidth", d.fWidth);

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (d.nominalSampleRate));
    s.levelA.set (numberOf<T> (d.fOctaveA));
    s.levelB.set (numberOf<T> (d.fOctaveB));
    s.mix.set (numberOf<T> (d.fMix));
    if (! (s.up.value && s.up.applied))
        s.up = { true, true, true };
    engine.reserve (s.sampleRate.value);
    engine.update (s, 1);
    engine.update (s, 1);
}

template <typename T>
void ZEPH_OctavesUp<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // The voices' lines sized for the highest rate a module runs a core at,
    // so the rebuild at the next control tick only re-indexes them.
    engine.reserve (std::max (fs, fxMaxSampleRate<T>));
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_OctavesUp<T>::reset()
{
    engine.reset();
}

template <typename T>
void ZEPH_OctavesUp<T>::controlStep() noexcept
{
    if (this->controlTick() && settings.recordChanged())
        engine.update (settings, DigitalFXCore<T>::kControlInterval);
}

template <typename T>
void ZEPH_OctavesUp<T>::processMono (T& sample)
{
    controlStep();
    sample = engine.process (sample);
}

template <typename T>
void ZEPH_OctavesUp<T>::processStereo (T& left, T& right)
{
    const T m = (left + right) * T (0.5);
    controlStep();
    left = right = engine.process (m);
}

template <typename T>
void ZEPH_OctavesUp<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fOctaveA")
        settings.levelA.set (value);
    else if (name == "fOctaveB")
        settings.levelB.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
}

template class ZEPH_OctavesUp<float>;
template class ZEPH_OctavesUp<double>;

void registerOctavesUpCircuit()
{
    qv::fx::registerModel<OctavesUp_circuit> ("OctavesUp_circuit", "Octaves Up", "ZEPHFXModels", "Octaves Up Circuit",
                                              "220816");
}
