/*
 * Checks module views against a running engine: what a message, a drag, a posted command or a MIDI
 * controller does to the module, the sound and the screen. The fixture inserts a module, asks it
 * for its view and shows that view inside the owner window. Parameter changes are queued, so tests
 * deliver them before reading a value, which valueOf does in one step. Posted commands, dialogs
 * and MIDI learning take effect in the message loop, so the tests pump it until the expected state
 * appears. One test builds a module with no engine, and the last two check file chooser results
 * without any view.
 */
#include "gui/editor/moduleview.h"

#include "circuits/framework/showalert.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/filebrowser.h"
#include "gui/editor/midilearndialog.h"
#include "engine/modulelibrary.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/support/guitest.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace moduleview_tests
{
namespace
{

namespace
{
constexpr const char* pedalUuid = "22eb5fc0-3cfe-4c78-89f4-05e06620dbc9"; // Green Overdrive
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9";   // British Crunch Amp
// Stands as the neighbour in the test that moves and deletes modules, so that a change of order
// can be seen.
constexpr const char* thruUuid = "194cea47-04e0-431b-b768-0c75d2698897";

// The smallest network used here: input and output sit on the same node "a", with no circuit
// between them. The test that uses it is about view files and state, not sound.
const char* ioNetwork = "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/>"
                        "</circuit><circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"a\"/>"
                        "</circuit></circuitnetwork>";

// The process-wide module library (the bundled modules among others) is
// filled before any test by the environment in enginegui_test.cpp.

juce::String panelXml (int width, int height)
{
    // The panel has a size and no controls. Giving each file its own width lets a test tell from
    // the view's width which file was read.
    return "<jControlPanel cx=\"" + juce::String (width) + "\" cy=\"" + juce::String (height) + "\"/>";
}
} // namespace

// A real engine over the built shared folder, with the bundled modules, the
// built GUI archives and the editor library's view factory; the views live
// in a window.
class ModuleViewTest : public qvtest::bundledEngineTest
{
protected:
    // Gives each test an engine with the bundled modules and a shown owner window of 900 by 700. A
    // missing library entry stops the test here rather than at a null module later.
    void SetUp() override
    {
        // Set ahead of the base SetUp, so that the choice is already in place while the base
        // builds the fixture.
        withGuiArchives = true;
        bundledEngineTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the code below would carry on with a half-built fixture.
        if (HasFatalFailure())
            return;
        ASSERT_NE (jKnownPluginList::findModule (pedalUuid), nullptr) << "the module library holds the bundled modules";
        showOwner (900, 700);
    }

    jcModule* insert (const char* uuid, int subChain = qv::kStomps)
    {
        return engine->insertModule (uuid, qv::kChainA, subChain, {}, {}, {}, -1, false, false);
    }

    // Asks the module for its view and shows it in the owner window. For the pedal module,
    // automatic true gives the rack view (kind 1) and false the pedal look (kind 0). A module that
    // already has a view returns that one, so deleteGUI must come first to change the kind. The
    // result is null when there is no view or it is of another type.
    jModuleGUI* viewOf (jcModule* module, bool automatic = true)
    {
        auto* c = module->createGUI (&owner, automatic);
        if (c == nullptr)
            return nullptr;
        owner.addAndMakeVisible (c);
        return dynamic_cast<jModuleGUI*> (c);
    }

    // The module's parameter after the parameter thread has delivered.
    double valueOf (jcModule* module, const char* name)
    {
        // Delivers the queued changes on the calling thread, since a read straight after a message
        // could still see the old value. Because of this, a wait loop that calls valueOf also
        // drives the delivery it is waiting for.
        engine->runParameterWork();
        return static_cast<double> (module->getMessageValue (name));
    }
};

TEST_F (ModuleViewTest, BuildsFromTheModulesDescriptionWithItsControls)
{
    auto* module = insert (pedalUuid);
    ASSERT_NE (module, nullptr);
    auto* view = viewOf (module);
    ASSERT_NE (view, nullptr);

    EXPECT_EQ (view->getViewKind(), 1) << "the archive holds gui_rack.xml";
    // The cast selects the hooks base of the view, which is what the module hands out. With
    // several base classes that address can differ from the view's own.
    EXPECT_EQ (module->getGUI(), static_cast<jcModuleViewHooks*> (view));
    EXPECT_EQ (module->createGUI (&owner, true), view) << "a second call returns the same view";
    EXPECT_EQ (view->getBaseName(), module->getBaseGuiDescriptionName());
    EXPECT_EQ (view->getEntryName(), module->getGuiDescriptionName());

    const auto xml = module->getArchive()->readXml (view->getEntryName(), true);
    ASSERT_NE (xml, nullptr);
    // Guards the next check: a missing cx attribute reads as 0, and a view of width 0 would then
    // pass the comparison.
    EXPECT_GT (view->getWidth(), 0);
    // The expected width is cx times the archive's scale, cut to a whole number in the same way as
    // the cast does it.
    EXPECT_EQ (view->getWidth(), (int) (xml->getIntAttribute ("cx") * guiArchives.product->getScale()));
    EXPECT_NE (view->findControlByMapName ("fDrive", false), nullptr);
    EXPECT_EQ (view->findControlByMapName ("fdrive", false), nullptr) << "names compare exactly";

    // The binding the module records for automation and MIDI.
    const auto binding = view->findControlBinding ("fDrive");
    ASSERT_TRUE (binding.has_value());
    EXPECT_EQ (binding->targetType, qv::targetContinuous);
    EXPECT_DOUBLE_EQ (binding->fMin, 0.0);
    EXPECT_DOUBLE_EQ (binding->fMax, 10.0);
    EXPECT_FALSE (view->findControlBinding ("nothing").has_value());

    // Deleting the view elsewhere tells the module.
    module->deleteGUI();
    // The view is gone from here on, so the pointer held above must not be used again.
    EXPECT_EQ (module->getGUI(), nullptr);
}

// Follows a mouse drag all the way: the knob moves, the parameter rises, the output gets louder
// and the preset counts as modified. The level is measured before and after with the same tone, so
// only the knob can account for a clear difference.
TEST_F (ModuleViewTest, DraggingAKnobThroughThePeerChangesTheParameterAndTheSound)
{
    auto* module = insert (pedalUuid);
    auto* view = viewOf (module, false);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getViewKind(), 0) << "the module's own look is the pedal";
    auto* knob = view->findControlByMapName ("fLevel", false);
    ASSERT_NE (knob, nullptr);
    qvtest::pump (30);

    // A guitar-like tone through the engine, in blocks, as the audio
    // thread plays it; the level of its second half.
    engine->setSampleRate (48000.0f);
    engine->prepare();
    auto level = [this] {
        // Plays 94 blocks of 512 samples, 48128 in all or about one second at 48 kHz, and returns
        // the root mean square of blocks 47 to 93. The first half is left out so that start-up and
        // parameter changes can settle. The phase runs on across blocks; restarting it in each
        // block would add clicks to the measurement.
        std::vector<float> buffer (512);
        double sum = 0.0, phase = 0.0;
        int counted = 0;
        for (int block = 0; block < 94; ++block)
        {
            for (auto& x : buffer)
            {
                x = static_cast<float> (0.2 * std::sin (phase));
                phase += juce::MathConstants<double>::twoPi * 196.0 / 48000.0;
            }
            // The same array serves as input and output, so the engine overwrites the tone in
            // place. The second channel is null, which makes this a mono run.
            float* channels[2] = { buffer.data(), nullptr };
            engine->processBlock (channels, channels, 512);
            if (block >= 47)
                for (float x : buffer)
                {
                    sum += static_cast<double> (x) * x;
                    ++counted;
                }
        }
        return std::sqrt (sum / std::max (1, counted));
    };
    // Delivers what inserting the module left in the queue, so that the first measurement isn't
    // made while values are still arriving.
    engine->runParameterWork();
    const double quieter = level();

    const double before = valueOf (module, "fLevel");
    const int modifiedBefore = engine->getChangeCounter();
    const auto centre = knob->getBounds().getCentre().toFloat();
    // Dragging 80 pixels upwards raises the value, as y grows downwards on screen.
    qvtest::drag (*view, centre, centre.translated (0.0f, -80.0f));
    // The result of the wait is not used; the check on the next line fails if the time ran out.
    qvtest::pumpUntil ([&] { return valueOf (module, "fLevel") > before + 0.5; }, 1000);
    EXPECT_GT (valueOf (module, "fLevel"), before + 0.5);
    engine->runParameterWork();
    const double louder = level();
    // Needed beside the ratio below: with a silent first run, any output at all in the second
    // would count as louder.
    EXPECT_GT (quieter, 1e-4) << "the pedal plays";
    EXPECT_GT (louder, quieter * 1.2) << "turning the level up makes it louder";
    EXPECT_GT (engine->getChangeCounter(), modifiedBefore) << "every message marks the preset modified";
    EXPECT_TRUE (engine->isPresetModified());
}

TEST_F (ModuleViewTest, TheViewKindComesFromTheArchiveAndNamesFromTheState)
{
    qvtest::TempFolder folder;
    folder.writeText ("m/circuitnetwork.xml", ioNetwork);
    folder.writeText ("m/gui_pedal.xml", panelXml (100, 80));
    folder.writeText ("m/gui_pedal_C2.xml", panelXml (120, 80));
    // Made with a null engine, straight from a folder. It is declared before the views and after
    // the folder, so the views are destroyed first, then the module, and the files go last.
    auto module = std::make_unique<jcModule> (nullptr, new jSimpleArchiveDirectory (folder.file ("m").getFullPathName()),
                                              juce::ValueTree(), juce::MemoryBlock(),
                                              "33333333-cccc-4000-8000-000000000001", 0, 0, false);
    // Channel 2 makes the view look for its base name with _C2 before the extension: gui_pedal.xml
    // becomes gui_pedal_C2.xml.
    module->getStateTree().setProperty ("CHANNEL", 2, nullptr); // an integer, as a preset stores it

    // A kind of -1 leaves the choice to the view, which goes by the files in the archive. The
    // tests below make a new view after each change of state, once the block before has destroyed
    // the old one.
    auto make = [&] { return std::make_unique<jModuleGUI> (module.get(), module->getArchive(), -1, &owner, false); };
    {
        auto view = make();
        EXPECT_EQ (view->getViewKind(), 0) << "no gui_rack.xml: the pedal view";
        EXPECT_EQ (view->getBaseName(), "gui_pedal.xml");
        EXPECT_EQ (view->getEntryName(), "gui_pedal_C2.xml");
        // 120 is the width in the _C2 file; reading the base file would have given 100.
        EXPECT_EQ (view->getWidth(), 120);
        EXPECT_TRUE (view->getBackgroundName().isEmpty());
    }

    // Stored under the base name, a customisation applies to every view;
    // under the entry name it wins for that view.
    module->setStateProperty ("cb_gui_pedal.xml", "base.jpg");
    module->setStateProperty ("ck_gui_pedal.xml", "knob base");
    // These three keys carry no view name, unlike the cb_ and ck_ keys that end in a file name, so
    // they have no separate value per view.
    module->setStateProperty ("ck_from", "knob_round_m");
    module->setStateProperty ("ck_back", "ring.bg.png");
    module->setStateProperty ("text_and_vector_colour", "ff102030");
    {
        auto view = make();
        EXPECT_EQ (view->getBackgroundName(), "base.jpg");
        EXPECT_EQ (view->getKnobName(), "knob base");
        EXPECT_EQ (view->getKnobFrom(), "knob_round_m");
        EXPECT_EQ (view->getKnobBackground(), "ring.bg.png");
        EXPECT_EQ (view->getTextAndVectorColour(), "ff102030");
        // The pair used for swapping filmstrips is filled from the state as well: the strip to
        // replace comes from ck_from, its replacement from the knob name.
        EXPECT_EQ (view->substituteFilmstripFrom, "knob_round_m");
        EXPECT_EQ (view->substituteFilmstripTo, "knob base");
    }
    // The base keys are still set, so this shows the order of the lookup: the entry name
    // gui_pedal_C2.xml is preferred to gui_pedal.xml.
    module->setStateProperty ("cb_gui_pedal_C2.xml", "entry.jpg");
    module->setStateProperty ("ck_gui_pedal_C2.xml", "knob entry");
    {
        auto view = make();
        EXPECT_EQ (view->getBackgroundName(), "entry.jpg");
        EXPECT_EQ (view->getKnobName(), "knob entry");
    }

    // A view kind given is kept; a module without an engine answers empty.
    auto view = std::make_unique<jModuleGUI> (module.get(), module->getArchive(), 2, &owner, false);
    EXPECT_EQ (view->getViewKind(), 2);
    EXPECT_TRUE (view->ask ("cpuusage").isVoid());
    EXPECT_TRUE (view->ask ("jControl", "global_reverb_mix").isVoid());
    EXPECT_FALSE (view->isPluginInstance());
    // Called directly instead of posted, so that the command runs here, while the module and the
    // view still exist.
    view->handleCommandMessage (jModuleGUI::resetModuleCommand); // nothing without an engine
}

TEST_F (ModuleViewTest, TheGlobalReverbMixSwitchesTheReverbAtOneHundredth)
{
    auto* view = viewOf (insert (pedalUuid));
    ASSERT_NE (view, nullptr);
    struct Case
    {
        bool enabledBefore;
        double mix;
        bool enabledAfter;
    };
    // The limit itself counts as off: 0.01 switches the reverb off and 0.02 switches it on. The
    // last two cases start in the state they should end in, so they catch a switch that merely
    // toggles.
    const Case cases[] = { { true, 0.01, false }, { false, 0.02, true }, { true, 0.5, true }, { false, 0.0, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        // Sets the starting state anew for each case; otherwise the outcome of the case before
        // would carry over.
        engine->setGlobalSetting ("global_reverb_enable", c.enabledBefore, true, true);
        view->say ("jControl", "global_reverb_mix", c.mix);
        EXPECT_NEAR (static_cast<double> (engine->getGlobalSetting ("global_reverb_mix")), c.mix, 1e-9);
        EXPECT_EQ (static_cast<bool> (engine->getGlobalSetting ("global_reverb_enable")), c.enabledAfter);
        EXPECT_NEAR (static_cast<double> (view->ask ("jControl", "global_reverb_mix")), c.mix, 1e-9);
    }
}

TEST_F (ModuleViewTest, AnswersMappingsAutomationAndModuleValues)
{
    auto* module = insert (pedalUuid);
    auto* view = viewOf (module);
    ASSERT_NE (view, nullptr);

    // The factory preset maps the drive; the view's messages drop that.
    view->say ("remove midi mapping", "fDrive");
    view->say ("remove automation type", "fDrive");
    EXPECT_EQ (view->ask ("get midi automation string", "fDrive").toString(), "");
    // The text names the controller or note number but not the channel, value or velocity. The
    // mappings are not removed between rounds, so each answer has to show the one added last.
    const std::pair<juce::MidiMessage, const char*> mappings[] = {
        { juce::MidiMessage::controllerEvent (1, 7, 0), "CC (7)" },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), "Note (60)" },
        { juce::MidiMessage::pitchWheel (1, 8192), "Pitch wheel" },
    };
    for (const auto& [message, text] : mappings)
    {
        module->addMidiMapping ("fDrive", message);
        EXPECT_EQ (view->ask ("get midi automation string", "fDrive").toString(), juce::String (text));
    }
    view->say ("remove midi mapping", "fDrive");
    EXPECT_EQ (view->ask ("get midi automation string", "fDrive").toString(), "");
    EXPECT_EQ (view->ask ("get midi automation string", "nothing").toString(), "");

    EXPECT_EQ (static_cast<int> (view->ask ("jControl", "midi_mapping_enabled")), 1);
    EXPECT_NEAR (static_cast<double> (view->ask ("jControl", "fDrive")), valueOf (module, "fDrive"), 1e-9);

    // Automation records through the view; a host move reaches the module.
    EXPECT_TRUE (view->ask ("get automation type", "fDrive").isVoid());
    // Records the parameter under automation type 3, the number by which the host's move below
    // finds it.
    view->say ("set automation type", "fDrive", 3, 5.0);
    EXPECT_EQ (static_cast<int> (view->ask ("get automation type", "fDrive")), 3);
    view->automationValueChanged (3, 1.0f);
    // The host sends a position from 0 to 1, which is spread over the knob's range of 0 to 10: 1.0
    // gives 0 + 1.0 * 10 = 10.
    EXPECT_NEAR (valueOf (module, "fDrive"), 10.0, 1e-6);
    view->say ("remove automation type", "fDrive");
    EXPECT_TRUE (view->ask ("get automation type", "fDrive").isVoid());

    // Ordinary control values go to the module.
    view->say ("jControl", "fDrive", 2.5);
    EXPECT_NEAR (valueOf (module, "fDrive"), 2.5, 1e-9);
}

TEST_F (ModuleViewTest, TheEnableSwitchTellsTheHostTheStateItSwitchesTo)
{
    auto* module = insert (pedalUuid);
    auto* view = viewOf (module);
    ASSERT_NE (view, nullptr);
    view->say ("set automation type", "MODULE_ENABLE", 4, 1);
    ASSERT_EQ (module->getAutomationType ("MODULE_ENABLE"), 4);
    ASSERT_TRUE (module->isEnabled());
    // Whatever the control sends, an enabled module is switched off.
    view->automationValueChanged (4, 0.8f);
    engine->runParameterWork();
    // Starts outside the range of 0 to 1, so a value that was never written can't pass for the
    // expected 0.
    float recorded = -1.0f;
    ASSERT_TRUE (module->getAutomationValue (4, recorded));
    // The module was enabled, so the switch leads to disabled and 0 is recorded, even though the
    // control sent 0.8.
    EXPECT_FLOAT_EQ (recorded, 0.0f);
}

TEST_F (ModuleViewTest, OnlyOpaqueArtworkTakesTheMouse)
{
    auto* view = viewOf (insert (pedalUuid));
    ASSERT_NE (view, nullptr);
    juce::Image art (juce::Image::ARGB, 20, 10, true);
    // Columns 0 to 9 get alpha 160 and columns 10 to 19 get 161, which puts the limit between two
    // neighbouring values: a click needs more than 160.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            art.setPixelAt (x, y, juce::Colour ((juce::uint8) 200, 10, 10, (juce::uint8) (x < 10 ? 160 : 161)));
    view->backgroundImage = art;
    EXPECT_FALSE (view->hitTest (5, 5)) << "alpha 160 lets the click through";
    EXPECT_TRUE (view->hitTest (15, 5));
    // The artwork is 20 pixels wide, so 25 and -1 lie beyond its edges and must miss without
    // reading a pixel there.
    EXPECT_FALSE (view->hitTest (25, 5));
    EXPECT_FALSE (view->hitTest (-1, 5));

    view->backgroundImage = {};
    // The same point was a hit a moment ago; with no image there is nothing to hit.
    EXPECT_FALSE (view->hitTest (15, 5));
}

TEST_F (ModuleViewTest, CommandsDeleteMoveAndReloadTheModule)
{
    auto* first = insert (pedalUuid);
    auto* second = insert (thruUuid);
    ASSERT_NE (second, nullptr);
    auto* view = viewOf (first);
    ASSERT_NE (view, nullptr);

    // Gaps are counted while the module is still in its old place. With two modules, gap 2 is the
    // end of the list; once the module has left index 0, it lands at index 1.
    view->say ("Move module", 2); // into the gap after the second
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kStomps, 1), first);
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kStomps, 0), second);

    // Copied now because the reset replaces the module; after that, first serves only for
    // comparing addresses.
    const auto firstUuid = first->getUuid();
    // Posting returns at once and the command runs later from the message loop, so the wait below
    // has to pump. The reset replaces the module, so the old view must not be used after it.
    view->postCommandMessage (jModuleGUI::resetModuleCommand);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getModule (qv::kChainA, qv::kStomps, 1) != first; }, 1000));
    auto* reloaded = engine->getModule (qv::kChainA, qv::kStomps, 1);
    ASSERT_NE (reloaded, nullptr);
    EXPECT_EQ (reloaded->getUuid(), firstUuid) << "the same type, in place";

    // The new module has no view yet, so one is made to carry the delete command.
    auto* again = viewOf (reloaded);
    ASSERT_NE (again, nullptr);
    again->postCommandMessage (jModuleGUI::deleteModuleCommand);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return engine->getNumModules (qv::kChainA, qv::kStomps) == 1; }, 1000));
    EXPECT_EQ (engine->getModule (qv::kChainA, qv::kStomps, 0), second);
}

TEST_F (ModuleViewTest, CreateMidiMappingOpensTheLearnDialogOverTheOwner)
{
    auto* view = viewOf (insert (pedalUuid));
    ASSERT_NE (view, nullptr);
    view->say ("create midi mapping", "fDrive", 0);
    // Looks first one level down, for a dialog inside a container, and then among the owner's
    // direct children.
    midimapping* dialog = nullptr;
    for (auto* c : owner.getChildren())
        for (auto* inner : c->getChildren())
            if (auto* d = dynamic_cast<midimapping*> (inner))
                dialog = d;
    if (dialog == nullptr)
        for (auto* c : owner.getChildren())
            if (auto* d = dynamic_cast<midimapping*> (c))
                dialog = d;
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (engine->midiLearnActive.load());
    // This pointer becomes null when the dialog is deleted, whereas a plain pointer could not show
    // that it has gone.
    juce::Component::SafePointer<midimapping> safe (dialog);
    dialog->closeWithDone();
    qvtest::pump (30);
    EXPECT_EQ (safe, nullptr);
    EXPECT_FALSE (engine->midiLearnActive.load());
}

// What a player does: "MIDI learn" on the knob, a turn of the controller,
// and from then on the controller moves the knob and the sound.
TEST_F (ModuleViewTest, ALearnedControllerMovesTheKnob)
{
    auto* module = insert (pedalUuid);
    auto* view = viewOf (module);
    ASSERT_NE (view, nullptr);
    auto* knob = view->findControlByMapName ("fDrive", false);
    ASSERT_NE (knob, nullptr);
    view->say ("create midi mapping", "fDrive", knob->getValueKind());
    midimapping* dialog = nullptr;
    // A lambda can't call itself by name through auto, hence the std::function captured by
    // reference. It searches the whole tree below the owner, so the depth at which the dialog sits
    // doesn't matter.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c) {
        for (auto* child : c.getChildren())
        {
            if (auto* d = dynamic_cast<midimapping*> (child))
                dialog = d;
            find (*child);
        }
    };
    find (owner);
    ASSERT_NE (dialog, nullptr);

    juce::MidiBuffer turn;
    // Controller 21 is what should be learned. The value 40 only makes it an ordinary movement and
    // plays no part in the checks.
    turn.addEvent (juce::MidiMessage::controllerEvent (1, 21, 40), 0);
    engine->receiveMidi (turn);
    // The engine takes the message at once, but the dialog shows it only after the message loop
    // has run. Closing it earlier could end the learning with nothing learned.
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialog->getLearnedMessage().isController(); }, 2000));
    juce::Component::SafePointer<midimapping> open (dialog);
    dialog->closeWithDone();
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return open == nullptr; }, 1000));
    EXPECT_EQ (view->ask ("get midi automation string", "fDrive").toString(), "CC (21)");

    midimapentry learned;
    for (const auto& record : module->getMidiMap())
        if (record.param_map == "fDrive")
            learned = record;
    ASSERT_TRUE (learned.bIsCC);
    EXPECT_EQ (learned.iWhichNoteOrCC, 21);
    // The limits are read from the learned entry, so the test doesn't depend on the knob's range.
    // Low must be below high, or both ends would expect the same value.
    const double low = learned.fMin, high = learned.fMax;
    ASSERT_LT (low, high);
    // Goes to both ends, 127 for the high limit and then 0 for the low one, so the second step
    // must move the knob across its whole range.
    for (const int value : { 127, 0 })
    {
        juce::MidiBuffer move;
        move.addEvent (juce::MidiMessage::controllerEvent (1, 21, value), 0);
        engine->receiveMidi (move);
        const double wanted = value == 127 ? high : low;
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return std::abs (valueOf (module, "fDrive") - wanted) < 1e-3; }, 2000))
            << "controller value " << value << " gave " << valueOf (module, "fDrive");
        // The knob follows on screen.
        EXPECT_TRUE (qvtest::pumpUntil (
            [&] { return std::abs ((double) knob->getBindingValue ("fDrive") - wanted) < 1e-3; }, 2000));
    }
}

// The branch paths over the artwork: top to bottom in the rack, left to
// right on the pedalboard.
TEST_F (ModuleViewTest, BranchIndicatorsRunAlongTheSignalPath)
{
    auto* module = insert (pedalUuid);
    for (const bool rack : { true, false })
    {
        SCOPED_TRACE (rack ? "rack" : "pedal");
        // A module keeps the view it has whatever kind is asked for, so without this the second
        // round would get the rack view again.
        module->deleteGUI();
        auto* view = viewOf (module, rack);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->getViewKind(), rack ? 1 : 0);
        const int w = view->getWidth(), h = view->getHeight();

        // A picture without marks, taken of the same view. Comparing against it leaves only what
        // the branch marks add to the artwork.
        module->setBranchPlace (0, -1);
        const auto plain = qvtest::snapshot (*view);
        module->setBranchPlace (2, 0); // inside the first branch, not its start
        const auto marked = qvtest::snapshot (*view);

        // Blue, 20 wide at 4; red, 4 wide at w - 8 (exchanged for the pedal).
        const auto bluePoint = rack ? juce::Point<int> (14, h / 2) : juce::Point<int> (w / 2, 14);
        // The points are the middles of the bars: blue covers 4 to 24, so 14; red covers w - 8 to
        // w - 4, so w - 6. For the pedal the same distances are taken from the top and the bottom.
        const auto redPoint = rack ? juce::Point<int> (w - 6, h / 2) : juce::Point<int> (w / 2, h - 6);
        const auto awayPoint = rack ? juce::Point<int> (w / 2, h / 2) : juce::Point<int> (w / 2, h / 2);
        const auto b0 = qvtest::pixel (plain, bluePoint.x, bluePoint.y), b1 = qvtest::pixel (marked, bluePoint.x, bluePoint.y);
        const auto r0 = qvtest::pixel (plain, redPoint.x, redPoint.y), r1 = qvtest::pixel (marked, redPoint.x, redPoint.y);
        // Asks for a rise of more than 20 in the colour instead of an exact value, because the
        // artwork underneath differs from place to place.
        EXPECT_GT ((int) b1.getBlue() - (int) b0.getBlue(), 20);
        EXPECT_GT ((int) r1.getRed() - (int) r0.getRed(), 20);
        // The centre must stay exactly as it was, which shows that the marks keep to their bars.
        EXPECT_EQ (qvtest::pixel (plain, awayPoint.x, awayPoint.y), qvtest::pixel (marked, awayPoint.x, awayPoint.y));
    }
    module->setBranchPlace (0, -1);
}

// What a chooser's answer becomes.
TEST (FileBrowserCompletion, SavingAppendsTheExtensionAndLoadingWantsAFile)
{
    qvtest::TempFolder folder;
    folder.writeText ("a.qvrmodule", "x");
    const auto base = folder.folder().getFullPathName();
    juce::StringArray alerts;
    // The sink holds a reference to the local list, so the previous sink must be put back before
    // this test ends. The checks in between are EXPECTs, which don't return early and skip that
    // step.
    auto previous = qv::setAlertSink ([&] (const juce::String& t) { alerts.add (t); });

    EXPECT_EQ (FileBrowser::completeSingle (juce::File(), ".qvrmodule", true), "");
    EXPECT_EQ (FileBrowser::completeSingle (folder.folder(), ".qvrmodule", true), "") << "a folder does nothing";
    EXPECT_EQ (FileBrowser::completeSingle (folder.folder(), ".qvrmodule", false), "");
    EXPECT_EQ (FileBrowser::completeSingle (folder.file ("preset"), ".qvrmodule", true), base + "/preset.qvrmodule");
    // The extension is compared without regard to case, so .QVRModule is kept as typed and no
    // second one is added.
    EXPECT_EQ (FileBrowser::completeSingle (folder.file ("preset.QVRModule"), ".qvrmodule", true),
               base + "/preset.QVRModule");
    EXPECT_EQ (FileBrowser::completeSingle (folder.file ("preset"), "", true), base + "/preset");
    // None of the cases so far may raise an alert, not even loading a folder; they just give an
    // empty answer.
    EXPECT_TRUE (alerts.isEmpty());

    EXPECT_EQ (FileBrowser::completeSingle (folder.file ("a.qvrmodule"), ".qvrmodule", false), base + "/a.qvrmodule");
    EXPECT_EQ (FileBrowser::completeSingle (folder.file ("missing"), ".qvrmodule", false), "");
    // Exactly one alert, from loading the missing file.
    EXPECT_EQ (alerts, juce::StringArray (FileBrowser::notAFileText));

    const juce::Array<juce::File> picked { folder.file ("missing"), folder.file ("a.qvrmodule"), folder.folder() };
    // Entries that aren't existing files are dropped, here the missing file and the folder, and
    // the rest is still returned.
    EXPECT_EQ (FileBrowser::completeMultiple (picked), juce::StringArray (base + "/a.qvrmodule"));
    qv::setAlertSink (previous);
}

TEST (FileBrowserCompletion, LaunchFlagsMatchTheModes)
{
    // Seen as bits, multipleFlags is loadFlags with 16 added: 5 + 16 = 21. The value for saving,
    // 134 = 128 + 4 + 2, shares only the 4 with them.
    EXPECT_EQ (FileBrowser::loadFlags, 5);
    EXPECT_EQ (FileBrowser::saveFlags, 134);
    EXPECT_EQ (FileBrowser::multipleFlags, 21);
}
} // namespace
} // namespace moduleview_tests
