/*
 * Switches an elliptic low-pass in or out by handing over a different sample routine instead of
 * testing a flag for each sample. reset reads the parameters, decides whether the filter can run
 * at the present rate, designs the mono and stereo filters and then notifies the module. getKernel
 * answers from the enabled flag that reset left, so a change of that flag has to be followed by
 * the notification.
 */
#include "circuits/effects/antialiasing.h"

#include "circuits/framework/moduleservices.h"

#include <algorithm>

namespace
{
// Held to low .. high; below the range, or not a number, gives low.
double held (double v, double low, double high) noexcept
{
    // Written as a negated comparison because comparisons with NaN are false; testing v < low
    // would let NaN through. For 5000 .. 40000, an input of 60000 gives 40000.
    if (! (v >= low))
        return low;
    return std::min (v, high);
}

template <class Filter>
void runOne (Filter& filter, float& sample, int channel, float) noexcept
{
    filter.processFloat (1, &sample, channel);
}

// The unnamed last parameter only selects the overload: callers pass a zero of the circuit's
// sample type, so a double circuit widens the sample, filters it and narrows the result.
template <class Filter>
void runOne (Filter& filter, float& sample, int channel, double) noexcept
{
    double v = static_cast<double> (sample);
    filter.processDouble (1, &v, channel);
    sample = static_cast<float> (v);
}
} // namespace

template <typename T>
anti_aliasing<T>::anti_aliasing (const juce::String& typeName, int suid, juce::ValueTree properties,
                                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
anti_aliasing<T>::~anti_aliasing() = default;

template <typename T>
void anti_aliasing<T>::declareParameters()
{
    this->addParameter ("iExternalEnable", 0, false);
    this->addParameter ("iOrder", 6, false);
    this->addParameter ("fRippleDB", 0.05, false);
    this->addParameter ("fW", -0.8, false);
    this->addParameter ("fCutoffHz", 20000.0, false);
}

template <typename T>
bool anti_aliasing<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);
    // The value argument is not used from here on. reset reads the parameters themselves, so they
    // must already hold the new values.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "iOrder" || name == "fRippleDB" || name == "fW" || name == "iExternalEnable" || name == "fCutoffHz")
        reset();
    return false;
}

template <typename T>
void anti_aliasing<T>::reset()
{
    const double fs = this->sampleRate;
    const auto cutoff = static_cast<float> (held (static_cast<double> (this->getParameterValue ("fCutoffHz")), 5000.0, 40000.0));
    const auto ratio = static_cast<float> (cutoff / fs);
    const bool on = static_cast<int> (this->getParameterValue ("iExternalEnable")) == 1;

    // A rate not yet set gives no usable ratio: off.
    if (! (ratio < 0.4f && ratio > 0.0f) || ! on)
    {
        enabled = false;
    }
    else
    {
        enabled = true;
        current.order = std::clamp (static_cast<int> (this->getParameterValue ("iOrder")), 2, 16);
        current.ripple = held (static_cast<double> (this->getParameterValue ("fRippleDB")), 0.0, 2.0);
        current.rolloff = held (static_cast<double> (this->getParameterValue ("fW")), -10.0, 10.0);
        current.cutoff = cutoff;
        mono.setupEllipticLowPass (current.order, fs, current.cutoff, current.ripple, current.rolloff);
        // Both filters get the same design, so either filtering routine finds its filter ready.
        stereo.setupEllipticLowPass (current.order, fs, current.cutoff, current.ripple, current.rolloff);
    }

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Comes after enabled and the designs are settled, because getKernel depends on them.
    if (auto* owner = this->getModule())
        owner->refreshCircuitProcessFunctions (this);
}

template <typename T>
qv::SampleEntry anti_aliasing<T>::getKernel (bool isMono)
{
    if (! enabled)
        return this->template standardKernel<anti_aliasing> (isMono);
    return isMono ? qv::SampleEntry { this, &monoFilteredThunk } : qv::SampleEntry { this, &stereoFilteredThunk };
}

// The entry pairs a plain function with an object pointer, hence a static function that casts
// back. The cast is unchecked: object must be a circuit of this same class and sample type.
template <typename T>
void anti_aliasing<T>::monoFilteredThunk (void* object)
{
    static_cast<anti_aliasing*> (object)->processMonoFiltered();
}

template <typename T>
void anti_aliasing<T>::stereoFilteredThunk (void* object)
{
    static_cast<anti_aliasing*> (object)->processStereoFiltered();
}

template <typename T>
void anti_aliasing<T>::processMono()
{
    // Switched off, both values pass as they are, in mono too.
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template <typename T>
void anti_aliasing<T>::processStereo()
{
    this->outputs[0].value[0] = this->inputs[0].value[0];
    this->outputs[0].value[1] = this->inputs[0].value[1];
}

template <typename T>
void anti_aliasing<T>::processMonoFiltered()
{
    // Only the left input is read, and its result goes to both outputs.
    float v = this->inputs[0].value[0];
    runOne (mono, v, 0, T {});
    this->outputs[0].value[0] = this->outputs[0].value[1] = v;
}

template <typename T>
void anti_aliasing<T>::processStereoFiltered()
{
    float l = this->inputs[0].value[0];
    float r = this->inputs[0].value[1];
    runOne (stereo, l, 0, T {});
    runOne (stereo, r, 1, T {});
    this->outputs[0].value[0] = l;
    this->outputs[0].value[1] = r;
}

// The member definitions sit in a source file, so other sources can link only to the sample types
// instantiated here.
template class anti_aliasing<float>;
template class anti_aliasing<double>;
