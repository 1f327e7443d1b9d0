/*
 * Splits a signal into adjacent bands, each low-pass taking its share of what the ones before it
 * left, with frequencies kept as text parameters. declareParameters stores the default texts,
 * updateModel turns stored values into filter designs, reset redesigns at the current rate and
 * clears the histories, and the process routines run the shared split. A live change goes through
 * setParameter, which checks the name, reads the number and redesigns one filter under the audio
 * lock. Unreadable text comes back as NaN, which the callers filter out.
 */
#include "circuits/digital/crossovers.h"

#include "circuits/digital/digitalcommon.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace qv::digital
{
float crossoverDefaultFrequency (int k) noexcept
{
    // Points 0 to 3 give 200, 350, 612.5 and 1071.875 Hz; point 6, the highest in use, gives about
    // 5744.6.
    return 200.0f * std::pow (1.75f, static_cast<float> (k));
}

juce::String crossoverDefaultText (int k)
{
    // Six significant digits, the way the defaults have always been stored
    // (1071.875 is kept as "1071.88"); readers convert the text back.
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", static_cast<double> (crossoverDefaultFrequency (k)));
    return text;
}

int crossoverPointIndex (const juce::String& name, const char* suffix, int count) noexcept
{
    static constexpr int prefixLength = 7; // "filter_"
    // The exact length is checked first, so the digit at index 7 is there to read and two-digit
    // forms fail: "filter_3-freq" has 7 + 1 + 5 = 13 characters, "filter_12-freq" has 14.
    if (name.length() != prefixLength + 1 + static_cast<int> (std::strlen (suffix)) || ! name.startsWith ("filter_"))
        return -1;
    const int k = static_cast<int> (name[prefixLength]) - '0';
    if (k < 0 || k >= count || k > 9)
        return -1;
    return name.substring (prefixLength + 1) == suffix ? k : -1;
}

double crossoverNumber (const juce::var& value)
{
    constexpr double invalid = std::numeric_limits<double>::quiet_NaN();
    if (value.isString())
    {
        // getDoubleValue reads any text as some number; only text that
        // starts like a number counts as one.
        const auto text = value.toString().trim();
        if (text.isEmpty() || ! juce::String ("0123456789+-.").containsChar (text[0]))
            return invalid;
        return finiteOr (text.getDoubleValue(), invalid);
    }
    if (value.isVoid() || value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return finiteOr (static_cast<double> (value), invalid);
    return invalid;
}
} // namespace qv::digital

namespace qv::digital
{
template <typename T, int N, int order>
crossoverCircuit<T, N, order>::crossoverCircuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                                                 jSimpleArchive* archive, jcModuleServices* module)
    : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
{
    this->inputs[0].name = "In";
    // Runs to N inclusive, because the remainder after the last filter has an output of its own.
    for (int k = 0; k <= N; ++k)
        this->outputs[k].name = "Out" + juce::String (k);
}

template <typename T, int N, int order>
void crossoverCircuit<T, N, order>::sampleRateChanged()
{
    split::clearHistories (m_filters);
}

template <typename T, int N, int order>
void crossoverCircuit<T, N, order>::reset()
{
    // Frequencies and Q stay as last designed; the stored parameters are read in updateModel, not
    // here.
    split::reset (m_filters, this->sampleRate);
}

template <typename T, int N, int order>
void crossoverCircuit<T, N, order>::processMono()
{
    // With two points and an input of 1.0, if the first filter passes 0.3 and the second 0.5 of
    // the remaining 0.7, the outputs are 0.3, 0.5 and 0.2.
    split::mono (m_filters, this->inputs[0], this->outputs);
}

template <typename T, int N, int order>
void crossoverCircuit<T, N, order>::processStereo()
{
    split::stereo (m_filters, this->inputs[0], this->outputs);
}

template <typename T, int N, int order>
double crossoverCircuit<T, N, order>::storedFrequency (int k)
{
    return finiteOr (crossoverNumber (this->getParameterValue (frequencyName (k))), crossoverDefaultFrequency (k));
}

template <typename T, int N, int order>
void crossoverCircuit<T, N, order>::applyFrequency (int k, double frequency)
{
    auto& filter = m_filters[k];
    // NaN differs from every number, so the inequality alone would let it through to the design.
    if (std::isfinite (frequency) && frequency != filter.frequency)
    {
        filter.frequency = frequency;
        filter.calculateCoefficients();
    }
}
} // namespace qv::digital

template <typename T, int N, int order>
bool crossover<T, N, order>::setParameter (const juce::String& name, const juce::var& value)
{
    const int k = qv::digital::crossoverPointIndex (name, "-freq", N);
    if (k < 0)
        return standard_digital<T>::setParameter (name, value); // "<meta>" notices travel on

    // The number comes from value, not from the store, and is parsed before the lock is taken, so
    // only the redesign runs under it.
    const double frequency = qv::digital::crossoverNumber (value);
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    this->applyFrequency (k, frequency);
    return false;
}

template <typename T, int N, int order>
void crossover<T, N, order>::updateModel()
{
    for (int k = 0; k < N; ++k)
        this->m_filters[k].setLowPass (this->sampleRate, this->storedFrequency (k), 0.5);
}

template <typename T, int N, int order>
void crossover<T, N, order>::declareParameters()
{
    // Point 3 is stored as "1071.88", so updateModel designs for 1071.88 Hz and not 1071.875.
    for (int k = 0; k < N; ++k)
        this->addParameter (this->frequencyName (k), qv::digital::crossoverDefaultText (k), false);
}

#define QV_CROSSOVER_INSTANTIATE(N)                             \
    template class qv::digital::crossoverCircuit<float, N, 1>;  \
    template class qv::digital::crossoverCircuit<double, N, 1>; \
    template class qv::digital::crossoverCircuit<float, N, 2>;  \
    template class qv::digital::crossoverCircuit<double, N, 2>; \
    template class crossover<float, N, 1>;                      \
    template class crossover<double, N, 1>;                     \
    template class crossover<float, N, 2>;                      \
    template class crossover<double, N, 2>;
// Seven is the limit crossoverSplit asserts, and the header's extern list must name the same
// counts.
QV_CROSSOVER_INSTANTIATE (1)
QV_CROSSOVER_INSTANTIATE (2)
QV_CROSSOVER_INSTANTIATE (3)
QV_CROSSOVER_INSTANTIATE (4)
QV_CROSSOVER_INSTANTIATE (5)
QV_CROSSOVER_INSTANTIATE (6)
QV_CROSSOVER_INSTANTIATE (7)
