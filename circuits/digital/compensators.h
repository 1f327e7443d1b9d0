#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// Small circuits that bend, limit or band-limit a signal (pins InA -> OutA).

// What the arctangent and the logarithmic compensator share: the amount
// m_fAmount (clamped to 0.001 .. 1000) and its reciprocal, which keeps the
// small-signal gain at 1.
template <typename T>
class amount_compensator : public standard_digital<T>
{
public:
    amount_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                        jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    void declareParameters() override;

    T amount = 1;
    T reciprocal = 1;

private:
    void updateAmount();
};

// y = atan (a x) / a.
template <typename T>
class atan_compensator final : public amount_compensator<T>
{
public:
    using amount_compensator<T>::amount_compensator;

    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<atan_compensator> (mono); }
    void processMono() override;
    void processStereo() override;

private:
    T curve (T x) const noexcept;
};

// y = sign (x) ln (1 + a |x|) / a.
template <typename T>
class log_compensator final : public amount_compensator<T>
{
public:
    using amount_compensator<T>::amount_compensator;

    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<log_compensator> (mono); }
    void processMono() override;
    void processStereo() override;

private:
    T curve (T x) const noexcept;
};

// A hard limiter to the peak-to-peak span fVPP (0 .. 1000).
template <typename T>
class vpp_compensator final : public standard_digital<T>
{
public:
    vpp_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                     jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<vpp_compensator> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    T upperLimit = 0;
    T lowerLimit = 0;

private:
    T limit (T x) const noexcept;
};

// A resonant second-order low-pass: frequency up, Q bnd, post gain db. The
// defaults of up and bnd are drawn at random, so that two pickups of one rig
// never sound exactly alike.
template <typename T>
class pickup_compensator final : public standard_digital<T>
{
public:
    pickup_compensator (const juce::String& typeName, int suid, juce::ValueTree properties,
                        jSimpleArchive* archive, jcModuleServices* module);

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<pickup_compensator> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    genfilter<T> filter;

private:
    double stableFrequency (double frequency) const noexcept;
};

extern template class amount_compensator<float>;
extern template class amount_compensator<double>;
extern template class atan_compensator<float>;
extern template class atan_compensator<double>;
extern template class log_compensator<float>;
extern template class log_compensator<double>;
extern template class vpp_compensator<float>;
extern template class vpp_compensator<double>;
extern template class pickup_compensator<float>;
extern template class pickup_compensator<double>;
