/*
 * Runs the preset store's export and import of banks and presets against real folders and checks
 * the outcome on disk, in the store's lists, in the alerts and in the questions put to the user. A
 * shared fixture builds one bank with two presets, opens a store on it and replaces the question
 * box by a callback that records each question and returns a preset button index. A test usually
 * exports an archive or writes one record by record, changes the folders directly, calls
 * forceRefresh so that the store sees the change, imports, and then compares byte snapshots of the
 * folders. The archive tests depend on that order: a snapshot taken before the last deliberate
 * edit would report the edit as an effect of the import.
 */
#include "tests/presets/store/storetestsupport.h"

#include "presets/hostservices.h"
#include "presets/store/storefiles.h"
#include "tests/presets/rawarchive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace presetimport_tests
{
namespace
{

using namespace qvtest;
using Answer = jcPresetStore::ImportAnswer;

namespace
{
// The identifiers are fixed so that tests can spell out archive entry names and folder paths in
// advance, and can tell a kept identifier from a newly generated one.
const juce::String bankX = fixedUuid (1);
const juce::String bankY = fixedUuid (2);
const juce::String leadP = fixedUuid (11);
const juce::String cleanP = fixedUuid (12);
const juce::String sameP = fixedUuid (13);
const juce::String userP = fixedUuid (14);

// Compared whole with the text the store passes to the asker, so a change of wording in the store
// has to be repeated here.
const juce::String bankQuestion = "A bank with the same unique ID already exists. How do you wish to proceed?";
const juce::String presetQuestion = "A preset with the same unique ID already exists. How do you wish to proceed?";

// Lets a whole list be compared in one EXPECT_EQ, which checks order as well as content. Where
// order is not the point, the caller sorts the other side first.
juce::StringArray strs (std::initializer_list<juce::String> items)
{
    juce::StringArray a;
    for (const auto& i : items)
        a.add (i);
    return a;
}

// The byte count leaves out the terminating null, so bytesOf ("x") is exactly one byte and matches
// what a text file would hold.
juce::MemoryBlock bytesOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The length is passed explicitly because preset data may contain zero bytes, at which a plain C
// string conversion would stop and hide later differences.
std::string stringOf (const juce::MemoryBlock& b)
{
    return std::string (static_cast<const char*> (b.getData()), b.getSize());
}

// Sorted without regard to case, so the result does not depend on the order in which the archive
// was written. Expected lists must be sorted the same way or be written down in that order.
juce::StringArray entryNames (const juce::File& archiveFile)
{
    jSimpleArchive archive (archiveFile.getFullPathName());
    juce::StringArray names;
    for (const auto& e : archive.getEntries())
        names.add (e.name);
    names.sort (true);
    return names;
}

// Takes the version from the first four bytes, little endian, without going through the archive
// reader. A missing file or one under 8 bytes gives -1, which matches neither of the versions 3
// and 4 expected by the tests.
int rawVersion (const juce::File& file)
{
    juce::MemoryBlock b;
    file.loadFileAsData (b);
    return b.getSize() >= 8 ? (int) juce::ByteOrder::littleEndianInt (b.getData()) : -1;
}

// Reads the name from the disk and not through the store, so a name the store merely remembers
// cannot satisfy the check.
juce::String metaName (const juce::File& folder)
{
    return qv::store::readValueTreeFile (folder.getChildFile ("meta.vt")).getProperty ("name").toString();
}

// Every file below a folder with its bytes: what "unchanged" means on disk.
std::map<juce::String, std::string> snapshot (const juce::File& folder)
{
    // Keyed by the path relative to the folder, so snapshots compare equal whatever order the
    // directory was listed in. Empty directories leave no trace here, which is one reason for the
    // separate search for staging names.
    std::map<juce::String, std::string> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*"))
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        files[f.getRelativePathFrom (folder)] = stringOf (b);
    }
    return files;
}

// Looks at directories as well as files and at every depth, since a leftover can lie inside a bank
// as well as beside the banks.
bool anyStagingLeft (const juce::File& folder)
{
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
        if (qv::store::isStagingName (f.getFileName()))
            return true;
    return false;
}

// Entries written in the given directory order, independently of the writer.
juce::File rawArchive (const juce::File& target, const std::vector<rawsa::Record>& records)
{
    // The output folder does not exist until something is first written to it, and replaceWithData
    // does not create it.
    target.getParentDirectory().createDirectory();
    const auto bytes = rawsa::build (3, records);
    target.replaceWithData (bytes.getData(), bytes.getSize());
    return target;
}

rawsa::Record rec (const juce::String& name, const juce::MemoryBlock& data)
{
    return { name.toStdString(), stringOf (data) };
}

// Matches a complete alert text, not a part of it. Alerts pile up during a test, so loops that
// check one case at a time clear them first; otherwise a message from an earlier case would count.
bool hasAlert (const StoreFixture& fx, const juce::String& text)
{
    const auto texts = fx.alerts.texts();
    return std::find (texts.begin(), texts.end(), text) != texts.end();
}
} // namespace

// GoogleTest constructs this object anew for each test, so folders, recorded questions and the
// next answer never carry over from one test to another.
class StoreImportExport : public ::testing::Test
{
protected:
    // The module, bank, presets and sort file are written before the store is created, so the
    // tests can use bankX at once without a refresh.
    void SetUp() override
    {
        fx.install (moduleId (1));
        bank = fx.makeBank (bankX, "Mine", &mods);
        fx.makePreset (bank, leadP, "Lead", &mods, presetRecord (moduleId (1), 8, 0));
        fx.makePreset (bank, cleanP, "Clean", &mods, presetRecord (moduleId (1), 4, 0));
        // Clean is listed before Lead although Lead was created first. A test that finds Clean,
        // Lead therefore knows that the order came from this file and not from creation.
        writeSortFile (bank.getChildFile ("Q5_sort.txt"), { cleanP, leadP });
        store = fx.makeStore();
        // Stands in for the dialog box. The store calls it in the middle of an import, and the
        // returned index selects one of the question's buttons.
        store->setAsker ([this] (const jPresetManager::Question& q)
        {
            std::atomic<bool> free { false };
            // The lock is tried from a second thread because a re-entrant lock, such as JUCE's
            // CriticalSection, would let the asking thread in even while that thread holds it.
            // Success here means other threads are not blocked while the user thinks.
            std::thread other ([&]
            {
                if (store->lock.tryEnter())
                {
                    free = true;
                    store->lock.exit();
                }
            });
            // The probe must finish before its result is read and before its captured local goes
            // out of scope. A std::thread destroyed without being joined would also terminate the
            // program.
            other.join();
            // Accumulates over all questions: once the lock was found held, the flag stays false
            // for the rest of the test.
            lockFreeWhileAsking = lockFreeWhileAsking && free;
            questions.push_back (q);
            return nextAnswer;
        });
    }

    // Archives go to a folder outside the presets folder; inside it they would show up in the
    // snapshots that must stay unchanged.
    juce::File out (const juce::String& name) const { return fx.temp.file ("out").getChildFile (name); }

    // Names in the store's own order. Tests that only care which presets exist sort the result
    // before comparing.
    juce::StringArray presetNames (const juce::String& bankId)
    {
        juce::StringArray names;
        for (const auto& p : store->getPresets (bankId))
            names.add (store->getPresetName (bankId, p.uuid));
        return names;
    }

    // Finds presets whose identifier was generated during an import and so can only be reached by
    // name. Returns the first match, or an empty string when no preset has that name.
    juce::String uuidNamed (const juce::String& bankId, const juce::String& name)
    {
        for (const auto& p : store->getPresets (bankId))
            if (store->getPresetName (bankId, p.uuid) == name)
                return p.uuid;
        return {};
    }

    // Declared before the store, so it is destroyed after it: members go in reverse order, and the
    // folders outlive the store that works on them.
    StoreFixture fx;
    juce::StringArray mods { moduleId (1) };
    juce::File bank;
    std::unique_ptr<jPresetManager> store;
    std::vector<jPresetManager::Question> questions;
    // Index into the buttons of the next question. For a bank 0 is Merge, 1 Replace and 2 Keep
    // both; for a preset 0 is Replace and 1 Keep both. -1 is the box closed without a choice,
    // which the import treats as Keep both.
    int nextAnswer = -1;
    bool lockFreeWhileAsking = true;
};

//==============================================================================
TEST_F (StoreImportExport, exportedBankHoldsItsFolderUnderItsIdentifier)
{
    // A hidden leftover of an interrupted operation never leaves the installation.
    writeFileText (bank.getChildFile (".qvstage-0123-x").getChildFile ("meta.vt"), "half");

    const auto file = out ("Mine.qvrbank.sa");
    ASSERT_TRUE (store->exportBank (bankX, file.getFullPathName()));

    // Built from the rule rather than listed: 4 files of the bank and 3 for each of the 2 presets,
    // 10 entries in all, each below the bank's identifier. The exact comparison also catches any
    // extra entry, such as the staged meta.vt written above.
    juce::StringArray expected;
    for (const auto& n : { "Q5_sort.txt", "buildnumber.txt", "meta.vt", "modules.txt" })
        expected.add (bankX + "/" + n);
    for (const auto& p : { leadP, cleanP })
        for (const auto& n : { "meta.vt", "modules.txt", "preset.dat" })
            expected.add (bankX + "/" + p + "/" + n);
    expected.sort (true);
    EXPECT_EQ (entryNames (file), expected);
    // "<32>/<32>/preset.dat" is longer than version 4's 57 name bytes.
    EXPECT_EQ (rawVersion (file), 3);
    EXPECT_EQ (fileText (bank.getChildFile ("buildnumber.txt")).trim(), "1");

    jSimpleArchive archive (file.getFullPathName());
    juce::MemoryBlock data;
    ASSERT_TRUE (archive.readEntry (bankX + "/" + leadP + "/preset.dat", data));
    EXPECT_EQ (stringOf (data), stringOf (presetRecord (moduleId (1), 8, 0)));

    // A bank without presets has only short names.
    fx.makeBank (bankY, "Empty", &mods);
    // The bank was made after the store was opened and no refresh follows, so the export has to
    // find the new folder by itself.
    const auto small = out ("Empty.qvrbank.sa");
    ASSERT_TRUE (store->exportBank (bankY, small.getFullPathName()));
    // The longest name is the identifier with "/buildnumber.txt": 32 + 1 + 15 = 48 bytes, within
    // the 57. One preset would bring 32 + 1 + 32 + 1 + 10 = 76 and force version 3.
    EXPECT_EQ (rawVersion (small), 4);
    EXPECT_EQ (entryNames (small),
               strs ({ bankY + "/buildnumber.txt", bankY + "/meta.vt", bankY + "/modules.txt" }));
}

// The file name chosen by the user decides. If it equals the preset's name once the suffix is
// removed, the archive carries the same identifier; otherwise it is a new preset with a new
// identifier, named after the file.
TEST_F (StoreImportExport, exportedPresetKeepsItsIdentityOnlyUnderItsOwnName)
{
    // A name with a dot of its own shows that only the known suffix is removed: cutting at the
    // first dot would give "Lead 1", and removing just the last extension would leave "Lead
    // 1.5.qvrpreset".
    const auto dotted = fixedUuid (15);
    fx.makePreset (bank, dotted, "Lead 1.5", &mods, presetRecord (moduleId (1), 2, 0));
    store->forceRefresh();

    struct Case
    {
        juce::String preset, fileName;
        bool keepsUuid;
        juce::String archivedName;
    };
    // Exporting Lead as "Lead 1.5" renames it, while the same file name for the preset really
    // called "Lead 1.5" does not. The last row shows that the .qvr4preset.sa suffix is recognised
    // too, and in capitals.
    const Case cases[] = {
        { leadP, "Lead.qvrpreset.sa", true, "Lead" },
        { leadP, "Crunch.qvrpreset.sa", false, "Crunch" },
        { leadP, "Lead 1.5.qvrpreset.sa", false, "Lead 1.5" },
        { dotted, "Lead 1.5.qvrpreset.sa", true, "Lead 1.5" },
        { dotted, "Lead 1.5.QVR4PRESET.SA", true, "Lead 1.5" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName + " of " + c.preset);
        const auto file = out (c.fileName);
        // Two rows use the same file name, so without this the second could pass on the archive
        // left by the first.
        file.deleteFile();
        ASSERT_TRUE (store->exportPreset (bankX, c.preset, file.getFullPathName()));
        // Only one identifier stands before the file name, so the longest entry is 48 bytes and
        // version 4 suffices.
        EXPECT_EQ (rawVersion (file), 4);

        jSimpleArchive archive (file.getFullPathName());
        juce::StringArray tops;
        archive.getTopLevelFolders (tops);
        ASSERT_EQ (tops.size(), 1);
        const auto top = tops[0];
        if (c.keepsUuid)
            EXPECT_EQ (top, c.preset);
        else
            EXPECT_TRUE (top != c.preset && qv::store::canonicalUuid (top) == top);

        EXPECT_EQ (entryNames (file), strs ({ top + "/buildnumber.txt", top + "/meta.vt",
                                                           top + "/modules.txt", top + "/preset.dat" }));
        EXPECT_EQ (archive.readEntryAsValueTree (top + "/meta.vt").getProperty ("name").toString(), c.archivedName);
    }
    // Renaming happens in the archive only; the presets in the bank keep their names even after
    // being exported under another one.
    EXPECT_EQ (metaName (bank.getChildFile (leadP)), "Lead");
    EXPECT_EQ (metaName (bank.getChildFile (dotted)), "Lead 1.5");
}

TEST_F (StoreImportExport, exportsRefuseWhatTheyCannotWrite)
{
    // A bank packed into a single .sa file is listed by its file name instead of an identifier. It
    // can be read but is not a source for an export.
    fx.packBank ("factory.sa", StoreFixture::packedBankEntries ("Factory", mods, { fixedUuid (30) }));
    store->forceRefresh();
    const auto file = out ("x.sa");

    EXPECT_FALSE (store->exportBank ("factory.sa", file.getFullPathName()));
    EXPECT_FALSE (store->exportBank ("../presets/" + bankX, file.getFullPathName()));
    EXPECT_FALSE (store->exportBank (fixedUuid (99), file.getFullPathName()));
    EXPECT_FALSE (store->exportPreset ("factory.sa", fixedUuid (30), file.getFullPathName()));
    EXPECT_FALSE (store->exportPreset (bankX, fixedUuid (99), file.getFullPathName()));
    // Taken as a path from the bank's folder, this would lead back to the bank itself, which
    // exists. It must still be refused, because an identifier is not a path.
    EXPECT_FALSE (store->exportPreset (bankX, "../" + bankX, file.getFullPathName()));
    // The refused exports above share this target, so one check shows that none of them left even
    // an empty file.
    EXPECT_FALSE (file.exists());

    // The target is a folder: the archive cannot be written.
    const auto folder = out ("folder.qvrbank.sa");
    folder.createDirectory();
    EXPECT_FALSE (store->exportBank (bankX, folder.getFullPathName()));
    EXPECT_FALSE (store->exportPreset (bankX, leadP, folder.getFullPathName()));
    const auto texts = fx.alerts.texts();
    // One alert from each of the two exports. The refusals above used another target and so do not
    // add to this count.
    EXPECT_EQ (std::count (texts.begin(), texts.end(), "Could not write file:\n" + folder.getFullPathName()), 2);
}

//==============================================================================
TEST_F (StoreImportExport, bankWithoutClashComesBackWithItsIdentityLast)
{
    // Without a second bank, "last" could not be told from "first".
    fx.makeBank (bankY, "Other", &mods);
    const auto file = out ("Mine.qvrbank.sa");
    ASSERT_TRUE (store->exportBank (bankX, file.getFullPathName()));
    // Deleting the folder and refreshing frees the identifier, so the import has no clash and may
    // keep it without asking.
    bank.deleteRecursively();
    store->forceRefresh();

    ASSERT_TRUE (store->importBank (file.getFullPathName()));
    EXPECT_TRUE (questions.empty());

    std::vector<bankinfo> banks;
    store->getBanks (banks);
    ASSERT_EQ (banks.size(), 2u);
    EXPECT_EQ (banks.back().getIdentifier(), bankX);
    EXPECT_EQ (store->getBankName (bankX), "Mine");
    // The sort file travels inside the archive, so the imported bank shows Clean before Lead
    // again.
    EXPECT_EQ (uuidsOf (store->getPresets (bankX)), strs ({ cleanP, leadP }));
    EXPECT_FALSE (anyStagingLeft (fx.presets()));
}

// The blocks below build on each other and must stay in this order: the first removes the copies
// it made, Cancel needs exactly one bank, Merge changes that bank, and Replace finally undoes all
// edits.
TEST_F (StoreImportExport, bankClashAnswers)
{
    // The archive: Mine with Lead, Clean and Same.
    fx.makePreset (bank, sameP, "Same", &mods, presetRecord (moduleId (1), 3, 0));
    store->forceRefresh();
    const auto file = out ("Mine.qvrbank.sa");
    ASSERT_TRUE (store->exportBank (bankX, file.getFullPathName()));
    // Taken after the export, so anything the export itself writes into the bank is included. This
    // is the state that Replace has to restore exactly.
    const auto exported = snapshot (bank);

    // The user then edits Lead, deletes Clean, adds User and renames the bank.
    const auto edited = presetRecord (moduleId (1), 9, 0);
    writeFile (bank.getChildFile (leadP).getChildFile ("preset.dat"), edited);
    bank.getChildFile (cleanP).deleteRecursively();
    fx.makePreset (bank, userP, "User", &mods, presetRecord (moduleId (1), 5, 0));
    writeFile (bank.getChildFile ("meta.vt"), treeBytes (metaTree ("bank", "Mine edited")));
    store->forceRefresh();
    const auto edits = snapshot (bank);

    // The same archive under another file name, to show that a bank imported beside the old one is
    // named after its file and not after the name inside.
    const auto copy = [&] (const juce::String& name)
    {
        auto f = out (name);
        file.copyFileTo (f);
        return f.getFullPathName();
    };

    {
        SCOPED_TRACE ("Keep both, the box closed, and a clash that arose after the question");
        nextAnswer = 2;
        ASSERT_TRUE (store->importBank (file.getFullPathName()));
        nextAnswer = -1;
        ASSERT_TRUE (store->importBank (copy ("My.Bank.v2.qvrbank.sa")));
        // The caller says there was no clash, yet bankX is taken. The import must not ask a
        // question at this point and must not overwrite either, so it keeps both; that is why only
        // two questions are counted for three imports.
        ASSERT_TRUE (store->importBank (copy ("Old.qvr4bank.sa"), Answer::noClash));
        ASSERT_EQ (questions.size(), 2u);
        EXPECT_EQ (questions[0].title, qv::productName());
        EXPECT_EQ (questions[0].text, bankQuestion);
        EXPECT_EQ (questions[0].buttons, strs ({ "Merge", "Replace", "Keep both" }));
        EXPECT_TRUE (lockFreeWhileAsking);

        std::vector<bankinfo> banks;
        store->getBanks (banks);
        juce::StringArray names;
        for (const auto& b : banks)
        {
            names.add (store->getBankName (b.getIdentifier()));
            EXPECT_EQ (qv::store::canonicalUuid (b.getIdentifier()), b.getIdentifier());
        }
        // The user's bank comes first and untouched, and the copies follow in order of import. The
        // (1) is added even where no bank has the plain name, as with "My.Bank.v2".
        EXPECT_EQ (names, strs ({ "Mine edited", "Mine(1)", "My.Bank.v2(1)", "Old(1)" }));
        EXPECT_EQ (presetNames (banks[1].getIdentifier()).size(), 3);
        EXPECT_EQ (snapshot (bank), edits);
        // Starts at 1 to spare the user's bank at index 0. Removing the copies leaves a single
        // bank for the next blocks.
        for (size_t i = 1; i < banks.size(); ++i)
            banks[i].file.deleteRecursively();
        store->forceRefresh();
    }

    {
        SCOPED_TRACE ("Cancel");
        EXPECT_FALSE (store->importBank (file.getFullPathName(), Answer::cancel));
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        EXPECT_EQ (banks.size(), 1u);
        EXPECT_EQ (snapshot (bank), edits);
    }

    {
        SCOPED_TRACE ("Merge");
        // Two questions are still recorded from the first block; without clearing, the count below
        // would be 3.
        questions.clear();
        nextAnswer = 0;
        ASSERT_TRUE (store->importBank (file.getFullPathName()));
        EXPECT_EQ (questions.size(), 1u);

        // The user's bank keeps its name; the user's Lead stays, the archive's
        // differing Lead comes in beside it, Clean comes back, Same is not doubled.
        EXPECT_EQ (store->getBankName (bankX), "Mine edited");
        auto names = presetNames (bankX);
        names.sort (false);
        // Before the merge the bank holds Lead, Same and User. Clean returns under its old
        // identifier and the archive's Lead arrives as Lead(1), which makes 5.
        EXPECT_EQ (names, strs ({ "Clean", "Lead", "Lead(1)", "Same", "User" }));
        EXPECT_EQ (snapshot (bank).at (leadP + "/preset.dat"), stringOf (edited));
        const auto copyUuid = uuidNamed (bankX, "Lead(1)");
        // Stops here if Lead(1) is missing: its empty identifier would otherwise be used as a
        // folder name in the lookups below.
        ASSERT_TRUE (qv::store::isPlainUuid (copyUuid));
        EXPECT_NE (copyUuid, leadP);
        EXPECT_EQ (exported.at (leadP + "/preset.dat"),
                   snapshot (bank.getChildFile (copyUuid)).at ("preset.dat"));
        EXPECT_EQ (uuidNamed (bankX, "Clean"), cleanP);

        // The same archive once more changes nothing: every preset is now on both sides.
        const auto merged = snapshot (bank);
        // Lead still differs from the archive's Lead with the same identifier. A merge that
        // compared only these two would add a Lead(2) and make 6 presets; the earlier copy must be
        // recognised by its content.
        ASSERT_TRUE (store->importBank (file.getFullPathName()));
        EXPECT_EQ (presetNames (bankX).size(), 5);
        EXPECT_EQ (snapshot (bank), merged);
        EXPECT_FALSE (anyStagingLeft (fx.presets()));
    }

    {
        SCOPED_TRACE ("Replace");
        nextAnswer = 1;
        ASSERT_TRUE (store->importBank (file.getFullPathName()));
        // Replace takes the archive as a whole: User and Lead(1) are gone, and Lead's data and the
        // bank's name are as exported. Nothing of the old folder is mixed in.
        EXPECT_EQ (snapshot (bank), exported);
        EXPECT_EQ (store->getBankName (bankX), "Mine");
        std::vector<bankinfo> banks;
        store->getBanks (banks);
        EXPECT_EQ (banks.size(), 1u);
        EXPECT_FALSE (anyStagingLeft (fx.presets()));
    }
}

TEST_F (StoreImportExport, bankListedButNoLongerAFolderIsAFactoryClash)
{
    const auto file = out ("Mine.qvrbank.sa");
    ASSERT_TRUE (store->exportBank (bankX, file.getFullPathName()));
    // The refresh must come before the folder is moved away, so that the store's list still
    // contains the bank when the import looks for a clash.
    store->forceRefresh();
    // Gone behind the store's back: still listed, no longer a folder.
    ASSERT_TRUE (bank.moveFileTo (fx.temp.file ("elsewhere")));

    ASSERT_TRUE (store->importBank (file.getFullPathName()));
    EXPECT_TRUE (questions.empty());
    EXPECT_TRUE (hasAlert (fx, "A factory bank with the same ID already exist. The imported bank will be loaded with a "
                               "unique ID."));
    std::vector<bankinfo> banks;
    store->getBanks (banks);
    // Only the imported copy remains listed; the entry whose folder has gone is dropped by the
    // import's own update of the list.
    ASSERT_EQ (banks.size(), 1u);
    EXPECT_NE (banks[0].getIdentifier(), bankX);
    EXPECT_EQ (store->getBankName (banks[0].getIdentifier()), "Mine(1)");
    EXPECT_EQ (presetNames (banks[0].getIdentifier()).size(), 2);
}

//==============================================================================
TEST_F (StoreImportExport, unusableArchivesAreRefusedAndWriteNothing)
{
    // A valid tree, so the refusals below are due to where the entries lie and not to what they
    // contain.
    const auto tree = treeBytes (metaTree ("preset", "P"));
    struct Case
    {
        const char* what;
        std::vector<rawsa::Record> records;   // empty: not an archive at all
        bool garbage;
    };
    // The last row's folder has 31 of the 32 digits, the closest miss of a valid identifier.
    // Neither it nor the name "Lead" may be repaired or replaced by a new identifier.
    const Case cases[] = {
        { "not an archive", {}, true },
        { "entries at the root", { rec ("meta.vt", tree), rec ("preset.dat", bytesOf ("x")) }, false },
        { "top folder is a name", { rec ("Lead/meta.vt", tree) }, false },
        { "top folder one digit short", { rec (fixedUuid (40).substring (1) + "/meta.vt", tree) }, false },
    };
    store->forceRefresh();
    const auto presetsNow = [&]
    {
        auto files = snapshot (fx.presets());
        // sync.txt is left out of the comparison, so the check covers bank and preset files only.
        files.erase ("sync.txt");
        return files;
    };
    const auto before = presetsNow();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fx.alerts.clear();
        const auto file = out ("bad.qvrpreset.sa");
        if (c.garbage)
            writeFileText (file, "this is no archive at all");
        else
            rawArchive (file, c.records);

        EXPECT_FALSE (store->importBank (file.getFullPathName()));
        EXPECT_FALSE (store->importPreset (bankX, file.getFullPathName()));
        EXPECT_TRUE (questions.empty());
        if (c.garbage)
        {
            const auto texts = fx.alerts.texts();
            // Exactly one alert from each import: clearing the alerts at the top of the loop keeps
            // the count to this case.
            EXPECT_EQ (std::count (texts.begin(), texts.end(), "Could not open file:\n" + file.getFullPathName()), 2);
        }
        else
        {
            EXPECT_TRUE (hasAlert (fx, "Can't import bank. It has no unique ID."));
            EXPECT_TRUE (hasAlert (fx, "Can't import preset. It has no unique ID."));
        }
        EXPECT_EQ (presetsNow(), before);
    }
}

// Each entry costs a file and its moves: an archive of more entries than a
// bank of thousands of presets holds is refused whole, with the reason,
// where it was extracted file by file (100,000 entries: past 300 s).
TEST_F (StoreImportExport, anArchiveOfTooManyEntriesIsRefusedWhole)
{
    const auto top = fixedUuid (60);
    // One entry here and 20000 from the loop make 20001, the smallest number over the limit of
    // 20000. With one entry fewer, the refusal for size would not apply.
    std::vector<rawsa::Record> records { rec (top + "/meta.vt", treeBytes (metaTree ("bank", "Huge"))) };
    for (int i = 0; i < 20000; ++i)
        records.push_back (rec (top + "/f" + juce::String (i) + ".txt", bytesOf ("x")));
    const auto file = rawArchive (out ("Huge.qvrbank.sa"), records);
    store->forceRefresh();
    const auto before = snapshot (fx.presets());

    EXPECT_FALSE (store->importBank (file.getFullPathName()));
    EXPECT_TRUE (hasAlert (fx, "The archive was not imported: it holds 20001 entries, and an archive is extracted only "
                               "when it holds at most 20000 (a bank of some four thousand presets; the factory bank "
                               "holds 186)."));
    auto after = snapshot (fx.presets());
    after.erase ("sync.txt");
    auto unchanged = before;
    unchanged.erase ("sync.txt");
    EXPECT_EQ (after, unchanged);
    EXPECT_FALSE (anyStagingLeft (fx.presets()));
}

// An archive may hold entries that point elsewhere beside a proper bank or preset. The import
// succeeds with what lies below the top folder and skips the rest, instead of refusing the whole
// archive.
TEST_F (StoreImportExport, hostileEntriesAreNotWrittenOutsideTheTopFolder)
{
    const auto newBank = fixedUuid (50);
    const auto newPreset = fixedUuid (51);
    const auto absolute = fx.temp.file ("abs.txt").getFullPathName();
    const auto evil = bytesOf ("evil");

    // The list inside is read in pairs of entry name and content, so its length must be even. The
    // contents "bank" and "preset" are replaced by valid trees of that type; any other content is
    // written as plain text.
    const auto hostile = [&] (const juce::String& top, const juce::StringArray& inside)
    {
        std::vector<rawsa::Record> r;
        for (int i = 0; i < inside.size(); i += 2)
            r.push_back (rec (top + "/" + inside[i], inside[i + 1] == "bank"     ? treeBytes (metaTree ("bank", "Hostile"))
                                                     : inside[i + 1] == "preset" ? treeBytes (metaTree ("preset", "Inside"))
                                                                                 : bytesOf (inside[i + 1])));
        // Six stray entries: climbing out of the presets folder, an absolute path, another
        // identifier's folder, climbing out from below the top folder with slashes and with
        // backslashes, and a file at the root.
        for (const auto& name : { juce::String ("../escape.txt"), absolute, fixedUuid (52) + "/meta.vt",
                                  top + "/../../escape2.txt", top + "/..\\..\\escape3.txt", juce::String ("meta.vt") })
            r.push_back (rec (name, evil));
        return r;
    };

    // The top folder in capitals: the folder is written in the canonical form.
    const auto bankFile = rawArchive (out ("Hostile.qvrbank.sa"),
                                      hostile (newBank.toUpperCase(), { "meta.vt", "bank", "modules.txt", moduleId (1),
                                                                        newPreset + "/meta.vt", "preset",
                                                                        newPreset + "/modules.txt", moduleId (1),
                                                                        newPreset + "/preset.dat", "data" }));
    ASSERT_TRUE (store->importBank (bankFile.getFullPathName()));
    EXPECT_EQ (store->getBankName (newBank), "Hostile");
    EXPECT_EQ (uuidsOf (store->getPresets (newBank)), juce::StringArray (newPreset));
    EXPECT_TRUE (fx.presets().getChildFile (newBank).isDirectory());

    const auto presetFile = rawArchive (out ("Inside.qvrpreset.sa"),
                                        hostile (newPreset, { "meta.vt", "preset", "modules.txt", moduleId (1),
                                                              "preset.dat", "data" }));
    ASSERT_TRUE (store->importPreset (bankX, presetFile.getFullPathName()));
    EXPECT_EQ (store->getPresetName (bankX, newPreset), "Inside");

    for (const auto& f : { fx.shared().getChildFile ("escape.txt"), fx.shared().getChildFile ("escape2.txt"),
                           fx.shared().getChildFile ("escape3.txt"), fx.presets().getChildFile ("escape.txt"),
                           fx.presets().getChildFile ("escape2.txt"), fx.presets().getChildFile ("meta.vt"),
                           fx.presets().getChildFile (fixedUuid (52)), bank.getChildFile ("escape.txt"),
                           bank.getChildFile ("meta.vt").getSiblingFile (fixedUuid (52)), juce::File (absolute),
                           fx.shared().getParentDirectory().getChildFile ("escape.txt") })
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    // The root entry "meta.vt" would replace this bank's own if the preset archive were extracted
    // relative to the bank, and the name would be lost.
    EXPECT_EQ (metaName (bank), "Mine");
    EXPECT_FALSE (anyStagingLeft (fx.presets()));
}

TEST_F (StoreImportExport, replaceKeepsTheOldWhenTheNewCannotBeStaged)
{
    const auto bankTree = treeBytes (metaTree ("bank", "New"));
    const auto presetTree = treeBytes (metaTree ("preset", "New"));
    struct Case
    {
        const char* what;
        rawsa::Record broken;
    };
    // Only the declared size is false: 1 << 20 is 1048576 bytes, while 4 are stored. The failure
    // therefore appears when the entry is read, not when the archive is opened.
    rawsa::Record cut = rec ("preset.dat", bytesOf ("data"));
    cut.overrideSize = true;
    cut.size = 1 << 20;
    const Case cases[] = {
        { "an entry's bytes run past the end of the file", cut },
        { "meta.vt is no tree", rec ("meta.vt", bytesOf ("junk")) },
    };

    // Taken once for both cases, so damage done by the first would also show in the second.
    const auto before = snapshot (bank);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        fx.alerts.clear();

        auto broken = c.broken;
        // The bank's meta.vt must stay at index 1, because the second case swaps it there for the
        // broken record. In the first case the broken preset.dat is appended last, behind entries
        // that can be extracted, so the import fails halfway.
        auto bankRecords = std::vector<rawsa::Record> { rec (bankX + "/modules.txt", bytesOf (moduleId (1))),
                                                        rec (bankX + "/meta.vt", bankTree),
                                                        rec (bankX + "/" + leadP + "/meta.vt", presetTree) };
        broken.name = (bankX + "/" + leadP + "/" + juce::String (c.broken.name)).toStdString();
        if (juce::String (c.broken.name) == "meta.vt")
            bankRecords[1] = [&] { auto r = c.broken; r.name = (bankX + "/meta.vt").toStdString(); return r; }();
        else
            bankRecords.push_back (broken);
        const auto bankFile = rawArchive (out ("Broken.qvrbank.sa"), bankRecords);
        EXPECT_FALSE (store->importBank (bankFile.getFullPathName(), Answer::replace));
        EXPECT_TRUE (hasAlert (fx, "Could not import bank from file:\n" + bankFile.getFullPathName()));

        auto presetRecords = std::vector<rawsa::Record> { rec (leadP + "/meta.vt", presetTree) };
        auto p = c.broken;
        p.name = (leadP + "/" + juce::String (c.broken.name)).toStdString();
        if (juce::String (c.broken.name) == "meta.vt")
            presetRecords[0] = p;
        else
            presetRecords.push_back (p);
        const auto presetFile = rawArchive (out ("Broken.qvrpreset.sa"), presetRecords);
        EXPECT_FALSE (store->importPreset (bankX, presetFile.getFullPathName(), Answer::replace));
        EXPECT_TRUE (hasAlert (fx, "Could not import preset from file:\n" + presetFile.getFullPathName()));

        // The old bank may only give way once the new one is complete, so after both failed
        // imports every byte is as before.
        EXPECT_EQ (snapshot (bank), before);
        EXPECT_EQ (store->getBankName (bankX), "Mine");
        EXPECT_EQ (presetNames (bankX), strs ({ "Clean", "Lead" }));
        EXPECT_FALSE (anyStagingLeft (fx.presets()));
    }
}

//==============================================================================
TEST_F (StoreImportExport, importedPresetsAreNamedAfterTheFile)
{
    // Starts without presets, so the names below are free and get no number added.
    fx.makeBank (bankY, "Other", &mods);
    store->forceRefresh();

    // A hand-made archive whose meta.vt carries another name.
    const auto archiveOf = [&] (const juce::String& fileName, const juce::String& uuid)
    {
        const auto f = out (fileName);
        f.deleteFile();
        jSimpleArchiveCreate writer ({});
        writer.getQueue().push_back ({ uuid + "/preset.dat", presetRecord (moduleId (1), 6, 0) });
        writer.getQueue().push_back ({ uuid + "/modules.txt", bytesOf (moduleId (1)) });
        writer.getQueue().push_back ({ uuid + "/meta.vt", treeBytes (metaTree ("preset", "Whatever")) });
        writer.writeArchive (f.getFullPathName());
        return f.getFullPathName();
    };

    const struct
    {
        const char* file;
        const char* name;
    } names[] = {
        { "Lead 1.5.qvrpreset.sa", "Lead 1.5" },
        { "Old.QVR4PRESET.SA", "Old" },
        { "a.b.c.qvr4preset.sa", "a.b.c" },
        { "Plain.sa", "Plain" },
        { "NoExtension", "NoExtension" },
    };
    // Each row gets its own identifier, 60 to 64, so no import clashes and none asks a question.
    int n = 60;
    for (const auto& c : names)
    {
        const auto uuid = fixedUuid (n++);
        ASSERT_TRUE (store->importPreset (bankY, archiveOf (c.file, uuid)));
        EXPECT_EQ (store->getPresetName (bankY, uuid), c.name) << c.file;
    }
    EXPECT_TRUE (questions.empty());

    // The same archive again: Lead, then Lead(1), then Lead(2).
    const auto lead = archiveOf ("Lead.qvrpreset.sa", leadP);
    ASSERT_TRUE (store->importPreset (bankY, lead));
    EXPECT_EQ (store->getPresetName (bankY, leadP), "Lead");
    // Index 1 is Keep both for a preset, although the same index means Replace for a bank. The
    // closed box, -1, then leads to the same result a second time.
    nextAnswer = 1;
    ASSERT_TRUE (store->importPreset (bankY, lead));
    nextAnswer = -1;
    ASSERT_TRUE (store->importPreset (bankY, lead));
    ASSERT_EQ (questions.size(), 2u);
    EXPECT_EQ (questions[0].title, qv::productName());
    EXPECT_EQ (questions[0].text, presetQuestion);
    EXPECT_EQ (questions[0].buttons, strs ({ "Replace", "Keep both" }));
    EXPECT_TRUE (lockFreeWhileAsking);
    const auto copy1 = uuidNamed (bankY, "Lead(1)");
    const auto copy2 = uuidNamed (bankY, "Lead(2)");
    EXPECT_TRUE (qv::store::isPlainUuid (copy1) && qv::store::isPlainUuid (copy2) && copy1 != copy2);

    // Replace: the archive's preset takes the old one's place in the order.
    const auto folder = fx.presets().getChildFile (bankY).getChildFile (leadP);
    // The changed data must be overwritten, and the extra picture, which the archive lacks, must
    // disappear. Copying the archive's files over the old folder would pass the first check and
    // fail the second.
    writeFile (folder.getChildFile ("preset.dat"), bytesOf ("edited"));
    writeFile (folder.getChildFile ("screenshot.jpg"), bytesOf ("old picture"));
    store->forceRefresh();
    const auto order = uuidsOf (store->getPresets (bankY));
    nextAnswer = 0;
    ASSERT_TRUE (store->importPreset (bankY, lead));
    EXPECT_EQ (uuidsOf (store->getPresets (bankY)), order);
    EXPECT_EQ (snapshot (folder).at ("preset.dat"), stringOf (presetRecord (moduleId (1), 6, 0)));
    EXPECT_FALSE (folder.getChildFile ("screenshot.jpg").exists());
    EXPECT_EQ (store->getPresetName (bankY, leadP), "Lead");

    // An answer given for a situation that changed: Replace of a preset that
    // is gone imports it under its own UUID; cancel imports nothing.
    folder.deleteRecursively();
    // Makes the store forget the deleted preset, so both answers below meet an identifier that is
    // free.
    store->forceRefresh();
    EXPECT_FALSE (store->importPreset (bankY, lead, Answer::cancel));
    EXPECT_EQ (store->getPresetName (bankY, leadP), "");
    ASSERT_TRUE (store->importPreset (bankY, lead, Answer::replace));
    EXPECT_EQ (store->getPresetName (bankY, leadP), "Lead");
    EXPECT_FALSE (anyStagingLeft (fx.presets()));
}

// The export under another name gave the preset a new identifier, so it can go back into its own
// bank beside Lead without a question.
TEST_F (StoreImportExport, presetExportedUnderAnotherNameImportsAsANewPreset)
{
    const auto file = out ("Crunch.qvrpreset.sa");
    ASSERT_TRUE (store->exportPreset (bankX, leadP, file.getFullPathName()));
    ASSERT_TRUE (store->importPreset (bankX, file.getFullPathName()));
    EXPECT_TRUE (questions.empty());
    auto names = presetNames (bankX);
    names.sort (false);
    EXPECT_EQ (names, strs ({ "Clean", "Crunch", "Lead" }));
}

// A target that is packed or unknown is refused, and an unknown one must not be created as a side
// effect. Odd contents of meta.vt, on the other hand, do not stop the import of a new preset.
TEST_F (StoreImportExport, presetImportRefusalsAndUntrustedMeta)
{
    fx.packBank ("factory.sa", StoreFixture::packedBankEntries ("Factory", mods, { fixedUuid (30) }));
    store->forceRefresh();
    const auto file = out ("Lead.qvrpreset.sa");
    ASSERT_TRUE (store->exportPreset (bankX, leadP, file.getFullPathName()));

    EXPECT_FALSE (store->importPreset ("factory.sa", file.getFullPathName()));
    EXPECT_FALSE (store->importPreset (fixedUuid (99), file.getFullPathName()));
    EXPECT_FALSE (fx.presets().getChildFile (fixedUuid (99)).exists());

    // A meta.vt that is no tree of type "preset": the files arrive, the tree is left as it came.
    const auto odd = fixedUuid (70);
    const auto junk = bytesOf ("not a value tree");
    const auto oddFile = rawArchive (out ("Odd.qvrpreset.sa"),
                                     { rec (odd + "/meta.vt", junk), rec (odd + "/preset.dat", bytesOf ("data")) });
    // The identifier is free here. With Replace the same kind of meta.vt makes the import fail,
    // because an existing preset would be given up for it.
    EXPECT_TRUE (store->importPreset (bankX, oddFile.getFullPathName()));
    EXPECT_EQ (snapshot (bank.getChildFile (odd)).at ("meta.vt"), stringOf (junk));
    EXPECT_EQ (snapshot (bank.getChildFile (odd)).at ("preset.dat"), "data");
}

// A browser asks in a dialog of its own: the store tells it the question
// without asking, and maps the pressed button to the import's answer.
TEST_F (StoreImportExport, questionsAreToldWithoutAsking)
{
    const auto bankFile = out ("Mine.qvrbank.sa");
    const auto presetFile = out ("Lead.qvrpreset.sa");
    ASSERT_TRUE (store->exportBank (bankX, bankFile.getFullPathName()));
    ASSERT_TRUE (store->exportPreset (bankX, leadP, presetFile.getFullPathName()));

    jPresetManager::Question q;
    ASSERT_TRUE (store->importBankQuestion (bankFile.getFullPathName(), q));
    EXPECT_EQ (q.title, qv::productName());
    EXPECT_EQ (q.text, bankQuestion);
    EXPECT_EQ (q.buttons, strs ({ "Merge", "Replace", "Keep both" }));
    // A closed box, -1, maps to Keep both, the answer that leaves the existing bank as it is.
    for (const auto& [index, answer] : { std::pair { 0, Answer::merge }, std::pair { 1, Answer::replace },
                                         std::pair { 2, Answer::keepBoth }, std::pair { -1, Answer::keepBoth } })
        EXPECT_EQ (jPresetManager::importAnswerFor (q, index), answer) << index;

    ASSERT_TRUE (store->importPresetQuestion (bankX, presetFile.getFullPathName(), q));
    EXPECT_EQ (q.text, presetQuestion);
    EXPECT_EQ (q.buttons, strs ({ "Replace", "Keep both" }));
    // Index 0 was Merge for the bank question and is Replace here, so the mapping has to look at
    // the question and not at the index alone.
    EXPECT_EQ (jPresetManager::importAnswerFor (q, 0), Answer::replace);
    EXPECT_TRUE (questions.empty());

    // Nothing to ask: an unusable archive, a preset whose identifier is free.
    EXPECT_FALSE (store->importBankQuestion (out ("missing.qvrbank.sa").getFullPathName(), q));
    // With the preset gone and the list refreshed, the same archive that raised a question above
    // no longer has anything to clash with.
    bank.getChildFile (leadP).deleteRecursively();
    store->forceRefresh();
    EXPECT_FALSE (store->importPresetQuestion (bankX, presetFile.getFullPathName(), q));
    EXPECT_TRUE (questions.empty());
}
} // namespace
} // namespace presetimport_tests
