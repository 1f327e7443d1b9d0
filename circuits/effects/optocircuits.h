#pragma once

#include "circuits/effects/optocompressor.h"
#include "circuits/framework/standarddigital.h"

// The optical compressor models as circuits of a module's network. Each
// holds its model by value and prepares it, always enabled, at every reset
// from its parameters; a parameter change reaches the model's setter under
// the circuit lock. The models compute in single precision, so the float
// and double circuits sound the same.
//
// simplified_optical_compressor, ...2, ...3: input "In", output "Out".
// Parameters "fThresholdLin01", "fGainDb", "fAmountLin01", "fBassHz"
// (integer), "fAttackMs".
//
// simplified_optical_compressor4: inputs "InAudio", "InControl" (a
// rectified envelope that lights the cell), output "Out". Parameters
// "fCompressorLin01", "fGainLin01", "fLDRSpeedCoeff", "fLDROhmCoeff",
// "fLDRLuminosityCoeff", "fOpampGainOhm", "fOpampCompressorOhm"; the ohm
// coefficient and the two resistances take effect at the next reset.

// Shared by the three feedback compressors: Model is the model type, Kind
// picks the defaults and the extra setters (1, 2 or 3).
template <typename T, class Model, int Kind>
class optocompressor_circuit : public standard_digital<T>
{
public:
    optocompressor_circuit (const juce::String& typeName, int suid, juce::ValueTree properties,
                            jSimpleArchive* archive, jcModuleServices* module);
    ~optocompressor_circuit() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<optocompressor_circuit> (mono);
    }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    const Model& getModel() const noexcept { return model; }

private:
    float readFloat (const char* name);

    Model model;
};

template <typename T>
using simplified_optical_compressor = optocompressor_circuit<T, simpleOptoCompressor, 1>;
template <typename T>
using simplified_optical_compressor2 = optocompressor_circuit<T, simpleOptoCompressor2, 2>;
template <typename T>
using simplified_optical_compressor3 = optocompressor_circuit<T, simpleOptoCompressor3, 3>;

template <typename T>
class simplified_optical_compressor4 : public standard_digital<T>
{
public:
    simplified_optical_compressor4 (const juce::String& typeName, int suid, juce::ValueTree properties,
                                    jSimpleArchive* archive, jcModuleServices* module);
    ~simplified_optical_compressor4() override;

    void sampleRateChanged() override;
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    qv::SampleEntry getKernel (bool mono) override
    {
        return this->template standardKernel<simplified_optical_compressor4> (mono);
    }
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    const flatOptoCompressor& getModel() const noexcept { return model; }

private:
    float readFloat (const char* name);

    flatOptoCompressor model;
};

extern template class optocompressor_circuit<float, simpleOptoCompressor, 1>;
extern template class optocompressor_circuit<double, simpleOptoCompressor, 1>;
extern template class optocompressor_circuit<float, simpleOptoCompressor2, 2>;
extern template class optocompressor_circuit<double, simpleOptoCompressor2, 2>;
extern template class optocompressor_circuit<float, simpleOptoCompressor3, 3>;
extern template class optocompressor_circuit<double, simpleOptoCompressor3, 3>;
extern template class simplified_optical_compressor4<float>;
extern template class simplified_optical_compressor4<double>;

// Registry rows (descriptors of the four types).
void describeSimplifiedOpticalCompressor (juce::String& keywords, juce::String& category, juce::String& description,
                                          juce::String& date);
void describeSimplifiedOpticalCompressor2 (juce::String& keywords, juce::String& category,
                                           juce::String& description, juce::String& date);
void describeSimplifiedOpticalCompressor3 (juce::String& keywords, juce::String& category,
                                           juce::String& description, juce::String& date);
void describeSimplifiedOpticalCompressor4 (juce::String& keywords, juce::String& category,
                                           juce::String& description, juce::String& date);
