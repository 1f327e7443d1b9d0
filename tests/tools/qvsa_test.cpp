/*
 * Runs the built qv-sa program as a separate process and checks its exit code, its printed text
 * and the files it leaves behind. Archives come from three sources: the tool's own pack command,
 * the jSimpleArchiveCreate queue for odd names and large counts, and rawsa::build where records
 * must be laid out by hand. The tests expect exit code 0 on success, 1 when an input or an entry
 * is refused or not found, and 2 for an unknown command. Each test works in its own temporary
 * folder, so none depends on another having run.
 */
#include "presets/simplearchive.h"
#include "presets/simplearchivecreate.h"
#include "tests/presets/rawarchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace qvsa_tests
{
namespace
{

namespace
{
// Goes with the small archives: the tests that extract thousands of entries call
// qvtest::runProgram directly, to pass a larger last argument than the 10000 used here.
qvtest::ProgramRun qvsa (const juce::StringArray& args)
{
    return qvtest::runProgram (qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa"), args, 10000);
}
}

TEST (QvSa, PacksListsPrintsAndExtractsConfined)
{
    // GTEST_SKIP returns from the test at once, so a build without the tool reports a skip rather
    // than a row of failed runs. It has to stand in the test body, as a return from a helper would
    // not end the test.
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";

    qvtest::TempFolder tmp;
    tmp.writeText ("mod/meta.xml", "<module/>");
    tmp.writeText ("mod/gui/Knob.png", "knob");
    tmp.writeText ("mod/.svn/entries", "skip");
    const auto sa = tmp.file ("out/mod.sa").getFullPathName();

    auto r = qvsa ({ "pack", tmp.file ("mod").getFullPathName(), sa, "--prefix", "Bank" });
    ASSERT_EQ (r.code, 0) << r.printed;
    // Reads the result through the library class instead of the list command, so a mistake shared
    // by pack and list cannot hide itself.
    jSimpleArchive a (sa);
    // Three files were written under mod, and the one in .svn must be left out, which leaves two.
    EXPECT_EQ (a.getEntryCount(), 2);
    // The file was packed as Knob.png, so finding knob.png shows that lookup ignores case.
    EXPECT_TRUE (a.exists ("Bank/gui/knob.png"));

    r = qvsa ({ "list", sa });
    EXPECT_EQ (r.code, 0);
    EXPECT_TRUE (r.printed.contains ("version 4, 2 entries"));
    EXPECT_TRUE (r.printed.contains ("Bank/meta.xml"));

    r = qvsa ({ "cat", sa, "BANK/GUI/KNOB.PNG" });
    EXPECT_EQ (r.code, 0);
    // Compared whole: cat adds neither a newline nor a heading to the entry's bytes.
    EXPECT_EQ (r.printed, "knob");
    EXPECT_EQ (qvsa ({ "cat", sa, "missing" }).code, 1);

    r = qvsa ({ "extract", sa, tmp.file ("x").getFullPathName() });
    EXPECT_EQ (r.code, 0) << r.printed;
    // Extraction keeps the spelling stored in the archive, which matters where file names are
    // case-sensitive.
    EXPECT_EQ (tmp.file ("x/Bank/gui/Knob.png").loadFileAsString(), "knob");
    // Every entry lies under Bank, so asking for the top folder Other must fail and create no Bank
    // folder in y.
    r = qvsa ({ "extract", sa, tmp.file ("y").getFullPathName(), "--top", "Other" });
    EXPECT_EQ (r.code, 1);
    EXPECT_FALSE (tmp.file ("y/Bank").exists());

    tmp.writeText ("junk.sa", "garbage!");
    EXPECT_EQ (qvsa ({ "list", tmp.file ("junk.sa").getFullPathName() }).code, 1);
    EXPECT_EQ (qvsa ({ "pack", tmp.file ("nofolder").getFullPathName(), sa }).code, 1);
    EXPECT_EQ (qvsa ({ "bogus" }).code, 2);
}

// Names are the archive maker's: control characters in them reach the
// terminal only escaped, in the listing and in the refusals.
TEST (QvSa, ControlCharactersInNamesAreShownEscaped)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";

    qvtest::TempFolder tmp;
    const auto sa = tmp.file ("names.sa").getFullPathName();
    {
        jSimpleArchiveCreate w ({});
        // The literal for the third name is split because a hex escape takes every hex digit that
        // follows: unsplit, \x9b31 would be read as one escape. The bytes c2 9b are U+009B in
        // UTF-8, a control character above the ASCII range.
        for (const auto& name : { juce::String ("plain.txt"), juce::String ("\x1b]0;owned\x07\x1b[2J.txt"),
                                  juce::String::fromUTF8 ("c1\xc2\x9b" "31m.txt"), juce::String ("back\\slash"),
                                  juce::String ("/abs\x1b[1m") })
            w.getQueue().push_back ({ name, juce::MemoryBlock ("x", 1) });
        ASSERT_TRUE (w.writeArchive (sa));
    }
    auto r = qvsa ({ "list", sa });
    EXPECT_EQ (r.code, 0);
    EXPECT_TRUE (r.printed.contains ("plain.txt")) << r.printed;
    EXPECT_TRUE (r.printed.contains ("\\x1b]0;owned\\x07\\x1b[2J.txt")) << r.printed;
    // The loop at the end only rejects values below 0x20, so U+009B needs this check of its own.
    EXPECT_TRUE (r.printed.contains ("c1\\u009b31m.txt")) << r.printed;
    // Backslashes are doubled so that a name containing the plain text \x1b cannot be mistaken for
    // an escaped control character.
    EXPECT_TRUE (r.printed.contains ("back\\\\slash")) << r.printed;
    r = qvsa ({ "extract", sa, tmp.file ("x").getFullPathName() });
    EXPECT_EQ (r.code, 1);
    EXPECT_TRUE (r.printed.contains ("/abs\\x1b[1m")) << r.printed;
    // Covers both outputs, the listing and the extraction with its refusal; a newline is the one
    // control character allowed.
    for (const auto& run : { qvsa ({ "list", sa }), r })
        for (const auto c : run.printed)
            EXPECT_TRUE (c >= 0x20 || c == '\n') << (int) c;
}

// Each new name listed and sorted its folder again, and each entry was
// looked up and its archive opened anew: 20,000 entries had not finished
// after 15 minutes, and 8,000 took almost 4 minutes on a memory disk.
// The guard here is generous; it only catches the old behaviour.
TEST (QvSa, ExtractingIsLinearInTheEntries)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";

    qvtest::TempFolder tmp;
    const auto sa = tmp.file ("many.sa").getFullPathName();
    constexpr int count = 8000;
    {
        jSimpleArchiveCreate w ({});
        for (int i = 0; i < count; ++i)
        {
            // The contents are the entry's own number, so a mix-up between entries would show. For
            // i = 1234, even and not divisible by 3, the name is Bank/A/entry1234.txt and the text
            // is 1234.
            const auto text = juce::String (i);
            // Two folders spelt two ways, which extract into one each.
            w.getQueue().push_back ({ juce::String (i % 2 == 0 ? "Bank/" : "BANK/") + (i % 3 == 0 ? "a/" : "A/")
                                          + "entry" + text + ".txt",
                                      juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()) });
        }
        ASSERT_TRUE (w.writeArchive (sa));
    }
    // Started after the archive is written, so the time covers the tool's run alone.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto r = qvtest::runProgram (qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa"),
                                       { "extract", sa, tmp.file ("x").getFullPathName() }, 120000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_EQ (r.code, 0) << r.printed;
    RecordProperty ("extractSeconds", juce::String (seconds, 2).toStdString());
    std::printf ("extracted %d entries in %.2f s\n", count, seconds);
    const auto tops = tmp.file ("x").findChildFiles (juce::File::findDirectories, false);
    // An assertion, not an expectation, because tops[0] is read next. Where file names are
    // case-sensitive, unmerged spellings would give two folders here.
    ASSERT_EQ (tops.size(), 1);
    const auto folders = tops[0].findChildFiles (juce::File::findDirectories, false);
    ASSERT_EQ (folders.size(), 1);
    // The numbers make all the file names distinct, so merging the four spellings of the path must
    // still leave 8000 files.
    EXPECT_EQ (folders[0].getNumberOfChildFiles (juce::File::findFiles), count);
    EXPECT_EQ (folders[0].getChildFile ("entry1234.txt").loadFileAsString(), "1234");
}
} // namespace
// An archive whose entries share their bytes writes no more than twice its
// size, and says which entry it refused and why.
TEST (QvSa, ExtractNamesEntriesRefusedForSharingBytes)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";
    qvtest::TempFolder tmp;
    const int entries = 11;
    // The offset just past the directory's 11 records, where the bytes of e0, the only entry with
    // data of its own, are expected to begin.
    const int32_t dataStart = rawsa::directoryStart (4) + entries * rawsa::recordSize (4);
    std::vector<rawsa::Record> recs (entries);
    for (int i = 0; i < entries; ++i)
    {
        recs[(size_t) i].name = "e" + std::to_string (i);
        if (i == 0)
            recs[0].data = std::string (100000, 'b');
        else
        {
            // Entries e1 to e10 bring no data and instead claim the 100000 bytes of e0.
            recs[(size_t) i].overrideOffset = recs[(size_t) i].overrideSize = true;
            recs[(size_t) i].offset = dataStart;
            recs[(size_t) i].size = 100000;
        }
    }
    const auto sa = tmp.file ("shared.sa");
    ASSERT_TRUE (sa.replaceWithData (rawsa::build (4, recs).getData(), rawsa::build (4, recs).getSize()));
    const auto r = qvsa ({ "extract", sa.getFullPathName(), tmp.file ("x").getFullPathName() });
    EXPECT_EQ (r.code, 1);
    // The archive is a little over 100000 bytes, so its limit is a little over 200000. Entries e0
    // and e1 use 200000 of that, and e2 would bring the total to 300000.
    EXPECT_TRUE (r.printed.contains ("refused entry (its bytes are those of other entries, and writing it would take "
                                     "the extraction past twice the archive's size): e2"))
        << r.printed;
    EXPECT_TRUE (r.printed.contains ("2 of 11 entries written")) << r.printed;
    EXPECT_FALSE (tmp.file ("x/e2").exists());
}

// Each entry costs a file: an archive of more entries than a bank of
// thousands of presets holds is refused whole, with the reason, and nothing
// of it is written (100,000 one-byte entries took past 300 s).
TEST (QvSa, AnArchiveOfTooManyEntriesIsRefusedWhole)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";
    qvtest::TempFolder tmp;
    const auto sa = tmp.file ("huge.sa").getFullPathName();
    {
        jSimpleArchiveCreate w ({});
        // One entry more than the 20000 allowed, so this tests the edge of the limit.
        for (int i = 0; i < 20001; ++i)
            w.getQueue().push_back ({ "b/e" + juce::String (i), juce::MemoryBlock ("x", 1) });
        ASSERT_TRUE (w.writeArchive (sa));
    }
    const auto r = qvtest::runProgram (qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa"),
                                       { "extract", sa, tmp.file ("x").getFullPathName() }, 60000);
    EXPECT_EQ (r.code, 1) << r.printed;
    // Equality rather than contains: this one line must be the entire output, with no refusals
    // entry by entry.
    EXPECT_EQ (r.printed, "qv-sa: refused archive (it holds 20001 entries, and an archive is extracted only when it "
                          "holds at most 20000 (a bank of some four thousand presets; the factory bank holds 186)): "
                              + juce::String (sa) + "\n");
    // Holds whether the folder was never created or was left empty.
    EXPECT_EQ (tmp.file ("x").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// Of two entries whose names differ only in case readers find the first:
// the second is refused with the reason and not counted as written (it was
// dropped unnamed, and "2 of 3" counted it). Nothing staged stays behind.
TEST (QvSa, OfTwoEntriesOfOneNameTheSecondIsRefusedAndNotCounted)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";
    qvtest::TempFolder tmp;
    const auto sa = tmp.file ("case.sa").getFullPathName();
    // The order of the records matters: Case.txt comes first and so is the one that must survive.
    std::vector<rawsa::Record> recs (3);
    recs[0] = { "Case.txt", "first" };
    recs[1] = { "case.txt", "second" };
    recs[2] = { "other.txt", "other" };
    ASSERT_TRUE (tmp.write ("case.sa", rawsa::build (4, recs)).existsAsFile());
    const auto r = qvsa ({ "extract", sa, tmp.file ("x").getFullPathName() });
    EXPECT_EQ (r.code, 1);
    EXPECT_TRUE (r.printed.contains ("qv-sa: refused entry (an earlier entry has the same name, ignoring case "
                                     "(Case.txt), and readers find only that one): case.txt\n"))
        << r.printed;
    EXPECT_TRUE (r.printed.contains ("2 of 3 entries written")) << r.printed;
    // The contents show that the second entry did not overwrite the first, which the file's name
    // alone could not.
    EXPECT_EQ (tmp.file ("x/Case.txt").loadFileAsString(), "first");
    // Lists everything below x, folders included, so a leftover temporary file or folder would
    // make the comparison fail.
    juce::StringArray left;
    for (const auto& f : tmp.file ("x").findChildFiles (juce::File::findFilesAndDirectories, true))
        left.add (f.getFileName());
    // Directory listings come in no fixed order. The case-sensitive sort puts the capital C before
    // the small o, as in the expected list.
    left.sort (false);
    EXPECT_EQ (left, juce::StringArray ({ "Case.txt", "other.txt" }));
}
} // namespace qvsa_tests
