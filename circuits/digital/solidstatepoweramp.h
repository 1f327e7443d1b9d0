#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/standarddigital.h"

// A solid-state power amplifier in its simplest form: a first-order high-pass
// that also carries the amplifier's gain, a hard clip at the rail the rated
// power sets, and a first-order low-pass. Only the first-order sections of the
// two filters run; their biquads are designed but unused.
//
// Pins: In -> Out. Parameters (double): fWatts 500 (rail = W * 1.41 / 8),
// fHpHz 10, fLpHz 100000 (used at most 15000), fAmplificationDb 34.
template <typename T>
class solidstate_poweramp final : public standard_digital<T>
{
public:
    solidstate_poweramp (const juce::String& typeName, int suid, juce::ValueTree properties,
                         jSimpleArchive* archive, jcModuleServices* module);

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<solidstate_poweramp> (mono); }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    // The rail the clip holds the signal within (never negative).
    T getClipLevel() const noexcept { return clipLevel; }
    const genfilter<T>& getHighPass() const noexcept { return highPass; }
    const genfilter<T>& getLowPass() const noexcept { return lowPass; }

private:
    void updateFilters();

    T processChannel (T x, int channel) noexcept
    {
        T u = highPass.gain * x + highPass.zero * highPass.x1[channel] + highPass.pole * highPass.y1[channel];
        u = genfilter<T>::flushTiny (u);
        highPass.x1[channel] = x;
        highPass.y1[channel] = u;

        const T v = u < -clipLevel ? -clipLevel : (u < clipLevel ? u : clipLevel);

        T y = lowPass.gain * v + lowPass.zero * lowPass.x1[channel] + lowPass.pole * lowPass.y1[channel];
        y = genfilter<T>::flushTiny (y);
        lowPass.x1[channel] = v;
        lowPass.y1[channel] = y;
        return y;
    }

    genfilter<T> highPass;
    genfilter<T> lowPass;
    // Until the first reset the rail is 0: an unprepared amp stays silent.
    T clipLevel = 0;
};

extern template class solidstate_poweramp<float>;
extern template class solidstate_poweramp<double>;
