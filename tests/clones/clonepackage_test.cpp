/*
 * Builds clone files byte by byte, some of them damaged on purpose, and checks what the package
 * readers, the package writers and the thumbnail decoder make of them. A package is the model's
 * bytes, then the data of the embedded files, then a trailer of 1260 bytes at the end of the file.
 * The small helpers read a block in memory through a stream, while the tests of the writers go
 * through real files and load them back. The rule checked throughout is that the model's bytes
 * come out of a rewrite unchanged, and that a refused write leaves the file as it was. The file
 * ends with tests of the limits on thumbnails and of the memory stream that the readers run on.
 */
#include "clones/clonefileaccess.h"
#include "clones/clonepackage.h"
#include "tests/clones/clonefiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <unistd.h>

using namespace kvtTG;
using namespace clonetest;

namespace clonepackagetest
{
// There is no bounds check: from + count must lie within the block.
std::vector<uint8_t> slice (const juce::MemoryBlock& b, size_t from, size_t count)
{
    const auto* p = static_cast<const uint8_t*> (b.getData()) + from;
    return std::vector<uint8_t> (p, p + count);
}

// ok says that the package could be read, not that both parts were found. A missing or refused
// entry leaves its vector empty while ok is still true.
struct Extracted
{
    bool ok = false;
    std::vector<uint8_t> png, meta;
};

Extracted extract (const juce::MemoryBlock& bytes)
{
    Extracted e;
    imemstream in (static_cast<const char*> (bytes.getData()), bytes.getSize());
    e.ok = extractCloneThumbnailAndMeta (in, (uint32_t) bytes.getSize(), e.png, e.meta);
    return e;
}

// Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one. After a failure the caller still gets the trailer, as far as it was
// filled.
ClonePackageTrailer trailerOf (const juce::MemoryBlock& bytes)
{
    ClonePackageTrailer t;
    imemstream in (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_TRUE (readClonePackageTrailer (in, (uint32_t) bytes.getSize(), t));
    return t;
}
} // namespace clonepackagetest

using namespace clonepackagetest;

// Trailers laid out by hand from the table, with the marker stored either
// scrambled or plain, read back by the stream reader and the file reader.
TEST (ClonePackageTrailer, HandWrittenTrailerReadsBack)
{
    qvtest::TempFolder folder;
    const auto meta = textBytes ("name = Lead\ntype = amp");
    const auto png = pngBytes (8, 6);
    for (const bool scrambled : { true, false })
    {
        SCOPED_TRACE (scrambled ? "scrambled marker" : "plain marker");
        // The odd size of 3001 puts the embedded data at an unaligned offset.
        const auto model = modelBytes (15, 3001);
        // Size and offset are given as 0 for entries that bring their own data. The helper then
        // lays them one after another behind the model, as the offsets checked below show.
        const auto bytes = handPackage (model, { { "meta.txt", 0, 0, meta }, { "thumbnail.png", 0, 0, png } },
                                        scrambled, 0, 0xcafe0001u);
        const auto got = extract (bytes);
        ASSERT_TRUE (got.ok);
        EXPECT_EQ (got.meta, meta);
        EXPECT_EQ (got.png, png);

        const auto t = trailerOf (bytes);
        EXPECT_EQ (t.status, 0);
        EXPECT_EQ (t.userWords[0], 0xcafe0001u);
        // The helper numbers its words in thousands, so word 15 holds 15000. This shows that words
        // beyond the first land in their places.
        EXPECT_EQ (t.userWords[15], 15000u);
        EXPECT_EQ (t.entries[0].dataOffset, 3001u);
        EXPECT_EQ (t.entries[1].dataOffset, 3001u + meta.size());
        EXPECT_STREQ (t.entries[1].fileName, "thumbnail.png");

        const auto file = folder.write ("c.tg", bytes);
        ClonePackageTrailer loaded;
        EXPECT_TRUE (loadClonePackageTrailer (file, loaded));
        EXPECT_EQ (loaded.status, 0);
        uint32_t modelSize = 0;
        EXPECT_TRUE (findClonePackageTrailer (file, modelSize));
        // Despite its name this is the position where the trailer starts. It counts the embedded
        // files too, so it is larger than the model's 3001 bytes.
        EXPECT_EQ (modelSize, bytes.getSize() - 1260);
        uint32_t version = 0;
        EXPECT_TRUE (isValidCloneFile (file, &version));
        EXPECT_EQ (version, 15u);
    }
}

// The reader by path and the import check over the cases of the status table.
TEST (ClonePackageTrailer, StatusCodesOfThePathReader)
{
    qvtest::TempFolder folder;
    const auto meta = textBytes ("name = x");
    // loads and status belong to loadClonePackageTrailer, found to findClonePackageTrailer and
    // valid to isValidCloneFile. They are listed separately because the three functions can
    // disagree about the same file.
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool loads;
        int32_t status;
        bool found;
        bool valid;
    };
    // A version 2 file has nothing to find, yet it loads with status 1 and is valid. The file
    // whose total is one short is the reverse: its trailer is found but neither loads nor counts
    // as valid. The cases of 1267 and 5000 bytes have the same version and no package, so the size
    // alone decides between status 4 and -1.
    const Case cases[] = {
        { "version 2, no package", modelBytes (2, 50000), true, 1, false, true },
        { "1267 bytes", modelBytes (15, 1267), false, 4, false, false },
        { "version 16", handPackage (modelBytes (16, 3000), { { "meta.txt", 0, 0, meta } }), false, 5, false, false },
        { "total one short", handPackage (modelBytes (15, 3000), { { "meta.txt", 0, 0, meta } }, true, -1), false, 6,
          true, false },
        { "no marker", modelBytes (15, 5000), false, -1, false, false },
        { "good", handPackage (modelBytes (3, 3000), { { "meta.txt", 0, 0, meta } }), true, 0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = folder.write ("s.tg", c.bytes);
        ClonePackageTrailer t;
        EXPECT_EQ (loadClonePackageTrailer (file, t), c.loads);
        EXPECT_EQ (t.status, c.status);
        uint32_t modelSize = 0;
        EXPECT_EQ (findClonePackageTrailer (file, modelSize), c.found);
        EXPECT_EQ (isValidCloneFile (file), c.valid);
    }
    ClonePackageTrailer t;
    EXPECT_FALSE (loadClonePackageTrailer (folder.file ("missing.tg"), t));
    // A missing file gives the same status as the 1267-byte one, so status 4 does not tell the two
    // apart.
    EXPECT_EQ (t.status, 4);
}

// Damaged entries are dropped one by one: the good entry still reads, the
// damaged one gives nothing, and rewriting the package never cuts into the
// model, whatever the damaged entry claims.
TEST (ClonePackageTrailer, DamagedEntriesRefusedWhileModelStaysIntact)
{
    qvtest::TempFolder folder;
    const auto meta = textBytes ("name = Kept");
    const auto png = pngBytes (4, 4);
    const size_t modelSize = 4000;
    const auto model = modelBytes (15, modelSize);
    const uint32_t metaOffset = (uint32_t) modelSize;
    const uint32_t end = metaOffset + (uint32_t) meta.size(); // where the trailer starts
    // 60 + 4 characters fill the 64 bytes of the name field and leave no room for the closing
    // zero.
    const std::string longName = std::string (60, 'x') + ".png"; // 64 bytes, no zero

    struct Case
    {
        const char* what;
        HandEntry bad;
    };
    // The two cases near 2^32 are chosen to wrap in 32-bit sums: 0xfffffff0 + 4000 becomes 3984
    // and 0xfffffff8 + 16 becomes 8, and both results look like positions inside the file. The
    // first case starts 20 bytes before the trailer but claims 40.
    const Case cases[] = {
        { "data past the trailer's start", { "t.png", 40, end - 20, {} } },
        { "size near 2^32", { "t.png", 0xfffffff0u, metaOffset, {} } },
        { "offset near 2^32", { "t.png", 16, 0xfffffff8u, {} } },
        { "overlapping the meta entry", { "t.png", 8, metaOffset + 2, {} } },
        { "offset inside the model", { "t.png", 64, 100, {} } },
        { "offset 0", { "t.png", 64, 0, {} } },
        { "name without its zero byte", { longName, 16, 200, {} } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto bytes = handPackage (model, { { "meta.txt", 0, 0, meta }, c.bad });
        const auto got = extract (bytes);
        ASSERT_TRUE (got.ok);
        EXPECT_EQ (got.meta, meta);
        const bool insideModel = std::string (c.what) == "offset inside the model";
        // An entry inside the file that overlaps nothing is readable (it is
        // only bytes); every other damaged entry gives nothing.
        EXPECT_EQ (got.png.empty(), ! insideModel);

        const auto file = folder.write ("d.tg", bytes);
        // The rewrite has to work out where the model ends while the damaged entry is still in the
        // trailer. Taking the lowest claimed offset would cut the model to 100 bytes in one case
        // and to nothing in another.
        ASSERT_TRUE (writeClonePackage (file, std::vector<PackageFile> { { "meta.txt", juce::MemoryBlock ("new", 3) },
                                                                         { "thumbnail.png", juce::MemoryBlock (png.data(), png.size()) } }));
        juce::MemoryBlock after;
        after = loadFile (file);
    ASSERT_FALSE (after.isEmpty());
        // Compares the full 4000 bytes, so a model that was cut or shifted shows up here.
        EXPECT_EQ (slice (after, 0, modelSize), qvtest::bytesOf (model));
        const auto reread = extract (after);
        ASSERT_TRUE (reread.ok);
        EXPECT_EQ (reread.meta, (std::vector<uint8_t> { 'n', 'e', 'w' }));
        EXPECT_EQ (reread.png, png);
    }
}

// Adds a folder that can be locked against writing to the shared folder fixture. A test may lock
// one folder, and TearDown unlocks it again even when the test stopped early.
struct ClonePackageUpdateTest : SharedFolderFixture
{
    // A read-only folder; the super-user needs the immutable flag for it.
    bool makeReadOnly (const juce::File& folder)
    {
        folder.setReadOnly (true, false);
        // Permission bits do not hold back the super-user. chattr can fail, for example on a file
        // system without that flag; immutable then stays false and the caller is told that the
        // folder is not locked.
        if (geteuid() == 0)
            immutable = std::system (("chattr +i '" + folder.getFullPathName() + "' 2>/dev/null").toRawUTF8()) == 0;
        // Recorded even if the lock did not take hold, because the permission bits have been
        // changed by now and need restoring.
        locked = folder;
        return geteuid() != 0 || immutable;
    }
    void TearDown() override
    {
        // The immutable flag has to go first, as permissions cannot be changed while it is set.
        // Both steps come before the base class's TearDown, which would otherwise meet a folder
        // whose contents cannot be removed.
        if (immutable)
            (void) std::system (("chattr -i '" + locked.getFullPathName() + "' 2>/dev/null").toRawUTF8());
        if (locked != juce::File())
            locked.setReadOnly (false, false);
        SharedFolderFixture::TearDown();
    }
    // An empty File means that nothing was locked, and TearDown then leaves permissions alone.
    juce::File locked;
    bool immutable = false;
};

// Rewriting a package keeps the model byte for byte and the cloning program's
// words, and lays the files out as model + meta + thumbnail + 1260.
TEST_F (ClonePackageUpdateTest, RoundTripKeepsModelBytes)
{
    const size_t modelSize = 7001;
    const auto model = modelBytes (15, modelSize);
    const auto original = handPackage (model, { { "meta.txt", 0, 0, textBytes ("name = Old") },
                                                { "thumbnail.png", 0, 0, pngBytes (3, 3) } },
                                       true, 0, 0xabcdef01u);
    const auto file = put ("clones/Lead.tg", original);

    ClonePackageUpdate update;
    // Clone paths are relative to the clones folder, so the file put at "clones/Lead.tg" is just
    // "Lead.tg" here.
    update.clonePath = "Lead.tg";
    update.meta = { { "name", "Lead" }, { "type", "amp" } };
    const auto png = pngBytes (16, 9);
    update.thumbnailData = juce::MemoryBlock (png.data(), png.size());
    // The second argument asks for the file to be renamed after a changed name. With false it
    // stays where it is, although the name goes from Old to Lead.
    ASSERT_TRUE (updateClonePackage (update, false));

    juce::MemoryBlock after;
    after = loadFile (file);
    ASSERT_FALSE (after.isEmpty());
    const auto metaText = makeCloneMetaText (update.meta);
    // The sum has no room for the old metadata and picture, so this also shows that the new files
    // replace the old ones instead of being added behind them.
    EXPECT_EQ (after.getSize(), modelSize + metaText.getSize() + png.size() + 1260);
    EXPECT_EQ (slice (after, 0, modelSize), qvtest::bytesOf (model));
    const auto t = trailerOf (after);
    EXPECT_STREQ (t.entries[0].fileName, "meta.txt");
    EXPECT_STREQ (t.entries[1].fileName, "thumbnail.png");
    // Just two files were written, so the third entry must be empty.
    EXPECT_EQ (t.entries[2].dataSize, 0u);
    // These words come from the original trailer: the first was passed to handPackage and word 7
    // is the helper's own 7000. A trailer built from nothing would lose them.
    EXPECT_EQ (t.userWords[0], 0xabcdef01u);
    EXPECT_EQ (t.userWords[7], 7000u);
    const auto got = extract (after);
    EXPECT_EQ (got.png, png);
    EXPECT_EQ (got.meta, qvtest::bytesOf (metaText));
    EXPECT_TRUE (isValidCloneFile (file));

    // Again, from a picture instead of bytes, and then with no thumbnail.
    update.thumbnailData.reset();
    // The bytes were reset first, so the picture is the only source the thumbnail can come from.
    update.thumbnailImage = juce::Image (juce::Image::ARGB, 5, 4, true);
    ASSERT_TRUE (updateClonePackage (update, false));
    update.thumbnailData.reset();
    update.thumbnailImage = {};
    // With neither bytes nor a picture the old thumbnail is dropped, not carried over. The size
    // below therefore has no term for it.
    ASSERT_TRUE (updateClonePackage (update, false));
    after = loadFile (file);
    ASSERT_FALSE (after.isEmpty());
    EXPECT_EQ (after.getSize(), modelSize + metaText.getSize() + 1260);
    EXPECT_EQ (slice (after, 0, modelSize), qvtest::bytesOf (model));
    EXPECT_TRUE (extract (after).png.empty());
}

TEST (ClonePackageWrite, MetaTextIsKeyEqualsValueLinesAndAZero)
{
    const auto text = makeCloneMetaText ({ { "name", "A b" }, { "type", "pedal" } });
    // The length is given because a string made from the literal alone would stop at the zero: 10
    // + 1 + 12 characters and the zero make 24. There is no line break after the last pair.
    const std::string expected ("name = A b\ntype = pedal\0", 24);
    EXPECT_EQ (std::string (static_cast<const char*> (text.getData()), text.getSize()), expected);
}

// A clone without a package gets one after all its bytes; versions that
// carry none, and files that are not there, are refused and left alone.
TEST (ClonePackageWrite, FilesWithoutTrailerAndOtherVersions)
{
    qvtest::TempFolder folder;
    // Version 9 may carry a package but has none yet, so all 2000 bytes count as the model and the
    // new data goes behind them.
    const auto model = modelBytes (9, 2000);
    const auto plain = folder.write ("p.tg", model);
    ASSERT_TRUE (writeClonePackage (plain, std::vector<PackageFile> { { "meta.txt", juce::MemoryBlock ("m", 1) } }));
    juce::MemoryBlock after;
    after = loadFile (plain);
    EXPECT_EQ (slice (after, 0, 2000), qvtest::bytesOf (model));
    EXPECT_EQ (extract (after).meta, (std::vector<uint8_t> { 'm' }));

    // At 5000 bytes the file is larger than the one accepted above, so it is the version and not
    // the size that gets it refused.
    const auto old = modelBytes (2, 5000);
    const auto v2 = folder.write ("v2.tg", old);
    juce::String problem;
    EXPECT_FALSE (writeClonePackage (v2, std::vector<PackageFile> { { "meta.txt", juce::MemoryBlock ("m", 1) } }, &problem));
    EXPECT_TRUE (problem.isNotEmpty());
    EXPECT_EQ (bytesOfFile (v2), qvtest::bytesOf (old));
    EXPECT_FALSE (writeClonePackage (folder.file ("none.tg"), std::vector<PackageFile> {}));
    // The refused write must not leave a new file behind either.
    EXPECT_FALSE (folder.file ("none.tg").exists());

    // A trailer whose total is wrong is damaged: nothing is written.
    const auto damaged = handPackage (modelBytes (15, 3000), { { "meta.txt", 0, 0, textBytes ("x") } }, true, 5);
    const auto d = folder.write ("d.tg", damaged);
    EXPECT_FALSE (writeClonePackage (d, std::vector<PackageFile> { { "meta.txt", juce::MemoryBlock ("m", 1) } }));
    EXPECT_EQ (bytesOfFile (d), qvtest::bytesOf (damaged));
}

// Names are cut to 63 bytes; files past the sixteenth are left out without
// touching the sixteen recorded; the path form reads the listed files.
TEST (ClonePackageWrite, LongNamesAndMoreThanSixteenFiles)
{
    qvtest::TempFolder folder;
    const auto clone = folder.write ("c.tg", modelBytes (15, 1500));
    std::vector<PackageFile> files;
    // The sizes run from 32 to 49 bytes, a different one for each file, so a size identifies its
    // file: entry 15 must hold 32 + 15 = 47.
    for (int i = 0; i < 18; ++i)
        files.push_back ({ "f" + juce::String (i) + ".bin", juce::MemoryBlock (32 + (size_t) i, true) });
    // 66 + 4 = 70 characters. The cut to 63 takes the whole extension with it and leaves the last
    // byte of the field for the zero.
    files[0].name = juce::String::repeatedString ("n", 66) + ".txt";
    ASSERT_TRUE (writeClonePackage (clone, files));
    juce::MemoryBlock after;
    after = loadFile (clone);
    const auto t = trailerOf (after);
    EXPECT_EQ (std::string (t.entries[0].fileName), std::string (63, 'n'));
    EXPECT_STREQ (t.entries[15].fileName, "f15.bin");
    EXPECT_EQ (t.entries[15].dataSize, 47u);
    // The written entries must pass the checks that sort out damaged ones, and all sixteen do.
    const auto usable = usablePackageEntries (t, t.totalSize);
    EXPECT_EQ (std::count (usable.begin(), usable.end(), true), 16);

    folder.write ("meta.txt", juce::MemoryBlock ("k = v", 5));
    const auto thumb = pngBytes (2, 2);
    folder.write ("thumbnail.png", juce::MemoryBlock (thumb.data(), thumb.size()));
    // This second write starts from a file that already has a package. Its sixteen entries give
    // way to the two listed files: 1500 bytes of model, 5 of text, the picture and the trailer.
    ASSERT_TRUE (writeClonePackage (clone, juce::StringArray { folder.file ("meta.txt").getFullPathName(),
                                                               folder.file ("thumbnail.png").getFullPathName() }));
    after = loadFile (clone);
    EXPECT_EQ (after.getSize(), 1500 + 5 + thumb.size() + 1260);
    EXPECT_EQ (extract (after).png, thumb);
}

// A write that cannot replace the file answers false and leaves it as it was.
TEST_F (ClonePackageUpdateTest, FailedWriteAnswersFalseAndKeepsTheOldFile)
{
    const auto original = cloneWithMeta ("name = Old", true);
    const auto file = put ("clones/locked/Lead.tg", original);
    // The lock comes after the file is in place, since putting it there needs a writable folder.
    if (! makeReadOnly (file.getParentDirectory()))
        GTEST_SKIP() << "this file system cannot make a folder read-only for the super-user";

    // Only the folder is locked, not the file in it. Replacing a file with a newly written one
    // needs write access to the folder, and that is the step that fails here.
    EXPECT_FALSE (writeClonePackage (file, std::vector<PackageFile> { { "meta.txt", juce::MemoryBlock ("m", 1) } }));
    ClonePackageUpdate update;
    update.clonePath = "locked/Lead.tg";
    update.meta = { { "name", "New" } };
    EXPECT_FALSE (updateClonePackage (update, true));
    // The metadata has a new name and renaming was asked for, but the path must go on naming the
    // file that still exists.
    EXPECT_EQ (update.clonePath, "locked/Lead.tg");
    EXPECT_EQ (bytesOfFile (file), qvtest::bytesOf (original));
}

TEST_F (ClonePackageUpdateTest, PackedClonesAreRefused)
{
    const auto original = cloneWithMeta ("name = Old");
    const auto file = put ("clones/Pack.tg", original);
    ClonePackageUpdate update;
    update.clonePath = "Pack.tg";
    update.meta = { { "name", "New" } };
    // The file itself is an ordinary one in the clones folder, so this flag is the only reason for
    // the refusal.
    update.isPacked = true;
    EXPECT_FALSE (updateClonePackage (update, true));
    EXPECT_EQ (bytesOfFile (file), qvtest::bytesOf (original));
    // A refused update must not leave its metadata as a loose file beside the clone either.
    EXPECT_FALSE (shared.file ("clones/meta.txt").exists());
}

// A changed name renames the file in its folder with the six characters
// replaced, numbering when taken; an unchanged name keeps the file name.
TEST_F (ClonePackageUpdateTest, RenamesAfterAChangedName)
{
    put ("clones/amps/Old.tg", cloneWithMeta ("name = Old"));
    put ("clones/amps/Other.tg", cloneWithMeta ("name = Other"));

    ClonePackageUpdate first;
    first.clonePath = "amps/Old.tg";
    // The slash and the question mark both become underscores. A slash left in the name would
    // point into another folder.
    first.meta = { { "name", "New/Lead?" } };
    ASSERT_TRUE (updateClonePackage (first, true));
    EXPECT_EQ (first.clonePath, "amps/New_Lead_.tg");
    EXPECT_FALSE (shared.file ("clones/amps/Old.tg").exists());

    ClonePackageUpdate second;
    second.clonePath = "amps/Other.tg";
    // The asterisk and the final dot are replaced as well, so this different name also ends up as
    // "New_Lead_". That file exists by now, hence the " (2)".
    second.meta = { { "name", "New*Lead." } };
    ASSERT_TRUE (updateClonePackage (second, true));
    EXPECT_EQ (second.clonePath, "amps/New_Lead_ (2).tg");

    // Same name as before: rewritten in place.
    ASSERT_TRUE (updateClonePackage (first, true));
    EXPECT_EQ (first.clonePath, "amps/New_Lead_.tg");
    // Without renaming the name only goes into the metadata.
    first.meta["name"] = "Third";
    ASSERT_TRUE (updateClonePackage (first, false));
    EXPECT_TRUE (shared.file ("clones/amps/New_Lead_.tg").existsAsFile());
}

// A clone of a pack folder takes its skin from the pack: "sc.jpg" before
// "sc.png" for super clones.
TEST_F (ClonePackageUpdateTest, PackFolderSkin)
{
    // Packs lie beside the clones folder, which is why the clone path below climbs out of it with
    // "..".
    put ("clones_packed/Prod/Morph.sc", cloneWithMeta ("name = M"));
    // There is no "sc.jpg", so the search has to go on to "sc.png". "tg.jpg" is there to show that
    // an .sc clone does not take the skin meant for the other kind. One byte of content will do,
    // as only the names matter here.
    put ("clones_packed/Prod/sc.png", juce::MemoryBlock ("x", 1));
    put ("clones_packed/Prod/tg.jpg", juce::MemoryBlock ("x", 1));
    ClonePackageUpdate update;
    update.clonePath = "../clones_packed/Prod/Morph.sc";
    update.meta = { { "skin", "tg_amps/Default V2.jpg" } };
    ASSERT_TRUE (updateClonePackage (update, false));
    // The update replaces the caller's own skin entry too, so the map in memory and the metadata
    // in the file, read back below, agree.
    EXPECT_EQ (update.meta["skin"], "%REL%sc.png");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (readCloneBytes (update.clonePath, bytes));
    juce::Image image;
    juce::MemoryBlock png;
    CloneMetadata meta;
    extractCloneEmbeddedFiles (bytes, image, png, meta);
    EXPECT_EQ (meta["skin"], "%REL%sc.png");
}

// Thumbnails are decoded only when they are PNG, at most 1 MB and 2048
// pixels a side.
TEST (CloneThumbnail, DecodedOnlyWithinLimits)
{
    const auto small = pngBytes (8, 6);
    const auto image = decodeCloneThumbnail (small.data(), small.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 8);
    EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

    // One pixel over the limit on one side and a single pixel on the other: the picture is tiny in
    // bytes, so only the check of the sides can refuse it.
    const auto wide = pngBytes (2049, 1);
    EXPECT_FALSE (decodeCloneThumbnail (wide.data(), wide.size()).isValid());
    const auto tall = pngBytes (1, 2049);
    EXPECT_FALSE (decodeCloneThumbnail (tall.data(), tall.size()).isValid());
    const auto edge = pngBytes (2048, 1);
    EXPECT_TRUE (decodeCloneThumbnail (edge.data(), edge.size()).isValid());

    auto big = small;
    // Zeros after the valid 8 x 6 picture bring it one byte over the limit. The picture itself is
    // unchanged, so the refusal comes from the byte count.
    big.resize (maxThumbnailBytes + 1, 0);
    EXPECT_FALSE (decodeCloneThumbnail (big.data(), big.size()).isValid());
    const auto jpeg = jpegBytes (4, 4);
    EXPECT_FALSE (decodeCloneThumbnail (jpeg.getData(), jpeg.getSize()).isValid());
    // Twenty bytes end right after the width in the PNG header, so the height cannot be read.
    EXPECT_FALSE (decodeCloneThumbnail (small.data(), 20).isValid());

    // A PNG header that claims a huge picture is not handed to the decoder.
    auto lying = small;
    // Byte 16 is the highest byte of the big-endian width, which turns 8 into 0x7f000008, over two
    // thousand million pixels.
    lying[16] = 0x7f;
    EXPECT_FALSE (decodeCloneThumbnail (lying.data(), lying.size()).isValid());
}

// The memory stream reads its block and refuses seeks outside it, leaving
// its position where it was.
TEST (CloneMemoryStream, SeeksStayInsideTheBlock)
{
    const char data[] = "0123456789";
    // The array has 11 bytes with its closing zero. Passing 10 puts the end right after the '9'.
    imemstream in (data, 10);
    char c = 0;
    in.seekg (4);
    in.get (c);
    EXPECT_EQ (c, '4');
    in.seekg (-2, std::ios_base::end);
    in.get (c);
    EXPECT_EQ (c, '8');
    // Reading the '8' moved the position to 9, so three back is 6.
    in.seekg (-3, std::ios_base::cur);
    EXPECT_EQ ((int) in.tellg(), 6);

    // The large offsets are aimed at the arithmetic of the bounds check. 2^40 cut to 32 bits would
    // be 0 and pass as no move at all, and the largest offset added to the end position of 10
    // overflows.
    for (const auto& [offset, dir] : { std::pair<std::streamoff, std::ios_base::seekdir> { 11, std::ios_base::beg },
                                       { -1, std::ios_base::beg },
                                       { 1, std::ios_base::end },
                                       { -11, std::ios_base::end },
                                       { (std::streamoff) 1 << 40, std::ios_base::cur },
                                       { std::numeric_limits<std::streamoff>::max(), std::ios_base::end },
                                       { std::numeric_limits<std::streamoff>::min(), std::ios_base::cur } })
    {
        // A stream in a failed state ignores further seeks, so the error of the round before has
        // to be cleared first.
        in.clear();
        in.seekg (6);
        in.seekg (offset, dir);
        EXPECT_TRUE (in.fail());
        // tellg answers -1 while the stream is failed, so the error is cleared before the position
        // is checked.
        in.clear();
        EXPECT_EQ ((int) in.tellg(), 6);
    }
    // The end itself is a valid position; only reading from there fails.
    in.seekg (10);
    EXPECT_FALSE (in.fail());
    EXPECT_EQ (in.get(), std::char_traits<char>::eof());

    // A block past which a trailer's offsets point reads nothing.
    std::vector<uint8_t> png, meta;
    imemstream tiny (data, 10);
    // The claimed 5000 bytes are enough for a trailer but the block has 10, so the reader must
    // notice that its seek or read failed instead of relying on the size it was given.
    EXPECT_FALSE (extractCloneThumbnailAndMeta (tiny, 5000, png, meta));
}
