#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace qvsa_tests
{
namespace
{

namespace
{
qvtest::ProgramRun qvsa (const juce::StringArray& args)
{
    return qvtest::runProgram (qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa"), args, 10000);
}
}

TEST (QvSa, PacksListsPrintsAndExtractsConfined)
{
    if (! qvtest::binaryDir().getChildFile ("tools/qv-sa/qv-sa").existsAsFile())
        GTEST_SKIP() << "qv-sa not built";

    qvtest::TempFolder tmp;
    tmp.writeText ("mod/meta.xml", "<module/>");
    tmp.writeText ("mod/gui/Knob.png", "knob");
    tmp.writeText ("mod/.svn/entries", "skip");
    const auto sa = tmp.file ("out/mod.sa").getFullPathName();

    auto r = qvsa ({ "pack", tmp.file ("mod").getFullPathName(), sa, "--prefix", "Bank" });
    ASSERT_EQ (r.code, 0) << r.printed;
    jSimpleArchive a (sa);
    EXPECT_EQ (a.getEntryCount(), 2);
    EXPECT_TRUE (a.exists ("Bank/gui/knob.png"));

    r = qvsa ({ "list", sa });
    EXPECT_EQ (r.code, 0);
    EXPECT_TRUE (r.printed.contains ("version 4, 2 entries"));
    EXPECT_TRUE (r.printed.contains ("Bank/meta.xml"));

    r = qvsa ({ "cat", sa, "BANK/GUI/KNOB.PNG" });
    EXPECT_EQ (r.code, 0);
    EXPECT_EQ (r.printed, "knob");
    EXPECT_EQ (qvsa ({ "cat", sa, "missing" }).code, 1);

    r = qvsa ({ "extract", sa, tmp.file ("x").getFullPathName() });
    EXPECT_EQ (r.code, 0) << r.printed;
    EXPECT_EQ (tmp.file ("x/Bank/gui/Knob.png").loadFileAsString(), "knob");
    r = qvsa ({ "extract", sa, tmp.file ("y").getFullPathName(), "--top", "Other" });
    EXPECT_EQ (r.code, 1);
    EXPECT_FALSE (tmp.file ("y/Bank").exists());

    tmp.writeText ("junk.sa", "garbage!");
    EXPECT_EQ (qvsa ({ "list", tmp.file ("junk.sa").getFullPathName() }).code, 1);
    EXPECT_EQ (qvsa ({ "pack", tmp.file ("nofolder").getFullPathName(), sa }).code, 1);
    EXPECT_EQ (qvsa ({ "bogus" }).code, 2);
}
} // namespace
} // namespace qvsa_tests
