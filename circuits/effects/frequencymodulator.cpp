/*
 * Computes a sine oscillator sample by sample and multiplies the input by it. reset() and
 * setParameter() turn the parameters into a phase increment and two glide targets; modulation()
 * then advances the glides and the phase and returns the factor. The process methods must call
 * modulation() exactly once per sample, as it moves the state both channels share.
 */
#include "circuits/effects/frequencymodulator.h"

#include "circuits/effects/chorusline.h"

#include <cmath>

template <typename T>
frequencymodulator<T>::frequencymodulator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
frequencymodulator<T>::~frequencymodulator() = default;

template <typename T>
void frequencymodulator<T>::declareParameters()
{
    this->addParameter ("fFrequency", 10.0, false);
    this->addParameter ("fAmplitude", 1.0, false);
    this->addParameter ("fOffset", 0.0, false);
    this->addParameter ("iSync", 0, false);
    this->addParameter ("iSyncIndex", 5, false);
}

// A new target during a glide starts from the value reached so far and takes the full time again.
// From 0 to 1 at 48000 Hz the step is 20 / 48000, about 0.000417, and the glide takes 2400
// samples. Without a sample rate the value jumps.
template <typename T>
void frequencymodulator<T>::glide::retarget (float v, float fs) noexcept
{
    target = v;
    if (fs > 0.0f)
        // Proportional to the distance left: every glide lasts fs / 20 samples.
        step = (v - current) * (kGlidesPerSecond / fs);
    else
    {
        current = v;
        step = 0.0f;
    }
}

template <typename T>
void frequencymodulator<T>::glide::advance() noexcept
{
    if (step == 0.0f)
        return;
    current += step;
    // Summed float steps rarely hit the target exactly, so the test looks for reaching or passing
    // it in the direction of travel, then sets the exact value. A step of 0 marks the glide as
    // finished.
    if ((step > 0.0f && current >= target) || (step < 0.0f && current <= target))
    {
        current = target;
        step = 0.0f;
    }
}

template <typename T>
double frequencymodulator<T>::rateIncrement()
{
    const double fs = this->sampleRate;
    // Free-running at 10 Hz and 48000 Hz, the increment is 10 x 6.28318 / 48000, about 0.00131,
    // which is one cycle in 4800 samples.
    if (static_cast<int> (this->getParameterValue ("iSync")) != 1)
        return static_cast<double> (this->getParameterValue ("fFrequency")) * kTwoPi / fs;
    // A tempo of 0 (or none mapped) stands the oscillator still.
    const double tempo = static_cast<double> (this->getParameterValue ("fTempo"));
    const float beats = qv::effects::beatsOfSyncIndex (static_cast<int> (this->getParameterValue ("iSyncIndex")));
    // 60 / tempo is the length of a beat in seconds: at tempo 120 and 1 beat a cycle lasts 0.5 s,
    // or 2 Hz. A tempo of 0 makes the divisor infinite in double arithmetic, and the increment
    // becomes 0.
    return kTwoPi / (60.0 / tempo * static_cast<double> (beats) * fs);
}

template <typename T>
bool frequencymodulator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    {
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        // The name is not looked at: all settings are read again on any change. A value that rests
        // at an unchanged target gets step 0 and stays put.
        increment = rateIncrement();
        const float rate = static_cast<float> (this->sampleRate);
        amplitude.retarget (static_cast<float> (static_cast<double> (this->getParameterValue ("fAmplitude"))), rate);
        offset.retarget (static_cast<float> (static_cast<double> (this->getParameterValue ("fOffset"))), rate);
    }
    // The base passes an impedance notice on downstream, outside the lock.
    return standard_digital<T>::setParameter (name, value);
}

template <typename T>
void frequencymodulator<T>::reset()
{
    phase = 0.0;
    // Synchronised too: the module passes its tempo only when it changes, so
    // after a second prepare nothing else would bring the synced rate back.
    increment = rateIncrement();
    // Jumping rather than gliding lets the first sample after a reset start at the set values.
    amplitude.jump (static_cast<float> (static_cast<double> (this->getParameterValue ("fAmplitude"))));
    offset.jump (static_cast<float> (static_cast<double> (this->getParameterValue ("fOffset"))));
}

template <typename T>
void frequencymodulator<T>::sampleRateChanged()
{
    // A running step was sized for the old rate, so the glides are ended at their targets. The
    // increment is left to reset() and setParameter().
    amplitude.jump (amplitude.target);
    offset.jump (offset.target);
    phase = 0.0;
}

template <typename T>
T frequencymodulator<T>::modulation() noexcept
{
    amplitude.advance();
    offset.advance();
    // The sine is taken before the phase moves on, so the first sample after a reset has sine 0
    // and the factor equals the offset.
    const double s = std::sin (phase);
    phase += increment;
    return static_cast<T> (s * static_cast<double> (amplitude.current) + static_cast<double> (offset.current));
}

template <typename T>
void frequencymodulator<T>::processMono()
{
    const T y = modulation() * static_cast<T> (this->inputs[0].value[0]);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void frequencymodulator<T>::processStereo()
{
    const T m = modulation();
    this->outputs[0].value[0] = static_cast<float> (m * static_cast<T> (this->inputs[0].value[0]));
    this->outputs[0].value[1] = static_cast<float> (m * static_cast<T> (this->inputs[0].value[1]));
}

template class frequencymodulator<float>;
template class frequencymodulator<double>;
