#pragma once

#include "circuits/framework/standarddigital.h"

// The circuits through which a module's network meets the module's buffers.
// The module hands them block buffer cursors before every block
// (setBlockBuffers); each per-sample call moves the cursors it uses on by one
// sample. The type name tells the module which buffer belongs to which IO
// circuit ("moduleinput", "moduleinput secondary", ..., "moduleoutput",
// "moduleoutput secondary"); the circuits behave alike.
//
// Parameter "fCircuitGainAdjustDB" (dB, default 0) scales every sample by
// exp(dB / 8.656); the lowest float value and NaN give silence.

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

    T getGainFactor() const noexcept { return gainFactor; }

private:
    void updateGain();

    T gainFactor = 1;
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

    T getGainFactor() const noexcept { return gainFactor; }

private:
    void updateGain();

    T gainFactor = 1;
};

extern template class moduleinput<float>;
extern template class moduleinput<double>;
extern template class moduleoutput<float>;
extern template class moduleoutput<double>;
