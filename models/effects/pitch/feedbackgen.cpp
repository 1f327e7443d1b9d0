/*
 * Wraps two feedback engines, one per channel, behind the effect core's parameter and sample
 * calls. A parameter change only updates the shared settings record; a control tick inside the
 * sample call hands pending changes to the left engine, which also moves the glides on. After
 * construction the right engine does not read the record: it copies the left one's results at its
 * next stereo sample, so no glide advances twice. A mono sample runs the left engine alone.
 */
#include "models/effects/pitch/feedbackgen.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/pitch/feedbackgendefaults.h"
#include "models/effects/pitch/feedbackgenregistration.h"

#include <cmath>

namespace defaults = qv::fx::feedbackgendefaults;

template <typename T>
ZEPH_Feedback_Gen<T>::ZEPH_Feedback_Gen()
{
    this->parameters.clear();
    this->addParameter ("fVolume", defaults::volume());
    this->addParameter ("fMix", defaults::mix());
    this->addParameter ("fRange", defaults::range());
    this->addParameter ("fAttack", defaults::attack());
    this->addParameter ("fRelease", defaults::release());
    this->addParameter ("iMode", defaults::mode());

    auto& s = settings;
    s.crossfader.init (T (0), FxMixEqualPower, T (0.5));
    s.smootherCoeffs = {};
    s.sampleRate.set (fxNumber<T> (defaults::nominalSampleRate()));
    s.mode.set (DigitalFXCore<T>::toInteger (fxNumber<T> (defaults::mode())));
    s.volume = { fxNumber<T> (defaults::volume()), T (1), true, 0, T (0) };
    s.volumeThreshold.set (T (0.2));
    s.mix = { fxNumber<T> (defaults::mix()), T (0.4), true, 0, T (0) };
    s.range = { fxNumber<T> (defaults::range()), T (1), true, 0, T (0) };
    s.attack.set (fxNumber<T> (defaults::attack()));
    s.release.set (fxNumber<T> (defaults::release()));

    const T fs = s.sampleRate.value;
    for (auto* engine : { &left, &right })
    {
        engine->reserve (fs);
        // Raised again for each engine, because both use the one record and update rebuilds an
        // engine only while this flag is up.
        s.sampleRate.changed = true;
        engine->update (s, 1);
        engine->update (s, 1);
    }
}

// Reserves the storage of both engines ahead of time, as the rebuild for a new rate runs later,
// from refresh in the middle of a sample call.
template <typename T>
void ZEPH_Feedback_Gen<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    left.reserve (fs);
    right.reserve (fs);
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_Feedback_Gen<T>::reset()
{
    for (auto* engine : { &left, &right })
    {
        // Given itself as the source, an engine copies nothing and only clears its signal state.
        // The dry line is not part of that state, so it is cleared separately.
        engine->resetFrom (*engine);
        auto& line = engine->dryLine;
        if (line.size() != 0)
            line.FxDelayLine<T>::resetFrom (line);
        // Settled at the delay it reads: no fade from a cleared, late tap.
        line.currentDelay = line.targetDelay = engine->requestedDryDelay;
        line.fading = false;
        line.fade = T (1);
    }
}

template <typename T>
void ZEPH_Feedback_Gen<T>::setParameter (const juce::String& name, T value)
{
    // A NaN or an infinity leaves the parameter as it was. Finite values are stored as they come
    // and bounded where the engine uses them.
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fVolume")
        s.volume.set (value);
    else if (name == "fMix")
        s.mix.set (value);
    else if (name == "fRange")
        s.range.set (value);
    else if (name == "fAttack")
        s.attack.set (value);
    else if (name == "fRelease")
        s.release.set (value);
    else if (name == "iMode")
        s.mode.set (DigitalFXCore<T>::toInteger (value));
}

template <typename T>
void ZEPH_Feedback_Gen<T>::refresh() noexcept
{
    // The tick comes first in the test, so it is called at every sample, whether or not settings
    // are pending.
    if (! this->controlTick() || ! settings.needsUpdate())
        return;
    // Read before the update, which applies the new rate.
    const bool rebuilt = settings.sampleRate.changed;
    left.update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    // The right engine takes it at its next stereo sample, also when only
    // the left one played meanwhile; a rebuild outweighs a plain update.
    if (rebuilt)
        rightBehind = Refresh::rebuilt;
    else if (rightBehind == Refresh::none)
        rightBehind = Refresh::updated;
}

template <typename T>
void ZEPH_Feedback_Gen<T>::followLeft() noexcept
{
    // A rebuilt left engine starts from silence; the right one does too,
    // so both channels of a rate change start alike.
    const bool rebuilt = rightBehind == Refresh::rebuilt;
    rightBehind = Refresh::none;
    if (rebuilt)
        right.resetFrom (left);
    else
        right.copyConfigurationFrom (left);
    right.dryGain = left.dryGain;
    right.wetGain = left.wetGain;
    auto& line = right.dryLine;
    const auto& from = left.dryLine;
    if (line.size() != from.size() || rebuilt)
        line.FxDelayLine<T>::configure (from.size(), FxDelayNoInterpolation);
    // Taps and fade are copied so that both dry signals switch at the same sample.
    line.currentDelay = from.currentDelay;
    line.targetDelay = from.targetDelay;
    line.fade = from.fade;
    line.fadeStep = from.fadeStep;
    line.fading = from.fading;
    right.requestedDryDelay = left.requestedDryDelay;
}

template <typename T>
void ZEPH_Feedback_Gen<T>::processMono (T& sample)
{
    refresh();
    // A non-finite sample becomes zero, because the recursive filters would carry it on into later
    // samples.
    T a = std::isfinite (sample) ? sample : T (0);
    // The engine works on the mean of its two arguments, so equal ones give the input itself.
    T b = a;
    left.process (a, b);
    sample = a;
}

template <typename T>
void ZEPH_Feedback_Gen<T>::processStereo (T& l, T& r)
{
    refresh();
    // Done before the pair is processed, so both channels play this sample with the same
    // configuration.
    if (rightBehind != Refresh::none)
        followLeft();
    l = std::isfinite (l) ? l : T (0);
    r = std::isfinite (r) ? r : T (0);
    FeedbackGenEngine<T>::processPair (left, l, right, r);
}

template class ZEPH_Feedback_Gen<float>;
template class ZEPH_Feedback_Gen<double>;

void registerFeedbackGenCircuit()
{
    qv::fx::registerModel<FeedbackGen_circuit> ("FeedbackGen_circuit", "Feedback Generator", "ZEPHFXModels",
                                                "Feedback Gen Circuit", "220607");
}
