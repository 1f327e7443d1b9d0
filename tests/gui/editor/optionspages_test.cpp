/*
 * Opens the desktop and tablet options pages in real windows, clicks their controls and checks
 * what reaches the options file, the process flags, the keep flag file and the alerts. A typical
 * test prepares the file and flags, opens a dialog through a helper, clicks, presses Close and
 * reads the file back. Storing hangs on the Close button, so no choice may take effect before it.
 * A closed dialog deletes itself, which makes pointers and references into it invalid; the fixture
 * therefore tracks dialogs by safe pointers and deletes those left open.
 */
#include "gui/editor/optionspages.h"

#include "gui/editor/options.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "gui/controls/base/systemopener.h"
#include "tests/gui/controls/controltestsupport.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace optionspages_tests
{
namespace
{

namespace
{
const juce::String relaunchText = "The GUI scaling will be applied when Quorvane is relaunched.";

// The centre is given in the component's own coordinates, so it also holds for controls that are
// scaled or transformed.
void clickCentre (juce::Component& c)
{
    qvtest::click (c, c.getLocalBounds().toFloat().getCentre());
}

// Real windows: a host component standing in for the editor's dialog parent,
// a shared data folder of its own and every alert recorded.
class OptionsPagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        savedShared = sharedFolderPath;
        savedPrefix = productPrefix;
        sharedFolderPath = shared.folder().getFullPathName();
        productPrefix = "Q5";
        // The order of the four slots is fixed by the indices TearDown uses: focus, on top,
        // quality, normalisation.
        saved = { getRetainTextEditorFocus(), getAlwaysOnTopPlugins(), getQualityModeIgnoreSR(), getIRNormalization() };
        host = std::make_unique<juce::Component>();
        host->setSize (900, 500);
        window = std::make_unique<qvtest::TestWindow> (*host);
        archive = std::make_unique<jSimpleArchiveDirectory> (art.folder().getFullPathName());
    }

    void TearDown() override
    {
        // A safe pointer turns null when its dialog is deleted, so only dialogs still open are
        // deleted here. The pump then lets queued messages run while the window and host still
        // exist.
        for (auto& d : dialogs)
            delete d.getComponent();
        qvtest::pump (20);
        window.reset();
        host.reset();
        setRetainTextEditorFocus (saved[0]);
        setAlwaysOnTopPlugins (saved[1]);
        setQualityModeIgnoreSR (saved[2]);
        setIRNormalization (saved[3]);
        sharedFolderPath = savedShared;
        productPrefix = savedPrefix;
    }

    juce::File file() const { return shared.file ("Q5_options.xml"); }
    juce::File keepFlag() const { return shared.file ("keepguisettings"); }
    void writeOptions (const juce::String& xml) const { shared.writeText ("Q5_options.xml", xml); }
    std::unique_ptr<juce::XmlElement> parsed() const { return juce::parseXML (file()); }

    // Notes the dialog for TearDown and pumps messages so that it is ready for clicks. The
    // returned pointer stays valid only until the dialog closes.
    template <typename Dialog>
    Dialog* track (Dialog* d)
    {
        dialogs.push_back (d);
        qvtest::pump (30);
        return d;
    }

    OptionsDialogViewport* openDesktop (bool standalone = false, double scale = 1.0)
    {
        archive->setScale (scale);
        return track (new OptionsDialogViewport (host.get(), &listener, archive.get(), standalone));
    }

    optionsdialog_tablet* openTablet (double scale = 1.0)
    {
        archive->setScale (scale);
        return track (new optionsdialog_tablet (host.get(), archive.get()));
    }

    // The dialog's own "Close" button, clicked as the player would.
    static bool closeByButton (jpseudomodaldialog* dialog)
    {
        // The dialog deletes itself some time after the click, so the raw pointer cannot be
        // tested. The safe pointer is polled until it turns null; false at the end means the
        // dialog was still there when the wait ran out.
        juce::Component::SafePointer<jpseudomodaldialog> d (dialog);
        auto* button = dialog->getButtonBar()->getButton (0);
        if (button == nullptr || button->getButtonText() != "Close")
            return false;
        clickCentre (*button);
        return qvtest::pumpUntil ([&] { return d == nullptr; }, 2000);
    }

    qvtest::TempFolder shared, art;
    juce::String savedShared, savedPrefix;
    std::array<bool, 4> saved {};
    std::unique_ptr<juce::Component> host;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<jSimpleArchiveDirectory> archive;
    qvtest::recordingListener listener;
    qvtest::AlertRecorder alerts;
    std::vector<juce::Component::SafePointer<juce::Component>> dialogs;
};
} // namespace

TEST_F (OptionsPagesTest, DesktopPageShowsTheStoredSizeAndWritesItOnClose)
{
    struct Case
    {
        const char* stored;   // gui_scaling in the file; nullptr: no file
        bool flagBefore;
        int shownSize;        // 0 Small, 1 Medium, 2 Large
        double written;
        bool alert, flagAfter;
    };
    // Small is 1.0, Medium 1.5 and Large 2.0. The alert compares the chosen size with the stored
    // number before any limit: 3 limited to 2.0 would equal Large and stay silent, yet that row
    // expects an alert. A missing file counts as 1.5. Without a change the flag file is not
    // touched, so in the first row it survives although 1.5 is the normal scale.
    const Case cases[] = {
        { "1.5", true, 1, 1.5, false, true },     // unchanged: flag file left as it was
        { "1.5", false, 1, 1.5, false, false },
        { "1.75", false, 2, 2.0, true, true },    // shown as Large, so the close changes it
        { nullptr, false, 1, 1.5, false, false },
        { "3", false, 2, 2.0, true, true },
        { "0.25", false, 0, 1.0, true, true },
        { "1.0", true, 0, 1.0, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored == nullptr ? "no file" : c.stored);
        file().deleteFile();
        keepFlag().deleteFile();
        alerts.clear();
        if (c.stored != nullptr)
            writeOptions ("<options gui_scaling=\"" + juce::String (c.stored) + "\"/>");
        if (c.flagBefore)
        {
            ASSERT_TRUE (keepFlag().create());
        }

        auto* dialog = openDesktop();
        auto& page = dialog->getPage();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (page.getSizeButton (i).getToggleState(), i == c.shownSize) << i;
        ASSERT_TRUE (closeByButton (dialog));

        const auto xml = parsed();
        ASSERT_NE (xml, nullptr);
        EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gui_scaling"), c.written);
        EXPECT_EQ (xml->getStringAttribute ("bRetainTextEditorFocus"), "0");
        EXPECT_EQ (xml->getStringAttribute ("bAlwaysOnTopPlugins"), "0");
        EXPECT_EQ (alerts.texts(), c.alert ? std::vector<juce::String> { relaunchText } : std::vector<juce::String> {});
        EXPECT_EQ (keepFlag().existsAsFile(), c.flagAfter);
    }
}

TEST_F (OptionsPagesTest, ClickedChoicesWaitForTheCloseAndKeepOtherOptions)
{
    writeOptions ("<options gui_scaling=\"1.5\" bIRnormalization=\"0\" futureOption=\"kept\"/>");
    setAlwaysOnTopPlugins (false);
    setRetainTextEditorFocus (false);

    auto* dialog = openDesktop();
    auto& page = dialog->getPage();
    clickCentre (page.getSizeButton (2));
    clickCentre (page.getOnTopToggle());
    clickCentre (page.getFocusToggle());
    EXPECT_TRUE (page.getSizeButton (2).getToggleState());
    EXPECT_FALSE (page.getSizeButton (1).getToggleState());
    EXPECT_TRUE (page.getOnTopToggle().getToggleState());
    EXPECT_TRUE (page.getFocusToggle().getToggleState());
    // Nothing is stored while the page is open.
    EXPECT_FALSE (parsed()->hasAttribute ("bAlwaysOnTopPlugins"));
    EXPECT_FALSE (getAlwaysOnTopPlugins());
    EXPECT_TRUE (alerts.texts().empty());

    ASSERT_TRUE (closeByButton (dialog));
    auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gui_scaling"), 2.0);
    EXPECT_EQ (xml->getStringAttribute ("bAlwaysOnTopPlugins"), "1");
    EXPECT_EQ (xml->getStringAttribute ("bRetainTextEditorFocus"), "1");
    EXPECT_EQ (xml->getStringAttribute ("bIRnormalization"), "0");
    EXPECT_EQ (xml->getStringAttribute ("futureOption"), "kept");
    EXPECT_TRUE (getAlwaysOnTopPlugins());
    EXPECT_TRUE (getRetainTextEditorFocus());
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> { relaunchText });
    EXPECT_TRUE (keepFlag().existsAsFile());

    // Back to Medium: announced again, and the flag file goes.
    alerts.clear();
    // The first dialog is gone, so the page reference from above is dead; the new page is reached
    // through dialog instead.
    dialog = openDesktop();
    EXPECT_TRUE (dialog->getPage().getSizeButton (2).getToggleState());
    EXPECT_TRUE (dialog->getPage().getOnTopToggle().getToggleState());
    clickCentre (dialog->getPage().getSizeButton (1));
    clickCentre (dialog->getPage().getOnTopToggle());
    ASSERT_TRUE (closeByButton (dialog));
    xml = parsed();
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gui_scaling"), 1.5);
    EXPECT_EQ (xml->getStringAttribute ("bAlwaysOnTopPlugins"), "0");
    EXPECT_FALSE (getAlwaysOnTopPlugins());
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> { relaunchText });
    EXPECT_FALSE (keepFlag().exists());
}

TEST_F (OptionsPagesTest, ForeignFileIsReplacedByAnOptionsFileAndKeptAside)
{
    writeOptions ("<config gui_scaling=\"2\"/>");
    auto* dialog = openDesktop();
    // gui_scaling under a foreign root is ignored, so Medium is shown, not Large. Closing then
    // writes 1.5 where 1.5 was assumed, which is no change and gives no alert.
    EXPECT_TRUE (dialog->getPage().getSizeButton (1).getToggleState());
    ASSERT_TRUE (closeByButton (dialog));
    const auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "options");
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("gui_scaling"), 1.5);
    EXPECT_EQ (shared.file ("Q5_options.xml.bak").loadFileAsString(), "<config gui_scaling=\"2\"/>");
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (OptionsPagesTest, DevicesRowOnlyInTheStandaloneProgram)
{
    auto* plugin = openDesktop (false);
    auto& pluginPage = plugin->getPage();
    EXPECT_EQ (pluginPage.getBounds().getHeight(), 243);
    EXPECT_EQ (pluginPage.getWidth(), 400);
    // The devices controls exist in the plug-in page too, so their accessors are valid, but they
    // have empty bounds. The standalone page is 95 units taller, 338 against 243, to fit the row.
    EXPECT_TRUE (pluginPage.getDevicesGroup().getBounds().isEmpty());
    EXPECT_TRUE (pluginPage.getDevicesButton().getBounds().isEmpty());
    EXPECT_EQ (pluginPage.getSizeButton (0).getBounds(), juce::Rectangle<int> (32, 37, 107, 29));
    EXPECT_EQ (pluginPage.getFolderButton().getBounds(), juce::Rectangle<int> (120, 184, 160, 28));
    ASSERT_TRUE (closeByButton (plugin));

    auto* standalone = openDesktop (true);
    auto& page = standalone->getPage();
    EXPECT_EQ (page.getHeight(), 338);
    EXPECT_EQ (page.getDevicesGroup().getBounds(), juce::Rectangle<int> (8, 0, 384, 92));
    EXPECT_EQ (page.getDevicesButton().getBounds(), juce::Rectangle<int> (121, 46, 156, 29));
    EXPECT_EQ (page.getSizeButton (2).getBounds(), juce::Rectangle<int> (258, 133, 107, 29));
    // Closing the first dialog has already created the file, so the later check compares with this
    // state and not with absence.
    const auto before = file().exists();

    listener.messages.clear();   // the first dialog's "Done"
    clickCentre (page.getDevicesButton());
    ASSERT_EQ (listener.messages.size(), 1u);
    EXPECT_EQ (listener.messages[0].name, "audioMidiSettings");
    EXPECT_TRUE (listener.messages[0].v1.isVoid());
    // The device dialog opens at once; the page stays and has stored nothing.
    EXPECT_NE (juce::Component::SafePointer<juce::Component> (standalone), nullptr);
    EXPECT_EQ (file().exists(), before);
}

TEST_F (OptionsPagesTest, ScaledPageScrollsInALowParentAndStillTakesClicks)
{
    // Scale 2 makes the plug-in page 800 x 486, more than 0.7 of the 500 high parent.
    auto* dialog = openDesktop (false, 2.0);
    auto& page = dialog->getPage();
    auto& viewport = dialog->getViewport();
    EXPECT_EQ (page.getWidth(), 800);
    EXPECT_EQ (page.getHeight(), 486);
    // The page grows by its size, but its controls grow by a transform, and their own bounds stay
    // in unscaled units.
    EXPECT_TRUE (page.getSizeButton (0).getTransform() == juce::AffineTransform::scale (2.0f));
    // The height 350 is 0.7 times the host's 500. Viewport and dialog stop there, and the
    // remaining 136 of the page's 486 are reached by scrolling.
    EXPECT_EQ (viewport.getBounds(), juce::Rectangle<int> (0, 0, 800, 350));
    EXPECT_EQ (dialog->getWidth(), 800);
    EXPECT_EQ (dialog->getHeight(), 350);
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE (viewport.getHorizontalScrollBar().isVisible());
    EXPECT_EQ (viewport.getViewedComponent(), &page);

    // This button spans y 37 to 66 in units, so 74 to 132 after scaling, and lies inside the
    // visible 350 without scrolling.
    clickCentre (page.getSizeButton (0));
    EXPECT_TRUE (page.getSizeButton (0).getToggleState());
    ASSERT_TRUE (closeByButton (dialog));
    EXPECT_DOUBLE_EQ (parsed()->getDoubleAttribute ("gui_scaling"), 1.0);
}

TEST_F (OptionsPagesTest, SharedResourcesOpensTheSharedFolder)
{
    const auto output = art.file ("opened.txt");
    // The script stands in for the system's opener program and writes its first argument to a
    // file. printf '%s' adds no line break, so the file holds just the path.
    auto script = art.writeText ("opener.sh", "#!/bin/sh\nprintf '%s' \"$1\" > '" + output.getFullPathName() + "'\n");
    ASSERT_TRUE (script.setExecutePermission (true));
    qv::setOpenerProgram (script.getFullPathName());

    auto* dialog = openDesktop();
    clickCentre (dialog->getPage().getFolderButton());
    // Waits for the started script before its output is read. EXPECT lets the test go on after a
    // failure, so the opener setting below is put back either way.
    EXPECT_TRUE (qv::waitForOpeners (5000));
    qv::setOpenerProgram ({});
    EXPECT_EQ (juce::File (output.loadFileAsString()).getFullPathName(),
               qv::sharedFolderRoot().getFullPathName());
    EXPECT_TRUE (alerts.texts().empty());
    // Opening the folder is not a close, so no options were stored. The dialog stays open and
    // TearDown deletes it.
    EXPECT_FALSE (file().exists());
}

TEST_F (OptionsPagesTest, TabletPageWritesOnlyItsTwoOptions)
{
    writeOptions ("<options gui_scaling=\"1.75\" bRetainTextEditorFocus=\"1\" bAlwaysOnTopPlugins=\"1\" "
                  "bIRnormalization=\"0\"/>");
    // Flags and file disagree on normalisation, on against 0, so the toggle's off state shows that
    // the page reads the file.
    setQualityModeIgnoreSR (false);
    setIRNormalization (true);

    auto* dialog = openTablet (1.5);
    EXPECT_FALSE (dialog->getQualityToggle().getToggleState());
    EXPECT_FALSE (dialog->getNormalisationToggle().getToggleState());
    // 400 x 106 units: the controls' union plus margins equal to its offsets.
    EXPECT_EQ (dialog->getWidth(), 600);
    EXPECT_EQ (dialog->getHeight(), 159);
    // Unlike on the desktop page, the bounds themselves are scaled: margins of 36 on both sides
    // plus 528 make up the width of 600.
    EXPECT_EQ (dialog->getQualityToggle().getBounds(), juce::Rectangle<int> (36, 49, 528, 37));
    EXPECT_DOUBLE_EQ ((double) dialog->getQualityToggle().getProperties()["GUISCALING"], 1.5);

    clickCentre (dialog->getQualityToggle());
    EXPECT_TRUE (dialog->getQualityToggle().getToggleState());
    EXPECT_FALSE (getQualityModeIgnoreSR());
    ASSERT_TRUE (closeByButton (dialog));

    const auto xml = parsed();
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("bQualityModeIgnoreSR"), "1");
    EXPECT_EQ (xml->getStringAttribute ("bIRnormalization"), "0");
    EXPECT_EQ (xml->getStringAttribute ("gui_scaling"), "1.75");
    EXPECT_EQ (xml->getStringAttribute ("bRetainTextEditorFocus"), "1");
    EXPECT_EQ (xml->getStringAttribute ("bAlwaysOnTopPlugins"), "1");
    EXPECT_TRUE (getQualityModeIgnoreSR());
    // The close applies both toggles, also the one that was not clicked: this flag was on and now
    // follows the file's 0.
    EXPECT_FALSE (getIRNormalization());
    EXPECT_TRUE (alerts.texts().empty());
    EXPECT_FALSE (keepFlag().exists());

    // Without a file: off and on, and the close creates a file of these two.
    file().deleteFile();
    dialog = openTablet();
    // By now the flags are quality on and normalisation off, from the close above. The page shows
    // the reverse, so without a file it takes the defaults and not the flags.
    EXPECT_FALSE (dialog->getQualityToggle().getToggleState());
    EXPECT_TRUE (dialog->getNormalisationToggle().getToggleState());
    ASSERT_TRUE (closeByButton (dialog));
    ASSERT_NE (parsed(), nullptr);
    EXPECT_EQ (parsed()->getNumAttributes(), 2);
    EXPECT_EQ (parsed()->getStringAttribute ("bIRnormalization"), "1");
    EXPECT_TRUE (getIRNormalization());
}

TEST_F (OptionsPagesTest, OpenerShowsOnePageAtATimeByPlatform)
{
    optionsPageOpener opener;
    struct Case
    {
        int platform;
        bool desktop;
    };
    for (auto c : { Case { 0, true }, Case { 1, false }, Case { 2, false } })
    {
        SCOPED_TRACE (c.platform);
        auto* page = opener.open (c.platform, host.get(), &listener, archive.get());
        ASSERT_NE (page, nullptr);
        // This page did not go through track(), so it is noted here for TearDown to delete should
        // an assertion end the test early.
        dialogs.push_back (page);
        EXPECT_EQ (dynamic_cast<OptionsDialogViewport*> (page) != nullptr, c.desktop);
        EXPECT_EQ (dynamic_cast<optionsdialog_tablet*> (page) != nullptr, ! c.desktop);
        EXPECT_EQ (page->getTitleBar()->getTitle(), c.desktop ? "Settings" : "Options");
        EXPECT_EQ (opener.open (c.platform, host.get(), &listener, archive.get()), nullptr);
        // Asks for the other kind of page: platform 0 gives 1, while 1 and 2 both give 0. An open
        // page of either kind blocks both.
        EXPECT_EQ (opener.open (1 - juce::jmin (1, c.platform), host.get(), &listener, archive.get()), nullptr);
        ASSERT_TRUE (closeByButton (page));
        // Closing must free the opener, since the next round uses the same one.
        EXPECT_FALSE (opener.isOpen());
    }
}

TEST_F (OptionsPagesTest, PageDestroyedWithoutClosingSavesNothing)
{
    auto* dialog = openDesktop();
    clickCentre (dialog->getPage().getSizeButton (2));
    // Plain deletion bypasses the Close button, so the chosen Large is dropped. The safe pointer
    // in dialogs turns null, which keeps TearDown from deleting the dialog twice. The pump
    // afterwards gives a queued save or alert the chance to show up before the checks.
    delete dialog;
    qvtest::pump (20);
    EXPECT_FALSE (file().exists());
    EXPECT_FALSE (keepFlag().exists());
    EXPECT_TRUE (alerts.texts().empty());
}
} // namespace
} // namespace optionspages_tests
