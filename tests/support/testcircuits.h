#pragma once

#include "circuits/framework/standarddigital.h"

#include <vector>

namespace qvtest
{
// Circuit types that exist only in the tests, registered after the program's
// own types (registerTestCircuits, once per process):
//
// "qvtest probe": inputs "In" (0), "InB" (1), "vpp" (2), output "Out" (0)
//   carrying In's value. Records every setParameter call, answers true for
//   the names in answerTrueFor, answers getInputMeta (pin, "InZ") with 1000,
//   and replays its parameters after reset when replay is set.
// "qvtest twin": input 0 "In", input 2 "Out", output 0 "Out" (a name on both
//   sides), output 1 "Aux".
// "qvtest switch": inputs "InA", "InB", output "Out" carrying the selected
//   input; parameter "iSelect" (default 0) selects it.
// "qvtest gain" (from the qv-netrun harness): "In" to "Out", "fGainDB".
struct SetCall
{
    juce::String name;
    juce::var value;
};

template <typename T>
class probe final : public standard_digital<T>
{
public:
    probe (const juce::String& typeName, int suid, juce::ValueTree properties,
           jSimpleArchive* archive, jcModuleServices* module);

    bool setParameter (const juce::String& name, const juce::var& value) override;
    juce::var getInputMeta (int pin, const juce::String& key) override;
    bool needsParameterReplay() override { return replay; }
    void reset() override { ++resets; }
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<probe> (mono); }
    void processMono() override;
    void processStereo() override;

    using jcCircuit<T>::inputs;
    using jcCircuit<T>::outputs;

    std::vector<SetCall> calls;
    juce::StringArray answerTrueFor;
    bool replay = false;
    int resets = 0;
};

template <typename T>
class twin final : public standard_digital<T>
{
public:
    twin (const juce::String& typeName, int suid, juce::ValueTree properties,
          jSimpleArchive* archive, jcModuleServices* module);

    void reset() override {}
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<twin> (mono); }
    void processMono() override {}
    void processStereo() override {}
};

template <typename T>
class selector final : public standard_digital<T>
{
public:
    selector (const juce::String& typeName, int suid, juce::ValueTree properties,
              jSimpleArchive* archive, jcModuleServices* module);

    void declareParameters() override { this->addParameter ("iSelect", 0, false); }
    int getSelectedInput() override { return static_cast<int> (this->getParameterValue ("iSelect")); }
    int getImpedanceInput() override { return getSelectedInput(); }
    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override {}
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<selector> (mono); }
    void processMono() override;
    void processStereo() override;
};

void registerTestCircuits();

// Delivers the messages queued for the message thread (the test's main thread).
void pumpMessages();
} // namespace qvtest
