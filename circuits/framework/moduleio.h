#pragma once

#include "circuits/framework/standarddigital.h"

#include <cmath>

// The circuits through which a module's network meets the module's buffers.
// The module hands them block buffer cursors before every block
// (setBlockBuffers); each per-sample call moves the cursors it uses on by one
// sample. The type name tells the module which buffer belongs to which IO
// circuit ("moduleinput", "moduleinput secondary", ..., "moduleoutput",
// "moduleoutput secondary"); the circuits behave alike.
//
// Parameter "fCircuitGainAdjustDB" (dB, default 0) scales every sample by
// exp(dB / 8.656); the lowest float value and NaN give silence. Modules map
// their level and gain knobs onto it, so a change while playing glides to the
// new factor over ioGain::glideSamples samples rather than stepping, which
// would click. A reset (prepare) sets it at once, and so does every change
// until the first sample after it: a module replays its stored values then,
// and gliding there from unity would blast a quiet preset's first block.

// The gain of an IO circuit: a linear glide from wherever it stands.
template <typename T>
struct ioGain
{
    static constexpr int glideSamples = 1024;

    void jumpTo (T factor) noexcept
    {
        current = target = factor;
        left = 0;
    }
    void restart (T factor) noexcept
    {
        jumpTo (factor);
        playing = false;
    }
    void glideTo (T factor) noexcept
    {
        step = (factor - current) / static_cast<T> (glideSamples);
        if (! playing || ! std::isfinite (step))
            return jumpTo (factor); // nothing heard yet, or no glide through infinities
        target = factor;
        left = glideSamples;
    }
    // The factor for this sample; the glide lands exactly on its target.
    T next() noexcept
    {
        playing = true;
        if (left > 0)
            current = --left == 0 ? target : current + step;
        return current;
    }

    T current = 1, target = 1, step = 0;
    int left = 0;
    bool playing = false;
};

// Reads one sample per call from the module buffer onto output 0 "MODULEINPUT".
template <typename T>
class moduleinput final : public standard_digital<T>
{
public:
    moduleinput (const juce::String& typeName,
                 int suid,
                 juce::ValueTree properties,
                 jSimpleArchive* archive,
                 jcModuleServices* module);

    void declareParameters() override;
    void reset() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    qv::SampleEntry getKernel (bool mono) override;
    void processMono() override;
    void processStereo() override;

    // The factor applied to the next sample, and the one a glide heads for.
    T getGainFactor() const noexcept { return gain.current; }
    T getTargetGain() const noexcept { return gain.target; }

private:
    T gainParameter();

    ioGain<T> gain;
};

// Writes the value on input 0 "MODULEOUTPUT" into the module buffer, one
// sample per call. An unconnected input writes silence.
template <typename T>
class moduleoutput final : public standard_digital<T>
{
public:
    moduleoutput (const juce::String& typeName,
                  int suid,
                  juce::ValueTree properties,
                  jSimpleArchive* archive,
                  jcModuleServices* module);

    void declareParameters() override;
    void reset() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    qv::SampleEntry getKernel (bool mono) override;
    void processMono() override;
    void processStereo() override;

    // The factor applied to the next sample, and the one a glide heads for.
    T getGainFactor() const noexcept { return gain.current; }
    T getTargetGain() const noexcept { return gain.target; }

private:
    T gainParameter();

    ioGain<T> gain;
};

extern template class moduleinput<float>;
extern template class moduleinput<double>;
extern template class moduleoutput<float>;
extern template class moduleoutput<double>;
