// The title bar's three mixers in real windows over the built GUI art: what
// their panels make of the controls (the engine's settings and commands),
// the lists they fill, the routing and tuner they hold while shown, and how
// they fit their parent.

#include "presets/browser/mixerio.h"

#include "engine/engine.h"
#include "engine/enginehost.h"
#include "gui/controls/widgets/jcontrolcombo.h"
#include "gui/controls/widgets/jcontrolled.h"
#include "gui/editor/titlebar.h"
#include "presets/browser/presetmanagerdialog.h"
#include "presets/simplearchivecreate.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace mixerio_tests
{
namespace
{
// An engine that notes what the panels set; commands that would start
// measurements or touch profile files are only noted.
class notingEngine final : public jcEngine
{
public:
    using jcEngine::jcEngine;

    // Each call is recorded before anything else, so a test sees even the ones that go no further.
    // Names in noted then stop here and report success, while other names reach the real engine
    // and can be read back from it.
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force) override
    {
        set.push_back ({ name, value });
        if (noted.count (name) != 0)
            return true;
        return jcEngine::setGlobalSetting (name, value, store, force);
    }
    // A value planted in answers hides the engine's own, which lets a test claim a state, such as
    // a recent profile, that no measurement has produced.
    juce::var getGlobalSetting (const juce::String& name) override
    {
        if (const auto it = answers.find (name); it != answers.end())
            return it->second;
        return jcEngine::getGlobalSetting (name);
    }

    // Names come in call order and a name set twice appears twice, since the tests only ask
    // whether a name is contained.
    juce::StringArray namesSet() const
    {
        juce::StringArray names;
        for (const auto& [name, value] : set)
            names.add (name);
        return names;
    }
    // The last value set under the name (void when none).
    juce::var last (const juce::String& name) const
    {
        // The search runs from the back, so the newest of several calls under one name wins.
        for (auto it = set.rbegin(); it != set.rend(); ++it)
            if (it->first == name)
                return it->second;
        return {};
    }

    // This grows from the moment the engine exists and so includes what a panel sets while it
    // opens. A test that checks that something was not set must clear it first.
    std::vector<std::pair<juce::String, juce::var>> set;
    std::map<juce::String, juce::var> answers;
    std::set<juce::String> noted { "pickupprofilenow", "profilenow", "pickupprofilenowquick", "profilenowquick",
                                   "pickupprofilefilename", "profilefilename", "user_profile_dropdown_save",
                                   "user_profile_dropdown_load", "user_profile_dropdown_delete", "audition",
                                   "audition_absolute_path" };
};

// Each test gets its own engine, owner window and temporary shared folder. The mixers opened in a
// test are children of the owner, and TearDown relies on that to delete the ones still there.
class Mixers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with an engine and a window that were not created yet.
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (qvtest::builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        ASSERT_TRUE (archives.install());
        shared.set (temp.folder());
        engine = std::make_unique<notingEngine> (&host);
        engine->setSampleRate (48000.0f);
        window = std::make_unique<qvtest::TestWindow> (owner);
    }

    void TearDown() override
    {
        // Deleting a component takes it out of its parent, so the list shrinks with each step.
        // Counting down keeps the remaining indices valid.
        for (int i = owner.getNumChildComponents(); --i >= 0;)
            delete owner.getChildComponent (i);
        // Messages still queued by the deleted mixers run now, while the engine they may lead to
        // exists. After that things are undone in the reverse order of SetUp.
        qvtest::pump (30);
        window.reset();
        engine.reset();
        shared.restore();
        archives.restore();
        lookAndFeel.remove();
    }

    // Returns a plain pointer that the test may delete itself or leave to TearDown. The pump lets
    // the work the dialog posted while opening finish before the test looks at it.
    mixerio_forced* open (bool input, bool modeler)
    {
        auto* dialog = new mixerio_forced (&owner, engine.get(), input, modeler);
        qvtest::pump (40);
        return dialog;
    }

    // Pumping first gives pending layout and repaints time to land in the picture. The whole owner
    // is drawn, so mixers that should not be in it have to be closed beforehand.
    void shoot (const juce::String& name)
    {
        qvtest::pump (80);
        qvtest::savePng (qvtest::snapshot (owner), qvtest::screenshotFile (name));
    }

    // Separators are items too and show up as the text "-SEPARATOR-", so indices into this array
    // count them.
    static juce::StringArray itemTexts (jControlComboBoxText& list)
    {
        juce::StringArray texts;
        for (const auto& item : list.getBox().items)
            texts.add (item.text);
        return texts;
    }

    // The members are destroyed from the bottom up, so the host outlives the engine that holds its
    // address, and the owner outlives the window made around it.
    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedGuiArchives archives;
    qvtest::scopedSharedFolder shared;
    qvtest::TempFolder temp;
    jcOfflineEngineHost host;
    std::unique_ptr<notingEngine> engine;
    // 70 percent of 760 is 532, more than the input mixer's 470, so that mixer opens unscaled
    // here. The scaling test makes the owner smaller.
    qvtest::ownerStandIn owner { 1000, 760, juce::Colour (0xff2a2d33) };
    std::unique_ptr<qvtest::TestWindow> window;
};

TEST_F (Mixers, TheTitleBarOpensEachMixerFromItsGuiDescription)
{
    qv::installMixers();
    jTitleGUI bar (&owner, nullptr, engine.get());
    owner.addAndMakeVisible (bar);
    const std::pair<const char*, juce::String> buttons[] = { { "mixer_in", "Input Mixer" },
                                                             { "mixer_out", "Output Mixer" },
                                                             { "mixer_instrument_modeler", "Input Mixer" } };
    for (const auto& [command, title] : buttons)
    {
        SCOPED_TRACE (command);
        // The bar is driven with the same message a button of its description would send, and each
        // mixer gets its own pump to finish opening.
        bar.say ("jControl", command);
        qvtest::pump (40);
    }
    // The cast gives null both for a mixer that was not opened and for one of another class. The
    // assertions below stop the test before such a pointer is used.
    auto* in = dynamic_cast<mixerio_forced*> (bar.getInputMixer());
    auto* out = dynamic_cast<mixerio_forced*> (bar.getOutputMixer());
    auto* modeler = dynamic_cast<mixerio_forced*> (bar.getInstrumentModelerMixer());
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    ASSERT_NE (modeler, nullptr);
    EXPECT_EQ (in->getTitleBar()->getTitle(), "Input Mixer");
    EXPECT_EQ (out->getTitleBar()->getTitle(), "Output Mixer");
    EXPECT_FALSE (modeler->getTitleBar()->isVisible()) << "the modeler has no title bar";
    EXPECT_TRUE (modeler->getButtonBar()->isVisible());

    // Every control the panels are driven by is in the descriptions.
    for (auto* name : { "INPUT_SOURCE_PROFILES", "user_profile_dropdown", "user_profile_description",
                        "INPUT_VEXIL_SETUP", "VEXIL_BYPASS_PRESET", "inputadjustdb", "user_profile_save" })
        EXPECT_NE (in->getPanel().findControl (name), nullptr) << name;
    for (auto* name : { "OUTPUT_SOURCE_PROFILES", "OUTPUT_VEXIL_SETUP", "outputadjustdb", "engine_profile_previous" })
        EXPECT_NE (out->getPanel().findControl (name), nullptr) << name;
    for (auto* name : { "INPUT_SOURCE_PROFILES", "dropdown_select_target", "dropdown_instrument_configuration",
                        "decal_target", "apply_instrument_modeler", "record_new_profile" })
        EXPECT_NE (modeler->getPanel().findControl (name), nullptr) << name;

    // The messages the title bar forwards reach the right mixer.
    bar.say ("jControl", "vexil_input_save_name_description", "Strat", {});
    // The save command is one of the noted names, so no profile file is written. The list entry
    // checked next comes from the panel adding the name.
    EXPECT_EQ (engine->last ("user_profile_dropdown_save").toString(), "Strat");
    // The joined text fixes the order as well as the content. The temporary folder has no
    // prerecorded profiles in this test, so no separator stands before the new name.
    EXPECT_EQ (itemTexts (*in->getPanel().findList ("INPUT_SOURCE_PROFILES")).joinIntoString ("|"),
               juce::String (mixerio_panel::reuseText) + "|" + mixerio_panel::recordText + "|Strat");
    EXPECT_EQ (in->getPanel().getSourceInstrument(), "Strat");
    EXPECT_EQ (engine->last ("user_profile_dropdown_load").toString(), "Strat") << "the new item is chosen";

    // The other two mixers are closed first so that the screenshot shows the input mixer alone.
    for (auto* d : { modeler, out })
        d->close ({});
    qvtest::pump (40);
    shoot ("mixer_input");
    in->close ({});
    qvtest::pump (40);
    bar.say ("jControl", "mixer_out");
    qvtest::pump (40);
    // Comparing pointers shows that closing only hid the dialog: the bar brings back the same
    // object rather than building a second one, so out stays usable.
    EXPECT_EQ (bar.getOutputMixer(), out) << "a closed mixer is shown again";
    shoot ("mixer_output");
    out->close ({});
    bar.say ("jControl", "mixer_instrument_modeler");
    qvtest::pump (40);
    shoot ("mixer_instrument_modeler");
    // The bar lives on the stack, so it must not be among the owner's children when TearDown
    // deletes those.
    owner.removeChildComponent (&bar);
}

TEST_F (Mixers, TheSourceListsOfferTheCommandsAndThePrerecordedProfiles)
{
    for (auto* name : { "Bright", "Dark", "Warm" })
        temp.writeText (juce::String ("profiles/input_options/") + name + ".vexilprofile", "profile");
    // This file must not appear in the list: only the folder itself is read, not what lies below
    // it.
    temp.writeText ("profiles/input_options/deeper/Hidden.vexilprofile", "in a sub-folder");

    auto* in = open (true, false);
    auto& list = *in->getPanel().findList ("INPUT_SOURCE_PROFILES");
    const auto texts = itemTexts (list);
    // Two commands, one separator and the three files make six. The hidden file would make it
    // seven.
    ASSERT_EQ (texts.size(), 6);
    EXPECT_EQ (texts[0], mixerio_panel::reuseText);
    EXPECT_EQ (texts[1], mixerio_panel::recordText);
    EXPECT_EQ (texts[2], "-SEPARATOR-");
    // The three names after the separator are sorted in a copy, so the test does not depend on the
    // order in which the file system lists them.
    juce::StringArray names (texts.begin() + 3, 3);
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ("Bright", "Dark", "Warm"));
    EXPECT_FALSE (list.getBox().items[0].enabled) << "no recent profile to reuse";
    // Since reusing is disabled, the list starts on the recording command, the first one that can
    // be used.
    EXPECT_EQ (list.getBindingValue ("INPUT_SOURCE_PROFILES").toString(), mixerio_panel::recordText);

    // Choosing the command loads nothing; the setup button then measures.
    engine->set.clear();
    // Item ids count from 1 and include the separator: id 2 is the recording command at index 1.
    // The synchronous notification runs the panel's reaction before the call returns, so no pump
    // is needed before the check.
    list.getBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (engine->namesSet().contains ("user_profile_dropdown_load"));
    in->getPanel().say ("jControl", "INPUT_VEXIL_SETUP", 1, {});
    EXPECT_EQ ((int) engine->last ("pickupprofilenow"), 1) << "a measurement with the offer to save";
    // A profile chosen in the list is loaded at once.
    list.getBox().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (engine->last ("user_profile_dropdown_load").toString(), texts[3]);

    // With a recent profile the list offers to reuse it, and starts there.
    engine->answers["pickupprofilenowquickenabled"] = 1;
    engine->answers["profilenowquickenabled"] = 1;
    // The planted answers only show once the list is filled again, as the enabled state of its
    // items is decided while filling.
    in->getPanel().fillSourceList();
    EXPECT_TRUE (list.getBox().items[0].enabled);
    EXPECT_EQ (list.getBindingValue ("INPUT_SOURCE_PROFILES").toString(), mixerio_panel::reuseText);

    auto* out = open (false, false);
    // The output mixer has a list of its own: the three input profiles on the disk do not turn up
    // here, and without files there is no separator either.
    EXPECT_EQ (itemTexts (*out->getPanel().findList ("OUTPUT_SOURCE_PROFILES")),
               juce::StringArray (mixerio_panel::reuseText, mixerio_panel::recordText));
}

TEST_F (Mixers, TheInputMixerHoldsTheTunerAndTheRoutingWhileShown)
{
    // The routing starts at 2, a value the panel does not choose in this test, so finding 2 again
    // later proves that it was restored and not merely left alone.
    engine->setGlobalSetting ("global_streaming_routing", 2, true, true);
    ASSERT_EQ ((int) engine->getGlobalSetting ("global_streaming_routing"), 2);
    auto* in = open (true, false);
    EXPECT_TRUE (engine->isTunerOn());
    auto& panel = in->getPanel();
    EXPECT_EQ ((int) panel.ask ("jControl", "VEXIL_BYPASS_PRESET"), 1);

    // Turning the bypass off moves the routing from 2 to 3, which gives the closing below
    // something to undo.
    panel.say ("jControl", "VEXIL_BYPASS_PRESET", 0, {});
    EXPECT_EQ ((int) engine->getGlobalSetting ("global_streaming_routing"), 3) << "the instrument directly";
    EXPECT_EQ ((int) panel.ask ("jControl", "VEXIL_BYPASS_PRESET"), 0);

    // Closed (the title bar keeps it hidden): the routing it found is back.
    in->setDeleteOnClose (false);
    in->close ({});
    qvtest::pump (30);
    EXPECT_EQ ((int) engine->getGlobalSetting ("global_streaming_routing"), 2);
    EXPECT_FALSE (engine->isTunerOn());

    // Shown again it holds them afresh; deleted, it gives them back too.
    in->show();
    EXPECT_TRUE (engine->isTunerOn());
    // The routing is changed again before the deletion, otherwise the value 2 found afterwards
    // would say nothing about the destructor.
    panel.say ("jControl", "VEXIL_BYPASS_PRESET", 0, {});
    // The panel belongs to the dialog, so the reference to it is dead from here on and only the
    // engine is asked.
    delete in;
    EXPECT_EQ ((int) engine->getGlobalSetting ("global_streaming_routing"), 2);
    EXPECT_FALSE (engine->isTunerOn());
}

TEST_F (Mixers, TheControlsReachTheEnginesSettings)
{
    auto* in = open (true, false);
    auto& panel = in->getPanel();

    // A knob of the description sets its engine setting.
    auto* level = panel.findControl ("inputadjustdb");
    ASSERT_NE (level, nullptr);
    // The control is given the value and then told to send it, the two steps needed for the number
    // to travel through the panel to the engine. This setting is not a noted name, so it can be
    // read back.
    level->updateValue ("inputadjustdb", 6.0);
    level->sendValue (true, 0);
    EXPECT_DOUBLE_EQ ((double) engine->getGlobalSetting ("inputadjustdb"), 6.0);
    panel.say ("jControl", "IM_MID", 3.5, {});
    EXPECT_FLOAT_EQ ((float) (double) engine->getGlobalSetting ("IM_MID"), 3.5f);

    // The user profiles: save needs a name, and the description rides along.
    qvtest::AlertRecorder alerts;
    engine->set.clear();
    panel.say ("jControl", "user_profile_save", 1, {});
    // No name has been entered yet, so the save request must end in the panel.
    EXPECT_FALSE (engine->namesSet().contains ("user_profile_dropdown_save"));
    panel.broadcastValue ("user_profile_dropdown", "Les Paul");
    panel.broadcastValue ("user_profile_description", "neck, tone 7");
    EXPECT_EQ ((int) panel.ask ("jControl", "user_profile_load_enable"), 1);
    panel.say ("jControl", "user_profile_save", 1, {});
    // Name and description travel as one string with a bar between them. The bar stays when the
    // description is empty, giving "Les Paul|" below.
    EXPECT_EQ (engine->last ("user_profile_dropdown_save").toString(), "Les Paul|neck, tone 7");
    panel.broadcastValue ("user_profile_description", "");
    panel.say ("jControl", "user_profile_save", 1, {});
    EXPECT_EQ (engine->last ("user_profile_dropdown_save").toString(), "Les Paul|");
    panel.say ("jControl", "user_profile_delete", 1, {});
    EXPECT_EQ (engine->last ("user_profile_dropdown_delete").toString(), "Les Paul");
    EXPECT_EQ ((int) panel.ask ("jControl", "user_profile_delete_enable"), 0) << "the name is cleared";
    engine->set.clear();
    // The deletion before this cleared the name, so the second request has nothing to delete and
    // must not reach the engine.
    panel.say ("jControl", "user_profile_delete", 1, {});
    EXPECT_FALSE (engine->namesSet().contains ("user_profile_dropdown_delete"));
    qvtest::pump (50);
    const auto shownNotes = qvtest::openDialogs<jpseudomodaldialog> (owner).size();
    EXPECT_GE (shownNotes, 3u) << "the panel and the two notices";

    // Off switches the profile of the mixer's own side.
    panel.say ("jControl", "deactivate_vexil", 1, {});
    // The message carries 1 in both mixers, but the engine receives the side: 0 from the input
    // mixer and 1 from the output mixer.
    EXPECT_EQ ((int) engine->last ("deactivate_vexil"), 0);
    auto* out = open (false, false);
    out->getPanel().say ("jControl", "deactivate_vexil", 1, {});
    EXPECT_EQ ((int) engine->last ("deactivate_vexil"), 1);
    out->getPanel().say ("jControl", "OUTPUT_VEXIL_SETUP", 1, {});
    EXPECT_EQ ((int) engine->last ("profilenow"), 1);

    // The profile browser's messages.
    out->getPanel().say ("quick compute", "bank", "Room", "/profiles/output/Room.vexilprofile");
    EXPECT_EQ (engine->last ("profilefilename").toString(), "/profiles/output/Room.vexilprofile");
    EXPECT_EQ (engine->last ("profilenowquick").toString(), "");
    out->getPanel().say ("audition_gain", -6.0);
    EXPECT_DOUBLE_EQ ((double) engine->last ("audition_gain"), -6.0);
}

TEST_F (Mixers, TheModelerOffersTheTargetsConfigurationsAndAppliesTheChoice)
{
    // A target as an archive, with its picture and three clips.
    temp.folder().getChildFile ("profiles/input").createDirectory();
    {
        // Entries are only queued on the writer. The surrounding block destroys it before the
        // modeler opens the archive.
        jSimpleArchiveCreate writer (temp.file ("profiles/input/Vintage Strat.sa").getFullPathName());
        juce::MemoryOutputStream jpeg;
        juce::Image picture (juce::Image::RGB, 400, 200, true);
        {
            // The drawing context has its own block, so it is finished with the picture before the
            // JPEG is encoded from it.
            juce::Graphics g (picture);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd8a23a), 0.0f, 0.0f, juce::Colour (0xff6b2e12),
                                                     400.0f, 200.0f, false));
            g.fillAll();
            g.setColour (juce::Colour (0xfff3ead8));
            g.fillEllipse (150.0f, 40.0f, 100.0f, 120.0f);
        }
        juce::JPEGImageFormat().writeImageToStream (picture, jpeg);
        writer.getQueue().push_back ({ "generic.jpg", jpeg.getMemoryBlock() });
        // The clip names cover the rules for configurations: "Neck pickup.clean.opus" becomes
        // "Neck pickup", "Bridge pickup.opus" loses its extension, and the example take is left
        // out.
        for (auto* clip : { "Neck pickup.clean.opus", "Bridge pickup.opus", "example take.opus" })
            writer.getQueue().push_back ({ clip, qvtest::bytesOf ("clip") });
    }
    // A plain folder counts as a target just like an archive, and being empty it has no
    // configurations.
    temp.folder().getChildFile ("profiles/input/Jazz Box").createDirectory();

    // The three settings must be in place before the modeler opens, as it takes its first
    // selection from them.
    engine->setGlobalSetting ("im m_cSourceInstrument", "Mine", true, true);
    engine->setGlobalSetting ("im m_cTargetInstrument", "Vintage Strat", true, true);
    engine->setGlobalSetting ("im m_cTargetConfiguration", "Bridge pickup", true, true);
    auto* modeler = open (true, true);
    auto& panel = modeler->getPanel();
    EXPECT_EQ (engine->last ("user_profile_dropdown_load").toString(), "Mine") << "the source is loaded";
    // Compared without sorting, so the targets have to be listed alphabetically. The archive
    // appears without its .sa ending.
    EXPECT_EQ (itemTexts (*panel.findList ("dropdown_select_target")), juce::StringArray ("Jazz Box", "Vintage Strat"));
    auto& configurations = *panel.findList ("dropdown_instrument_configuration");
    auto configurationTexts = itemTexts (configurations);
    configurationTexts.sort (false);
    EXPECT_EQ (configurationTexts, juce::StringArray ("Bridge pickup", "Neck pickup"));
    EXPECT_EQ (configurations.getBindingValue ("dropdown_instrument_configuration").toString(), "Bridge pickup");
    auto* decal = dynamic_cast<jControlDecal*> (panel.findControl ("decal_target"));
    ASSERT_NE (decal, nullptr);
    // The picture is 400 x 200, and the wider side sets the factor: 250 / 400 = 0.625, which makes
    // the height 200 x 0.625 = 125.
    EXPECT_EQ (decal->getWidth(), 250);
    EXPECT_EQ (decal->getHeight(), 125) << "the picture fitted into 250 x 250";
    auto* apply = panel.findControl ("apply_instrument_modeler");
    ASSERT_NE (apply, nullptr);
    EXPECT_TRUE (apply->isEnabled());
    shoot ("mixer_instrument_modeler_target");

    panel.say ("jControl", "apply_instrument_modeler", 1, {});
    // The path is relative to the shared folder and treats the archive as a folder. The
    // configuration is named with the profile ending, not with that of its clip.
    EXPECT_EQ (engine->last ("pickupprofilefilename").toString(),
               "profiles/input/Vintage Strat.sa/Bridge pickup.vexilprofile");
    EXPECT_TRUE (engine->namesSet().contains ("pickupprofilenowquick"));

    // Another target: its configurations, none chosen yet, nothing to apply.
    panel.broadcastValue ("dropdown_select_target", "Jazz Box");
    panel.say ("jControl", "dropdown_select_target", "Jazz Box", {});
    EXPECT_TRUE (itemTexts (configurations).isEmpty());
    panel.say ("jControl", "dropdown_instrument_configuration", "", {});
    EXPECT_FALSE (apply->isEnabled());

    // A target name from a preset that would leave the library opens nothing.
    engine->setGlobalSetting ("im m_cTargetInstrument", "../../etc", true, true);
    delete modeler;
    // The modeler writes its own selection over whatever the setting holds, so the name set just
    // before the deletion is lost. The next name is therefore set only after the modeler is gone.
    EXPECT_EQ (engine->getGlobalSetting ("im m_cTargetInstrument").toString(), "Jazz Box") << "written back on closing";
    engine->setGlobalSetting ("im m_cTargetInstrument", "../profiles/input/Vintage Strat", true, true);
    auto* hostile = open (true, true);
    EXPECT_TRUE (itemTexts (*hostile->getPanel().findList ("dropdown_instrument_configuration")).isEmpty());
    engine->set.clear();
    // With no configuration to choose from, applying must stop before any profile file name is
    // handed to the engine.
    hostile->getPanel().say ("jControl", "apply_instrument_modeler", 1, {});
    EXPECT_FALSE (engine->namesSet().contains ("pickupprofilefilename"));
}

TEST (MixerScale, APanelTallerThanSeventyPercentOfItsParentIsScaledDown)
{
    // 70 percent of 600 is 420, so a panel of 700 gets 420 / 700 = 0.6. One of exactly 420 still
    // fits and keeps the scale 1, and the height 0 gives 1 instead of a division by zero.
    EXPECT_FLOAT_EQ (mixerio_forced::fitScale (600, 700), 420.0f / 700.0f);
    EXPECT_FLOAT_EQ (mixerio_forced::fitScale (600, 400), 1.0f);
    EXPECT_FLOAT_EQ (mixerio_forced::fitScale (600, 420), 1.0f);
    EXPECT_FLOAT_EQ (mixerio_forced::fitScale (600, 0), 1.0f);
}

TEST_F (Mixers, InASmallEditorTheMixerIsScaledToFit)
{
    // The owner is resized before the mixer opens, so the scale is worked out from the new height:
    // 600 x 0.7 = 420 against a panel height of 470.
    owner.setSize (900, 600);
    auto* in = open (true, false);
    const float g = in->getPanelScale();
    EXPECT_FLOAT_EQ (g, 420.0f / 470.0f);
    // Both sizes are cut to whole pixels: 720 x 420 / 470 is about 643.4 and gives 643. The height
    // lands right at 420, where float rounding could tip a fixed number to 419, so the same
    // expression is used.
    EXPECT_EQ (in->getWidth(), (int) (720 * g));
    EXPECT_EQ (in->getHeight(), (int) (470 * g));
    shoot ("mixer_input_scaled");
}
} // namespace
} // namespace mixerio_tests
