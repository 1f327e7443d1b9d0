#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

namespace qvvt_tests
{
namespace
{
juce::File qvvt()
{
    return qvtest::binaryDir().getChildFile ("tools/qv-vt/qv-vt");
}

// qv-vt make reads its description through the bounded reader: one nested
// deeper than the parser can follow is refused with the reason instead of
// crashing the tool; a plain description still becomes its tree.
TEST (QvVt, MakeReadsItsDescriptionThroughTheBoundedReader)
{
    if (! qvvt().existsAsFile())
        GTEST_SKIP() << "qv-vt not built";
    qvtest::TempFolder tmp;
    tmp.writeText ("deep.xml", juce::String::repeatedString ("<a>", 100000));
    tmp.writeText ("plain.xml", "<module UUID=\"u\" iCount=\"3\"><circuit suid=\"2\"/></module>");

    auto run = qvtest::runProgram (qvvt(), { "make", tmp.file ("deep.xml").getFullPathName(),
                                             tmp.file ("deep.vt").getFullPathName() }, 20000);
    EXPECT_EQ (run.code, 1) << run.printed;
    EXPECT_TRUE (run.printed.contains ("its elements nest deeper than 256 levels")) << run.printed;
    EXPECT_FALSE (tmp.file ("deep.vt").exists());

    run = qvtest::runProgram (qvvt(), { "make", tmp.file ("plain.xml").getFullPathName(),
                                        tmp.file ("plain.vt").getFullPathName() }, 20000);
    ASSERT_EQ (run.code, 0) << run.printed;
    juce::MemoryBlock bytes;
    ASSERT_TRUE (tmp.file ("plain.vt").loadFileAsData (bytes));
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    EXPECT_EQ ((int) tree.getProperty ("iCount"), 3);
    EXPECT_EQ (tree.getChild (0).getType().toString(), "circuit");

    // dump reads a tree only when its counts fit its bytes: a node claiming
    // two billion properties is refused at once.
    run = qvtest::runProgram (qvvt(), { "dump", tmp.file ("plain.vt").getFullPathName() }, 20000);
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("iCount=\"3\"")) << run.printed;
    const uint8_t claims[] = { 'm', 0, 4, 0xff, 0xff, 0xff, 0x7f };
    ASSERT_TRUE (tmp.file ("claims.vt").replaceWithData (claims, sizeof (claims)));
    run = qvtest::runProgram (qvvt(), { "dump", tmp.file ("claims.vt").getFullPathName() }, 20000);
    EXPECT_EQ (run.code, 1) << run.printed;
    EXPECT_TRUE (run.printed.contains ("not a binary value tree within the bounds")) << run.printed;
}
} // namespace
} // namespace qvvt_tests
