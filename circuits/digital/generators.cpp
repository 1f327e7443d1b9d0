/*
 * Holds three signal circuits: one adds pseudo-random noise to its input, one produces a sine from
 * a running phase, and one sends its input through a fixed low-pass filter whose output is
 * clamped. Where there are parameters, setParameter() changes them under the audio lock, and
 * reset() loads the stored values. The process routines then run once per sample and carry the
 * phase or the filter history on to the next one.
 */
#include "circuits/digital/generators.h"

#include <algorithm>
#include <cmath>

namespace
{
// The phase step of the sine generators: 6.283 rad per cycle rather than 2 pi,
// the tuning their presets were measured with.
constexpr double kSineCycle = 6.283;
} // namespace

// ---------------------------------------------------------------------------
// white_noise

template <typename T>
white_noise<T>::white_noise (const juce::String& typeName, int suid, juce::ValueTree properties,
                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    this->outputs[0].name = "Out";
}

template <typename T>
void white_noise<T>::readGain()
{
    // An infinite or NaN amplitude would turn the whole chain into NaN: keep
    // the last good one.
    const double g = static_cast<double> (this->getParameterValue ("fGain"));
    if (std::isfinite (g))
        noiseGain = static_cast<T> (g);
}

template <typename T>
bool white_noise<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The lock is taken before the name is examined, so names handed on to the base class are also
    // handled under it.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "fGain")
        readGain();
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void white_noise<T>::reset()
{
    // A non-finite stored amplitude leaves the previous one in force even across a reset.
    readGain();
}

template <typename T>
void white_noise<T>::declareParameters()
{
    this->addParameter ("fGain", 0.125, false);
}

template <typename T>
double white_noise<T>::nextNoise() const noexcept
{
    // The remainder lies in 0 to 1999, so n runs from -1000 to 999. The cast to int has to precede
    // the subtraction, since an unsigned value would wrap around below zero.
    const int n = static_cast<int> (qv::digital::nextRandom15() % 2000u) - 1000;
    // The factor 0.001 scales n to -1 to 0.999. With the default gain of 0.125 the noise spans
    // -0.125 to 0.124875.
    return static_cast<double> (noiseGain) * n * 0.001;
}

template <typename T>
void white_noise<T>::processMono()
{
    // Each call draws a fresh random number, so the routine makes one draw per sample and keeps
    // it.
    const double noise = nextNoise();
    const T y = static_cast<T> (static_cast<T> (this->inputs[0].value[0]) + noise);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void white_noise<T>::processStereo()
{
    // A single draw feeds both channels, which makes the noise identical left and right; two draws
    // would make it differ between them.
    const double noise = nextNoise();
    this->outputs[0].value[0] = static_cast<float> (static_cast<T> (this->inputs[0].value[0]) + noise);
    this->outputs[0].value[1] = static_cast<float> (static_cast<T> (this->inputs[0].value[1]) + noise);
}

// ---------------------------------------------------------------------------
// sine_generator

template <typename T>
sine_generator<T>::sine_generator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                   jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    // Only the output is named, as the process routines read no input.
    this->outputs[0].name = "Out";
}

template <typename T>
void sine_generator<T>::setIncrement (double frequency)
{
    // The result is in radians per sample: 10 Hz at 48 kHz gives 62.83 / 48000, about 0.00131. A
    // sample rate of zero makes the quotient infinite or NaN, and the check below then keeps the
    // previous increment.
    const double increment = frequency * kSineCycle / this->sampleRate;
    if (std::isfinite (increment))
        phaseIncrement = increment;
}

template <typename T>
bool sine_generator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // Amplitude and phase difference are taken from the argument, but the frequency is read back
    // from the stored parameter, which must therefore be up to date before the call.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "m_fAmplitude")
    {
        // Narrowed to float before the check, so an amplitude too large for a float is ignored
        // too.
        const auto a = static_cast<float> (static_cast<double> (value));
        if (std::isfinite (a))
        {
            // The step fraction 20 / rate spreads a change over rate / 20 samples, 2400 at 48 kHz.
            // Without a positive rate that fraction would be unusable, so the amplitude jumps
            // instead.
            const auto rate = static_cast<float> (this->sampleRate);
            if (rate > 0.0f)
                amplitude.setTarget (a, 20.0f / rate); // 50 ms glide
            else
                amplitude.jumpTo (a);
        }
    }
    else if (name == "m_fChannelPhaseDiff")
    {
        // The difference is in radians and takes effect without a glide, so a change during
        // playback makes the second channel jump in phase.
        const double diff = static_cast<double> (value);
        if (std::isfinite (diff))
            channelPhaseDiff = diff;
    }
    else if (name == "m_fFrequency")
        setIncrement (static_cast<double> (this->getParameterValue ("m_fFrequency")));
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void sine_generator<T>::reset()
{
    const auto a = static_cast<float> (static_cast<double> (this->getParameterValue ("m_fAmplitude")));
    // The amplitude starts at its setting without fading in; a non-finite one becomes silence.
    amplitude.jumpTo (std::isfinite (a) ? a : 0.0f);
    // Starting again from zero makes the first sample after a reset sin(0) = 0.
    phase = 0.0;
    channelPhaseDiff = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("m_fChannelPhaseDiff")), 0.0);
    // A non-finite frequency does not fall back to a default here: setIncrement() leaves the
    // earlier increment in place.
    setIncrement (static_cast<double> (this->getParameterValue ("m_fFrequency")));
    offset = static_cast<double> (this->getParameterValue ("m_fOffset"));
}

template <typename T>
void sine_generator<T>::declareParameters()
{
    this->addParameter ("m_fAmplitude", 1.0, false);
    this->addParameter ("m_fChannelPhaseDiff", 0.0, false);
    this->addParameter ("m_fFrequency", 10.0, false);
    this->addParameter ("m_fOffset", 0.0, false);
}

template <typename T>
void sine_generator<T>::processMono()
{
    amplitude.advance();
    const double y = std::sin (phase) * static_cast<double> (amplitude.current);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
    // The phase moves on after the sample is computed. A frequency change alters only the
    // increment, so the wave continues from its present angle without a click.
    phase += phaseIncrement;
}

template <typename T>
void sine_generator<T>::processStereo()
{
    amplitude.advance();
    const auto a = static_cast<double> (amplitude.current);
    this->outputs[0].value[0] = static_cast<float> (std::sin (phase) * a);
    // The difference is added to the sine's argument only and never to the stored phase, so both
    // channels run at one frequency and the shift does not build up.
    this->outputs[0].value[1] = static_cast<float> (std::sin (phase + channelPhaseDiff) * a);
    phase += phaseIncrement;
}

// ---------------------------------------------------------------------------
// test_5

template <typename T>
test_5<T>::test_5 (const juce::String& typeName, int suid, juce::ValueTree properties,
                   jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In0";
    this->outputs[0].name = "Out";
}

template <typename T>
void test_5<T>::reset()
{
    // The design is fixed in code: a low-pass at 700 Hz with a Q of 0.7. All fields, the sample
    // rate included, must be set before the coefficients are calculated, and a new sample rate
    // takes effect only through another reset.
    filter.type = "lp";
    filter.frequency = 700.0;
    filter.q = filter.q2 = 0.7;
    filter.gainDB = filter.postGainDB = 0.0;
    filter.sampleRate = this->sampleRate;
    filter.calculateCoefficients();
}

template <typename T>
T test_5<T>::saturatingStep (T x) noexcept
{
    // This has to be a reference: a copy would lose the history written below when the call ends.
    auto& f = filter;
    // Second-order difference equation on the last two inputs and outputs of channel 0.
    T y = f.nb0 * x + f.nb1 * f.x1[0] + f.nb2 * f.x2[0] - f.na1 * f.y1[0] - f.na2 * f.y2[0];
    // Clamping before the output is stored puts the limit inside the feedback loop: a computed 0.8
    // leaves as 0.5, and 0.5 is also what the next two samples see.
    y = std::clamp (y, T (-0.5), T (0.5));
    // The older slot is filled before the newer one is overwritten; in the opposite order both
    // would hold the current sample.
    f.x2[0] = f.x1[0];
    f.x1[0] = x;
    f.y2[0] = f.y1[0];
    f.y1[0] = y;
    return y;
}

template <typename T>
void test_5<T>::processMono()
{
    const T y = saturatingStep (static_cast<T> (this->inputs[0].value[0]));
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void test_5<T>::processStereo()
{
    // Both outputs are computed from the mean of the two inputs: 0.6 and 0.2 give 0.4 for each
    // filter channel.
    const T x = (static_cast<T> (this->inputs[0].value[0]) + static_cast<T> (this->inputs[0].value[1])) * T (0.5);
    this->outputs[0].value[0] = static_cast<float> (saturatingStep (x));
    // Channel 1 is clamped after processSample() has returned, so here the limit shapes the output
    // but not the filter's feedback, unlike channel 0.
    this->outputs[0].value[1] = static_cast<float> (std::clamp (filter.processSample (x, 1), T (-0.5), T (0.5)));
}

// The member definitions live in this translation unit, so each circuit is instantiated here for
// both sample types.
template class white_noise<float>;
template class white_noise<double>;
template class sine_generator<float>;
template class sine_generator<double>;
template class test_5<float>;
template class test_5<double>;
