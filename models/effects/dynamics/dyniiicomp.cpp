/*
 * Compresses audio one sample at a time by running it through a single detector whose coefficients
 * come from a shared settings object. The constructor fills the parameter list and the settings
 * from the same defaults and updates the detector once, so it has coefficients before the first
 * sample. After that setParameter only stores converted values in the settings. The sample methods
 * call controlStep before they use the detector, and it hands pending changes over on a control
 * tick, so a new value can wait some samples before it is heard.
 */
#include "models/effects/dynamics/dyniiicomp.h"

#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/dynamics/dyniiicompdefaults.h"
#include "models/effects/dynamics/dyniiicompregistration.h"

#include <cmath>

template <typename T>
T ZEPH_DynIIIComp<T>::gainOf (T db) noexcept
{
    return static_cast<T> (fxGainOfDecibels (fxNarrow<float> (static_cast<double> (db))));
}

template <typename T>
ZEPH_DynIIIComp<T>::ZEPH_DynIIIComp() : ZEPH_DynIIIComp (dynIIICompDefaults())
{
}

template <typename T>
ZEPH_DynIIIComp<T>::ZEPH_DynIIIComp (const ZEPH_DynIIICompDefaults& d)
{
    this->parameters.clear();
    this->addParameter ("fThreshold", d.fThreshold);
    this->addParameter ("fAttack", d.fAttack);
    this->addParameter ("fRelease", d.fRelease);
    this->addParameter ("fRatio", d.fRatio);
    this->addParameter ("fKnee", d.fKnee);
    this->addParameter ("fGain", d.fGain);

    auto& s = settings;
    s.sampleRate.set (fxNumber<T> (d.nominalSampleRate));
    s.threshold.set (fxNumber<T> (d.fThreshold));
    // Times arrive in milliseconds and are held in seconds: 150 becomes 0.15. setParameter makes
    // the same conversion, and the two must agree.
    s.attack.set (fxNumber<T> (d.fAttack) * T (0.001));
    s.release.set (fxNumber<T> (d.fRelease) * T (0.001));
    s.ratio.set (fxNumber<T> (d.fRatio));
    s.knee.set (fxNumber<T> (d.fKnee));
    s.makeUp.target = gainOf (fxNumber<T> (d.fGain));
    s.makeUp.current = T (1);
    s.makeUp.moving = true;
    s.makeUp.countdown = 0;
    detector.reset();
    detector.update (s, 1);
}

template <typename T>
void ZEPH_DynIIIComp<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_DynIIIComp<T>::reset()
{
    detector.reset();
}

template <typename T>
void ZEPH_DynIIIComp<T>::controlStep() noexcept
{
    // controlTick stands first so that it runs for every sample; behind the pending test it would
    // be skipped whenever nothing had changed.
    if (this->controlTick() && settings.hasPendingChanges())
        detector.update (settings, DigitalFXCore<T>::kControlInterval);
}

template <typename T>
void ZEPH_DynIIIComp<T>::processMono (T& sample)
{
    controlStep();
    const auto [l, r] = detector.process (sample, sample, sample, sample);
    // Both channels get the same sample, so half their sum returns to the level of one.
    sample = (l + r) * T (0.5);
}

template <typename T>
void ZEPH_DynIIIComp<T>::processStereo (T& left, T& right)
{
    controlStep();
    const auto [l, r] = detector.process (left, right, left, right);
    left = l;
    right = r;
}

template <typename T>
void ZEPH_DynIIIComp<T>::setParameter (const juce::String& name, T value)
{
    // A NaN or infinite value is dropped and the earlier setting stays.
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fThreshold")
        s.threshold.set (value);
    else if (name == "fAttack")
        s.attack.set (value * T (0.001));
    else if (name == "fRelease")
        s.release.set (value * T (0.001));
    else if (name == "fRatio")
        s.ratio.set (value);
    else if (name == "fKnee")
        s.knee.set (value);
    else if (name == "fGain")
        s.makeUp.set (gainOf (value));
}

template class ZEPH_DynIIIComp<float>;
template class ZEPH_DynIIIComp<double>;

void registerDynIIICompCircuit()
{
    qv::fx::registerModel<DynIIICOMP_circuit> ("DynIIICOMP_circuit", "Dyn III Compressor", "ZEPHFXModels",
                                               "Dyn III Compressor Circuit", "220809");
}
