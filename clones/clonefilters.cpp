/*
 * Turns settings into coefficients for the clone model's filters; the per-sample routines in the
 * classes run on what is computed here. Preparing a filter stores the new rate and clears its
 * state, and the low-pass then skips the design if corner and rate are unchanged. The classical
 * cascade remembers the settings it was last designed from, so polling updateIfChanged costs one
 * comparison until a setting moves.
 */
#include "clones/clonefilters.h"

#include "circuits/framework/classicalfilter.h"
#include "models/amps/frame/audiofilterdesign.h"

#include <cmath>
#include <type_traits>

namespace kvtTG
{
template <typename T>
bool WrappedKaspelFilter<T>::prepare (T newSampleRate, int kind)
{
    sampleRate = newSampleRate;
    filter.prepare (newSampleRate);
    filter.settings().filterType = kind;
    recalculate();
    return true;
}

template <typename T>
bool WrappedKaspelFilter<T>::recalculate()
{
    filter.redesign();
    return true;
}

template <typename T>
void WrappedKaspelFilter<T>::setGainDb (T dB)
{
    if (dB == gainDb)
        return;
    gainDb = dB;
    // Amplitude decibels: 20 dB gives a gain of 10, -20 dB gives 0.1.
    gain = std::pow (T (10), dB / T (20));
}

template <typename T>
bool Butter4LPF<T>::prepare (T newSampleRate)
{
    sampleRate = newSampleRate;
    section.clearState();
    // A corner kept over a change of rate would land somewhere else: the
    // rate counts as part of the design too.
    if (cutoffHz == designedCutoffHz && sampleRate == designedSampleRate)
        return true;
    designedCutoffHz = cutoffHz;
    designedSampleRate = sampleRate;
    const auto d = kvtPX::designAudioFilter (AudioFilter<T>::butterworthLowpass4, static_cast<double> (cutoffHz), 0.707,
                                             0.0, static_cast<double> (sampleRate), std::is_same_v<T, float>);
    // The design falls back to a pass-through (second-order) set when the
    // corner or rate give no finite filter; the section then passes too.
    if (d.useFourthOrder)
        section.coefficients = d.fourth;
    else
        section.coefficients = { 1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0 };
    return true;
}

bool ClassicalFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    for (auto& s : sections)
        s.clearState();
    design();
    return true;
}

bool ClassicalFilter::updateIfChanged()
{
    if (settings == designed)
        return false;
    design();
    return true;
}

// Family 0 and values outside 1 to 6 come out as Butterworth, so an out-of-range setting still
// selects a prototype.
int32_t ClassicalFilter::prototypeFor (int32_t family) noexcept
{
    switch (family)
    {
        case 1: return qv::classicalBessel;
        case 2: return qv::classicalGaussian;
        case 3: return qv::classicalAdjustableGaussian;
        case 4: return qv::classicalChebyshev;
        case 5: return qv::classicalInverseChebyshev;
        case 6: return qv::classicalElliptic;
        default: return qv::classicalButterworth;
    }
}

void ClassicalFilter::design()
{
    designed = settings;
    const auto& s = settings;
    // Two poles to a section, with at least one section: order 5 gives (5 + 1) / 2 = 3, order 12
    // gives 6, which fills the array.
    if (s.order > kMaxOrder)
        activeSections = 0;
    else
        activeSections = s.order <= 2 ? 1 : (s.order + 1) / 2;

    correction = 1.0;
    // With 3 dB of ripple, mode 1 scales an even order by about 0.708 and mode 2 an odd order by
    // about 1.413; order 1 is left at unity.
    if (s.family == 4 || s.family == 6)
    {
        if (s.gainCorrection == 1 && s.order % 2 == 0)
            correction = std::pow (10.0, -s.rippleDb / 20.0);
        else if (s.gainCorrection == 2 && s.order % 2 != 0 && s.order != 1)
            correction = std::pow (10.0, s.rippleDb / 20.0);
    }

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    classicalfilterparams p;
    p.passType = s.responseType;
    // Frequencies go in as fractions of half the rate: 1000 Hz at 48000 Hz gives 0.0417.
    p.wc = 2.0 * s.frequency / sampleRate;
    p.bw = 2.0 * s.bandwidth / sampleRate;
    p.gainDB = s.gainDb;
    p.prototype = prototypeFor (s.family);
    p.poles = s.order;
    p.rippleDB = s.rippleDb;
    p.stopbandDB = s.stopbandDb;
    p.gamma = s.gamma;
    const classicalfiltercoeffs c = designClassicalFilter (p);
    for (size_t i = 0; i < sections.size(); ++i)
    {
        // The two sides use opposite letters: the routine's b row fills the a slots and its a row
        // the b slots.
        auto& k = sections[i].coefficients;
        k[Biquad<double>::a0] = c.b0[i];
        k[Biquad<double>::a1] = c.b1[i];
        k[Biquad<double>::a2] = c.b2[i];
        k[Biquad<double>::b1] = c.a1[i];
        k[Biquad<double>::b2] = c.a2[i];
        k[Biquad<double>::c0] = 1.0;
        k[Biquad<double>::d0] = 0.0;
    }
}

// The member bodies live in this file, so another sample type needs its own instantiation here.
template class WrappedKaspelFilter<float>;
template class WrappedKaspelFilter<double>;
template class Butter2HPF<float>;
template class Butter2HPF<double>;
template class Butter4LPF<float>;
template class Butter4LPF<double>;
} // namespace kvtTG
