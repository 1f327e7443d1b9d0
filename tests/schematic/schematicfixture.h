#pragma once

#include "circuits/framework/circuit.h"
#include "presets/sharedfolder.h"
#include "schematic/circuitpanel.h"
#include "tests/support/testcircuits.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>

namespace schematictest
{
// A shared data folder of its own with a gui/circuits folder for the
// drawings and symbols a test writes, and a module of probe circuits
// (inputs In, InB, vpp; output Out).
class SchematicFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qvtest::registerTestCircuits();
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.getFullPathName();
        circuits().createDirectory();
        // Symbols of known sizes: a resistor of 20 x 60, a capacitor of
        // 20 x 40, a ground of 20 x 10.
        writeSymbol ("res", 20, 60);
        writeSymbol ("cap", 20, 40);
        writeSymbol ("gnd", 20, 10);
        module = std::make_unique<qv::NetrunModule> ("schematic");
    }

    void TearDown() override
    {
        module.reset();
        sharedFolderPath = savedShared;
        shared.deleteRecursively();
    }

    juce::File circuits() const { return shared.getChildFile ("gui/circuits"); }

    void writeSymbol (const juce::String& name, int w, int h)
    {
        circuits().getChildFile (name + ".svg")
            .replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + juce::String (w) + "\" height=\""
                              + juce::String (h) + "\"><rect x=\"0\" y=\"0\" width=\"" + juce::String (w)
                              + "\" height=\"" + juce::String (h) + "\" fill=\"black\"/></svg>");
    }

    void writeDrawing (const juce::String& circuitName, const juce::String& text)
    {
        circuits().getChildFile (circuitName + ".asc").replaceWithText (text);
    }

    qvtest::probe<float>& addProbe (int suid)
    {
        auto* c = dynamic_cast<qvtest::probe<float>*> (module->addCircuit ("qvtest probe", suid));
        EXPECT_NE (c, nullptr);
        return *c;
    }

    // A panel of the probe circuit drawn from text, outside any work area.
    std::unique_ptr<circuitpanel> makePanel (II_circuit& circuit, const juce::String& drawing, int* counters = nullptr,
                                             bool liveView = true)
    {
        writeDrawing (circuit.getName(), drawing);
        return std::make_unique<circuitpanel> (circuit.getName(), &circuit, nullptr, nullptr, nullptr, -1, counters,
                                               liveView, &cache);
    }

    juce::File shared = juce::File::createTempFile ("qv-schematic");
    juce::String savedShared;
    qv::SymbolDrawableCache cache;
    std::unique_ptr<qv::NetrunModule> module;
};
} // namespace schematictest
