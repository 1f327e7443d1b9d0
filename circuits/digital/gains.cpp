/*
 * Multiplies a signal by a gain that glides to its setting, so that parameter changes do not jump.
 * setParameter() gives the ramp a new target under the audio lock, the process routines advance it
 * once per sample and multiply, and reset() jumps straight to the stored setting. The dB kinds
 * replace only the parameter declaration, the parameter name and the conversion to a multiplier,
 * which the shared code reaches through virtual calls.
 */
#include "circuits/digital/gains.h"

#include <cmath>

namespace
{
// Fraction of the remaining distance covered per sample: a change from 0 to 1 moves by 1/1024 each
// sample and takes about 21 ms at 48 kHz.
constexpr double kSimpleGlide = 0.0009765625; // 1/1024
constexpr double kSwitchedGlide = 0.0078125;  // 1/128

// The multiplier in T, or the fallback when it is not a finite number there
// (a huge dB value overflows a float).
template <typename T>
T finiteGain (double multiplier, T fallback) noexcept
{
    // The test comes after the conversion because 1e39 is finite as a double but not as a float,
    // so the same setting can be accepted in one precision and refused in the other.
    const T g = static_cast<T> (multiplier);
    return std::isfinite (g) ? g : fallback;
}

bool isMeta (const juce::String& name)
{
    // Matches the marker anywhere in the name, not just at its start.
    return name.contains ("<meta>");
}
} // namespace

// simplegain ----------------------------------------------------------------------

template <typename T>
simplegain<T>::simplegain (const juce::String& typeName, int suid, juce::ValueTree properties,
                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
T simplegain<T>::readGainParameter (T fallback)
{
    // The name comes from a virtual call, but the stored number is used directly as the
    // multiplier; the dB kind therefore overrides this whole method as well as the name.
    return finiteGain<T> (static_cast<double> (this->getParameterValue (gainParameterName())), fallback);
}

template <typename T>
bool simplegain<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // Source-impedance notices pass through to the circuits behind the gain.
    if (isMeta (name))
        return standard_digital<T>::setParameter (name, value);

    // The new gain is read from the stored parameter rather than from the value argument, so the
    // store must already hold it when this runs.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == gainParameterName())
        // A non-finite value leaves the glide heading where it was.
        gain.setTarget (readGainParameter (gain.target), static_cast<T> (kSimpleGlide));
    return false;
}

template <typename T>
void simplegain<T>::reset()
{
    // There is no earlier gain worth keeping at this point, so a non-finite setting falls back to
    // 0, which is silence.
    gain.jumpTo (readGainParameter (0));
}

template <typename T>
void simplegain<T>::declareParameters()
{
    this->addParameter ("m_fGainCoeff", 1.0, false);
}

template <typename T>
void simplegain<T>::processMono()
{
    // Advancing before the multiplication lets a new target act on the very next sample: going
    // from 1 to 0, the first multiplier is 1023/1024.
    gain.advance();
    const T y = static_cast<T> (this->inputs[0].value[0]) * gain.current;
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void simplegain<T>::processStereo()
{
    // One advance serves both channels. A second one would halve the glide time and give left and
    // right different gains.
    gain.advance();
    const float* in = this->inputs[0].value;
    this->outputs[0].value[0] = static_cast<float> (static_cast<T> (in[0]) * gain.current);
    this->outputs[0].value[1] = static_cast<float> (static_cast<T> (in[1]) * gain.current);
}

template <typename T>
T simplegainDb<T>::readGainParameter (T fallback)
{
    const double dB = static_cast<double> (this->getParameterValue ("m_fGainDb"));
    // 6 dB gives exp(6 / 8.656), about 2. At 1000 dB the result, about 1.5e50, still fits a double
    // but not a float, so the float version returns the fallback.
    return finiteGain<T> (qv::dbToGain (dB), fallback);
}

template <typename T>
void simplegainDb<T>::declareParameters()
{
    this->addParameter ("m_fGainDb", 0.0, false);
}

// switchablegain ------------------------------------------------------------------

template <typename T>
switchablegain<T>::switchablegain (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
T switchablegain<T>::gainFromValue (const juce::var& value, T fallback)
{
    return finiteGain<T> (static_cast<double> (value), fallback);
}

template <typename T>
bool switchablegain<T>::setParameter (const juce::String& name, const juce::var& value)
{
    if (isMeta (name))
        return standard_digital<T>::setParameter (name, value);

    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Unlike simplegain, this takes the new setting from the argument. Only the integer 1 selects
    // the gain; 0, 2 or -1 all mean unity. Because the target is set again after any name, a call
    // made halfway from 1 to 0 turns the remaining 0.5 into another full 128 samples.
    if (name == gainParameterName())
        gain = gainFromValue (value, gain);
    else if (name == "m_iGainIsSelected")
        selected = static_cast<int> (value) == 1;

    // Any call restarts the glide from where it stands.
    ramp.setTarget (selected ? gain : static_cast<T> (1), static_cast<T> (kSwitchedGlide));
    return false;
}

template <typename T>
void switchablegain<T>::reset()
{
    // Both settings must be loaded before the jump below, which picks its value from them. A
    // non-finite gain becomes 0, heard only while the switch is on.
    gain = gainFromValue (this->getParameterValue (gainParameterName()), 0);
    selected = static_cast<int> (this->getParameterValue ("m_iGainIsSelected")) == 1;
    ramp.jumpTo (selected ? gain : static_cast<T> (1));
}

template <typename T>
void switchablegain<T>::declareParameters()
{
    this->addParameter ("m_fGainCoeff", 1.0, false);
    this->addParameter ("m_iGainIsSelected", 1, false);
}

template <typename T>
void switchablegain<T>::processMono()
{
    // The switch is not tested per sample: turning it off is simply a glide to 1, and the same
    // multiplication covers both states.
    ramp.advance();
    const T y = static_cast<T> (this->inputs[0].value[0]) * ramp.current;
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void switchablegain<T>::processStereo()
{
    ramp.advance();
    const float* in = this->inputs[0].value;
    this->outputs[0].value[0] = static_cast<float> (static_cast<T> (in[0]) * ramp.current);
    this->outputs[0].value[1] = static_cast<float> (static_cast<T> (in[1]) * ramp.current);
}

template <typename T>
T switchablegainDb<T>::gainFromValue (const juce::var& value, T fallback)
{
    // Converts the argument it is given, so setParameter() and reset() share it; they differ only
    // in the fallback, the previous multiplier or 0.
    return finiteGain<T> (qv::dbToGain (static_cast<double> (value)), fallback);
}

template <typename T>
void switchablegainDb<T>::declareParameters()
{
    this->addParameter ("m_fGainDb", 0.0, false);
    this->addParameter ("m_iGainIsSelected", 1, false);
}

// The header declares these same instantiations extern, so other translation units link to the
// code generated here. Another sample type needs a line in both places.
template class simplegain<float>;
template class simplegain<double>;
template class simplegainDb<float>;
template class simplegainDb<double>;
template class switchablegain<float>;
template class switchablegain<double>;
template class switchablegainDb<float>;
template class switchablegainDb<double>;
