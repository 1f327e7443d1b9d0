#pragma once

#include "circuits/framework/standarddigital.h"
#include "circuits/framework/jbuffer.h"

#include <cstdint>

// One plain delay line per channel: the chorus line without its LFO, set in
// milliseconds. A new delay time is reached by a glide of 0.15 samples per
// call (a 15 % pitch shift while it runs), so changes never click.
//
// Pins: input 0 "In", output 0 "Out".
//
// Parameters: "fDelayLineAllocateMS" (100: line length, 1..5000 ms),
// "fDelayLineCurrentMS" (0: the delay time; at least one sample, at most the
// line), "iPhaseInvert" (0; non-zero inverts the output), "iSync" (0) and
// "iSyncIndex" (0). With "iSync" 1 and a host tempo ("fTempo", passed by the
// module) the delay time is the note of "iSyncIndex" at that tempo instead of
// "fDelayLineCurrentMS".
//
// The line is read before the input is written: the delay heard is the
// current delay plus one sample.
template <typename T>
class delay_circuit : public standard_digital<T>
{
public:
    delay_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                   jSimpleArchive* archive, jcModuleServices* module);
    ~delay_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<delay_circuit> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Read-outs (tests, benchmarks).
    int32_t getLineLength() const noexcept { return lineLength; }
    int32_t getTargetDelay() const noexcept { return targetDelay; }
    T getCurrentDelay (int channel) const noexcept { return currentDelay[channel]; }
    T getOutputSign() const noexcept { return outputSign; }

    static constexpr double kGlideLimit = 0.15;

private:
    void allocateLines();
    void updateDelayTime();
    void updatePhase();
    // The delay time the parameters ask for, in ms.
    double requestedMilliseconds();
    T processChannel (T x, int channel) noexcept;

    jbuffer<T> lines[2];
    int32_t writePosition[2] {};
    T currentDelay[2] {};
    int32_t lineLength = 0; // N
    int32_t targetDelay = 0; // whole samples, 1..N - 1
    T glideLimit = 0;
    T outputSign = 1;
};

extern template class delay_circuit<float>;
extern template class delay_circuit<double>;
