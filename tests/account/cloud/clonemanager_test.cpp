// The clone manager over a real engine's Clone Player, in a real window:
// the list follows the player's place in the chain, clicks on the table
// preview and load, Close puts back exactly what the player had, and the
// row actions and the import change the clones folder on disk.

#include "account/cloud/clonefunctions.h"
#include "account/cloud/clonemanager.h"
#include "account/cloud/clonemetadata.h"
#include "account/cloud/clonemetadataeditor.h"
#include "circuits/framework/circuitregistry.h"
#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "engine/audioprocessor.h"
#include "engine/circuitregistryfill.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/modulelibrary.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/editor/editorviews.h"
#include "gui/editor/enginegui.h"
#include "presets/hostservices.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <map>

namespace clonemanager_tests
{
namespace
{
// The built data is just a source here: the fixture copies from it or opens the GUI archives in
// it, while the tests delete, rename and overwrite files in the working clones folder.
const juce::File builtShared (qvtest::binaryPath() + "/shared");
const juce::String playerUuid = "40728c91-3bc7-4116-9af5-129ea82c44f4";

// A shared data folder of our own: the Clone Player module, the GUI
// archives, the cabinets and the bundled clones, which every test gets back
// as they were built.
class CloneEnvironment final : public ::testing::Environment
{
public:
    // Runs once, before the first test. The files are copied before sharedFolderPath points at the
    // new folder, and that path is set before the engine is built.
    void SetUp() override
    {
        fillCircuitRegistry();
        shared.file ("modules").createDirectory();
        builtShared.getChildFile ("modules/cloneplayer.sa").copyFileTo (shared.file ("modules/cloneplayer.sa"));
        for (const auto* folder : { "gui", "composite ir", "impulses" })
            builtShared.getChildFile (folder).copyDirectoryTo (shared.file (folder));
        sharedFolderPath = shared.folder().getFullPathName();
        // The host is declared ahead of the engine that takes its address, so it is destroyed
        // after it. Both are gone when SetUp returns; each test builds its own processor and
        // engine.
        jcOfflineEngineHost host;
        jcEngine first (&host);
    }

    // Static, so the folder belongs to the process and not to the environment object, which
    // GoogleTest deletes when the run ends.
    static inline qvtest::TempFolder shared;
};

// Registration happens during static initialisation, before main starts the tests. GoogleTest
// takes ownership, so nothing here may delete the object; the variable exists to make the call
// happen.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new CloneEnvironment);

// One message as the listener received it. The first value is kept as text so that count() can
// compare it with a control's name.
struct Said
{
    juce::String message, value1;
};

// Stands in as the listener the dialogs report to. It keeps messages in order of arrival and
// answers nothing, so a test can count how often "Done" or a control message was sent.
class Recorder : public genericlistener
{
public:
    void say (const juce::String& message, const juce::var& v1, const juce::var&, const juce::var&) override
    {
        said.push_back ({ message, v1.toString() });
    }
    // An empty value1 matches whatever value came with the message: count ("Done") looks at the
    // message alone, while count ("jControl", "update_clone_metadata") needs both to match.
    int count (const juce::String& message, const juce::String& value1 = {}) const
    {
        int n = 0;
        for (const auto& s : said)
            n += s.message == message && (value1.isEmpty() || s.value1 == value1);
        return n;
    }
    std::vector<Said> said;
};

// The parent the dialogs are opened on. dialogsOf() searches its children and shot() photographs
// it, so it needs a real size and an opaque background of its own.
class owner final : public juce::Component
{
public:
    owner() { setSize (960, 680); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff30343c)); }
};

juce::File clones()
{
    return kvtTG::clonesFolder();
}

// Reads the metadata back from the bytes on disk, past the library's cache, so a check made with
// it proves what was written and not what the list remembers. The image and PNG outputs are
// required by the call and dropped.
kvtTG::CloneMetadata metaOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::Image image;
    juce::MemoryBlock png;
    kvtTG::CloneMetadata meta;
    kvtTG::extractCloneEmbeddedFiles (bytes, image, png, meta);
    return meta;
}

// Gives each test a fresh clones folder, engine and window. The usual path is addPlayer(), then
// open() on that player, then real clicks through clickRow(), actionsOf() and barButton(), with
// the result read from the player, the shown rows or the disk. Much of this finishes on the
// message loop, hence the pumping between steps.
class CloneManager : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // GUI or without the built clones.
        ASSERT_TRUE (qvtest::ensureGui());
        ASSERT_TRUE (builtShared.getChildFile ("clones/british_crunch.tg").existsAsFile()) << "build qv_shared_data";
        qv::installQuorvaneLookAndFeel();
        qv::installEditorViews();
        // The handler captures this fixture, which dies with the test, so TearDown has to put the
        // previous one back.
        previousWarnings = qv::setWarningBoxHandler ([this] (const juce::String&, const juce::String& text,
                                                             const juce::String&) { warnings.add (text); });
        common = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/shared.sa").getFullPathName());
        // The product archive gets a plain pointer to the common one as its fallback, so common
        // has to exist first and live longer.
        product = std::make_unique<jSimpleArchive> (builtShared.getChildFile ("gui/Q5.sa").getFullPathName());
        product->setFallback (common.get(), false);
        // As the program opens them: the engine's resources fall back on it.
        previousGuiArchive = guiArchive;
        // A global pointer to an archive this fixture owns. It is set before the engine is created
        // further down and must be put back before the archive is destroyed.
        guiArchive = product.get();

        // The bundled clones, plus a stomp, a super clone and a packed one.
        clones().deleteRecursively();
        clones().createDirectory();
        // The in-house test creates product folders here; left in place, their clones would turn
        // up in the lists of later tests.
        kvtTG::clonesPackedFolder().deleteRecursively();
        for (const auto& f : builtShared.getChildFile ("clones").findChildFiles (juce::File::findFiles, false, "*.tg"))
            f.copyFileTo (clones().getChildFile (f.getFileName()));
        // makeClone() starts from british_crunch.tg in the working folder, so the bundled clones
        // have to be copied first. Device "2" puts the stomp in the list of sub-chain 0; device
        // "0" puts the super clone in the lists of sub-chains 1 and 2.
        makeClone ("fuzz_face.tg", { { "name", "Fuzz Face" }, { "device", "2" }, { "type", "Hi-Gain" }, { "stomp", "Fuzz" } });
        makeClone ("lead_morph.sc", { { "name", "Lead Morph" }, { "device", "0" }, { "type", "Hi-Gain" } });
        juce::MemoryBlock packed;
        clones().getChildFile ("classa_chime.tg").loadFileAsData (packed);
        {
            // The entry is addressed as "Pack.sa@Packed Chime.tg" from here on. The braces end the
            // writer's life before the cache is dropped, so the library doesn't look at the
            // archive while it is still being written.
            jSimpleArchiveCreate writer (clones().getChildFile ("Pack.sa").getFullPathName());
            writer.getQueue().push_back ({ "Packed Chime.tg", packed });
        }
        // The library is shared by the whole process and would otherwise still know the files of
        // the test before. This must come after the last change to the folder.
        kvtTG::getCloneLibrary().invalidateCloneCache (true);

        processor = std::make_unique<jAudioProcessor>();
        engine = processor->getEngine();
        window = std::make_unique<qvtest::TestWindow> (parent);
    }

    // Runs after the test body has returned, also when an ASSERT cut it short, so it can't rely on
    // the test having closed its dialogs.
    void TearDown() override
    {
        // Launcher and answerer are lambdas that capture the test body's local variables by
        // reference. Those are gone by now, so both hooks are emptied before any more messages are
        // pumped.
        qv::clonecloud::setCloneChooserLauncher ({});
        qv::setOkCancelAnswerer ({});
        window.reset();
        // Lets messages that are already queued run while the processor and its engine still
        // exist.
        qvtest::pump (30);
        // The editor was created by the engine for this processor, so it goes first.
        editor.reset();
        processor.reset();
        qv::setWarningBoxHandler (previousWarnings);
        // The fixture's members are destroyed after TearDown, so the global lets go of the product
        // archive while that is still alive.
        guiArchive = previousGuiArchive;
    }

    // A copy of the British Crunch clone with other metadata.
    static juce::File makeClone (const juce::String& name, const kvtTG::CloneMetadata& meta)
    {
        // The source file is looked up in the working folder, not in the build folder. A failed
        // update is recorded but doesn't stop the test, and the file is returned either way.
        const auto file = clones().getChildFile (name);
        clones().getChildFile ("british_crunch.tg").copyFileTo (file);
        kvtTG::ClonePackageUpdate update;
        update.clonePath = file.getFullPathName();
        update.meta = meta;
        EXPECT_TRUE (kvtTG::updateClonePackage (update, false));
        return file;
    }

    // Inserts a Clone Player into chain 0 at the given sub-chain and waits until it reports the
    // clone. Returns null after a recorded failure. The pointer is the engine's: tests that add
    // several players remove them with deleteModule() and don't delete them.
    jcModule* addPlayer (int subChain, const juce::String& clone)
    {
        auto* m = engine->insertModule (playerUuid, 0, subChain, {}, {}, {}, -1, false, true);
        EXPECT_NE (m, nullptr);
        if (m != nullptr)
            setClone (*m, clone);
        return m;
    }

    static juce::String cloneOf (jcModule& m) { return m.getMessageValue ("cCloneFile").toString(); }

    // Sends the file name as a message and then polls the player's own value, since the change
    // need not be there when say() returns. After three seconds a failure is recorded and the test
    // goes on.
    void setClone (jcModule& m, const juce::String& clone)
    {
        m.say ("cCloneFile", clone, false);
        EXPECT_TRUE (qvtest::pumpUntil ([&] { return cloneOf (m) == clone; }, 3000)) << clone;
    }

    // Polls like setClone() but only returns the result, so the caller can attach its own
    // expectation and text. It returns at the first match; a test that must rule out a later
    // change has to pump on and look again.
    bool becomes (jcModule& m, const juce::String& clone, int ms = 3000)
    {
        return qvtest::pumpUntil ([&] { return cloneOf (m) == clone; }, ms);
    }

    // The dialog is created with new and not kept: it deletes itself after closing, so a caller
    // must not use the pointer once the close has been pumped through. The browser appears only
    // later on the message loop, and tableOf(), rowOf() and the other helpers dereference it,
    // hence the wait.
    Q5TonegraftPresetManager* open (jcModule* player)
    {
        auto* d = new Q5TonegraftPresetManager (&parent, &recorder, product.get(), player);
        EXPECT_TRUE (qvtest::pumpUntil ([d] { return d->getBrowser() != nullptr; }, 3000));
        qvtest::pump (60);
        return d;
    }

    static juce::TableListBox& tableOf (Q5TonegraftPresetManager& d) { return d.getBrowser()->getTable(); }

    // Returns the row as shown at this moment, or -1 when the clone is filtered out or gone.
    // Sorting, searching and reloading all move rows, so the index is looked up again for each use
    // instead of being kept.
    static int rowOf (Q5TonegraftPresetManager& d, const juce::String& path)
    {
        const auto rows = d.getBrowser()->getModel().getShownClones();
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].cCompositedPath.equalsIgnoreCase (path))
                return (int) i;
        return -1;
    }

    static juce::StringArray shownPaths (Q5TonegraftPresetManager& d)
    {
        juce::StringArray out;
        for (const auto& c : d.getBrowser()->getModel().getShownClones())
            out.add (c.cCompositedPath);
        return out;
    }

    // A real click on a cell of the row that shows the clone.
    void clickRow (Q5TonegraftPresetManager& d, const juce::String& path, bool twice = false)
    {
        // The ASSERT leaves only this helper, not the calling test; a missing row is recorded and
        // the click is skipped. The type cell is the target because the actions cell holds buttons
        // that would take the click themselves.
        const int row = rowOf (d, path);
        ASSERT_GE (row, 0) << path;
        auto& table = tableOf (d);
        table.scrollToEnsureRowIsOnscreen (row);
        qvtest::pump (30);
        const auto at = table.getCellPosition (ClonesTableListBoxModel::typeColumn, row, true).getCentre().toFloat();
        if (twice)
            qvtest::doubleClick (table, at);
        else
            qvtest::click (table, at);
    }

    // Null when the clone isn't listed. The row is scrolled into view first because the table
    // keeps cell components only for rows on screen. The table owns the component and may reuse it
    // for another row, so it is fetched again after each scroll or reload.
    CloneFunctionsColumn* actionsOf (Q5TonegraftPresetManager& d, const juce::String& path)
    {
        const int row = rowOf (d, path);
        if (row < 0)
            return nullptr;
        auto& table = tableOf (d);
        table.scrollToEnsureRowIsOnscreen (row);
        qvtest::pump (30);
        return dynamic_cast<CloneFunctionsColumn*> (table.getCellComponent (ClonesTableListBoxModel::actionsColumn, row));
    }

    // Walks all components below the parent and collects dialogs of one type. A closing dialog can
    // stay in the tree until the message loop deletes it, so it is left out here; otherwise a
    // second editor opened right after the first would be counted as two.
    template <typename T>
    std::vector<T*> dialogsOf()
    {
        std::vector<T*> out;
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            if (auto* t = dynamic_cast<T*> (&c))
                if (! t->isClosing() && t->isShowing())
                    out.push_back (t);
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (parent);
        return out;
    }

    juce::StringArray notifications()
    {
        juce::StringArray out;
        for (auto* d : dialogsOf<mindlessMessageDialog>())
            out.add (d->getMessage());
        return out;
    }

    // dialogsOf() returns a finished list, so closing a dialog can't disturb the walk over the
    // component tree. The pump then lets the closed ones go.
    void closeNotifications()
    {
        for (auto* d : dialogsOf<mindlessMessageDialog>())
            d->closeWithDone();
        qvtest::pump (30);
    }

    static void clickButton (juce::Button& b)
    {
        qvtest::click (b, b.getLocalBounds().getCentre().toFloat());
    }

    // Finds a button by its visible label. The function must return a reference, so a missing
    // label records a failure and hands back a hidden dummy, which the caller can click without
    // effect. A dialog without a bar ends up there too.
    static juce::TextButton& barButton (jpseudomodaldialog& d, const juce::String& label)
    {
        auto* bar = d.getButtonBar();
        for (int i = 0; bar != nullptr && i < bar->getNumButtons(); ++i)
            if (bar->getButton (i)->getButtonText() == label)
                return *bar->getButton (i);
        ADD_FAILURE() << "no button " << label;
        static juce::TextButton none;
        return none;
    }

    // Pumps first so that pending layout and repaints are in the picture. The test only fails when
    // the image can't be saved; its content isn't compared with anything.
    void shot (const juce::String& name)
    {
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile (name)));
    }

    Recorder recorder;
    // Declared before the window that shows it, so it is destroyed after it. Recorder and parent
    // are handed to the dialogs by address and have to outlive them.
    owner parent;
    std::unique_ptr<qvtest::TestWindow> window;
    // Members are destroyed in reverse order, so product goes before common, whose address it was
    // given as its fallback.
    std::unique_ptr<jSimpleArchive> common, product;
    std::unique_ptr<jAudioProcessor> processor;
    // Borrowed from the processor and dangling once that is reset.
    jcEngine* engine = nullptr;
    std::unique_ptr<jEngineGUI> editor;
    juce::StringArray warnings;
    qv::WarningBoxHandler previousWarnings;
    jSimpleArchive* previousGuiArchive = nullptr;
};

//==============================================================================
TEST (CloneMetadataVocabulary, TablesHoldTheCloudsTexts)
{
    using namespace qv::clonecloud;
    EXPECT_EQ (ampTypeValues.size(), 6u);
    EXPECT_EQ (ampCloneTypeValues.size(), 5u);
    EXPECT_EQ (releaseTypeValues.size(), 2u);
    EXPECT_EQ (stompTypeValues.size(), 3u);
    EXPECT_EQ (genreCategories.size(), 2u);
    // The loop below compares the 35 neighbouring pairs. It asks for strictly less, ignoring case,
    // so a genre entered twice fails just like one out of order.
    EXPECT_EQ (builtInGenres.size(), 36u);
    EXPECT_STREQ (ampTypeValues[5], "");
    EXPECT_STREQ (ampCloneTypeValues[3], "AMP_CLONE_TYPE_SUPERCLONE");
    EXPECT_STREQ (ampCloneTypeValues[4], "");
    EXPECT_STREQ (releaseTypeValues[0], "RELEASE_TYPE_PUBLIC");
    EXPECT_STREQ (genreCategories[0], "guitar");
    // Alphabetical as the cloud lists them, "ClassicalClean" one word.
    for (size_t i = 1; i < builtInGenres.size(); ++i)
        EXPECT_LT (juce::String (builtInGenres[i - 1]).compareIgnoreCase (builtInGenres[i]), 0) << builtInGenres[i];
    EXPECT_STREQ (builtInGenres[5], "ClassicalClean");
}

// Sub-chain 0 may list only device kind 2, the stomps; sub-chains 1 and 2 only kinds 0 and 1. Each
// round starts with a clone that fits its place and removes its player at the end.
TEST_F (CloneManager, ListsTheClonesThatFitThePlayersPlace)
{
    struct Case
    {
        int subChain;
        std::vector<int> kinds;
    };
    for (const auto& c : { Case { 0, { 2 } }, Case { 1, { 0, 1 } }, Case { 2, { 0, 1 } } })
    {
        SCOPED_TRACE (c.subChain);
        auto* player = addPlayer (c.subChain, c.subChain == 0 ? "fuzz_face.tg" : "british_crunch.tg");
        ASSERT_NE (player, nullptr);
        auto* d = open (player);
        const auto rows = d->getBrowser()->getModel().getShownClones();
        ASSERT_FALSE (rows.empty());
        for (const auto& r : rows)
            EXPECT_NE (std::find (c.kinds.begin(), c.kinds.end(), r.iDeviceType), c.kinds.end()) << r.cCompositedPath;
        // Checked in both directions: fuzz_face.tg has to be there for sub-chain 0 and missing for
        // the other two, british_crunch.tg the other way round. A list that is merely too short
        // would pass the loop above but not this.
        const auto paths = shownPaths (*d);
        EXPECT_EQ (paths.contains ("fuzz_face.tg"), c.subChain == 0);
        EXPECT_EQ (paths.contains ("british_crunch.tg"), c.subChain != 0);
        EXPECT_FALSE (paths.contains ("default.tg")) << "the default clone is never listed";
        EXPECT_EQ (tableOf (*d).getNumRows(), (int) rows.size());
        if (c.subChain == 1)
        {
            // The in-archive clone is read-only: export only.
            EXPECT_TRUE (paths.contains ("Pack.sa@Packed Chime.tg"));
            auto* packed = actionsOf (*d, "Pack.sa@Packed Chime.tg");
            ASSERT_NE (packed, nullptr);
            EXPECT_FALSE (packed->getEditButton().isVisible());
            EXPECT_FALSE (packed->getDeleteButton().isVisible());
            EXPECT_TRUE (packed->getExportButton().isVisible());
            auto* plain = actionsOf (*d, "british_crunch.tg");
            ASSERT_NE (plain, nullptr);
            EXPECT_TRUE (plain->getEditButton().isVisible());
            EXPECT_NE (plain->getEditButton().getIcon(), nullptr) << "icons from the shared archive";
            EXPECT_EQ (plain->getExportButton().getTooltip(),
                       "Export this Clone (you can add this to your Brimwave device via USB Transfer)");
            tableOf (*d).selectRow (rowOf (*d, "british_crunch.tg"));
            shot ("clonemanager_list");
        }
        // The dialog was given a pointer to the player, so it is closed and pumped away before the
        // module is deleted.
        d->closeWithDone();
        qvtest::pump (40);
        engine->deleteModule (player, true);
    }
}

TEST_F (CloneManager, SearchKeepsLibraryOrderAndSortComparesInUpperCase)
{
    auto* d = open (addPlayer (1, "british_crunch.tg"));
    auto& model = d->getBrowser()->getModel();
    auto& header = tableOf (*d).getHeader();

    // A click on the "Name" title sorts by name.
    const auto nameTitle = header.getColumnPosition (0).getCentre().toFloat();
    qvtest::click (header, nameTitle);
    const auto sorted = model.getShownClones();
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE (sorted[i - 1].cName.toUpperCase().compare (sorted[i].cName.toUpperCase()), 0);

    // Typing filters in library order, whatever the sort; a reload sorts again.
    auto& search = d->getCloneTitleBar().getSearchField();
    search.setText ("crunch", true);
    qvtest::pump (20);
    // The expected rows are built from the library's own list with the same five fields: name,
    // type, amp, cab and stomp. The arrays are compared in order, so this checks the library order
    // as well as which rows match.
    std::vector<kvtTG::cloneCacheContents> all;
    kvtTG::getCloneLibrary().listClones (true, true, false, all, false);
    juce::StringArray expected;
    for (const auto& c : all)
        if (c.cName.containsIgnoreCase ("crunch") || c.cType.containsIgnoreCase ("crunch")
            || c.cAmp.containsIgnoreCase ("crunch") || c.cCab.containsIgnoreCase ("crunch")
            || c.cStomp.containsIgnoreCase ("crunch"))
            expected.add (c.cCompositedPath);
    EXPECT_FALSE (expected.isEmpty());
    EXPECT_EQ (shownPaths (*d), expected);
    EXPECT_EQ (tableOf (*d).getNumRows(), expected.size());
    // The reload keeps the search, so the number of rows stays the same, but it applies the name
    // sort again that typing had set aside.
    d->getBrowser()->refreshClones();
    const auto reloaded = model.getShownClones();
    EXPECT_EQ ((int) reloaded.size(), expected.size());
    for (size_t i = 1; i < reloaded.size(); ++i)
        EXPECT_LE (reloaded[i - 1].cName.toUpperCase().compare (reloaded[i].cName.toUpperCase()), 0) << "sorted again";
    search.setText ({}, true);
    qvtest::pump (20);
    EXPECT_EQ ((int) model.getShownClones().size(), (int) all.size());

    // Upper case by code point: "alpha" before "Beta", backwards the other way.
    auto record = [] (const char* name) {
        kvtTG::cloneCacheContents c;
        c.cName = name;
        c.cCompositedPath = juce::String (name) + ".tg";
        return c;
    };
    // Compared as ALPHA, BETA, GAMMA, which gives alpha, Beta, Gamma. By raw code point "alpha"
    // would come last, since "a" is 97 and "B" is 66. Backwards, Gamma is first.
    model.setClonesForTesting ({ record ("Beta"), record ("alpha"), record ("Gamma") });
    model.sortOrderChanged (ClonesTableListBoxModel::nameColumn, true);
    EXPECT_EQ (model.getShownClones()[0].cName, "alpha");
    EXPECT_EQ (model.getShownClones()[1].cName, "Beta");
    model.sortOrderChanged (ClonesTableListBoxModel::nameColumn, false);
    EXPECT_EQ (model.getShownClones()[0].cName, "Gamma");
    // The rows are still Gamma, Beta, alpha from the backwards sort. A forward sort by name would
    // bring alpha to the top, so Gamma in front shows that the order was left alone.
    model.sortOrderChanged (-1, true);
    EXPECT_EQ (model.getShownClones()[0].cName, "Gamma") << "-1 is no sort";
    d->closeWithDone();
}

TEST_F (CloneManager, PreviewsTheLastClickAndCloseRestoresExactlyWhatWasThere)
{
    for (const juce::String before : { "british_crunch.tg", "" })
    {
        SCOPED_TRACE (before.isEmpty() ? "no clone" : before);
        auto* player = addPlayer (1, before);
        auto* d = open (player);
        // An optional, so that "nothing previewed yet" differs from "the player had no clone",
        // which is a remembered empty string. The second round depends on that difference.
        EXPECT_FALSE (d->getRememberedClone().has_value());

        // Two quick clicks on different rows preview only the second.
        clickRow (*d, "blackface_clean.tg");
        qvtest::pump (150);
        clickRow (*d, "modern_highgain.tg");
        EXPECT_TRUE (becomes (*player, "modern_highgain.tg"));
        // A fatal check, because the next line dereferences the optional.
        ASSERT_TRUE (d->getRememberedClone().has_value());
        EXPECT_EQ (*d->getRememberedClone(), before);

        clickRow (*d, "classa_chime.tg");
        EXPECT_TRUE (becomes (*player, "classa_chime.tg"));
        EXPECT_EQ (*d->getRememberedClone(), before) << "the first preview's clone stays remembered";

        // The dialog's Close button puts back the clone from before the
        // first preview, the empty one included.
        clickButton (barButton (*d, "Close"));
        EXPECT_TRUE (becomes (*player, before));
        // becomes() stops at the first match. The extra pump and second look catch a late preview
        // that would overwrite the restored clone.
        qvtest::pump (100);
        EXPECT_EQ (cloneOf (*player), before);
        EXPECT_EQ (recorder.count ("Done"), 1);
        // The recorder lives for the whole test, so without clearing, the second round would count
        // two "Done" messages.
        recorder.said.clear();
        engine->deleteModule (player, true);
    }
    EXPECT_TRUE (warnings.isEmpty()) << warnings.joinIntoString ("\n");
}

TEST_F (CloneManager, ADoubleClickLoadsWithoutPreviewAndCloses)
{
    auto* player = addPlayer (1, "british_crunch.tg");
    auto* d = open (player);
    // Turns null when the dialog deletes itself, which is how the test sees the close. From the
    // double click on, d itself must not be used.
    juce::Component::SafePointer<Q5TonegraftPresetManager> alive (d);
    clickRow (*d, "granite_bass.tg", true);
    EXPECT_TRUE (becomes (*player, "granite_bass.tg"));
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return alive == nullptr; }, 2000)) << "closed";
    EXPECT_EQ (recorder.count ("Done"), 1);
    // No preview was waiting to change it afterwards.
    qvtest::pump (700);
    EXPECT_EQ (cloneOf (*player), "granite_bass.tg");
}

TEST_F (CloneManager, SavingMetadataRewritesTheFileRenamesItAndReloadsTheList)
{
    auto* player = addPlayer (1, "british_crunch.tg");
    // Read before the save, because the rename removes this file. It is the reference for the
    // fields the page doesn't show.
    const auto before = metaOf (clones().getChildFile ("british_crunch.tg"));
    auto* d = open (player);
    auto* actions = actionsOf (*d, "british_crunch.tg");
    ASSERT_NE (actions, nullptr);
    clickButton (actions->getEditButton());
    auto editors = dialogsOf<TonegraftEditMetadataModal>();
    ASSERT_EQ (editors.size(), 1u);
    auto& page = editors[0]->getPage();
    EXPECT_EQ (page.getNameField().editor.getText(), "British Crunch");
    ASSERT_EQ (page.getTypeButtons().size(), 4u);
    shot ("clonemanager_edit");

    page.getNameField().editor.setText ("Plexi Night", true);
    page.getAmpField().editor.setText ("Plexi 50", true);
    clickButton (*page.getTypeButtons()[3]); // Bass
    clickButton (barButton (*editors[0], "Save"));
    qvtest::pump (60);

    // On disk: the new name, the edited texts, and what the page does not
    // show carried over.
    EXPECT_FALSE (clones().getChildFile ("british_crunch.tg").exists());
    const auto renamed = clones().getChildFile ("Plexi Night.tg");
    ASSERT_TRUE (renamed.existsAsFile());
    auto meta = metaOf (renamed);
    EXPECT_EQ (meta["name"], "Plexi Night");
    EXPECT_EQ (meta["amp"], "Plexi 50");
    EXPECT_EQ (meta["type"], "Bass");
    // meta is a non-const map, where [] adds a missing key with an empty value; before is const
    // and read with at(), which throws if the key isn't there.
    EXPECT_EQ (meta["device"], before.at ("device"));
    for (const auto& [key, value] : before)
        if (key != "name" && key != "amp" && key != "type")
        {
            EXPECT_EQ (meta[key], value) << key;
        }

    // The rows name the files as they are now, and the player follows.
    const auto paths = shownPaths (*d);
    EXPECT_TRUE (paths.contains ("Plexi Night.tg"));
    EXPECT_FALSE (paths.contains ("british_crunch.tg"));
    EXPECT_TRUE (becomes (*player, "Plexi Night.tg"));
    EXPECT_EQ (recorder.count ("jControl", "update_clone_metadata"), 1) << "passed on to the editor";
    EXPECT_TRUE (notifications().isEmpty());

    // Return in a field saves too, Escape discards.
    clickButton (actionsOf (*d, "Plexi Night.tg")->getEditButton());
    // The earlier pointers belong to an editor that has closed, so the list is collected again
    // before each use.
    editors = dialogsOf<TonegraftEditMetadataModal>();
    ASSERT_EQ (editors.size(), 1u);
    auto& cab = editors[0]->getPage().getCabField().editor;
    cab.setText ("Greenback 4x12", true);
    // The key goes straight to the dialog with the field as its origin, so the test doesn't depend
    // on which window has keyboard focus.
    editors[0]->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey), &cab);
    // The editor goes on the message loop: under load a fixed wait saw it
    // still open, and the next click found no editor of its own.
    EXPECT_TRUE (qvtest::pumpUntil ([this] { return dialogsOf<TonegraftEditMetadataModal>().empty(); }, 3000));
    // Read from disk: the discarded text must not have reached the file. The round with Return
    // below then writes the same text, so its check can't be satisfied by this one.
    EXPECT_NE (metaOf (renamed)["cab"], "Greenback 4x12");
    clickButton (actionsOf (*d, "Plexi Night.tg")->getEditButton());
    editors = dialogsOf<TonegraftEditMetadataModal>();
    ASSERT_EQ (editors.size(), 1u);
    editors[0]->getPage().getCabField().editor.setText ("Greenback 4x12", true);
    editors[0]->keyPressed (juce::KeyPress (juce::KeyPress::returnKey), &editors[0]->getPage().getCabField().editor);
    EXPECT_TRUE (qvtest::pumpUntil ([&] { return metaOf (renamed)["cab"] == "Greenback 4x12"; }, 3000));
    d->closeWithDone();
}

TEST_F (CloneManager, AFailedSaveIsReportedAndTheListReloaded)
{
    // The player holds another clone than the one being edited, so the failure concerns a list row
    // alone and not the clone in use.
    auto* d = open (addPlayer (1, "british_crunch.tg"));
    auto* actions = actionsOf (*d, "blackface_clean.tg");
    ASSERT_NE (actions, nullptr);
    clickButton (actions->getEditButton());
    auto editors = dialogsOf<TonegraftEditMetadataModal>();
    ASSERT_EQ (editors.size(), 1u);
    // The file goes behind the dialog's back: the row is stale.
    ASSERT_TRUE (clones().getChildFile ("blackface_clean.tg").deleteFile());
    editors[0]->getPage().getNameField().editor.setText ("Ghost", true);
    clickButton (barButton (*editors[0], "Save"));
    qvtest::pump (60);
    const auto shown = notifications();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].contains ("could not be saved")) << shown[0];
    // A failed save must not leave a file under the new name either.
    EXPECT_FALSE (clones().getChildFile ("Ghost.tg").exists());
    EXPECT_FALSE (shownPaths (*d).contains ("blackface_clean.tg")) << "reloaded";
    shot ("clonemanager_save_failed");
    closeNotifications();
    d->closeWithDone();
}

TEST_F (CloneManager, DeleteAsksFirstAndRemovesOnlyTheConfirmedFile)
{
    auto* d = open (addPlayer (1, "british_crunch.tg"));
    // Cancel comes first because it leaves the file in place for the second round, which deletes
    // it. The actions cell is fetched again in each round, as the list may have been rebuilt.
    for (const bool confirm : { false, true })
    {
        SCOPED_TRACE (confirm);
        auto* actions = actionsOf (*d, "classa_chime.tg");
        ASSERT_NE (actions, nullptr);
        clickButton (actions->getDeleteButton());
        auto questions = dialogsOf<mindlessQuestionDialog>();
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_EQ (questions[0]->getQuestion(), CloneFunctionsColumn::deleteQuestion);
        if (! confirm)
            shot ("clonemanager_delete_question");
        clickButton (barButton (*questions[0], confirm ? "Delete" : "Cancel"));
        qvtest::pump (60);
        EXPECT_EQ (clones().getChildFile ("classa_chime.tg").exists(), ! confirm);
        EXPECT_EQ (shownPaths (*d).contains ("classa_chime.tg"), ! confirm);
    }
    // A neighbouring clone is still there, so the delete was limited to the confirmed row.
    EXPECT_TRUE (clones().getChildFile ("blackface_clean.tg").existsAsFile());
    d->closeWithDone();
}

TEST_F (CloneManager, ExportWritesTheCloneWithItsExtension)
{
    qvtest::TempFolder out;
    std::vector<qv::clonecloud::CloneChooserRequest> asked;
    juce::File answer;
    // Replaces the file chooser and replies at once. The answer is captured by reference, so each
    // round sets it before clicking Export; the requests are kept to check what the dialog asked
    // for.
    qv::clonecloud::setCloneChooserLauncher ([&] (const auto& request, auto reply) {
        asked.push_back (request);
        reply ({ answer });
    });
    auto* d = open (addPlayer (1, "british_crunch.tg"));

    struct Case
    {
        const char* clone;
        const char* chosen;
        const char* written;
    };
    // "mine" and "morph" get the extension of the clone being exported, .tg and .sc. "chime.TG"
    // already has one, compared without regard to case, and must not become "chime.TG.tg". The
    // last case also reads its source out of an archive.
    for (const auto& c : { Case { "british_crunch.tg", "mine", "mine.tg" }, Case { "lead_morph.sc", "morph", "morph.sc" },
                           Case { "Pack.sa@Packed Chime.tg", "chime.TG", "chime.TG" } })
    {
        SCOPED_TRACE (c.clone);
        answer = out.file (c.chosen);
        clickButton (actionsOf (*d, c.clone)->getExportButton());
        qvtest::pump (30);
        ASSERT_FALSE (asked.empty());
        EXPECT_TRUE (asked.back().saveMode);
        EXPECT_EQ (asked.back().start.getFileName(), kvtTG::cloneEntryName (c.clone));
        juce::MemoryBlock source, written;
        ASSERT_TRUE (kvtTG::readCloneBytes (c.clone, source));
        ASSERT_TRUE (out.file (c.written).loadFileAsData (written)) << c.written;
        EXPECT_EQ (written.getSize(), source.getSize());
    }
    // Requests are in case order: index 1 is lead_morph.sc, so the chooser was offered the super
    // clone's own extension.
    EXPECT_EQ (asked[1].extension, ".sc");
    EXPECT_EQ (asked[0].title, "Please select a folder");

    // A clone that went missing leaves the file at the destination alone.
    const auto kept = out.writeText ("keep.tg", "the player's own file");
    answer = kept;
    clones().getChildFile ("granite_bass.tg").deleteFile();
    // Sends the message directly, with no click on a row. The file was just deleted and the list
    // not reloaded, so the export starts from a path that can no longer be read.
    d->say ("export_clone", "granite_bass.tg", false, {});
    qvtest::pump (30);
    EXPECT_EQ (kept.loadFileAsString(), "the player's own file");
    EXPECT_EQ (notifications().size(), 1);
    closeNotifications();
    d->closeWithDone();
}

TEST_F (CloneManager, ImportAsksReplaceKeepBothOrSkipForANameThatIsTaken)
{
    qvtest::TempFolder in;
    const auto fresh = in.file ("brand_new.tg");
    clones().getChildFile ("modern_highgain.tg").copyFileTo (fresh);
    const auto broken = in.writeText ("broken.tg", "not a clone");
    // Carries the name of british_crunch.tg but the content of granite_bass.tg, so comparing bytes
    // later tells whether the file in the folder was replaced or kept.
    const auto namesake = in.file ("british_crunch.tg");
    clones().getChildFile ("granite_bass.tg").copyFileTo (namesake);

    juce::MemoryBlock original, incoming;
    clones().getChildFile ("british_crunch.tg").loadFileAsData (original);
    namesake.loadFileAsData (incoming);

    // Every import gets the same three files: one with a free name, one that isn't a clone and one
    // whose name is taken. Only the last may raise the question.
    std::vector<qv::clonecloud::CloneChooserRequest> asked;
    qv::clonecloud::setCloneChooserLauncher ([&] (const auto& request, auto reply) {
        asked.push_back (request);
        reply ({ fresh, broken, namesake });
    });
    auto* d = open (addPlayer (1, "british_crunch.tg"));

    struct Case
    {
        const char* answer;
        bool replaced, keptBoth;
    };
    for (const auto& c : { Case { "Skip", false, false }, Case { "Keep both", false, true }, Case { "Replace", true, false } })
    {
        SCOPED_TRACE (c.answer);
        // Puts the folder back for each answer: no numbered copy, the original content under the
        // taken name, and no brand_new.tg, which would otherwise raise a question of its own.
        clones().getChildFile ("british_crunch (2).tg").deleteFile();
        clones().getChildFile ("british_crunch.tg").replaceWithData (original.getData(), original.getSize());
        clones().getChildFile ("brand_new.tg").deleteFile();

        clickButton (d->getCloneTitleBar().getImportButton());
        ASSERT_FALSE (asked.empty());
        EXPECT_EQ (asked.back().title, "Please select clone files to import");
        EXPECT_EQ (asked.back().patterns, "*.tg;*.sc");
        qvtest::pump (30);
        EXPECT_TRUE (clones().getChildFile ("brand_new.tg").existsAsFile()) << "copied before the question";
        EXPECT_TRUE (notifications().contains (Q5TonegraftPresetManager::invalidImportText));
        auto questions = dialogsOf<mindlessQuestionDialog>();
        ASSERT_EQ (questions.size(), 1u);
        EXPECT_TRUE (d->isImportQuestionOpen());
        if (juce::String (c.answer) == "Skip")
            shot ("clonemanager_import_question");
        // Closes the message about the broken file, so that the next round's check can't be met by
        // the one from this round.
        closeNotifications();
        clickButton (barButton (*questions[0], c.answer));
        qvtest::pump (60);

        juce::MemoryBlock now;
        clones().getChildFile ("british_crunch.tg").loadFileAsData (now);
        // Read together, the two checks say that the file is either the incoming one or the
        // untouched original. "Keep both" leaves the original in place and stores the import as
        // "british_crunch (2).tg".
        EXPECT_EQ (now == incoming, c.replaced);
        EXPECT_EQ (now == original, ! c.replaced);
        EXPECT_EQ (clones().getChildFile ("british_crunch (2).tg").existsAsFile(), c.keptBoth);
        EXPECT_EQ (shownPaths (*d).contains ("british_crunch (2).tg"), c.keptBoth) << "reloaded";
        EXPECT_TRUE (shownPaths (*d).contains ("brand_new.tg"));
        EXPECT_FALSE (d->isImportQuestionOpen());
        EXPECT_EQ (d->getLastFolder(), in.folder());
    }
    d->closeWithDone();
}

TEST_F (CloneManager, TheEditorShowsTheClonesTypeAndASuperCloneHasNone)
{
    struct Case
    {
        const char* path;
        const char* type;
        const char* shownOn; // empty: no button on
        const char* saved;
    };
    // "crunch" finds its button in spite of the case and is saved in the button's spelling,
    // "Crunch". "Jazz" has no button, so none is on, and saving without a choice must keep the
    // text instead of dropping it.
    for (const auto& c : { Case { "classa_chime.tg", "crunch", "Crunch", "Crunch" },
                           Case { "granite_bass.tg", "Jazz", "", "Jazz" } })
    {
        SCOPED_TRACE (c.path);
        kvtTG::cloneCacheContents record;
        ASSERT_TRUE (kvtTG::getCloneLibrary().findCloneInfo (c.path, record));
        // Changed only in this copy of the record, not in the file. The editor is opened on it
        // directly, without the manager, so the saved type can only come from the record.
        record.cType = c.type;
        auto* d = new TonegraftEditMetadataModal (&parent, &recorder, product.get(), record);
        qvtest::pump (30);
        juce::String on;
        for (const auto& b : d->getPage().getTypeButtons())
            if (b->getToggleState())
                on = b->getButtonText();
        EXPECT_EQ (on, c.shownOn);
        clickButton (barButton (*d, "Save"));
        qvtest::pump (30);
        EXPECT_EQ (metaOf (clones().getChildFile (c.path))["type"], c.saved);
    }

    kvtTG::cloneCacheContents super;
    ASSERT_TRUE (kvtTG::getCloneLibrary().findCloneInfo ("lead_morph.sc", super));
    ASSERT_TRUE (super.bIsSuperClone);
    auto* d = new TonegraftEditMetadataModal (&parent, &recorder, product.get(), super);
    qvtest::pump (30);
    auto& page = d->getPage();
    EXPECT_TRUE (page.getTypeButtons().empty());
    EXPECT_FALSE (page.getTypeLabel().isVisible());
    // The fields take the middle 60 % of the page.
    EXPECT_EQ (page.getNameField().getX(), (int) (0.2 * 522 + 0.06 * 522));
    // Each part is cut to a whole number by itself: 135.72 becomes 135 and 250.56 becomes 250, so
    // the right edge is 385. Adding first and cutting afterwards would give 386.
    EXPECT_EQ (page.getNameField().getRight(), (int) (0.2 * 522 + 0.06 * 522) + (int) (0.48 * 522));
    shot ("clonemanager_edit_superclone");
    clickButton (barButton (*d, "Cancel"));
    qvtest::pump (30);
}

TEST_F (CloneManager, AnInhouseClonesKindComesFromItsProductsSkins)
{
    qvtest::AlertRecorder alerts;
    int questions = 0;
    // What the fake question answers. It is captured by reference and set before each click, so
    // the handler can be installed once for all cases.
    bool ampAndCab = true;
    qv::setOkCancelAnswerer ([&] (const juce::String& message, const juce::String&, const juce::String&,
                                  const juce::String& title) {
        ++questions;
        EXPECT_EQ (message, "Is this an Amp & Cab, or a preamp?");
        EXPECT_EQ (title, "Quorvane");
        return ampAndCab;
    });
    struct Case
    {
        const char* product;
        std::vector<const char*> skins;
        bool answer;
        int questionsAsked;
        const char* device; // empty: no editor opens
    };
    // With both tg.png and tg.jpg the clone is a stomp, device 2, and nothing is asked. With only
    // a .jpg skin the user is asked once: yes gives device 0, no gives device 1. Without skins
    // there is an alert and no editor.
    const Case cases[] = { { "Stompy", { "tg.png", "tg.jpg" }, true, 0, "2" },
                           { "Stacky", { "tg.jpg" }, true, 1, "0" },
                           { "Preampy", { "sc.jpg" }, false, 1, "1" },
                           { "Bare", {}, true, 0, "" } };
    for (const auto& c : cases)
    {
        const auto folder = kvtTG::clonesPackedFolder().getChildFile (c.product);
        folder.createDirectory();
        clones().getChildFile ("british_crunch.tg").copyFileTo (folder.getChildFile ("amp.tg"));
        for (const char* skin : c.skins)
            folder.getChildFile (skin).replaceWithText ("picture");
    }
    // The product folders were created after SetUp dropped the cache, so it is dropped again
    // before the dialog lists the clones.
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    auto* d = open (addPlayer (1, "british_crunch.tg"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.product);
        const juce::String path = "../clones_packed/" + juce::String (c.product) + "/amp.tg";
        auto* actions = actionsOf (*d, path);
        ASSERT_NE (actions, nullptr) << shownPaths (*d).joinIntoString (", ");
        ASSERT_TRUE (actions->getClone().bIsInhouseClone);
        // Counter, answer and alerts are set afresh for each product, so the checks below see only
        // what this click caused.
        questions = 0;
        ampAndCab = c.answer;
        alerts.clear();
        clickButton (actions->getEditButton());
        EXPECT_EQ (questions, c.questionsAsked);
        auto editors = dialogsOf<TonegraftEditMetadataModal>();
        if (juce::String (c.device).isEmpty())
        {
            EXPECT_TRUE (editors.empty());
            ASSERT_EQ (alerts.texts().size(), 1u);
            EXPECT_TRUE (alerts.texts()[0].contains ("lack skins")) << alerts.texts()[0];
            // No editor opened, so there is nothing to save or to read back.
            continue;
        }
        ASSERT_EQ (editors.size(), 1u);
        clickButton (barButton (*editors[0], "Save"));
        qvtest::pump (40);
        // The name stayed, so did the file's.
        const auto file = kvtTG::clonesPackedFolder().getChildFile (c.product).getChildFile ("amp.tg");
        EXPECT_EQ (metaOf (file)["device"], c.device);
        EXPECT_TRUE (notifications().isEmpty()) << notifications().joinIntoString ("\n");
    }
    d->closeWithDone();
}

TEST_F (CloneManager, TheEditorOpensItForAClonePlayer)
{
    editor.reset (dynamic_cast<jEngineGUI*> (engine->createEditor (*processor)));
    ASSERT_NE (editor, nullptr);
    // The fixture's window shows the plain parent. Here the engine's real editor is the top
    // component, with a window of its own.
    window.reset();
    qvtest::TestWindow editorWindow (*editor);
    // Both players are in the engine throughout, so the manager has to pick the right one from the
    // view that is open, not from what happens to exist.
    auto* stomp = addPlayer (0, "fuzz_face.tg");
    auto* amp = addPlayer (1, "british_crunch.tg");
    ASSERT_NE (stomp, nullptr);
    ASSERT_NE (amp, nullptr);

    struct Case
    {
        int view;
        jcModule* player;
        bool stomps;
    };
    for (const auto& c : { Case { jEngineGUI::ampView, amp, false }, Case { jEngineGUI::pedalView, stomp, true } })
    {
        SCOPED_TRACE (c.view);
        editor->showView (0, c.view);
        qvtest::pump (50);
        editor->say ("q5_clonemanager", 0, {}, {});
        // The editor opens the dialog itself and returns no pointer, so each poll searches the
        // component tree. One that is closing is passed over, as it could be left from the round
        // before, and the wait goes on until the browser is there too.
        Q5TonegraftPresetManager* d = nullptr;
        ASSERT_TRUE (qvtest::pumpUntil ([&] {
            std::function<void (juce::Component&)> walk = [&] (juce::Component& comp) {
                if (auto* m = dynamic_cast<Q5TonegraftPresetManager*> (&comp); m != nullptr && ! m->isClosing())
                    d = m;
                for (auto* child : comp.getChildren())
                    walk (*child);
            };
            walk (*editor);
            return d != nullptr && d->getBrowser() != nullptr;
        }, 3000));
        EXPECT_EQ (d->listsStomps(), c.stomps);
        EXPECT_EQ (d->listsStacks(), ! c.stomps);
        EXPECT_TRUE (shownPaths (*d).contains (c.stomps ? "fuzz_face.tg" : "british_crunch.tg"));
        if (! c.stomps)
        {
            qvtest::pump (100);
            EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (*editor), qvtest::screenshotFile ("clonemanager_editor")));
        }
        // A preview reaches the module the editor named.
        const auto other = c.stomps ? juce::String ("british_crunch.tg") : juce::String ("classa_chime.tg");
        if (! c.stomps)
        {
            clickRow (*d, other);
            EXPECT_TRUE (becomes (*c.player, other));
        }
        d->closeWithDone();
        qvtest::pump (60);
        // For the amp this shows that closing undid the preview made just above: the player goes
        // from classa_chime.tg back to british_crunch.tg. The stomp was not previewed and must
        // simply be unchanged.
        EXPECT_EQ (cloneOf (*c.player), c.stomps ? "fuzz_face.tg" : "british_crunch.tg");
    }
    editor.reset();
}
} // namespace
} // namespace clonemanager_tests
