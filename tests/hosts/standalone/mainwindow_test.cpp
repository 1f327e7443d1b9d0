/*
 * Runs the standalone window around a real processor and its editor, then checks the frame, menus,
 * gig mode, messages, gig files and opened pages. The fixture builds all of this afresh for each
 * test over a temporary data folder. It also replaces process-wide state, such as the alert sink
 * and the shared folder, which teardown puts back. Alerts land in a list and quit requests in a
 * counter, so tests read outcomes there. Tests act through the window's own entry points, then
 * read the result from the window, the panel, the processor or the disk.
 */
#include "hosts/standalone/mainwindow.h"

#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "gui/editor/enginegui.h"
#include "hosts/standalone/gigpanel.h"
#include "hosts/standalone/gigprocessor.h"
#include "hosts/standalone/standaloneapplication.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/recordingopener.h"
#include "tests/support/unwritablefolder.h"

#include "tests/hosts/standalone/standalonetestsupport.h"

#include <gtest/gtest.h>

namespace mainwindow_tests
{
namespace
{

using namespace qvtest;

namespace
{
// A temporary folder removed with everything in it (links are removed, not
// followed, so the build's shared folder they point to stays).

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (ensureGui());
        ASSERT_TRUE (builtShared ("gui/Q5.sa").existsAsFile()) << "build the qv_shared_data target";
        lookAndFeel.install();
        folder = temp.getFile().getChildFile ("shared");
        folder.createDirectory();
        // The links give the temporary folder the built modules and archives without copying them,
        // while new files land in the temporary folder itself. The file the method is called on is
        // the target and the argument is the link to create.
        builtShared ("modules").createSymbolicLink (folder.getChildFile ("modules"), true);
        builtShared ("gui").createSymbolicLink (folder.getChildFile ("gui"), true);
        shared.set (folder);
        guiArchives.install();
        // The sink captures this fixture, so the previous one is kept and must be put back before
        // the fixture is destroyed.
        previousSink = qv::setAlertSink ([this] (const juce::String& t) { alerts.add (t); });
        qv::installEditorViews();

        processor = std::make_unique<jAudioProcessorGigEnabled>();
        editor = processor->createEditorIfNeeded();
        ASSERT_NE (dynamic_cast<jEngineGUI*> (editor), nullptr);
        window = std::make_unique<theWindow> (processor.get(), editor, nullptr);
        window->requestQuit = [this] { ++quitRequests; };
        pump (50);
    }

    // GoogleTest calls this even when an assertion stopped SetUp half way, so processor and editor
    // may still be null here.
    void TearDown() override
    {
        // The window goes first because it was built on the editor and the processor. The
        // processor is then told that its editor is going, before the delete, and is itself
        // destroyed last because the editor refers to it.
        window.reset();
        if (processor != nullptr && editor != nullptr)
        {
            processor->editorBeingDeleted (editor);
            delete editor;
        }
        processor.reset();
        pump (20);
        qv::setAlertSink (previousSink);
        guiArchives.restore();
        shared.restore();
        lookAndFeel.remove();
    }

    // Item id -> enabled, for one top-level menu.
    std::map<int, bool> menuState (int index)
    {
        std::map<int, bool> state;
        const auto menu = window->getMenuForIndex (index, {});
        // The iterator refers to the menu rather than copying it, so the menu has to be a named
        // local that outlives the loop. Entries with id 0, such as separators, are left out of the
        // map.
        juce::PopupMenu::MenuItemIterator it (menu);
        while (it.next())
            if (it.getItem().itemID != 0)
                state[it.getItem().itemID] = it.getItem().isEnabled;
        return state;
    }

    // Members are destroyed in reverse order, so being declared first keeps the folder alive until
    // the scoped helpers below are gone.
    scratchFolder temp;
    juce::File folder;
    scopedLookAndFeel lookAndFeel;
    scopedSharedFolder shared;
    scopedGuiArchives guiArchives;
    qv::AlertSink previousSink;
    juce::StringArray alerts;
    int quitRequests = 0;
    std::unique_ptr<jAudioProcessorGigEnabled> processor;
    // Owned by the fixture through a plain pointer: the window shows the editor but TearDown
    // deletes it.
    juce::AudioProcessorEditor* editor = nullptr;
    std::unique_ptr<theWindow> window;
};
} // namespace

TEST_F (MainWindowTest, FramesTheEditorWithTitleSizeAndGigPanel)
{
    EXPECT_EQ (window->getName(), "Quorvane");
    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (editor->getParentComponent(), &window->getContent());
    EXPECT_EQ (window->getContentComponent(), &window->getContent());
    EXPECT_EQ (window->getContent().getBounds().getWidth(), editor->getWidth());
    EXPECT_EQ (window->getContent().getHeight(), editor->getHeight());
    EXPECT_EQ (editor->getPosition(), juce::Point<int> (0, 0));
    // The window wraps the editor and its menu bar.
    const int menuHeight = (int) (getGUIScaling (editor) * 24.0);
    ASSERT_NE (window->getMenuBarComponent(), nullptr);
    EXPECT_EQ (window->getMenuBarComponent()->getHeight(), menuHeight);
    EXPECT_EQ (window->getWidth(), editor->getWidth());
    EXPECT_EQ (window->getHeight(), editor->getHeight() + menuHeight);

    auto* gui = dynamic_cast<jEngineGUI*> (editor);
    // This height follows the archive's scale and measures a strip inside the editor, where the
    // gig panel starts. It adds nothing to the window height checked above.
    EXPECT_EQ (window->getTitleBarHeight(), (int) (gui->getArchive().getScale() * 36.0));
    auto* panel = window->getGigPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getParentComponent(), editor);
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (panel->getPosition(), juce::Point<int> (0, window->getTitleBarHeight()));
    EXPECT_EQ (panel->getWidth(), editor->getWidth());

    savePng (snapshot (*window), screenshotFile ("standalone_mainwindow"));
}

TEST_F (MainWindowTest, MenusFollowGigModeAndSignIn)
{
    EXPECT_EQ (window->getMenuBarNames(), juce::StringArray ({ "File", "Help" }));
    auto file = menuState (0);
    // No service configured: no account items at all.
    const std::map<int, bool> offline { { 1, true }, { 8, false }, { 9, false } };
    EXPECT_EQ (file, offline);
    EXPECT_EQ (menuState (1), (std::map<int, bool> { { 3, true }, { 4, true }, { 5, true } }));

    // Calling the setter directly turns gig mode on without a device, which the toggle message and
    // command refuse to do.
    window->setGigMode (true);
    EXPECT_TRUE (window->getGigPanel()->isVisible());
    EXPECT_TRUE (dynamic_cast<jEngineGUI*> (editor)->getGigMode());
    file = menuState (0);
    EXPECT_TRUE (file[8]);
    EXPECT_TRUE (file[9]);

    bool signedIn = true;
    window->isSignedIn = [&signedIn] { return signedIn; };
    window->signOut = [&signedIn] { signedIn = false; };
    int signIns = 0;
    window->signIn = [&signIns] { ++signIns; };
    window->accountName = [] { return juce::String ("Test Player"); };
    file = menuState (0);
    EXPECT_TRUE (file[12]);
    EXPECT_TRUE (file[10]);
    // Presence is tested with count because indexing the map would insert a missing id as false.
    // For the same reason, the EXPECT_FALSE checks after signing out pass whether an item is
    // disabled or absent.
    EXPECT_EQ (file.count (14), 1u);
    EXPECT_EQ (file.count (13), 0u);
    window->menuItemSelected (theWindow::logoutItem, 0);
    file = menuState (0);
    EXPECT_FALSE (file[12]);
    EXPECT_FALSE (file[10]);
    EXPECT_TRUE (file[13]);
    window->menuItemSelected (theWindow::signInItem, 0);
    EXPECT_EQ (signIns, 1);

    window->setGigMode (false);
    EXPECT_FALSE (window->getGigPanel()->isVisible());
    EXPECT_EQ (processor->requestedSlot.load(), processor->getMainSlot()) << "the main engine plays again";
}

TEST_F (MainWindowTest, MessagesAndCloseButton)
{
    // Without a running device gig mode stays off, by message or command.
    window->say ("toggle_gigmode");
    window->handleCommandMessage (theWindow::toggleGigModeCommand);
    EXPECT_FALSE (window->isGigMode());
    EXPECT_EQ (alerts.size(), 2);
    EXPECT_EQ (alerts[0], "Please select an audio interface to enable Gigmode.");

    window->say ("no such message");
    // Proves that the file read below comes from the autosave message and not from an earlier
    // step.
    EXPECT_FALSE (qv::livePresetFile().exists());
    window->say ("autosave");
    ASSERT_TRUE (qv::livePresetFile().existsAsFile());
    juce::MemoryBlock state;
    processor->getCurrentProgramStateInformation (state);
    juce::MemoryBlock written;
    qv::livePresetFile().loadFileAsData (written);
    // The live preset holds exactly the bytes of the processor's program state, with nothing added
    // around them.
    EXPECT_EQ (written, state);

    window->closeButtonPressed();
    EXPECT_EQ (quitRequests, 1) << "closing asks the application to quit";
    EXPECT_TRUE (window->isVisible());
}

// A data folder that cannot be written is told in the window, once: every
// later change would try again and fail the same way.
TEST_F (MainWindowTest, ALivePresetThatCannotBeSavedIsToldOnce)
{
    qvtest::UnwritableFolder guard (folder);
    REQUIRE_UNWRITABLE (guard);
    alerts.clear();
    // Both calls return false, so a caller still learns of the second failure although only the
    // first raises an alert.
    EXPECT_FALSE (window->autosave());
    EXPECT_FALSE (window->autosave());
    ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n");
    EXPECT_TRUE (alerts[0].startsWith ("The live preset was not saved: ")) << alerts[0];
    EXPECT_TRUE (alerts[0].contains (folder.getFullPathName())) << alerts[0];
}

TEST_F (MainWindowTest, SlotRefreshWithMainSlotLeavesEverySlotIdle)
{
    auto* panel = window->getGigPanel();
    ASSERT_NE (panel, nullptr);
    // Slot 3 is put by hand into a pulsing state with a phase other than zero, so that a refresh
    // which skipped any of the three resets would show.
    panel->getSlot (3)->active = true;
    panel->getSlot (3)->startTimer (gigSlot::pulseTimerId, 50);
    panel->getSlot (3)->pulsePhase = 0.5;
    processor->selectMainSlot();

    window->handleCommandMessage (theWindow::refreshGigSlotsCommand);
    for (int j = 0; j < 8; ++j)
    {
        EXPECT_FALSE (panel->getSlot (j)->active) << j;
        EXPECT_FALSE (panel->getSlot (j)->isTimerRunning (gigSlot::pulseTimerId)) << j;
        EXPECT_EQ (panel->getSlot (j)->pulsePhase, 0.0) << j;
    }
}

TEST_F (MainWindowTest, GigFilesWithoutTheChoosers)
{
    const auto target = window->gigFolder().getChildFile ("evening");
    EXPECT_TRUE (window->gigFolder().isDirectory());
    ASSERT_TRUE (window->saveGigTo (target));
    EXPECT_TRUE (target.withFileExtension ("xml").existsAsFile()) << "the extension is forced to xml";
    EXPECT_TRUE (window->loadGigFrom (target.withFileExtension ("xml")));

    const auto broken = window->gigFolder().getChildFile ("broken.xml");
    // The file exists and is readable, so the load fails on its content and not on a missing file.
    broken.replaceWithText ("plain text, not a gig");
    alerts.clear();
    EXPECT_FALSE (window->loadGigFrom (broken));
    EXPECT_EQ (alerts.size(), 1) << "a gig file that does not parse is reported";
}

TEST_F (MainWindowTest, AWebPageThatCannotBeOpenedIsReported)
{
    auto& addresses = theWindow::webAddresses();
    // The addresses are shared by reference, so a copy is kept and put back for later tests.
    const auto saved = addresses.profile;
    addresses.profile = "http://not-allowed.invalid/page";
    // The second argument is the index of the top-level menu: 0 is File and 1 is Help.
    window->menuItemSelected (theWindow::editProfileItem, 1);
    addresses.profile = saved;
    EXPECT_TRUE (alerts.contains ("Could not open the website. Unknown reason."));
}

// The Help menu's pages are the documentation installed with the program,
// opened through the desktop's opener; no web site is asked.
TEST_F (MainWindowTest, TheHelpMenuOpensTheInstalledDocumentation)
{
    qvtest::TempFolder prefix;
    prefix.file ("share/Quorvane").createDirectory();
    prefix.writeText ("share/doc/quorvane/README.md", "# Quorvane\n");
    prefix.writeText ("share/doc/quorvane/docs/support.md", "# Reporting a problem\n");
    qvtest::RecordingOpener opener;
    const auto savedInstalled = installedFolderPath;
    // The documentation lies in a sibling of this data folder, under the same share directory.
    installedFolderPath = prefix.file ("share/Quorvane").getFullPathName();

    window->menuItemSelected (theWindow::userGuideItem, 1);
    window->menuItemSelected (theWindow::supportItem, 1);
    // Each opening runs on a thread of its own: they arrive in any order.
    auto opened = opener.opened();
    // The sort is case-sensitive, so the capital R of README comes before the small d of docs.
    // Ignoring case would swap the two entries checked below.
    opened.sort (false);
    // Restored before the assertions, since a failing ASSERT leaves the test at once and would
    // keep the temporary path for later tests.
    installedFolderPath = savedInstalled;
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
    ASSERT_EQ (opened.size(), 2) << opened.joinIntoString ("\n");
    EXPECT_TRUE (opened[0].endsWith ("/share/doc/quorvane/README.md")) << opened[0];
    EXPECT_TRUE (opened[1].endsWith ("/share/doc/quorvane/docs/support.md")) << opened[1];
}
} // namespace
} // namespace mainwindow_tests
