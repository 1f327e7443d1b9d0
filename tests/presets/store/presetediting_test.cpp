/*
 * Checks how the store creates, renames, reorders, copies, moves and deletes banks and presets,
 * using real folders made by a fixture. Most tests build banks on disk, run one operation, and
 * then compare three things: the order the store reports, the lines of the sort file, and a
 * byte-for-byte snapshot of the folders. Failures are provoked by making a folder unwritable or by
 * addressing a packed bank. They must leave the files as they were, and where the user is to be
 * told, the exact text is compared. The store may already have read a folder that a test rewrites,
 * which is why many tests call forceRefresh() before they look at the order.
 */
#include "tests/presets/store/storetestsupport.h"

#include "gui/controls/base/notificationqueue.h"
#include "presets/store/storefiles.h"
#include "tests/support/unwritablefolder.h"

#include <gtest/gtest.h>


#include <functional>
#include <map>
#include <thread>

namespace presetediting_tests
{
namespace
{

namespace
{
using qvtest::fixedUuid;

using qvtest::list;
using qvtest::UnwritableFolder;



// Every file below a folder with its bytes, paths relative: to prove that a
// refused or failed operation changed nothing.
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    // Keyed by path relative to the given folder, so snapshots of two different folders are equal
    // when their contents are. The copy tests use this to compare a preset with its duplicate.
    // Empty folders do not show up.
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true))
    {
        // A new block for every file, because loadFileAsData() appends to what the block already
        // holds.
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        files[f.getRelativePathFrom (folder)] = bytes;
    }
    return files;
}

// A line end after the last entry can be read as one more, empty line. Dropping it turns { "a",
// "b", "" } into { "a", "b" }; a blank line elsewhere is kept, so a test would notice it.
juce::StringArray sortLinesOf (const juce::File& file)
{
    auto lines = qv::store::readLines (file);
    if (! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

class PresetEditing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The module must be installed before presets are read: a preset using a module that is
        // not installed is left out of the listing, as one of the sort order tests below shows.
        fx.install (module);
        store = fx.makeStore();
    }

    // A user bank whose presets are in the given order in its sort file.
    juce::File userBank (const juce::String& id, const juce::String& name, const juce::StringArray& presetIds)
    {
        // Works on disk alone and does not tell the store. Preset names end in the last two
        // characters of the id, which keeps them distinct within a bank.
        auto bank = fx.makeBank (id, name, &modules);
        for (const auto& p : presetIds)
            fx.makePreset (bank, p, "Preset " + p.getLastCharacters (2), &modules,
                           qvtest::presetRecord (module, 8, 4));
        qvtest::writeSortFile (bank.getChildFile ("Q5_sort.txt"), presetIds);
        return bank;
    }

    // Tests address this bank by the id "Factory.sa"; the returned file serves the calls that take
    // a file instead of an id.
    juce::File packedBank (const juce::StringArray& presetIds)
    {
        return fx.packBank ("Factory.sa", qvtest::StoreFixture::packedBankEntries ("Factory", modules, presetIds));
    }

    // The order as the store reports it, in contrast to sortLinesOf(), which shows what was
    // written to disk. The two can differ, since the file may name presets that are not listed.
    juce::StringArray order (const juce::String& bankId) { return qvtest::uuidsOf (store->getPresets (bankId)); }

    juce::StringArray bankOrder()
    {
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        return qvtest::idsOf (banks);
    }

    // The copy is made under the store's lock and stays usable after it is released. It is also a
    // record as of this moment, which the rename test needs to play an outdated caller.
    bankinfo bankRecord (const juce::String& id)
    {
        const juce::ScopedLock sl (store->lock);
        auto* bank = store->findBank (id);
        return bank != nullptr ? *bank : bankinfo();
    }

    const juce::String module = qvtest::moduleId (1);
    const juce::StringArray modules { qvtest::moduleId (1) };
    qvtest::StoreFixture fx;
    std::unique_ptr<jPresetManager> store;
};

//==============================================================================
TEST_F (PresetEditing, CreateBankWritesACompleteBankListedLast)
{
    userBank (fixedUuid (1), "Old", { fixedUuid (11) });
    ASSERT_EQ (bankOrder(), juce::StringArray (fixedUuid (1)));

    // An empty name is accepted just like a real one and is stored as it is.
    for (const juce::String name : { "My bank", "" })
    {
        // Starts with a wrong value, so the comparison with the returned id proves that the
        // argument was written.
        juce::String out = "stale";
        const auto id = store->createBank (out, name);
        EXPECT_EQ (id, out);
        // canonicalUuid() leaves an id alone that is already in canonical form, so equality means
        // the new folder name needs no further conversion.
        EXPECT_EQ (qv::store::canonicalUuid (id), id) << "32 lower-case digits";

        const auto folder = fx.presets().getChildFile (id);
        const auto meta = qv::store::readValueTreeFile (folder.getChildFile ("meta.vt"));
        EXPECT_TRUE (meta.hasType ("bank"));
        EXPECT_EQ (meta["name"].toString(), name);
        EXPECT_TRUE (folder.getChildFile ("modules.txt").existsAsFile());
        // A new bank has no presets and so needs no modules, but the file has to be there.
        EXPECT_EQ (folder.getChildFile ("modules.txt").getSize(), 0);

        EXPECT_EQ (bankOrder().strings.getLast(), id);
        // The place at the end must be on disk too, otherwise the order would hold just as long as
        // this store object does.
        EXPECT_EQ (sortLinesOf (fx.presets().getChildFile ("Q5_sort.txt")).strings.getLast(), id);
        EXPECT_EQ (store->getBankName (id), name);
    }
    // One bank from the start plus the two made in the loop give 3; a folder left from building a
    // bank would raise the count.
    EXPECT_EQ (qvtest::listingOrder (fx.presets()).size(), 3) << "no staging folders left";
}

TEST_F (PresetEditing, CreateBankFailsCleanlyWhenThePresetsFolderIsUnwritable)
{
    // Files are included in this listing, so a sort file written before the failure would be
    // noticed as well.
    const auto before = qvtest::listingOrder (fx.presets(), juce::File::findFilesAndDirectories);
    // Holds the folder unwritable until the end of the test's scope. The checks below mean
    // something only when that really took effect, which is why the macro follows directly.
    UnwritableFolder guard (fx.presets());
    REQUIRE_UNWRITABLE (guard);

    juce::String out = "stale", reason;
    EXPECT_EQ (store->createBank (out, "Nope", reason), "");
    EXPECT_EQ (out, "");
    // Only the beginning can be compared, because the message goes on with the name of a folder
    // generated during the call.
    EXPECT_TRUE (reason.startsWith ("Could not make the folder " + fx.presets().getFullPathName() + "/")) << reason;
    EXPECT_EQ (qvtest::listingOrder (fx.presets(), juce::File::findFilesAndDirectories), before);
}

TEST_F (PresetEditing, RenameBankChangesOnlyTheNameOfWhatIsOnDisk)
{
    const auto folder = userBank (fixedUuid (1), "Old", { fixedUuid (11) });
    // Read before the file changes below, so its meta lacks the author property that will be on
    // disk.
    const auto record = bankRecord (fixedUuid (1));
    ASSERT_TRUE (record.meta.isValid());

    // Another process added a property after this store read the bank.
    auto onDisk = qvtest::metaTree ("bank", "Old");
    onDisk.setProperty ("author", "someone", nullptr);
    qvtest::writeFile (folder.getChildFile ("meta.vt"), qvtest::treeBytes (onDisk));

    // Were the record's own tree written back, "author" would be lost. The rename has to read the
    // file again, change the one property and write the result.
    ASSERT_TRUE (store->renameBank (record, "New"));
    const auto meta = qv::store::readValueTreeFile (folder.getChildFile ("meta.vt"));
    EXPECT_EQ (meta["name"].toString(), "New");
    EXPECT_EQ (meta["author"].toString(), "someone");
    EXPECT_EQ (record.meta["name"].toString(), "New") << "the caller's record follows";
    EXPECT_EQ (store->getBankName (fixedUuid (1)), "New");
    EXPECT_TRUE (fx.alerts.texts().empty());
}

TEST_F (PresetEditing, RenameBankThatCannotBeWrittenKeepsTheOldMeta)
{
    const auto folder = userBank (fixedUuid (1), "Old", { fixedUuid (11) });
    const auto record = bankRecord (fixedUuid (1));
    const auto before = snapshot (folder);
    // Locks the bank's own folder, where meta.vt lives. The snapshot comparison then rules out a
    // half-written meta as well as a leftover temporary file.
    UnwritableFolder guard (folder);
    REQUIRE_UNWRITABLE (guard);

    EXPECT_FALSE (store->renameBank (record, "New"));
    EXPECT_EQ (snapshot (folder), before);
}

//==============================================================================
// Packed banks (and banks whose folder has gone) are refused with the exact
// texts and stay as they were.
TEST_F (PresetEditing, ReadOnlyBanksAreRefusedWithTheirMessages)
{
    const auto packed = packedBank ({ fixedUuid (21) });
    const auto user = userBank (fixedUuid (1), "User", { fixedUuid (11) });
    // The file is called "Factory.sa"; the other spelling shows that packed banks are found
    // regardless of case.
    const auto packedRecord = bankRecord ("factory.SA");
    ASSERT_TRUE (packedRecord.packed);
    const auto packedBytes = snapshot (fx.packed());
    const auto userFiles = snapshot (user);

    struct Case
    {
        const char* what;
        // True means the operation succeeded. deleteBank() returns nothing, so its lambdas return
        // false to fit the table, and for them the message and the snapshots carry the test.
        std::function<bool()> run;
        const char* message;
    };
    // Unknown or missing banks get the same text as packed ones. For copying, it does not matter
    // whether the read-only bank is the source or the target.
    const std::vector<Case> cases {
        { "rename", [&] { return store->renameBank (packedRecord, "X"); }, "Read-Only factory banks cannot be renamed." },
        { "delete preset", [&] { return store->deletePreset ("Factory.sa", fixedUuid (21)); },
          "Cannot delete a preset from a Read-Only factory bank." },
        { "delete preset of unknown bank", [&] { return store->deletePreset (fixedUuid (99), fixedUuid (21)); },
          "Cannot delete a preset from a Read-Only factory bank." },
        { "copy from packed", [&] { return store->copyOrMovePreset ("Factory.sa", fixedUuid (21), fixedUuid (1), {}, false); },
          "Cannot copy or move to or from bank." },
        { "move into packed", [&] { return store->copyOrMovePreset (fixedUuid (1), fixedUuid (11), "Factory.sa", {}, true); },
          "Cannot copy or move to or from bank." },
        { "move bank before packed", [&] { return store->moveBankInSortOrder (fixedUuid (1), "Factory.sa"); },
          "Cannot copy or move to or from bank." },
        { "delete bank", [&] { store->deleteBank (packed, nullptr); return false; },
          "Read-Only factory banks cannot be deleted." },
        { "delete missing bank", [&] { store->deleteBank (fx.presets().getChildFile (fixedUuid (98)), nullptr); return false; },
          "Read-Only factory banks cannot be deleted." },
        { "delete bank folder", [&] { return store->deleteBankFolder (packed); }, "Cannot delete read-only bank." },
    };
    for (const auto& c : cases)
    {
        // Cleared for every case, so the comparison demands exactly one message and not a repeat
        // from the case before.
        fx.alerts.clear();
        EXPECT_FALSE (c.run()) << c.what;
        EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { c.message }) << c.what;
    }
    EXPECT_EQ (snapshot (fx.packed()), packedBytes);
    EXPECT_EQ (snapshot (user), userFiles);
    // The files alone do not show whether the store dropped the preset from its own list, so the
    // order is asked for too.
    EXPECT_EQ (order ("Factory.sa"), juce::StringArray (fixedUuid (21)));
}

TEST_F (PresetEditing, RefusalsOffTheMessageThreadAreNotShown)
{
    const auto packed = packedBank ({ fixedUuid (21) });
    userBank (fixedUuid (1), "User", { fixedUuid (11) });
    // The queue is reached through free functions and not through the fixture, so entries from an
    // earlier test could still be waiting.
    qv::clearNotifications();
    juce::Component editor;

    // Start as true, so a false afterwards must have come from the calls.
    bool deleted = true, copied = true, folderDeleted = true;
    std::thread worker ([&] {
        deleted = store->deletePreset ("Factory.sa", fixedUuid (21));
        copied = store->copyOrMovePreset ("Factory.sa", fixedUuid (21), fixedUuid (1), {}, false);
        // With an editor given, the refusal is queued for it; with a null pointer, as in the table
        // of the test above, it appears among the alerts.
        store->deleteBank (packed, &editor);
        folderDeleted = store->deleteBankFolder (packed);
    });
    // The results are written on the worker thread, and joining it first makes them safe to read
    // here.
    worker.join();

    EXPECT_FALSE (deleted);
    EXPECT_FALSE (copied);
    EXPECT_FALSE (folderDeleted);
    // Only deleteBankFolder's refusal is always shown; deleteBank's goes to
    // the editor's queue.
    EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { "Cannot delete read-only bank." });
    EXPECT_EQ (qv::takeNotification(), "Read-Only factory banks cannot be deleted.");
    // The one entry was just taken. Zero left means that the refused delete and copy queued
    // nothing either.
    EXPECT_EQ (qv::pendingNotificationCount(), 0);
}

//==============================================================================
TEST_F (PresetEditing, MovingWithinABankChangesOnlyTheSortFile)
{
    const juce::StringArray ids { fixedUuid (11), fixedUuid (12), fixedUuid (13) };
    struct Case
    {
        juce::String moved, before;
        juce::StringArray expected;
    };
    // The preset is taken out first and then put before the target. Moving 11 before 13 in { 11,
    // 12, 13 } leaves { 12, 13 } and gives { 12, 11, 13 }. An empty target means the end, and a
    // preset dropped on itself counts as success without a change.
    const std::vector<Case> cases {
        { fixedUuid (13), fixedUuid (11), { fixedUuid (13), fixedUuid (11), fixedUuid (12) } },
        { fixedUuid (11), fixedUuid (13), { fixedUuid (12), fixedUuid (11), fixedUuid (13) } },
        { fixedUuid (11), "", { fixedUuid (12), fixedUuid (13), fixedUuid (11) } },
        { fixedUuid (12).toUpperCase(), fixedUuid (12), ids },   // dropped on itself
    };
    for (const auto& c : cases)
    {
        const auto bank = userBank (fixedUuid (1), "User", ids);
        // From the second round on, the store has already read a bank with this id, so it must
        // look at the rebuilt folder again.
        store->forceRefresh();
        ASSERT_EQ (order (fixedUuid (1)), ids);
        auto before = snapshot (bank);
        // The sort file is the one permitted difference. With it removed from both snapshots, the
        // rest has to be identical.
        before.erase ("Q5_sort.txt");

        ASSERT_TRUE (store->copyOrMovePreset (fixedUuid (1), c.moved, fixedUuid (1), c.before, true));
        EXPECT_EQ (order (fixedUuid (1)), c.expected) << c.moved << " before " << c.before;
        EXPECT_EQ (sortLinesOf (bank.getChildFile ("Q5_sort.txt")), c.expected);
        auto after = snapshot (bank);
        after.erase ("Q5_sort.txt");
        EXPECT_EQ (after, before) << "presets keep their folders and UUIDs";
        // Removed so that the next round starts from a freshly built bank in the original order.
        bank.deleteRecursively();
    }
}

TEST_F (PresetEditing, CopyWithinABankMakesASecondPresetBeforeTheDropTarget)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11), fixedUuid (12) });
    // The last argument is false for a copy. The new preset is dropped before 11, the first entry,
    // and therefore has index 0 below.
    ASSERT_TRUE (store->copyOrMovePreset (fixedUuid (1), fixedUuid (12), fixedUuid (1), fixedUuid (11), false));

    const auto ids = order (fixedUuid (1));
    ASSERT_EQ (ids.size(), 3);
    const auto copy = ids[0];
    EXPECT_EQ (qv::store::canonicalUuid (copy), copy);
    EXPECT_EQ (ids[1], fixedUuid (11));
    EXPECT_EQ (ids[2], fixedUuid (12));
    EXPECT_EQ (store->getPresetName (fixedUuid (1), copy), store->getPresetName (fixedUuid (1), fixedUuid (12)));
    // The folder names differ but the snapshots are relative to each preset folder, so equal maps
    // mean equal files.
    EXPECT_EQ (snapshot (bank.getChildFile (copy)), snapshot (bank.getChildFile (fixedUuid (12))));
}

TEST_F (PresetEditing, CopyAndMoveBetweenBanks)
{
    struct Case
    {
        bool move;
        juce::String before;   // in the target bank
        int position;          // of the new preset in the target's order
    };
    // The target starts as { 31, 32 } and ends with three entries: no drop target puts the new
    // preset at index 2, before 31 means index 0, and before 32 means index 1.
    for (const auto& c : { Case { true, "", 2 }, Case { false, fixedUuid (31), 0 }, Case { true, fixedUuid (32), 1 } })
    {
        const auto source = userBank (fixedUuid (1), "Source", { fixedUuid (11), fixedUuid (12) });
        const auto target = userBank (fixedUuid (2), "Target", { fixedUuid (31), fixedUuid (32) });
        // The target's list lacks the module the moved preset uses.
        qvtest::writeModulesFile (target.getChildFile ("modules.txt"), {});
        store->forceRefresh();
        // Taken before the call, because a move removes the folder it describes.
        const auto original = snapshot (source.getChildFile (fixedUuid (12)));
        const auto name = store->getPresetName (fixedUuid (1), fixedUuid (12));

        ASSERT_TRUE (store->copyOrMovePreset (fixedUuid (1), fixedUuid (12), fixedUuid (2), c.before, c.move));

        const auto ids = order (fixedUuid (2));
        ASSERT_EQ (ids.size(), 3);
        const auto copy = ids[c.position];
        EXPECT_FALSE (list ({ fixedUuid (31), fixedUuid (32), fixedUuid (12) }).contains (copy))
            << "a preset in another bank gets a fresh UUID";
        EXPECT_EQ (sortLinesOf (target.getChildFile ("Q5_sort.txt")), ids);
        EXPECT_EQ (snapshot (target.getChildFile (copy)), original) << "all its files go with it";
        EXPECT_EQ (store->getPresetName (fixedUuid (2), copy), name);
        EXPECT_EQ (qv::store::readLines (target.getChildFile ("modules.txt")), modules);

        // One condition covers both modes: the source folder and its place in the order remain
        // exactly when the call was a copy.
        EXPECT_EQ (source.getChildFile (fixedUuid (12)).exists(), ! c.move);
        EXPECT_EQ (order (fixedUuid (1)).contains (fixedUuid (12)), ! c.move);
        EXPECT_TRUE (fx.alerts.texts().empty());
        source.deleteRecursively();
        target.deleteRecursively();
    }
}

TEST_F (PresetEditing, AFailedCopyLeavesBothBanksAsTheyWere)
{
    const auto source = userBank (fixedUuid (1), "Source", { fixedUuid (11) });
    const auto target = userBank (fixedUuid (2), "Target", { fixedUuid (31) });
    store->forceRefresh();
    const auto sourceFiles = snapshot (source);
    const auto targetFiles = snapshot (target);
    // The target folder cannot take the new preset, while the source stays writable. A move that
    // removed its source without checking the copy would therefore succeed in losing the preset.
    UnwritableFolder guard (target);
    REQUIRE_UNWRITABLE (guard);

    for (const bool move : { false, true })
    {
        fx.alerts.clear();
        EXPECT_FALSE (store->copyOrMovePreset (fixedUuid (1), fixedUuid (11), fixedUuid (2), {}, move));
        EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { "Error when copying preset." });
        EXPECT_EQ (snapshot (source), sourceFiles) << "a move whose copy failed keeps its source";
        EXPECT_EQ (snapshot (target), targetFiles) << "no new UUID in the target's sort file";
        EXPECT_EQ (order (fixedUuid (1)), juce::StringArray (fixedUuid (11)));
    }

    // A preset that does not exist cannot be copied either.
    fx.alerts.clear();
    // Source and target are both bank 1, which is still writable, so this failure can only come
    // from the missing preset.
    EXPECT_FALSE (store->copyOrMovePreset (fixedUuid (1), fixedUuid (19), fixedUuid (1), {}, false));
    EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { "Error when copying preset." });
    EXPECT_EQ (snapshot (source), sourceFiles);
}

TEST_F (PresetEditing, AMoveWhoseSourceCannotBeRemovedKeepsBothCopies)
{
    const auto source = userBank (fixedUuid (1), "Source", { fixedUuid (11) });
    userBank (fixedUuid (2), "Target", {});
    store->forceRefresh();
    // Now the source is locked instead: the copy into the target goes through and removing the
    // original fails. The order matters, since with the removal first a failure in between could
    // leave no preset at all.
    UnwritableFolder guard (source);
    REQUIRE_UNWRITABLE (guard);

    // Reported as a failure although the target has gained a preset. The copy is not rolled back,
    // which the message tells the user and the last two checks confirm.
    EXPECT_FALSE (store->copyOrMovePreset (fixedUuid (1), fixedUuid (11), fixedUuid (2), {}, true));
    EXPECT_EQ (fx.alerts.texts(),
               std::vector<juce::String> { "Error when moving preset. There may be duplicate files on disk." });
    EXPECT_EQ (order (fixedUuid (1)), juce::StringArray (fixedUuid (11)));
    EXPECT_EQ (order (fixedUuid (2)).size(), 1);
}

//==============================================================================
TEST_F (PresetEditing, MoveInSortOrderKeepsLinesItCannotListAndWritesTheMainName)
{
    // Preset 13 uses a module that is not installed here: it is not listed,
    // but its place in the order belongs to the user.
    const auto bank = fx.makeBank (fixedUuid (1), "User", &modules);
    const juce::StringArray other { qvtest::moduleId (2) };
    fx.makePreset (bank, fixedUuid (11), "A", &modules);
    fx.makePreset (bank, fixedUuid (12), "B", &modules);
    fx.makePreset (bank, fixedUuid (13), "Hidden", &other);
    // This bank has just the older file name, which is still read while there is no Q5_sort.txt.
    qvtest::writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (11), fixedUuid (13), fixedUuid (12) });
    // The file says 11, 13, 12, but 13 is not listed. A sort file rebuilt from this listing would
    // silently lose its line.
    ASSERT_EQ (order (fixedUuid (1)), list ({ fixedUuid (11), fixedUuid (12) }));
    const auto oldSort = qvtest::fileText (bank.getChildFile ("sort.txt"));

    // Works on the lines of the file: 11, 13, 12 without 11 is 13, 12, and with 11 at the end it
    // becomes 13, 12, 11.
    ASSERT_TRUE (store->moveInSortOrder (bank, fixedUuid (11), ""));
    EXPECT_EQ (sortLinesOf (bank.getChildFile ("Q5_sort.txt")),
               list ({ fixedUuid (13), fixedUuid (12), fixedUuid (11) }));
    EXPECT_EQ (qvtest::fileText (bank.getChildFile ("sort.txt")), oldSort) << "the old file stays, unread";
    EXPECT_EQ (order (fixedUuid (1)), list ({ fixedUuid (12), fixedUuid (11) }));

    // With the second module installed the hidden preset appears, and in the place its line kept
    // for it.
    fx.install (qvtest::moduleId (2));
    store->forceRefresh();
    EXPECT_EQ (order (fixedUuid (1)), list ({ fixedUuid (13), fixedUuid (12), fixedUuid (11) }));
}

TEST_F (PresetEditing, MoveInSortOrderThatCannotWriteChangesNothing)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11), fixedUuid (12) });
    store->forceRefresh();
    const auto before = snapshot (bank);
    UnwritableFolder guard (bank);
    REQUIRE_UNWRITABLE (guard);

    // Besides the file, the order in memory must stay: a store that reordered its list before the
    // failed write would show an order that is gone after the next refresh.
    EXPECT_FALSE (store->moveInSortOrder (bank, fixedUuid (12), fixedUuid (11)));
    EXPECT_EQ (snapshot (bank), before);
    EXPECT_EQ (order (fixedUuid (1)), list ({ fixedUuid (11), fixedUuid (12) }));
}

TEST_F (PresetEditing, MoveBankInSortOrder)
{
    for (int i = 1; i <= 3; ++i)
        userBank (fixedUuid (i), "Bank " + juce::String (i), {});
    // Written out, so the starting order does not depend on how the system lists the folders.
    qvtest::writeSortFile (fx.presets().getChildFile ("Q5_sort.txt"), { fixedUuid (1), fixedUuid (2), fixedUuid (3) });
    ASSERT_EQ (bankOrder(), list ({ fixedUuid (1), fixedUuid (2), fixedUuid (3) }));

    // Taking 3 out of 1, 2, 3 and putting it before 1 gives 3, 1, 2. The upper-case id must match
    // the lower-case line in the file, or the bank would end up listed twice or not at all.
    ASSERT_TRUE (store->moveBankInSortOrder (fixedUuid (3).toUpperCase(), fixedUuid (1)));
    EXPECT_EQ (bankOrder(), list ({ fixedUuid (3), fixedUuid (1), fixedUuid (2) }));
    EXPECT_EQ (sortLinesOf (fx.presets().getChildFile ("Q5_sort.txt")), bankOrder());

    EXPECT_TRUE (store->moveBankInSortOrder (fixedUuid (2), fixedUuid (2))) << "dropping a bank on itself";
    EXPECT_EQ (bankOrder(), list ({ fixedUuid (3), fixedUuid (1), fixedUuid (2) }));
}

//==============================================================================
TEST_F (PresetEditing, DeletingTheOnlyPresetLeavesAnEmptyBank)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11) });
    ASSERT_EQ (order (fixedUuid (1)).size(), 1);

    ASSERT_TRUE (store->deletePreset (fixedUuid (1), fixedUuid (11).toUpperCase()));
    EXPECT_FALSE (bank.getChildFile (fixedUuid (11)).exists());
    EXPECT_TRUE (order (fixedUuid (1)).isEmpty());
    // No remaining preset uses the module, so the bank's list is brought up to date and ends up
    // empty, but the file stays.
    EXPECT_EQ (bank.getChildFile ("modules.txt").getSize(), 0);
    EXPECT_TRUE (sortLinesOf (bank.getChildFile ("Q5_sort.txt")).isEmpty());
    EXPECT_EQ (qvtest::listingOrder (bank), juce::StringArray()) << "nothing left aside";
}

TEST_F (PresetEditing, DeletePresetTakesOnlyAPresetFolderOfTheBank)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11) });
    userBank (fixedUuid (2), "Other", { fixedUuid (21) });
    bank.getChildFile ("customizations").createDirectory();
    qvtest::writeFileText (bank.getChildFile ("customizations/keep"), "x");
    // Lets the store read the banks before the snapshot is taken, so that anything it writes while
    // listing is not mistaken for an effect of the deletions.
    ASSERT_EQ (bankOrder().size(), 2);
    const auto all = snapshot (fx.shared());

    // Joined to the bank's folder, "" and "." would mean the bank itself, ".." the folder of
    // presets, and the next one a neighbouring bank. The images folder really exists but is no
    // preset, and 19 is a valid id without a folder.
    for (const auto& name : list ({ "", ".", "..", "../" + fixedUuid (2), fixedUuid (11) + "/meta.vt",
                                     "customizations", "CUSTOMIZATIONS", fixedUuid (19) }))
        EXPECT_FALSE (store->deletePreset (fixedUuid (1), name)) << name;
    EXPECT_EQ (snapshot (fx.shared()), all);
    // These refusals are silent, in contrast to those for read-only banks, which show a message.
    EXPECT_TRUE (fx.alerts.texts().empty());
}

TEST_F (PresetEditing, DeleteBankRemovesTheFolderAndItsPlace)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11) });
    userBank (fixedUuid (2), "Other", {});
    ASSERT_EQ (bankOrder().size(), 2);

    // Returns nothing, so success has to be read from the disk, the order and the absence of
    // alerts.
    store->deleteBank (bank, nullptr);
    EXPECT_FALSE (bank.exists());
    EXPECT_EQ (bankOrder(), juce::StringArray (fixedUuid (2)));
    EXPECT_EQ (sortLinesOf (fx.presets().getChildFile ("Q5_sort.txt")), juce::StringArray (fixedUuid (2)));
    // Looks at the folders themselves: a bank merely renamed or set aside would be missing from
    // the order but still be found here.
    EXPECT_EQ (qvtest::listingOrder (fx.presets()), juce::StringArray (fixedUuid (2)));
    EXPECT_TRUE (fx.alerts.texts().empty());
}

TEST_F (PresetEditing, DeleteBankFolderRemovesALinkNotWhatItPointsTo)
{
    // The bank's real folder lives outside the store; the store sees a link.
    qvtest::TempFolder elsewhere;
    const auto real = fx.makeBank (fixedUuid (1), "Linked", &modules, elsewhere.folder());
    fx.makePreset (real, fixedUuid (11), "A", &modules);
    const auto link = fx.presets().getChildFile (fixedUuid (1));
    // The link is created in the presets folder and points to the real bank; false means that an
    // existing file there would not be replaced.
    ASSERT_TRUE (real.createSymbolicLink (link, false));
    ASSERT_EQ (bankOrder(), juce::StringArray (fixedUuid (1)));
    const auto before = snapshot (real);

    EXPECT_TRUE (store->deleteBankFolder (link));
    // exists() follows the link, so it would also be false for a link whose target has gone. The
    // second question makes sure that the link itself was removed.
    EXPECT_FALSE (link.exists() || link.isSymbolicLink());
    // Deleting recursively through the link would have emptied the real folder.
    EXPECT_EQ (snapshot (real), before);
}

TEST_F (PresetEditing, DeleteBankFolderRefusesFoldersThatAreNoBank)
{
    qvtest::TempFolder elsewhere;
    qvtest::writeFileText (elsewhere.file ("data/keep.txt"), "x");
    fx.presets().getChildFile ("customizations").createDirectory();

    // A folder outside the store, the presets folder itself, and the images folder within it. They
    // are ordinary writable folders, so nothing but the store's own check keeps them from being
    // deleted.
    for (const auto& folder : { elsewhere.file ("data"), fx.presets(), fx.presets().getChildFile ("customizations") })
    {
        fx.alerts.clear();
        EXPECT_FALSE (store->deleteBankFolder (folder)) << folder.getFullPathName();
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { "Cannot delete read-only bank." });
    }
    EXPECT_TRUE (elsewhere.file ("data/keep.txt").existsAsFile());
}

TEST_F (PresetEditing, DeleteBankFolderThatCannotBeRemovedKeepsTheBank)
{
    const auto bank = userBank (fixedUuid (1), "User", { fixedUuid (11) });
    ASSERT_EQ (bankOrder().size(), 1);
    const auto before = snapshot (bank);
    // The parent is locked, not the bank: the files inside could still be deleted while the folder
    // itself cannot be removed or renamed. Emptying the bank first would lose its content and then
    // fail, and the snapshot rules this out.
    UnwritableFolder guard (fx.presets());
    REQUIRE_UNWRITABLE (guard);

    EXPECT_FALSE (store->deleteBankFolder (bank));
    EXPECT_EQ (snapshot (bank), before);
}
} // namespace
} // namespace
} // namespace presetediting_tests
