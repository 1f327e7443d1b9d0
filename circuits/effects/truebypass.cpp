/*
 * Blends a dry and an effect input by one mix value that moves in a straight line towards 0 or 1.
 * Writes of the mode or the toggle end in startCrossfade, which sets the target and the step per
 * call. Each processed sample first calls advanceMix and then weights the two inputs with the
 * result. reset and sampleRateChanged skip the fade and put the mix on its target.
 */
#include "circuits/effects/truebypass.h"

#include <algorithm>

namespace
{
// Fractions are cut off before the limits apply: 5 gives 1 and -2 gives 0. The toggle's 1 - mode
// therefore stays 0 or 1.
int heldMode (const juce::var& v) noexcept
{
    return std::min (std::max (static_cast<int> (v), 0), 1);
}
} // namespace

template <typename T>
true_bypass<T>::true_bypass (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InDry";
    this->inputs[1].name = "InEffect";
    this->outputs[0].name = "Out";
}

template <typename T>
true_bypass<T>::~true_bypass() = default;

template <typename T>
void true_bypass<T>::startCrossfade()
{
    const float target = static_cast<float> (heldMode (this->getParameterValue ("iMode")));
    const float fs = static_cast<float> (this->sampleRate);
    // At 48000 Hz a full fade steps by 20 / 48000 and takes 2400 calls. Reversed at a mix of 0.5,
    // it steps half as far and still takes 2400.
    if (fs > 0.0f)
        // Proportional to the distance left, so every fade lasts fs / 20 calls.
        mixStep = (target - mix) * (kFadesPerSecond / fs);
    else
    {
        mix = target;
        mixStep = 0.0f;
    }
    targetMix = target;
}

template <typename T>
bool true_bypass<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (name.contains ("<meta>"))
        return standard_digital<T>::setParameter (name, value);

    if (name == "iTrueBypassToggle")
    {
        // Whatever the value: the toggle flips the stored switch.
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        const int mode = heldMode (this->getParameterValue ("iMode"));
        // The new mode must be stored first, because startCrossfade reads it back from the
        // parameter.
        this->addParameter ("iMode", 1 - mode, true);
        startCrossfade();
    }
    if (name == "iMode")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        startCrossfade();
    }
    if (name == "fWetGain")
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        wetGain = static_cast<T> (static_cast<double> (this->getParameterValue ("fWetGain")));
    }
    return false;
}

template <typename T>
void true_bypass<T>::reset()
{
    wetGain = static_cast<T> (static_cast<double> (this->getParameterValue ("fWetGain")));
    startCrossfade();
    // startCrossfade is called for its target only; the fade it prepared is dropped here.
    mix = targetMix;
    mixStep = 0.0f;
}

template <typename T>
void true_bypass<T>::sampleRateChanged()
{
    // A running fade was stepped for the old rate, so it is finished at once.
    mix = targetMix;
    mixStep = 0.0f;
}

template <typename T>
void true_bypass<T>::declareParameters()
{
    this->addParameter ("iMode", 1, false);
    this->addParameter ("fWetGain", 1.0, false);
    this->addParameter ("iTrueBypassToggle", 0, false);
}

template <typename T>
void true_bypass<T>::advanceMix() noexcept
{
    if (mixStep != 0.0f)
    {
        mix += mixStep;
        // Summed float steps may miss the target slightly, so passing it in the direction of
        // travel ends the fade, and the mix is then set exactly.
        if ((mixStep > 0.0f && mix >= targetMix) || (mixStep < 0.0f && mix <= targetMix))
        {
            mix = targetMix;
            mixStep = 0.0f;
        }
    }
}

template <typename T>
void true_bypass<T>::processMono()
{
    advanceMix();
    const T m = static_cast<T> (mix);
    const T dry = static_cast<T> (this->inputs[0].value[0]);
    const T wet = static_cast<T> (this->inputs[1].value[0]);
    // With a mix of 0.25, a wet gain of 2, wet 0.4 and dry 0.8, this gives 0.2 + 0.6 = 0.8.
    const float y = static_cast<float> (wet * wetGain * m + (T (1) - m) * dry);
    this->outputs[0].value[0] = y;
    this->outputs[0].value[1] = y;
}

template <typename T>
void true_bypass<T>::processStereo()
{
    // Advanced once for both sides; doing it inside the loop would halve the fade time and give
    // the sides different mixes.
    advanceMix();
    const T m = static_cast<T> (mix);
    const float* dry = this->inputs[0].value;
    const float* wet = this->inputs[1].value;
    for (int c = 0; c < 2; ++c)
        this->outputs[0].value[c] =
            static_cast<float> (static_cast<T> (wet[c]) * wetGain * m + (T (1) - m) * static_cast<T> (dry[c]));
}

template class true_bypass<float>;
template class true_bypass<double>;
