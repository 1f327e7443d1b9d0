#include "models/effects/pitch/whammy.h"

#include "models/effects/pitch/pitchdefaults.h"

#include <algorithm>
#include <cmath>

namespace defaults = qv::fx::pitchdefaults;

template <typename T>
T ZEPH_Whammy<T>::spanOfKind (uint8_t kind) noexcept
{
    switch (kind)
    {
        case 1: return T (12);
        case 2: return T (7);
        case 3: return T (5);
        case 4: return T (-2);
        case 5: return T (-5);
        case 6: return T (-7);
        case 7: return T (-12);
        case 8: return T (-24);
        case 9: return T (-36);
        default: return T (24);
    }
}

template <typename T>
T ZEPH_Whammy<T>::ratioOf (T pedal, T offset, T span) noexcept
{
    // The travel is used within its ends; an offset is kept short of the
    // toe so the remaining travel never vanishes.
    const T p = std::clamp (pedal, T (0), T (1));
    const T o = std::clamp (offset, T (0), T (0.99));
    if (! (p > o))
        return T (1);
    const T semitones = (p - o) / (T (1) - o) * span;
    return std::pow (defaults::semitoneRatio<T>, semitones);
}

template <typename T>
ZEPH_Whammy<T>::ZEPH_Whammy()
{
    this->parameters.clear();
    this->addParameter ("fPitchShift", defaults::whammyPitchShift());
    this->addParameter ("fOffset", defaults::whammyOffset());
    this->addParameter ("iWhammyKind", juce::var (defaults::whammyKind));

    const T pedal = static_cast<T> (static_cast<double> (defaults::whammyPitchShift()));
    settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults::nominalSampleRate())));
    settings.kind.set (static_cast<uint8_t> (defaults::whammyKind));
    settings.pedal.set (pedal);
    settings.offset.set (static_cast<T> (static_cast<double> (defaults::whammyOffset())));
    pedalSmoother.target = pedalSmoother.current = pedal;

    smootherCoeffs = makeSmootherCoeffs<T> (settings.sampleRate.value, 4u, T (0.125));
    applySettings (1);
}

template <typename T>
void ZEPH_Whammy<T>::setParameter (const juce::String& name, T value)
{
    // Non-finite numbers are dropped here too, for owners that call the
    // core directly.
    if (! std::isfinite (value))
        return;
    if (name == "fPitchShift")
    {
        pedalSmoother.target = value;
        pedalSmoother.moving = true;
    }
    else if (name == "fOffset")
        settings.offset.set (value);
    else if (name == "iWhammyKind")
        settings.kind.set (static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value))));
}

template <typename T>
bool ZEPH_Whammy<T>::controlTick()
{
    if (! DigitalFXCore<T>::controlTick())
        return false;
    // The pedal glides at control rate; each tick it moved re-tunes.
    if (pedalSmoother.moving)
    {
        pedalSmoother.tick (smootherCoeffs);
        settings.pedal.set (pedalSmoother.current);
    }
    return true;
}

template <typename T>
void ZEPH_Whammy<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    settings.sampleRate.set (fs);
    smootherCoeffs = makeSmootherCoeffs<T> (fs, 4u, T (0.125));
    settings.pedal.set (pedalSmoother.current);
    // The shifters' rebuild for a new rate allocates, so it runs here rather
    // than at the next control tick on the audio thread.
    if (settings.sampleRate.testChanged())
        applySettings (DigitalFXCore<T>::kControlInterval);
    reset();
    this->restartControl (fs);
}

template <typename T>
int ZEPH_Whammy<T>::latencySamples() const
{
    // A prepare rebuilds the shifters at its rate, so they hold the rate's
    // geometry before any sample plays.
    return static_cast<int> (std::lround (static_cast<double> (channels[0].restDelay())));
}

template <typename T>
void ZEPH_Whammy<T>::reset()
{
    for (auto& c : channels)
        c.resetFrom (c);
}

template <typename T>
bool ZEPH_Whammy<T>::settingsChanged() noexcept
{
    return fxRecordChanged (settings.sampleRate, settings.kind, settings.pedal, settings.offset);
}

template <typename T>
void ZEPH_Whammy<T>::applySettings (int controlInterval)
{
    auto& s = settings;
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        for (auto& c : channels)
        {
            s.shifter = FxPitchShifterSettings<T>();
            s.shifter.preFilter = FxBiquadSettings<T>();
            s.shifter.sampleRate.set (s.sampleRate.applied);
            s.shifter.ratio.set (T (1));
            s.shifter.minFrequency.set (T (60));
            s.shifter.searchCoarseness.value = s.shifter.searchCoarseness.applied = T (0);
            s.shifter.searchCoarseness.changed = true;
            c = FxPitchShifter<T>();
            c.updateSettings (s.shifter, controlInterval);
        }
        // The pedal is re-applied to the rebuilt shifters in this pass.
        s.pedal.changed = true;
    }
    if (s.kind.changed)
    {
        s.kind.apply();
        s.span = spanOfKind (s.kind.applied);
        s.pedal.changed = true;
    }
    if (s.pedal.changed || s.offset.changed)
    {
        s.pedal.apply();
        s.offset.apply();
        const T ratio = ratioOf (s.pedal.applied, s.offset.applied, s.span);
        // Each channel takes the ratio, so neither needs the other's heads.
        for (auto& c : channels)
        {
            s.shifter.ratio.value = s.shifter.ratio.applied = ratio;
            s.shifter.ratio.changed = true;
            c.updateSettings (s.shifter, controlInterval);
        }
    }
}

template <typename T>
void ZEPH_Whammy<T>::processMono (T& sample)
{
    if (this->controlTick() && settingsChanged())
        applySettings (DigitalFXCore<T>::kControlInterval);
    const T x = std::isfinite (sample) ? sample : T (0);
    sample = channels[0].process (x);
}

template <typename T>
void ZEPH_Whammy<T>::processStereo (T& left, T& right)
{
    if (this->controlTick() && settingsChanged())
        applySettings (DigitalFXCore<T>::kControlInterval);
    left = channels[0].process (std::isfinite (left) ? left : T (0));
    right = channels[1].process (std::isfinite (right) ? right : T (0));
}

template class ZEPH_Whammy<float>;
template class ZEPH_Whammy<double>;
