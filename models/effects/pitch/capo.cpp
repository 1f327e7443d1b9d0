#include "models/effects/pitch/capo.h"

#include "models/effects/pitch/pitchdefaults.h"

#include <algorithm>
#include <cmath>

namespace defaults = qv::fx::pitchdefaults;

template <typename T>
ZEPH_Capo<T>::ZEPH_Capo()
{
    this->parameters.clear();
    this->addParameter ("fMix", defaults::capoMix());
    this->addParameter ("fLevel", defaults::capoLevel());
    this->addParameter ("fPitchShift", defaults::capoPitchShift());
    this->addParameter ("iCapoKind", juce::var (defaults::capoKind));

    settings.mixerSettings.mixLaw.set (1);
    settings.mixerSettings.mix.set (T (0.5));
    settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults::nominalSampleRate())));
    settings.kind.set (static_cast<uint8_t> (defaults::capoKind));
    settings.pedal.set (T (1));
    settings.deadZone.set (T (0.2));
    settings.mix.target = settings.mix.current = static_cast<T> (static_cast<double> (defaults::capoMix()));
    settings.mix.moving = true;
    settings.level.target = settings.level.current = static_cast<T> (static_cast<double> (defaults::capoLevel()));
    settings.level.moving = true;

    engine.rebuild();
    settings.sampleRate.changed = true;
    applySettings (settings, 1);
    applySettings (settings, 1);
}

template <typename T>
void ZEPH_Capo<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite numbers are dropped here too, for owners that call the
    // core directly.
    if (! std::isfinite (value))
        return;
    if (name == "fMix")
    {
        settings.mix.target = value;
        settings.mix.moving = true;
    }
    else if (name == "fLevel")
    {
        settings.level.target = value;
        settings.level.moving = true;
    }
    else if (name == "iCapoKind")
    {
        // The low byte of the (saturated) truncation: -1 is 255, 256 is 0.
        settings.kind.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value))));
    }
}

template <typename T>
void ZEPH_Capo<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    settings.sampleRate.set (fs);
    // The rebuild for the new rate allocates, so it runs here rather than
    // at the next control tick on the audio thread.
    if (settings.sampleRate.testChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    reset();
    this->restartControl (fs);
}

template <typename T>
void ZEPH_Capo<T>::reset()
{
    engine.reset();
}

template <typename T>
bool ZEPH_Capo<T>::settingsChanged() noexcept
{
    return fxRecordChanged (settings.sampleRate, settings.kind, settings.pedal, settings.mix, settings.deadZone,
                            settings.level);
}

template <typename T>
void ZEPH_Capo<T>::applySettings (FxCapoSettings<T>& record, int controlInterval)
{
    const T ratioBase = defaults::semitoneRatio<T>;
    if (record.sampleRate.changed)
    {
        record.sampleRate.apply();
        const T fs = record.sampleRate.applied;
        record.engineSettings = FxCapoEngineSettings<T>::fresh (fs);
        engine.rebuild();
        engine.configure (record.engineSettings, controlInterval);

        record.mix.snap();
        record.mixerSettings.sampleRate.set (fs);
        record.mixerSettings.mixLaw.set (1);
        record.mixerSettings.mix.set (std::clamp (record.mix.current, T (0), T (1)));
        mixer.configure (record.mixerSettings);

        pitchPending = true;
        record.mix.moving = true;
    }

    if (static_cast<int> (record.smoother.controlInterval) != controlInterval)
        record.smoother = makeSmootherCoeffs<T> (record.sampleRate.applied, static_cast<unsigned> (controlInterval), T (0.125));

    bool pitch = pitchPending;
    if (record.kind.changed)
    {
        record.kind.apply();
        span = spanOfKind (record.kind.applied);
        engine.configure (record.engineSettings, controlInterval);
        pitch = true;
    }
    if (pitch || record.pedal.changed || record.deadZone.changed)
    {
        record.pedal.apply();
        record.deadZone.apply();
        engine.semitones = span;
        const T pedal = record.pedal.applied;
        const T h = record.deadZone.applied == T (1) ? T (0.99) : record.deadZone.applied;
        const T f = (pedal - h) / (T (1) - h);
        T ratio = T (1);
        if (pedal > h)
        {
            engine.weight = f;
            ratio = std::pow (ratioBase, f * span);
        }
        else
            engine.weight = T (0);
        auto& r = record.engineSettings.ratio;
        if (r.value != ratio || r.applied != ratio)
        {
            r.value = r.applied = ratio;
            r.changed = true;
        }
        engine.configure (record.engineSettings, controlInterval);
        const T w = engine.weight;
        engine.weightCurve = T (0.6668) * w * w + T (0.3332) * w;
        pitchPending = false;
    }

    if (record.mix.moving)
    {
        record.mix.tick (record.smoother);
        // The mix is used within its travel; a stored value beyond it keeps
        // the nearest end's balance.
        const T mix = std::clamp (record.mix.current, T (0), T (1));
        auto& m = record.mixerSettings.mix;
        if (m.value != mix || m.applied != mix)
        {
            m.value = m.applied = mix;
            m.changed = true;
        }
        mixer.update (record.mixerSettings, controlInterval);
    }

    if (record.level.moving)
    {
        record.level.tick (record.smoother);
        const T level = std::clamp (record.level.current, T (0), T (1));
        levelGain = std::pow (T (10), T (3.3) * level - T (3));
    }
}

template <typename T>
T ZEPH_Capo<T>::processFrame (T left, T right) noexcept
{
    T a = (left + right) * T (0.5);
    if (! std::isfinite (a))
        a = T (0);
    // The dry path has no delay: the sample itself.
    const T wet = engine.processSample (a);
    return (wet * mixer.wetGain + a * mixer.dryGain) * levelGain;
}

template <typename T>
void ZEPH_Capo<T>::processMono (T& sample)
{
    if (this->controlTick() && settingsChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    sample = processFrame (sample, sample);
}

template <typename T>
void ZEPH_Capo<T>::processStereo (T& left, T& right)
{
    if (this->controlTick() && settingsChanged())
        applySettings (settings, DigitalFXCore<T>::kControlInterval);
    left = right = processFrame (left, right);
}

template class ZEPH_Capo<float>;
template class ZEPH_Capo<double>;
