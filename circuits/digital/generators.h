#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// Circuits that make or bend test signals inside a module network.

// Adds white noise of amplitude fGain (linear) to its input; one draw of the
// process-wide generator serves both channels.
template <typename T>
class white_noise final : public standard_digital<T>
{
public:
    white_noise (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<white_noise> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    T noiseGain = 0;

private:
    void readGain();
    double nextNoise() const noexcept;
};

// A sine of amplitude m_fAmplitude (gliding over 50 ms) and frequency
// m_fFrequency; the right channel leads by m_fChannelPhaseDiff radians.
template <typename T>
class sine_generator final : public standard_digital<T>
{
public:
    sine_generator (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<sine_generator> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    double phase = 0.0;           // radians, never wrapped
    double channelPhaseDiff = 0.0;
    double phaseIncrement = 1.0;  // radians per sample
    double offset = 0.0;          // declared and kept; no output uses it
    qv::digital::ramp<float> amplitude { 1.0f, 1.0f, 0.0f };

private:
    void setIncrement (double frequency);
};

// A 700 Hz low-pass clamped to +-0.5: the left channel clamps inside the
// recursion (the filter remembers the clamped value), the right one after an
// ordinary filter, both fed the same mono sum.
template <typename T>
class test_5 final : public standard_digital<T>
{
public:
    test_5 (const juce::String& typeName, int suid, juce::ValueTree properties,
            jSimpleArchive* archive, jcModuleServices* module);

    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<test_5> (mono); }
    void processMono() override;
    void processStereo() override;

    genfilter<T> filter;

private:
    T saturatingStep (T x) noexcept;
};

extern template class white_noise<float>;
extern template class white_noise<double>;
extern template class sine_generator<float>;
extern template class sine_generator<double>;
extern template class test_5<float>;
extern template class test_5<double>;
