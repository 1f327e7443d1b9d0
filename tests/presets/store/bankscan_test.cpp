/*
 * Each test lays out banks and presets on disk through StoreFixture, opens a store over them and
 * compares what it lists, and what it writes back to the sort and module files, with the expected
 * order. Disk changes made by hand after the store is open are announced with forceRefresh before
 * they are checked. Expected orders are partly computed from the directory listing, because the
 * file system decides in which order folders are found. One rule recurs throughout: entries that
 * no sort file names are put in front, the last one found first.
 */
#include "tests/presets/store/storetestsupport.h"

#include "presets/store/storefiles.h"

#include <gtest/gtest.h>

namespace bankscan_tests
{
namespace
{

using namespace qvtest;

namespace
{
// Passed by address to give a bank or preset an empty modules.txt, which means it needs nothing.
// Tests that pass nullptr or nothing either write the file themselves or want the store to build
// it.
const juce::StringArray noModules;

// Inserting each item at the front turns a, b, c into c, b, a, the same way unlisted entries end
// up in the store's order.
juce::StringArray reversed (juce::StringArray a)
{
    juce::StringArray r;
    for (const auto& s : a)
        r.insert (0, s);
    return r;
}

// Keeps the order of the remaining names. The comparison is case-sensitive, so a name to leave out
// must be spelled as it is on disk; that is why gigs and GiGs are both given below.
juce::StringArray without (const juce::StringArray& names, const juce::StringArray& leaveOut)
{
    juce::StringArray r;
    for (const auto& n : names)
        if (! leaveOut.contains (n))
            r.add (n);
    return r;
}

// Every line gets its CR LF, the last one included, so a sort file without a final line break does
// not match. An empty list gives an empty text.
juce::String terminated (const juce::StringArray& lines)
{
    juce::String t;
    for (const auto& l : lines)
        t << l << "\r\n";
    return t;
}
} // namespace

// Candidates in the order: folders in /presets, folders in /presets_packed,
// archives in /presets, archives in /presets_packed; names that are no bank
// are skipped; archives are read-only, folders (also in presets_packed) not.
TEST (StoreBankScan, listsCandidatesInScanOrderWithReadOnlyRules)
{
    StoreFixture fx;
    for (int i = 0; i < 3; ++i)
        fx.makeBank (fixedUuid (i), "User " + juce::String (i), &noModules);
    // These are complete banks, so it can only be their names that keep them out of the list.
    for (auto skipped : { "gigs", "GiGs", "customizations", "CUSTOMIZATION", ".hidden", ".qvstage-1234-abc" })
        fx.makeBank (skipped, "not a bank", &noModules);
    fx.makeBank (fixedUuid (10), "Factory folder", &noModules, fx.packed());
    // A folder whose meta.vt is of another type, and one without meta.vt.
    writeFile (fx.presets().getChildFile ("notabank/meta.vt"), treeBytes (metaTree ("preset", "x")));
    fx.presets().getChildFile ("empty").createDirectory();
    fx.packBank ("user.sa", StoreFixture::packedBankEntries ("User packed", {}, {}), fx.presets());
    fx.packBank ("factory.sa", StoreFixture::packedBankEntries ("Factory", {}, {}));
    writeFileText (fx.packed().getChildFile ("broken.sa"), "not an archive");

    // Built from the actual listing order of each folder, as the order in which folders are found
    // is up to the file system.
    juce::StringArray expected;
    expected.addArray (without (listingOrder (fx.presets()),
                                { "gigs", "GiGs", "customizations", "CUSTOMIZATION", ".hidden", ".qvstage-1234-abc",
                                  "notabank", "empty" }));
    // Only folders are expected from this listing; the archive of the same place is added by
    // itself two lines further down, after the one from presets.
    expected.addArray (listingOrder (fx.packed()));
    expected.add ("user.sa");
    expected.add ("factory.sa");

    auto store = fx.makeStore();
    std::vector<bankinfo> banks;
    store->getBanks (banks);
    EXPECT_EQ (idsOf (banks), expected);

    for (const auto& b : banks)
    {
        // Only archives have an identifier ending in .sa, so the suffix alone decides what the
        // flags must be, also for the folder that lies in the packed place.
        const bool archive = b.getIdentifier().endsWith (".sa");
        SCOPED_TRACE (b.getIdentifier());
        EXPECT_EQ (b.packed, archive);
        EXPECT_EQ (b.writable, ! archive);
        EXPECT_EQ (jPresetManager::isReadOnlyBank (b), archive);
        EXPECT_TRUE (b.valid);
    }
    EXPECT_EQ (store->getBankName (fixedUuid (10)), "Factory folder");
    // Identifiers are matched without regard to case, and an unknown one gives an empty name.
    EXPECT_EQ (store->getBankName ("FACTORY.SA"), "Factory");
    EXPECT_EQ (store->getBankName ("nope"), "");

    // The first scan writes the bank order, always as Q5_sort.txt.
    EXPECT_EQ (fileText (fx.presets().getChildFile ("Q5_sort.txt")), terminated (expected));
    EXPECT_TRUE (fx.presets().getChildFile ("sync.txt").existsAsFile());
}

// The bank order is read from Q5_sort.txt or, without it, from sort.txt, but is written back to
// Q5_sort.txt in both cases.
TEST (StoreBankScan, bankOrderFollowsSortFilesAndKeepsHiddenBanks)
{
    struct Case
    {
        const char* label;
        bool writeQ5, writeOld;
    };
    for (const auto& c : { Case { "Q5_sort.txt preferred", true, true }, Case { "sort.txt fallback", false, true } })
    {
        SCOPED_TRACE (c.label);
        StoreFixture fx;
        // Module 1 is not installed until the end of the case, which keeps bank 2 hidden up to
        // then.
        const juce::StringArray needsM1 { moduleId (1) };
        for (int i = 0; i < 4; ++i)
            fx.makeBank (fixedUuid (i), "B" + juce::String (i), i == 2 ? &needsM1 : &noModules);
        // Holds a name without a bank and an identifier in upper case, so that the rewrite has
        // something to drop and something to bring into canonical form.
        const juce::StringArray wanted { fixedUuid (3), fixedUuid (2), "gone", fixedUuid (0).toUpperCase(),
                                         fixedUuid (1) };
        if (c.writeQ5)
            writeSortFile (fx.presets().getChildFile ("Q5_sort.txt"), wanted);
        // If both files exist this one names bank 0 alone. It holds no order for the other three,
        // so the wanted order has to come from Q5_sort.txt.
        if (c.writeOld)
            writeSortFile (fx.presets().getChildFile ("sort.txt"),
                           c.writeQ5 ? juce::StringArray { fixedUuid (0) } : wanted);

        auto store = fx.makeStore();
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        // Bank 2 is hidden (module missing) but keeps its line; "gone" is dropped.
        EXPECT_EQ (idsOf (banks), (juce::StringArray { fixedUuid (3), fixedUuid (0), fixedUuid (1) }));
        // The visible list is 3, 0, 1 but the file keeps 3, 2, 0, 1. Writing only the visible
        // banks would lose the place of bank 2 before its module is installed.
        EXPECT_EQ (fileText (fx.presets().getChildFile ("Q5_sort.txt")),
                   terminated ({ fixedUuid (3), fixedUuid (2), fixedUuid (0), fixedUuid (1) }));

        fx.install (moduleId (1));
        store->forceRefresh();
        // The vector still holds the three banks from the first call. Four are expected
        // afterwards, so the call replaces the content and does not append to it.
        store->getBanks (banks);
        EXPECT_EQ (idsOf (banks), (juce::StringArray { fixedUuid (3), fixedUuid (2), fixedUuid (0), fixedUuid (1) }));
    }
}

// modules.txt decides whether a bank and a preset are listed.
TEST (StoreBankScan, moduleListsDecideWhatIsListed)
{
    // Every line must name an installed module. Dashes, braces and upper case are accepted, but a
    // line break after the last module hides the entry, so whatever writes these files must not
    // end them with one.
    struct Case
    {
        const char* label;
        juce::String text;
        bool listed;
    };
    const std::vector<Case> cases {
        { "empty list", "", true },
        { "installed", moduleId (1), true },
        { "dashed upper case", moduleId (1, true) + "\r\n" + moduleId (2, true), true },
        { "braces", "{" + moduleId (2, true) + "}", true },
        { "not installed", moduleId (1) + "\r\n" + moduleId (3), false },
        { "trailing line break", moduleId (1) + "\r\n", false },
        { "no uuid", "amp", false },
    };
    StoreFixture fx;
    // Modules 1 and 2 are installed and 3 is not, which is what the table's results rest on.
    fx.install (moduleId (1));
    fx.install (moduleId (2));
    const auto presetBank = fx.makeBank (fixedUuid (100), "Presets", &noModules);
    // Each text is used twice, once for a bank of its own and once for a preset in the common
    // bank, since both follow the same rule.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        auto bank = fx.makeBank (fixedUuid ((int) i), cases[i].label);
        writeFileText (bank.getChildFile ("modules.txt"), cases[i].text);
        auto preset = fx.makePreset (presetBank, fixedUuid (200 + (int) i), cases[i].label, nullptr);
        writeFileText (preset.getChildFile ("modules.txt"), cases[i].text);
    }

    auto store = fx.makeStore();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].label);
        EXPECT_EQ (store->findBank (fixedUuid ((int) i)) != nullptr, cases[i].listed);
        // A hidden preset is not found by its identifier either, so its name comes back empty.
        EXPECT_EQ (store->getPresetName (fixedUuid (100), fixedUuid (200 + (int) i)).isNotEmpty(), cases[i].listed);
    }

    // Installing the missing module brings its bank back.
    fx.install (moduleId (3));
    // Needed because the store has already scanned with module 3 absent. Bank 4 is the "not
    // installed" case, which lists modules 1 and 3.
    store->forceRefresh();
    EXPECT_NE (store->findBank (fixedUuid (4)), nullptr);
}

// Presets missing from the sort file come first, the last scanned first of
// all; lines naming nothing are dropped; duplicates count once.
TEST (StoreBankScan, presetOrderFollowsSortFile)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    for (int i = 0; i < 5; ++i)
        fx.makePreset (bank, fixedUuid (10 + i), "P" + juce::String (i), &noModules);
    // Presets 10 to 14 exist and this names 12, 10 and 14, with a blank line, a second 12 in upper
    // case and an unknown name between them. The first mention of 12 decides its place.
    writeSortFile (bank.getChildFile ("sort.txt"),
                   { fixedUuid (12), "  ", fixedUuid (10).toUpperCase(), fixedUuid (12).toUpperCase(), "nothing",
                     fixedUuid (14) });

    // Leaves presets 11 and 13. If the listing finds 11 before 13, the full order is 13, 11, 12,
    // 10, 14.
    const auto unlisted = reversed (without (listingOrder (bank), { fixedUuid (10), fixedUuid (12), fixedUuid (14) }));
    juce::StringArray expected (unlisted);
    expected.addArray ({ fixedUuid (12), fixedUuid (10), fixedUuid (14) });

    auto store = fx.makeStore();
    EXPECT_EQ (uuidsOf (store->getPresets (fixedUuid (1))), expected);
    // Rewritten under the name it was read from, in canonical form.
    EXPECT_EQ (fileText (bank.getChildFile ("sort.txt")), terminated (expected));
    // Unlike the bank order, the preset order stays in the file it was read from, and no second
    // file appears beside it.
    EXPECT_FALSE (bank.getChildFile ("Q5_sort.txt").exists());
    EXPECT_EQ (store->getPresets ("unknown").size(), 0u);
}

// Whichever file supplied the order also receives the rewritten one; the other keeps its text.
// With neither present, sort.txt is made.
TEST (StoreBankScan, sortFileNamesAndRewrites)
{
    struct Case
    {
        const char* label;
        bool q5, old;
        const char* rewritten;   // the file that gets the new order
        const char* untouched;   // a file that must keep its text
    };
    for (const auto& c : { Case { "none: sort.txt is written", false, false, "sort.txt", "Q5_sort.txt" },
                           Case { "only sort.txt", false, true, "sort.txt", "Q5_sort.txt" },
                           Case { "both: Q5_sort.txt wins", true, true, "Q5_sort.txt", "sort.txt" } })
    {
        SCOPED_TRACE (c.label);
        StoreFixture fx;
        const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
        fx.makePreset (bank, fixedUuid (10), "A", &noModules);
        fx.makePreset (bank, fixedUuid (11), "B", &noModules);
        // Each file names a different single preset. The unnamed one goes to the front, so the
        // preset at the second position reveals which file was read.
        if (c.q5)
            writeSortFile (bank.getChildFile ("Q5_sort.txt"), { fixedUuid (11) });
        if (c.old)
            writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (10) });
        // Taken before the store is opened, since opening and listing is what may rewrite the
        // files.
        const auto untouchedBefore = fileText (bank.getChildFile (c.untouched));

        auto store = fx.makeStore();
        const auto order = uuidsOf (store->getPresets (fixedUuid (1)));
        EXPECT_EQ (fileText (bank.getChildFile (c.rewritten)), terminated (order));
        EXPECT_EQ (fileText (bank.getChildFile (c.untouched)), untouchedBefore);
        // With no sort file the order depends on the directory listing, so the last branch
        // compares the entry with itself and sets no expectation.
        EXPECT_EQ (order[1], c.q5 ? fixedUuid (11) : c.old ? fixedUuid (10) : order[1]);
    }

    // An empty bank without a sort file gets none.
    StoreFixture fx;
    const auto empty = fx.makeBank (fixedUuid (2), "Empty", &noModules);
    auto store = fx.makeStore();
    EXPECT_NE (store->findBank (fixedUuid (2)), nullptr);
    EXPECT_FALSE (empty.getChildFile ("sort.txt").exists());
}

// A preset hidden by a module that is not installed keeps its place in the
// sort file while other presets come and go, and is back there when listed.
TEST (StoreBankScan, hiddenPresetKeepsItsPlace)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    // Module 7 stays uninstalled until the last step, so only preset 11 is hidden.
    const juce::StringArray needsM7 { moduleId (7) };
    fx.makePreset (bank, fixedUuid (10), "A", &noModules);
    fx.makePreset (bank, fixedUuid (11), "B", &needsM7);
    fx.makePreset (bank, fixedUuid (12), "C", &noModules);
    writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (10), fixedUuid (11), fixedUuid (12) });

    auto store = fx.makeStore();
    EXPECT_EQ (uuidsOf (store->getPresets (fixedUuid (1))), (juce::StringArray { fixedUuid (10), fixedUuid (12) }));

    fx.makePreset (bank, fixedUuid (13), "D", &noModules);   // forces a rewrite
    // Removes the first listed preset while 13 arrives as an unlisted one, so the file must change
    // at its head while 11, still hidden, stays directly before 12.
    bank.getChildFile (fixedUuid (10)).deleteRecursively();
    store->forceRefresh();
    EXPECT_EQ (uuidsOf (store->getPresets (fixedUuid (1))), (juce::StringArray { fixedUuid (13), fixedUuid (12) }));
    // 13 takes the front, 10 is dropped and the hidden 11 keeps its line. The list shown to the
    // user has only 13 and 12 at this point.
    EXPECT_EQ (fileText (bank.getChildFile ("sort.txt")), terminated ({ fixedUuid (13), fixedUuid (11), fixedUuid (12) }));

    // Nothing but the module changes here; 11 returns between 13 and 12 because its line was kept.
    fx.install (moduleId (7));
    store->forceRefresh();
    EXPECT_EQ (uuidsOf (store->getPresets (fixedUuid (1))),
               (juce::StringArray { fixedUuid (13), fixedUuid (11), fixedUuid (12) }));
}

// Missing modules.txt files are rebuilt from the preset streams: each preset
// keeps duplicates, the bank lists each module once, in canonical form.
TEST (StoreBankScan, missingModuleListsAreRebuilt)
{
    StoreFixture fx;
    // Both modules must be installed, or the rebuilt lists would hide the presets that are counted
    // below.
    fx.install (moduleId (1));
    fx.install (moduleId (2));
    const auto bank = fx.makeBank (fixedUuid (1), "Bank");
    // Three records with module 1 twice, so that the preset's list can show that repeats and their
    // order are kept.
    const auto a = fx.makePreset (bank, fixedUuid (10), "A", nullptr,
                                  joinBlocks ({ presetRecord (moduleId (1), 4, 2), presetRecord (moduleId (1), 0, 0),
                                                presetRecord (moduleId (2), 1, 0) }));
    const auto b = fx.makePreset (bank, fixedUuid (11), "B", nullptr, presetRecord (moduleId (2), 3, 3));

    auto store = fx.makeStore();
    EXPECT_EQ (store->getPresets (fixedUuid (1)).size(), 2u);
    // No line break follows the last module, unlike in the sort files; a trailing one would make
    // the preset count as not installable.
    EXPECT_EQ (fileText (a.getChildFile ("modules.txt")), moduleId (1) + "\r\n" + moduleId (1) + "\r\n" + moduleId (2));
    EXPECT_EQ (fileText (b.getChildFile ("modules.txt")), moduleId (2));
    const auto bankList = qv::store::readLines (bank.getChildFile ("modules.txt"));
    // Three mentions in A and one in B come down to two lines. Their order is left open, so only
    // the size and the content are checked.
    EXPECT_EQ (bankList.size(), 2);
    EXPECT_TRUE (bankList.contains (moduleId (1)) && bankList.contains (moduleId (2)));
}

// Archives follow the same order and module rules as folders, but the order lives only in memory,
// as nothing is written back for them.
TEST (StoreBankScan, packedBankOrderAndPresets)
{
    StoreFixture fx;
    fx.install (moduleId (1));
    const juce::StringArray ids { fixedUuid (10), fixedUuid (11), fixedUuid (12) };
    // Without a sort file inside, and with its module in dashed upper case, which must still be
    // recognised as installed.
    const auto unsorted = fx.packBank ("plain.sa", StoreFixture::packedBankEntries ("Plain", { moduleId (1, true) }, ids));
    auto sortedEntries = StoreFixture::packedBankEntries ("Sorted", { moduleId (1) }, ids);
    const auto sortText = terminated ({ fixedUuid (11), fixedUuid (10).toUpperCase(), "gone", fixedUuid (12) });
    // The block is sized by the UTF-8 length, which leaves out the terminating zero; that byte
    // would otherwise become part of the last line.
    sortedEntries.push_back ({ "Q5_sort.txt", juce::MemoryBlock (sortText.toRawUTF8(), sortText.getNumBytesAsUTF8()) });
    fx.packBank ("sorted.sa", sortedEntries);
    // Module 9 is never installed in this test, so the whole bank has to stay out of the list.
    fx.packBank ("needs.sa", StoreFixture::packedBankEntries ("Needs", { moduleId (9) }, ids));

    // Opened directly, apart from the store, to learn the order in which the archive itself gives
    // its folders. No sort file names them, so the store shows them in reverse.
    jSimpleArchive archive (unsorted.getFullPathName());
    juce::StringArray folders;
    archive.getTopLevelFolders (folders);

    auto store = fx.makeStore();
    EXPECT_EQ (uuidsOf (store->getPresets ("plain.sa")), reversed (folders));
    EXPECT_EQ (uuidsOf (store->getPresets ("SORTED.SA")),
               (juce::StringArray { fixedUuid (11), fixedUuid (10), fixedUuid (12) }));
    EXPECT_EQ (store->findBank ("needs.sa"), nullptr);

    const auto presets = store->getPresets ("plain.sa");
    ASSERT_FALSE (presets.empty());
    EXPECT_TRUE (presets[0].readOnly);
    EXPECT_EQ (presets[0].bankId, "plain.sa");
    EXPECT_EQ (store->getPresetName ("plain.sa", fixedUuid (11)), "Packed " + fixedUuid (11).substring (26));

    juce::MemoryBlock bytes;
    // Returns the identifier of the preset that was read and puts its data into the block.
    EXPECT_EQ (store->readPreset ("plain.sa", fixedUuid (12), bytes), fixedUuid (12));
    EXPECT_EQ (bytes.toString(), "data of " + fixedUuid (12));
    // Nothing on disk changed, so the packed order does not count as news.
    EXPECT_FALSE (fx.packed().getChildFile ("Q5_sort.txt").exists());
}

// All index and neighbour checks rest on one order, 13, 10, 11, 12, built from the sort file and
// one unlisted preset.
TEST (StoreBankScan, lookups)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    fx.makePreset (bank, fixedUuid (10), "First", &noModules, {}, "about first");
    fx.makePreset (bank, fixedUuid (11), "Second", &noModules);
    fx.makePreset (bank, fixedUuid (12), "Third", &noModules);
    // Preset 13 is left out on purpose, so it goes to the front and moves the three named here to
    // positions 1 to 3.
    writeSortFile (bank.getChildFile ("Q5_sort.txt"), { fixedUuid (10), fixedUuid (11), fixedUuid (12) });
    // A meta.vt that is no value tree: listed, without a name.
    const auto broken = bank.getChildFile (fixedUuid (13));
    broken.createDirectory();
    writeFileText (broken.getChildFile ("meta.vt"), "garbage");
    writeModulesFile (broken.getChildFile ("modules.txt"), {});
    // Never presets: half-made copies, hidden folders, the customizations.
    for (auto name : { ".qvstage-0000-" + fixedUuid (14), juce::String (".hidden"), juce::String ("Customizations") })
        fx.makePreset (bank, name, "not a preset", &noModules);

    auto store = fx.makeStore();
    const auto id = fixedUuid (1);
    // The preset with the unreadable meta.vt still takes up position 0; only its name is empty.
    EXPECT_EQ (store->getPresetUUIDAt (id, 0), fixedUuid (13));
    EXPECT_EQ (store->getPresetUUIDAt (id, 1), fixedUuid (10));
    // Valid positions are 0 to 3. One before and one after them give an empty identifier, and so
    // does an unknown bank.
    EXPECT_EQ (store->getPresetUUIDAt (id, -1), "");
    EXPECT_EQ (store->getPresetUUIDAt (id, 4), "");
    EXPECT_EQ (store->getPresetUUIDAt ("unknown", 0), "");

    // 12 is the last and 13 the first preset: stepping past either end gives nothing and does not
    // wrap round.
    EXPECT_EQ (store->getNeighbourPreset (id, fixedUuid (12), 1), "");
    EXPECT_EQ (store->getNeighbourPreset (id, fixedUuid (13), -1), "");
    EXPECT_EQ (store->getNeighbourPreset (id, fixedUuid (10).toUpperCase(), 1), fixedUuid (11));
    // 10 is at position 1, so an offset of 2 leads to position 3.
    EXPECT_EQ (store->getNeighbourPreset (id, fixedUuid (10), 2), fixedUuid (12));
    // Even an offset of 0 gives nothing for an unknown preset; the identifier passed in is not
    // simply returned.
    EXPECT_EQ (store->getNeighbourPreset (id, "unknown", 0), "");

    EXPECT_EQ (store->getPresetName (id.toUpperCase(), fixedUuid (11)), "Second");
    EXPECT_EQ (store->getPresetName (id, fixedUuid (13)), "");
    EXPECT_EQ (store->getPresetName (id, "unknown"), "");
    EXPECT_EQ (store->getBankName (id), "Bank");

    const auto presets = store->getPresets (id);
    // Position 1 is the preset First, the only one made with a description.
    EXPECT_EQ (store->getPresetDescription (presets[1]), "about first");
    EXPECT_EQ (store->getPresetDescription (presets[2]), "");

    // findBank hands out a pointer to the store's own bank, so the lock is held for as long as
    // that pointer is used. The tests that only compare the result with null do without it.
    const juce::ScopedLock sl (store->lock);
    auto* found = store->findBank (id.toUpperCase());
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->indexOfPreset (fixedUuid (11).toUpperCase()), 2);
    EXPECT_EQ (found->indexOfPreset ("x"), -1);
    EXPECT_EQ (found->getPresetUUIDAt (99), "");
}

// Two stores over one folder see each other's changes at their next lookup,
// also two changes within the same second.
TEST (StoreBankScan, twoStoresSeeEachOthersChanges)
{
    StoreFixture fx;
    fx.makeBank (fixedUuid (1), "Bank", &noModules);
    auto a = fx.makeStore();
    auto b = fx.makeStore();
    // Makes the second store look at the empty bank first, so that it has an older state to
    // replace when the presets are saved.
    EXPECT_EQ (b->getPresets (fixedUuid (1)).size(), 0u);

    juce::String reason;
    // The two saves follow each other closely, so a comparison of file times in whole seconds
    // could miss the second one. Each new preset must turn up at position 0 of the other store.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_TRUE (a->savePreset (fixedUuid (1), fixedUuid (20 + i), "New " + juce::String (i), {}, {}, {}, reason))
            << reason;
        EXPECT_EQ (b->getPresetUUIDAt (fixedUuid (1), 0), fixedUuid (20 + i));
    }
    // A new name (no order change) reaches the other store too.
    const auto presets = b->getPresets (fixedUuid (1));
    // The change goes the other way this time, from b to a. Position 0 holds 21, the preset saved
    // last.
    ASSERT_TRUE (b->setPresetName (presets[0], "Renamed"));
    EXPECT_EQ (a->getPresetName (fixedUuid (1), presets[0].uuid), "Renamed");

    // A bank added by hand is found by both after one of them announces it.
    fx.makeBank (fixedUuid (2), "Second", &noModules);
    a->forceRefresh();
    // b was not refreshed itself; the call on a has to be enough for it to scan again.
    EXPECT_NE (b->findBank (fixedUuid (2)), nullptr);
}

// The store's own call has the same effect as the free function: a bank without a stamp gets the
// number 1.
TEST (StoreBankScan, updateBuildNumberStampsFolder)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    auto store = fx.makeStore();
    EXPECT_TRUE (store->updateBuildNumber (bank));
    EXPECT_EQ (fileText (bank.getChildFile ("buildnumber.txt")), "1");
}
} // namespace
} // namespace bankscan_tests
