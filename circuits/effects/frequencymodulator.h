#pragma once

#include "circuits/framework/standarddigital.h"

// Multiplies the input by a sine: out = in x (sin(phase) x amplitude +
// offset). Offset 0 makes a ring modulator; amplitude and offset 0.5 a
// tremolo between silence and full level. One oscillator serves both
// channels. Amplitude and offset glide linearly to a new value over 50 ms.
//
// Pins: input "In", output "Out".
// Parameters: "fFrequency" (10 Hz, free-running rate), "fAmplitude" (1),
// "fOffset" (0), "iSync" (0; 1 follows the tempo "fTempo", which the module
// maps from its TEMPO), "iSyncIndex" (5, a note value of the tempo sync
// table, held to 0..16).
//
// The phase is a double that only grows: it is never wrapped, and a double
// keeps the sine clean for far longer than any session.
template <typename T>
class frequencymodulator : public standard_digital<T>
{
public:
    frequencymodulator (const juce::String& typeName, int suid, juce::ValueTree properties,
                        jSimpleArchive* archive, jcModuleServices* module);
    ~frequencymodulator() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<frequencymodulator> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // 2 pi as the oscillator takes it (six digits).
    static constexpr double kTwoPi = 6.28318;
    static constexpr float kGlidesPerSecond = 20.0f; // 50 ms

    double getPhase() const noexcept { return phase; }
    double getIncrement() const noexcept { return increment; }
    float getAmplitude() const noexcept { return amplitude.current; }

private:
    struct glide
    {
        float current = 0.0f, target = 0.0f, step = 0.0f;
        void retarget (float v, float fs) noexcept;
        void jump (float v) noexcept { current = target = v; step = 0.0f; }
        void advance() noexcept;
    };

    T modulation() noexcept;
    double rateIncrement(); // per sample, free-running or synchronised

    double phase = 0.0;
    double increment = 0.0;
    glide amplitude;
    glide offset;
};

extern template class frequencymodulator<float>;
extern template class frequencymodulator<double>;
