#include "models/effects/reverb/springreverb.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/reverb/springreverbregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
void startGlide (FxSmoothedValue<T>& value, T current, T target) noexcept
{
    value.current = current;
    value.set (target);
}
} // namespace

template <typename T>
ZEPH_SpringReverb<T>::ZEPH_SpringReverb()
{
    const auto& defaults = springReverbDefaults();
    this->parameters.clear();
    this->addParameter ("fDecay", defaults.fDecay);
    this->addParameter ("fDampingFreq", defaults.fDampingFreq);
    this->addParameter ("fDryWet", defaults.fDryWet);
    this->addParameter ("iDiffusion", juce::var (static_cast<int> (defaults.iDiffusion)));
    this->addParameter ("fWidth", defaults.fWidth);

    for (auto& record : settings.lineDamping)
    {
        record.sampleRate.set (T (0));
        record.frequency.set (T (1000));
        record.gain.set (T (1));
    }
    settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults.nominalSampleRate)));
    settings.decay.set (static_cast<T> (static_cast<double> (defaults.fDecay)));
    settings.dampingFrequency.set (static_cast<T> (static_cast<double> (defaults.fDampingFreq)));
    // Diffusion starts full and glides to the default, so a new core opens
    // with the dispersed sound and settles to the plain one.
    startGlide (settings.dryWet, T (0.5), static_cast<T> (static_cast<double> (defaults.fDryWet)));
    startGlide (settings.width, T (0), static_cast<T> (static_cast<double> (defaults.fWidth)));
    startGlide (settings.diffusion, T (1), static_cast<T> (static_cast<int> (defaults.iDiffusion)));

    network.applySettings (settings, 1);
}

template <typename T>
void ZEPH_SpringReverb<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // Line memory for the highest rate a module runs a core at, so a later
    // prepare at any rate up to it allocates nothing.
    network.reserve (std::max (fs, fxMaxSampleRate<T>));
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_SpringReverb<T>::reset()
{
    network.resetFrom (network);
}

template <typename T>
void ZEPH_SpringReverb<T>::processMono (T& sample)
{
    applyIfChanged();
    sample = network.processMono (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_SpringReverb<T>::processStereo (T& left, T& right)
{
    applyIfChanged();
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    network.process (left, right);
}

template <typename T>
void ZEPH_SpringReverb<T>::setParameter (const juce::String& name, T value)
{
    // Owners that embed the core call this directly, so a non-finite value
    // is dropped here as well as in the adapter.
    if (! std::isfinite (value))
        return;
    if (name == "fDecay")
        settings.decay.set (value);
    else if (name == "fDryWet")
        settings.dryWet.set (value);
    else if (name == "fDampingFreq")
        settings.dampingFrequency.set (value);
    else if (name == "iDiffusion")
        settings.diffusion.set (static_cast<T> (DigitalFXCore<T>::toInteger (value)));
    else if (name == "fWidth")
        settings.width.set (value);
}

template class ZEPH_SpringReverb<float>;
template class ZEPH_SpringReverb<double>;

void registerSpringReverbCircuit()
{
    qv::fx::registerModel<springReverbZEPH_circuit> ("springReverbZEPH_circuit", "Spring Reverb Pedal", "ZEPHFXModels",
                                                     "Spring Reverb Circuit", "211110");
}
