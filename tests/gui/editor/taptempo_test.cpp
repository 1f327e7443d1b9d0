#include "gui/editor/taptempo.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "presets/simplearchive.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace taptempo_tests
{
namespace
{

namespace
{
// The "tempoChanged" values said to the listener, in order.
std::vector<double> tempoMessages (const qvtest::recordingListener& listener)
{
    std::vector<double> out;
    for (const auto& m : listener.messages)
        if (m.name == "jControl" && m.v1.toString() == "tempoChanged")
            out.push_back (static_cast<double> (m.v2));
    return out;
}

// What the title bar does with a control's message: the engine's global
// setting of that name.
class engineForwarder : public genericlistener
{
public:
    explicit engineForwarder (jcEngine& e) : engine (e) {}
    void say (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var&) override
    {
        if (message == "jControl")
            engine.setGlobalSetting (v1.toString(), v2, true, true);
    }
    jcEngine& engine;
};
} // namespace

class TapTempo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
    }

    void TearDown() override
    {
        qvtest::pump (20);
        lookAndFeel.remove();
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::recordingListener listener;
};

// The initial tempo is sent while the controller is built.
TEST_F (TapTempo, SendsTheInitialTempoOnConstruction)
{
    StandaloneTempoController controller (&listener, nullptr);
    EXPECT_EQ (tempoMessages (listener), std::vector<double> { 120.0 });
    EXPECT_DOUBLE_EQ (controller.getTempo(), 120.0);
    EXPECT_EQ (controller.getSlider().getValueLabel().getText(), "120.00");
    EXPECT_EQ (controller.getLastTapTime(), 0.0);
    // The first tap after construction only starts timing.
    controller.tapAt (juce::Time::getMillisecondCounterHiRes());
    EXPECT_EQ (tempoMessages (listener).size(), 1u);
}

// Two taps give 60000 / interval, clamped to 40..240 and rounded to 0.01;
// an interval of exactly 2000 ms still counts, a longer one does not.
TEST_F (TapTempo, TwoTapsGiveTheTempoOfTheirInterval)
{
    struct Case
    {
        double intervalMs, bpm;
        const char* text;
        bool message;
    };
    const Case cases[] = { { 500.0, 120.0, "120.00", false }, { 400.0, 150.0, "150.00", true },
                           { 437.0, 137.3, "137.30", true },  { 250.0, 240.0, "240.00", true },
                           { 200.0, 240.0, "240.00", true },  { 1600.0, 40.0, "40.00", true },
                           { 2000.0, 40.0, "40.00", true },   { 2000.5, 120.0, "120.00", false },
                           { 0.0, 240.0, "240.00", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.intervalMs);
        qvtest::recordingListener l;
        StandaloneTempoController controller (&l, nullptr);
        controller.tapAt (50000.0);
        EXPECT_DOUBLE_EQ (controller.getTempo(), 120.0);
        controller.tapAt (50000.0 + c.intervalMs);
        EXPECT_NEAR (controller.getTempo(), c.bpm, 1e-9);
        EXPECT_EQ (controller.getSlider().getValueLabel().getText(), c.text);
        const auto said = tempoMessages (l);
        ASSERT_EQ (said.size(), c.message ? 2u : 1u);
        if (c.message)
        {
            EXPECT_NEAR (said.back(), c.bpm, 1e-9);
        }
    }
}

// Only the last two taps count; a pause restarts the measurement, and a drag
// in between does not reset the last tap.
TEST_F (TapTempo, APauseRestartsAndOnlyTheLastPairCounts)
{
    StandaloneTempoController controller (&listener, nullptr);
    controller.tapAt (10000.0);
    controller.tapAt (10400.0);                    // 150
    controller.tapAt (10900.0);                    // 120 from this pair, no averaging
    EXPECT_DOUBLE_EQ (controller.getTempo(), 120.0);
    controller.tapAt (13000.0);                    // 2100 ms: a new start
    EXPECT_DOUBLE_EQ (controller.getTempo(), 120.0);
    controller.getSlider().setValue (90.0, juce::sendNotificationSync);
    controller.tapAt (13300.0);                    // 200 BPM from the pair across the change
    EXPECT_DOUBLE_EQ (controller.getTempo(), 200.0);
    EXPECT_EQ (tempoMessages (listener), (std::vector<double> { 120.0, 150.0, 120.0, 90.0, 200.0 }));

    // A clock that went back starts a new measurement instead of a tempo.
    controller.tapAt (13000.0);
    controller.tapAt (13600.0);
    EXPECT_DOUBLE_EQ (controller.getTempo(), 100.0);
}

// Through the title bar's forwarding the tempo lands at the engine's host.
TEST_F (TapTempo, TheTempoReachesTheEngine)
{
    jcOfflineEngineHost host (93.0f);
    jcEngine engine (&host);
    engineForwarder forwarder (engine);

    StandaloneTempoController controller (&forwarder, nullptr);
    EXPECT_FLOAT_EQ (host.getTempo(), 120.0f);
    controller.tapAt (20000.0);
    controller.tapAt (20437.0);
    EXPECT_FLOAT_EQ (host.getTempo(), 137.3f);
    EXPECT_DOUBLE_EQ (static_cast<double> (engine.getGlobalSetting ("tempoChanged")), 137.3);
}

// The typed entry: confirmed text sets the tempo (clamped), Escape or an
// unchanged entry leaves it, and only digits and points up to six fit.
TEST_F (TapTempo, TypedEntrySetsAndClampsTheTempo)
{
    StandaloneTempoController controller (&listener, nullptr);
    controller.setSize (76, 20);
    qvtest::TestWindow window (controller);
    auto& slider = controller.getSlider();
    auto& label = slider.getValueLabel();

    auto type = [&] (const juce::String& text, int key) {
        qvtest::doubleClick (slider, slider.getLocalBounds().getCentre().toFloat());
        auto* editor = label.getCurrentTextEditor();
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return juce::String();
        EXPECT_EQ (editor->getJustificationType().getFlags(), juce::Justification::centred);
        editor->selectAll();
        editor->insertTextAtCaret (text);
        const auto typed = editor->getText();
        editor->keyPressed (juce::KeyPress (key));
        qvtest::pump (20);
        return typed;
    };

    type ("95.5", juce::KeyPress::returnKey);
    EXPECT_FALSE (label.isBeingEdited());
    EXPECT_DOUBLE_EQ (controller.getTempo(), 95.5);
    EXPECT_EQ (label.getText(), "95.50");
    EXPECT_EQ (tempoMessages (listener), (std::vector<double> { 120.0, 95.5 }));

    type ("300", juce::KeyPress::returnKey);
    EXPECT_DOUBLE_EQ (controller.getTempo(), 240.0);
    EXPECT_EQ (label.getText(), "240.00");
    type ("999", juce::KeyPress::returnKey);   // clamps to the tempo already set
    EXPECT_EQ (label.getText(), "240.00");
    EXPECT_EQ (tempoMessages (listener).size(), 3u);

    EXPECT_EQ (type ("12a3.4567", juce::KeyPress::escapeKey), "123.45");
    EXPECT_DOUBLE_EQ (controller.getTempo(), 240.0);
    EXPECT_EQ (label.getText(), "240.00");

    type (".", juce::KeyPress::returnKey);   // no number: 0, clamped
    EXPECT_DOUBLE_EQ (controller.getTempo(), 40.0);
    EXPECT_EQ (tempoMessages (listener).size(), 4u);
}

// The label lets the pointer through: a drag over the number changes the
// tempo relative to where it started; the button taps by the real clock.
TEST_F (TapTempo, DragOverTheNumberAndTapTheButton)
{
    StandaloneTempoController controller (&listener, nullptr);
    controller.setSize (76, 20);
    qvtest::TestWindow window (controller);
    auto& slider = controller.getSlider();
    bool labelTakesClicks = true, labelChildrenTakeClicks = false;
    slider.getValueLabel().getInterceptsMouseClicks (labelTakesClicks, labelChildrenTakeClicks);
    EXPECT_FALSE (labelTakesClicks);
    EXPECT_TRUE (labelChildrenTakeClicks); // the typed entry's editor

    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    qvtest::drag (slider, centre, centre.translated (0.0f, -6.0f));
    const double up = controller.getTempo();
    EXPECT_GT (up, 120.0);
    EXPECT_FALSE (slider.getValueLabel().isBeingEdited());
    qvtest::drag (slider, centre, centre.translated (0.0f, 6.0f));
    EXPECT_LT (controller.getTempo(), up);

    auto& button = controller.getButton();
    EXPECT_EQ (button.getButtonText(), "TAP");
    EXPECT_EQ (button.getTooltip(), "Tap to calculate tempo");
    const double before = controller.getTempo();
    qvtest::click (button, button.getLocalBounds().getCentre().toFloat());
    const double first = controller.getLastTapTime();
    EXPECT_GT (first, 0.0);
    EXPECT_DOUBLE_EQ (controller.getTempo(), before);
    qvtest::click (button, button.getLocalBounds().getCentre().toFloat());
    const double interval = controller.getLastTapTime() - first;
    ASSERT_GT (interval, 0.0);
    if (interval <= 2000.0)
    {
        EXPECT_NEAR (controller.getTempo(), juce::jlimit (40.0, 240.0, 60000.0 / interval), 0.005);
    }
}

// Geometry follows the archive's scale; the body is the dark rounded panel.
TEST_F (TapTempo, LayoutFollowsTheGuiScale)
{
    qvtest::TempFolder folder;
    folder.writeText ("x.txt", "x");
    jSimpleArchiveDirectory archive (folder.folder().getFullPathName());
    archive.setScale (2.0);

    StandaloneTempoController controller (&listener, &archive);
    controller.setSize (152, 40);
    EXPECT_EQ (controller.getGuiScale(), 2.0);
    EXPECT_EQ (controller.getSlider().getBounds(), juce::Rectangle<int> (0, 0, 84, 40));
    EXPECT_EQ (controller.getButton().getBounds(), juce::Rectangle<int> (88, 6, 64, 28));
    EXPECT_FLOAT_EQ (controller.getSlider().getValueLabel().getFont().getHeight(), 24.0f);

    const auto shot = qvtest::snapshot (controller);
    EXPECT_EQ (qvtest::pixel (shot, 86, 20), juce::Colour (0xFF26262A));
    // The slider's bar and outline are invisible: only panel and text show.
    EXPECT_EQ (qvtest::pixel (shot, 3, 20), juce::Colour (0xFF26262A));
    // The button's outline is the light rounded rectangle, one scale step in.
    EXPECT_GT (qvtest::brightness (shot, 88 + 20, 6 + 2), 0.45f);
}
} // namespace
} // namespace taptempo_tests
