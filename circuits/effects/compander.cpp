/*
 * Two level-driven gain circuits built on the same curve in dB. The compander measures its control
 * pin sample by sample, without smoothing, and scales the audio pin; the limiter follows its own
 * input with an envelope that carries over between samples. Both prepare a linear threshold and an
 * inverse ratio in advance, so the conversion to dB runs only for levels above the threshold.
 * Parameter changes are recalculated under the audio lock.
 */
#include "circuits/effects/compander.h"

#include "circuits/framework/dbgain.h"

#include <algorithm>
#include <cmath>

namespace
{
double heldParameter (const juce::var& v, double low, double high) noexcept
{
    return std::clamp (static_cast<double> (v), low, high);
}

// The gain change in dB for a level above the threshold.
template <typename T>
T gainChangeDb (T level, T thresholdDb, T inverseRatio) noexcept
{
    // A level 12 dB over the threshold at ratio 4 gives 12 * 0.25 - 12 = -9 dB, leaving 3 dB over.
    // A ratio below 1 raises the level instead: 0.5 gives +12 dB.
    const T overshoot = static_cast<T> (qv::gainToDb (static_cast<double> (level))) - thresholdDb;
    return overshoot * inverseRatio - overshoot;
}

template <typename T>
T gainOfDb (T dB) noexcept
{
    return static_cast<T> (qv::dbToGain (static_cast<double> (dB)));
}
} // namespace

// ---------------------------------------------------------------- compander

template <typename T>
compander<T>::compander (const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InAudio";
    // Only the magnitude of this pin's signal matters. Feeding both pins the same signal makes the
    // circuit act on its own level.
    this->inputs[1].name = "InControl";
    this->outputs[0].name = "Out";
}

template <typename T>
compander<T>::~compander() = default;

template <typename T>
void compander<T>::declareParameters()
{
    this->addParameter ("fThresholdDB", -80.0, false);
    this->addParameter ("fRatio", 2.0, false);
}

template <typename T>
void compander<T>::reset()
{
    const double dB = heldParameter (this->getParameterValue ("fThresholdDB"), -128.0, 128.0);
    thresholdDb = static_cast<T> (dB);
    linearThreshold = static_cast<T> (qv::dbToGain (dB));
    // The lower bound of 0.01 rules out a division by zero and limits the inverse to 100.
    inverseRatio = static_cast<T> (1.0 / heldParameter (this->getParameterValue ("fRatio"), 0.01, 100.0));
    currentCompansionDb = 0;
}

template <typename T>
bool compander<T>::setParameter (const juce::String&, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // A change of any parameter, whatever its name, recalculates everything and also sets the
    // read-out back to 0.
    reset();
    return false;
}

template <typename T>
juce::var compander<T>::getStoredValue (const juce::String& path)
{
    if (path == "fCurrentCompansionDb")
        return static_cast<double> (currentCompansionDb);
    return standard_digital<T>::getStoredValue (path);
}

template <typename T>
T compander<T>::processChannel (T audio, T control, bool report) noexcept
{
    const T level = std::abs (control);
    // Negated so that a control value that is not a number passes the audio unchanged, as does a
    // level exactly at the threshold.
    if (! (level > linearThreshold))
        return audio;
    const T change = gainChangeDb (level, thresholdDb, inverseRatio);
    // Only the left channel reports, so in stereo the right one does not overwrite the read-out.
    if (report)
        currentCompansionDb = change;
    return audio * gainOfDb (change);
}

template <typename T>
void compander<T>::processMono()
{
    const T y = processChannel (static_cast<T> (this->inputs[0].value[0]), static_cast<T> (this->inputs[1].value[0]), true);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void compander<T>::processStereo()
{
    const T l = processChannel (static_cast<T> (this->inputs[0].value[0]), static_cast<T> (this->inputs[1].value[0]), true);
    const T r = processChannel (static_cast<T> (this->inputs[0].value[1]), static_cast<T> (this->inputs[1].value[1]), false);
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

// ------------------------------------------------------------------ limiter

template <typename T>
limiter<T>::limiter (const juce::String& typeName, int suid, juce::ValueTree properties,
                     jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
limiter<T>::~limiter() = default;

template <typename T>
void limiter<T>::declareParameters()
{
    this->addParameter ("fThresholdDb", -20.0, false);
    this->addParameter ("fAttackHz", 5000.0, false);
    this->addParameter ("fReleaseHz", 1.0, false);
    this->addParameter ("fRatio", 100.0, false);
    this->addParameter ("iEnable", 1, false);
}

template <typename T>
void limiter<T>::updateSettings()
{
    enabled = static_cast<int> (this->getParameterValue ("iEnable")) == 1;
    const double dB = heldParameter (this->getParameterValue ("fThresholdDb"), -128.0, 128.0);
    thresholdDb = static_cast<T> (dB);
    linearThreshold = static_cast<T> (qv::dbToGain (dB));
    inverseRatio = static_cast<T> (1.0 / heldParameter (this->getParameterValue ("fRatio"), 0.01, 1000.0));
    const double fs = this->sampleRate;
    // Such a coefficient halves a value in fs / f samples. At 48 kHz the default release halves
    // the envelope in one second, and the default attack, about 0.93 a sample, halves the distance
    // to a peak in roughly 10 samples.
    attackCoefficient = static_cast<T> (std::pow (0.5, static_cast<double> (this->getParameterValue ("fAttackHz")) / fs));
    releaseCoefficient = static_cast<T> (std::pow (0.5, static_cast<double> (this->getParameterValue ("fReleaseHz")) / fs));
    // The envelopes are not updated while switched off. Clearing them makes iIsLimiting read 0 and
    // lets a later switch-on start from silence.
    if (! enabled)
        envelopeLeft = envelopeRight = 0;
}

template <typename T>
void limiter<T>::reset()
{
    updateSettings();
    envelopeLeft = envelopeRight = 0;
}

template <typename T>
bool limiter<T>::setParameter (const juce::String&, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Unlike reset, this keeps the envelopes while the limiter is on, so moving the threshold does
    // not let the gain jump back up.
    updateSettings();
    return false;
}

template <typename T>
juce::var limiter<T>::getStoredValue (const juce::String& path)
{
    if (path == "iIsLimiting")
        return envelopeLeft > linearThreshold ? 1 : 0;
    return standard_digital<T>::getStoredValue (path);
}

template <typename T>
T limiter<T>::processChannel (T x, T& envelope) noexcept
{
    const T magnitude = std::abs (x);
    T e = envelope;
    // An input below the envelope, or not a number, leaves it to the release. At 48 kHz with the
    // defaults, a steady input of 1 lifts it from 0 to about 0.07, then 0.13, so with the
    // threshold at -20 dB (0.1) the second sample is the first to be reduced.
    if (e < magnitude)
        e = (T (1) - attackCoefficient) * magnitude + attackCoefficient * e;
    e *= releaseCoefficient;
    envelope = e;
    if (! (e > linearThreshold))
        return x;
    // The envelope, not the sample, sets the gain: 12 dB over at the default ratio of 100 gives
    // -11.88 dB.
    return x * gainOfDb (gainChangeDb (e, thresholdDb, inverseRatio));
}

template <typename T>
void limiter<T>::processMono()
{
    const float x = this->inputs[0].value[0];
    const float y = enabled ? static_cast<float> (processChannel (static_cast<T> (x), envelopeLeft)) : x;
    this->outputs[0].value[0] = this->outputs[0].value[1] = y;
}

template <typename T>
void limiter<T>::processStereo()
{
    const float l = this->inputs[0].value[0];
    const float r = this->inputs[0].value[1];
    if (! enabled)
    {
        this->outputs[0].value[0] = l;
        this->outputs[0].value[1] = r;
        return;
    }
    // Each channel has its own envelope, so a peak on one side does not turn the other down.
    this->outputs[0].value[0] = static_cast<float> (processChannel (static_cast<T> (l), envelopeLeft));
    this->outputs[0].value[1] = static_cast<float> (processChannel (static_cast<T> (r), envelopeRight));
}

template class compander<float>;
template class compander<double>;
template class limiter<float>;
template class limiter<double>;
