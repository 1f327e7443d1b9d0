#pragma once

#include "models/amps/frame/audiofilterdesign.h"
#include "models/amps/frame/biquad.h"
#include "models/amps/frame/biquaddf4.h"

#include <array>
#include <limits>
#include <memory>
#include <type_traits>

namespace kvtPX
{
// The settings of one AudioFilter, shared with the block that configures
// it; the block writes the fields and then calls updateCoefficients.
template <typename T>
struct AudioFilterParameters
{
    int filterType = 1;
    T frequency = T (100);
    T q = T (0.707);
    T gainDb = T (0);
    // Not read by the filter: an owner's own per-filter values.
    T weight = T (0);
    bool flag = false;
};

// A designed filter of 37 types (see designAudioFilter): the second-order
// section's output times c0 plus the input times d0, or the fourth-order
// section alone for types 31 to 36. Outputs 0 until prepared.
template <typename T>
class AudioFilter
{
public:
    enum Type
    {
        onePoleLowpass = 0,
        firstOrderLowpass = 1,
        firstOrderHighpass = 2,
        lowpass2 = 3,
        highpass2 = 4,
        bandpass2 = 5,
        bandstop2 = 6,
        butterworthLowpass = 7,
        butterworthHighpass = 8,
        butterworthBandpass = 9,
        butterworthBandstop = 10,
        resonantLowpassCompensated = 11,
        resonantLowpass = 12,
        firstOrderLowShelf = 13,
        firstOrderHighShelf = 14,
        lowShelf2 = 15,
        highShelf2 = 16,
        peakingVariableQ = 17,
        peakingConstantQ = 18,
        linkwitzRileyLowpass2 = 19,
        linkwitzRileyHighpass2 = 20,
        allpass1 = 21,
        allpass2 = 22,
        resonatorA = 23,
        resonatorB = 24,
        matchedLowpassTight = 25,
        matchedLowpassLoose = 26,
        matchedBandpassTight = 27,
        matchedBandpassLoose = 28,
        impulseInvariantLowpass1 = 29,
        impulseInvariantLowpass2 = 30,
        butterworthLowpass3 = 31,
        butterworthHighpass3 = 32,
        butterworthLowpass4 = 33,
        butterworthHighpass4 = 34,
        linkwitzRileyLowpass4 = 35,
        linkwitzRileyHighpass4 = 36
    };

    enum Coefficient
    {
        a0,
        a1,
        a2,
        b1,
        b2,
        c0,
        d0
    };

    AudioFilter() : parameters (std::make_shared<AudioFilterParameters<T>>()) {}
    virtual ~AudioFilter() = default;

    virtual bool prepare (T newSampleRate)
    {
        secondOrder.structure = Biquad<T>::kTransposedDirectForm2;
        setRate (newSampleRate);
        secondOrder.prepare (sampleRate);
        fourthOrder.prepare (sampleRate);
        redesign();
        return true;
    }

    virtual void clearState()
    {
        secondOrder.clearState();
        fourthOrder.clearState();
    }

    virtual bool processesFrames() const { return false; }

    virtual T processSample (T x)
    {
        if (useFourthOrder)
            return fourthOrder.processSample (x);
        const T y = secondOrder.processSample (x);
        // Most designs weigh the section by 1 and the input by 0: the mix
        // would only lengthen the chain of dependent operations per sample.
        if (! mixesInput)
            return y;
        return coefficients[c0] * y + coefficients[d0] * x;
    }

    virtual void setSampleRate (T newSampleRate)
    {
        setRate (newSampleRate);
        updateCoefficients();
    }

    // A quality of 0 or below (or NaN) as 0.707, as every block does before
    // a redesign.
    void checkQ() noexcept
    {
        if (! (parameters->q > T (0)))
            parameters->q = T (0.707);
    }

    // checkQ, then updateCoefficients: what a block does after writing the
    // settings.
    void redesign() noexcept
    {
        checkQ();
        updateCoefficients();
    }

    // Writes a design into the settings and applies it.
    void design (int type, T frequency, T q, T gainDb) noexcept
    {
        auto& p = *parameters;
        p.filterType = type;
        p.frequency = frequency;
        p.q = q;
        p.gainDb = gainDb;
        redesign();
    }

    void updateCoefficients() noexcept
    {
        const auto& p = *parameters;
        const auto d = designAudioFilter (p.filterType, static_cast<double> (p.frequency), static_cast<double> (p.q),
                                          static_cast<double> (p.gainDb), static_cast<double> (sampleRate),
                                          std::is_same_v<T, float>);
        useFourthOrder = d.useFourthOrder;
        if (useFourthOrder)
        {
            coefficients4 = d.fourth;
            fourthOrder.coefficients = coefficients4;
        }
        else
        {
            for (size_t i = 0; i < coefficients.size(); ++i)
                coefficients[i] = static_cast<T> (d.second[i]);
            secondOrder.coefficients = coefficients;
            mixesInput = coefficients[c0] != T (1) || coefficients[d0] != T (0);
        }
    }

    // The shared settings (a block keeps a copy of the pointer).
    std::shared_ptr<AudioFilterParameters<T>> getParameters() const noexcept { return parameters; }
    AudioFilterParameters<T>& settings() noexcept { return *parameters; }

    T getSampleRate() const noexcept { return sampleRate; }

    Biquad<T> secondOrder;
    Biquad_DF4<T> fourthOrder;
    bool useFourthOrder = false;
    std::array<double, 9> coefficients4 {}; // double: see Biquad_DF4
    std::array<T, 7> coefficients {};
    std::shared_ptr<AudioFilterParameters<T>> parameters;
    T sampleRate = T (44100);
    // Whether c0 or d0 differ from 1 and 0 (so the output mixes them).
    bool mixesInput = false;

private:
    // A rate that is no rate keeps the last one.
    void setRate (T newSampleRate) noexcept
    {
        if (newSampleRate > T (0) && newSampleRate < std::numeric_limits<T>::infinity())
            sampleRate = newSampleRate;
    }
};

extern template class AudioFilter<float>;
extern template class AudioFilter<double>;
} // namespace kvtPX
