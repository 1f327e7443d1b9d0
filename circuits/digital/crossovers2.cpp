/*
 * Turns parameter names and values into filter designs for a band splitter with a separate Q at
 * each of its N points. declareParameters() registers the values, updateModel() designs the whole
 * bank from the stored ones, and setParameter() changes a single point while holding the audio
 * lock.
 */
#include "circuits/digital/crossovers2.h"

#include "circuits/digital/digitalcommon.h"

#include <cmath>

namespace
{
constexpr double kDefaultQ = 0.7;
}

template <typename T, int N, int order>
bool crossover_v2<T, N, order>::setParameter (const juce::String& name, const juce::var& value)
{
    const int kf = qv::digital::crossoverPointIndex (name, "-freq", N);
    // The Q lookup runs only if the frequency lookup found nothing, so at most one of the two
    // indices is non-negative.
    const int kq = kf < 0 ? qv::digital::crossoverPointIndex (name, "-q", N) : -1;
    if (kf < 0 && kq < 0)
        return standard_digital<T>::setParameter (name, value); // "<meta>" notices travel on

    const double number = qv::digital::crossoverNumber (value);
    const qv::ScopedOptionalLock lock (this->getAudioLock());
    // NaN and infinities are ignored; an unchanged value keeps the design and
    // the histories stay either way.
    if (! std::isfinite (number))
        return false;
    if (kf >= 0)
    {
        this->applyFrequency (kf, number);
    }
    else
    {
        auto& filter = this->m_filters[kq];
        if (number != filter.q)
        {
            // Both Q fields move together, and the redesign follows under the same lock, so the
            // audio thread does not meet a new Q with old coefficients.
            filter.q = filter.q2 = number;
            filter.calculateCoefficients();
        }
    }
    return false;
}

template <typename T, int N, int order>
void crossover_v2<T, N, order>::updateModel()
{
    for (int k = 0; k < N; ++k)
    {
        // A stored Q that is not finite becomes 0.7 here, whereas setParameter() ignores such a
        // value and leaves the filter's Q alone.
        const double q = qv::digital::finiteOr (qv::digital::crossoverNumber (this->getParameterValue (qName (k))),
                                                kDefaultQ);
        this->m_filters[k].setLowPass (this->sampleRate, this->storedFrequency (k), q);
    }
}

template <typename T, int N, int order>
void crossover_v2<T, N, order>::declareParameters()
{
    for (int k = 0; k < N; ++k)
    {
        this->addParameter (this->frequencyName (k), qv::digital::crossoverDefaultText (k), false);
        this->addParameter (qName (k), kDefaultQ, false);
    }
}

// These definitions are visible in this translation unit only, so a further N needs a line here
// and a matching extern line in the header.
#define QV_CROSSOVER_V2_INSTANTIATE(N)         \
    template class crossover_v2<float, N, 2>;  \
    template class crossover_v2<double, N, 2>;
QV_CROSSOVER_V2_INSTANTIATE (1)
QV_CROSSOVER_V2_INSTANTIATE (2)
QV_CROSSOVER_V2_INSTANTIATE (3)
QV_CROSSOVER_V2_INSTANTIATE (4)
QV_CROSSOVER_V2_INSTANTIATE (5)
QV_CROSSOVER_V2_INSTANTIATE (6)
QV_CROSSOVER_V2_INSTANTIATE (7)
