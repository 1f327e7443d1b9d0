/*
 * Wraps the swell engine as an effect core, translating parameters into engine settings and
 * passing audio through one sample at a time. setParameter only stores values; the process methods
 * hand pending ones to the engine on a control tick, before the sample is processed.
 */
#include "models/effects/dynamics/autoswell.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/dynamics/autoswelldefaults.h"
#include "models/effects/dynamics/autoswellregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

template <typename T>
T blockTimeFor (T mode) noexcept
{
    // Truncation makes 0.9 count as 0 and select 46 ms, while 1 selects 100 ms. Saturating keeps
    // huge values defined, which a plain cast would not.
    return fxSaturatingCast<int32_t> (mode) != 0 ? T (100) : T (46);
}
} // namespace

template <typename T>
ZEPH_Auto_Swell<T>::ZEPH_Auto_Swell()
{
    const auto& d = autoSwellDefaults();
    this->parameters.clear();
    this->addParameter ("fThreshold", d.fThreshold);
    this->addParameter ("fAttack", d.fAttack);
    this->addParameter ("iMode", d.iMode);

    // The threshold is stored inverted, as in setParameter: the default 0.8 becomes 0.2.
    settings.init (numberOf<T> (d.nominalSampleRate), T (1) - numberOf<T> (d.fThreshold), kMuteTimeMs,
                   numberOf<T> (d.fAttack), numberOf<T> (d.blockTimeMs));
    // Sized for the highest rate at once: no later rate change allocates.
    engine.reserve (fxMaxSampleRate<T>);
    engine.applySettings (settings);
}

template <typename T>
void ZEPH_Auto_Swell<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // Up to the maximum rate this requests the same size as the constructor did; only a higher
    // rate asks for more.
    engine.reserve (std::max (fs, fxMaxSampleRate<T>));
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_Auto_Swell<T>::reset()
{
    engine.resetSignal();
}

template <typename T>
void ZEPH_Auto_Swell<T>::processMono (T& sample)
{
    applyIfChanged();
    const T x = std::isfinite (sample) ? sample : T (0);
    sample = engine.process (x);
}

template <typename T>
void ZEPH_Auto_Swell<T>::processStereo (T& left, T& right)
{
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    // Halving the sum keeps two identical channels at their original level. Both are checked
    // beforehand, since one NaN would spoil the mix.
    const T m = (l + r) * T (0.5);
    applyIfChanged();
    left = right = engine.process (m);
}

template <typename T>
void ZEPH_Auto_Swell<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fThreshold")
        settings.threshold.set (T (1) - value);
    else if (name == "fAttack")
        settings.attack.set (value);
    else if (name == "iMode")
        settings.blockTime.set (blockTimeFor (value));
}

template class ZEPH_Auto_Swell<float>;
template class ZEPH_Auto_Swell<double>;

void registerAutoSwellCircuit()
{
    qv::fx::registerModel<AutoSwell_circuit> ("AutoSwell_circuit", "Auto Swell Gate", "ZEPHFXModels",
                                              "Auto Swell Circuit", "220706");
}
