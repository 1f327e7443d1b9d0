// The gig panel on a virtual display: its eight slots in two rows, names and
// hint, clicks (play, delete, browse), tooltips, the pulse, the output EQ
// controls of "gigpanel.xml" and the window's slot refresh from Program
// Change on the audio side.

#include "hosts/standalone/gigpanel.h"
#include "tests/support/buildpaths.h"

#include "engine/engine.h"
#include "engine/presetstore.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/titlebar.h"
#include "hosts/standalone/gigprocessor.h"
#include "presets/sharedfolder.h"
#include "tests/support/guitest.h"

#include "tests/hosts/standalone/standalonetestsupport.h"

#include <gtest/gtest.h>

namespace gigpanel_tests
{
namespace
{

namespace
{
// Supplies the presets that the tests load: bank "b" with ids such as "p1", which a slot then
// shows as "Crunch 1".
class namedStore final : public qvtest::examplePresetStore
{
public:
    namedStore() : examplePresetStore ("b", "Bank", "Crunch ") {}
};

// Stands in for the main window: counts the commands it is sent.
class commandCounter : public juce::Component
{
public:
    // Records the id and does nothing else, so a test has to carry out by hand whatever a real
    // window would do in response, such as refreshing slots.
    void handleCommandMessage (int id) override { received.add (id); }
    juce::Array<int> received;
};

// Stands in for the preset browser: remembers who asked.
class browserStandIn : public jpseudomodaldialog
{
public:
    browserStandIn (juce::Component* owner, genericlistener* l) : jpseudomodaldialog (owner, nullptr, nullptr, "Presets"), chooser (l)
    {
        centreInParent (200, 100);
    }
    // Not owned. A test calls say() on it to play the part of the user picking a preset.
    genericlistener* chooser;
};

// Builds a fresh processor and panel for each test and shows them in a window, so clicks travel
// through real component hit testing. The raw pointers handed out in SetUp point at members of
// this fixture, which is why the order of destruction matters.
class GigPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! qvtest::ensureGui())
            GTEST_SKIP() << "no display";
        // The callback ignores its arguments and always answers with a folder beside the test
        // binary, so the shared folder does not depend on the user's machine.
        qv::initSharedFolderIn (qv::processSharedFolderState(), "Q5", juce::File(),
                                [] (const juce::String&, const juce::String&) { return juce::String (qvtest::binaryPath() + "/shared"); });
        processor = std::make_unique<jAudioProcessorGigEnabled>();
        processor->setPresetStore (&store);
        processor->prepareToPlay (44100.0, 512);
        processor->setWindow (&window);

        editor.setSize (900, 600);
        panel = std::make_unique<gigPanel> (&editor, processor.get(), &window, true);
        // At the editor's origin, panel coordinates equal editor coordinates; centreOf and
        // deleteCornerOf rely on that, since their points are clicked on the editor.
        panel->setBounds (0, 0, 900, 560);
        editor.addAndMakeVisible (*panel);
        shown = std::make_unique<qvtest::TestWindow> (editor);
        qvtest::pump (50);

        qv::TitleBarDialogMakers makers;
        makers.presetBrowser = [this] (juce::Component* owner, jcEngine*, genericlistener* l) -> jpseudomodaldialog* {
            ++browsersOpened;
            return new browserStandIn (owner, l);
        };
        qv::setTitleBarDialogMakers (makers);
    }

    // Also runs when SetUp skipped for lack of a display; the pointers are then still null and
    // resetting them does nothing.
    void TearDown() override
    {
        // The makers are global and the lambda captured this fixture, so leaving it installed
        // would hand a dangling pointer to later tests.
        qv::setTitleBarDialogMakers ({});
        // Window first, then the panel, then the processor the panel was given a pointer to. A
        // deleted panel removes itself from the editor, so deleteAllChildren cannot delete it
        // twice.
        shown.reset();
        panel.reset();
        processor.reset();
        editor.deleteAllChildren();
    }

    juce::Point<float> centreOf (int i) const
    {
        auto* s = panel->getSlot (i);
        return s->getBounds().getCentre().toFloat();
    }
    // deleteRect is relative to the slot, so the slot's position is added to get a point in the
    // panel.
    juce::Point<float> deleteCornerOf (int i) const
    {
        auto* s = panel->getSlot (i);
        return (s->getPosition() + s->deleteRect.getCentre()).toFloat();
    }

    namedStore store;
    commandCounter window;
    juce::Component editor;
    std::unique_ptr<jAudioProcessorGigEnabled> processor;
    std::unique_ptr<gigPanel> panel;
    std::unique_ptr<qvtest::TestWindow> shown;
    int browsersOpened = 0;
};
} // namespace

TEST_F (GigPanelTest, SlotsInTwoRowsTheExitButtonAndTheHint)
{
    // W 900, H 560: c 180, a 36, d 140, b 46.
    for (int k = 0; k < 4; ++k)
    {
        // Columns repeat every c + a = 216, so slot 3 starts at 684 and ends at 864, leaving the
        // same margin of 36 on the right as on the left.
        EXPECT_EQ (panel->getSlot (k)->getBounds(), juce::Rectangle<int> (36 + k * 216, 80, 180, 140)) << k;
        EXPECT_EQ (panel->getSlot (k + 4)->getBounds(), juce::Rectangle<int> (36 + k * 216, 232, 180, 140)) << k;
        EXPECT_EQ (panel->getSlot (k)->getMapName (0), "slot_" + juce::String (k));
    }
    EXPECT_EQ (panel->exitButton.getButtonText(), "Exit Gig Mode");
    // Centred: 342 + 216 / 2 = 450, half of the panel's width.
    EXPECT_EQ (panel->exitButton.getBounds(), juce::Rectangle<int> (342, 168 + 266, 216, 28));
    EXPECT_FALSE (panel->anySlotLoaded());

    // The exit button asks the window to leave gig mode.
    qvtest::click (panel->exitButton, panel->exitButton.getLocalBounds().getCentre().toFloat());
    // The command may arrive through the message loop, so messages are pumped for up to 500 ms;
    // the expectation after it decides the result.
    qvtest::pumpUntil ([this] { return window.received.contains (jAudioProcessorGigEnabled::commandToggleGigMode); }, 500);
    EXPECT_TRUE (window.received.contains (jAudioProcessorGigEnabled::commandToggleGigMode));
}

TEST_F (GigPanelTest, EqControlsOfTheDescriptionReachTheProcessor)
{
    ASSERT_TRUE (panel->descriptionLoaded) << "gigpanel.xml is in the product's GUI archive";
    for (auto* name : { "m_ls_freq", "m_ls_db", "m_eq0_freq", "m_eq0_db", "m_eq0_q", "m_hs_freq", "m_hs_db",
                        "m_bIsPlayingGigSlot" })
        EXPECT_NE (panel->findControl (name), nullptr) << name;

    processor->setEqParameter ("m_eq0_db", 5.0);
    panel->refreshControls (false);
    auto* knob = panel->findControl ("m_eq0_db");
    ASSERT_NE (knob, nullptr);
    EXPECT_DOUBLE_EQ ((double) knob->bindings.front().value, 5.0);

    // What a control sends lands in the EQ.
    knob->bindings.front().value = -2.5;
    // Sends the value already held in the binding, so that has to be set first. Both the parameter
    // and the gain of the peak filter must follow.
    knob->sendValue (false, 0);
    EXPECT_FLOAT_EQ (processor->m_eq0_db, -2.5f);
    EXPECT_FLOAT_EQ ((float) processor->peak.gainDB, -2.5f);
}

TEST_F (GigPanelTest, LoadingPlayingAndDeletingThroughClicks)
{
    // An empty slot opens the browser; its pick loads the slot.
    qvtest::click (editor, centreOf (1));
    ASSERT_EQ (browsersOpened, 1);
    auto* browser = dynamic_cast<browserStandIn*> (panel->getSlot (1)->getBrowser());
    ASSERT_NE (browser, nullptr);
    browser->chooser->say ("load preset", "b", "p1", {});
    qvtest::pump (50);
    EXPECT_EQ (panel->getSlot (1)->getBrowser(), nullptr) << "the browser closes after the pick";
    EXPECT_TRUE (processor->slots[1].hasEngine());
    EXPECT_TRUE (panel->anySlotLoaded());
    // This load bypasses the panel, so the slot is told to refresh itself afterwards.
    ASSERT_TRUE (processor->loadSlot (2, "b", "p2"));
    panel->getSlot (2)->refresh();
    qvtest::pump (50);
    EXPECT_EQ (panel->getSlot (1)->presetName, "Crunch 1");

    // Tooltips name the Program Change number.
    panel->getSlot (1)->moveTo (panel->getSlot (1)->getLocalBounds().getCentre());
    EXPECT_EQ (panel->getSlot (1)->getTipText(),
               "Switch to this preset, by either clicking on it or sending MIDI Program Change 1");
    panel->getSlot (1)->moveTo (panel->getSlot (1)->deleteRect.getCentre());
    EXPECT_EQ (panel->getSlot (1)->getTipText(), "Delete Crunch 1 from this slot.");
    panel->getSlot (6)->moveTo ({ 10, 60 });
    EXPECT_EQ (panel->getSlot (6)->getTipText(), "Load a preset into this slot.");
    EXPECT_EQ (panel->getSlot (6)->getTipDelayMs(), 1000);
    // The last move left slot 1's pointer on its delete area, so this is the delay there, against
    // one second over the empty slot 6.
    EXPECT_EQ (panel->getSlot (1)->getTipDelayMs(), 0);

    // Playing slot 2, then clicking slot 1 marks 2 for re-preparation.
    qvtest::click (editor, centreOf (2));
    EXPECT_EQ (processor->requestedSlot.load(), &processor->slots[2]);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer none;
    buffer.clear();
    // A click only stores a request. This block runs between the two clicks so that slot 2 is
    // playing when slot 1 is asked for.
    processor->processBlock (buffer, none);
    qvtest::click (editor, centreOf (1));
    EXPECT_EQ (processor->pendingPrepareSlot.load(), 2);
    EXPECT_EQ (processor->requestedSlot.load(), &processor->slots[1]);
    processor->processBlock (buffer, none);
    processor->preparePendingSlot();
    EXPECT_EQ (processor->pendingPrepareSlot.load(), -1);

    // Clicking the playing slot again changes nothing.
    processor->pendingPrepareSlot.store (-1);
    qvtest::click (editor, centreOf (1));
    EXPECT_EQ (processor->pendingPrepareSlot.load(), -1);

    // The cross of the playing slot deletes it and the main engine plays.
    qvtest::click (editor, deleteCornerOf (1));
    EXPECT_FALSE (processor->slots[1].hasEngine());
    // Checked without another processBlock: the deletion itself must move playback off the slot
    // before its engine goes.
    EXPECT_EQ (processor->currentSlot.load(), processor->getMainSlot());
    EXPECT_TRUE (panel->getSlot (1)->presetId.isEmpty());
    EXPECT_TRUE (processor->slots[2].hasEngine());
}

TEST_F (GigPanelTest, ProgramChangeReachesTheWindowAndThePulseCycles)
{
    ASSERT_TRUE (processor->loadSlot (3, "b", "p3"));
    window.received.clear();
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer pc;
    pc.addEvent (juce::MidiMessage::programChange (1, 3), 0);
    processor->processBlock (buffer, pc);
    // No messages have been pumped yet, so a command delivered directly from processBlock would
    // already show up here.
    EXPECT_TRUE (window.received.isEmpty()) << "the audio side only raises a flag";
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return window.received.contains (42); }, 1000));

    // The window's refresh makes the slot active; the ring restarts every
    // 26 ticks.
    auto* slot = panel->getSlot (3);
    slot->active = true;
    slot->pulsePhase = 0.0;
    int ticks = 0;
    do
    {
        // Ticks the timer by hand instead of waiting. The phase starts at 0, hence the check after
        // the tick, and the cap of 100 ends the loop if the phase never returns to exactly 0.
        slot->timerHook (gigSlot::pulseTimerId);
        ++ticks;
    } while (slot->pulsePhase != 0.0 && ticks < 100);
    EXPECT_EQ (ticks, 26);

    for (int i = 0; i < 8; ++i)
        panel->getSlot (i)->refresh();
    slot->pulsePhase = 0.6;
    editor.repaint();
    qvtest::pump (100);
    // The brightness samples at x = 450 fall in the gap between the second column, ending at 432,
    // and the third, starting at 468. At y = 2 and y = 550 they also miss the exit button, so only
    // the background is compared.
    const auto image = qvtest::snapshot (editor);
    EXPECT_TRUE (qvtest::savePng (image, qvtest::screenshotFile ("gigpanel")));
    // The loaded slot is filled, the panel's gradient darkest at the top.
    EXPECT_LT (qvtest::brightness (image, 450, 2), qvtest::brightness (image, 450, 550));
}
} // namespace
} // namespace gigpanel_tests
