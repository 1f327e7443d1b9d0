#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/standarddigital.h"

// Gains that follow their parameter smoothly. The dB kinds differ from the
// plain ones only in how a parameter becomes a multiplier, so each derives
// from its plain twin and shares its members and per-sample routines.
//
// Pins: input 0 "In", output 0 "Out".

// "m_fGainCoeff" (double, 1.0): the multiplier. A change glides over 1024
// samples.
template <typename T>
class simplegain : public standard_digital<T>
{
public:
    simplegain (const juce::String& typeName, int suid, juce::ValueTree properties,
                jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<simplegain> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The multiplier the ramp currently applies and the one it heads for.
    T getCurrentGain() const noexcept { return gain.current; }
    T getTargetGain() const noexcept { return gain.target; }

protected:
    // The multiplier the stored gain parameter stands for; non-finite
    // multipliers come back as the fallback.
    virtual T readGainParameter (T fallback);
    virtual const char* gainParameterName() const noexcept { return "m_fGainCoeff"; }

    qv::digital::ramp<T> gain; // all zero until reset or a parameter gives a target
};

// "m_fGainDb" (double, 0.0): the gain in dB, exp(dB / 8.656); the lowest
// single-precision value means silence.
template <typename T>
class simplegainDb : public simplegain<T>
{
public:
    using simplegain<T>::simplegain;

    void declareParameters() override;

protected:
    T readGainParameter (T fallback) override;
    const char* gainParameterName() const noexcept override { return "m_fGainDb"; }
};

// "m_fGainCoeff" (double, 1.0) and "m_iGainIsSelected" (int32, 1): the set
// gain applies while the switch is 1, unity otherwise. Changes glide over
// 128 samples from wherever the glide stands.
template <typename T>
class switchablegain : public standard_digital<T>
{
public:
    switchablegain (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<switchablegain> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    T getCurrentGain() const noexcept { return ramp.current; }
    T getTargetGain() const noexcept { return ramp.target; }

protected:
    // The multiplier of a gain parameter value; non-finite ones come back as
    // the fallback.
    virtual T gainFromValue (const juce::var& value, T fallback);
    virtual const char* gainParameterName() const noexcept { return "m_fGainCoeff"; }

    T gain = 1;           // the set multiplier
    bool selected = true; // whether the set multiplier applies
    qv::digital::ramp<T> ramp;
};

// "m_fGainDb" (double, 0.0) and "m_iGainIsSelected" (int32, 1).
template <typename T>
class switchablegainDb : public switchablegain<T>
{
public:
    using switchablegain<T>::switchablegain;

    void declareParameters() override;

protected:
    T gainFromValue (const juce::var& value, T fallback) override;
    const char* gainParameterName() const noexcept override { return "m_fGainDb"; }
};

extern template class simplegain<float>;
extern template class simplegain<double>;
extern template class simplegainDb<float>;
extern template class simplegainDb<double>;
extern template class switchablegain<float>;
extern template class switchablegain<double>;
extern template class switchablegainDb<float>;
extern template class switchablegainDb<double>;
