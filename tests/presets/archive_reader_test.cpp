/*
 * Checks reading and extracting with jSimpleArchive and jSimpleArchiveDirectory against archives
 * that the tests lay out record by record. The usual path is a list of rawsa::Record, turned into
 * bytes by rawsa::build, written to the test's temporary folder by put and opened by its full
 * path; entryText then reads an entry back through its stream. Records can override their offset
 * and size, which is how damaged, overlapping and reversed layouts are made. The failure notice,
 * the path rule and the open asker are state outside the fixture, so tests reset them around their
 * use. The later tests turn from lookup and fallback chains to what extraction may write and to
 * plain folders read through the same interface.
 */
#include "presets/archivepathpolicy.h"
#include "presets/simplearchive.h"
#include "tests/presets/rawarchive.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/xmltrees.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace archive_reader_tests
{
namespace
{

namespace
{
juce::String entryText (const jSimpleArchive& a, const juce::String& name)
{
    auto s = a.createInputStream (name);
    return s == nullptr ? juce::String ("<none>") : s->readEntireStreamAsString();
}

// GoogleTest builds a new fixture for each test, so files and recorded alerts start fresh every
// time, while the once-per-process failure notice has to be reset by hand.
struct ReaderTest : ::testing::Test
{
    qvtest::TempFolder tmp;
    qvtest::AlertRecorder alerts;

    // Without this reset, a test that expects an alert would depend on whether an earlier test in
    // the same process had already used up the notice.
    void SetUp() override { qv::resetArchiveFailureNoticeForTesting(); }

    // Returns the full path of the written file, so a call can stand directly in an archive's
    // constructor.
    juce::String put (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        return tmp.write (name, bytes).getFullPathName();
    }
};
}

// The records say where their data lies, and the reader must go by that instead of adding up sizes
// in directory order. All four versions run through the same layout, with the header and record
// sizes taken from rawsa.
TEST_F (ReaderTest, ReadsEveryVersionAtTheOffsetsItsRecordsGive)
{
    for (int version = 1; version <= 4; ++version)
    {
        SCOPED_TRACE (version);
        // Data placed in the reverse order of the records, so offsets matter.
        std::vector<rawsa::Record> recs (2);
        recs[0].name = "gui_pedal.xml";
        recs[1].name = "pics/knob.png";
        // The first byte after a directory of two records, which is where the data begins.
        const auto start = rawsa::directoryStart (version) + 2 * rawsa::recordSize (version);
        recs[0].overrideOffset = true;
        recs[0].offset = start + 5;
        recs[0].overrideSize = true;
        recs[0].size = 3;
        recs[1].overrideOffset = true;
        recs[1].offset = start;
        recs[1].overrideSize = true;
        recs[1].size = 5;
        // All eight bytes hang on the first record, but the overrides split them: "PEDAL" is the 5
        // bytes at start and belongs to the second record, "xml" is the 3 bytes at start + 5 and
        // belongs to the first. A reader that ignored the offsets would swap or shift the texts.
        recs[0].data = "PEDALxml";

        jSimpleArchive a (put ("v" + juce::String (version) + ".sa", rawsa::build (version, recs)));
        EXPECT_FALSE (a.hasFailed());
        EXPECT_TRUE (a.isValid());
        EXPECT_EQ (a.getVersion(), version);
        ASSERT_EQ (a.getEntries().size(), 2u);
        EXPECT_EQ (a.getEntries()[0].name, "gui_pedal.xml");
        EXPECT_EQ (a.getEntries()[1].offset, start);
        EXPECT_EQ (entryText (a, "gui_pedal.xml"), "xml");
        EXPECT_EQ (entryText (a, "pics/knob.png"), "PEDAL");
    }
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ReaderTest, LongNamesOfVersionThreeAndFieldEnds)
{
    std::vector<rawsa::Record> v3 (1);
    // 210 bytes in total, far more than the 60 that fill a version 4 name field. The lookup below
    // uses capitals, so ignoring case has to work over the long name too.
    v3[0].name = std::string (200, 'n') + "/entry.txt";
    v3[0].data = "long";
    jSimpleArchive a (put ("v3.sa", rawsa::build (3, v3)));
    EXPECT_EQ (entryText (a, juce::String (std::string (200, 'N')) + "/ENTRY.TXT"), "long");

    // A name field without a zero byte ends at the field's end.
    std::vector<rawsa::Record> v4 (1);
    v4[0].name = std::string (60, 'x');
    v4[0].data = "full";
    jSimpleArchive b (put ("v4.sa", rawsa::build (4, v4)));
    ASSERT_EQ (b.getEntries().size(), 1u);
    EXPECT_EQ (b.getEntries()[0].name, juce::String (std::string (60, 'x')));

    // UTF-8 names decode; malformed bytes do not stop the reader.
    std::vector<rawsa::Record> u (2);
    // The name is "café/Ω.txt" in UTF-8. It is looked up as "CAFÉ/ω.txt", so case is ignored
    // beyond ASCII and in both directions.
    u[0].name = "caf\xc3\xa9/\xce\xa9.txt";
    u[0].data = "utf";
    // 0xc3 opens a two-byte sequence but 0x28 can't continue it, and 0xff occurs nowhere in UTF-8.
    // Only the readable start of the name is checked afterwards, which leaves open how the bad
    // bytes are shown.
    u[1].name = "bad\xc3\x28\xff";
    u[1].data = "bad";
    jSimpleArchive c (put ("u.sa", rawsa::build (4, u)));
    EXPECT_EQ (entryText (c, juce::CharPointer_UTF8 ("CAF\xc3\x89/\xcf\x89.txt")), "utf");
    ASSERT_EQ (c.getEntries().size(), 2u);
    EXPECT_TRUE (c.getEntries()[1].name.startsWith ("bad"));
}

TEST_F (ReaderTest, EmptyArchiveOpensButIsNotValid)
{
    // Failing and being valid are not opposites: a well-formed archive without entries has not
    // failed, yet isValid is false because there is nothing in it. Code that needs to know whether
    // the file could be read must ask hasFailed.
    jSimpleArchive a (put ("empty.sa", rawsa::build (4, {})));
    EXPECT_FALSE (a.hasFailed());
    EXPECT_FALSE (a.isValid());
    EXPECT_EQ (a.getPath(), tmp.file ("empty.sa").getFullPathName());

    jSimpleArchive missing (tmp.file ("nothere.sa").getFullPathName());
    EXPECT_TRUE (missing.hasFailed());
    EXPECT_FALSE (missing.isValid());
    EXPECT_TRUE (alerts.texts().empty());   // a missing file is not reported
}

TEST_F (ReaderTest, FailureNoticeOncePerProcessAndOnlyForSaFiles)
{
    // The layout of version 4 with 5 as its version number, one past the last version that is
    // read.
    const auto v5 = rawsa::build (4, {}, -1, 5);
    {
        // The extension in capitals still counts as .sa. The second failure stays silent because
        // the first has used the notice, so the single alert names First.SA.
        jSimpleArchive bad (put ("First.SA", v5));
        EXPECT_TRUE (bad.hasFailed());
        jSimpleArchive second (put ("second.sa", v5));
        EXPECT_TRUE (second.hasFailed());
    }
    const auto texts = alerts.texts();
    ASSERT_EQ (texts.size(), 1u);
    EXPECT_EQ (texts[0], "Failed to open First.SA\n\nThe program may not function properly until these files are restored.");
    EXPECT_EQ (alerts.titles()[0], "Quorvane");

    // The notice must be armed again here, or the silence of the .dat files would prove nothing.
    qv::resetArchiveFailureNoticeForTesting();
    alerts.clear();
    jSimpleArchive dat (put ("bad.dat", v5));
    EXPECT_TRUE (dat.hasFailed());
    // Two bytes end inside the four-byte version number, so even that can't be read whole.
    jSimpleArchive tiny (put ("short.dat", juce::MemoryBlock ("\x01\x00", 2)));
    EXPECT_TRUE (tiny.hasFailed());
    EXPECT_TRUE (alerts.texts().empty());
}

TEST_F (ReaderTest, DamagedDirectoriesAreRefusedBeforeAnythingIsAllocated)
{
    std::vector<rawsa::Record> one (1);
    one[0].name = "a.txt";
    one[0].data = "abc";

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };
    std::vector<Case> cases;
    // The third argument replaces the record count. A thousand records of 72 bytes would need
    // 72,000 bytes, while this file holds one record and three bytes of data.
    cases.push_back ({ "count past the end", rawsa::build (4, one, 1000) });
    // Multiplied by the record size, this count no longer fits in 32 bits, so a bounds check made
    // in 32-bit arithmetic could wrap round and let it pass.
    cases.push_back ({ "huge count", rawsa::build (4, one, 0x7fffffff) });
    cases.push_back ({ "huge count v3", rawsa::build (3, one, 0x7ffffff0) });
    {
        auto cut = rawsa::build (4, one);
        // The header takes 164 bytes and a record 72, so the file stops 32 bytes short of the
        // record's end.
        cut.setSize (164 + 40);   // ends inside the only record
        cases.push_back ({ "cut in the directory", cut });
    }
    {
        auto cut = rawsa::build (2, one);
        cut.setSize (60);   // ends inside the header
        cases.push_back ({ "cut in the header", cut });
    }
    {
        juce::MemoryBlock garbage (4096);
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        juce::Random r (7);
        r.fillBitsRandomly (garbage.getData(), garbage.getSize());
        // The first four bytes are set to 4 in little-endian order, which takes the reader past
        // the version check and on to a random count and random records.
        static_cast<uint8_t*> (garbage.getData())[0] = 4;
        static_cast<uint8_t*> (garbage.getData())[1] = 0;
        static_cast<uint8_t*> (garbage.getData())[2] = 0;
        static_cast<uint8_t*> (garbage.getData())[3] = 0;
        cases.push_back ({ "garbage after a good version", garbage });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case needs the notice armed again, since the checks below expect exactly one alert
        // for every archive that fails.
        qv::resetArchiveFailureNoticeForTesting();
        alerts.clear();
        const auto t0 = std::chrono::steady_clock::now();
        jSimpleArchive a (put ("damaged.sa", c.bytes));
        // Random bytes may happen to form a directory that is accepted. Then the entries must at
        // least fit in the file at 72 bytes each, which allows no more than 56 of them in 4096
        // bytes.
        EXPECT_TRUE (a.hasFailed() || a.getEntries().size() * 72 <= c.bytes.getSize());
        // A generous limit that catches a reader walking through a count of two thousand million
        // records.
        EXPECT_LT (std::chrono::steady_clock::now() - t0, std::chrono::seconds (1));
        if (a.hasFailed())
        {
            ASSERT_EQ (alerts.texts().size(), 1u);
            EXPECT_TRUE (alerts.texts()[0].startsWith ("Failed to open damaged.sa"));
            // A failed archive still answers lookups, with null.
            EXPECT_EQ (a.createInputStream ("a.txt"), nullptr);
        }
        // Reading every entry of whatever was accepted must be safe.
        for (const auto& e : a.getEntries())
            a.createInputStream (e.name);
    }
}

TEST_F (ReaderTest, EntriesReachingPastTheEndGiveTheBytesThatExist)
{
    std::vector<rawsa::Record> recs (4);
    recs[0].name = "past.txt";
    recs[0].data = "abcdef";
    recs[0].overrideSize = true;
    // The record claims 1 GB but only six bytes follow up to the end of the file, so the stream is
    // cut to "abcdef".
    recs[0].size = 1 << 30;
    recs[1].name = "beyond.txt";
    recs[1].overrideOffset = true;
    recs[1].offset = 1 << 30;
    recs[1].overrideSize = true;
    recs[1].size = 10;
    recs[2].name = "negative.txt";
    recs[2].overrideOffset = true;
    // A negative offset must not be used as a position, neither before the start of the file nor,
    // read as unsigned, far behind it.
    recs[2].offset = -50;
    recs[2].overrideSize = true;
    recs[2].size = 10;
    recs[3].name = "negsize.txt";
    recs[3].overrideSize = true;
    recs[3].size = -1;
    jSimpleArchive a (put ("past.sa", rawsa::build (4, recs)));
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (entryText (a, "past.txt"), "abcdef");
    // These three give an empty stream, not a null one: the entry exists in the directory even
    // though none of its bytes can be read.
    EXPECT_EQ (entryText (a, "beyond.txt"), "");
    EXPECT_EQ (entryText (a, "negative.txt"), "");
    EXPECT_EQ (entryText (a, "negsize.txt"), "");
}

TEST_F (ReaderTest, LookupIgnoresCaseAndTheFirstOfTwoNamesWins)
{
    std::vector<rawsa::Record> recs (3);
    recs[0].name = "gui_pedal.xml";
    recs[0].data = "first";
    recs[1].name = "GUI_Pedal.xml";
    recs[1].data = "second";
    recs[2].name = "pics/knob.png";
    recs[2].data = "knob";
    jSimpleArchive a (put ("dup.sa", rawsa::build (4, recs)));

    EXPECT_EQ (entryText (a, "GUI_PEDAL.XML"), "first");
    // The two lookups differ on backslashes: exists accepts them as separators, while
    // createInputStream finds no such name. A true answer from exists therefore doesn't promise a
    // stream for the same spelling.
    EXPECT_EQ (a.createInputStream ("pics\\knob.png"), nullptr);
    EXPECT_TRUE (a.exists ("pics\\knob.png"));
    EXPECT_TRUE (a.exists ("PICS/KNOB.PNG"));
    EXPECT_FALSE (a.exists ("pics/knob"));

    juce::StringArray found;
    a.findEntries ("*.XML", found, false);
    // The second spelling is left out of listings as well, so a name found here leads to the same
    // entry that a lookup would open.
    EXPECT_EQ (found, juce::StringArray ("gui_pedal.xml"));
    found.clear();
    a.findEntries ("p?cs*", found, false);   // '*' runs across '/'
    EXPECT_EQ (found, juce::StringArray ("pics/knob.png"));

    // The order of the names asked for decides, not the order in the archive: gui_pedal.xml is the
    // first record, but pics/knob.png is the first of these names that exists.
    auto first = a.createInputStreamForFirst ({ "missing.txt", "pics/knob.png", "gui_pedal.xml" });
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->readEntireStreamAsString(), "knob");
    EXPECT_EQ (a.createInputStreamForFirst ({ "x", "y" }), nullptr);
}

TEST_F (ReaderTest, FallbackChainAnswersInOrder)
{
    auto make = [this] (const char* file, std::vector<std::pair<std::string, std::string>> items)
    {
        std::vector<rawsa::Record> recs;
        for (auto& [n, d] : items)
        {
            rawsa::Record r;
            r.name = n;
            r.data = d;
            recs.push_back (r);
        }
        return put (file, rawsa::build (4, recs));
    };

    jSimpleArchive a (make ("a.sa", { { "one.png", "A1" }, { "shared.png", "A" } }));
    // Allocated on the heap because setFallback below is told to take ownership. The archives on
    // the stack are passed with false and stay owned by the test.
    auto* b = new jSimpleArchive (make ("b.sa", { { "two.png", "B2" }, { "SHARED.png", "B" } }));
    jSimpleArchive c (make ("c.sa", { { "three.png", "C3" }, { "x/shared.png", "C" } }));

    a.setFallback (b, true);
    // Appending walks to the end of the chain, so c becomes the fallback of b and the order of
    // answers is a, b, c.
    a.appendFallback (&c, false);
    EXPECT_EQ (a.getFallback(), b);
    EXPECT_EQ (b->getFallback(), &c);

    jSimpleArchive other (make ("o.sa", { { "o", "o" } }));
    a.setFallback (&other, false);   // ignored: a already has one
    EXPECT_EQ (a.getFallback(), b);

    EXPECT_TRUE (a.exists ("three.png"));
    EXPECT_EQ (entryText (a, "Three.PNG"), "C3");
    EXPECT_EQ (entryText (a, "shared.png"), "A");
    EXPECT_EQ (entryText (a, "nope"), "<none>");

    juce::StringArray found;
    a.findEntries ("*.png", found, false);
    // Matches come in chain order. SHARED.png of b is missing because it equals shared.png of a
    // when case is ignored, while x/shared.png has a different full name and stays.
    EXPECT_EQ (found, juce::StringArray ({ "one.png", "shared.png", "two.png", "three.png", "x/shared.png" }));

    // A loop back into the chain is refused rather than hanging every lookup.
    c.setFallback (&a, false);
    EXPECT_EQ (c.getFallback(), nullptr);

    juce::StringArray tops;
    c.getTopLevelFolders (tops);
    EXPECT_EQ (tops, juce::StringArray ("x"));
}

TEST_F (ReaderTest, PathQuestionIsAskedAndCancelLeavesTheArchiveUnopened)
{
    std::vector<rawsa::Record> recs (1);
    recs[0].name = "e.txt";
    recs[0].data = "e";
    // The '#' is legal in a POSIX file name but not under the Windows rule, which is set further
    // down to make the question appear.
    const auto odd = put ("odd#name.sa", rawsa::build (4, recs));
    const auto plain = put ("plain.sa", rawsa::build (4, recs));

    // The platform rule finds nothing illegal in a POSIX path.
    {
        jSimpleArchive a (odd);
        EXPECT_TRUE (a.isValid());
    }

    std::vector<qv::ArchiveOpenQuestion> asked;
    bool answer = false;
    qv::setArchivePathRule (qv::windowsLegalPathForm);
    // The asker captures locals by reference and lets the test switch its answer between calls.
    qv::setArchiveOpenAsker ([&] (const qv::ArchiveOpenQuestion& q) { asked.push_back (q); return answer; });

    jSimpleArchive a;
    a.open (odd);
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Quorvane");
    EXPECT_EQ (asked[0].text, "File: " + odd + "\nmay have illegal characters: # Do you want to open anyway?");
    EXPECT_EQ (asked[0].openButton, "Open anyway");
    EXPECT_EQ (asked[0].cancelButton, "Cancel");
    // Cancelling counts neither as opened nor as failed: the path stays empty, and the same object
    // can be opened again with another path.
    EXPECT_TRUE (a.getPath().isEmpty());
    EXPECT_FALSE (a.hasFailed());

    a.open (plain);   // still unopened, so another path works
    EXPECT_EQ (a.getPath(), plain);
    EXPECT_TRUE (a.isValid());

    answer = true;
    jSimpleArchive b (odd);
    EXPECT_EQ (b.getPath(), odd);   // used unchanged
    EXPECT_TRUE (b.isValid());

    // Never asked off the message thread: the answer there is "Cancel".
    asked.clear();
    std::unique_ptr<jSimpleArchive> offThread;
    // The answer is still true here, so a question asked from this thread would have opened the
    // archive. The empty path shows that nothing was asked and nothing opened.
    std::thread t ([&] { offThread = std::make_unique<jSimpleArchive> (odd); });
    t.join();
    EXPECT_TRUE (asked.empty());
    EXPECT_TRUE (offThread->getPath().isEmpty());

    // Both hooks outlive the test unless cleared, and the asker would then refer to locals that
    // are gone.
    qv::setArchivePathRule ({});
    qv::setArchiveOpenAsker ({});

    // The drive's colon is kept while the later one is dropped with the other illegal characters,
    // which leaves just the letters a to m. A path that is too long is cut to 1024 characters.
    EXPECT_EQ (qv::windowsLegalPathForm ("C:\\a\"b#c@d,e;f:g<h>i*j^k|l?m"), "C:\\abcdefghijklm");
    EXPECT_EQ (qv::windowsLegalPathForm (juce::String::repeatedString ("a", 1100)).length(), 1024);
}

TEST (ArchivePathPolicy, EntryNamesStayInsideTheirFolder)
{
    // Two dots count only as a whole path component, so "a..b.png" and "a/b..c" pass. Backslashes
    // separate components like slashes do, and a leading slash, drive letter or "~/" makes a name
    // absolute.
    const std::pair<const char*, bool> names[] = {
        { "", true },
        { "knob.png", true },
        { "images/knobs/big knob_E.r.filmstrip", true },
        { "a..b.png", true },
        { "../secret.png", false },
        { "images/../../secret.png", false },
        { "images\\..\\x.png", false },
        { "/etc/passwd", false },
        { "\\\\server\\share\\x.png", false },
        { "C:\\x.png", false },
        { "~/x.png", false },
        { "a/b..c", true },
        { "a/../../b", false },
    };
    for (const auto& [name, contained] : names)
        EXPECT_EQ (qv::isContainedEntryName (name), contained) << name;
}

TEST_F (ReaderTest, ExtractionWritesBelowTheDestinationOnly)
{
    std::vector<rawsa::Record> recs;
    auto add = [&recs] (const char* n, const char* d)
    {
        rawsa::Record r;
        r.name = n;
        r.data = d;
        recs.push_back (r);
    };
    add ("x/y.txt", "xy");
    add ("z.txt", "z");
    add ("x/sub\\deep.txt", "deep");
    add ("../escape.txt", "no");
    add ("x/../../escape2.txt", "no");
    add ("/abs.txt", "no");
    add ("C:/win.txt", "no");
    add ("x/", "no");
    add ("~tilde.txt", "t");   // a literal name, not the home folder
    jSimpleArchive a (put ("in.sa", rawsa::build (4, recs)));

    const auto out = tmp.file ("out");
    out.createDirectory();
    juce::StringArray refused;
    // "Mine" takes the place of an entry's top folder, so x/y.txt lands in Mine/y.txt, and z.txt,
    // which has no folder, keeps its place. Of the nine entries four are written and five are
    // refused, in archive order.
    const int written = a.extractAll (out.getFullPathName(), "Mine", {}, &refused);
    EXPECT_EQ (written, 4);
    // The path is joined as text because getChildFile takes a leading '~' for an absolute path and
    // would look outside the destination.
    EXPECT_EQ (juce::File (out.getFullPathName() + "/~tilde.txt").loadFileAsString(), "t");
    EXPECT_EQ (out.getChildFile ("Mine/y.txt").loadFileAsString(), "xy");
    EXPECT_EQ (out.getChildFile ("z.txt").loadFileAsString(), "z");
    EXPECT_EQ (out.getChildFile ("Mine/sub/deep.txt").loadFileAsString(), "deep");
    EXPECT_EQ (refused, juce::StringArray ({ "../escape.txt", "x/../../escape2.txt", "/abs.txt", "C:/win.txt", "x/" }));
    // The temporary folder is the parent of the destination, which is where "../" would have led.
    EXPECT_FALSE (tmp.file ("escape.txt").exists());
    EXPECT_FALSE (tmp.file ("escape2.txt").exists());

    // Confined to one top folder, and merged into the existing spelling of it.
    const auto bank = tmp.file ("bank");
    bank.getChildFile ("ABCD").createDirectory();
    bank.getChildFile ("ABCD/keep.txt").replaceWithText ("keep");
    bank.getChildFile ("Q5_sort.txt").replaceWithText ("order");
    recs.clear();
    add ("abcd/new.txt", "new");
    add ("abcd/keep.txt", "replaced");
    add ("Q5_sort.txt", "clobbered");
    add ("other/evil.txt", "no");
    jSimpleArchive b (put ("bank.sa", rawsa::build (4, recs)));
    refused.clear();
    // Only entries under the named top folder are taken, compared without case, and they go into
    // the existing ABCD. The slash at the end of the destination makes no difference.
    EXPECT_EQ (b.extractAll (bank.getFullPathName() + "/", {}, "ABCD", &refused), 2);
    EXPECT_EQ (bank.getChildFile ("ABCD/new.txt").loadFileAsString(), "new");
    EXPECT_EQ (bank.getChildFile ("ABCD/keep.txt").loadFileAsString(), "replaced");
    // The entry lies beside the allowed folder, so the file of the same name that was already
    // there keeps its content.
    EXPECT_EQ (bank.getChildFile ("Q5_sort.txt").loadFileAsString(), "order");
    EXPECT_FALSE (bank.getChildFile ("abcd").exists());
    EXPECT_EQ (refused, juce::StringArray ({ "Q5_sort.txt", "other/evil.txt" }));

    // Renaming the top folder while confining to it.
    EXPECT_EQ (b.extractAll (bank.getFullPathName(), "FRESH", "abcd", nullptr), 2);
    EXPECT_EQ (bank.getChildFile ("FRESH/new.txt").loadFileAsString(), "new");
}

// Entries may point at the same bytes: 101 entries over one 10 MB block
// wrote a gigabyte. What an extraction writes stays within twice the
// archive's size; the entries past it are refused and said why, and two
// entries sharing their bytes still both arrive.
TEST_F (ReaderTest, EntriesSharingTheirBytesCannotFillTheDisk)
{
    const int entries = 101;
    const std::string block (100000, 'b');
    // The data starts right behind the directory of 101 records, and each record after the first
    // points back to this one block.
    const int32_t dataStart = rawsa::directoryStart (4) + entries * rawsa::recordSize (4);
    std::vector<rawsa::Record> recs;
    for (int i = 0; i < entries; ++i)
    {
        rawsa::Record r;
        r.name = "x/e" + std::to_string (i) + ".bin";
        if (i == 0)
            r.data = block;
        else
        {
            r.overrideOffset = r.overrideSize = true;
            r.offset = dataStart;
            r.size = (int32_t) block.size();
        }
        recs.push_back (r);
    }
    jSimpleArchive a (put ("shared.sa", rawsa::build (4, recs)));
    const auto out = tmp.file ("out");
    out.createDirectory();
    juce::StringArray refused, reasons;
    // The file is a little over 107,000 bytes, so about 214,000 may be written. Two blocks make
    // 200,000, and a third would bring it to 300,000.
    EXPECT_EQ (a.extractAll (out.getFullPathName(), {}, {}, &refused, &reasons), 2);
    EXPECT_EQ (out.getChildFile ("x/e1.bin").getSize(), (juce::int64) block.size());
    EXPECT_FALSE (out.getChildFile ("x/e2.bin").exists());
    ASSERT_EQ (refused.size(), entries - 2);
    EXPECT_EQ (refused[0], "x/e2.bin");
    EXPECT_EQ (reasons[0], qv::kPastExtractionBudget);
    // The two lists run in parallel: the reason at an index belongs to the refused name at the
    // same index.
    EXPECT_EQ (reasons.size(), refused.size());

    recs.resize (2);
    // With two records the directory is shorter, so the shared block moves forward and the stored
    // offset must follow. Both copies, 200,000 bytes together, still fit within twice a file of
    // just over 100,000.
    recs[1].offset = rawsa::directoryStart (4) + 2 * rawsa::recordSize (4);
    jSimpleArchive pair (put ("pair.sa", rawsa::build (4, recs)));
    refused.clear();
    EXPECT_EQ (pair.extractAll (tmp.file ("pair").getFullPathName(), {}, {}, &refused), 2);
    EXPECT_TRUE (refused.isEmpty());
}

TEST_F (ReaderTest, FolderArchiveFindsFilesIgnoringCase)
{
    tmp.writeText ("res/Pics/Knob.PNG", "knob");
    tmp.writeText ("res/gui_pedal.xml", "pedal");
    tmp.writeText ("res/.hidden", "h");
    tmp.writeText ("outside.txt", "secret");
    jSimpleArchive fallbackArchive;
    std::vector<rawsa::Record> recs (1);
    recs[0].name = "only_in_fallback.txt";
    recs[0].data = "fb";
    fallbackArchive.open (put ("fb.sa", rawsa::build (4, recs)));

    jSimpleArchiveDirectory d (tmp.file ("res").getFullPathName());
    d.setFallback (&fallbackArchive, false);
    EXPECT_TRUE (d.isDirectory());
    EXPECT_TRUE (d.isValid());
    EXPECT_EQ (d.getPath(), tmp.file ("res").getFullPathName());
    EXPECT_EQ (entryText (d, "pics/knob.png"), "knob");
    // Unlike a packed archive, a folder accepts backslashes when opening a stream, and leading
    // slashes are dropped instead of making the path absolute.
    EXPECT_EQ (entryText (d, "//PICS\\KNOB.png"), "knob");
    EXPECT_TRUE (d.exists ("GUI_PEDAL.XML"));
    EXPECT_EQ (entryText (d, "only_in_fallback.txt"), "fb");
    EXPECT_EQ (entryText (d, "../outside.txt"), "<none>");
    EXPECT_FALSE (d.exists ("pics"));   // a folder is no entry

    juce::StringArray flat, deep;
    d.findEntries ("*", flat, false);
    // The flat listing includes hidden files and names folders, though exists denies the folder
    // itself. Entries of the fallback come after the folder's own.
    EXPECT_EQ (flat, juce::StringArray ({ ".hidden", "gui_pedal.xml", "Pics", "only_in_fallback.txt" }));
    d.findEntries ("*.png", deep, true);
    // The path is relative to the folder and keeps the spelling on disk, whatever the case of the
    // pattern.
    EXPECT_EQ (deep, juce::StringArray ("Pics/Knob.PNG"));

    jSimpleArchiveDirectory missing (tmp.file ("nope").getFullPathName());
    EXPECT_FALSE (missing.isValid());
    EXPECT_EQ (missing.createInputStream ("x"), nullptr);
    // Extraction applies to packed archives; a folder writes nothing and returns 0.
    EXPECT_EQ (d.extractAll (tmp.file ("o").getFullPathName(), {}, {}), 0);
}
// A pipe named like an entry (a module folder's meta.xml) held whatever
// opened it for ever, waiting for a writer: the module scan, and every
// start. A folder's entries are its regular files; its own entries, which
// a drawing's pictures are read from, also stay inside it where links lead.
TEST_F (ReaderTest, FolderArchiveReadsRegularFilesOnly)
{
    tmp.writeText ("res/meta.xml", "<module/>");
    tmp.writeText ("secret.txt", "secret");
    ASSERT_EQ (::mkfifo (tmp.file ("res/pipe.xml").getFullPathName().toRawUTF8(), 0600), 0);
    // A device that delivers zeros without end: opening it would succeed, but reading it to the
    // end would not finish.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (tmp.file ("res/zero.xml"), true));
    ASSERT_TRUE (tmp.file ("secret.txt").createSymbolicLink (tmp.file ("res/link.txt"), true));
    // Shared ownership, as for the results below, because the lambda holds copies: a call still
    // stuck on the pipe after the ten seconds keeps both alive even when the test has moved on.
    const auto folder = std::make_shared<jSimpleArchiveDirectory> (tmp.file ("res").getFullPathName());
    const auto& d = *folder;

    auto opened = std::make_shared<std::vector<bool>>();
    ASSERT_TRUE (qvtest::finishesWithin (10000, [folder, opened] {
        for (const char* name : { "pipe.xml", "zero.xml" })
            opened->push_back (folder->createInputStream (name) != nullptr || folder->exists (name));
    })) << "opening a pipe waited for a writer";
    EXPECT_EQ (*opened, std::vector<bool> ({ false, false }));
    EXPECT_EQ (entryText (d, "meta.xml"), "<module/>");
    EXPECT_EQ (entryText (d, "link.txt"), "secret") << "a link is followed where any entry is read";
    EXPECT_EQ (d.createOwnInputStream ("link.txt"), nullptr) << "but not out of the folder for its own entries";
    EXPECT_NE (d.createOwnInputStream ("meta.xml"), nullptr);
}
} // namespace
} // namespace archive_reader_tests
