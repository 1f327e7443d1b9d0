// The super-clone assembler in a real window over a real engine's clone
// player and a clones folder of the test's own: every change is made by
// clicks on the component's own buttons and rows.

#include "tonegraft/wizard/supercloneassembler.h"

#include "circuits/framework/circuitregistry.h"
#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "clones/clonepackage.h"
#include "engine/audioprocessor.h"
#include "engine/circuitregistryfill.h"
#include "engine/engine.h"
#include "engine/enginehost.h"
#include "engine/module.h"
#include "engine/warningbox.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/notificationdialog.h"
#include "presets/sharedfolder.h"
#include "presets/simplearchive.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/buildpaths.h"
#include "tests/support/guitest.h"
#include "tests/support/qvtestfiles.h"
#include "tests/tonegraft/wizard/clonelibrarysetup.h"
#include "tonegraft/engine/clonefiles/cloneloading.h"

#include <gtest/gtest.h>

#include <functional>

namespace supercloneassembler_tests
{
namespace
{
// Worked out while the program's statics are initialised, before the environment below is set up,
// and used there as the source of the modules and GUI archives.
const juce::File builtShared (qvtest::binaryPath() + "/shared");
const juce::String playerUuid = "40728c91-3bc7-4116-9af5-129ea82c44f4";

// A shared data folder of our own with the build's modules and the GUI
// archives; every test fills its clones folder afresh.
class AssemblerEnvironment final : public ::testing::Environment
{
public:
    // The steps depend on each other. The folder has to be filled and sharedFolderPath set before
    // the engine at the end is built, because building that first engine is what reads the module
    // library. An engine built earlier would fix the list for the whole process from some other
    // folder.
    void SetUp() override
    {
        fillCircuitRegistry();
        // Every module: the module library is read once per process, from
        // the first engine's folder, and other suites of this program list
        // the factory banks, which are shown only when all their modules are.
        builtShared.getChildFile ("modules").createSymbolicLink (shared.file ("modules"), true);
        // These folders are copied, while the modules are only linked: whatever is written under a
        // copy stays in the temporary folder, but a write below the linked modules folder would
        // land in the build's own files.
        for (const auto* folder : { "gui", "composite ir", "impulses" })
            builtShared.getChildFile (folder).copyDirectoryTo (shared.file (folder));
        sharedFolderPath = shared.folder().getFullPathName();
        jcOfflineEngineHost host;
        // Built only for what its construction reads. Engine and host end with this scope, and
        // each test makes an engine of its own through a processor.
        jcEngine first (&host);
    }

    // Static, so the folder outlives the environment object, which GoogleTest owns and deletes.
    // sharedFolderPath keeps pointing at it until the program's statics are destroyed.
    static inline qvtest::TempFolder shared;
};

// The call runs during static initialisation, so the environment is registered before main starts
// the tests. The variable is there to give the call a place to run; nothing reads it afterwards.
[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new AssemblerEnvironment);

// Keeps the order of the rows, so a single comparison checks which clones are listed and how they
// are sorted, and a failure prints the whole list.
juce::StringArray namesOf (const juce::Array<kvtTG::cloneCacheContents>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (r.cName);
    return out;
}

juce::StringArray pathsOf (const juce::Array<kvtTG::cloneCacheContents>& rows)
{
    juce::StringArray out;
    for (const auto& r : rows)
        out.add (r.cCompositedPath);
    return out;
}

// Sets the three fields the model tests need and leaves the others at their defaults. No file is
// written, so a record may name a path that does not exist.
kvtTG::cloneCacheContents record (const juce::String& name, const juce::String& path, int device = 0)
{
    kvtTG::cloneCacheContents c;
    c.cName = name;
    c.cCompositedPath = path;
    c.iDeviceType = device;
    return c;
}
} // namespace

// The root the fixture puts in its window. The assembler's bounds, 43, 40, 662 by 435, end at 705
// and 475 and so fit inside 760 by 520. Notices are searched for from here down.
class owner final : public juce::Component
{
public:
    owner() { setSize (760, 520); }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xff22222e)); }
};

// JUCE delivers change messages asynchronously and merges those sent before the delivery into one
// callback. The tests therefore pump after each action before they compare the count; two actions
// without a pump between them could count as one.
struct ChangeCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

//==============================================================================
// The model on its own: what the tables show follows from these.
TEST (ClonesModel, RemovesTheFirstRecordWithThePathAndMovesWithinTheList)
{
    ClonesModel model;
    // Two records share b.tg under different names, so removing by path has a choice to make. The
    // order b, a, twin, c is deliberately not the sorted one, which tells the visible rows and the
    // full list apart further down.
    model.setClones ({ record ("b", "b.tg"), record ("a", "a.tg"), record ("twin", "b.tg"), record ("c", "c.tg") });
    EXPECT_EQ (namesOf (model.getVisibleRows()), juce::StringArray ({ "a", "b", "c", "twin" }))
        << "setting the clones sorts them";
    // The name given matches no record, so only the path can decide. Of the two b.tg records, "b"
    // comes before "twin" in both lists and is the one that goes.
    model.removeClone (record ("anything", "b.tg"));
    // The first record of that path in each list goes, whatever its name;
    // paths compare exactly.
    EXPECT_EQ (namesOf (model.getVisibleRows()), juce::StringArray ({ "a", "c", "twin" }));
    // The full list keeps the order it was given: b, a, twin, c without its first b.tg leaves a,
    // twin, c, while the visible rows read a, c, twin.
    EXPECT_EQ (namesOf (model.getAllClones()), juce::StringArray ({ "a", "twin", "c" }));
    // A.tg differs from a.tg only in case, so it matches nothing and all three rows stay.
    model.removeClone (record ("A", "A.tg"));
    EXPECT_EQ (model.getNumRows(), 3);

    // One call of moveRow, the index it should return and the names afterwards. The returned index
    // is where the row now stands, or the index passed in when nothing moved, even one outside the
    // list.
    struct Move
    {
        int index;
        bool up;
        int expected;
        juce::StringArray order;
    };
    // The moves run on one model, so each starts from the order the one before it left. The first
    // four leave a, c, twin alone; then row 0 goes down, giving c, a, twin, and row 2 goes up,
    // giving c, twin, a.
    const Move moves[] = {
        { 0, true, 0, { "a", "c", "twin" } },   // up on the first stays
        { 2, false, 2, { "a", "c", "twin" } },  // down on the last stays
        { 5, true, 5, { "a", "c", "twin" } },   // outside the list: unchanged
        { -1, false, -1, { "a", "c", "twin" } },
        { 0, false, 1, { "c", "a", "twin" } },
        { 2, true, 1, { "c", "twin", "a" } },
    };
    for (const auto& m : moves)
    {
        EXPECT_EQ (model.moveRow (m.index, m.up), m.expected) << m.index << (m.up ? " up" : " down");
        EXPECT_EQ (namesOf (model.getVisibleRows()), m.order) << m.index << (m.up ? " up" : " down");
    }
}

TEST (ClonesModel, FiltersByNameIgnoringCaseAndAddsPastTheFilter)
{
    ClonesModel model;
    model.setSorted (true);
    model.setClones ({ record ("Zed Amp", "z.tg"), record ("crunch", "c.tg"), record ("AMPlitude", "p.tg") });
    // The text is set first, then the filter applied, then the rows sorted, and only then are they
    // compared. AMP is found in "Zed Amp" and "AMPlitude" whatever the case, and not in "crunch".
    model.setFilterText ("AMP");
    model.applyFilter();
    model.sortRows();
    EXPECT_EQ (namesOf (model.getVisibleRows()), juce::StringArray ({ "AMPlitude", "Zed Amp" }));
    // An added clone shows even when the filter would hide it.
    model.addClone (record ("Bass", "b.tg"), false, nullptr);
    // The new clone takes its sorted place among the filtered rows instead of going to the end:
    // Bass falls between AMPlitude and Zed Amp.
    EXPECT_EQ (namesOf (model.getVisibleRows()), juce::StringArray ({ "AMPlitude", "Bass", "Zed Amp" }));
    // An empty text lets every clone through. The order that follows also shows that sorting
    // ignores case: comparing exact characters would put the lower-case crunch after Zed Amp.
    model.setFilterText ({});
    model.applyFilter();
    model.sortRows();
    EXPECT_EQ (namesOf (model.getVisibleRows()), juce::StringArray ({ "AMPlitude", "Bass", "crunch", "Zed Amp" }));
}

//==============================================================================
class Assembler : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only leaves that helper. The wrapper makes it leave
        // SetUp too, so no clones are written into a library that was not set up.
        ASSERT_NO_FATAL_FAILURE (library.setUp());
        makeClone ("crunch.tg", "British Crunch", 0);
        makeClone ("chime.tg", "Class A Chime", 0);
        makeClone ("clean.tg", "blackface clean", 0);
        makeClone ("lead.tg", "Modern Lead", 1);
        makeClone ("bass.tg", "Granite Bass Pre", 1);
        makeClone ("fuzz.tg", "Fuzz Face", 2);
        makeClone ("drive.tg", "Green Drive", 2);
        // Never listed: a super clone.
        makeClone ("morph.sc", "Morph Super", 0);
        // Done after the last file is made, so that the lists come from the files above and not
        // from what an earlier test left in the cache.
        kvtTG::getCloneLibrary().invalidateCloneCache (true);

        processor = std::make_unique<jAudioProcessor>();
        // Borrowed from the processor, so the pointer may be used only until TearDown resets the
        // processor.
        engine = processor->getEngine();
        window = std::make_unique<qvtest::TestWindow> (parent);
    }

    // The order matters. The assembler goes before the processor, because it was given that
    // processor's engine. The pump in between delivers messages that are still queued while the
    // engine exists, and the clones folder goes last, once no engine of this test is left to read
    // from it.
    void TearDown() override
    {
        qvtest::closeNotices (parent);
        assembler.reset();
        window.reset();
        qvtest::pump (30);
        processor.reset();
        library.tearDown();
    }

    static juce::File makeClone (const juce::String& file, const juce::String& name, int device)
    {
        return qvtest::CloneLibrarySetup::makeClone (file, name, device);
    }

    // Builds the assembler as a test wants it: empty or from an existing super clone, with the
    // fixture's engine or with none. A second call in the same test replaces the first component,
    // and references to that one end with it.
    SuperCloneAssemblerComponent& open (const kvtTG::cloneCacheContents* existing = nullptr, bool withEngine = true)
    {
        assembler = std::make_unique<SuperCloneAssemblerComponent> (&parent, library.archive(), withEngine ? engine : nullptr,
                                                                      existing);
        assembler->setBounds (43, 40, 662, 435);
        parent.addAndMakeVisible (*assembler);
        // Added only after construction, and followed by a pump. What opening still has queued is
        // delivered here, so a count a test reads after open() is a settled starting point.
        assembler->addChangeListener (&changes);
        qvtest::pump (60);
        return *assembler;
    }

    jcModule* addPlayer (const juce::String& clone)
    {
        // The player the cloning program previews in leads the amplifier
        // sub-chain.
        auto* m = engine->insertModule (playerUuid, 0, qv::kAmps, {}, {}, {}, 0, false, true);
        // EXPECT and not ASSERT, since GoogleTest's fatal checks cannot be used in a function that
        // returns a value. The null check below stands in for the early return, and a null result
        // reaches the caller.
        EXPECT_NE (m, nullptr);
        if (m != nullptr)
        {
            // The load is not taken for granted: the function waits until the player reports the
            // clone, so a test that later finds another clone there knows that its own clicks
            // brought it.
            m->say ("cCloneFile", clone, false);
            EXPECT_TRUE (becomes (*m, clone)) << clone;
        }
        return m;
    }

    static juce::String cloneOf (jcModule& m) { return m.getMessageValue ("cCloneFile").toString(); }
    // Pumps messages until the player reports the clone or the time is up. It returns true at once
    // if the clone is already there, so it proves a change only when the player held another one
    // before. To show that nothing changes, the tests pump for a fixed time and then read cloneOf.
    static bool becomes (jcModule& m, const juce::String& clone, int ms = 3000)
    {
        return qvtest::pumpUntil ([&] { return cloneOf (m) == clone; }, ms);
    }

    static void clickButton (juce::Button& b) { qvtest::click (b, b.getLocalBounds().getCentre().toFloat()); }

    // Gives the row's index among the visible rows, or -1 when the clone is not shown, whether
    // filtered out, in another category or on the other side. The tests use it as a check for
    // "listed" as well as for a place to click.
    static int rowOf (ClonesModel& model, const juce::String& name)
    {
        const auto rows = model.getVisibleRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i].cName == name)
                return i;
        return -1;
    }

    // A real click on the name of the row that shows the clone; with ctrl
    // held it joins the selection.
    void clickRow (juce::TableListBox& table, ClonesModel& model, const juce::String& name, bool extend = false)
    {
        // Looked up afresh for every click, because adding, removing and moving clones shifts the
        // rows.
        const int row = rowOf (model, name);
        ASSERT_GE (row, 0) << name;
        // A row outside the viewport cannot be clicked. The cell's position is asked for only
        // after the scroll and the pump, since scrolling changes it; the last argument makes it
        // relative to the table, which is also what the click is given.
        table.scrollToEnsureRowIsOnscreen (row);
        qvtest::pump (30);
        const auto cell = table.getCellPosition (ClonesModel::nameColumn, row, true);
        // Twenty pixels in from the cell's left edge, so the click hits the name. In the members
        // table the delete icon lies in the same cell, and a click there would remove the clone.
        const juce::Point<float> at ((float) cell.getX() + 20.0f, (float) cell.getCentreY());
        qvtest::click (table, at,
                       extend ? juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier
                              : juce::ModifierKeys::leftButtonModifier);
        // The models announce clicks asynchronously.
        qvtest::pump (40);
    }

    void clickDeleteIcon (const juce::String& name)
    {
        auto& a = *assembler;
        const int row = rowOf (a.getMembersModel(), name);
        ASSERT_GE (row, 0) << name;
        qvtest::pump (40);  // painted, so the icon's place is known
        // The icon's area is relative to its cell, so the cell's top left is added to find the
        // point within the table. Nothing is scrolled here: the member's row has to be on screen
        // already.
        const auto cell = a.getMembersTable().getCellPosition (ClonesModel::nameColumn, row, true);
        const auto icon = a.getMembersModel().getDeleteIconArea();
        qvtest::click (a.getMembersTable(), cell.getTopLeft().toFloat() + icon.getCentre());
        qvtest::pump (40);
    }

    // The first click is plain and replaces any selection; those after it hold ctrl and extend it,
    // so three names end as three selected rows and a single press of Add. All the names have to
    // be in the category shown at the time.
    void addByClicks (const juce::StringArray& names)
    {
        auto& a = *assembler;
        for (int i = 0; i < names.size(); ++i)
            clickRow (a.getLibraryTable(), a.getLibraryModel(), names[i], i > 0);
        clickButton (a.getAddButton());
        qvtest::pump (30);
    }

    juce::StringArray notifications()
    {
        juce::StringArray out;
        // A std::function, because the lambda has to call itself by name for the children. Dialogs
        // that are closing or not showing are passed over, as they can still hang in the tree
        // after they were dismissed.
        std::function<void (juce::Component&)> walk = [&] (juce::Component& c) {
            if (auto* d = dynamic_cast<mindlessMessageDialog*> (&c))
                if (! d->isClosing() && d->isShowing())
                    out.add ((d->getTitleBar() != nullptr ? d->getTitleBar()->getTitle() : juce::String()) + ": " + d->getMessage());
            for (auto* child : c.getChildren())
                walk (*child);
        };
        walk (parent);
        return out;
    }

    void shot (const juce::String& name)
    {
        // Gives pending repaints time to arrive before the picture is taken. The check is that the
        // file could be written; the picture is not compared with another.
        qvtest::pump (80);
        EXPECT_TRUE (qvtest::savePng (qvtest::snapshot (parent), qvtest::screenshotFile (name)));
    }

    // Declared first and so destroyed last: the window is made over it and the assembler keeps
    // being handed its address.
    owner parent;
    std::unique_ptr<qvtest::TestWindow> window;
    qvtest::CloneLibrarySetup library;
    std::unique_ptr<jAudioProcessor> processor;
    jcEngine* engine = nullptr;
    std::unique_ptr<SuperCloneAssemblerComponent> assembler;
    // Declared after the assembler and so destroyed before it, while the assembler holds its
    // address as a listener. TearDown resets the assembler first, which keeps that address from
    // outliving the counter.
    ChangeCounter changes;
};

TEST_F (Assembler, CategoryTogglesListTheirClonesSortedAndTheSearchNarrowsThem)
{
    auto& a = open();
    shot ("superclone_assembler_empty");

    struct Case
    {
        int category;
        juce::StringArray names;
    };
    // The super clone is never listed.
    const Case cases[] = {
        { 2, { "Fuzz Face", "Green Drive" } },
        { 1, { "Granite Bass Pre", "Modern Lead" } },
        { 0, { "blackface clean", "British Crunch", "Class A Chime" } },
    };
    EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()), cases[2].names) << "Stack/Combos is on at first";
    // Runs through 2, 1, 0 because category 0 is on at first: each click then really changes the
    // list, and the loop ends on the category that the search below needs.
    for (const auto& c : cases)
    {
        clickButton (a.getCategoryButton (c.category));
        EXPECT_TRUE (a.getCategoryButton (c.category).getToggleState());
        EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()), c.names) << c.category;
        EXPECT_EQ (a.getLibraryTable().getNumRows(), c.names.size());
    }

    // Within category 0, "CRU" is found only in British Crunch. The single letter "c" is in all
    // three names, as blackface, Crunch and Class, so the next search brings the whole list back
    // without the text being cleared.
    a.getSearchBar().setText ("CRU", true);
    qvtest::pump (30);
    EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()), juce::StringArray ({ "British Crunch" }));
    a.getSearchBar().setText ("c", true);
    qvtest::pump (30);
    EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()),
               juce::StringArray ({ "blackface clean", "British Crunch", "Class A Chime" }));
    shot ("superclone_assembler_search");
    clickButton (a.getSearchBar().getCancelButton());
    qvtest::pump (30);
    EXPECT_EQ (a.getSearchBar().getText(), "");
    EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()), cases[2].names);

    // Add without a selection changes nothing.
    const int before = changes.count;
    clickButton (a.getAddButton());
    qvtest::pump (30);
    EXPECT_TRUE (a.getMembers().isEmpty());
    EXPECT_EQ (changes.count, before);
}

TEST_F (Assembler, AddMovesClonesAcrossAndTheDeleteIconPutsThemBackInTheirCategory)
{
    auto& a = open();
    // Each add, each removal and the reset at the end is expected to raise the count by exactly
    // one; changing the category does not raise it. The numbers below run from start + 1 to start
    // + 6.
    const int start = changes.count;
    // What is shown over the members depends on how many there are: the overlay with none, the
    // hint with one, the arrow buttons once there are more. The checks below follow the count from
    // zero to three and back down.
    EXPECT_TRUE (a.getOverlay().isVisible());
    EXPECT_FALSE (a.getHintLabel().isVisible());

    addByClicks ({ "British Crunch" });
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "crunch.tg" }));
    EXPECT_EQ (rowOf (a.getLibraryModel(), "British Crunch"), -1) << "no clone is listed on both sides";
    EXPECT_EQ (a.getLibraryTable().getNumSelectedRows(), 0);
    EXPECT_FALSE (a.getOverlay().isVisible());
    EXPECT_TRUE (a.getHintLabel().isVisible());
    EXPECT_FALSE (a.getUpButton().isVisible());
    EXPECT_EQ (changes.count, start + 1);

    // A pedal joins from its own category; a stack clone after it.
    clickButton (a.getCategoryButton (2));
    addByClicks ({ "Fuzz Face" });
    clickButton (a.getCategoryButton (0));
    EXPECT_EQ (rowOf (a.getLibraryModel(), "British Crunch"), -1) << "a member stays off the new category's list";
    addByClicks ({ "Class A Chime" });
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "crunch.tg", "fuzz.tg", "chime.tg" }))
        << "members keep the order they were added in";
    EXPECT_TRUE (a.getUpButton().isVisible());
    EXPECT_TRUE (a.getDownButton().isVisible());
    EXPECT_FALSE (a.getHintLabel().isVisible());
    EXPECT_EQ (changes.count, start + 3);
    shot ("superclone_assembler_members");

    // The pedal's category is off: removed, it is listed nowhere until
    // Pedals is chosen.
    clickDeleteIcon ("Fuzz Face");
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "crunch.tg", "chime.tg" }));
    EXPECT_EQ (rowOf (a.getLibraryModel(), "Fuzz Face"), -1);
    EXPECT_EQ (changes.count, start + 4);
    // Choosing Pedals rebuilds the list from that category, and the removed clone is in it again.
    // The click after this returns to category 0, so that the next removal can be seen in the list
    // straight away.
    clickButton (a.getCategoryButton (2));
    EXPECT_GE (rowOf (a.getLibraryModel(), "Fuzz Face"), 0);
    clickButton (a.getCategoryButton (0));

    // A stack member goes back into the sorted list at once.
    clickDeleteIcon ("British Crunch");
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "chime.tg" }));
    // Class A Chime is still a member, so two of the three stack clones are listed, with British
    // Crunch back in its sorted place.
    EXPECT_EQ (namesOf (a.getLibraryModel().getVisibleRows()),
               juce::StringArray ({ "blackface clean", "British Crunch" }));
    EXPECT_TRUE (a.getHintLabel().isVisible());
    EXPECT_EQ (changes.count, start + 5);

    // A click on the name selects without removing.
    clickRow (a.getMembersTable(), a.getMembersModel(), "Class A Chime");
    EXPECT_EQ (a.getMembers().size(), 1);

    // This is the component's own reset, as a is a reference to it and not the fixture's smart
    // pointer. The component lives on, without members, and all three stack clones are listed
    // again.
    a.reset();
    qvtest::pump (30);
    EXPECT_TRUE (a.getMembers().isEmpty());
    EXPECT_EQ (a.getLibraryModel().getNumRows(), 3);
    EXPECT_TRUE (a.getOverlay().isVisible());
    EXPECT_EQ (changes.count, start + 6);
}

TEST_F (Assembler, TheTenthMemberIsTheLastAndTheLimitIsShown)
{
    // The numbers are padded to two digits so that sorting by name is also sorting by number,
    // which makes Stack 10 the first of the three chosen at the limit.
    for (int i = 1; i <= 12; ++i)
        makeClone ("stack" + juce::String (i).paddedLeft ('0', 2) + ".tg", "Stack " + juce::String (i).paddedLeft ('0', 2), 0);
    // SetUp dropped the cache before these twelve files existed, so it has to be dropped again
    // before the assembler opens.
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    auto& a = open();

    for (int i = 1; i <= 9; ++i)
        addByClicks ({ "Stack " + juce::String (i).paddedLeft ('0', 2) });
    ASSERT_EQ (a.getMembers().size(), 9);
    EXPECT_TRUE (notifications().isEmpty());

    // Three chosen with one place left: the first joins, the others stay.
    addByClicks ({ "Stack 10", "Stack 11", "Stack 12" });
    EXPECT_EQ (a.getMembers().size(), SuperCloneAssemblerComponent::memberLimit);
    EXPECT_EQ (a.getMembers().getLast().cName, "Stack 10");
    EXPECT_GE (rowOf (a.getLibraryModel(), "Stack 11"), 0);
    EXPECT_GE (rowOf (a.getLibraryModel(), "Stack 12"), 0);
    ASSERT_TRUE (qvtest::pumpUntil ([this] { return ! notifications().isEmpty(); }, 2000));
    EXPECT_EQ (notifications(),
               juce::StringArray ({ "Clone Limit Exceeded: SuperClones are limited to a total of 10 Amp Clones. " }));
    shot ("superclone_assembler_limit");
}

TEST_F (Assembler, ArrowsMoveTheOneSelectedMemberAndKeepItSelected)
{
    auto& a = open();
    addByClicks ({ "blackface clean", "British Crunch", "Class A Chime" });
    ASSERT_EQ (namesOf (a.getMembers()), juce::StringArray ({ "blackface clean", "British Crunch", "Class A Chime" }));
    const int start = changes.count;

    EXPECT_FALSE (a.getUpButton().isEnabled()) << "no member is selected yet";
    EXPECT_FALSE (a.getDownButton().isEnabled());
    clickRow (a.getMembersTable(), a.getMembersModel(), "Class A Chime");
    EXPECT_TRUE (a.getUpButton().isEnabled());
    EXPECT_TRUE (a.getDownButton().isEnabled());
    shot ("superclone_assembler_selected");

    struct Step
    {
        bool up;
        juce::StringArray order;
        int selected;
    };
    const Step steps[] = {
        { true, { "blackface clean", "Class A Chime", "British Crunch" }, 1 },
        { true, { "Class A Chime", "blackface clean", "British Crunch" }, 0 },
        { true, { "Class A Chime", "blackface clean", "British Crunch" }, 0 },  // the first stays first
        { false, { "blackface clean", "Class A Chime", "British Crunch" }, 1 },
        { false, { "blackface clean", "British Crunch", "Class A Chime" }, 2 },
        { false, { "blackface clean", "British Crunch", "Class A Chime" }, 2 },  // the last stays last
    };
    // Each step moves whatever row the one before it left selected, so the selection has to follow
    // the clone. Class A Chime starts at 2, goes to 1 and 0, stays at 0, and comes back through 1
    // to 2, where it stays.
    for (const auto& s : steps)
    {
        clickButton (s.up ? a.getUpButton() : a.getDownButton());
        EXPECT_EQ (namesOf (a.getMembers()), s.order);
        EXPECT_EQ (a.getMembersTable().getSelectedRow(), s.selected);
        EXPECT_EQ (a.getMembersTable().getNumSelectedRows(), 1);
    }
    qvtest::pump (30);
    EXPECT_EQ (changes.count, start) << "a move is not announced";

    // With two rows selected the arrows are off and do nothing.
    clickRow (a.getMembersTable(), a.getMembersModel(), "blackface clean", true);
    EXPECT_EQ (a.getMembersTable().getNumSelectedRows(), 2);
    EXPECT_FALSE (a.getUpButton().isEnabled());
    EXPECT_FALSE (a.getDownButton().isEnabled());
    // Calls the button without the mouse, so the click does not depend on what lies under the
    // pointer. JUCE posts it as a message, and only the pump shows whether anything came of it.
    a.getUpButton().triggerClick();
    qvtest::pump (30);
    EXPECT_EQ (namesOf (a.getMembers()), steps[5].order);
}

TEST_F (Assembler, ClicksPreviewAndLeavingGivesThePlayerItsCloneBack)
{
    auto* player = addPlayer ("drive.tg");
    ASSERT_NE (player, nullptr);
    auto& a = open();
    // The click that selects the row already previews the clone, before Add is pressed. At that
    // moment the player's own drive.tg is remembered, and none of the later previews replaces it.
    addByClicks ({ "British Crunch" });
    ASSERT_TRUE (becomes (*player, "crunch.tg")) << "the click before Add previewed the clone; the player holds " << cloneOf (*player);
    EXPECT_EQ (a.getRememberedPlayerClone(), "drive.tg");

    clickRow (a.getLibraryTable(), a.getLibraryModel(), "Class A Chime");
    EXPECT_TRUE (becomes (*player, "chime.tg"));
    clickRow (a.getMembersTable(), a.getMembersModel(), "British Crunch");
    EXPECT_TRUE (becomes (*player, "crunch.tg"));
    EXPECT_EQ (a.getLibraryTable().getNumSelectedRows(), 0) << "a member's click clears the library's selection";
    clickRow (a.getLibraryTable(), a.getLibraryModel(), "blackface clean");
    EXPECT_TRUE (becomes (*player, "clean.tg"));
    EXPECT_EQ (a.getMembersTable().getNumSelectedRows(), 0) << "a library click clears the members' selection";
    EXPECT_EQ (a.getRememberedPlayerClone(), "drive.tg") << "the first clone is the one remembered";

    a.stopPreview();
    EXPECT_TRUE (becomes (*player, "drive.tg"));
    EXPECT_EQ (a.getRememberedPlayerClone(), "");
    EXPECT_EQ (a.getLibraryTable().getNumSelectedRows(), 0);
    // Time for a preview that was still on its way to arrive, as becomes() returned on the first
    // sight of drive.tg.
    qvtest::pump (100);
    EXPECT_EQ (cloneOf (*player), "drive.tg") << "no preview arrives after leaving";

    // Leaving while a click's preview is still queued: it is dropped.
    ASSERT_GE (rowOf (a.getLibraryModel(), "Class A Chime"), 0);
    // The row is selected and the model's announcement delivered by hand, with no pump before
    // stopPreview. With a real click, the helper's pumping would have run the preview before the
    // page could be left.
    a.getLibraryTable().selectRow (rowOf (a.getLibraryModel(), "Class A Chime"));
    a.changeListenerCallback (&a.getLibraryModel());
    a.stopPreview();
    qvtest::pump (150);
    EXPECT_EQ (cloneOf (*player), "drive.tg");

    // The next visit remembers afresh.
    clickRow (a.getLibraryTable(), a.getLibraryModel(), "Class A Chime");
    EXPECT_TRUE (becomes (*player, "chime.tg"));
    EXPECT_EQ (a.getRememberedPlayerClone(), "drive.tg");
    a.stopPreview();
    EXPECT_TRUE (becomes (*player, "drive.tg"));
}

TEST_F (Assembler, WithoutAnEngineClicksPreviewNothing)
{
    // The player is there and loaded although the assembler is given no engine, so a preview that
    // still reached it would show as another clone than drive.tg.
    auto* player = addPlayer ("drive.tg");
    auto& a = open (nullptr, false);
    clickRow (a.getLibraryTable(), a.getLibraryModel(), "Class A Chime");
    qvtest::pump (150);
    EXPECT_EQ (cloneOf (*player), "drive.tg");
    a.stopPreview();
    EXPECT_EQ (a.getRememberedPlayerClone(), "");
}
TEST_F (Assembler, AnExistingSuperCloneOpensWithItsMembersInOrderAndItsCategory)
{
    kvtTG::cloneCacheContents pedals;
    pedals.cName = "Pedal Morph";
    pedals.iDeviceType = 2;
    // The members are written with drive before fuzz, against the order of their names, so that a
    // list sorted on opening would not pass for the stored order.
    const auto written = kvtTG::writeSuperClone ({ "drive.tg", "fuzz.tg" }, pedals, false, false);
    ASSERT_TRUE (written.ok) << written.error;
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    kvtTG::cloneCacheContents existing;
    // Only the path is set. readCloneInfo fills in the rest from the file, so the component opens
    // what was really written and not the record the test began with.
    existing.cCompositedPath = written.file.getFileName();
    ASSERT_TRUE (kvtTG::CloneLibrary::readCloneInfo (existing));
    ASSERT_TRUE (existing.bIsSuperClone);

    auto& a = open (&existing);
    EXPECT_TRUE (a.getCategoryButton (2).getToggleState());
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "drive.tg", "fuzz.tg" }));
    EXPECT_EQ (a.getLibraryModel().getNumRows(), 0) << "both pedals are members";
    EXPECT_TRUE (a.getUpButton().isVisible());
}

// Clone file names keep commas: a clone named so joins a super clone, which
// opens again with it in its place (the members went to the morph build and
// came back as one text, split at every comma).
TEST_F (Assembler, AMemberWhoseNameHoldsACommaJoinsAndOpensInItsPlace)
{
    makeClone ("Crunch, bright.tg", "Crunch, bright", 2);
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    kvtTG::cloneCacheContents pedals;
    pedals.cName = "Bright Morph";
    pedals.iDeviceType = 2;
    // The comma clone stands between two others, so its neighbours' places are checked as well.
    // Split at the commas, these three members would come apart into four pieces, none of them
    // named "Crunch, bright.tg".
    const auto written = kvtTG::writeSuperClone ({ "fuzz.tg", "Crunch, bright.tg", "drive.tg" }, pedals, false, false);
    ASSERT_TRUE (written.ok) << written.error;
    kvtTG::getCloneLibrary().invalidateCloneCache (true);
    kvtTG::cloneCacheContents existing;
    existing.cCompositedPath = written.file.getFileName();
    ASSERT_TRUE (kvtTG::CloneLibrary::readCloneInfo (existing));

    auto& a = open (&existing);
    EXPECT_EQ (pathsOf (a.getMembers()), juce::StringArray ({ "fuzz.tg", "Crunch, bright.tg", "drive.tg" }));
}
} // namespace supercloneassembler_tests
