#pragma once

#include "circuits/framework/iirfilter.h"
#include "circuits/framework/standarddigital.h"

// A switchable elliptic low-pass between "In" and "Out". It filters only
// when "iExternalEnable" is 1 and the cutoff lies below 0.4 times the
// circuit's rate; otherwise the input passes unchanged. With the default
// 20 kHz cutoff it therefore filters only at rates above 50 kHz (a circuit
// run at twice a 44.1 or 48 kHz host rate).
//
// Parameters: "iExternalEnable" (0), "iOrder" (6; 2 .. 16), "fRippleDB"
// (0.05; 0 .. 2 dB), "fW" (-0.8; -10 .. 10, the elliptic design's roll-off)
// and "fCutoffHz" (20000; 5000 .. 40000). Any of them redesigns at once.
//
// The filter states are never cleared after creation: switched off and on
// again, or redesigned, the filter runs on from its histories. A reset that
// switches the filter off keeps the last design.
template <typename T>
class anti_aliasing : public standard_digital<T>
{
public:
    anti_aliasing (const juce::String& typeName, int suid, juce::ValueTree properties,
                   jSimpleArchive* archive, jcModuleServices* module);
    ~anti_aliasing() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;
    void processMonoFiltered();
    void processStereoFiltered();

    bool isEnabled() const noexcept { return enabled; }
    const iirfilter& getMonoFilter() const noexcept { return mono; }
    const stereoiirfilter& getStereoFilter() const noexcept { return stereo; }

    // The design of the last enabling reset (order, cutoff Hz, ripple dB, W).
    struct design
    {
        int order = 0;
        double cutoff = 0.0;
        double ripple = 0.0;
        double rolloff = 0.0;
    };
    const design& getDesign() const noexcept { return current; }

private:
    static void monoFilteredThunk (void* object);
    static void stereoFilteredThunk (void* object);

    bool enabled = false;
    stereoiirfilter stereo;
    iirfilter mono;
    design current;
};

extern template class anti_aliasing<float>;
extern template class anti_aliasing<double>;
