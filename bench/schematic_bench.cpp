// What the tweak page's largest schematic costs the message thread to
// repaint: the circuit panel of the bundled drawing with the most parts,
// drawn from the real circuit of that type with its symbols, against a plain
// JUCE component of the same size that fills itself and strokes the same
// wires, in the same run.
#include "bench/bench_pair.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "schematic/circuitpanel.h"
#include "tests/support/buildpaths.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
juce::ScopedJuceInitialiser_GUI& juceGui()
{
    // Never shut down: see gui_bench.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    return *init;
}

// The drawing with the most lines among the bundled ones.
juce::String largestDrawing (const jSimpleArchive& circuits)
{
    juce::StringArray names;
    circuits.findEntries ("*.asc", names, true);
    juce::String best;
    int bestLines = -1;
    for (const auto& name : names)
    {
        const int lines = circuits.readEntryAsLines (name).size();
        if (lines > bestLines)
        {
            bestLines = lines;
            best = name.upToLastOccurrenceOf (".asc", false, true);
        }
    }
    return best;
}

struct PlainDrawing : juce::Component
{
    std::vector<juce::Line<float>> lines;
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0x22FFFFFFu));
        g.setColour (juce::Colours::black);
        for (const auto& l : lines)
            g.drawLine (l, 2.0f);
    }
};

struct Fixture
{
    std::unique_ptr<jSimpleArchive> circuits;
    std::unique_ptr<II_circuit> circuit;
    qv::SymbolDrawableCache cache;
    std::unique_ptr<circuitpanel> panel;
    PlainDrawing plain;
    int counters[6] {};

    Fixture()
    {
        juceGui();
        sharedFolderPath = qvtest::binaryDir().getChildFile ("shared").getFullPathName();
        circuits = std::make_unique<jSimpleArchive> (sharedFolderPath + "/gui/circuits.sa");
        const auto name = largestDrawing (*circuits);
        fillCircuitRegistry();
        circuit = createFloatCircuit (name, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        if (name.isEmpty() || circuit == nullptr)
        {
            std::fprintf (stderr, "schematic_bench: no drawing or circuit (build qv_shared_data)\n");
            std::abort();
        }
        panel = std::make_unique<circuitpanel> (name, circuit.get(), nullptr, nullptr, nullptr, -1, counters, true,
                                                &cache);
        for (const auto& e : panel->getElements())
            if (e.kind == SchematicElement::wireLine)
                plain.lines.emplace_back (e.x1, e.y1, e.x2, e.y2);
        plain.setSize (panel->getWidth(), panel->getHeight());
        std::fprintf (stderr, "schematic_bench: %s, %d elements, %d x %d\n", name.toRawUTF8(),
                      (int) panel->getElements().size(), panel->getWidth(), panel->getHeight());
    }

    static void paintInto (juce::Component& c, juce::Image& target)
    {
        juce::Graphics g (target);
        c.paintEntireComponent (g, false);
    }
};

void LargestSchematicRepaint (benchmark::State& state)
{
    Fixture f;
    juce::Image ours (juce::Image::ARGB, f.panel->getWidth(), f.panel->getHeight(), true, juce::SoftwareImageType());
    juce::Image theirs = ours.createCopy();
    const auto t = qvbench::timePairTotals (
        state, 1, [] {}, [&] { Fixture::paintInto (*f.panel, ours); }, [&] { Fixture::paintInto (f.plain, theirs); });
    if (t.referenceSeconds > 0.0)
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
}
BENCHMARK (LargestSchematicRepaint)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace
