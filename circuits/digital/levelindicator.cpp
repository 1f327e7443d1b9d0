/*
 * Copies the input to the output unchanged and, beside it, rectifies and smooths each channel into
 * an atomic level. Readers on other threads reach that level through getStoredValue or levelDb,
 * which convert it to dB only when asked, so the logarithm costs the audio thread nothing. The
 * smoothing filters belong to the audio thread, which is why setParameter redesigns them under the
 * audio lock.
 */
#include "circuits/digital/levelindicator.h"

#include <cmath>
#include <type_traits>

template <typename T>
simple_level_indicator<T>::simple_level_indicator (const juce::String& typeName, int suid,
                                                   juce::ValueTree properties, jSimpleArchive* archive,
                                                   jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void simple_level_indicator<T>::designSmoothing()
{
    // Above half the sample rate the low-pass design folds over and turns
    // unstable; a meter never needs a corner that high.
    auto corner = [this] {
        // At 48000 Hz the corner is held to 21600 Hz. While the rate is still zero there is
        // nothing to compare with, and the parameter passes as it is.
        const double f = static_cast<double> (this->getParameterValue ("m_fLP"));
        const double rate = this->sampleRate;
        return (rate > 0.0 && f > 0.45 * rate) ? 0.45 * rate : f;
    };
    // Both sections get the same corner and run one after the other in detect.
    smoothing1.setLowPass (this->sampleRate, corner(), 0.7);
    smoothing2.setLowPass (this->sampleRate, corner(), 0.7);
}

template <typename T>
bool simple_level_indicator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "m_fLP")
        designSmoothing();
    else if (name == "m_fNormalizationDb")
    {
        const double n = static_cast<double> (this->getParameterValue ("m_fNormalizationDb"));
        // A value that is not finite is ignored here and the previous offset stays in use; reset
        // has no earlier value to trust and takes 0 instead.
        if (std::isfinite (n))
            normalisation.store (static_cast<T> (n), std::memory_order_relaxed);
    }
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void simple_level_indicator<T>::reset()
{
    // A level of 0 reads as -128 dB plus the normalisation until the first sample arrives.
    levelLeft.store (T (0), std::memory_order_relaxed);
    levelRight.store (T (0), std::memory_order_relaxed);
    designSmoothing();
    const double n = static_cast<double> (this->getParameterValue ("m_fNormalizationDb"));
    normalisation.store (static_cast<T> (std::isfinite (n) ? n : 0.0), std::memory_order_relaxed);
}

template <typename T>
void simple_level_indicator<T>::declareParameters()
{
    this->addParameter ("m_fLP", 100.0, false);
    // The two level entries exist so that the names are known; getStoredValue answers them with
    // the live reading, not with this 0.0.
    this->addParameter ("m_fLevelsLeft", 0.0, false);
    this->addParameter ("m_fLevelsRight", 0.0, false);
    this->addParameter ("m_fNormalizationDb", 0.0, false);
}

// The factor 2 * 4.328 turns a natural logarithm into dB: a level of 0.1 gives about -19.9 and a
// level of 1 gives about 0. If the smoothed level is NaN, or negative enough to cancel the offset,
// the comparison fails and the lowest float stands in, so the logarithm never sees such input.
// Every channel number other than 0 reads the right level.
template <typename T>
double simple_level_indicator<T>::levelDb (int channel) const noexcept
{
    const T level = (channel == 0 ? levelLeft : levelRight).load (std::memory_order_relaxed);
    const T a = level + levelFloorOffset;
    T d;
    if constexpr (std::is_same_v<T, float>)
        d = a > 0.0f ? 2.0f * 4.328f * std::log (a) : -3.4028235e38f;
    else
        d = a > 0.0 ? 2.0 * 4.328 * std::log (a) : -3.4028234663852886e38;
    return static_cast<double> (d + normalisation.load (std::memory_order_relaxed));
}

template <typename T>
juce::var simple_level_indicator<T>::getStoredValue (const juce::String& path)
{
    if (path == "m_fLevelsLeft")
        return levelDb (0);
    if (path == "m_fLevelsRight")
        return levelDb (1);
    return standard_digital<T>::getStoredValue (path);
}

template <typename T>
void simple_level_indicator<T>::detect (T x, int channel) noexcept
{
    // Relaxed order is enough, since each level is a single value and no other data is published
    // with it.
    const T r = smoothing2.processSample (smoothing1.processSample (std::abs (x), channel), channel);
    (channel == 0 ? levelLeft : levelRight).store (r, std::memory_order_relaxed);
}

template <typename T>
void simple_level_indicator<T>::processMono()
{
    // Mono updates the left level alone; levelRight keeps what it last held.
    const float x = this->inputs[0].value[0];
    this->outputs[0].value[0] = this->outputs[0].value[1] = x;
    detect (static_cast<T> (x), 0);
}

template <typename T>
void simple_level_indicator<T>::processStereo()
{
    const float left = this->inputs[0].value[0];
    const float right = this->inputs[0].value[1];
    this->outputs[0].value[0] = left;
    this->outputs[0].value[1] = right;
    detect (static_cast<T> (left), 0);
    detect (static_cast<T> (right), 1);
}

// Generates the two versions that the header promises as extern templates.
template class simple_level_indicator<float>;
template class simple_level_indicator<double>;
