#pragma once

// What the component editor tests share: a host window as the tweak page's
// parent, netlist circuits made from the circuit registry as a module makes
// them, and a listener that records what the editors report.

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "tests/support/guitest.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

namespace editortest
{
struct Report
{
    juce::String message;
    juce::var value1, value2;
};

class Recorder : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var& a, const juce::var& b, const juce::var&) override
    {
        reports.push_back ({ message, a, b });
    }
    std::vector<Report> reports;
};

class Host : public juce::Component
{
public:
    Host() { setSize (900, 760); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xffd8d4c8)); }
};

inline void ensureRegistry()
{
    static std::once_flag once;
    std::call_once (once, [] { fillCircuitRegistry(); });
}

class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ensureRegistry();
        laf = std::make_unique<lookAndFeelQuorvane>();
        juce::Desktop::getInstance().setDefaultLookAndFeel (laf.get());
        window = std::make_unique<qvtest::TestWindow> (host);
        qvtest::pump (30);
    }

    void TearDown() override
    {
        for (int i = host.getNumChildComponents(); --i >= 0;)
            delete host.getChildComponent (i);
        qvtest::pump (30);
        window.reset();
        juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        laf.reset();
    }

    // A registered netlist circuit, loaded and declared as a module's network
    // reader leaves it.
    std::unique_ptr<II_circuit> make (const juce::String& type)
    {
        auto c = createFloatCircuit (type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        EXPECT_NE (c, nullptr) << type;
        return c;
    }

    // A value as a preset's tree may hold it, past the circuit's own checks.
    static void storeRaw (II_circuit& c, const juce::String& name, const juce::var& value)
    {
        c.getProperties().setProperty (name, value, nullptr);
    }

    // The Close button, as a player clicks it.
    static void clickClose (jpseudomodaldialog& dialog)
    {
        auto* button = dialog.getButtonBar()->getButton (0);
        ASSERT_NE (button, nullptr);
        ASSERT_EQ (button->getButtonText(), "Close");
        qvtest::click (*button, button->getLocalBounds().getCentre().toFloat());
        qvtest::pump (30);
    }

    static void choose (juce::ComboBox& list, int id) { list.setSelectedId (id, juce::sendNotificationSync); }

    void screenshot (const juce::String& name)
    {
        qvtest::pump (50);
        qvtest::savePng (qvtest::snapshot (host), qvtest::screenshotFile (name));
    }

    std::unique_ptr<lookAndFeelQuorvane> laf;
    Host host;
    std::unique_ptr<qvtest::TestWindow> window;
    Recorder recorder;
};
} // namespace editortest
