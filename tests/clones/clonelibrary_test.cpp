#include "clones/clonefileaccess.h"
#include "clones/clonelibrary.h"
#include "presets/simplearchivecreate.h"
#include "tests/clones/clonefiles.h"
#include "tests/support/childprocess.h"
#include "tests/support/picturemaking.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace kvtTG;
using namespace clonetest;

namespace clonelibrarytest
{
struct CloneLibraryTest : SharedFolderFixture
{
    juce::File archive (const juce::String& relative, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
    {
        const auto file = shared.file (relative);
        file.getParentDirectory().createDirectory();
        jSimpleArchiveCreate writer ({});
        for (const auto& [name, data] : entries)
            writer.getQueue().push_back ({ name, data });
        EXPECT_TRUE (writer.writeArchive (file.getFullPathName()));
        return file;
    }

    // The usual folder: plain clones in both folders, an archive with a clone
    // and a super clone, "default.tg" and an empty file being saved.
    void populate()
    {
        put ("clones/Lead.tg", cloneWithMeta ("name = Lead Amp\namp = Plexi\ndevice = 0\ncab = 4x12\ncaboptions = 3"));
        put ("clones/sub/Morph.sc", handPackage (modelBytes (15, 2000), {}));
        put ("clones_packed/Prod/Boost.tg", cloneWithMeta ("name = Boost\ndevice = 2\nskin = tg_stomps\\Boost.png"));
        put ("clones/default.tg", cloneWithMeta ("name = Default"));
        put ("clones/sub/default.tg", cloneWithMeta ("name = Sub Default"));
        shared.file ("clones/Saving.tg").create();
        archive ("clones/Pack.sa", { { "Crunch.tg", cloneWithMeta ("name = Crunch\ntype = PeDaL\ndevice = 0") },
                                     { "Blend.sc", cloneWithMeta ("name = Blend") },
                                     { "tg.jpg", jpegBytes (4, 4) } });
    }

    static const cloneCacheContents* byPath (const std::vector<cloneCacheContents>& list, const juce::String& path)
    {
        for (const auto& r : list)
            if (r.cCompositedPath == path)
                return &r;
        return nullptr;
    }
};

struct CloneLibraryThreads : CloneLibraryTest
{
};
} // namespace clonelibrarytest

using namespace clonelibrarytest;

// One scan finds plain clones in both folders and the clones of an archive,
// reads their metadata and leaves a file that is being saved alone.
TEST_F (CloneLibraryTest, ScanFindsPlainPackedAndArchiveClones)
{
    populate();
    CloneLibrary library;
    library.refreshCloneLibrary (false);
    const auto records = library.getRecords();
    ASSERT_EQ (records.size(), 7u);

    const auto* lead = byPath (records, "Lead.tg");
    ASSERT_NE (lead, nullptr);
    EXPECT_EQ (lead->cName, "Lead Amp");
    EXPECT_EQ (lead->cAmp, "Plexi");
    EXPECT_EQ (lead->cCab, "4x12");
    EXPECT_EQ (lead->iCabOptions, 3);
    EXPECT_EQ (lead->iDeviceType, 0);
    EXPECT_EQ (lead->cSkin, "amp_skin_unknown.png");
    EXPECT_EQ (lead->iTime, cloneFileStamp (shared.file ("clones/Lead.tg")));
    EXPECT_FALSE (lead->bIsReadOnly);

    const auto* morph = byPath (records, "sub/Morph.sc");
    ASSERT_NE (morph, nullptr);
    EXPECT_EQ (morph->cName, "Morph"); // no metadata: from the path
    EXPECT_TRUE (morph->bIsSuperClone);
    EXPECT_EQ (morph->iDeviceType, 0);

    const auto* boost = byPath (records, "../clones_packed/Prod/Boost.tg");
    ASSERT_NE (boost, nullptr);
    EXPECT_TRUE (boost->bIsInhouseClone);
    EXPECT_EQ (boost->iDeviceType, 2);
    EXPECT_EQ (boost->cSkin, "tg_stomps/Boost.png");

    // Archive entries: the super clone first, both with the archive's stamp.
    const auto stamp = cloneFileStamp (shared.file ("clones/Pack.sa"));
    const auto* crunch = byPath (records, "Pack.sa@Crunch.tg");
    const auto* blend = byPath (records, "Pack.sa@Blend.sc");
    ASSERT_NE (crunch, nullptr);
    ASSERT_NE (blend, nullptr);
    EXPECT_LT (blend - records.data(), crunch - records.data());
    EXPECT_TRUE (crunch->bIsReadOnly && blend->bIsReadOnly);
    EXPECT_EQ (crunch->iTime, stamp);
    EXPECT_EQ (crunch->iDeviceType, 2); // "PeDaL" wins over the device value
    EXPECT_EQ (crunch->cSkin, "%REL%tg.jpg");
    // A super clone takes only sc.jpg or sc.png from its archive.
    EXPECT_EQ (blend->cSkin, "amp_skin_unknown.png");

    EXPECT_EQ (byPath (records, "Saving.tg"), nullptr);
    EXPECT_TRUE (shared.file ("clones/Saving.tg").existsAsFile());
    EXPECT_EQ (shared.file ("clones/Saving.tg").getSize(), 0);

    ASSERT_NE (byPath (records, "default.tg"), nullptr);
    EXPECT_FALSE (byPath (records, "default.tg")->bIsListed);
    EXPECT_TRUE (byPath (records, "sub/default.tg")->bIsListed);
}

// listClones filters by kind, by plainOnly and by bIsListed, and keeps
// library order.
TEST_F (CloneLibraryTest, ListClonesFilters)
{
    populate();
    put ("clones/Odd.tg", cloneWithMeta ("name = Odd\ndevice = 3"));
    CloneLibrary library;
    std::vector<cloneCacheContents> out;

    auto paths = [&out] {
        juce::StringArray p;
        for (const auto& r : out)
            p.add (r.cCompositedPath);
        p.sort (true);
        return p;
    };
    library.listClones (true, false, false, out, false);
    EXPECT_EQ (paths(), (juce::StringArray { "Lead.tg", "Pack.sa@Blend.sc", "sub/default.tg", "sub/Morph.sc" }));
    library.listClones (true, false, false, out, true);
    EXPECT_EQ (paths(), (juce::StringArray { "Lead.tg", "sub/default.tg" }));
    library.listClones (false, false, true, out, false);
    EXPECT_EQ (paths(), (juce::StringArray { "../clones_packed/Prod/Boost.tg", "Pack.sa@Crunch.tg" }));
    library.listClones (false, false, false, out, false);
    EXPECT_TRUE (out.empty());
    library.listClones (true, true, true, out, false);
    EXPECT_EQ (out.size(), 6u); // not Odd.tg (kind 3), not default.tg
    EXPECT_NE (byPath (library.getRecords(), "Odd.tg"), nullptr);
}

// The cache holds the records in the order and form of its table, and a new
// library takes them from it without reading any clone.
TEST_F (CloneLibraryTest, CacheWrittenAndReadBack)
{
    populate();
    CloneLibrary first;
    first.refreshCloneLibrary (false);
    const auto cache = shared.file ("clones/cache.xml");
    ASSERT_TRUE (cache.existsAsFile());
    EXPECT_TRUE (cache.loadFileAsString().startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_LT (std::llabs (cache.getLastModificationTime().toMilliseconds()
                           - shared.file ("clones").getLastModificationTime().toMilliseconds()),
               1000);

    const auto xml = juce::parseXML (cache);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "cache");
    ASSERT_EQ (xml->getNumChildElements(), 7);
    const juce::StringArray order { "iDeviceType", "iCabOptions", "cCompositedPath", "cName", "cAmp", "cSkin", "cCab",
                                    "cStomp", "cType", "iTime", "bIsReadOnly", "bIsSuperClone" };
    for (auto* e : xml->getChildIterator())
    {
        EXPECT_EQ (e->getTagName(), "clone");
        juce::StringArray names;
        for (int i = 0; i < e->getNumAttributes(); ++i)
            names.add (e->getAttributeName (i));
        auto expected = order;
        if (e->getStringAttribute ("cCompositedPath").contains ("clones_packed"))
            expected.add ("bIsInhouseClone");
        EXPECT_EQ (names, expected);
    }

    // Change a clone behind the cache's back, keeping its time: the next run
    // believes the cache.
    const auto lead = shared.file ("clones/Lead.tg");
    const auto time = lead.getLastModificationTime();
    lead.replaceWithData (cloneWithMeta ("name = Changed").getData(), cloneWithMeta ("name = Changed").getSize());
    lead.setLastModificationTime (time);
    shared.file ("clones").setLastModificationTime (cache.getLastModificationTime());

    CloneLibrary second;
    cloneCacheContents r;
    ASSERT_TRUE (second.findCloneInfo ("Lead.tg", r));
    EXPECT_EQ (r.cName, "Lead Amp");
    const auto a = first.getRecords(), b = second.getRecords();
    ASSERT_EQ (a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
    {
        SCOPED_TRACE (a[i].cCompositedPath.toStdString());
        EXPECT_EQ (a[i].cCompositedPath, b[i].cCompositedPath);
        EXPECT_EQ (a[i].cName, b[i].cName);
        EXPECT_EQ (a[i].cSkin, b[i].cSkin);
        EXPECT_EQ (a[i].iTime, b[i].iTime);
        EXPECT_EQ (a[i].iDeviceType, b[i].iDeviceType);
        EXPECT_EQ (a[i].iCabOptions, b[i].iCabOptions);
        EXPECT_EQ (a[i].bIsReadOnly, b[i].bIsReadOnly);
        EXPECT_EQ (a[i].bIsSuperClone, b[i].bIsSuperClone);
        EXPECT_EQ (a[i].bIsInhouseClone, b[i].bIsInhouseClone);
        EXPECT_EQ (a[i].bIsListed, b[i].bIsListed);
    }

    // A forced rebuild reads every clone again.
    second.invalidateCloneCache (true);
    EXPECT_FALSE (cache.exists());
    ASSERT_TRUE (second.findCloneInfo ("Lead.tg", r));
    EXPECT_EQ (r.cName, "Changed");
}

// New, removed and renamed files are picked up once the folder's time moves
// away from the cache's; a name differing in case is a new record.
TEST_F (CloneLibraryTest, RefreshFollowsTheFolder)
{
    // Nothing there: no cache is written.
    CloneLibrary library;
    library.refreshCloneLibrary (false);
    EXPECT_TRUE (library.getRecords().empty());
    EXPECT_FALSE (shared.file ("clones/cache.xml").exists());
    EXPECT_TRUE (shared.file ("clones").isDirectory());

    put ("clones/Lead.tg", cloneWithMeta ("name = Lead"));
    library.refreshCloneLibrary (false); // the missing cache has time 0
    ASSERT_EQ (library.getRecords().size(), 1u);

    const auto cacheTime = shared.file ("clones/cache.xml").getLastModificationTime();
    shared.file ("clones/Lead.tg").moveFileTo (shared.file ("clones/LEAD.tg"));
    shared.file ("clones").setLastModificationTime (cacheTime + juce::RelativeTime::seconds (2));
    cloneCacheContents r;
    ASSERT_TRUE (library.findCloneInfo ("lead.TG", r));
    EXPECT_EQ (r.cCompositedPath, "LEAD.tg");
    ASSERT_EQ (library.getRecords().size(), 1u);
}

// Paths from presets and caches that would lead out of the clone folders,
// or are too long, reach no file.
TEST_F (CloneLibraryTest, HostileNamesRefused)
{
    populate();
    put ("outside.tg", cloneWithMeta ("name = Outside"));
    qvtest::TempFolder elsewhere;
    const auto absolute = elsewhere.write ("abs.tg", cloneWithMeta ("name = Abs"));

    const juce::String hostile[] = {
        "../../outside.tg",
        "sub/../../outside.tg",
        "..\\outside.tg",
        absolute.getFullPathName(),
        "C:\\clones\\x.tg",
        juce::String::repeatedString ("a/", 600) + "x.tg",
        juce::String::repeatedString ("n", 300) + ".tg",
        "../clones_packed/../outside.tg",
        "../Pack.sa@Crunch.tg",
        "/../../clones/Pack.sa@Crunch.tg",
        "Pack.sa@",
        "",
    };
    juce::MemoryBlock bytes;
    for (const auto& path : hostile)
    {
        SCOPED_TRACE (path.substring (0, 80).toStdString());
        EXPECT_FALSE (readCloneBytes (path, bytes));
        EXPECT_TRUE (bytes.isEmpty());
    }
    EXPECT_TRUE (readCloneBytes ("../clones_packed/Prod/Boost.tg", bytes));

    // A cache whose record points outside is not believed.
    CloneLibrary library;
    library.refreshCloneLibrary (false);
    shared.writeText ("clones/cache.xml",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cache><clone iDeviceType=\"0\" "
                      "cCompositedPath=\"../../outside.tg\" cName=\"x\"/><clone iDeviceType=\"0\" "
                      "cCompositedPath=\"Lead.tg\" cName=\"Lead Amp\"/></cache>");
    shared.file ("clones/cache.xml").setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    shared.file ("clones").setLastModificationTime (shared.file ("clones/cache.xml").getLastModificationTime());
    cloneCacheContents r;
    EXPECT_FALSE (library.findCloneInfo ("../../outside.tg", r));
    EXPECT_EQ (r.iDeviceType, -1);
    EXPECT_EQ (r.iCabOptions, -1);
    EXPECT_TRUE (r.bIsListed);
    EXPECT_FALSE (r.bIsReadOnly);
    EXPECT_TRUE (library.findCloneInfo ("Lead.tg", r));
    EXPECT_EQ (library.getRecords().size(), 1u);
}

namespace clonelibrarytest
{
// Bytes this process has read from files so far (-1 when the kernel does
// not say).
long long bytesReadSoFar()
{
    const auto io = juce::File ("/proc/self/io").loadFileAsString();
    const int at = io.indexOf ("rchar:");
    return at < 0 ? -1 : io.substring (at + 6).trim().getLargeIntValue();
}

// Makes the file `size` bytes long without writing them (a sparse tail).
void stretch (const juce::File& file, long long size)
{
    ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) size), 0);
}

// Gives the archive's entry `name` a size of `size` bytes, stretching the
// archive so they are all there.
void stretchArchiveEntry (const juce::File& archive, const juce::String& name, long long size)
{
    auto bytes = bytesOfFile (archive);
    ASSERT_GE (bytes.size(), 8u);
    const auto le32 = [&] (size_t at) {
        return (uint32_t) bytes[at] | (uint32_t) bytes[at + 1] << 8 | (uint32_t) bytes[at + 2] << 16
               | (uint32_t) bytes[at + 3] << 24;
    };
    const uint32_t version = le32 (0), count = le32 (4);
    const size_t header = version == 1 ? 0 : (version == 2 ? 148 : 156);
    const size_t record = version == 3 ? 264 : 72, nameField = version == 3 ? 252 : 60;
    for (uint32_t i = 0; i < count; ++i)
    {
        const size_t at = 8 + header + i * record;
        if (juce::String (reinterpret_cast<const char*> (&bytes[at])) != name)
            continue;
        for (int k = 0; k < 4; ++k)
            bytes[at + nameField + 4 + (size_t) k] = (uint8_t) ((uint64_t) size >> (8 * k));
        const long long end = (long long) le32 (at + nameField + 8) + size;
        ASSERT_TRUE (archive.replaceWithData (bytes.data(), bytes.size()));
        stretch (archive, std::max (end, (long long) bytes.size()));
        return;
    }
    FAIL() << "no entry " << name;
}
} // namespace clonelibrarytest

// A stray file or archive entry larger than any clone is refused by its
// size, before a byte of it is read, and a scan passes it by; one at the
// bound (the largest clone the cloud hands out) is still read.
TEST_F (CloneLibraryTest, FilesLargerThanAnyCloneAreRefusedUnread)
{
    populate();
    const long long tooLarge = maxCloneFileBytes + 1;
    stretch (put ("clones/Huge.tg", cloneWithMeta ("name = Huge")), tooLarge);
    stretch (put ("clones/sub/Bigger.sc", cloneWithMeta ("name = Bigger")), 256ll << 20);
    stretchArchiveEntry (archive ("clones/Big.sa", { { "Small.tg", cloneWithMeta ("name = Small") },
                                                     { "Huge.tg", cloneWithMeta ("name = Huge") } }),
                         "Huge.tg", tooLarge);

    const auto before = bytesReadSoFar();
    CloneLibrary library;
    library.refreshCloneLibrary (false);
    const auto records = library.getRecords();
    for (const char* path : { "Huge.tg", "sub/Bigger.sc", "Big.sa@Huge.tg" })
        EXPECT_EQ (byPath (records, path), nullptr) << path;
    EXPECT_NE (byPath (records, "Big.sa@Small.tg"), nullptr);
    EXPECT_NE (byPath (records, "Lead.tg"), nullptr);

    for (const char* path : { "Huge.tg", "sub/Bigger.sc", "Big.sa@Huge.tg" })
    {
        SCOPED_TRACE (path);
        juce::MemoryBlock bytes;
        juce::String problem;
        EXPECT_FALSE (readCloneBytes (path, bytes, &problem));
        EXPECT_TRUE (bytes.isEmpty());
        EXPECT_TRUE (problem.contains ("more than the 64 MiB of the largest clone")) << problem;
    }
    if (before >= 0)
    {
        EXPECT_LT (bytesReadSoFar() - before, 16ll << 20) << "bytes read while refusing";
    }

    juce::MemoryBlock bytes;
    EXPECT_TRUE (readCloneBytes ("Big.sa@Small.tg", bytes));
    stretch (shared.file ("clones/Huge.tg"), maxCloneFileBytes);
    EXPECT_TRUE (readCloneBytes ("Huge.tg", bytes));
    EXPECT_EQ ((long long) bytes.getSize(), maxCloneFileBytes);
}

// Plain paths are looked up below the shared folder first, then below
// "clones"; archive paths read the same with leading separators; entry
// names come after the last "sa@".
TEST_F (CloneLibraryTest, PathForms)
{
    populate();
    put ("Lead.tg", cloneWithMeta ("name = Shared"));
    EXPECT_EQ (resolveClonePath ("Lead.tg"), shared.file ("Lead.tg").getFullPathName());
    EXPECT_EQ (resolveClonePath ("sub/Morph.sc"), shared.file ("clones/sub/Morph.sc").getFullPathName());
    EXPECT_EQ (resolveClonePath ("/abs/x.tg"), "/abs/x.tg");

    juce::MemoryBlock a, b, c;
    ASSERT_TRUE (readCloneBytes ("Pack.sa@Crunch.tg", a));
    ASSERT_TRUE (readCloneBytes ("/Pack.sa@Crunch.tg", b));
    ASSERT_TRUE (readCloneBytes ("\\pack.SA@crunch.tg", c));
    EXPECT_EQ (a, b);
    EXPECT_EQ (a, c);
    EXPECT_FALSE (readCloneBytes ("Pack.sa@Missing.tg", a));
    EXPECT_FALSE (readCloneBytes ("Nothing.tg", a));
    EXPECT_FALSE (readCloneBytes ("Saving.tg", a));
    EXPECT_TRUE (shared.file ("clones/Saving.tg").existsAsFile());

    EXPECT_EQ (cloneEntryName ("Pack.sa@Crunch.tg"), "Crunch.tg");
    EXPECT_EQ (cloneEntryName ("amps/sub\\Lead.tg"), "Lead.tg");
    EXPECT_EQ (cloneEntryName ("Lead.tg"), "Lead.tg");

    juce::String folder;
    EXPECT_EQ (findInhouseProductFolder ("../clones_packed/Prod/Boost.tg", folder), shared.file ("clones_packed/Prod"));
    EXPECT_EQ (folder, "Prod");

    // Metadata: a value keeps what follows its first "="; the first of two
    // equal keys wins; a line without "=" is a key alone.
    CloneMetadata meta;
    const std::string text = "a = b = c\r\nkey=1\rkey = 2\n  lonely  \n";
    parseCloneMetaText (text.data(), text.size(), meta);
    EXPECT_EQ (meta["a"], "b = c");
    EXPECT_EQ (meta["key"], "1");
    EXPECT_TRUE (meta.count ("lonely") == 1 && meta["lonely"].isEmpty());
}

// An exported copy of a clone whose skin lay in its archive gets a skin of
// the skin library; a customization skin is copied byte for byte.
TEST_F (CloneLibraryTest, ExportReplacesPackSkins)
{
    archive ("clones/Stomps.sa", { { "Fuzz.tg", cloneWithMeta ("name = Fuzz\ndevice = 2\nskin = %REL%tg.jpg", true) },
                                   { "Amp.tg", cloneWithMeta ("name = Amp\ndevice = 0\nskin = %rel%tg.jpg") } });
    put ("clones/Plain.tg", cloneWithMeta ("name = Plain\nskin = tg_amps/Mine.jpg"));
    qvtest::TempFolder out;

    struct Case
    {
        const char* path;
        const char* skin;
    };
    for (const auto& c : { Case { "Stomps.sa@Fuzz.tg", "tg_stomps/Generic Style Silver [2].png" },
                           Case { "Stomps.sa@Amp.tg", "tg_amps/Default V2.jpg" },
                           Case { "Plain.tg", "tg_amps/Mine.jpg" } })
    {
        SCOPED_TRACE (c.path);
        const auto dest = out.file ("exports/copy.tg");
        ASSERT_TRUE (exportClone (c.path, dest));
        juce::MemoryBlock source;
        ASSERT_TRUE (readCloneBytes (c.path, source));
        const auto copy = loadFile (dest);
        juce::Image image;
        juce::MemoryBlock png;
        CloneMetadata meta;
        extractCloneEmbeddedFiles (copy, image, png, meta);
        EXPECT_EQ (meta["skin"], c.skin);
        EXPECT_EQ (std::vector<uint8_t> (static_cast<const uint8_t*> (copy.getData()),
                                         static_cast<const uint8_t*> (copy.getData()) + 3000),
                   qvtest::bytesOf (modelBytes (15, 3000)));
        if (juce::String (c.path) == "Plain.tg")
        {
            EXPECT_EQ (copy, source);
        }
        if (juce::String (c.path).contains ("Fuzz"))
        {
            EXPECT_TRUE (image.isValid());
        }
    }
    // A source that cannot be read leaves an empty copy.
    const auto dest = out.file ("empty.tg");
    EXPECT_TRUE (exportClone ("Missing.tg", dest));
    EXPECT_TRUE (dest.existsAsFile());
    EXPECT_EQ (dest.getSize(), 0);
}

// Skins are cached per name (and per archive for "%REL%" skins); a
// thumbnail is scaled once, for the size first asked.
TEST_F (CloneLibraryTest, SkinCacheAndThumbnails)
{
    archive ("clones/A.sa", { { "x.tg", cloneWithMeta ("name = x") }, { "tg.jpg", jpegBytes (40, 20) } });
    archive ("clones/B.sa", { { "y.tg", cloneWithMeta ("name = y") }, { "tg.jpg", jpegBytes (30, 30) } });
    const auto skinFile = put ("presets/customizations/tg_amps/Mine.jpg", jpegBytes (100, 50));
    juce::ignoreUnused (skinFile);

    CloneLibrary library;
    const int a = library.findOrLoadCloneSkin ("%REL%tg.jpg", "A.sa@x.tg");
    const int b = library.findOrLoadCloneSkin ("%REL%tg.jpg", "B.sa@y.tg");
    EXPECT_NE (a, b);
    EXPECT_EQ (library.findOrLoadCloneSkin ("%rel%TG.jpg", "a.SA@x.tg"), a);
    const int mine = library.findOrLoadCloneSkin ("tg_amps\\Mine.jpg", "One.tg");
    EXPECT_EQ (library.findOrLoadCloneSkin ("tg_amps/Mine.jpg", "Other.tg"), mine);
    EXPECT_EQ (library.findOrLoadCloneSkin ("STOMP_skin_unknown.png", "x"), -1);
    EXPECT_EQ (library.findOrLoadCloneSkin ("amp_skin_unknown.png", "x"), -2);
    EXPECT_EQ (library.getSkinCacheSize(), 3u);
    // A skin that leads out of the customization folder loads nothing.
    library.findOrLoadCloneSkin ("../../clones/A.sa", "x");

    cloneCacheContents r;
    r.cSkin = "tg_amps/Mine.jpg";
    r.cCompositedPath = "One.tg";
    const auto small = library.getCloneThumbnail (r, 40, 40);
    EXPECT_EQ (small.getWidth(), 40);
    EXPECT_EQ (small.getHeight(), 20);
    const auto again = library.getCloneThumbnail (r, 80, 80);
    EXPECT_EQ (again.getWidth(), 40);

    r.cSkin = "%REL%tg.jpg";
    r.cCompositedPath = "B.sa@y.tg";
    EXPECT_EQ (library.getCloneThumbnail (r, 10, 20).getWidth(), 10);
    r.cSkin = "amp_skin_unknown.png";
    EXPECT_TRUE (library.getCloneThumbnail (r, 10, 10).isValid());
}

// A skin a clone's metadata names, and a clone's own thumbnail, come
// through the bounded loader: one stating 40000 x 40000 with a matching
// checksum (6.4 GB once decoded) or a damaged one is told and left out, in
// a child process so that a loader that crashes fails here.
TEST_F (CloneLibraryTest, ASkinOrThumbnailPastTheBoundsOrDamagedIsToldAndLeftOut)
{
    using namespace qvtest::pictures;
    const auto png = makePng ({ 4, 4 });
    const auto header = pngChunks (png)[0];
    juce::MemoryBlock huge (static_cast<const char*> (png.getData()) + header.offset + 8, header.length);
    for (int i = 0; i < 8; ++i)
        static_cast<uint8_t*> (huge.getData())[i] = (uint8_t) (i % 4 == 2 ? 0x9c : i % 4 == 3 ? 0x40 : 0);
    const auto bomb = withPngChunkData (png, header, huge);
    const auto damaged = withByte (png, header.end() - 1, 0);
    put ("presets/customizations/tg_amps/Bomb.png", bomb);
    put ("presets/customizations/tg_amps/Damaged.png", damaged);

    const auto run = qvtest::runInChild ([&] {
        qvtest::AlertRecorder alerts;
        CloneLibrary library;
        std::string seen;
        for (const char* skin : { "tg_amps/Bomb.png", "tg_amps/Damaged.png" })
        {
            cloneCacheContents r;
            r.cSkin = skin;
            r.cCompositedPath = "One.tg";
            const auto thumbnail = library.getCloneThumbnail (r, 40, 40);
            seen += skin + std::string (" gives ") + std::to_string (thumbnail.getWidth()) + " x "
                    + std::to_string (thumbnail.getHeight()) + " of alpha "
                    + std::to_string (thumbnail.getPixelAt (20, 20).getAlpha()) + "\n";
        }
        seen += decodeCloneThumbnail (damaged.getData(), damaged.getSize()).isValid() ? "thumbnail decoded\n" : "";
        seen += std::to_string (decodeCloneThumbnail (png.getData(), png.getSize()).getWidth()) + "\n";
        for (const auto& text : alerts.texts())
            seen += text.fromLastOccurrenceOf ("/", false, false).toStdString() + "\n";
        return seen;
    });
    ASSERT_TRUE (run.returned) << run.describe();
    // The transparent pixel that stands for a skin left out, fitted.
    EXPECT_EQ (run.text, "tg_amps/Bomb.png gives 40 x 40 of alpha 0\n"
                         "tg_amps/Damaged.png gives 40 x 40 of alpha 0\n"
                         "4\n"
                         "Bomb.png: the image is 40000 x 40000 pixels, more than the 32 million pixels (65536 on a "
                         "side) an image may hold\n"
                         "Damaged.png: the PNG picture is damaged (IHDR: CRC error)\n");
}

// The listener hears of an invalidation through command message 1006, and
// a listener that went away is not called.
TEST_F (CloneLibraryTest, InvalidationReachesTheListener)
{
    struct Listener : juce::Component
    {
        int heard = 0;
        void handleCommandMessage (int id) override { heard += id == CloneLibrary::invalidatedCommand ? 1 : 0; }
    };
    CloneLibrary library;
    auto listener = std::make_unique<Listener>();
    library.setCloneLibraryListener (listener.get());
    library.invalidateCloneCache (false);
    qvtest::pumpMessages();
    EXPECT_EQ (listener->heard, 1);
    listener.reset();
    library.invalidateCloneCache (false);
    qvtest::pumpMessages();
}

TEST (CloneFileStamp, LocalTimeStamp)
{
    EXPECT_EQ (cloneFileStamp (juce::Time (2024, 0, 1, 0, 0, 0, 0, true)), 31536000);
    EXPECT_EQ (cloneFileStamp (juce::Time (2024, 0, 2, 0, 0, 1, 0, true)), 31536000 + 86400 + 1);
}

// The message thread scans and invalidates while another thread looks
// clones up, as the clone manager and a player loading from MIDI do.
TEST_F (CloneLibraryThreads, ScanAndLookup)
{
    populate();
    for (int i = 0; i < 20; ++i)
        put ("clones/many/C" + juce::String (i) + ".tg", cloneWithMeta ("name = C" + juce::String (i).toStdString()));
    CloneLibrary library;
    std::atomic<bool> stop { false };
    std::atomic<int> misses { 0 }, lookups { 0 };

    std::thread lookup ([&] {
        cloneCacheContents r;
        std::vector<cloneCacheContents> list;
        while (! stop)
        {
            if (! library.findCloneInfo ("Lead.tg", r) || r.cName != "Lead Amp")
                ++misses;
            library.listClones (true, true, true, list, false);
            ++lookups;
        }
    });
    std::thread scan ([&] {
        for (int i = 0; i < 30; ++i)
        {
            library.scanCloneLibrary (i % 3 == 0);
            library.invalidateCloneCache (i % 2 == 0);
            library.refreshCloneLibrary (false);
            cloneCacheContents r;
            r.cSkin = "%REL%tg.jpg";
            r.cCompositedPath = "Pack.sa@Crunch.tg";
            library.getCloneThumbnail (r, 16, 16);
        }
        stop = true;
    });
    scan.join();
    lookup.join();
    EXPECT_GT (lookups.load(), 0);
    EXPECT_EQ (misses.load(), 0);
    EXPECT_EQ (library.getRecords().size(), 27u);
}
