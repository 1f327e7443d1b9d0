/*
 * Runs a signal sample by sample through a curve, a clamp or a resonant low-pass, in float or
 * double, between float pins. Parameters are not read while audio runs: setParameter and reset
 * turn the stored values into ready members (a factor and its reciprocal, a pair of limits, filter
 * coefficients) and the process routines use those. For the names handled here setParameter
 * rereads the stored parameter and not its value argument, so the store must already hold the new
 * number. It holds the audio lock while members change; reset takes no lock of its own. Only the
 * filter carries history between samples.
 */
#include "circuits/digital/compensators.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// amount_compensator

template <typename T>
amount_compensator<T>::amount_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InA";
    this->outputs[0].name = "OutA";
}

template <typename T>
void amount_compensator<T>::updateAmount()
{
    const double v = static_cast<double> (this->getParameterValue ("m_fAmount"));
    // The NaN test is needed because std::min would hand a NaN v back unchanged. Zero and negative
    // amounts also become 0.001, which keeps the reciprocal finite: -5 gives 0.001 and 1000, while
    // 4 gives 4 and 0.25.
    const double a = (v < 0.001 || std::isnan (v)) ? 0.001 : std::min (v, 1000.0);
    amount = static_cast<T> (a);
    // Formed from the amount already rounded to T, so the pair matches in the precision the curves
    // use.
    reciprocal = T (1) / amount;
}

template <typename T>
bool amount_compensator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    // The lock spans the whole update because the curves read amount and reciprocal together; a
    // sample run between the two stores would get the wrong gain.
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    if (name == "m_fAmount")
        updateAmount();
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void amount_compensator<T>::reset()
{
    updateAmount();
}

template <typename T>
void amount_compensator<T>::declareParameters()
{
    this->addParameter ("m_fAmount", 1.0, false);
}

// ---------------------------------------------------------------------------
// atan_compensator, log_compensator

template <typename T>
T atan_compensator<T>::curve (T x) const noexcept
{
    // The output levels off at pi / (2 a). With amount 4, an input of 0.1 gives atan (0.4) * 0.25
    // = 0.0951, nearly unchanged, and no input gets beyond about 0.393.
    return std::atan (this->amount * x) * this->reciprocal;
}

template <typename T>
void atan_compensator<T>::processMono()
{
    // Mono reads channel 0 alone and evaluates the curve once for both output channels.
    const T y = curve (static_cast<T> (this->inputs[0].value[0]));
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void atan_compensator<T>::processStereo()
{
    this->outputs[0].value[0] = static_cast<float> (curve (static_cast<T> (this->inputs[0].value[0])));
    this->outputs[0].value[1] = static_cast<float> (curve (static_cast<T> (this->inputs[0].value[1])));
}

template <typename T>
T log_compensator<T>::curve (T x) const noexcept
{
    // The float twin forms 1 + a|x| in single precision and takes the
    // logarithm in double.
    const T argument = this->amount * std::abs (x) + T (1);
    // The sign is taken off before the logarithm and put back after it, so for ordinary input the
    // argument never drops below 1 and the curve is odd: with amount 4, inputs 1 and -1 give ln
    // (5) / 4 = 0.402 and -0.402. Unlike the arctangent, it keeps growing with the input.
    const double magnitude = std::log (static_cast<double> (argument)) * static_cast<double> (this->reciprocal);
    return static_cast<T> (x >= T (0) ? magnitude : -magnitude);
}

template <typename T>
void log_compensator<T>::processMono()
{
    const T y = curve (static_cast<T> (this->inputs[0].value[0]));
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void log_compensator<T>::processStereo()
{
    this->outputs[0].value[0] = static_cast<float> (curve (static_cast<T> (this->inputs[0].value[0])));
    this->outputs[0].value[1] = static_cast<float> (curve (static_cast<T> (this->inputs[0].value[1])));
}

// ---------------------------------------------------------------------------
// vpp_compensator

template <typename T>
vpp_compensator<T>::vpp_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                     jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InA";
    this->outputs[0].name = "OutA";
}

template <typename T>
bool vpp_compensator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // reset only recomputes the two limits and touches no signal history, so it can serve a live
    // change under the lock.
    if (name == "fVPP")
        this->reset();
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void vpp_compensator<T>::reset()
{
    double v = static_cast<double> (this->getParameterValue ("fVPP"));
    // A negative or NaN span becomes 0, which puts both limits at 0 and mutes the output. The
    // default of 9 gives limits of 4.5 and -4.5.
    v = (v < 0.0 || std::isnan (v)) ? 0.0 : std::min (v, 1000.0);
    upperLimit = static_cast<T> (std::abs (0.5 * v));
    lowerLimit = -upperLimit;
}

template <typename T>
void vpp_compensator<T>::declareParameters()
{
    this->addParameter ("fVPP", 9.0, false);
}

template <typename T>
T vpp_compensator<T>::limit (T x) const noexcept
{
    // A NaN input fails the comparison below and lands on the lower limit.
    if (! (x >= lowerLimit))
        return lowerLimit;
    // Only the upper side is left to test: with limits of 4.5 and -4.5, an input of 6 gives 4.5
    // and 2 passes unchanged.
    return std::min (upperLimit, x);
}

template <typename T>
void vpp_compensator<T>::processMono()
{
    const T y = limit (static_cast<T> (this->inputs[0].value[0]));
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void vpp_compensator<T>::processStereo()
{
    this->outputs[0].value[0] = static_cast<float> (limit (static_cast<T> (this->inputs[0].value[0])));
    this->outputs[0].value[1] = static_cast<float> (limit (static_cast<T> (this->inputs[0].value[1])));
}

// ---------------------------------------------------------------------------
// pickup_compensator

template <typename T>
pickup_compensator<T>::pickup_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                                           jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "InA";
    this->outputs[0].name = "OutA";
}

template <typename T>
void pickup_compensator<T>::sampleRateChanged()
{
    // Both channels are silenced, whichever kernel runs. The coefficients stay as they are; reset
    // is what hands the new rate to the filter.
    for (int c = 0; c < 2; ++c)
        filter.x1[c] = filter.x2[c] = filter.y1[c] = filter.y2[c] = T (0);
}

template <typename T>
double pickup_compensator<T>::stableFrequency (double frequency) const noexcept
{
    // The low-pass design folds over above half the sample rate and its
    // poles leave the unit circle: keep the corner below it.
    const double rate = this->sampleRate;
    // At 48000 Hz the ceiling is 21600 Hz, so a stored 30000 becomes 21600. While the rate is zero
    // there is no ceiling and the frequency passes unchanged.
    if (rate > 0.0 && frequency > 0.45 * rate)
        return 0.45 * rate;
    return frequency;
}

template <typename T>
bool pickup_compensator<T>::setParameter (const juce::String& name, const juce::var& value)
{
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // Non-finite values are never stored: the filter keeps its design.
    if (name == "up")
    {
        const double v = static_cast<double> (this->getParameterValue ("up"));
        // The limited frequency is compared, not the stored one: at 48000 Hz, moving up from 25000
        // to 30000 gives 21600 both times and needs no new design.
        if (std::isfinite (v) && stableFrequency (v) != filter.frequency)
        {
            filter.frequency = stableFrequency (v);
            filter.calculateCoefficients();
        }
    }
    else if (name == "bnd")
    {
        const double v = static_cast<double> (this->getParameterValue ("bnd"));
        if (std::isfinite (v) && v != filter.q)
        {
            // q2 follows q here. The test above looks at q alone, so a change to q2 by itself
            // would go unnoticed.
            filter.q = filter.q2 = v;
            filter.calculateCoefficients();
        }
    }
    else if (name == "db")
    {
        const double v = static_cast<double> (this->getParameterValue ("db"));
        if (std::isfinite (v) && v != filter.postGainDB)
        {
            filter.postGainDB = v;
            filter.calculateCoefficients();
        }
    }
    else
        standard_digital<T>::setParameter (name, value);
    return false;
}

template <typename T>
void pickup_compensator<T>::reset()
{
    // A stored value that is not finite gives way to 0.7 or 7000 Hz, fixed numbers within the
    // ranges declareParameters draws from, so a reset never draws anew.
    const double bnd = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("bnd")), 0.7);
    const double up = qv::digital::finiteOr (static_cast<double> (this->getParameterValue ("up")), 7000.0);
    filter.setLowPass (this->sampleRate, stableFrequency (up), bnd);
    const double db = static_cast<double> (this->getParameterValue ("db"));
    // setLowPass is given no gain, so db is applied afterwards, with a second calculation only
    // when it differs from the gain the filter holds. A non-finite db leaves that gain alone.
    if (std::isfinite (db) && db != filter.postGainDB)
    {
        filter.postGainDB = db;
        filter.calculateCoefficients();
    }
}

template <typename T>
void pickup_compensator<T>::declareParameters()
{
    // Both draws happen whether or not a value is stored, so the sequence a
    // network's pickups see does not depend on which of them were loaded.
    const auto first = qv::digital::nextRandom15();
    const auto second = qv::digital::nextRandom15();
    // The remainders give 5500 to 8499 Hz in whole steps and 0.65 to 0.74 in steps of 0.01: draws
    // of 7123 and 47 give 6623 Hz and 0.72.
    this->addParameter ("up", 5500.0 + static_cast<double> (first % 3000u), false);
    this->addParameter ("bnd", 0.65 + 0.01 * static_cast<double> (second % 10u), false);
    this->addParameter ("db", 0.0, false);
}

template <typename T>
void pickup_compensator<T>::processMono()
{
    // The filter advances once per sample, on channel 0, and the result is copied; a second call
    // for the other output would step the history twice.
    const T y = filter.processSample (static_cast<T> (this->inputs[0].value[0]), 0);
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (y);
}

template <typename T>
void pickup_compensator<T>::processStereo()
{
    // Each channel passes its own index, because the coefficients are shared but the histories are
    // not.
    this->outputs[0].value[0] = static_cast<float> (filter.processSample (static_cast<T> (this->inputs[0].value[0]), 0));
    this->outputs[0].value[1] = static_cast<float> (filter.processSample (static_cast<T> (this->inputs[0].value[1]), 1));
}

// The template bodies are visible in this file alone and the header declares the same
// instantiations extern, so another sample type needs its lines in both places or it will not
// link.
template class amount_compensator<float>;
template class amount_compensator<double>;
template class atan_compensator<float>;
template class atan_compensator<double>;
template class log_compensator<float>;
template class log_compensator<double>;
template class vpp_compensator<float>;
template class vpp_compensator<double>;
template class pickup_compensator<float>;
template class pickup_compensator<double>;
