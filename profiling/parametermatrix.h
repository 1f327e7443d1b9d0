#pragma once

#include "circuits/framework/standarddigital.h"

// Holds parameters inside a module's network and does nothing else: the
// module's parameter map and transformation expressions store their values
// in its state, where the module's other circuits and the panel read them.
// Its output keeps its initial value, and it passes no impedance notices on.
template <typename T>
class parameter_matrix final : public standard_digital<T>
{
public:
    parameter_matrix (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                      jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override {}
    void updateModel() override {}
    void declareParameters() override {}
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<parameter_matrix> (mono); }
    void processMono() override {}
    void processStereo() override {}
};

extern template class parameter_matrix<float>;
extern template class parameter_matrix<double>;
