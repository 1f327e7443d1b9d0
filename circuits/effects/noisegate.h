#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

#include <array>

// Noise gates driven by an envelope another circuit makes (an envelope
// follower's output): none of them measures its audio. The gate control is
// c = envelope / threshold, held to 0..1 (a NaN or negative envelope gives
// 0); with "bLink" 1 a stereo gate uses the mean control on both channels.
//
// Parameters of all three: "fThresoldDB" (-71, program dB, held to -120..16;
// the name is spelled so in every stored module) and "bLink" (0).
// Read-out: "fOutGateLin01", the gate closing, 0 open to 1 closed.
namespace qv::gates
{
// 1 / linear threshold for a threshold in program dB, held to -120..+16 dB.
double inverseThreshold (double thresholdDb) noexcept;

template <typename T>
T gateControl (T envelope, T inverseThreshold) noexcept
{
    const T c = envelope * inverseThreshold;
    if (! (c > T (0)))
        return T (0); // NaN too
    return c < T (1) ? c : T (1);
}

// One row of the cutoff table: the first-order low-pass section of the
// "lp" design at that cutoff.
template <typename T>
struct onepolerow
{
    T pole = 0, b0 = 1, b1 = 0;
};

constexpr int kMaxSteps = 1024;
} // namespace qv::gates

// Multiplies the audio by a gate gain s per channel, moved each sample by
// s = (1 - c) s + c^2: open at once at the threshold, closing fast just below
// it and ever more slowly further down. An envelope of exactly 0 leaves the
// gain where it was, so a gate open when its input falls to digital silence
// stays open; stored modules rely on that.
//
// Pins: inputs "In", "InEnvelope"; output "Out".
template <typename T>
class noisegate_1 : public standard_digital<T>
{
public:
    noisegate_1 (const juce::String& typeName, int suid, juce::ValueTree properties,
                 jSimpleArchive* archive, jcModuleServices* module);
    ~noisegate_1() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    juce::var getStoredValue (const juce::String& path) override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<noisegate_1> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    void updateSettings();

    T getInverseThreshold() const noexcept { return inverseThreshold; }

private:
    T inverseThreshold = 1;
    T gainLeft = 0;
    T gainRight = 0;
    T closing = 0;
    bool linked = false;
};

// A gate that never mutes: a one-pole low-pass whose cutoff steps with the
// control through "iSteps" (512, held to 2..1024) cutoffs spaced evenly on a
// log scale from the lower of "fFreqLow" (1000) and "fFreqHigh" (15000), each
// held to 1..20000 Hz, up to just below the higher one. A closing gate takes
// the hiss away, not the note. A changed threshold leaves the table alone;
// any other parameter rebuilds it.
//
// Pins: inputs "In", "InEnvelope"; output "Out".
template <typename T>
class noisegate_lp : public standard_digital<T>
{
public:
    noisegate_lp (const juce::String& typeName, int suid, juce::ValueTree properties,
                  jSimpleArchive* archive, jcModuleServices* module);
    ~noisegate_lp() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    juce::var getStoredValue (const juce::String& path) override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<noisegate_lp> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    void updateSettings();

    int getStepCount() const noexcept { return stepCount; }
    const qv::gates::onepolerow<T>& getRow (int k) const noexcept { return table[static_cast<size_t> (k)]; }
    T getInverseThreshold() const noexcept { return inverseThreshold; }

protected:
    // The gate on one sample of each channel from its raw control: writes
    // "Out" and the closing.
    void gateMono (T control) noexcept;
    void gateStereo (T controlLeft, T controlRight) noexcept;
    void clearHistories() noexcept;

    T inverseThreshold = 1;
    T closing = 0;
    bool linked = false;
    T yLeft = 0, yRight = 0, xLeft = 0, xRight = 0;
    int stepCount = 2;
    std::array<qv::gates::onepolerow<T>, qv::gates::kMaxSteps> table {};
};

// noisegate_lp plus "OutEnvelope": the control smoothed by a 100 Hz low-pass
// (Q 0.7) and sharpened by its derivative, sqrt((du x w)^2 + u^2) with the
// weight w = "fDiffComponent" (1) x the sample rate, for further circuits.
// Mono writes it to both channels; stereo smooths each channel's control on
// its own and writes each channel's value. The gate itself works from the
// raw control.
//
// Pins: inputs "In", "InControl"; outputs "Out", "OutEnvelope".
template <typename T>
class noisegate_nine : public noisegate_lp<T>
{
public:
    noisegate_nine (const juce::String& typeName, int suid, juce::ValueTree properties,
                    jSimpleArchive* archive, jcModuleServices* module);
    ~noisegate_nine() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<noisegate_nine> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

private:
    T sharpenedEnvelope (T control, int channel) noexcept;
    T readDerivativeWeight();
    void clearSmoother() noexcept;

    T previousControl[2] {}; // smoothed, per channel
    T derivativeWeight = 0;
    genfilter<T> smoother;
};

extern template class noisegate_1<float>;
extern template class noisegate_1<double>;
extern template class noisegate_lp<float>;
extern template class noisegate_lp<double>;
extern template class noisegate_nine<float>;
extern template class noisegate_nine<double>;
