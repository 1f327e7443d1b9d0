#include "circuits/effects/envelopefollower.h"

#include <algorithm>
#include <cmath>

namespace
{
double realParameter (const juce::var& v) noexcept
{
    return static_cast<double> (v);
}

// The designed first-order section of f, stepped on f's own histories of
// that channel (the biquad of f is not used alongside).
template <typename T>
T firstOrderStep (genfilter<T>& f, T x, int channel) noexcept
{
    const T y = genfilter<T>::flushTiny (f.gain * x + f.zero * f.x1[channel] + f.pole * f.y1[channel]);
    f.x1[channel] = x;
    f.y1[channel] = y;
    return y;
}

template <typename T>
void clearHistories (genfilter<T>& f) noexcept
{
    for (int c = 0; c < 2; ++c)
        f.x1[c] = f.x2[c] = f.y1[c] = f.y2[c] = T (0);
}

template <typename T>
void holdHistories (genfilter<T>& f, int channel, T value) noexcept
{
    f.x1[channel] = f.x2[channel] = f.y1[channel] = f.y2[channel] = value;
}

template <typename T>
void writeBoth (float* out, T y) noexcept
{
    out[0] = out[1] = static_cast<float> (y);
}
} // namespace

// -------------------------------------------------------- envelope_follower

template <typename T>
envelope_follower<T>::envelope_follower (const juce::String& typeName, int suid, juce::ValueTree properties,
                                         jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
envelope_follower<T>::~envelope_follower() = default;

template <typename T>
void envelope_follower<T>::declareParameters()
{
    this->addParameter ("f4thOrderLowpassHz", 50.0, false);
}

template <typename T>
void envelope_follower<T>::updateSettings()
{
    const double fs = this->sampleRate;
    if (! (fs > 0.0))
        return; // designed at the first prepare, once the rate is known
    const double cutoff = realParameter (this->getParameterValue ("f4thOrderLowpassHz"));
    monoFilter.setupButterworthLowPass (4, fs, cutoff);
    stereoFilter.setupButterworthLowPass (4, fs, cutoff);
}

template <typename T>
void envelope_follower<T>::reset()
{
    updateSettings();
}

template <typename T>
void envelope_follower<T>::sampleRateChanged()
{
    monoFilter.state[0].reset();
    stereoFilter.state[0].reset();
    stereoFilter.state[1].reset();
}

template <typename T>
bool envelope_follower<T>::setParameter (const juce::String& name, const juce::var&)
{
    if (name == "f4thOrderLowpassHz")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        updateSettings();
    }
    return false;
}

namespace
{
template <typename T, class Filter>
T runCascade (Filter& filter, T x, int channel) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        filter.processFloat (1, &x, channel);
    else
        filter.processDouble (1, &x, channel);
    return x;
}
} // namespace

template <typename T>
void envelope_follower<T>::processMono()
{
    const T x = std::abs (static_cast<T> (this->inputs[0].value[0]));
    writeBoth (this->outputs[0].value, runCascade (monoFilter, x, 0));
}

template <typename T>
void envelope_follower<T>::processStereo()
{
    const T l = std::abs (static_cast<T> (this->inputs[0].value[0]));
    const T r = std::abs (static_cast<T> (this->inputs[0].value[1]));
    this->outputs[0].value[0] = static_cast<float> (runCascade (stereoFilter, l, 0));
    this->outputs[0].value[1] = static_cast<float> (runCascade (stereoFilter, r, 1));
}

// ------------------------------------------------------- envelope_follower2

template <typename T>
envelope_follower2<T>::envelope_follower2 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
envelope_follower2<T>::~envelope_follower2() = default;

template <typename T>
void envelope_follower2<T>::declareParameters()
{
    this->addParameter ("fLowpassHz", 50.0, false);
}

template <typename T>
void envelope_follower2<T>::updateSettings()
{
    const double fs = this->sampleRate;
    lowPass.setLowPass (fs, realParameter (this->getParameterValue ("fLowpassHz")), 0.7);
    dcBlocker.setHighPass (fs, 1.0, 0.5);
}

template <typename T>
void envelope_follower2<T>::reset()
{
    updateSettings();
}

template <typename T>
void envelope_follower2<T>::sampleRateChanged()
{
    clearHistories (lowPass);
    clearHistories (dcBlocker);
}

template <typename T>
bool envelope_follower2<T>::setParameter (const juce::String& name, const juce::var&)
{
    if (name == "fLowpassHz")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        updateSettings();
    }
    return false;
}

template <typename T>
T envelope_follower2<T>::follow (T x, int channel, bool holdBoth) noexcept
{
    const T r = std::abs (firstOrderStep (dcBlocker, x, channel));
    const T e = lowPass.processSample (r, channel);
    if (! (r > e))
        return e;
    // A new peak: the low-pass restarts its decay from there.
    holdHistories (lowPass, channel, r);
    if (holdBoth)
        holdHistories (lowPass, 1 - channel, r);
    return r;
}

template <typename T>
void envelope_follower2<T>::processMono()
{
    writeBoth (this->outputs[0].value, follow (static_cast<T> (this->inputs[0].value[0]), 0, true));
}

template <typename T>
void envelope_follower2<T>::processStereo()
{
    const T l = follow (static_cast<T> (this->inputs[0].value[0]), 0, false);
    const T r = follow (static_cast<T> (this->inputs[0].value[1]), 1, false);
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

// ------------------------------------------------------ envelope_follower_3

template <typename T>
envelope_follower_3<T>::envelope_follower_3 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
envelope_follower_3<T>::~envelope_follower_3() = default;

template <typename T>
void envelope_follower_3<T>::declareParameters()
{
    this->addParameter ("fAttackMs", 5.0, false);
    this->addParameter ("fReleaseMs", 100.0, false);
    this->addParameter ("fHighpassHz", 1.0, false);
    this->addParameter ("fSpeedCoeff", 1.0, false);
}

template <typename T>
void envelope_follower_3<T>::updateSettings()
{
    const double fs = this->sampleRate;
    const double speed = std::clamp (realParameter (this->getParameterValue ("fSpeedCoeff")), 0.01, 100.0);
    highPass.setHighPass (fs, std::clamp (realParameter (this->getParameterValue ("fHighpassHz")), 1.0, 10000.0), 0.5);
    const double attackMs = std::clamp (realParameter (this->getParameterValue ("fAttackMs")) * speed, 0.001, 1000.0);
    const double releaseMs = std::clamp (realParameter (this->getParameterValue ("fReleaseMs")) * speed, 0.1, 10000.0);
    attackCoefficient = static_cast<T> (std::pow (0.5, 1000.0 / (attackMs * fs)));
    releaseCoefficient = static_cast<T> (std::pow (0.5, 1.0 / (releaseMs * 0.001 * fs)));
}

template <typename T>
void envelope_follower_3<T>::clearState() noexcept
{
    clearHistories (highPass);
    envelope[0] = envelope[1] = T (0);
}

template <typename T>
void envelope_follower_3<T>::reset()
{
    updateSettings();
    clearState();
}

template <typename T>
void envelope_follower_3<T>::sampleRateChanged()
{
    clearState();
}

template <typename T>
bool envelope_follower_3<T>::setParameter (const juce::String&, const juce::var&)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    updateSettings();
    return false;
}

template <typename T>
T envelope_follower_3<T>::follow (T x, int channel) noexcept
{
    const T r = std::abs (firstOrderStep (highPass, x, channel));
    T& s = envelope[channel];
    const T k = s < r ? attackCoefficient : releaseCoefficient;
    s = (T (1) - k) * r + k * s;
    return s;
}

template <typename T>
void envelope_follower_3<T>::processMono()
{
    writeBoth (this->outputs[0].value, follow (static_cast<T> (this->inputs[0].value[0]), 0));
}

template <typename T>
void envelope_follower_3<T>::processStereo()
{
    const T l = follow (static_cast<T> (this->inputs[0].value[0]), 0);
    const T r = follow (static_cast<T> (this->inputs[0].value[1]), 1);
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

// ------------------------------------------------------- envelope_follower4

template <typename T>
envelope_follower4<T>::envelope_follower4 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
envelope_follower4<T>::~envelope_follower4() = default;

template <typename T>
void envelope_follower4<T>::declareParameters()
{
    this->addParameter ("fLowpassHz", 33.0, false);
}

template <typename T>
void envelope_follower4<T>::reset()
{
    lowPass.setLowPass (this->sampleRate, realParameter (this->getParameterValue ("fLowpassHz")), 0.5);
    clearHistories (lowPass);
}

template <typename T>
bool envelope_follower4<T>::setParameter (const juce::String& name, const juce::var&)
{
    if (name == "fLowpassHz")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        reset();
    }
    return false;
}

template <typename T>
void envelope_follower4<T>::processMono()
{
    writeBoth (this->outputs[0].value, lowPass.processSample (std::abs (static_cast<T> (this->inputs[0].value[0])), 0));
}

template <typename T>
void envelope_follower4<T>::processStereo()
{
    const T l = lowPass.processSample (std::abs (static_cast<T> (this->inputs[0].value[0])), 0);
    const T r = lowPass.processSample (std::abs (static_cast<T> (this->inputs[0].value[1])), 1);
    this->outputs[0].value[0] = static_cast<float> (l);
    this->outputs[0].value[1] = static_cast<float> (r);
}

template class envelope_follower<float>;
template class envelope_follower<double>;
template class envelope_follower2<float>;
template class envelope_follower2<double>;
template class envelope_follower_3<float>;
template class envelope_follower_3<double>;
template class envelope_follower4<float>;
template class envelope_follower4<double>;
