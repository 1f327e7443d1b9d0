#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"
#include "circuits/framework/jbuffer.h"

#include <cstdint>

// Places a stereo signal by three means at once, each knob from -1 (left) to
// +1 (right): volume (a linear pan law), a Haas delay of up to 30 ms on the
// far side and a low-pass on the far side. A positive knob turns the left
// channel down, delays it and dulls it. A mono module passes its signal
// through untouched.
//
// Pins: input 0 "In", output 0 "Out".
//
// Parameters: "fPanVolume", "fPanHaas", "fPanFilter" (0 each, held to
// -1..1) and "iPhaseInvert" (0; non-zero inverts both outputs). Haas changes
// glide at 0.015 samples per call (30 ms takes two seconds at 44.1 kHz);
// volume and filter changes apply at the next sample.
template <typename T>
class super_pan : public standard_digital<T>
{
public:
    super_pan (const juce::String& typeName, int suid, juce::ValueTree properties,
               jSimpleArchive* archive, jcModuleServices* module);
    ~super_pan() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<super_pan> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Read-outs (tests).
    int32_t getLineLength() const noexcept { return lineLength; }
    int32_t getTargetDelay (int channel) const noexcept { return targetDelay[channel]; }
    T getCurrentDelay (int channel) const noexcept { return currentDelay[channel]; }
    const genfilter<T>& getFilter (int channel) const noexcept { return filters[channel]; }
    T getOutputSign() const noexcept { return outputSign; }

    static constexpr double kGlideLimit = 0.015;
    static constexpr double kOpenCorner = 20000.0;

private:
    double readKnob (const char* name);
    void updateHaas();
    void updateVolume();
    void updateFilter();
    void updatePhase();
    void setOutputGain (genfilter<T>& filter, double dB);
    void setCorner (genfilter<T>& filter, double hz);
    T processHaasChannel (T x, int channel) noexcept;

    jbuffer<T> lines[2];
    int32_t writePosition[2] {};
    T currentDelay[2] {};
    int32_t lineLength = 0;     // 100 ms
    int32_t targetDelay[2] {};  // whole samples; one of them is 0
    T glideLimit = 0;
    T outputSign = 1;
    genfilter<T> filters[2];    // their output gains carry the volume pan
};

extern template class super_pan<float>;
extern template class super_pan<double>;
