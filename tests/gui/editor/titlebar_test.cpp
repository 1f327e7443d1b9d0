#include "gui/editor/titlebar.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/aboutbox.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "gui/editor/enginegui.h"
#include "gui/editor/modulepicker.h"
#include "gui/editor/optionspages.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/recordingopener.h"

#include <gtest/gtest.h>

namespace titlebar_tests
{
namespace
{

namespace
{
using qvtest::findAll;
using qvtest::openDialogs;
using qvtest::pngOf;
using qvtest::silentProcessor;

// A description with every control the title bar relies on.
juce::String titleDescription()
{
    juce::String xml = "<jControlPanel cx=\"1000\" cy=\"40\">";
    // The ten buttons stand in one row, 30 apart: the six view buttons run from 560 to 710, the
    // other four from 740 to 830. With 24-pixel images they neither overlap nor leave the
    // 1000-wide panel.
    int x = 560;
    for (auto* name : { "stomps_a", "amps_a", "effects_a", "stomps_b", "amps_b", "effects_b" })
    {
        // The view buttons alone get a second image, bgFocused, since they are the ones that light
        // up.
        xml << "<jControlImageButton x=\"" << x << "\" y=\"5\" bg=\"b.png\" bgFocused=\"d.png\" MapName=\"" << name
            << "\"/>";
        x += 30;
    }
    for (auto* name : { "gigmode", "about", "options", "modulepicker" })
    {
        xml << "<jControlImageButton x=\"" << x << "\" y=\"5\" bg=\"b.png\" MapName=\"" << name << "\"/>";
        x += 30;
    }
    xml << "</jControlPanel>";
    return xml;
}

// The title bar's test art as the process's GUI archive, which engines made
// afterwards fall back to; the product's GUI folder (set once per process)
// is left alone, so that later tests see the built art there.
jSimpleArchive& titleArt()
{
    // Static, so the folder and its files stay on disk for all tests of the process rather than
    // vanishing with the first one.
    static qvtest::TempFolder art;
    const juce::File folder (art.folder());
    // The description is written last, so finding it means the images are there too. Later calls
    // skip the writing and go straight to the archive.
    if (! folder.getChildFile ("titlegui.xml").existsAsFile())
    {
        for (auto [name, colour] : { std::pair { "b.png", juce::Colours::grey }, std::pair { "d.png", juce::Colours::white } })
        {
            const auto png = pngOf (24, 24, colour);
            folder.getChildFile (name).replaceWithData (png.getData(), png.getSize());
        }
        folder.getChildFile ("titlegui.xml").replaceWithText (titleDescription());
    }
    static jSimpleArchiveDirectory archive (folder.getFullPathName());
    // The typefaces the dialogs ask the GUI archive for come from the built
    // shared art, as in the program.
    static jSimpleArchive shared (qvtest::binaryDir().getChildFile ("shared/gui/shared.sa").getFullPathName());
    // Both archives are static, so the fallback is linked on the first call and found in place
    // afterwards. Where shared.sa has not been built, the test art is used without a fallback.
    if (shared.isValid() && archive.getFallback() == nullptr)
        archive.setFallback (&shared, false);
    return archive;
}

// A preset store that knows a single preset, bank "B1" with preset "P1", and gives empty names for
// anything else. Saving writes nothing to disk; it adds a line to a list the tests count.
class memoryStore final : public jcPresetStore
{
public:
    juce::String readPreset (const juce::String&, const juce::String&, juce::MemoryBlock&) override { return {}; }
    bool savePreset (const juce::String& bank, const juce::String& preset, const juce::String& name,
                     const juce::MemoryBlock&, const juce::Image&, const juce::StringArray&, juce::String&) override
    {
        // The entry joins its three parts with slashes, so it starts with "B1/P1/" for the known
        // preset. The store accepts whatever reaches it, so a save that fails in a test was
        // stopped before this point.
        saved.add (bank + "/" + preset + "/" + name);
        return true;
    }
    juce::String getBankName (const juce::String& bank) override { return bank == "B1" ? "Mine" : ""; }
    juce::String getPresetName (const juce::String& bank, const juce::String& preset) override
    {
        return bank == "B1" && preset == "P1" ? "Crunch" : "";
    }
    juce::String getPresetUUIDAt (const juce::String&, int) override { return {}; }
    juce::String getNeighbourPreset (const juce::String&, const juce::String&, int) override { return {}; }

    juce::StringArray saved;
};

// A dialog standing in for the parts of the program this build leaves out;
// it records what it is told.
class standInDialog : public jpseudomodaldialog
{
public:
    standInDialog (juce::Component* owner, const juce::String& title) : jpseudomodaldialog (owner, nullptr, nullptr, title)
    {
        // The dialog gets a definite size and place, so that it can really be showing when a test
        // asks isShowing().
        centreInParent (200, 100);
    }
    // Part of the dialog itself, so the address handed out for a mixer is good exactly as long as
    // the dialog lives.
    qvtest::recordingListener listener;
};
} // namespace

// Owns all that a title bar needs and tears it down in dependency order. Tests call makeBar()
// first, since sayControl() uses the bar without checking for it, and call installStandIns()
// before sending a message that needs a maker.
class TitleBarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        // These variables belong to the whole process. Their old values are kept here so that
        // TearDown can hand them back to whichever test runs next.
        savedStandalone = standaloneProgram.load();
        savedShared = sharedFolderPath;
        sharedFolderPath = shared.folder().getFullPathName();

        savedGuiArchive = guiArchive;
        // The archive has to be swapped before the engine is made, because the engine picks up its
        // fallback art from it. The check below confirms that titlegui.xml can be reached through
        // the engine.
        guiArchive = &titleArt();
        engine = std::make_unique<jcEngine> (&host, &store);
        ASSERT_TRUE (engine->getResourceArchive().exists ("titlegui.xml"));

        window = std::make_unique<qvtest::TestWindow> (owner);
    }

    void TearDown() override
    {
        // The makers capture this fixture, so they are removed first; left installed, they would
        // point at a destroyed object once the test is over.
        qv::setTitleBarDialogMakers ({});
        // The bar is a child of the owner but belongs to the unique_ptr. It must be gone before
        // the loop below, which would otherwise delete it a second time.
        bar.reset();
        // Deletes the dialogs still open under the owner. Each deletion takes a child out of the
        // list, so counting down keeps the remaining indexes valid: with three children it deletes
        // 2, 1 and 0.
        for (int i = owner.getNumChildComponents(); --i >= 0;)
            delete owner.getChildComponent (i);
        // Lets messages that are still queued run while the window and the engine exist.
        qvtest::pump (30);
        window.reset();
        // The engine was given the addresses of host and store and was passed on to the bar and
        // its dialogs, so it goes after those dialogs and before the members it refers to.
        engine.reset();
        standaloneProgram = savedStandalone;
        sharedFolderPath = savedShared;
        guiArchive = savedGuiArchive;
        lookAndFeel.remove();
    }

    // Builds the bar as the standalone program or as the plug-in. The flag is set before
    // construction so that the bar already sees it while it decides which controls to create.
    jTitleGUI& makeBar (bool standalone)
    {
        standaloneProgram = standalone;
        bar = std::make_unique<jTitleGUI> (&owner, &ownerListener, engine.get());
        // Adding the bar to the owner does not transfer ownership; the unique_ptr keeps it.
        owner.addAndMakeVisible (*bar);
        bar->setTopLeftPosition (0, 0);
        qvtest::pump (20);
        return *bar;
    }

    // Sends what a control of the given name sends when it is used, then runs the message loop for
    // 30 ms so that work the bar has posted is done before the caller checks anything.
    void sayControl (const juce::String& name, const juce::var& value = {})
    {
        bar->say ("jControl", name, value);
        qvtest::pump (30);
    }

    // The makers of the mixers and the preset browser, counting what they made.
    void installStandIns()
    {
        qv::TitleBarDialogMakers makers;
        makers.presetBrowser = [this] (juce::Component* o, jcEngine*, genericlistener*) -> jpseudomodaldialog* {
            ++browsersMade;
            return new standInDialog (o, "Presets");
        };
        makers.mixer = [this] (juce::Component* o, jcEngine*, bool input, bool modeler) {
            // Notes which kind was asked for: input with modeler gives "in+modeler", input alone
            // "in", and neither flag "out". The inner brackets are needed, as + binds more tightly
            // than the conditional operator.
            mixersMade.add (juce::String (input ? "in" : "out") + (modeler ? "+modeler" : ""));
            auto* d = new standInDialog (o, "Mixer");
            // The title bar gets the dialog and the listener for its messages as a pair. Here the
            // listener sits inside the dialog, so a test can read back what was sent to it.
            return qv::TitleBarDialogMakers::Mixer { d, &d->listener };
        };
        qv::setTitleBarDialogMakers (makers);
    }

    // Gives the texts of the message dialogs open under the owner at this moment. Alerts are a
    // separate path and are read from the alerts member instead.
    std::vector<juce::String> notifications()
    {
        std::vector<juce::String> out;
        for (auto* d : openDialogs<mindlessMessageDialog> (owner))
            out.push_back (d->getMessage());
        return out;
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::TempFolder shared;
    jcOfflineEngineHost host;
    memoryStore store;
    std::unique_ptr<jcEngine> engine;
    qvtest::ownerStandIn owner { 1000, 600, juce::Colours::darkgrey };
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::recordingListener ownerListener;
    std::unique_ptr<jTitleGUI> bar;
    qvtest::AlertRecorder alerts;
    bool savedStandalone = false;
    juce::String savedShared;
    jSimpleArchive* savedGuiArchive = nullptr;
    int browsersMade = 0;
    juce::StringArray mixersMade;
};

// Runs both modes in one test, so that a difference can only come from the standalone flag.
TEST_F (TitleBarTest, ThePluginShowsNeitherGigModeNorTempoTheStandaloneShowsBoth)
{
    for (bool standalone : { false, true })
    {
        SCOPED_TRACE (standalone ? "standalone" : "plug-in");
        auto& b = makeBar (standalone);
        const double s = b.getGuiScale();
        EXPECT_EQ (b.findControl ("gigmode") != nullptr, standalone);
        ASSERT_NE (b.getTempoController(), nullptr);
        // The tempo controller exists in both modes. What differs is whether it has been added to
        // the bar, so the parent is compared rather than the pointer.
        EXPECT_EQ (b.getTempoController()->getParentComponent() == &b, standalone);
        if (standalone)
        {
            // Each value is scaled and cut to a whole number on its own, as the expected rectangle
            // shows: at a scale of 1.5 the width 79 becomes 118.5 and then 118, while 140, 8 and
            // 20 become 210, 12 and 30.
            EXPECT_EQ (b.getTempoController()->getBounds(),
                       juce::Rectangle<int> ((int) (140 * s), (int) (8 * s), (int) (79 * s), (int) (20 * s)));
        }
        // The controller's first tempo reaches the engine either way.
        EXPECT_DOUBLE_EQ ((double) b.getTempoController()->getTempo(), 120.0);
        ASSERT_NE (b.getPresetManagerButton(), nullptr);
        EXPECT_EQ (b.getPresetManagerButton()->getBounds(),
                   juce::Rectangle<int> ((int) (240 * s), (int) (3 * s), (int) (280 * s), (int) (30 * s)));
        EXPECT_EQ (b.getPresetManagerButton()->getMapName (0), "presetmanager");
        for (auto* name : jTitleGUI::viewButtonNames)
            EXPECT_NE (b.getViewButton (name), nullptr) << name;
        // Assigning a new bar in makeBar() would construct it while the old one was still alive.
        // Resetting here keeps the two modes apart.
        bar.reset();
    }
}

// Covers both directions of "jControl": a name the bar does not know is stored in the engine as a
// global setting and read back from there, while the fixed names get an answer of the bar's own.
TEST_F (TitleBarTest, UnknownNamesGoToTheEngineAndFixedNamesAnswerFromTheTable)
{
    auto& b = makeBar (false);
    sayControl ("qv_test_custom_setting", 0.75);
    EXPECT_DOUBLE_EQ ((double) engine->getGlobalSetting ("qv_test_custom_setting"), 0.75);
    EXPECT_DOUBLE_EQ ((double) b.ask ("jControl", "qv_test_custom_setting"), 0.75);

    for (auto* name : { "presetmanager", "savecurrentpreset", "modulepicker", "mixerio", "midi_mapping_enabled" })
    {
        const auto answer = b.ask ("jControl", name);
        // A void answer would convert to false as well, so this check is what shows that the name
        // was recognised and really answered with false.
        EXPECT_FALSE (answer.isVoid()) << name;
        EXPECT_FALSE ((bool) answer) << name;
    }
    EXPECT_EQ (b.ask ("jControl", "current_preset_name").toString(), engine->getPresetDisplayName());
    EXPECT_FALSE ((bool) b.ask ("jControl", "PRESETSTEP_ENABLE"));
    // The setting exists and was just read as 0.75, so a void answer here shows that the first
    // argument decides, not the name.
    EXPECT_TRUE (b.ask ("something else", "qv_test_custom_setting").isVoid());

    // Messages other than "jControl" and the four mapping ones change nothing.
    b.say ("qv_test_custom_setting", 0.1, 0.2);
    EXPECT_DOUBLE_EQ ((double) engine->getGlobalSetting ("qv_test_custom_setting"), 0.75);
}

// Four messages go out with the same three values. The count shows that each arrived once, and the
// last one is opened up to show that name, order and values survived.
TEST_F (TitleBarTest, MappingMessagesPassToTheOwnerWithAllValues)
{
    auto& b = makeBar (false);
    for (auto* message : { "set automation type", "remove automation type", "remove midi mapping", "create midi mapping" })
        b.say (message, "fGain", 3, "x");
    ASSERT_EQ (ownerListener.messages.size(), 4u);
    EXPECT_EQ (ownerListener.messages[3].name, "create midi mapping");
    EXPECT_EQ (ownerListener.messages[3].v1.toString(), "fGain");
    EXPECT_EQ ((int) ownerListener.messages[3].v2, 3);
    EXPECT_EQ (ownerListener.messages[3].v3.toString(), "x");
}

// The button accepts clicks on the left 65 percent of its width. At scale 1 it is 280 wide and the
// edge lies at 182, so x = 181 hits and x = 182 misses.
TEST_F (TitleBarTest, ThePresetManagerButtonTakesOnlyItsLeftPart)
{
    auto& b = makeBar (false);
    auto* button = b.getPresetManagerButton();
    const int w = button->getWidth();
    EXPECT_TRUE (button->hitTest (0, 10));
    // For widths where the edge is not a whole number, this line rounds down and steps one back
    // while the miss below rounds up. With 281 the edge is 182.65, and the columns tried are 181
    // and 183.
    EXPECT_TRUE (button->hitTest ((int) (0.65f * (float) w) - 1, 10));
    EXPECT_FALSE (button->hitTest ((int) std::ceil (0.65f * (float) w), 10));
    EXPECT_FALSE (button->hitTest (w - 1, 10));

    // Without a preset browser in this build a click says so.
    qvtest::mouseDown (*button, { 20.0f, 15.0f });
    qvtest::pump (50);
    const auto said = notifications();
    ASSERT_EQ (said.size(), 1u);
    EXPECT_EQ (said[0], "The preset manager is not available in this build.");

    // A click on the right part lands on the title bar, not on the button.
    const auto inBar = button->getBounds().getTopLeft() + juce::Point<int> (w - 5, 15);
    EXPECT_NE (b.getComponentAt (inBar), button);
}

// The preset browser and the mixers are hidden on closing and not deleted. Opening one again must
// therefore bring back the same object, with whatever state it holds, without calling the maker a
// second time.
TEST_F (TitleBarTest, KeptDialogsAreMadeOnceAndShownAgain)
{
    installStandIns();
    makeBar (false);
    sayControl ("presetmanager");
    auto* browser = bar->getPresetManagerDialog();
    ASSERT_NE (browser, nullptr);
    EXPECT_FALSE (browser->getDeleteOnClose());
    browser->close ("Done");
    qvtest::pump (50);
    // The same pointer after closing shows that the bar still holds the dialog, and the next line
    // that it is merely out of sight.
    ASSERT_EQ (bar->getPresetManagerDialog(), browser);
    EXPECT_FALSE (browser->isShowing());
    sayControl ("presetmanager");
    EXPECT_EQ (browsersMade, 1);
    EXPECT_TRUE (browser->isShowing());

    const std::pair<const char*, const char*> mixers[] = { { "mixer_in", "in" },
                                                           { "mixer_out", "out" },
                                                           { "mixer_instrument_modeler", "in+modeler" } };
    // Each mixer is asked for twice. The last entry must be the one just requested, and the total
    // of three after the loop shows that the repeats made nothing new.
    for (auto [name, made] : mixers)
    {
        sayControl (name);
        sayControl (name);
        EXPECT_EQ (mixersMade[mixersMade.size() - 1], made) << name;
    }
    EXPECT_EQ (mixersMade.size(), 3);
    ASSERT_NE (bar->getInputMixer(), nullptr);
    EXPECT_FALSE (bar->getInputMixer()->getDeleteOnClose());

    // Profiling messages go to the mixer that is open.
    sayControl ("vexil_input_save_name_description", "My amp");
    // The cast holds because the maker installed above creates nothing but standInDialog objects.
    auto& inputListener = static_cast<standInDialog*> (bar->getInputMixer())->listener;
    ASSERT_EQ (inputListener.said.size(), 1u);
    EXPECT_EQ (inputListener.said[0].first, "vexil_input_save_name_description");
    EXPECT_EQ (inputListener.said[0].second.toString(), "My amp");
}

TEST_F (TitleBarTest, MissingMixersAreReported)
{
    makeBar (false);
    sayControl ("mixer_out");
    const auto said = notifications();
    ASSERT_EQ (said.size(), 1u);
    EXPECT_EQ (said[0], "The output mixer is not available in this build.");
    EXPECT_EQ (bar->getOutputMixer(), nullptr);
}

// Walks through the three outcomes of saving: no stored preset, a question answered with Cancel,
// and a question answered with Overwrite.
TEST_F (TitleBarTest, SavingAsksBeforeOverwritingAndFallsBackToTheBrowser)
{
    installStandIns();
    makeBar (false);

    // No stored preset: no question, the save fails and a browser opens that
    // is not kept.
    sayControl ("savecurrentpreset");
    EXPECT_TRUE (openDialogs<mindlessQuestionDialog> (owner).empty());
    EXPECT_EQ (browsersMade, 1);
    EXPECT_EQ (bar->getPresetManagerDialog(), nullptr);

    // These two settings tell the engine which preset is current. They name the one memoryStore
    // knows, which gives the engine a description to put into the question.
    engine->setGlobalSetting ("bank_uuid", "B1", true, true);
    engine->setGlobalSetting ("preset_uuid", "P1", true, true);
    ASSERT_TRUE (engine->getPresetDescription().isNotEmpty());

    // The last value is the number of saves so far. Cancel carries an empty command and leaves it
    // at 0, which also shows that the failed attempt above never reached the store; Overwrite then
    // raises it to 1.
    for (auto [label, command, saves] : { std::tuple { "Cancel", "", 0 }, std::tuple { "Overwrite", "savecurrentpreset_confirm", 1 } })
    {
        SCOPED_TRACE (label);
        sayControl ("savecurrentpreset");
        auto questions = openDialogs<mindlessQuestionDialog> (owner);
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0]->getQuestion(),
                   "This will overwrite the preset " + engine->getPresetDescription() + "\nThere is no way to undo.");
        EXPECT_EQ (questions[0]->getTitleBar()->getTitle(), "Overwrite preset");
        // Calls the button bar's handler with a label and command, which takes the place of a
        // mouse click on that button.
        questions[0]->getButtonBar()->buttonClicked (label, command);
        qvtest::pump (50);
        EXPECT_EQ (store.saved.size(), saves);
        EXPECT_TRUE (openDialogs<mindlessQuestionDialog> (owner).empty());
    }
    // The one browser is from the failed save at the start; neither cancelling nor a successful
    // save opens another.
    EXPECT_EQ (browsersMade, 1);
}

// Clearing is confirmed by a question. The test gives the engine one module and the bar one input
// mixer, so that both effects of a confirmed clear can be seen.
TEST_F (TitleBarTest, ClearingAsksThenClearsAndDropsTheInputMixer)
{
    installStandIns();
    makeBar (false);
    qvtest::TempFolder moduleFolder;
    // The smallest network used here: an input circuit and an output circuit with nothing between
    // them.
    moduleFolder.writeText ("m/circuitnetwork.xml",
                            "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                            "<circuit stockname=\"moduleoutput\" SUID=\"2\"/></circuitnetwork>");
    auto* module = new jcModule (engine.get(), new jSimpleArchiveDirectory (moduleFolder.file ("m").getFullPathName()),
                                 {}, {}, "22222222-bbbb-4000-8000-000000000009", 0, 0, false);
    // Inserted into the stomp section of chain A, the same place whose modules are counted below.
    engine->insertModuleInList (module, qv::kChainA, qv::kStomps, -1, false);
    sayControl ("mixer_in");
    ASSERT_NE (bar->getInputMixer(), nullptr);

    // The third value is the number of modules expected to be left: 1 after Cancel, 0 after
    // Continue. Cancel has to come first, as nothing would be left to protect after a clear.
    for (auto [label, command, left] : { std::tuple { "Cancel", "", 1 }, std::tuple { "Continue", "clearcurrentpreset_confirm", 0 } })
    {
        SCOPED_TRACE (label);
        sayControl ("clearcurrentpreset");
        auto questions = openDialogs<mindlessQuestionDialog> (owner);
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0]->getQuestion(),
                   "This will permanently clear the entire preset.\nAre you sure you wish to continue?");
        questions[0]->getButtonBar()->buttonClicked (label, command);
        qvtest::pump (50);
        EXPECT_EQ (engine->getNumModules (qv::kChainA, qv::kStomps), left);
    }
    EXPECT_EQ (bar->getInputMixer(), nullptr);
}

// Unlike the browser and mixers, these two dialogs are deleted when closed. The bar must reuse an
// open one, yet make a new one after a close instead of using its old pointer.
TEST_F (TitleBarTest, AboutAndOptionsOpenOnceAndAreDeletedOnClose)
{
    makeBar (false);
    for (auto* name : { "about", "options" })
    {
        SCOPED_TRACE (name);
        sayControl (name);
        sayControl (name);
        auto* dialog = juce::String (name) == "about" ? bar->getAboutDialog() : bar->getOptionsDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->getDeleteOnClose());
        EXPECT_EQ (openDialogs<jpseudomodaldialog> (owner).size(), 1u);
        if (juce::String (name) == "about")
            EXPECT_NE (dynamic_cast<AboutModal*> (dialog), nullptr);
        else
            EXPECT_NE (dynamic_cast<OptionsDialogViewport*> (dialog), nullptr);
        dialog->close ("Done");
        // Deletion follows the close through the message loop, so it is given time before the
        // owner is searched.
        qvtest::pump (80);
        EXPECT_TRUE (openDialogs<jpseudomodaldialog> (owner).empty());
        sayControl (name);
        EXPECT_EQ (openDialogs<jpseudomodaldialog> (owner).size(), 1u);
        openDialogs<jpseudomodaldialog> (owner)[0]->close ("Done");
        qvtest::pump (80);
    }
}

// Uses the standalone mode, because the plug-in has no gig mode button to look at.
TEST_F (TitleBarTest, GigModeWithoutAudioAlertsAndTurnsTheButtonOff)
{
    auto& b = makeBar (true);
    auto* gig = b.findControl ("gigmode");
    ASSERT_NE (gig, nullptr);
    // Puts the button in the state a click would leave it in. The 0 found at the end then has to
    // come from the bar switching it back.
    gig->bindings[0].value = 1;
    sayControl ("gigmode", 1);
    const auto texts = alerts.texts();
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0], jTitleGUI::gigModeNeedsAudioText);
    EXPECT_EQ ((int) gig->bindings[0].value, 0);
    EXPECT_FALSE (static_cast<jControlImageButton*> (gig)->pressed);
}

// The button opens the guide installed with the program; where there is
// none, the player reads which file was looked for.
TEST_F (TitleBarTest, TheUserGuideIsTheInstalledDocumentation)
{
    makeBar (false);
    qvtest::TempFolder prefix;
    // The guide is looked for beside the program's folder: from share/Quorvane the path leads to
    // share/doc/quorvane/README.md. The file is left out at first, so the first request ends in an
    // alert.
    prefix.file ("share/Quorvane").createDirectory();
    qvtest::RecordingOpener opener;
    const auto savedInstalled = installedFolderPath;
    installedFolderPath = prefix.file ("share/Quorvane").getFullPathName();

    sayControl ("open_user_guide");
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_TRUE (alerts.texts()[0].contains (prefix.file ("share/doc/quorvane/README.md").getFullPathName())) << alerts.texts()[0];

    prefix.writeText ("share/doc/quorvane/README.md", "# Quorvane\n");
    // Drops the alert of the first attempt, so that the emptiness checked below speaks for the
    // second one.
    alerts.clear();
    sayControl ("open_user_guide");
    const auto opened = opener.opened();
    installedFolderPath = savedInstalled;
    EXPECT_TRUE (alerts.texts().empty());
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].endsWith ("/share/doc/quorvane/README.md")) << opened[0];
}

//==============================================================================
// With the real editor as owner: the view buttons and the module pickers.

class TitleBarEditorTest : public TitleBarTest
{
protected:
    // Builds on the base fixture but leaves its bar empty: the editor makes a title bar of its
    // own, and the tests talk to that one.
    void SetUp() override
    {
        TitleBarTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the code below would go on and dereference an engine that may not exist.
        if (HasFatalFailure())
            return;
        standaloneProgram = false;
        editor = std::make_unique<jEngineGUI> (*engine, processor);
        // The engine rebuilds a new editor at once; the body comes with it.
        editor->refreshModuleViews();
        editorWindow = std::make_unique<qvtest::TestWindow> (*editor, 60, 60);
        qvtest::pump (50);
        // Borrowed from the editor, which owns it; the pointer is good until TearDown resets the
        // editor.
        title = editor->getTitleBar();
    }

    // The window shows the editor and the editor refers to the engine, so they go in that order
    // before the base class destroys the engine.
    void TearDown() override
    {
        editorWindow.reset();
        editor.reset();
        TitleBarTest::TearDown();
    }

    // Puts a minimal module at the given place. Its files are in a member folder, which outlives
    // the engine that TearDown deletes.
    void addModule (int chain, int subChain)
    {
        moduleFolder.writeText ("m/circuitnetwork.xml",
                                "<circuitnetwork><circuit stockname=\"moduleinput\" SUID=\"1\"/>"
                                "<circuit stockname=\"moduleoutput\" SUID=\"2\"/></circuitnetwork>");
        auto* module = new jcModule (engine.get(),
                                     new jSimpleArchiveDirectory (moduleFolder.file ("m").getFullPathName()), {}, {},
                                     "22222222-bbbb-4000-8000-00000000000a", 0, 0, false);
        engine->insertModuleInList (module, chain, subChain, -1, false);
    }

    silentProcessor processor;
    qvtest::TempFolder moduleFolder;
    std::unique_ptr<jEngineGUI> editor;
    std::unique_ptr<qvtest::TestWindow> editorWindow;
    jTitleGUI* title = nullptr;
};

// Each step switches to another chain or section, so the button lit before has to go out.
TEST_F (TitleBarEditorTest, AViewButtonLightsAloneAndShowsItsView)
{
    ASSERT_NE (title, nullptr);
    // Name, chain and view: "_a" stands for chain 0 and "_b" for chain 1, while stomps, amps and
    // effects are views 0, 1 and 2. So "effects_b" must give 1 and 2.
    const std::tuple<const char*, int, int> cases[] = { { "amps_b", 1, 1 }, { "stomps_a", 0, 0 }, { "effects_b", 1, 2 } };
    for (auto [name, chain, view] : cases)
    {
        SCOPED_TRACE (name);
        title->say ("jControl", name, 1);
        qvtest::pump (30);
        EXPECT_EQ (editor->getCurrentChain(), chain);
        EXPECT_EQ (editor->getCurrentView(), view);
        for (auto* other : jTitleGUI::viewButtonNames)
        {
            // Goes over all view buttons, not just the one used, and compares the button's own
            // value with the bar's answer so that the two cannot drift apart.
            const bool me = juce::String (other) == name;
            auto* button = title->getViewButton (other);
            ASSERT_NE (button, nullptr);
            EXPECT_EQ ((int) button->bindings[0].value, me ? 1 : 0) << other;
            EXPECT_EQ ((bool) title->ask ("jControl", other), me) << other;
        }
    }
}

// Follows one picker through three stages: refused while the section is empty, opened to replace
// the module at position 0, then reused for adding, where the position must be -1. A leftover 0
// would make the next choice replace a module.
TEST_F (TitleBarEditorTest, ReplacingNeedsAModuleAndAPickerIsReusedWithItsPositionReset)
{
    ASSERT_NE (title, nullptr);
    editor->showView (qv::kChainA, qv::kStomps);
    title->say ("jControl", "replacemodule", 0);
    qvtest::pump (30);
    EXPECT_EQ (title->getModulePicker (qv::kStomps), nullptr);
    EXPECT_TRUE (openDialogs<moduleselect> (*editor).empty());

    addModule (qv::kChainA, qv::kStomps);
    title->say ("jControl", "replacemodule", 0);
    qvtest::pump (30);
    auto* picker = title->getModulePicker (qv::kStomps);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getView(), qv::kStomps);
    EXPECT_EQ (picker->getReplacePosition(), 0);
    EXPECT_FALSE (picker->isSubChainEmpty());
    EXPECT_FALSE (picker->getDeleteOnClose());
    picker->close ("Done");
    qvtest::pump (50);

    title->say ("jControl", "modulepicker");
    qvtest::pump (30);
    EXPECT_EQ (title->getModulePicker (qv::kStomps), picker);
    EXPECT_EQ (picker->getReplacePosition(), -1);
    EXPECT_TRUE (picker->isShowing());
    // One picker in the whole editor confirms that reuse did not leave a second one behind.
    EXPECT_EQ (findAll<moduleselect> (*editor).size(), 1u);

    // Another view gets a picker of its own, empty sub-chain noted.
    editor->showView (qv::kChainA, qv::kEffects);
    title->say ("jControl", "modulepicker");
    qvtest::pump (30);
    auto* effects = title->getModulePicker (qv::kEffects);
    ASSERT_NE (effects, nullptr);
    EXPECT_NE (effects, picker);
    EXPECT_TRUE (effects->isSubChainEmpty());
}
} // namespace
} // namespace titlebar_tests
