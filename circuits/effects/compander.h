#pragma once

#include "circuits/framework/standarddigital.h"

// Hard-knee gain computers in program dB (8.656 dB per neper). Above the
// threshold a level d dB loud changes the gain by (d - threshold) x
// (1 / ratio - 1) dB: a cut for a ratio above 1, a boost below 1.

// The compander takes its level from "InControl" (an envelope, typically an
// envelope follower's output) and detects nothing itself: attack and release
// are whatever the control does. At or below the threshold the audio passes
// unchanged; the comparison is strict.
//
// Pins: inputs "InAudio", "InControl"; output "Out".
// Parameters: "fThresholdDB" (-80, held to -128..128), "fRatio" (2, held to
// 0.01..100). Any change recomputes both and zeroes the reported compansion.
// Read-out: "fCurrentCompansionDb", the last gain change of the left (mono)
// channel while it was above the threshold.
template <typename T>
class compander : public standard_digital<T>
{
public:
    compander (const juce::String& typeName, int suid, juce::ValueTree properties,
               jSimpleArchive* archive, jcModuleServices* module);
    ~compander() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    juce::var getStoredValue (const juce::String& path) override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<compander> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

private:
    T processChannel (T audio, T control, bool report) noexcept;

    T linearThreshold = 0;
    T thresholdDb = 0;
    T inverseRatio = 1;
    T currentCompansionDb = 0;
};

// The limiter follows its own input with a peak envelope per channel: an
// attack towards a louder |x| with half-life 1 / "fAttackHz" seconds, then a
// release by the factor 0.5^("fReleaseHz" / fs) on every sample. Above the
// threshold the envelope sets the gain. The channels are not linked.
//
// Pins: input "In"; output "Out".
// Parameters: "fThresholdDb" (-20, held to -128..128), "fAttackHz" (5000),
// "fReleaseHz" (1), "fRatio" (100, held to 0.01..1000), "iEnable" (1; other
// values pass the input through and clear the envelopes). A rate of 0 gives a
// coefficient of 1: that envelope never rises, or never decays.
// Read-out: "iIsLimiting", 1 while the left envelope is above the threshold.
template <typename T>
class limiter : public standard_digital<T>
{
public:
    limiter (const juce::String& typeName, int suid, juce::ValueTree properties,
             jSimpleArchive* archive, jcModuleServices* module);
    ~limiter() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    juce::var getStoredValue (const juce::String& path) override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<limiter> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // Re-reads every parameter; keeps the envelopes unless it disables.
    void updateSettings();

    T getEnvelope (int channel) const noexcept { return channel == 0 ? envelopeLeft : envelopeRight; }
    T getLinearThreshold() const noexcept { return linearThreshold; }

private:
    T processChannel (T x, T& envelope) noexcept;

    T linearThreshold = 0;
    T thresholdDb = 0;
    T inverseRatio = 1;
    T attackCoefficient = 0;
    T releaseCoefficient = 0;
    T envelopeLeft = 0;
    T envelopeRight = 0;
    bool enabled = true;
};

extern template class compander<float>;
extern template class compander<double>;
extern template class limiter<float>;
extern template class limiter<double>;
