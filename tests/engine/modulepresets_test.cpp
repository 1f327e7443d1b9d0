// Module presets: one module's record and its custom images in a file of
// their own, loaded back in the module's place; damaged and hostile files;
// the atomic file replace they are written with; archives opened by path.

#include "tests/engine/enginefixture.h"

#include "engine/modulepresets.h"
#include "engine/presetstream.h"
#include "presets/atomicfile.h"
#include "presets/sharedfolder.h"
#include "tests/support/qvtestfiles.h"

#include <cstring>
#include <optional>

#include <sys/stat.h>

namespace modulepresets_tests
{
namespace
{

using namespace enginetest;

namespace
{
void appendLE (juce::MemoryBlock& b, juce::uint32 v)
{
    const juce::uint8 bytes[4] = { (juce::uint8) v, (juce::uint8) (v >> 8), (juce::uint8) (v >> 16), (juce::uint8) (v >> 24) };
    b.append (bytes, 4);
}

juce::uint32 readLE (const juce::uint8* p)
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

// A 156-byte header laid out by hand: magic, sizes, the UUID's 16 bytes and
// 128 zeros.
juce::MemoryBlock handHeader (juce::uint32 magic, juce::uint32 payloadSize, juce::uint32 extraSize,
                              const char* uuid = offsetUuid)
{
    juce::MemoryBlock b;
    appendLE (b, magic);
    appendLE (b, payloadSize);
    appendLE (b, extraSize);
    const juce::Uuid id (uuid);
    b.append (id.getRawData(), 16);
    const juce::uint8 zeros[128] = {};
    b.append (zeros, 128);
    return b;
}

juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock text (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

// A custom image record; the payload is padded with zeros to padTo bytes
// when that is larger (the tree reader stops at the tree's end).
juce::MemoryBlock imageRecord (const juce::String& name, const juce::MemoryBlock& bytes, size_t padTo = 0)
{
    juce::ValueTree tree ("CustomImage");
    tree.setProperty ("name", name, nullptr);
    auto payload = treeBytes (tree);
    if (padTo > payload.getSize())
        payload.setSize (padTo, true);
    juce::MemoryOutputStream out;
    EXPECT_TRUE (qv::writePresetRecordBytes (out, payload, bytes, qv::kCustomImageRecordUuid));
    return out.getMemoryBlock();
}

struct HandRecord
{
    juce::String uuid;
    juce::ValueTree tree;
    juce::MemoryBlock extra;
};

// The file's records read field by field from the header table.
std::vector<HandRecord> readByHand (const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE (file.loadFileAsData (block));
    std::vector<HandRecord> out;
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    size_t pos = 0;
    while (pos + 156 <= block.getSize() && readLE (bytes + pos) == 0x11618925u)
    {
        const size_t payload = readLE (bytes + pos + 4), extra = readLE (bytes + pos + 8);
        if (pos + 156 + payload + extra > block.getSize())
            break;
        HandRecord r;
        r.uuid = juce::String::toHexString (bytes + pos + 12, 16, 0);
        r.tree = juce::ValueTree::readFromData (bytes + pos + 156, payload);
        r.extra.append (bytes + pos + 156 + payload, extra);
        out.push_back (r);
        pos += 156 + payload + extra;
    }
    EXPECT_EQ (pos, block.getSize());
    return out;
}

const juce::String refusedNamesMessage =
    "Some custom images of this module preset were left out: their names are not plain file names.";
} // namespace

class ModulePresets : public EngineTest
{
protected:
    void TearDown() override
    {
        for (auto& f : madeImages)
            f.deleteRecursively();
        EngineTest::TearDown();
    }

    static juce::File customizations() { return juce::File (sharedFolderPath).getChildFile ("presets/customizations"); }

    // A file below the shared folder that the test removes again.
    juce::File shared (const juce::String& relative)
    {
        auto f = juce::File (sharedFolderPath).getChildFile (relative);
        madeImages.add (f);
        return f;
    }
    juce::File image (const juce::String& name) { return shared ("presets/customizations/" + name); }

    // An offset module at 0.25 between two gain modules in chain B's effects.
    jcModule* middleOfThree()
    {
        add (gainUuid, qv::kChainB, qv::kEffects);
        auto* m = add (offsetUuid, qv::kChainB, qv::kEffects);
        add (gainUuid, qv::kChainB, qv::kEffects);
        m->say ("fOffset", 0.25, false);
        return m;
    }
    jcModule* middle() { return engine->getModule (qv::kChainB, qv::kEffects, 1); }

    // A module preset of the middle module with records appended.
    juce::File savedWith (jcModule* m, const juce::MemoryBlock& appended, const juce::String& name = "p.qvrmodule")
    {
        const auto file = files.file (name);
        EXPECT_TRUE (engine->saveModulePreset (m, file));
        file.appendData (appended.getData(), appended.getSize());
        return file;
    }

    qvtest::TempFolder files;
    juce::Array<juce::File> madeImages;
};

// The file holds the module record (the family UUID, the state with the
// preset's name and channel count, no place) and each custom image once;
// loading builds a new module in the same place and restores the images.
TEST_F (ModulePresets, SavedPresetLoadsBackInItsPlace)
{
    auto* m = middleOfThree();
    auto* first = engine->getModule (qv::kChainB, qv::kEffects, 0);
    auto* last = engine->getModule (qv::kChainB, qv::kEffects, 2);
    const auto img = image ("0123abcd.png");
    ASSERT_TRUE (customizations().createDirectory());
    ASSERT_TRUE (img.replaceWithData ("PNGDATA", 7));
    m->setStateProperty ("cb_background", "0123abcd.png");
    m->setStateProperty ("CB_knob", "0123abcd.png");
    m->setStateProperty ("cb_missing", "not-there.png");

    const auto file = files.file ("presets/Warm Offset.qvrmodule");
    ASSERT_TRUE (engine->saveModulePreset (m, file));
    EXPECT_EQ (m->getMessageValue ("MODULE_FRIENDLY_NAME"), juce::var ("Warm Offset"));

    const auto records = readByHand (file);
    ASSERT_EQ (records.size(), 2u);
    EXPECT_EQ (records[0].uuid, juce::Uuid (offsetUuid).toString());
    EXPECT_EQ (records[0].tree.getType().toString(), "module");
    EXPECT_EQ (records[0].tree["MODULE_FRIENDLY_NAME"], juce::var ("Warm Offset"));
    EXPECT_EQ (records[0].tree["ChannelsInUse"], juce::var (2));
    for (const char* placeProperty : { "iChain", "iSubChain", "bEnabled" })
        EXPECT_FALSE (records[0].tree.hasProperty (placeProperty)) << placeProperty;
    EXPECT_EQ (records[1].uuid, qv::kCustomImageRecordUuid);
    EXPECT_EQ (records[1].tree.getType().toString(), "CustomImage");
    EXPECT_EQ (records[1].tree["name"], juce::var ("0123abcd.png"));
    EXPECT_TRUE (records[1].extra == text ("PNGDATA"));

    m->say ("fOffset", 0.75, false);
    ASSERT_TRUE (img.deleteFile());
    ASSERT_TRUE (engine->loadModulePreset (m, file));

    ASSERT_EQ (engine->getNumModules (qv::kChainB, qv::kEffects), 3);
    EXPECT_EQ (engine->getModule (qv::kChainB, qv::kEffects, 0), first);
    EXPECT_EQ (engine->getModule (qv::kChainB, qv::kEffects, 2), last);
    auto* loaded = middle();
    EXPECT_EQ (loaded->getUuid(), offsetUuid);
    EXPECT_EQ (loaded->getMessageValue ("fOffset"), juce::var (0.25));
    EXPECT_EQ (loaded->getNumChannels(), 2);
    EXPECT_EQ (img.loadFileAsString(), "PNGDATA");
    EXPECT_EQ (engine->getBusyCounter(), 0);
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
}

TEST_F (ModulePresets, AnotherModulesPresetIsRefused)
{
    auto* m = middleOfThree();
    auto* gain = add (gainUuid, qv::kChainA, qv::kStomps);
    const auto file = files.file ("gain.qvrmodule");
    ASSERT_TRUE (engine->saveModulePreset (gain, file));

    EXPECT_FALSE (engine->loadModulePreset (m, file));
    EXPECT_EQ (notesSoFar(), juce::StringArray ("UUID does not match this particular module."));
    EXPECT_EQ (middle(), m);
    EXPECT_EQ (m->getMessageValue ("fOffset"), juce::var (0.25));
}

// Each way the first record can be damaged has its own message, and none
// touches the module.
TEST_F (ModulePresets, DamagedFilesLeaveTheModuleAlone)
{
    auto* m = middleOfThree();
    const auto state = treeBytes (juce::ValueTree ("module"));
    const auto stateSize = (juce::uint32) state.getSize();
    const juce::String unreadable = "Could not read module preset file.", corrupt = "Corrupt module preset file.",
                       version = "Incorrect module preset version.", payload = "Bad payload in module preset.",
                       extra = "Bad optional payload in module preset.";
    const auto withState = [&] (juce::MemoryBlock b, const char* tail) {
        b.append (state.getData(), state.getSize());
        b.append (tail, strlen (tail));
        return b;
    };

    struct Case
    {
        const char* what;
        std::optional<juce::MemoryBlock> bytes; // none: no file at all
        juce::String message;
    };
    const auto header = handHeader (0x11618925, 0, 0);
    std::vector<Case> cases = {
        { "missing", std::nullopt, unreadable },
        { "empty", juce::MemoryBlock(), unreadable },
        { "100 bytes", juce::MemoryBlock (100, true), corrupt },
        { "155 bytes", juce::MemoryBlock (header.getData(), 155), corrupt },
        { "bad magic", handHeader (0x11618926, 0, 0), version },
        { "short payload", withState (handHeader (0x11618925, stateSize + 1, 0), ""), payload },
        { "negative payload", withState (handHeader (0x11618925, 0xffffffffu, 0), ""), payload },
        { "huge payload", withState (handHeader (0x11618925, 0x7fffffffu, 0), ""), payload },
        { "short extra", withState (handHeader (0x11618925, stateSize, 20), "0123456789"), extra },
        { "negative extra", withState (handHeader (0x11618925, stateSize, 0x80000000u), "0123456789"), extra },
    };

    int n = 0;
    for (const auto& c : cases)
    {
        const auto file = files.file ("bad" + juce::String (++n) + ".qvrmodule");
        if (c.bytes)
        {
            ASSERT_TRUE (file.replaceWithData (c.bytes->getData(), c.bytes->getSize()));
        }
        const int before = notesSoFar().size();
        EXPECT_FALSE (engine->loadModulePreset (m, file)) << c.what;
        const auto notes = notesSoFar();
        ASSERT_EQ (notes.size(), before + 1) << c.what;
        EXPECT_EQ (notes[before], c.message) << c.what;
        EXPECT_EQ (middle(), m) << c.what;
        EXPECT_EQ (m->getMessageValue ("fOffset"), juce::var (0.25)) << c.what;
        EXPECT_EQ (engine->getBusyCounter(), 0) << c.what;
    }
    // A folder is no file either.
    EXPECT_FALSE (engine->loadModulePreset (m, files.folder()));
    EXPECT_EQ (notesSoFar().strings.getLast(), unreadable);
}

// A later record above the payload limit ends the scan: the module loads,
// that image and every image after it are left out. At the limit, both
// are installed.
TEST_F (ModulePresets, ImageRecordsBeyondTheLimitsAreIgnored)
{
    auto* m = middleOfThree();
    for (const size_t payload : { size_t (10000000), size_t (10000001) })
    {
        const auto big = image ("big.png"), after = image ("after.png");
        const auto file = savedWith (m, [&] {
            auto b = imageRecord ("big.png", text ("BIG"), payload);
            const auto next = imageRecord ("after.png", text ("AFTER"));
            b.append (next.getData(), next.getSize());
            return b;
        }());
        m->say ("fOffset", 0.5, false);
        ASSERT_TRUE (engine->loadModulePreset (m, file)) << payload;
        m = middle();
        EXPECT_EQ (m->getMessageValue ("fOffset"), juce::var (0.25));
        const bool installed = payload <= 10000000;
        EXPECT_EQ (big.existsAsFile(), installed) << payload;
        EXPECT_EQ (after.existsAsFile(), installed) << payload;
        if (installed)
        {
            EXPECT_EQ (after.loadFileAsString(), "AFTER");
        }
        big.deleteFile();
        after.deleteFile();
    }
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
}

// Names are content hashes, so an image already there is kept as it is;
// records of other kinds between images are skipped.
TEST_F (ModulePresets, ExistingImagesAreNotRewritten)
{
    auto* m = middleOfThree();
    const auto kept = image ("kept.png"), fresh = image ("fresh.png");
    ASSERT_TRUE (customizations().createDirectory());
    ASSERT_TRUE (kept.replaceWithText ("old"));
    juce::MemoryBlock appended = imageRecord ("kept.png", text ("new"));
    {
        juce::MemoryOutputStream other;
        ASSERT_TRUE (qv::writePresetRecord (other, juce::ValueTree ("module"), text ("x"), juce::Uuid (gainUuid).toString()));
        appended.append (other.getData(), other.getDataSize());
    }
    const auto freshRecord = imageRecord ("fresh.png", text ("fresh"));
    appended.append (freshRecord.getData(), freshRecord.getSize());

    ASSERT_TRUE (engine->loadModulePreset (m, savedWith (m, appended)));
    EXPECT_EQ (kept.loadFileAsString(), "old");
    EXPECT_EQ (fresh.loadFileAsString(), "fresh");
}

// Image names from a file or from a module's state are plain file names:
// anything else writes nothing and, when loading, is reported once.
TEST_F (ModulePresets, HostileImageNamesWriteNothingOutsideTheFolder)
{
    auto* m = middleOfThree();
    const auto escape = shared ("presets/escape.png");
    const auto absolute = files.file ("absolute.png");
    const auto sub = image ("a");
    const juce::String hostile[] = { "../escape.png", absolute.getFullPathName(), "a/b.png", "a\\b.png", "..", ".", "",
                                     "bad\nname.png" };
    juce::MemoryBlock appended;
    for (const auto& name : hostile)
    {
        const auto r = imageRecord (name, text ("evil"));
        appended.append (r.getData(), r.getSize());
    }
    const auto plain = image ("plain.png");
    const auto plainRecord = imageRecord ("plain.png", text ("plain"));
    appended.append (plainRecord.getData(), plainRecord.getSize());

    ASSERT_TRUE (engine->loadModulePreset (m, savedWith (m, appended)));
    EXPECT_EQ (notesSoFar(), juce::StringArray (refusedNamesMessage));
    EXPECT_FALSE (escape.exists());
    EXPECT_FALSE (absolute.exists());
    EXPECT_FALSE (sub.exists());
    EXPECT_FALSE (image ("a\\b.png").exists());
    EXPECT_EQ (plain.loadFileAsString(), "plain");
    EXPECT_EQ (customizations().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Saving: a state that names files outside the folder stores none of them.
    ASSERT_TRUE (escape.replaceWithText ("outside"));
    ASSERT_TRUE (absolute.replaceWithText ("outside"));
    auto* loaded = middle();
    loaded->setStateProperty ("cb_a", "../escape.png");
    loaded->setStateProperty ("cb_b", absolute.getFullPathName());
    const auto file = files.file ("hostile.qvrmodule");
    ASSERT_TRUE (engine->saveModulePreset (loaded, file));
    EXPECT_EQ (readByHand (file).size(), 1u);
}

// The file is replaced whole or not at all: a failed save reports and
// leaves what was there; a good one leaves no temporary file behind.
TEST_F (ModulePresets, AFailedSaveKeepsWhatWasThere)
{
    auto* m = middleOfThree();
    const juce::String failure = "The module preset could not be saved.\n";

    const auto blocker = files.writeText ("blocker", "keep me");
    const auto folderTarget = files.file ("folder.qvrmodule");
    ASSERT_TRUE (folderTarget.getChildFile ("inside").create());
    const juce::File failing[] = { blocker.getChildFile ("x.qvrmodule"), blocker.getChildFile ("sub/x.qvrmodule"),
                                   folderTarget };
    for (const auto& target : failing)
    {
        const int before = notesSoFar().size();
        EXPECT_FALSE (engine->saveModulePreset (m, target)) << target.getFullPathName();
        ASSERT_EQ (notesSoFar().size(), before + 1);
        EXPECT_TRUE (notesSoFar()[before].startsWith (failure)) << notesSoFar()[before];
    }
    EXPECT_EQ (blocker.loadFileAsString(), "keep me");
    EXPECT_TRUE (folderTarget.getChildFile ("inside").existsAsFile());

    // An old preset in a folder that refuses writes (not enforced for root).
    const auto locked = files.file ("locked");
    const auto old = files.writeText ("locked/old.qvrmodule", "old preset");
    ASSERT_EQ (chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);
    const bool enforced = ! locked.getChildFile ("probe").create();
    locked.getChildFile ("probe").deleteFile();
    if (enforced)
    {
        EXPECT_FALSE (engine->saveModulePreset (m, old));
        EXPECT_TRUE (notesSoFar().strings.getLast().startsWith (failure));
        EXPECT_EQ (old.loadFileAsString(), "old preset");
    }
    chmod (locked.getFullPathName().toRawUTF8(), 0755);

    // Saving over the old preset replaces it.
    ASSERT_TRUE (engine->saveModulePreset (m, old));
    EXPECT_EQ (readByHand (old).size(), 1u);
    EXPECT_EQ (locked.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (ModulePresets, AtomicReplaceCreatesFoldersAndReportsFailures)
{
    juce::String problem;
    const auto nested = files.file ("one/two/file.bin");
    ASSERT_TRUE (qv::replaceFileAtomically (nested, "abc", 3, problem)) << problem;
    EXPECT_TRUE (problem.isEmpty());
    ASSERT_TRUE (qv::replaceFileAtomically (nested, nullptr, 0, problem)) << problem;
    EXPECT_EQ (nested.getSize(), 0);
    EXPECT_EQ (nested.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    const auto blocker = files.writeText ("plain", "text");
    EXPECT_FALSE (qv::replaceFileAtomically (blocker.getChildFile ("x"), "abc", 3, problem));
    EXPECT_TRUE (problem.contains (blocker.getFullPathName())) << problem;
    EXPECT_FALSE (qv::replaceFileAtomically (nested.getParentDirectory(), "abc", 3, problem));
    EXPECT_FALSE (problem.isEmpty());
    EXPECT_EQ (nested.getSize(), 0);
}

// The folder of a path first, then the path plus ".sa", then the path as an
// archive file; each answers for missing entries through the fallback.
TEST (OpenModuleArchive, PrefersTheFolderThenTheSaFileThenThePath)
{
    qvtest::TempFolder files;
    qvtest::AlertRecorder alerts;
    const auto packOne = [&] (const juce::String& relative, const char* entry) {
        moduletest::packArchive (files.file (relative), { { entry, text (entry) } });
    };
    files.writeText ("dir/in-folder.txt", "x");
    packOne ("dir.sa", "in-dir-sa.txt");
    packOne ("both", "in-plain.txt");
    packOne ("both.sa", "in-sa.txt");
    packOne ("plain", "in-plain.txt");
    files.writeText ("junk", "not an archive");
    packOne ("fallback.sa", "in-fallback.txt");
    jSimpleArchive fallback (files.file ("fallback.sa").getFullPathName());

    struct Case
    {
        const char* path;
        const char* entry;      // what only the chosen one holds
        const char* wrongEntry; // what a wrong choice would hold
        bool folder;
    };
    const Case cases[] = {
        { "dir", "in-folder.txt", "in-dir-sa.txt", true },
        { "both", "in-sa.txt", "in-plain.txt", false },
        { "plain", "in-plain.txt", "", false },
    };
    for (const auto& c : cases)
    {
        auto archive = openModuleArchive (files.file (c.path).getFullPathName(), &fallback);
        ASSERT_NE (archive, nullptr) << c.path;
        EXPECT_EQ (archive->isDirectory(), c.folder) << c.path;
        EXPECT_TRUE (archive->exists (c.entry)) << c.path;
        if (*c.wrongEntry != 0)
        {
            EXPECT_FALSE (archive->exists (c.wrongEntry)) << c.path;
        }
        EXPECT_EQ (archive->getFallback(), &fallback) << c.path;
        EXPECT_TRUE (archive->exists ("in-fallback.txt")) << c.path;
    }

    EXPECT_EQ (openModuleArchive (files.file ("plain").getFullPathName(), nullptr)->getFallback(), nullptr);
    EXPECT_EQ (openModuleArchive (files.file ("junk").getFullPathName(), &fallback), nullptr);
    EXPECT_EQ (openModuleArchive (files.file ("nothing").getFullPathName(), &fallback), nullptr);
    EXPECT_EQ (openModuleArchive ({}, &fallback), nullptr);
}
} // namespace
} // namespace modulepresets_tests
