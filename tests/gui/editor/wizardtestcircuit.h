/*
 * Passes its input straight to its output while serving wizard pages and logging what they do. A
 * test first fills the prepared answers (answerTrueFor, moduleProperties, response, running), then
 * lets the pages call in through the overridden callbacks, and finally reads the logs and
 * counters. Opening starts in setParameter(), which launches the wizard over getEditorComponent();
 * the pages themselves come from createPage(), which hands the probe to them as their circuit.
 * Members are public so that tests can reach both sides directly.
 */
#pragma once

// A stand-in for the amp profiler as its wizard pages see it: a digital
// circuit with a wizard whose pages are the registered profiler pages. It
// records the commands the pages send, answers the module properties and
// stored values they read, and can run without a module (the pages then
// open over a component the test gives).

#include "circuits/framework/circuitwizard.h"
#include "circuits/framework/standarddigital.h"
#include "gui/editor/profilerwizard.h"

#include <map>
#include <vector>

namespace qvtest
{
struct WizardCall
{
    juce::String name;
    juce::var value;
};

template <typename T>
class wizardProbe final : public standard_digital<T>, public circuitwizardcallback
{
public:
    static constexpr const char* typeName = "edtest wizard";

    // In a module, as the registry creates it.
    wizardProbe (const juce::String& type, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                 jcModuleServices* module)
        : standard_digital<T> (type, suid, std::move (properties), archive, module)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
    }

    // On its own, its pages over the given component.
    wizardProbe (juce::Component* pagesParent, jSimpleArchive* archive)
        : standard_digital<T> (typeName, 2, juce::ValueTree ("circuit"), archive, nullptr), parent (pagesParent)
    {
        this->inputs[0].name = "In";
        this->outputs[0].name = "Out";
    }

    ~wizardProbe() override = default;

    juce::Component* createPage (const juce::String& name, genericlistener* listener) override
    {
        pagesAsked.add (name);
        return qv::createWizardPage (qv::profilerWizardName, name, *this, listener);
    }
    void onWizardClosed() override { ++wizardEnds; }

    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        calls.push_back ({ name, value });
        if (name == "iOpenCloningWizard")
        {
            // The wizard opens over the test's parent if there is one, otherwise over the base
            // class's editor. This command returns false even when answerTrueFor lists it.
            startWizard (this->getEditorComponent(), false);
            return false;
        }
        return answerTrueFor.contains (name);
    }

    juce::Component* getEditorComponent() override
    {
        return parent != nullptr ? parent : standard_digital<T>::getEditorComponent();
    }

    juce::var getModuleProperty (const juce::String& name) override
    {
        // Values set here win over the module's. Without a module the base is not asked, and an
        // unknown name gives a void var.
        const auto it = moduleProperties.find (name);
        if (it != moduleProperties.end())
            return it->second;
        return this->getModule() != nullptr ? standard_digital<T>::getModuleProperty (name) : juce::var();
    }
    void setModuleProperty (const juce::String& name, const juce::var& value, const juce::var& argument,
                            bool viaSay) override
    {
        propertyWrites.push_back ({ name, value });
        // Kept as well as logged, so the next getModuleProperty() of this name returns the new
        // value, even inside a module. The write is not passed to the base class.
        moduleProperties[name] = value;
        juce::ignoreUnused (argument, viaSay);
    }

    juce::var getStoredValue (const juce::String& name) override
    {
        if (name == "VEXIL_SEQUENCE_RUNNING")
            return running ? 1 : 0;
        if (name == "FETCH_TARGET")
        {
            ++targetFetches;
            // The block holds the raw bytes of the floats: three values make 12 bytes. An empty
            // response gives an empty block and skips the copy, since data() may then be null; the
            // fetch is counted either way.
            juce::MemoryBlock block (response.size() * sizeof (float));
            if (! response.empty())
                block.copyFrom (response.data(), 0, block.getSize());
            return block;
        }
        return standard_digital<T>::getStoredValue (name);
    }

    void setTextColour (juce::uint32 colour) override
    {
        textColours.push_back (colour);
    }
    void customizeBackgroundImage (bool) override { customized.add ("background"); }
    void customizeKnobImages (bool) override { customized.add ("knobs"); }
    void customizeBackImage (bool) override { customized.add ("back"); }

    // Logs, counters and prepared answers survive a reset of the circuit.
    void reset() override {}
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<wizardProbe> (mono); }
    void processMono() override { this->outputs[0].value[0] = this->inputs[0].value[0]; }
    void processStereo() override
    {
        this->outputs[0].value[0] = this->inputs[0].value[0];
        this->outputs[0].value[1] = this->inputs[0].value[1];
    }

    // Not owned. It is read whenever the editor component is asked for, so it has to outlive the
    // pages.
    juce::Component* parent = nullptr;
    std::vector<WizardCall> calls, propertyWrites;
    std::map<juce::String, juce::var> moduleProperties;
    juce::StringArray answerTrueFor, pagesAsked, customized;
    std::vector<juce::uint32> textColours;
    std::vector<float> response;
    bool running = false;
    int wizardEnds = 0;
    int targetFetches = 0;
};

inline void describeWizardProbe (juce::String& keywords, juce::String& category, juce::String& description,
                                 juce::String& date)
{
    keywords = "test";
    category = "";
    description = "Opens the amp profiler's wizard pages.";
    date = "240101";
}
} // namespace qvtest
