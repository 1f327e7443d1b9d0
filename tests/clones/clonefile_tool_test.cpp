#include "tests/clones/clonefilewriter.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

namespace clonefile_tool_test {

juce::File cloneTool() { return qvtest::binaryDir().getChildFile("tools/qv-clone/qv-clone"); }

juce::File writeClone(const qvtest::TempFolder& tmp, const juce::String& name, const std::string& bytes) {
    return tmp.write(name, juce::MemoryBlock(bytes.data(), bytes.size()));
}

TEST(QvCloneInfo, PrintsWhatTheReaderFoundElementByElement) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    clonefixture::Clone c;
    c.version = 12;
    c.morphEnabled = true;
    c.entries.resize(2);
    c.entries[0].name = "clean";
    c.entries[0].path = "clean.tg";
    c.entries[0].slot = 4;
    c.entries[1].name = "lead";
    c.entries[1].params.kernels[0] = {1, 0.5, 0.25};
    const std::string bytes = clonefixture::write(c) + "package";
    qvtest::TempFolder tmp;
    const auto file = writeClone(tmp, "super.sc", bytes);

    const auto run = qvtest::runProgram(cloneTool(), {"info", file.getFullPathName()});
    EXPECT_EQ(run.code, 0) << run.printed;
    for (const char* expected :
         {"         0        4  fileVersion = 12", "[from version 12]", "morphEntries = count 2",
          "morphEntries[0].name = \"clean\"", "morphing on, 2 morph entries",
          "[0] \"clean\" path \"clean.tg\" tag 4 taps 3/0/0/0", "7 bytes after it not read"})
        EXPECT_TRUE(run.printed.contains(expected)) << expected << "\n" << run.printed;
    EXPECT_FALSE(run.printed.contains("[from version 13]")) << run.printed;
}

TEST(QvCloneInfo, ARefusalNamesTheElementAndItsOffset) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    std::vector<clonefixture::Writer::Mark> marks;
    const std::string bytes = clonefixture::write(clonefixture::Clone(), &marks);
    std::size_t cut = 0;
    for (const auto& m : marks)
        if (m.element == "toneSettings.bass..presence") cut = m.offset + 3;
    qvtest::TempFolder tmp;
    const auto file = writeClone(tmp, "cut.tg", bytes.substr(0, cut));
    const auto run = qvtest::runProgram(cloneTool(), {"info", file.getFullPathName()});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.printed.contains("refused: toneSettings.bass..presence at byte " + juce::String(cut - 3) +
                                     ": Failed to read 8 bytes from input stream! Read 3"))
        << run.printed;

    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"info", tmp.file("missing.tg").getFullPathName()}).code, 1);
    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"info"}).code, 2);
    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"info", "--rate", "fast", file.getFullPathName()}).code, 2);
    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"bogus"}).code, 2);
}

// The super clone assembler and the morph position of render refuse what
// they cannot do, saying why; a refused super clone leaves no file.
TEST(QvCloneSuper, RefusalsExplainAndWriteNothing) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/blackface_clean.tg").getFullPathName();
    const auto out = tmp.file("Pair.sc").getFullPathName();
    const auto missing = qvtest::runProgram(cloneTool(), {"super", "--out", out, bundled, tmp.file("gone.tg").getFullPathName()});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.printed.contains("gone.tg")) << missing.printed;
    EXPECT_FALSE(tmp.file("Pair.sc").exists());
    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"super", "--out", out, bundled}).code, 2) << "one clone is no super clone";
    EXPECT_EQ(qvtest::runProgram(cloneTool(), {"super", bundled, bundled}).code, 2);

    const auto di = qvtest::sourceDir().getChildFile("data/examples/guitar_di.wav").getFullPathName();
    const auto wav = tmp.file("out.wav").getFullPathName();
    const auto plain = qvtest::runProgram(cloneTool(), {"render", bundled, "--in", di, "--out", wav, "--morph", "0.5"});
    EXPECT_EQ(plain.code, 1);
    EXPECT_TRUE(plain.printed.contains("not a super clone")) << plain.printed;
    for (const char* position : {"1.5", "-0.1", "half"})
        EXPECT_EQ(qvtest::runProgram(cloneTool(), {"render", bundled, "--in", di, "--out", wav, "--morph", position}).code, 2)
            << position;
}

}  // namespace clonefile_tool_test
