#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/iirfilter.h"
#include "circuits/framework/standarddigital.h"

// Envelope followers: an audio signal in, its envelope out, a non-negative
// amplitude in the unit of the audio per channel (the level the noise gates
// and the compander read). Mono writes the envelope to both channels.
// Pins of all four: input "In", output "Out".

// Full-wave rectifier into a fourth-order Butterworth low-pass at
// "f4thOrderLowpassHz" (50; not limited). The cascade runs in double with an
// anti-denormal offset of 1e-8 that flips sign every sample.
template <typename T>
class envelope_follower : public standard_digital<T>
{
public:
    using filter_type = qv::butterworthfilter<4, 1>;
    using stereo_filter_type = qv::butterworthfilter<4, 2>;

    envelope_follower (const juce::String& typeName, int suid, juce::ValueTree properties,
                       jSimpleArchive* archive, jcModuleServices* module);
    ~envelope_follower() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<envelope_follower> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    void updateSettings();

private:
    filter_type monoFilter;
    stereo_filter_type stereoFilter;
};

// A 1 Hz DC blocker (first-order high-pass), the rectifier, then a
// second-order low-pass at "fLowpassHz" (50, Q 0.7) whose memory is set to
// every new peak: instant attack, the low-pass's step response as release.
template <typename T>
class envelope_follower2 : public standard_digital<T>
{
public:
    envelope_follower2 (const juce::String& typeName, int suid, juce::ValueTree properties,
                        jSimpleArchive* archive, jcModuleServices* module);
    ~envelope_follower2() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<envelope_follower2> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Redesigns both filters; the histories run on.
    void updateSettings();

private:
    T blockDc (T x, int channel) noexcept;
    T follow (T x, int channel, bool holdBoth) noexcept;

    genfilter<T> lowPass;
    genfilter<T> dcBlocker; // its first-order section on its own channel histories
};

// A first-order high-pass at "fHighpassHz" (1, held to 1..10000), the
// rectifier, then a one-pole smoother with an attack and a release half-life:
// "fAttackMs" (5, held to 0.001..1000) and "fReleaseMs" (100, held to
// 0.1..10000), each after multiplying by "fSpeedCoeff" (1, held to
// 0.01..100). After that many milliseconds half of the way to the target is
// left.
template <typename T>
class envelope_follower_3 : public standard_digital<T>
{
public:
    envelope_follower_3 (const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module);
    ~envelope_follower_3() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<envelope_follower_3> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Re-reads every parameter; the states run on.
    void updateSettings();

private:
    T follow (T x, int channel) noexcept;
    void clearState() noexcept;

    genfilter<T> highPass; // its first-order section on its own channel histories
    T envelope[2] {};
    T attackCoefficient = 0;
    T releaseCoefficient = 0;
};

// The rectifier into a second-order low-pass at "fLowpassHz" (33, Q 0.5).
// A change of the cutoff redesigns and clears the filter.
template <typename T>
class envelope_follower4 : public standard_digital<T>
{
public:
    envelope_follower4 (const juce::String& typeName, int suid, juce::ValueTree properties,
                        jSimpleArchive* archive, jcModuleServices* module);
    ~envelope_follower4() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<envelope_follower4> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

private:
    genfilter<T> lowPass;
};

extern template class envelope_follower<float>;
extern template class envelope_follower<double>;
extern template class envelope_follower2<float>;
extern template class envelope_follower2<double>;
extern template class envelope_follower_3<float>;
extern template class envelope_follower_3<double>;
extern template class envelope_follower4<float>;
extern template class envelope_follower4<double>;
