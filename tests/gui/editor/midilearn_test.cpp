#include "gui/editor/midilearndialog.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "presets/simplearchive.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <map>

namespace midilearn_tests
{
namespace
{

namespace
{
// A module whose view has a continuous control "Gain" (0..10) and a toggle
// "Boost", as the module view would report them.
class viewedModule : public jcModule
{
public:
    using jcModule::jcModule;

protected:
    // Stands in for a built view, so a mapping can take its target type and range from here. A
    // name other than the two known ones gives no binding, which is how a later test gets a
    // parameter that cannot be mapped.
    std::optional<qv::ControlBinding> findControlBinding (const juce::String& parameter) override
    {
        qv::ControlBinding b;
        if (parameter == "Gain")
        {
            b.targetType = qv::targetContinuous;
            b.fMin = 0.0;
            b.fMax = 10.0;
            b.fTipMax = 10.0;
            return b;
        }
        if (parameter == "Boost")
        {
            b.targetType = qv::targetToggle;
            b.integerBinding = true;
            b.iMax = 1;
            return b;
        }
        return std::nullopt;
    }
};

// Places the messages at sample positions 0, 1, 2 and so on, so their order in the buffer is the
// order of the list.
juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    int at = 0;
    for (const auto& m : messages)
        b.addEvent (m, at++);
    return b;
}
} // namespace

class MidiLearnDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here leaves SetUp at once and the test body is not run, but TearDown
        // still is, so TearDown must cope with members that were never made.
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        window = std::make_unique<qvtest::TestWindow> (editor);

        // The smallest network used here: the input circuit and the output circuit share node "a".
        // The folder has to be written before the archive below is opened on it.
        folder.writeText ("module/circuitnetwork.xml",
                          "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/>"
                          "</circuit><circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"a\"/>"
                          "</circuit></circuitnetwork>");
        engine = std::make_unique<jcEngine> (&host);
        // The module is built for this engine but belongs to it only after the insertion below;
        // from then on the fixture's pointer is a plain observer.
        module = new viewedModule (engine.get(), new jSimpleArchiveDirectory (folder.file ("module").getFullPathName()),
                                   {}, {}, "22222222-bbbb-4000-8000-000000000001", 0, 0, false);
        engine->insertModuleInList (module, qv::kChainA, qv::kStomps, -1, false);
        ASSERT_TRUE (engine->containsModule (module));
    }

    void TearDown() override
    {
        // Removes dialogs that a failed test left open. Deleting a child also takes it out of its
        // parent, so counting down keeps the remaining indices valid.
        for (int i = editor.getNumChildComponents(); --i >= 0;)
            delete editor.getChildComponent (i);
        // Messages already posted are delivered while the window, the engine and the module still
        // exist.
        qvtest::pump (30);
        window.reset();
        engine.reset();
        lookAndFeel.remove();
    }

    // The returned raw pointer is good only until the dialog closes and the loop has run. The safe
    // pointer kept beside it turns null at that moment, and the tests use that as the sign that
    // the dialog is gone.
    midimapping* open (const juce::String& parameter, int kind)
    {
        auto* d = new midimapping (module, &editor, &listener, parameter, kind);
        dialog = d;
        return d;
    }

    // Waits (by the dialog's own timer) until the poll took a message.
    bool waitUntilTaken() { return qvtest::pumpUntil ([this] { return dialog != nullptr && ! dialog->isWaiting(); }, 2000); }

    // Learning is on and no message has been taken yet. After a capture the active flag alone
    // would still be true, so both flags are needed.
    bool armed() const { return engine->midiLearnActive.load() && ! engine->midiLearnCaptured.load(); }

    // Counts over the whole test, since the recorder is not cleared between dialogs: a third
    // dialog closed in one test brings the count to 3.
    int countSaid (const juce::String& name) const
    {
        int n = 0;
        for (const auto& m : listener.messages)
            n += m.name == name ? 1 : 0;
        return n;
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::ownerStandIn editor { 800, 600, juce::Colours::white };
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::recordingListener listener;
    qvtest::TempFolder folder;
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    viewedModule* module = nullptr; // owned by the engine
    juce::Component::SafePointer<midimapping> dialog;
};

TEST (MidiLearnKindText, NamesTheSuitableMidiControlForEachKind)
{
    // Kinds 0 to 3 have their own text. The values just outside that range, 4 and -1, must both
    // fall through to the error text.
    const std::pair<int, const char*> cases[] = {
        { 0, "The \"Gain\" parameter is \"continuous\" (rotary or slider) controller and probably requires a BEND or CC "
             "type midi control." },
        { 1, "The \"Gain\" parameter is a \"switch\" and probably requires a NOTE or CC type of midi control." },
        { 2, "The \"Gain\" parameter is a \"momentary button\" and probably requires a NOTE or CC type of midi control. "
             "Each incoming MIDI event will activate this GUI element." },
        { 3, "The \"Gain\" parameter is a \"toggle\" and probably requires a NOTE or CC type of midi control." },
        { 4, "Error. The \"Gain\" parameter is a unknown!" },
        { -1, "Error. The \"Gain\" parameter is a unknown!" },
    };
    for (const auto& [kind, text] : cases)
        EXPECT_EQ (midimapping::kindText ("Gain", kind), juce::String (text)) << kind;
}

// Opening arms the engine and lays the labels out; the 100 ms poll, not the
// MIDI intake, updates the dialog.
TEST_F (MidiLearnDialog, OpensArmedAndShowsWhatTheTimerFinds)
{
    engine->midiLearnCaptured = true; // left over from elsewhere: opening clears it
    auto* d = open ("Gain", midimapping::continuousControl);
    EXPECT_TRUE (armed());
    EXPECT_TRUE (d->isWaiting());
    EXPECT_EQ (d->getStatusLabel().getText(), "Awaiting MIDI input...");
    EXPECT_EQ (d->getInstructionLabel().getText(),
               "Please activate the MIDI controller you wish to map to this Quorvane GUI controller.");
    EXPECT_EQ (d->getKindLabel().getText(), midimapping::kindText ("Gain", 0));
    EXPECT_EQ (d->getErrorLabel().getText(), "");
    EXPECT_EQ (d->getStatusLabel().getBounds(), juce::Rectangle<int> (80, 68, 416, 24));
    EXPECT_EQ (d->getInstructionLabel().getBounds(), juce::Rectangle<int> (0, 8, 568, 24));
    EXPECT_EQ (d->getKindLabel().getBounds(), juce::Rectangle<int> (64, 128, 440, 48));
    EXPECT_EQ (d->getErrorLabel().getBounds(), juce::Rectangle<int> (80, 36, 408, 24));
    // Fitted to the labels: their union's far edges plus its near offsets.
    EXPECT_EQ (d->getWidth(), 568);
    // The four labels together span x 0 to 568 and y 8 to 176: the instruction label gives the
    // left, top and right edges, the kind label the bottom one (128 + 48). Adding the near offsets
    // gives 568 + 0 wide and 176 + 8 = 184 high.
    EXPECT_EQ (d->getHeight(), 8 + 176);
    EXPECT_FLOAT_EQ (d->getStatusLabel().getFont().getHeight(), 20.5f);
    EXPECT_EQ (d->getErrorLabel().findColour (juce::Label::textColourId), juce::Colour (0xFF940000));
    EXPECT_EQ (d->getTitleBar()->getTitle(), "MIDI mapping");

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::pitchWheel (1, 12000) }));
    EXPECT_TRUE (engine->midiLearnCaptured.load());
    EXPECT_EQ (d->getStatusLabel().getText(), "Awaiting MIDI input..."); // the timer has not run yet
    ASSERT_TRUE (waitUntilTaken());

    // A knob takes the pitch wheel.
    EXPECT_EQ (d->getStatusLabel().getText(), "Pitch Bend");
    EXPECT_EQ (d->getInstructionLabel().getText(), "A message was received.");
    EXPECT_FALSE (d->getInstructionLabel().isEnabled());
    EXPECT_FALSE (d->getKindLabel().isEnabled());
    EXPECT_TRUE (d->getLearnedMessage().isPitchWheel());

    const auto shot = qvtest::snapshot (editor);
    qvtest::savePng (shot, qvtest::screenshotFile ("midi_learn_pitch_bend"));

    // "Done" is said during this call, so the count can be checked at once. The dialog itself goes
    // only when the message loop runs, hence the wait that follows.
    d->closeWithDone();
    EXPECT_EQ (countSaid ("Done"), 1);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog == nullptr; }, 1000));
    EXPECT_FALSE (engine->midiLearnActive.load());
    EXPECT_FALSE (engine->midiLearnCaptured.load());

    // The mapping joins two sources: the pitch wheel flag comes from the learned message, the
    // target type and the maximum of 10 from the binding that the module reports for "Gain".
    const auto map = module->getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map[0].param_map, "Gain");
    EXPECT_TRUE (map[0].bIsPitchWheel);
    EXPECT_FALSE (map[0].bIsCC);
    EXPECT_FALSE (map[0].bIsNote);
    EXPECT_EQ (map[0].iTargetType, qv::targetContinuous);
    EXPECT_FLOAT_EQ (map[0].fMax, 10.0f);
}

// A toggle refuses the pitch wheel, keeps waiting with the engine armed
// again, and takes the controller that follows.
TEST_F (MidiLearnDialog, ToggleRefusesPitchBendThenTakesController7)
{
    auto* d = open ("Boost", midimapping::toggleControl);
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::pitchWheel (1, 100) }));
    // The refusal text is the only visible sign that the poll has looked at the message, since the
    // dialog goes on waiting as before.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return d->getErrorLabel().getText().isNotEmpty(); }, 2000));
    EXPECT_EQ (d->getErrorLabel().getText(), "MIDI controller must be CC or Note On");
    EXPECT_TRUE (d->isWaiting());
    EXPECT_TRUE (armed());
    // The refused message must not be kept as the learned one, or closing now would map it.
    EXPECT_FALSE (d->getLearnedMessage().isPitchWheel());
    EXPECT_EQ (d->getStatusLabel().getText(), "Awaiting MIDI input...");

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (3, 7, 64) }));
    ASSERT_TRUE (waitUntilTaken());
    EXPECT_EQ (d->getStatusLabel().getText(), "CC 7");
    // Learning stays captured until the dialog goes: later MIDI changes nothing.
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::noteOn (1, 40, 1.0f) }));
    // The engine still holds controller 7, so the note did not replace the captured message, and
    // it is controller 7 that closing turns into a mapping.
    EXPECT_EQ (engine->getMidiLearnMessage().getControllerNumber(), 7);

    d->closeWithDone();
    qvtest::pump (30);
    const auto map = module->getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_TRUE (map[0].bIsCC);
    EXPECT_EQ (map[0].iWhichNoteOrCC, 7);
    EXPECT_EQ (map[0].iTargetType, qv::targetToggle);
}

// The refusal text goes 50 ticks after the last refusal; a momentary button
// and an unknown kind refuse the wheel the same way, switches take it.
TEST_F (MidiLearnDialog, RefusalTextCountsDownFiftyTicks)
{
    // Kind 1 accepts the wheel and the others refuse it; 9 stands for a kind without a text of its
    // own.
    for (int kind : { 1, 2, 3, 9 })
    {
        SCOPED_TRACE (kind);
        auto* d = open ("Boost", kind);
        engine->receiveMidi (bufferOf ({ juce::MidiMessage::pitchWheel (1, 100) }));
        d->poll(); // by hand, without the loop turning: no timer tick between
        if (kind == 1)
        {
            EXPECT_FALSE (d->isWaiting());
            EXPECT_EQ (d->getStatusLabel().getText(), "Pitch Bend");
            EXPECT_EQ (d->getErrorCountdown(), -1);
        }
        else
        {
            // The poll that refuses sets the counter to 50 without counting down yet. Another 49
            // polls bring it to 1 with the text still shown, and one more clears the text and sets
            // -1, which means no countdown is running.
            EXPECT_EQ (d->getErrorCountdown(), 50);
            for (int i = 0; i < 49; ++i)
                d->poll();
            EXPECT_EQ (d->getErrorCountdown(), 1);
            EXPECT_EQ (d->getErrorLabel().getText(), "MIDI controller must be CC or Note On");
            d->poll();
            EXPECT_EQ (d->getErrorCountdown(), -1);
            EXPECT_EQ (d->getErrorLabel().getText(), "");
        }
        // Each round must end with its dialog gone and the engine disarmed, as the next round
        // opens a new dialog on the same engine. The raw pointer is not used after the pump.
        d->close ({});
        qvtest::pump (20);
        EXPECT_FALSE (engine->midiLearnActive.load());
    }
}

// A note-on becomes a note mapping when the dialog's Close button is
// clicked; a note-off before it is passed over.
TEST_F (MidiLearnDialog, NoteOnIsMappedThroughTheCloseButton)
{
    auto* d = open ("Boost", midimapping::switchControl);
    // Uses note 61 while the accepted note is 60, so a mapping made from the note-off would show
    // up in the number checked at the end.
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::noteOff (1, 61) }));
    d->poll();
    EXPECT_TRUE (d->isWaiting());
    EXPECT_TRUE (armed());
    EXPECT_EQ (d->getStatusLabel().getText(), "Awaiting MIDI input...");

    engine->receiveMidi (bufferOf ({ juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) }));
    ASSERT_TRUE (waitUntilTaken());
    EXPECT_EQ (d->getStatusLabel().getText(), "Note 60");

    auto* close = d->getButtonBar()->getButton (0);
    ASSERT_NE (close, nullptr);
    EXPECT_EQ (close->getButtonText(), "Close");
    // Goes through the real button, so this also checks that Close leads to the same ending as
    // calling closeWithDone directly.
    qvtest::click (*close, close->getLocalBounds().getCentre().toFloat());
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog == nullptr; }, 1000));
    EXPECT_EQ (countSaid ("Done"), 1);

    const auto map = module->getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_TRUE (map[0].bIsNote);
    EXPECT_FALSE (map[0].bIsCC);
    EXPECT_EQ (map[0].iWhichNoteOrCC, 60);
    EXPECT_FALSE (engine->midiLearnActive.load());
}

// Cancelling: closed before anything arrived, nothing is stored, an earlier
// mapping of the name stays, and the engine is disarmed.
TEST_F (MidiLearnDialog, ClosingWhileWaitingStoresNothing)
{
    module->addMidiMapping ("Gain", juce::MidiMessage::controllerEvent (1, 11, 0));
    auto* d = open ("Gain", midimapping::continuousControl);
    // Long enough for the 100 ms timer to tick about twice, which shows that polling without any
    // input leaves the dialog waiting.
    qvtest::pump (250);
    EXPECT_TRUE (d->isWaiting());
    d->closeWithDone();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog == nullptr; }, 1000));
    // The listener hears "Done" for a cancelled dialog too, so the message alone does not tell it
    // whether a mapping was stored.
    EXPECT_EQ (countSaid ("Done"), 1);
    EXPECT_FALSE (engine->midiLearnActive.load());
    EXPECT_FALSE (engine->midiLearnCaptured.load());
    const auto map = module->getMidiMap();
    ASSERT_EQ (map.size(), 1u);
    EXPECT_EQ (map[0].iWhichNoteOrCC, 11);

    // Disarmed, MIDI goes to the parameters again instead of being captured.
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 5) }));
    EXPECT_FALSE (engine->midiLearnCaptured.load());
}

// A parameter without a control on the view gets no mapping; a module that
// left the engine while the dialog was open is not touched; a dialog without
// a module says why nothing can be learned.
TEST_F (MidiLearnDialog, NothingIsStoredWithoutAControlOrAModule)
{
    // The dialog learns the message as usual. The missing binding matters only on closing, where
    // it keeps the mapping from being stored.
    auto* d = open ("Unknown", midimapping::continuousControl);
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 3, 5) }));
    ASSERT_TRUE (waitUntilTaken());
    d->closeWithDone();
    qvtest::pump (30);
    EXPECT_TRUE (module->getMidiMap().empty());

    d = open ("Gain", midimapping::continuousControl);
    engine->receiveMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 4, 5) }));
    ASSERT_TRUE (waitUntilTaken());
    // The dialog was opened with this module and now outlives it. Closing must still say "Done"
    // and let the dialog go, without reaching into the deleted module; the fixture's own pointer
    // is cleared for the same reason.
    engine->deleteModule (module, true);
    module = nullptr;
    d->closeWithDone();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog == nullptr; }, 1000));
    EXPECT_EQ (countSaid ("Done"), 2);

    // With no module there is no engine to arm, so the dialog never starts waiting and shows its
    // error text from the start, yet it closes like the others.
    d = new midimapping (nullptr, &editor, &listener, "Gain", 0);
    dialog = d;
    EXPECT_EQ (d->getEngine(), nullptr);
    EXPECT_FALSE (d->isWaiting());
    EXPECT_TRUE (d->getErrorLabel().getText().isNotEmpty());
    d->closeWithDone();
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return dialog == nullptr; }, 1000));
    EXPECT_EQ (countSaid ("Done"), 3);
}
} // namespace
} // namespace midilearn_tests
