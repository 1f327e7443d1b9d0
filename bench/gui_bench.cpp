// What a module's panel costs the message thread: repainting a panel of
// knobs drawn from a filmstrip, and the value poll that keeps bound controls
// in step with the engine, each against a plain JUCE component doing the
// same drawing and the same asking in the same run; opening a panel of many
// LEDs against one of as many coloured fields.
#include "bench/bench_pair.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr int kFrames = 64;
constexpr int kKnob = 48;

juce::ScopedJuceInitialiser_GUI& juceGui()
{
    // Never shut down: a static initialiser would be destroyed after JUCE's
    // list of objects deleted at shutdown and walk freed memory at exit.
    static auto* init = new juce::ScopedJuceInitialiser_GUI();
    return *init;
}

// A 64-frame knob: a shaded disc with a pointer at the frame's angle.
juce::Image makeStrip()
{
    juce::Image strip (juce::Image::ARGB, kKnob, kKnob * kFrames, true, juce::SoftwareImageType());
    juce::Graphics g (strip);
    for (int f = 0; f < kFrames; ++f)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (f * kKnob), (float) kKnob, (float) kKnob).reduced (3.0f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5a5a), area.getTopLeft(), juce::Colour (0xff151515),
                                                 area.getBottomRight(), false));
        g.fillEllipse (area);
        const float angle = juce::MathConstants<float>::pi * (-0.75f + 1.5f * (float) f / (float) (kFrames - 1));
        const auto c = area.getCentre();
        g.setColour (juce::Colours::white);
        g.drawLine (c.x, c.y, c.x + std::sin (angle) * kKnob * 0.4f, c.y - std::cos (angle) * kKnob * 0.4f, 3.0f);
    }
    return strip;
}

// A folder standing in for a module archive: the knob's filmstrip entry and
// a description of count knobs, each bound to its own parameter.
struct PanelFolder
{
    juce::TemporaryFile dir;
    juce::File folder;

    explicit PanelFolder (int count)
    {
        folder = dir.getFile();
        folder.createDirectory();

        juce::MemoryOutputStream entry;
        entry.writeByte ((char) kKnob);
        entry.writeByte ((char) kKnob);
        entry.writeByte ((char) kFrames);
        juce::PNGImageFormat().writeImageToStream (makeStrip(), entry);
        folder.getChildFile ("knob_E.r.filmstrip").replaceWithData (entry.getData(), entry.getDataSize());

        juce::String xml = "<jControlPanel col=\"ff202020\">\n";
        for (int i = 0; i < count; ++i)
            xml << "  <jControlFilmstrip x=\"" << (i % 10) * kKnob << "\" y=\"" << (i / 10) * kKnob
                << "\" MapName=\"p" << i << "\" fMin=\"0\" fMax=\"1\" filmstrip_p=\"knob\"/>\n";
        xml << "</jControlPanel>\n";
        folder.getChildFile ("panel.xml").replaceWithText (xml);
    }
};

// The engine's side of the poll: one value per parameter, moved a little
// before each round as automation would.
struct Values : genericlistener
{
    std::map<juce::String, double> values;

    juce::var ask (const juce::String& message, const juce::var& name, const juce::var&, const juce::var&) override
    {
        if (message != "jControl")
            return {};
        auto it = values.find (name.toString());
        return it == values.end() ? juce::var() : juce::var (it->second);
    }
    void move (int round)
    {
        int i = 0;
        for (auto& [name, v] : values)
            v = std::fmod (0.013 * (double) (round + i++), 1.0);
    }
};

// What the panel's knobs do, written plainly: ask, compare, draw the frame.
struct PlainKnob : juce::Component
{
    const juce::Image* strip = nullptr;
    juce::String name;
    juce::var value { 0.5 };

    void paint (juce::Graphics& g) override
    {
        const int frame = juce::jlimit (0, kFrames - 1, (int) std::lround ((double) value * (kFrames - 1)));
        g.drawImage (*strip, 0, 0, kKnob, kKnob, 0, frame * kKnob, kKnob, kKnob);
    }
    void poll (genericlistener& l)
    {
        const auto v = l.ask ("jControl", name, {}, {});
        if (! v.isVoid() && v != value)
        {
            value = v;
            repaint();
        }
    }
};

struct PlainPanel : juce::Component
{
    juce::Image strip = makeStrip();
    std::vector<std::unique_ptr<PlainKnob>> knobs;

    explicit PlainPanel (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto k = std::make_unique<PlainKnob>();
            k->strip = &strip;
            k->name = "p" + juce::String (i);
            k->setBounds ((i % 10) * kKnob, (i / 10) * kKnob, kKnob, kKnob);
            addAndMakeVisible (*k);
            knobs.push_back (std::move (k));
        }
        setSize (10 * kKnob, ((count + 9) / 10) * kKnob);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff202020)); }
};

struct Fixture
{
    PanelFolder folder;
    jSimpleArchiveDirectory archive;
    jControlPanel panel { nullptr, nullptr };
    PlainPanel plain;
    Values values;
    std::vector<jControl*> controls;

    explicit Fixture (int count) : folder (count), archive (folder.folder.getFullPathName()), plain (count)
    {
        juceGui();
        // Panels load only once the program knows its data folder.
        if (sharedFolderPath.isEmpty())
            sharedFolderPath = folder.folder.getFullPathName();
        for (int i = 0; i < count; ++i)
            values.values["p" + juce::String (i)] = 0.5;
        panel.loadPanel (&archive, "panel.xml");
        panel.getControls (controls);
        if ((int) controls.size() != count)
        {
            std::fprintf (stderr, "gui_bench: the panel made %d of %d knobs\n", (int) controls.size(), count);
            std::abort();
        }
        for (auto* c : controls)
            c->listener = &values;
        panel.setSize (plain.getWidth(), plain.getHeight());
    }

    static void paintInto (juce::Component& c, juce::Image& target)
    {
        juce::Graphics g (target);
        c.paintEntireComponent (g, false);
    }
};

// Every knob shows a new value, so every control renders its image again.
void PanelRepaint20Changed (benchmark::State& state)
{
    Fixture f (20);
    juce::Image ours (juce::Image::ARGB, f.panel.getWidth(), f.panel.getHeight(), true, juce::SoftwareImageType());
    juce::Image theirs = ours.createCopy();
    int round = 0;
    const auto t = qvbench::timePairTotals (
        state, 20, [&] { f.values.move (++round); },
        [&] {
            for (auto* c : f.controls)
                c->updateValue (c->getMapName (0), f.values.ask ("jControl", c->getMapName (0), {}, {}));
            Fixture::paintInto (f.panel, ours);
        },
        [&] {
            for (auto& k : f.plain.knobs)
                k->value = f.values.ask ("jControl", k->name, {}, {});
            Fixture::paintInto (f.plain, theirs);
        });
    if (t.referenceSeconds > 0.0)
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
}
BENCHMARK (PanelRepaint20Changed)->UseManualTime()->Unit (benchmark::kMicrosecond);

// A window exposure: nothing changed, the controls draw their cached images.
void PanelRepaint20Unchanged (benchmark::State& state)
{
    Fixture f (20);
    juce::Image ours (juce::Image::ARGB, f.panel.getWidth(), f.panel.getHeight(), true, juce::SoftwareImageType());
    juce::Image theirs = ours.createCopy();
    Fixture::paintInto (f.panel, ours);
    const auto t = qvbench::timePairTotals (
        state, 20, [] {}, [&] { Fixture::paintInto (f.panel, ours); }, [&] { Fixture::paintInto (f.plain, theirs); });
    if (t.referenceSeconds > 0.0)
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
}
BENCHMARK (PanelRepaint20Unchanged)->UseManualTime()->Unit (benchmark::kMicrosecond);

// One round of the value poll of 50 bound controls while automation moves
// every parameter: ask, compare, mark for repaint.
void PanelPoll50 (benchmark::State& state)
{
    Fixture f (50);
    int round = 0;
    const auto t = qvbench::timePairTotals (
        state, 50, [&] { f.values.move (++round); },
        [&] {
            for (auto* c : f.controls)
                c->timerCallback (jControl::valuePollTimerId);
        },
        [&] {
            for (auto& k : f.plain.knobs)
                k->poll (f.values);
        });
    if (t.referenceSeconds > 0.0)
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
}
BENCHMARK (PanelPoll50)->UseManualTime()->Unit (benchmark::kMicrosecond);

// A folder of two descriptions of count controls in a grid: LEDs, which
// compose their glow over what lies behind them, and coloured fields of the
// same size, which draw only themselves.
struct LedFolder
{
    juce::TemporaryFile dir;
    juce::File folder;

    explicit LedFolder (int count)
    {
        folder = dir.getFile();
        folder.createDirectory();
        juce::Image lamp (juce::Image::ARGB, 24, 24, true, juce::SoftwareImageType());
        {
            juce::Graphics g (lamp);
            g.setColour (juce::Colours::green);
            g.fillEllipse (4.0f, 4.0f, 16.0f, 16.0f);
        }
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (lamp, png);
        folder.getChildFile ("led_green.png").replaceWithData (png.getData(), png.getDataSize());

        juce::String leds = "<jControlPanel cx=\"960\" cy=\"" + juce::String ((count / 40 + 1) * 24) + "\" col=\"ff202020\">\n";
        juce::String fields = leds;
        for (int i = 0; i < count; ++i)
        {
            const auto at = "x=\"" + juce::String ((i % 40) * 24) + "\" y=\"" + juce::String ((i / 40) * 24) + "\"";
            leds << "  <jControlLED " << at << " bg=\"led_green.png\" MapName=\"p" << i << "\" iCondition1=\"1\"/>\n";
            fields << "  <jControlColouredField " << at << " cx=\"24\" cy=\"24\" colLabel=\"ff00a000\"/>\n";
        }
        folder.getChildFile ("leds.xml").replaceWithText (leds + "</jControlPanel>\n");
        folder.getChildFile ("fields.xml").replaceWithText (fields + "</jControlPanel>\n");
    }
};

// Loading the description and the first paint of the whole panel, as a
// window's first exposure paints it.
void openAndPaint (jSimpleArchiveDirectory& archive, const char* entry)
{
    jControlPanel panel (nullptr, &archive);
    panel.loadPanel (&archive, entry);
    juce::Image target (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true, juce::SoftwareImageType());
    Fixture::paintInto (panel, target);
}

void PanelOpenLeds (benchmark::State& state)
{
    juceGui();
    const int count = (int) state.range (0);
    LedFolder folder (count);
    jSimpleArchiveDirectory archive (folder.folder.getFullPathName());
    if (sharedFolderPath.isEmpty())
        sharedFolderPath = folder.folder.getFullPathName();
    const auto t = qvbench::timePairTotals (
        state, count, [] {}, [&] { openAndPaint (archive, "leds.xml"); }, [&] { openAndPaint (archive, "fields.xml"); });
    if (t.referenceSeconds > 0.0)
        state.counters["ratio_vs_fields"] = t.oursSeconds / t.referenceSeconds;
}
BENCHMARK (PanelOpenLeds)->Arg (100)->Arg (jControlPanel::maxControls)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
