/*
 * Supplies the engine tests with a weighted-sum circuit and with module archives to load. A
 * module's network is XML text that names its circuits by stockname, so the sum has to be
 * registered under the same name the two-input networks use. Circuits meet where their nodemaps
 * give the same node name, and a parametermap ties a circuit's parameter to the name the module
 * uses for it. The packing itself is left to a callback, after which the bundled archives are
 * copied into the same folder.
 */
#pragma once

// Modules of the engine tests, packed into the test binary's module library
// beside the bundled modules (see moduletest::ensureModuleLibrary).

#include "circuits/framework/circuitregistry.h"
#include "tests/support/buildpaths.h"
#include "circuits/framework/standarddigital.h"
#include "tests/support/qvtestfiles.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace enginetest
{
// "qvtest sum": Out = InA + fWeight x InB.
template <typename T>
class sum final : public standard_digital<T>
{
public:
    sum (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
         jcModuleServices* module)
        : standard_digital<T> (typeName, suid, std::move (properties), archive, module)
    {
        // The nodemap of a network refers to these names, so renaming one here means changing the
        // XML in twoInputs as well.
        this->inputs[0].name = "InA";
        this->inputs[1].name = "InB";
        this->outputs[0].name = "Out";
    }
    void declareParameters() override { this->addParameter ("fWeight", 1.0, false); }
    // Reads the declared parameter back into the plain float the process methods use, so they do
    // no lookup by name for each sample.
    void reset() override { weight = static_cast<float> (static_cast<double> (this->getParameterValue ("fWeight"))); }
    bool setParameter (const juce::String& name, const juce::var& value) override
    {
        if (name == "fWeight")
            weight = static_cast<float> (static_cast<double> (value));
        return false;
    }
    // The template keyword is needed because the base class depends on T; without it the < would
    // parse as a comparison.
    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<sum> (mono); }
    void processMono() override
    {
        // Reads channel 0 alone but writes both output channels, so a stereo reader sees the same
        // value twice: 0.2 + 0.5 x 0.4 gives 0.4 in each.
        this->outputs[0].value[0] = this->outputs[0].value[1] = this->inputs[0].value[0] + weight * this->inputs[1].value[0];
    }
    void processStereo() override
    {
        for (int c = 0; c < 2; ++c)
            this->outputs[0].value[c] = this->inputs[0].value[c] + weight * this->inputs[1].value[c];
    }
    float weight = 1.0f;
};

inline void registerEngineTestCircuits()
{
    circuitRegistry::add (circuitregistryentry ("qvtest sum", &qv::createCircuit<sum<float>>,
                                                &qv::createCircuit<sum<double>>, nullptr));
}

// Writes the test modules' archives below modulesFolder with the packer given
// (the archive writer of the module fixture).
inline void packEngineTestModules (
    const juce::File& modulesFolder,
    const std::function<void (const juce::File&, const juce::String& meta, const juce::String& network)>& pack)
{
    // Values go into the attributes unescaped, so a name must hold no quote, ampersand or angle
    // bracket.
    auto meta = [] (const char* uuid, const char* name, const char* type) {
        return juce::String ("<module UUID=\"") + uuid + "\" name=\"" + name + "\" type=\"" + type
               + "\" categories=\"Test\" resample_preference=\"0\"/>";
    };
    // Input and output share node g, so the signal passes straight through and the output
    // circuit's gain is what fGainDB sets.
    const juce::String gain = "<circuitnetwork>"
                              "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"g\"/></circuit>"
                              "<circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"g\"/>"
                              "<parametermap fCircuitGainAdjustDB=\"fGainDB\"/></circuit>"
                              "</circuitnetwork>";
    const juce::String offset = "<circuitnetwork>"
                                "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                                "<circuit stockname=\"qvtest source\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/>"
                                "<parametermap fOffset=\"fOffset\"/></circuit>"
                                "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                                "</circuitnetwork>";
    // Both inputs are mapped through MODULEINPUT; the stockname passed as second tells them apart.
    // The weight's outward name is a parameter too: fWeight for the merger, fSide for the side
    // module.
    auto twoInputs = [] (const char* second, const char* weightName) {
        return juce::String ("<circuitnetwork>"
                             "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                             "<circuit stockname=\"")
               + second
               + "\" SUID=\"2\"><nodemap MODULEINPUT=\"b\"/></circuit>"
                 "<circuit stockname=\"qvtest sum\" SUID=\"3\"><nodemap InA=\"a\" InB=\"b\" Out=\"o\"/>"
                 "<parametermap fWeight=\""
               + weightName
               + "\"/></circuit>"
                 "<circuit stockname=\"moduleoutput\" SUID=\"4\"><nodemap MODULEOUTPUT=\"o\"/></circuit>"
                 "</circuitnetwork>";
    };
    struct Module
    {
        const char* uuid;
        const char* name;
        const char* type;
        juce::String network;
    };
    const Module modules[] = {
        { "22222222-bbbb-4000-8000-000000000001", "Test Gain", "stomp", gain },
        { "22222222-bbbb-4000-8000-000000000002", "Test Offset", "stomp", offset },
        { "22222222-bbbb-4000-8000-000000000003", "Test Split [1]", "stomp", gain },
        { "22222222-bbbb-4000-8000-000000000004", "Test Split [2]", "stomp", gain },
        { "22222222-bbbb-4000-8000-000000000005", "Test Merger", "stomp", twoInputs ("moduleinput secondary", "fWeight") },
        { "22222222-bbbb-4000-8000-000000000006", "Test Side", "stomp", twoInputs ("moduleinput chaininput", "fSide") },
    };
    // The file is named after the module's UUID, so each entry needs its own UUID or a later one
    // would be packed to the same file.
    for (const auto& m : modules)
        pack (modulesFolder.getChildFile (juce::String (m.uuid) + ".sa"), meta (m.uuid, m.name, m.type), m.network);

    // The bundled modules as the build packed them.
    const auto bundled = qvtest::binaryDir().getChildFile ("shared/modules");
    // Runs after packing, and copyFileTo replaces an existing target, so a bundled archive wins
    // over a test module of the same file name.
    for (const auto& f : bundled.findChildFiles (juce::File::findFiles, false, "*.sa"))
        f.copyFileTo (modulesFolder.getChildFile (f.getFileName()));
}
} // namespace enginetest
