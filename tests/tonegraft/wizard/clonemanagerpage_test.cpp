// The cloning program's library page over a real engine run as the cloning
// program, in a real window: the categories and their title-bar buttons, the
// clone table's clicks reaching the clone player, the search, the row
// actions on the clones folder, and the player view asked for through the
// editor.

#include "account/cloud/clonefunctions.h"
#include "account/cloud/clonemanager.h"
#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "engine/editorhooks.h"
#include "tests/engine/recordingeditor.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/engineservices.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/editor/editorviews.h"
#include "presets/browser/bankpanel.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/hosts/standalone/standalonetestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"
#include "tonegraft/wizard/clonemanagerpage.h"

#include <gtest/gtest.h>

namespace clonemanagerpage_tests
{
namespace
{
const juce::File builtShared (qvtest::binaryPath() + "/shared");

// One shared folder for the process (the module library is read from the
// first one); each test fills its clones folder afresh.
juce::File pageSharedFolder()
{
    static qvtest::scratchFolder folder ("qvtgpage");
    static const juce::File shared = [] {
        const auto made = qvtest::makeSharedFolder (folder.getFile().getChildFile ("shared"));
        // The factory banks, for the preset category.
        builtShared.getChildFile ("presets_packed").createSymbolicLink (made.getChildFile ("presets_packed"), true);
        return made;
    }();
    return shared;
}

} // namespace


// The editor's view area.
class ViewArea final : public juce::Component
{
public:
    ViewArea() { setSize (900, 640); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

class ClonePage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (builtShared.getChildFile ("clones/british_crunch.tg").existsAsFile()) << "build qv_shared_data";
        shared.set (pageSharedFolder());
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        previousWarnings = qv::setWarningBoxHandler ([] (const juce::String&, const juce::String&, const juce::String&) {});
        // As the cloning program opens its art: its own over the
        // simulator's over the shared controls.
        common = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
        simulator = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
        simulator->setFallback (common.get(), false);
        product = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/TG.sa").getFullPathName());
        product->setFallback (simulator.get(), false);
        previousGuiArchive = guiArchive;
        guiArchive = product.get();

        clones().deleteRecursively();
        clones().createDirectory();
        for (const auto* name : { "british_crunch.tg", "classa_chime.tg", "blackface_clean.tg", "modern_highgain.tg" })
            builtShared.getChildFile ("clones").getChildFile (name).copyFileTo (clones().getChildFile (name));
        makeClone ("fuzz_face.tg", { { "name", "Fuzz Face" }, { "device", "2" }, { "type", "Hi-Gain" }, { "stomp", "Fuzz" } });
        makeClone ("lead_morph.sc", { { "name", "Lead Morph" }, { "device", "0" }, { "type", "Hi-Gain" } });
        kvtTG::getCloneLibrary().invalidateCloneCache (true);

        savedPrefix = productPrefix;
        productPrefix = "TG";
        engine = std::make_unique<jcEngine> (&host);
        engine->setSampleRate (48000.0f);
        engine->attachEditor (&editor);
        ASSERT_NE (engine->getClonePlayerModule (qv::kAmps), nullptr);
        ASSERT_TRUE (kvtTG::loadCloneIntoPlayer ("british_crunch.tg", *engine));
        ASSERT_TRUE (playerHolds ("british_crunch.tg"));

        window = std::make_unique<qvtest::TestWindow> (area);
    }

    void TearDown() override
    {
        qv::clonecloud::setCloneChooserLauncher ({});
        qvtest::closeNotices (area);
        qvtest::closeNotices (editor.component);
        page.reset();
        window.reset();
        qvtest::pump (30);
        if (engine != nullptr)
            engine->detachEditor (&editor);
        engine.reset();
        productPrefix = savedPrefix;
        qv::setWarningBoxHandler (previousWarnings);
        guiArchive = previousGuiArchive;
        shared.restore();
    }

    static juce::File clones() { return kvtTG::clonesFolder(); }

    // A copy of the British Crunch clone with other meta data.
    static void makeClone (const juce::String& name, const kvtTG::CloneMetadata& meta)
    {
        const auto file = clones().getChildFile (name);
        builtShared.getChildFile ("clones/british_crunch.tg").copyFileTo (file);
        kvtTG::ClonePackageUpdate update;
        update.clonePath = file.getFullPathName();
        update.meta = meta;
        EXPECT_TRUE (kvtTG::updateClonePackage (update, false));
    }

    bool playerHolds (const juce::String& clone, int ms = 3000)
    {
        return qvtest::pumpUntil ([&] { return kvtTG::getPlayerCloneFile (*engine) == clone; }, ms);
    }

    // The page as the editor shows it for the browser button: made, put in
    // the view area and asked for the clones.
    TonegraftPresetManager& open (int category = TonegraftPresetManager::clonesCategory)
    {
        page = std::make_unique<TonegraftPresetManager> (&area, engine.get(), product.get());
        area.addAndMakeVisible (*page);
        page->setCategory (category);
        EXPECT_TRUE (qvtest::pumpUntil ([this] { return page->getClonesBrowser() != nullptr; }, 3000));
        qvtest::pump (60);
        return *page;
    }

    juce::TableListBox& table() { return page->getClonesBrowser()->getTable(); }

    juce::StringArray shownPaths()
    {
        juce::StringArray out;
        for (const auto& c : page->getClonesBrowser()->getModel().getShownClones())
            out.add (c.cCompositedPath);
        return out;
    }

    int rowOf (const juce::String& path) { return shownPaths().indexOf (path); }

    // A real click on the row that shows the clone.
    void clickRow (const juce::String& path, bool twice = false)
    {
        const int row = rowOf (path);
        ASSERT_GE (row, 0) << path;
        table().scrollToEnsureRowIsOnscreen (row);
        qvtest::pump (30);
        const auto at = table().getCellPosition (ClonesTableListBoxModel::typeColumn, row, true).getCentre().toFloat();
        if (twice)
            qvtest::doubleClick (table(), at);
        else
            qvtest::click (table(), at);
    }

    static void clickButton (juce::Button& b) { qvtest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    void shot (const juce::String& name)
    {
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (area), qvtest::screenshotFile (name)));
    }

    jcOfflineEngineHost host;
    qvtest::RecordingEditor editor;
    std::unique_ptr<jcEngine> engine;
    ViewArea area;
    std::unique_ptr<qvtest::TestWindow> window;
    std::unique_ptr<TonegraftPresetManager> page;
    std::unique_ptr<jSimpleArchive> common, simulator, product;

private:
    qvtest::scopedSharedFolder shared;
    juce::String savedPrefix;
    qv::WarningBoxHandler previousWarnings;
    jSimpleArchive* previousGuiArchive = nullptr;
};

//==============================================================================
TEST_F (ClonePage, OpensOnTheClonesAfterItsDelayAndTheTitleBarSwitchesCategories)
{
    page = std::make_unique<TonegraftPresetManager> (&area, engine.get(), product.get());
    area.addAndMakeVisible (*page);
    page->setCategory (TonegraftPresetManager::clonesCategory);
    // Nothing to show for the first 100 ms; a category chosen meanwhile is
    // kept for the browsers.
    EXPECT_EQ (page->getClonesBrowser(), nullptr);
    page->say ("clones_category_selected", {}, {}, {});
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::clonesCategory);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return page->getClonesBrowser() != nullptr; }, 3000));
    qvtest::pump (60);

    // The title bar's own click on "Presets" came first and lost to the
    // page's click on "Clones".
    auto& bar = page->getTitleBar();
    ASSERT_NE (bar.getPresetsButton(), nullptr);
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::clonesCategory);
    EXPECT_TRUE (page->getClonesBrowser()->isVisible());
    EXPECT_FALSE (page->getPresetBrowser()->isVisible());
    EXPECT_TRUE (bar.getImportButton().isVisible());
    EXPECT_TRUE (bar.getClonesButton().getToggleState());
    EXPECT_FALSE (bar.getPresetsButton()->getToggleState());

    // Every kind of clone, the packed and default ones aside, and the one in
    // the player selected.
    const auto paths = shownPaths();
    for (const auto* p : { "british_crunch.tg", "classa_chime.tg", "fuzz_face.tg", "lead_morph.sc" })
        EXPECT_TRUE (paths.contains (p)) << p << " in " << paths.joinIntoString (", ");
    EXPECT_EQ (table().getSelectedRow(), rowOf ("british_crunch.tg"));
    shot ("tonegraft_clonemanager_clones");

    // The title bar's layout across the page's width.
    const int w = bar.getWidth();
    EXPECT_EQ (bar.getPresetsButton()->getBounds(), juce::Rectangle<int> ((int) (w * 0.028), 0, (int) (w * 0.083), bar.getHeight()));
    EXPECT_EQ (bar.getClonesButton().getX(), (int) (w * 0.028) + (int) (w * 0.083) + (int) (w * 0.028));
    EXPECT_EQ (bar.getImportButton().getRight(), w - (int) (w * 0.028));

    clickButton (*bar.getPresetsButton());
    qvtest::pump (60);
    EXPECT_EQ (page->getCategory(), TonegraftPresetManager::presetsCategory);
    EXPECT_TRUE (page->getPresetBrowser()->isVisible());
    EXPECT_FALSE (page->getClonesBrowser()->isVisible());
    EXPECT_FALSE (bar.getImportButton().isVisible());
    ASSERT_NE (page->getPresetBrowser()->getBankPanel(), nullptr);
    // The banks fill in on the message thread's later turns, which a loaded
    // machine takes longer to reach.
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return ! page->getPresetBrowser()->getBankPanel()->getPanels().empty(); }, 5000));
    shot ("tonegraft_clonemanager_presets");

    clickButton (bar.getClonesButton());
    qvtest::pump (60);
    EXPECT_TRUE (page->getClonesBrowser()->isVisible());
    EXPECT_TRUE (bar.getImportButton().isVisible());

    // The editor's request for the presets goes through the same button.
    page->setCategory (TonegraftPresetManager::presetsCategory);
    qvtest::pump (60);
    EXPECT_TRUE (page->getPresetBrowser()->isVisible());
    EXPECT_FALSE (bar.getImportButton().isVisible());
}

TEST_F (ClonePage, AClickPreviewsAfterTheDoubleClickTimeAndLeavingPutsThePlayersCloneBack)
{
    open();
    clickRow ("classa_chime.tg");
    // Not before the double-click time has passed.
    qvtest::pump (250);
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "british_crunch.tg");
    ASSERT_TRUE (playerHolds ("classa_chime.tg"));
    EXPECT_EQ (page->getRememberedClone(), "british_crunch.tg");

    // A second preview keeps what was there before the first.
    clickRow ("fuzz_face.tg");
    ASSERT_TRUE (playerHolds ("fuzz_face.tg"));
    EXPECT_EQ (page->getRememberedClone(), "british_crunch.tg");
    // A preview moves nothing: the player stays in the amplifier sub-chain.
    EXPECT_EQ (engine->getClonePlayerModule (qv::kStomps), nullptr);

    // Leaving the page (another view) restores the clone and its row.
    page->setVisible (false);
    EXPECT_TRUE (playerHolds ("british_crunch.tg"));
    EXPECT_TRUE (page->getRememberedClone().isEmpty());
    EXPECT_EQ (table().getSelectedRow(), rowOf ("british_crunch.tg"));
    EXPECT_TRUE (editor.messages.isEmpty()) << editor.messages.joinIntoString (", ");

    // A click whose time runs out after the page was left previews nothing.
    page->setVisible (true);
    qvtest::pump (30);
    clickRow ("classa_chime.tg");
    page->setVisible (false);
    qvtest::pump (700);
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "british_crunch.tg");
    EXPECT_TRUE (page->getRememberedClone().isEmpty());
}

TEST_F (ClonePage, ADoubleClickLoadsForGoodAndAsksTheEditorForThePlayerView)
{
    open();
    clickRow ("fuzz_face.tg", true);
    // Loaded at once, into the stomps where a pedal clone plays, without a
    // preview in between.
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "fuzz_face.tg");
    EXPECT_NE (engine->getClonePlayerModule (qv::kStomps), nullptr);
    EXPECT_EQ (editor.messages, juce::StringArray { "tg_player" });
    EXPECT_FALSE (page->getClonesBrowser()->getModel().isPreviewPending());
    EXPECT_TRUE (page->getRememberedClone().isEmpty());

    // Nothing to put back once a clone was chosen.
    qvtest::pump (700);
    page->setVisible (false);
    qvtest::pump (100);
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "fuzz_face.tg");

    // Coming back selects the row of the clone in the player.
    page->setVisible (true);
    qvtest::pump (60);
    EXPECT_EQ (table().getSelectedRow(), rowOf ("fuzz_face.tg"));

    // A clone that cannot be loaded leaves the player, and the page still
    // hands over to the player view.
    page->say ("load_clone", "missing.tg", {}, {});
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "fuzz_face.tg");
    EXPECT_EQ (editor.messages.size(), 2);
}

TEST_F (ClonePage, AClonePlayedWhileThePageWasAwayIsListedAndSelectedOnReturn)
{
    // As after a cloning run: the clone written and put into the player
    // while another view was shown.
    open();
    page->setVisible (false);
    makeClone ("my first clone.tg", { { "name", "My First Clone" }, { "device", "0" }, { "type", "Crunch" } });
    ASSERT_TRUE (kvtTG::loadCloneIntoPlayer ("my first clone.tg", *engine));
    page->setVisible (true);
    qvtest::pump (60);
    ASSERT_GE (rowOf ("my first clone.tg"), 0) << shownPaths().joinIntoString (", ");
    EXPECT_EQ (table().getSelectedRow(), rowOf ("my first clone.tg"));
}

TEST_F (ClonePage, TheClonesFilterWhileTypingThePresetsOnReturnOrWhenCleared)
{
    open();
    auto& search = page->getTitleBar().getSearchField();
    auto* bankPanel = page->getPresetBrowser()->getBankPanel();
    ASSERT_NE (bankPanel, nullptr);
    search.grabKeyboardFocus();
    for (const auto c : juce::String ("fuzz"))
        search.keyPressed (juce::KeyPress (0, {}, c));
    qvtest::pump (30);
    EXPECT_EQ (shownPaths(), juce::StringArray { "fuzz_face.tg" });
    EXPECT_EQ (table().getNumRows(), 1);
    EXPECT_EQ (bankPanel->getSearchText(), "");

    search.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    qvtest::pump (30);
    EXPECT_EQ (bankPanel->getSearchText(), "fuzz");

    // The type column matches too, ignoring case.
    search.setText ("hi-GAIN", juce::sendNotification);
    qvtest::pump (30);
    EXPECT_TRUE (shownPaths().contains ("lead_morph.sc"));
    EXPECT_TRUE (shownPaths().contains ("fuzz_face.tg"));
    EXPECT_EQ (bankPanel->getSearchText(), "fuzz");

    clickButton (search.getCancelButton());
    qvtest::pump (30);
    EXPECT_TRUE (search.getText().isEmpty());
    EXPECT_EQ (bankPanel->getSearchText(), "");
    EXPECT_GE (shownPaths().size(), 6);
}

TEST_F (ClonePage, RowActionsChangeTheClonesFolderAndTheList)
{
    open();
    qvtest::TempFolder out;
    std::vector<qv::clonecloud::CloneChooserRequest> asked;
    juce::Array<juce::File> answer;
    qv::clonecloud::setCloneChooserLauncher ([&] (const qv::clonecloud::CloneChooserRequest& request,
                                                  qv::clonecloud::CloneChooserAnswer reply) {
        asked.push_back (request);
        reply (answer);
    });

    // Export through the row's own button: a super clone proposes ".sc", a
    // clone ".tg", both named after the file, in the last folder; a name
    // without the extension gets it.
    struct Case
    {
        const char* clone;
        const char* extension;
        const char* chosen;
        const char* written;
    };
    const Case cases[] = { { "lead_morph.sc", ".sc", "morph copy", "morph copy.sc" },
                           { "classa_chime.tg", ".tg", "chime.tg", "chime.tg" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.clone);
        asked.clear();
        answer = { out.file (c.chosen) };
        const int row = rowOf (c.clone);
        ASSERT_GE (row, 0);
        table().scrollToEnsureRowIsOnscreen (row);
        qvtest::pump (30);
        auto* actions = dynamic_cast<CloneFunctionsColumn*> (table().getCellComponent (ClonesTableListBoxModel::actionsColumn, row));
        ASSERT_NE (actions, nullptr);
        clickButton (actions->getExportButton());
        qvtest::pump (30);
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_TRUE (asked[0].saveMode);
        EXPECT_EQ (asked[0].title, "Please select a folder");
        EXPECT_EQ (asked[0].extension, c.extension);
        EXPECT_EQ (asked[0].start, page->getFileActions().getLastFolder().getChildFile (c.clone));
        EXPECT_TRUE (kvtTG::isValidCloneFile (out.file (c.written))) << c.written;
    }

    // Import through the title bar's button: a valid clone is copied into
    // the clones folder and listed; the last folder follows.
    asked.clear();
    out.file ("chime.tg").copyFileTo (out.file ("imported chime.tg"));
    answer = { out.file ("imported chime.tg") };
    clickButton (page->getTitleBar().getImportButton());
    qvtest::pump (60);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Please select clone files to import");
    EXPECT_EQ (asked[0].patterns, "*.tg;*.sc");
    EXPECT_TRUE (clones().getChildFile ("imported chime.tg").existsAsFile());
    EXPECT_TRUE (shownPaths().contains ("imported chime.tg"));
    EXPECT_EQ (page->getFileActions().getLastFolder(), out.folder());

    // Delete: the file goes and the list follows; a missing or hostile name
    // only reloads.
    const auto outside = out.file ("keep.tg");
    out.file ("chime.tg").copyFileTo (outside);
    page->say ("delete_clone", "imported chime.tg", {}, {});
    EXPECT_FALSE (clones().getChildFile ("imported chime.tg").exists());
    EXPECT_FALSE (shownPaths().contains ("imported chime.tg"));
    page->say ("delete_clone", "../" + out.folder().getFileName() + "/keep.tg", {}, {});
    page->say ("delete_clone", outside.getFullPathName(), {}, {});
    EXPECT_TRUE (outside.existsAsFile());

    // A clone added behind the page's back shows after the metadata editor
    // closes; "close_browser" asks the editor for the player view.
    makeClone ("added.tg", { { "name", "Added" }, { "device", "1" } });
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    page->say ("jControl", "update_clone_metadata", {}, {});
    EXPECT_TRUE (shownPaths().contains ("added.tg"));
    page->say ("close_browser", {}, {}, {});
    EXPECT_EQ (editor.messages, juce::StringArray { "tg_player" });
    page->say ("something_else", {}, {}, {});
    EXPECT_EQ (editor.messages.size(), 1);
}

TEST_F (ClonePage, APageDeletedRightAfterAClickGoesQuietly)
{
    // The clicked row holds the focus while its table goes, and the preview
    // it started finds no page.
    open();
    clickRow ("classa_chime.tg");
    page.reset();
    qvtest::pump (700);
    EXPECT_EQ (kvtTG::getPlayerCloneFile (*engine), "british_crunch.tg");
}
} // namespace clonemanagerpage_tests
