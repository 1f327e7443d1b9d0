/*
 * Tests how the preset store saves, reads and edits presets, by comparing its answers with the
 * files it leaves on disk. Each test lays out banks and presets in a temporary folder with plain
 * file calls, and in most of them only then makes the store, so that its first look at the folder
 * finds them. Results are read back both through the store and straight from disk, which shows up
 * a record in memory that has drifted from its file. Refusals are checked by return value, by
 * reason text and, for read-only banks, by the alerts the fixture records.
 */
#include "tests/presets/store/storetestsupport.h"

#include "presets/sharedfolder.h"
#include "presets/store/storefiles.h"

#include <gtest/gtest.h>

namespace presetsave_tests
{
namespace
{

using namespace qvtest;

namespace
{
// Passed by address so that the fixture writes an empty modules.txt; a null pointer would leave
// the file out altogether.
const juce::StringArray noModules;

// The byte count leaves out the terminating zero, so "old" becomes three bytes and reads back from
// preset.dat as the same text.
juce::MemoryBlock textBlock (const juce::String& s)
{
    return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8());
}

juce::Image testImage (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

// Reads meta.vt without going through the store, so a change made only in the store's memory does
// not pass for a saved one.
juce::ValueTree diskMeta (const juce::File& presetFolder)
{
    juce::MemoryBlock bytes;
    presetFolder.getChildFile ("meta.vt").loadFileAsData (bytes);
    return juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
}

// Lists hidden entries and folders too, one level deep, so leftovers of a save show up in an exact
// comparison. Sorting removes the platform's listing order.
juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

// Puts an expected list into the order fileNames returns, as ids and file names are easier to
// write down unsorted.
juce::StringArray sorted (juce::StringArray names)
{
    names.sort (false);
    return names;
}
} // namespace

TEST (StorePresetSave, refusesReadOnlyAndMissingBanks)
{
    StoreFixture fx;
    fx.packBank ("factory.sa", StoreFixture::packedBankEntries ("Factory", {}, { fixedUuid (10) }));
    fx.makeBank (fixedUuid (1), "Bank", &noModules);
    auto store = fx.makeStore();

    // A packed bank, an unknown one and an empty identifier all give the same message, once as the
    // reason and once as an alert.
    for (const juce::String bank : { "factory.sa", "missing", "" })
    {
        SCOPED_TRACE (bank);
        // Without clearing, alerts of the earlier passes would add up and the comparison with
        // exactly one text would fail.
        fx.alerts.clear();
        juce::String reason;
        EXPECT_FALSE (store->savePreset (bank, fixedUuid (20), "X", textBlock ("data"), {}, {}, reason));
        EXPECT_EQ (reason, "Cannot save to a Read-Only factory bank.");
        EXPECT_EQ (fx.alerts.texts(), std::vector<juce::String> { "Cannot save to a Read-Only factory bank." });
    }
    EXPECT_EQ (fileNames (fx.packed()), juce::StringArray { "factory.sa" });

    // An identifier that is no UUID (nor an existing preset) is refused.
    juce::String reason;
    // The bank here is writable, so the refusal can only come from the preset identifier. Only a
    // non-empty reason is required, not its wording.
    EXPECT_FALSE (store->savePreset (fixedUuid (1), "../evil", "X", textBlock ("data"), {}, {}, reason));
    EXPECT_TRUE (reason.isNotEmpty());
    EXPECT_EQ (store->getPresets (fixedUuid (1)).size(), 0u);

    // Meta changes in a packed bank are refused, unless nothing changes.
    const auto packed = store->getPresets ("factory.sa");
    ASSERT_EQ (packed.size(), 1u);
    fx.alerts.clear();
    // Setting the name the store already reports counts as no change, so it succeeds without an
    // alert even though the bank is read-only.
    EXPECT_TRUE (store->setPresetName (packed[0], store->getPresetName ("factory.sa", fixedUuid (10))));
    EXPECT_TRUE (fx.alerts.texts().empty());
    EXPECT_FALSE (store->setPresetDescription (packed[0], "new"));
    EXPECT_EQ (fx.alerts.texts(),
               std::vector<juce::String> { "Error trying to update meta data of a Read-Only preset." });
}

// A new preset: every file as the layout gives it, module ids canonical, the
// preset first in its bank, no staging folder left behind.
TEST (StorePresetSave, newPresetWritesItsFiles)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    fx.makePreset (bank, fixedUuid (10), "Old", &noModules);
    // The sort file already lists a preset, so the new one has something to be placed in front of.
    writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (10) });
    fx.install (moduleId (1));
    fx.install (moduleId (2));
    auto store = fx.makeStore();

    const auto data = joinBlocks ({ presetRecord (moduleId (1), 3, 1), presetRecord (moduleId (2), 0, 2) });
    // Braces, capitals and a single dash after the eighth digit: the store has to reduce this to
    // the plain 32 lower-case digits that name the folder below.
    const juce::String dashedUpper = "{" + fixedUuid (20).toUpperCase().replaceSection (8, 0, "-") + "}";
    juce::String reason;
    // The module list mixes a dashed upper-case id, two texts that are no ids and a repeat of the
    // first module, to be cleaned up on saving.
    ASSERT_TRUE (store->savePreset (fixedUuid (1).toUpperCase(), dashedUpper, "Fresh", data,
                                    testImage (40, 30, juce::Colours::red),
                                    { moduleId (1, true), "not a module", "", moduleId (2), moduleId (1) }, reason))
        << reason;

    const auto folder = bank.getChildFile (fixedUuid (20));
    ASSERT_TRUE (folder.isDirectory());
    juce::MemoryBlock written;
    folder.getChildFile ("preset.dat").loadFileAsData (written);
    EXPECT_EQ (written, data);
    const auto meta = diskMeta (folder);
    EXPECT_TRUE (meta.hasType ("preset"));
    EXPECT_EQ (meta.getProperty ("name").toString(), "Fresh");
    // The name is the only property: no empty description is stored for a new preset.
    EXPECT_EQ (meta.getNumProperties(), 1);
    // The preset's own list drops the two invalid texts but keeps order and repeats, giving
    // modules 1, 2, 1. No line break follows the last id.
    EXPECT_EQ (fileText (folder.getChildFile ("modules.txt")),
               moduleId (1) + "\r\n" + moduleId (2) + "\r\n" + moduleId (1));
    const auto shot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("screenshot.jpg"));
    EXPECT_EQ (shot.getWidth(), 40);
    EXPECT_EQ (shot.getHeight(), 30);
    // JPEG is lossy, so the centre pixel only has to be strongly red, not exactly 255.
    EXPECT_GT (shot.getPixelAt (20, 15).getRed(), 200);

    // The bank's list names each module once, so 1, 2, 1 in the preset becomes 1, 2 here.
    EXPECT_EQ (fileText (bank.getChildFile ("modules.txt")), moduleId (1) + "\r\n" + moduleId (2));
    EXPECT_EQ (store->getPresetUUIDAt (fixedUuid (1), 0), fixedUuid (20));
    // Unlike modules.txt, the sort file ends its last line with CR LF as well.
    EXPECT_EQ (fileText (bank.getChildFile ("sort.txt")), fixedUuid (20) + "\r\n" + fixedUuid (10) + "\r\n");
    EXPECT_EQ (fileNames (bank), sorted ({ fixedUuid (10), fixedUuid (20), "meta.vt", "modules.txt", "sort.txt" }));

    // Without an image a new preset has no screenshot.
    ASSERT_TRUE (store->savePreset (fixedUuid (1), fixedUuid (21), "Plain", {}, {}, {}, reason));
    // Empty data and an empty module list still produce their files; only the screenshot is
    // optional.
    EXPECT_EQ (fileNames (bank.getChildFile (fixedUuid (21))), sorted ({ "meta.vt", "modules.txt", "preset.dat" }));
    EXPECT_EQ (bank.getChildFile (fixedUuid (21)).getChildFile ("preset.dat").getSize(), 0);
}

// Saving again keeps the description, other meta properties and the old
// screenshot unless a new one is given.
TEST (StorePresetSave, resaveKeepsDescriptionAndScreenshot)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    const auto folder = fx.makePreset (bank, fixedUuid (10), "Old", &noModules, textBlock ("old"), "my notes");
    auto tree = metaTree ("preset", "Old", "my notes");
    // A property savePreset has no argument for, so it survives only if the save starts from the
    // existing meta data.
    tree.setProperty ("author", "me", nullptr);
    writeFile (folder.getChildFile ("meta.vt"), treeBytes (tree));
    juce::MemoryOutputStream jpeg;
    juce::JPEGImageFormat().writeImageToStream (testImage (8, 8, juce::Colours::blue), jpeg);
    writeFile (folder.getChildFile ("screenshot.jpg"), jpeg.getMemoryBlock());

    auto store = fx.makeStore();
    juce::String reason;
    // The upper-case spelling must find the existing folder; the count of one preset further down
    // shows that no second one was made.
    ASSERT_TRUE (store->savePreset (fixedUuid (1), fixedUuid (10).toUpperCase(), "New", textBlock ("new"), {}, {},
                                    reason));
    auto meta = diskMeta (folder);
    EXPECT_EQ (meta.getProperty ("name").toString(), "New");
    EXPECT_EQ (meta.getProperty ("description").toString(), "my notes");
    EXPECT_EQ (meta.getProperty ("author").toString(), "me");
    EXPECT_EQ (folder.getChildFile ("screenshot.jpg").loadFileAsString().length() > 0, true);
    // The widths tell the images apart: 8 is the hand-written one, 16 the one given to the second
    // save.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("screenshot.jpg")).getWidth(), 8);
    EXPECT_EQ (fileText (folder.getChildFile ("preset.dat")), "new");
    EXPECT_EQ (store->getPresetName (fixedUuid (1), fixedUuid (10)), "New");
    EXPECT_EQ (store->getPresets (fixedUuid (1)).size(), 1u);

    ASSERT_TRUE (store->savePreset (fixedUuid (1), fixedUuid (10), "New", textBlock ("new"),
                                    testImage (16, 12, juce::Colours::green), {}, reason));
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("screenshot.jpg")).getWidth(), 16);
}

// A file that cannot be replaced fails the save, names the file and puts
// back what the save had already replaced.
TEST (StorePresetSave, failedWriteLeavesPresetAsItWas)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    const auto folder = fx.makePreset (bank, fixedUuid (10), "Old", &noModules, textBlock ("old"), "notes");
    // A folder in place of the screenshot: the last write cannot replace it.
    folder.getChildFile ("screenshot.jpg").createDirectory();
    const auto modulesBefore = fileText (folder.getChildFile ("modules.txt"));

    auto store = fx.makeStore();
    juce::String reason;
    // Name, data and module list all differ from what is on disk, so any of them left unrestored
    // is noticed.
    EXPECT_FALSE (store->savePreset (fixedUuid (1), fixedUuid (10), "New", textBlock ("new"),
                                     testImage (8, 8, juce::Colours::red), { moduleId (3) }, reason));
    EXPECT_TRUE (reason.contains ("screenshot.jpg")) << reason;
    EXPECT_EQ (fileText (folder.getChildFile ("preset.dat")), "old");
    EXPECT_EQ (fileText (folder.getChildFile ("modules.txt")), modulesBefore);
    // The old name must be back both on disk and in the store's own record.
    EXPECT_EQ (diskMeta (folder).getProperty ("name").toString(), "Old");
    EXPECT_EQ (store->getPresetName (fixedUuid (1), fixedUuid (10)), "Old");
}

// An empty preset id means the first preset of the bank, and an empty answer means nothing was
// found. A preset without data still returns its id, with the block emptied.
TEST (StorePresetSave, readPreset)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    for (int i = 0; i < 3; ++i)
        fx.makePreset (bank, fixedUuid (10 + i), "P", &noModules, textBlock ("bytes " + juce::String (i)));
    // Preset 11 comes first, ahead of 10, so taking the first preset by folder name would give the
    // wrong one.
    writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (11), fixedUuid (10), fixedUuid (12) });
    // With no data given the fixture writes no preset.dat at all.
    fx.makePreset (bank, fixedUuid (13), "No data", &noModules);
    writeSortFile (bank.getChildFile ("sort.txt"), { fixedUuid (11), fixedUuid (10), fixedUuid (12), fixedUuid (13) });
    fx.makeBank (fixedUuid (2), "Empty", &noModules);
    auto store = fx.makeStore();

    juce::MemoryBlock bytes;
    EXPECT_EQ (store->readPreset (fixedUuid (1), {}, bytes), fixedUuid (11));
    EXPECT_EQ (bytes.toString(), "bytes 1");
    // The answer repeats the caller's spelling, not the folder's lower-case name.
    EXPECT_EQ (store->readPreset (fixedUuid (1), fixedUuid (12).toUpperCase(), bytes), fixedUuid (12).toUpperCase());
    EXPECT_EQ (bytes.toString(), "bytes 2");
    // The block still holds "bytes 2" from the read before, so a size of zero proves that it is
    // cleared.
    EXPECT_EQ (store->readPreset (fixedUuid (1), fixedUuid (13), bytes), fixedUuid (13));
    EXPECT_EQ (bytes.getSize(), 0u);
    EXPECT_EQ (store->readPreset (fixedUuid (2), {}, bytes), "");
    EXPECT_EQ (store->readPreset ("unknown", fixedUuid (10), bytes), "");
    // Taken as a path from the bank folder, this id would lead to the bank's own meta.vt, which
    // exists. The id gets an answer, but no bytes of that file may be loaded.
    EXPECT_EQ (store->readPreset (fixedUuid (1), "../" + fixedUuid (1) + "/meta.vt", bytes).isNotEmpty(), true);
    EXPECT_EQ (bytes.getSize(), 0u);
}

// Meta edits start from what is on disk and change one property; the
// store's records see the change.
TEST (StorePresetSave, metaEditsRereadTheDisk)
{
    StoreFixture fx;
    const auto bank = fx.makeBank (fixedUuid (1), "Bank", &noModules);
    const auto folder = fx.makePreset (bank, fixedUuid (10), "Old", &noModules);
    auto store = fx.makeStore();
    // Taken before the file changes below, so this record knows neither the new description nor
    // the author.
    const auto preset = store->getPresets (fixedUuid (1)).at (0);

    // Someone else adds properties after the scan.
    auto onDisk = metaTree ("preset", "Old", "written elsewhere");
    onDisk.setProperty ("author", "other", nullptr);
    writeFile (folder.getChildFile ("meta.vt"), treeBytes (onDisk));

    ASSERT_TRUE (store->setPresetName (preset, "Renamed"));
    auto meta = diskMeta (folder);
    EXPECT_EQ (meta.getProperty ("name").toString(), "Renamed");
    EXPECT_EQ (meta.getProperty ("description").toString(), "written elsewhere");
    EXPECT_EQ (meta.getProperty ("author").toString(), "other");
    // Copies of a ValueTree share their data, so this earlier record shows the new name only if
    // the store edits that shared tree and does not swap in another.
    EXPECT_EQ (preset.meta.getProperty ("name").toString(), "Renamed");
    EXPECT_EQ (store->getPresetName (fixedUuid (1), fixedUuid (10)), "Renamed");

    ASSERT_TRUE (store->setPresetDescription (store->getPresets (fixedUuid (1)).at (0), "mine"));
    EXPECT_EQ (diskMeta (folder).getProperty ("description").toString(), "mine");
    EXPECT_EQ (store->getPresetDescription (store->getPresets (fixedUuid (1)).at (0)), "mine");

    // The same value again writes nothing.
    const auto time = folder.getChildFile ("meta.vt").getLastModificationTime();
    // Moved back an hour so that a rewrite would show clearly, even where file times are coarse.
    folder.getChildFile ("meta.vt").setLastModificationTime (time - juce::RelativeTime::hours (1));
    EXPECT_TRUE (store->setPresetDescription (store->getPresets (fixedUuid (1)).at (0), "mine"));
    EXPECT_EQ (folder.getChildFile ("meta.vt").getLastModificationTime(), time - juce::RelativeTime::hours (1));
}

// Module lists rebuilt from record headers: 156-byte headers, the magic, the
// two lengths to skip; the fixed non-module records left out.
TEST (StorePresetSave, rebuildModuleListReadsHeaders)
{
    const auto global = qv::globalSettingsRecordId.toString();
    const auto input = qv::inputProfileRecordId.toString();
    const auto pickup = qv::pickupProfileRecordId.toString();
    const auto custom = qv::modulePresetRecordId.toString();
    const auto m1 = moduleId (1), m2 = moduleId (2);
    // One stream and the module ids expected from it, both as the returned list and as the text of
    // modules.txt. Damaged headers store lengths that differ from the bytes that follow them.
    struct Case
    {
        const char* label;
        juce::MemoryBlock data;
        juce::StringArray expected;
    };
    // The next header lies 156 bytes plus both stored lengths further on: the first record, with
    // 10 and 5, takes 171 bytes, so the second starts at 171 and the third at 327. A record whose
    // lengths lead past the end is still listed, but ends the walk. Lengths of 0 and -156 would
    // add up to a step of zero, so that record is not listed and the walk stops.
    const std::vector<Case> cases {
        { "two records, one twice", joinBlocks ({ presetRecord (m1, 10, 5), presetRecord (m2, 0, 0), presetRecord (m1, 1, 0) }),
          { m1, m2, m1 } },
        { "wrong magic stops", joinBlocks ({ presetRecord (m1, 4, 0), presetRecord (m2, 4, 0, 0x11618926u) }), { m1 } },
        { "fixed records left out",
          joinBlocks ({ presetRecord (global, 8, 0), presetRecord (input, 1, 1), presetRecord (m2, 0, 0),
                        presetRecord (pickup, 0, 3), presetRecord (custom, 2, 0) }),
          { m2 } },
        { "only settings", presetRecord (global, 4, 0), {} },
        { "huge lengths end the walk", joinBlocks ({ presetRecord (m1, 0, 0), presetRecord (m2, 0, 0, 0x11618925u, 0x7fffffff, 0x7fffffff),
                                                 presetRecord (m1, 0, 0) }),
          { m1, m2 } },
        { "negative size refused", joinBlocks ({ presetRecord (m1, 0, 0), presetRecord (m2, 0, 0, 0x11618925u, 0, -156),
                                                 presetRecord (m1, 0, 0) }),
          { m1 } },
        { "skip past end ends", joinBlocks ({ presetRecord (m1, 2, 0, 0x11618925u, 5000, 0), presetRecord (m2, 0, 0) }),
          { m1 } },
        { "short header", joinBlocks ({ presetRecord (m1, 0, 0), juce::MemoryBlock (100, true) }), { m1 } },
    };

    // No module is installed here, yet m1 and m2 are expected: the rebuilt list holds what the
    // records name, whether or not it is installed.
    StoreFixture fx;
    auto store = fx.makeStore();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].label);
        // These folders have no meta.vt and appear after the store was made, so the rebuild must
        // work from the folder path alone.
        const auto folder = fx.presets().getChildFile ("p" + juce::String ((int) i));
        writeFile (folder.getChildFile ("preset.dat"), cases[i].data);
        EXPECT_EQ (store->rebuildModuleList (folder), cases[i].expected);
        EXPECT_EQ (fileText (folder.getChildFile ("modules.txt")), cases[i].expected.joinIntoString ("\r\n"));
    }

    // No data: nothing to rebuild, an existing list stays.
    const auto empty = fx.presets().getChildFile ("empty");
    // A preset.dat of zero length differs from the settings-only case above, which has records to
    // walk and gives an empty list.
    writeFile (empty.getChildFile ("preset.dat"), {});
    writeFileText (empty.getChildFile ("modules.txt"), "keep");
    EXPECT_TRUE (store->rebuildModuleList (empty).isEmpty());
    EXPECT_EQ (fileText (empty.getChildFile ("modules.txt")), "keep");
    EXPECT_TRUE (store->rebuildModuleList (fx.presets().getChildFile ("none")).isEmpty());
}
} // namespace
} // namespace presetsave_tests
