/*
 * Writes small archives with jSimpleArchiveCreate into a temporary folder and checks them twice
 * over: byte by byte at fixed offsets, and by opening them again with jSimpleArchive. Entries get
 * into the writer's queue through addFile or addFolder, or are pushed there directly when a test
 * needs a name or content that is awkward on disk. The archive is written when the writer is
 * destroyed, so the writers sit in inner blocks and the files are read after the closing brace.
 * The offsets in the checks spell out the layout: a 164-byte header, the directory records, then
 * the data.
 */
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/support/qvtestfiles.h"

#include <juce_cryptography/juce_cryptography.h>
#include <gtest/gtest.h>

namespace archive_writer_tests
{
namespace
{

namespace
{
int32_t le32 (const juce::MemoryBlock& b, size_t at)
{
    // The caller must keep at + 4 within the block, as nothing here checks it. The bytes are
    // combined unsigned, since shifting a high byte into the sign bit of an int is not portable;
    // 04 00 00 00 gives 4.
    const auto* p = static_cast<const uint8_t*> (b.getData()) + at;
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

std::string nameAt (const juce::MemoryBlock& b, size_t at, size_t field)
{
    // Reading stops at the first zero or after field bytes, so a name that fills its field without
    // a terminator does not run on into the numbers behind it.
    const auto* p = static_cast<const char*> (b.getData()) + at;
    return std::string (p, strnlen (p, field));
}

struct WriterTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;

    juce::MemoryBlock bytesOf (const juce::File& f)
    {
        // A file that cannot be loaded leaves the block empty. The size assertion in the layout
        // test therefore has to come before the reads at fixed offsets.
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }
};
}

TEST_F (WriterTest, DirectoryIsInReverseOrderWithDataRightAfterIt)
{
    const auto src = tmp.folder().getFullPathName();
    tmp.writeText ("a", "AAAA");
    tmp.writeText ("b", "BB");
    tmp.writeText ("c", "C");
    const auto out = tmp.file ("out/abc.sa");
    {
        jSimpleArchiveCreate w (out.getFullPathName());
        w.addFile (tmp.file ("a").getFullPathName(), src, {});
        w.addFile (tmp.file ("b").getFullPathName(), src, {});
        w.addFile (tmp.file ("c").getFullPathName(), src, {});
        EXPECT_FALSE (out.exists());   // nothing is written before the writer goes
    }

    const auto b = bytesOf (out);
    // Three records of 72 bytes and 4 + 2 + 1 bytes of data, 387 in total; an extra padding byte
    // anywhere would show here.
    ASSERT_EQ (b.getSize(), (size_t) (164 + 3 * 72 + 7));
    EXPECT_EQ (le32 (b, 0), 4);
    EXPECT_EQ (le32 (b, 4), 3);
    const char* expected[] = { "c", "b", "a" };
    const int sizes[] = { 1, 2, 4 };
    // The data starts at 164 + 216 = 380, and the offsets count from the start of the file: c at
    // 380, b at 381, a at 383.
    int offset = 164 + 3 * 72;
    for (int i = 0; i < 3; ++i)
    {
        const size_t rec = 164 + (size_t) i * 72;
        EXPECT_EQ (nameAt (b, rec, 60), expected[i]);
        // The name's field is checked up to byte 64 of the record, where the size begins, so stale
        // memory behind a short name would fail.
        for (size_t k = rec + strlen (expected[i]); k < rec + 64; ++k)
            EXPECT_EQ (static_cast<const uint8_t*> (b.getData())[k], 0) << k;
        EXPECT_EQ (le32 (b, rec + 64), sizes[i]);
        EXPECT_EQ (le32 (b, rec + 68), offset);
        offset += sizes[i];
    }
    EXPECT_EQ (std::string (static_cast<const char*> (b.getData()) + 164 + 216, 7), "CBBAAAA");

    // Header: zeros except the MD5 of everything from byte 164 on.
    const auto md5 = juce::MD5 (static_cast<const char*> (b.getData()) + 164, b.getSize() - 164).getRawChecksumData();
    EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (b.getData()) + 140, 16), md5);
    // Together with the loop below this covers the header around the checksum: bytes 8 to 139
    // before its 16 bytes, and 156 to 163 after them.
    for (size_t k = 8; k < 140; ++k)
        EXPECT_EQ (static_cast<const uint8_t*> (b.getData())[k], 0);
    for (size_t k = 156; k < 164; ++k)
        EXPECT_EQ (static_cast<const uint8_t*> (b.getData())[k], 0);
}

// A name of 57 bytes still goes into a version 4 record of 72 bytes, one of 58 turns the archive
// into version 3 with records of 264. There a name is cut to 249 bytes, but not inside a
// character: the straddling one would end at byte 250, so 248 bytes remain.
TEST_F (WriterTest, NameLengthChoosesTheVersion)
{
    struct Case
    {
        juce::String name;
        int version;
        juce::String stored;
    };
    const auto n57 = juce::String::repeatedString ("n", 57);
    const auto n58 = juce::String::repeatedString ("n", 58);
    const auto n300 = juce::String::repeatedString ("a", 300);
    // 248 ASCII bytes and a two-byte character straddling the 249-byte limit.
    const auto straddle = juce::String::repeatedString ("b", 248) + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")) + "tail";
    const std::vector<Case> cases {
        { n57, 4, n57 },
        { n58, 3, n58 },
        { n300, 3, n300.substring (0, 249) },
        { straddle, 3, straddle.substring (0, 248) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name.length());
        const auto out = tmp.file ("v.sa");
        {
            jSimpleArchiveCreate w (out.getFullPathName());
            // Goes straight to the queue, since a file with a 300-character name could not be
            // created on common file systems.
            w.getQueue().push_back ({ c.name, juce::MemoryBlock ("x", 1) });
        }
        const auto b = bytesOf (out);
        EXPECT_EQ (le32 (b, 0), c.version);
        const size_t field = c.version == 4 ? 60 : 252;
        EXPECT_EQ (juce::String::fromUTF8 (nameAt (b, 164, field).c_str()), c.stored);
        // The offset stands 8 bytes behind the name field, at 232 or 424, and with a single entry
        // it points right behind that record: 236 or 428.
        EXPECT_EQ (le32 (b, 164 + field + 8), 164 + (c.version == 4 ? 72 : 264));

        jSimpleArchive a (out.getFullPathName());
        ASSERT_EQ (a.getEntries().size(), 1u);
        EXPECT_EQ (a.getEntries()[0].name, c.stored);
    }
}

TEST_F (WriterTest, FoldersArePackedWithPrefixAndSkippedPaths)
{
    tmp.writeText ("Src/sub/p.vt", "p");
    tmp.writeText ("Src/meta.vt", "m");
    tmp.writeText ("Src/.svn/entries", "svn");
    tmp.writeText ("Src/x/.SVN/entries", "svn");
    tmp.writeText ("Src/drafts [nopack]/d.vt", "d");
    const auto out = tmp.file ("bank.sa");
    {
        jSimpleArchiveCreate w (out.getFullPathName());
        w.addFolder (tmp.file ("Src").getFullPathName(), "Bank");
    }
    // addFolder leaves its build number in the source folder itself, starting at 1, and the file
    // is packed along with the rest, as the names below show.
    EXPECT_EQ (tmp.file ("Src/buildnumber.txt").loadFileAsString(), "1");

    jSimpleArchive a (out.getFullPathName());
    juce::StringArray names;
    for (const auto& e : a.getEntries())
        names.add (e.name);
    // The order in which a folder is walked differs between systems, so the names are sorted
    // before they are compared.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Bank/buildnumber.txt", "Bank/meta.vt", "Bank/sub/p.vt" }));

    // addFile: base given with '\', prefix with a trailing separator.
    {
        jSimpleArchiveCreate w (out.getFullPathName());
        w.addFile (tmp.file ("Src/sub/p.vt").getFullPathName(),
                   tmp.file ("Src").getFullPathName().replaceCharacter ('/', '\\'), "Bank\\");
        ASSERT_EQ (w.getQueue().size(), 1u);
        EXPECT_EQ (w.getQueue()[0].name, "Bank/sub/p.vt");
        // A file that cannot be read still becomes an (empty) entry.
        w.addFile (tmp.file ("Src/missing.vt").getFullPathName(), tmp.file ("Src").getFullPathName(), {});
        ASSERT_EQ (w.getQueue().size(), 2u);
        EXPECT_EQ (w.getQueue()[1].data.getSize(), 0u);
    }
}

TEST_F (WriterTest, LastAddedDuplicateIsFoundAndRoundTripKeepsBytes)
{
    juce::MemoryBlock binary (1000);
    // Multiplying by 7 modulo 256 runs through all 256 byte values before it repeats, so zeros and
    // bytes above 127 are in the data.
    for (size_t i = 0; i < binary.getSize(); ++i)
        static_cast<uint8_t*> (binary.getData())[i] = (uint8_t) (i * 7);

    const auto out = tmp.file ("rt.sa");
    {
        jSimpleArchiveCreate w (out.getFullPathName());
        w.getQueue().push_back ({ "dup.txt", juce::MemoryBlock ("old", 3) });
        w.getQueue().push_back ({ "bin/data.bin", binary });
        // The directory is stored in reverse, which puts this record ahead of the older "dup.txt".
        // The lookup ignores case and must return this one.
        w.getQueue().push_back ({ "DUP.txt", juce::MemoryBlock ("new", 3) });
        w.getQueue().push_back ({ "empty", {} });
    }
    jSimpleArchive a (out.getFullPathName());
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.readEntryAsString ("dup.txt"), "new");
    juce::MemoryBlock back;
    EXPECT_TRUE (a.readEntry ("BIN/DATA.BIN", back));
    EXPECT_EQ (back, binary);
    EXPECT_TRUE (a.exists ("empty"));
}

TEST_F (WriterTest, WithoutDestinationOrWithAFolderInTheWayNothingIsWritten)
{
    tmp.writeText ("f.txt", "f");
    {
        jSimpleArchiveCreate w ({});
        w.addFile (tmp.file ("f.txt").getFullPathName(), tmp.folder().getFullPathName(), {});
    }
    // The one child is f.txt. A writer without a destination drops its queue when it goes.
    EXPECT_EQ (tmp.folder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A folder where the archive should go is left alone.
    tmp.file ("dir.sa").getChildFile ("inside.txt").create();
    // This writer has no destination of its own, so the explicit call below is its one attempt to
    // write, and its result can be checked.
    jSimpleArchiveCreate w ({});
    w.getQueue().push_back ({ "a", juce::MemoryBlock ("2", 1) });
    EXPECT_FALSE (w.writeArchive (tmp.file ("dir.sa").getFullPathName()));
    EXPECT_TRUE (tmp.file ("dir.sa/inside.txt").existsAsFile());
}
} // namespace
} // namespace archive_writer_tests
