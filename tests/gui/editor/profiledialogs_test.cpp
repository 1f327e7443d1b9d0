// The instrument profile's two questions in real windows: what each tells
// its listener, when, and what the profile list holds.

#include "gui/editor/profiledialogs.h"

#include "gui/controls/widgets/jcontrolcombo.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <memory>

namespace profiledialogs_tests
{
namespace
{
// Test double passed to both dialogs as their listener. It keeps statements and questions in
// separate lists, in arrival order, so a test can compare a whole conversation at once.
class Recorder final : public genericlistener
{
public:
    // Flattens a message and its first value to one string. A void value leaves the message bare,
    // as in "Done", while an empty string is not void and keeps the equals sign, so an empty name
    // gives "vexil_input_save_name_description=".
    void say (const juce::String& message, const juce::var& value1, const juce::var&, const juce::var&) override
    {
        said.add (value1.isVoid() ? message : message + "=" + value1.toString());
    }
    // Answers just the one question with askAnswer; other questions get a void var but are still
    // recorded.
    juce::var ask (const juce::String& message, const juce::var&, const juce::var&, const juce::var&) override
    {
        asked.add (message);
        return message == "reset_input_vexil_on_reload" ? askAnswer : juce::var();
    }
    juce::StringArray said, asked;
    // With 1 the apply dialog opens with its toggle ticked, with 0 unticked. Change it before
    // building the dialog, which asks during construction.
    juce::var askAnswer { 1 };
};

// The dialogs are created with new as children of editor and are never held by a smart pointer
// here: they go away when they close, or in TearDown.
class ProfileDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        lookAndFeel.install();
        // Points the shared folder at this test's own temporary folder, so the profile list holds
        // just what the test writes there.
        shared.set (temp.folder());
        window = std::make_unique<qvtest::TestWindow> (editor);
    }

    void TearDown() override
    {
        // Removes dialogs a test left open, for instance after a failed ASSERT. Deleting a
        // component takes it out of its parent, so counting down keeps the remaining indexes
        // valid. This happens while listener, to which the dialogs were given a pointer, still
        // exists.
        for (int i = editor.getNumChildComponents(); --i >= 0;)
            delete editor.getChildComponent (i);
        // Lets messages still queued run before the window and the look and feel go.
        qvtest::pump (30);
        window.reset();
        shared.restore();
        lookAndFeel.remove();
    }

    void click (juce::Button& b) { qvtest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    void shoot (const juce::String& name)
    {
        qvtest::pump (60);
        qvtest::savePng (qvtest::snapshot (editor), qvtest::screenshotFile (name));
    }

    qvtest::scopedLookAndFeel lookAndFeel;
    qvtest::scopedSharedFolder shared;
    qvtest::TempFolder temp;
    qvtest::ownerStandIn editor { 800, 600, juce::Colour (0xff2a2d33) };
    // Built on a reference to editor, so it is declared after it and destroyed before it.
    std::unique_ptr<qvtest::TestWindow> window;
    Recorder listener;
};

TEST_F (ProfileDialogs, SaveVexilProfileOffersTheTypedNameOnEveryClose)
{
    for (const juce::String name : { "Strat neck", "" })
    {
        SCOPED_TRACE (name);
        listener.said.clear();
        // SafePointer turns null when the component is deleted, which is how the test sees that
        // the dialog has gone.
        juce::Component::SafePointer<vexil_description_entry> dialog (
            new vexil_description_entry (&editor, &listener, nullptr));
        EXPECT_EQ (dialog->getWidth(), 560);
        EXPECT_EQ (dialog->getHeight(), 155);
        ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 1);
        EXPECT_EQ (dialog->getButtonBar()->getButton (0)->getButtonText(), "Close");
        EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Save Vexil profile");
        // Passing false suppresses the change notification, so the name can only be reported by
        // the close.
        dialog->getNameEditor().setText (name, false);
        if (name.isNotEmpty())
            shoot ("profiledialog_save_vexil_profile");

        click (*dialog->getButtonBar()->getButton (0));
        // Checked without pumping: both messages must arrive during the click, name first, and
        // just once. Only the deletion is waited for.
        EXPECT_EQ (listener.said, juce::StringArray ("vexil_input_save_name_description=" + name, "Done"));
        ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialog == nullptr; }, 2000));
    }

    // Any other close reports the name too.
    listener.said.clear();
    auto* dialog = new vexil_description_entry (&editor, &listener, nullptr);
    dialog->getNameEditor().setText ("Tele", false);
    dialog->closeAsync ({});
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return listener.said.size() == 2; }, 2000));
    EXPECT_EQ (listener.said[0], "vexil_input_save_name_description=Tele");
}

TEST_F (ProfileDialogs, ApplyVexilProfileListsThePrerecordedProfilesAndReportsTheChoice)
{
    // Of these four files only Bright is listed: the second has nothing before its extension, the
    // third has another extension and the fourth lies in a sub-folder, which is not searched.
    temp.writeText ("profiles/input_options/Bright.vexilprofile", "profile");
    temp.writeText ("profiles/input_options/.vexilprofile", "no name");
    temp.writeText ("profiles/input_options/notes.txt", "not a profile");
    temp.writeText ("profiles/input_options/more/Deep.vexilprofile", "in a sub-folder");
    EXPECT_EQ (input_vexil_reset_ir::listPrerecordedProfiles(), juce::StringArray ("Bright"));

    juce::Component::SafePointer<input_vexil_reset_ir> dialog (new input_vexil_reset_ir (&editor, &listener, nullptr));
    EXPECT_EQ (listener.asked, juce::StringArray ("reset_input_vexil_on_reload"));
    EXPECT_EQ (dialog->getWidth(), 592);
    EXPECT_EQ (dialog->getHeight(), 234);
    EXPECT_EQ (dialog->getTitleBar()->getTitle(), "Apply Vexil profile to preset");
    ASSERT_EQ (dialog->getButtonBar()->getNumButtons(), 1);
    EXPECT_EQ (dialog->getButtonBar()->getButton (0)->getButtonText(), "Ignore");
    EXPECT_TRUE (dialog->getAskToggle().getToggleState());
    // The guide is the installed documentation's, not a site the project has not got.
    EXPECT_EQ (dialog->getTutorialLink().getButtonText(), "How profiles work...");
    EXPECT_EQ (dialog->getTutorialLink().getTooltip(),
               qv::documentationFolder().getChildFile (input_vexil_reset_ir::guidePage).getFullPathName());
    EXPECT_FALSE (dialog->getTutorialLink().getTooltip().contains ("http"));
    const auto& items = dialog->getProfileList().getBox().items;
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].text, "Bright");
    // Ids start at 1 because a JUCE combo box uses 0 for no selection.
    EXPECT_EQ (items[0].id, 1);
    EXPECT_EQ (dialog->getProfileList().getBox().getSelectedId(), 0) << "nothing is chosen for the player";
    shoot ("profiledialog_apply_vexil_profile");

    // Unticking warns and stores 0; ticking again stores 1 silently.
    qvtest::AlertRecorder alerts;
    // The toggle starts ticked, so the first click sends 0 and the second 1. The single alert
    // belongs to the first.
    click (dialog->getAskToggle());
    click (dialog->getAskToggle());
    EXPECT_EQ (listener.said, juce::StringArray ("reset_input_vexil_on_reload=0", "reset_input_vexil_on_reload=1"));
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], input_vexil_reset_ir::notAskedAgainText);
    ASSERT_NE (dialog.getComponent(), nullptr) << "the toggle leaves the dialog open";

    // A choice loads first and closes afterwards, on the loop's next turn.
    listener.said.clear();
    // The synchronous notification runs the change handler inside this call, so the next check
    // sees the load message alone, before the loop can deliver "Done".
    dialog->getProfileList().getBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (listener.said, juce::StringArray ("user_profile_dropdown_load=Bright"));
    EXPECT_NE (dialog.getComponent(), nullptr);
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return listener.said.size() == 2; }, 2000));
    EXPECT_EQ (listener.said[1], "Done");
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return dialog == nullptr; }, 2000));
}

TEST_F (ProfileDialogs, ApplyVexilProfileRecordsOrIgnores)
{
    listener.askAnswer = 0;
    juce::Component::SafePointer<input_vexil_reset_ir> record (new input_vexil_reset_ir (&editor, &listener, nullptr));
    EXPECT_FALSE (record->getAskToggle().getToggleState());
    // Each test gets a new fixture and folder, so Bright from the test above is not here.
    EXPECT_TRUE (record->getProfileList().getBox().items.empty()) << "no pre-recorded profiles here";
    click (record->getRecordButton());
    EXPECT_EQ (listener.said, juce::StringArray ("pickupprofilenow"));
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return record == nullptr; }, 2000));

    // Drops whatever the first dialog said while closing, so the last check sees the second dialog
    // alone.
    listener.said.clear();
    // A plain pointer is enough, as the test ends right after the click; if the dialog is still
    // open then, TearDown deletes it.
    auto* ignore = new input_vexil_reset_ir (&editor, &listener, nullptr);
    click (*ignore->getButtonBar()->getButton (0));
    EXPECT_EQ (listener.said, juce::StringArray ("Done"));
}
} // namespace
} // namespace profiledialogs_tests
