#pragma once

#include "circuits/digital/digitalcommon.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

#include <atomic>

// A pass-through that measures the level of each channel (the rectified
// signal through two 100 Hz low-pass sections) and answers it in dB, plus
// m_fNormalizationDb, under m_fLevelsLeft and m_fLevelsRight.
template <typename T>
class simple_level_indicator final : public standard_digital<T>
{
public:
    simple_level_indicator (const juce::String& typeName, int suid, juce::ValueTree properties,
                            jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<simple_level_indicator> (mono); }
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The level of channel 0 or 1 in dB, normalisation included.
    double levelDb (int channel) const noexcept;

    genfilter<T> smoothing1;
    genfilter<T> smoothing2;
    // Written once per sample by the audio thread, read by meters anywhere.
    std::atomic<T> levelLeft { 0 };
    std::atomic<T> levelRight { 0 };
    // The amplitude that reads -128 dB, so silence has a finite reading.
    const T levelFloorOffset = static_cast<T> (3.7835582e-7f);
    std::atomic<T> normalisation { 0 };

private:
    void designSmoothing();
    void detect (T x, int channel) noexcept;
};

extern template class simple_level_indicator<float>;
extern template class simple_level_indicator<double>;
