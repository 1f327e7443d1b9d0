#pragma once

#include "circuits/convolution/convolver.h"
#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

#include <juce_core/juce_core.h>

// A cabinet convolution: one impulse-response file, averaged to mono, with a
// direct 256-tap head and an FFT tail, and an optional microphone proximity
// effect whose low-frequency boost grows as the microphone comes closer. The
// user can also step through the files of the impulse response's folder.
//
// The proximity model: a first-order low shelf (12 Hz, -26.86 dB) shapes the
// convolved signal, which is scaled by gain = 1 / (1 + boost / 32), and
// boost times a 12.5 Hz first-order low-pass of the result is added to it;
// boost = 86.4 / distance in cm, off-axis recordings counting 1.4 times as
// far. Without the effect the signal passes these stages unchanged. The
// stages run with the effect's design whether it is on or not, and its
// switch moves the output between the two over fadeSamples: the shelf's
// memory never meets a design it was not built with, and a switch never
// steps the signal.
template <typename T>
class convolution_circuit : public standard_digital<T>
{
public:
    static constexpr int headLength = 256;
    static constexpr double minimumInches = 0.28;
    static constexpr double maximumInches = 40.0;
    static constexpr double shelfFrequency = 12.0;
    static constexpr double shelfGainDb = -26.857700651810156;
    static constexpr double lowPassFrequency = 12.5;
    static constexpr double boostCentimetres = 86.4;
    static constexpr double offAxisDistanceFactor = 1.4;
    static constexpr int fadeSamples = 1000;

    convolution_circuit (const juce::String& typeName,
                         int suid,
                         juce::ValueTree properties,
                         jSimpleArchive* archive,
                         jcModuleServices* module);

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void updateModel() override;
    void reset() override;
    void declareParameters() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<convolution_circuit> (mono);
    }
    void processMono() override;
    void processStereo() override;

    // The file step positions away from the current one in its folder's
    // listing (held to the first and last file), relative to the shared data
    // folder; empty when the current file is not in the listing.
    juce::String findSteppedFile (int step);

    T getProximityBoost() const noexcept { return proximityBoost; }
    T getProximityGain() const noexcept { return proximityGain; }
    bool isOffAxis() const noexcept { return offAxis; }
    bool isLoaded() const noexcept { return convolver.isLoaded(); }
    irconvolver& getConvolver() noexcept { return convolver; }

    // The effect's share of the output: 1 on, 0 off, between while it fades.
    T getProximityShare() const noexcept { return effectShare; }

private:
    // With fade a switch of the effect moves over; without, it lands at once.
    void updateProximity (bool fade);

    void advanceProximityFade() noexcept
    {
        effectShare += effectStep;
        if ((effectStep > T (0) && effectShare >= T (1)) || (effectStep < T (0) && effectShare <= T (0)))
        {
            effectShare = effectStep > T (0) ? T (1) : T (0);
            effectStep = T (0);
        }
    }

    // The filters' first-order section, y = b0 x + b1 x[n-1] + p y[n-1], with
    // the denormal guard.
    static T firstOrder (genfilter<T>& f, T x, int channel) noexcept
    {
        T y = f.gain * x + f.zero * f.x1[channel] + f.pole * f.y1[channel];
        y = genfilter<T>::flushTiny (y);
        f.x1[channel] = x;
        f.y1[channel] = y;
        return y;
    }

    float proximity (float convolved, int channel) noexcept
    {
        const T s = firstOrder (shelfFilter, T (convolved), channel);
        const T a = s * effectGain;
        const T o = firstOrder (lowPassFilter, a, channel);
        const T wet = a + effectBoost * o;
        if (effectShare >= T (1))
            return float (wet);
        const T dry = genfilter<T>::flushTiny (T (convolved));
        if (effectShare <= T (0))
            return float (dry);
        return float (dry + effectShare * (wet - dry));
    }

    irconvolver convolver;
    genfilter<T> lowPassFilter;
    genfilter<T> shelfFilter;
    T proximityBoost = T (0);
    T proximityGain = T (1);
    // The effect's figures whether it is on or not, and its share.
    T effectBoost = T (0);
    T effectGain = T (1);
    T effectShare = T (0), effectStep = T (0);
    bool offAxis = false;
};

extern template class convolution_circuit<float>;
extern template class convolution_circuit<double>;
