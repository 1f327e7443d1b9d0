/*
 * Sums N inputs, each scaled by a weight that glides to its new value. The shared body asks the
 * derived class, at compile time and without virtual calls, for the parameter prefix, the default
 * and the conversion to a multiplier. Control goes through setParameter, which only sets a ramp's
 * target; the process methods then move each ramp one step per sample, while reset skips the ramp.
 */
#include "circuits/digital/mixers.h"

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/dbgain.h"

#include <cmath>

namespace qv::digital
{
namespace
{
// A weight's step: the ramp reaches a new weight in 1024 samples at any rate.
constexpr double kRampFactor = 0.0009765625;

// A multiplier that does not fit T (or is not a number) mutes its input
// rather than filling the sum with infinities.
template <typename T>
T toWeight (double multiplier) noexcept
{
    // The check follows the conversion to T because the range shrinks there: 800 dB is about
    // 1.4e40, which a double holds but a float does not, so the float mixer mutes that input.
    const T w = static_cast<T> (multiplier);
    return std::isfinite (w) ? w : T (0);
}
} // namespace

template <typename T, int N, class Derived>
weightedMixer<T, N, Derived>::weightedMixer (const juce::String& typeName, int suid, juce::ValueTree properties,
                                             jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    for (int k = 0; k < N; ++k)
        this->inputs[k].name = "In" + juce::String (k);
    this->outputs[0].name = "Out";
}

// The multiplier is computed from `value` before the lock is taken, so the audio thread can be
// held up only for the setTarget call. Going from 1.0 to 0.5 then moves the weight by about
// -0.00049 per sample. Names that match no weight go to the base class.
template <typename T, int N, class Derived>
bool weightedMixer<T, N, Derived>::setParameter (const juce::String& name, const juce::var& value)
{
    for (int k = 0; k < N; ++k)
    {
        if (name != weightName (k))
            continue;

        const T target = toWeight<T> (Derived::toMultiplier (static_cast<double> (value)));
        const qv::ScopedOptionalLock lock (this->getAudioLock());
        weights[k].setTarget (target, static_cast<T> (kRampFactor));
        return false;
    }
    return standard_digital<T>::setParameter (name, value);
}

template <typename T, int N, class Derived>
void weightedMixer<T, N, Derived>::reset()
{
    for (int k = 0; k < N; ++k)
    {
        // Here the weights come from the stored parameters, and jumpTo puts them in force at once,
        // so a reset does not fade in from old values.
        const T w = toWeight<T> (Derived::toMultiplier (static_cast<double> (this->getParameterValue (weightName (k)))));
        weights[k].jumpTo (w);
    }
}

template <typename T, int N, class Derived>
void weightedMixer<T, N, Derived>::declareParameters()
{
    for (int k = 0; k < N; ++k)
        this->addParameter (weightName (k), Derived::defaultValue(), false);
}

template <typename T, int N, class Derived>
void weightedMixer<T, N, Derived>::processMono()
{
    // The sum is kept in T and narrowed to float once at the end, so the double version rounds
    // only there.
    T sum = 0;
    for (int k = 0; k < N; ++k)
    {
        weights[k].advance();
        sum += static_cast<T> (this->inputs[k].value[0]) * weights[k].current;
    }
    this->outputs[0].value[0] = this->outputs[0].value[1] = static_cast<float> (sum);
}

template <typename T, int N, class Derived>
void weightedMixer<T, N, Derived>::processStereo()
{
    T left = 0;
    T right = 0;
    for (int k = 0; k < N; ++k)
    {
        // One step per sample serves both channels. Advancing once per channel would finish the
        // ramp in half the time and give left and right different weights.
        weights[k].advance();
        const T w = weights[k].current;
        left += static_cast<T> (this->inputs[k].value[0]) * w;
        right += static_cast<T> (this->inputs[k].value[1]) * w;
    }
    this->outputs[0].value[0] = static_cast<float> (left);
    this->outputs[0].value[1] = static_cast<float> (right);
}
} // namespace qv::digital

// The value already is the multiplier; negative weights pass and invert their input.
template <typename T, int N>
double summation_circuit<T, N>::toMultiplier (double value) noexcept
{
    return qv::digital::finiteOr (value, 0.0);
}

template <typename T, int N>
double summation_db_circuit<T, N>::toMultiplier (double value) noexcept
{
    // dbToGain maps NaN and minus infinity (the lowest float or below) to 0.
    const double m = qv::dbToGain (value);
    return std::isfinite (m) ? m : 0.0;
}

// The member definitions live in this file, so each mixer needs its shared base instantiated with
// the matching derived class as well as the class itself. The list has to agree with the extern
// declarations in the header.
#define QV_MIXER_INSTANTIATE(N)                                                      \
    template class qv::digital::weightedMixer<float, N, summation_circuit<float, N>>;   \
    template class qv::digital::weightedMixer<double, N, summation_circuit<double, N>>; \
    template class qv::digital::weightedMixer<float, N, summation_db_circuit<float, N>>; \
    template class qv::digital::weightedMixer<double, N, summation_db_circuit<double, N>>; \
    template class summation_circuit<float, N>;                                      \
    template class summation_circuit<double, N>;                                     \
    template class summation_db_circuit<float, N>;                                   \
    template class summation_db_circuit<double, N>;
// The sizes 2 to 8 are the ones the static_assert in weightedMixer admits.
QV_MIXER_INSTANTIATE (2)
QV_MIXER_INSTANTIATE (3)
QV_MIXER_INSTANTIATE (4)
QV_MIXER_INSTANTIATE (5)
QV_MIXER_INSTANTIATE (6)
QV_MIXER_INSTANTIATE (7)
QV_MIXER_INSTANTIATE (8)
#undef QV_MIXER_INSTANTIATE
