#include "circuits/framework/showalert.h"
#include "clones/clonefilereader.h"
#include "tests/clones/clonefilewriter.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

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
    // Everything read is shown; the bytes after the image are no package, so
    // the last word is the player's refusal of them.
    EXPECT_EQ(run.code, 1) << run.printed;
    for (const std::string& expected :
         {std::string("         0        4  fileVersion = 12"), std::string("[from version 12]"), std::string("morphEntries = count 2"),
          std::string("morphEntries[0].name = \"clean\""), std::string("morphing on, 2 morph entries"),
          std::string("[0] \"clean\" path \"clean.tg\" tag 4 taps 3/0/0/0"), std::string("7 bytes after it not read"),
          "refused: end of image at byte " + std::to_string(bytes.size() - 7) +
              ": 7 bytes of model data follow what a version 12 image holds, up to the end of the file"})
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

// What a command printed on standard output alone, and its exit code.
struct Output {
    int code = -1;
    juce::String out;
};
Output standardOutput(const juce::StringArray& args) {
    juce::ChildProcess p;
    Output o;
    juce::StringArray command(cloneTool().getFullPathName());
    command.addArray(args);
    if (!p.start(command, juce::ChildProcess::wantStdOut)) return o;
    o.out = p.readAllProcessOutput();
    p.waitForProcessToFinish(120000);
    o.code = static_cast<int>(p.getExitCode());
    return o;
}

// info reads what the player reads, as the player does: a regular file of at
// most 64 MiB, and no morph list the player could not play.
TEST(QvCloneInfo, ReadsOnlyWhatThePlayerReads) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    juce::MemoryBlock bundled;
    qvtest::sourceDir().getChildFile("data/clones/default.tg").loadFileAsData(bundled);
    ASSERT_GT(bundled.getSize(), 0u);

    // One byte past the largest clone.
    const auto big = tmp.file("big.tg");
    {
        juce::FileOutputStream out(big);
        out.write(bundled.getData(), bundled.getSize());
        const std::vector<char> zeros(1 << 20, 0);
        int64_t left = (int64_t(64) << 20) + 1 - static_cast<int64_t>(bundled.getSize());
        while (left > 0) {
            const auto n = std::min<int64_t>(left, static_cast<int64_t>(zeros.size()));
            out.write(zeros.data(), static_cast<size_t>(n));
            left -= n;
        }
    }
    ASSERT_EQ(big.getSize(), (int64_t(64) << 20) + 1);
    const auto tooBig = qvtest::runProgram(cloneTool(), {"info", big.getFullPathName()}, 60000);
    EXPECT_EQ(tooBig.code, 1);
    EXPECT_TRUE(tooBig.printed.contains("more than the 64 MiB of the largest clone")) << tooBig.printed;

    // A device never ends: refused before any byte is read.
    for (const char* command : {"info", "render"}) {
        juce::StringArray args{command, "/dev/zero"};
        if (juce::String(command) == "render") args.addArray({"--in", "x.wav", "--out", tmp.file("o.wav").getFullPathName()});
        const auto run = qvtest::runProgram(cloneTool(), args, 60000);
        EXPECT_EQ(run.code, 1) << command;
        EXPECT_TRUE(run.printed.contains("zero is a device, not a clone file")) << command << ": " << run.printed;
    }

    // A morph list of one clone, which render refuses, info refuses too.
    clonefixture::Clone one;
    one.morphEnabled = true;
    one.entries.resize(1);
    const auto single = writeClone(tmp, "single.sc", clonefixture::write(one));
    const auto info = qvtest::runProgram(cloneTool(), {"info", single.getFullPathName()});
    EXPECT_EQ(info.code, 1);
    EXPECT_TRUE(info.printed.contains("refused: morphEntries: a morph list of one entry has no pair to play between"))
        << info.printed;

    // A file of more response points than a fit writes (1.5 million fill
    // 64 MiB) is refused at its count, not held in memory.
    std::string many(static_cast<const char*>(bundled.getData()), bundled.getSize());
    const uint64_t count = 1500000;
    std::memcpy(&many[4], &count, 8);
    const auto points = qvtest::runProgram(cloneTool(), {"info", writeClone(tmp, "points.tg", many).getFullPathName()});
    EXPECT_EQ(points.code, 1);
    EXPECT_TRUE(points.printed.contains("refused: preDistPoints at byte 4: 1500000 response points, more than the 4096 a fit writes"))
        << points.printed;
}

// A damaged number is refused by render with the field named, and render's
// standard output carries no FIR design chatter.
TEST(QvCloneRender, RefusesADamagedNumberAndKeepsStandardOutputClear) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/default.tg");
    const auto di = qvtest::sourceDir().getChildFile("data/examples/guitar_di.wav").getFullPathName();
    const auto wav = tmp.file("out.wav").getFullPathName();

    const auto played = standardOutput({"render", bundled.getFullPathName(), "--in", di, "--out", wav, "--rate", "44100"});
    EXPECT_EQ(played.code, 0);
    EXPECT_FALSE(played.out.contains("setupFreqSampFIR")) << played.out;
    EXPECT_FALSE(played.out.contains("setIRDirect")) << played.out;

    juce::MemoryBlock b;
    bundled.loadFileAsData(b);
    std::string bytes(static_cast<const char*>(b.getData()), b.getSize());
    // masterDb of the bundled clone, stored as a single at byte 54766.
    ASSERT_EQ(bytes.substr(54766, 4), std::string(4, '\0'));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(&bytes[54766], &nan, 4);
    const auto damaged = writeClone(tmp, "nan.tg", bytes);
    const auto refused = qvtest::runProgram(cloneTool(), {"render", damaged.getFullPathName(), "--in", di, "--out", wav});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.printed.contains("masterDb at byte 54766: value nan is not a finite number")) << refused.printed;
}

// More clones than a super clone holds is the writer's error: nothing
// written, and the reason said.
TEST(QvCloneSuper, MoreClonesThanASuperCloneHoldsAreRefused) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/blackface_clean.tg").getFullPathName();
    juce::StringArray args{"super", "--out", tmp.file("Eleven.sc").getFullPathName()};
    for (int i = 0; i < 11; ++i) args.add(bundled);
    const auto run = qvtest::runProgram(cloneTool(), args);
    EXPECT_EQ(run.code, 1) << run.printed;
    EXPECT_TRUE(run.printed.contains("A super clone holds at most 10 clones, not 11.")) << run.printed;
    EXPECT_FALSE(run.printed.contains("a super clone of")) << run.printed;
    EXPECT_FALSE(tmp.file("Eleven.sc").exists());

    // Ten arguments, one of them a file whose name holds a comma, are ten
    // clones, not eleven with one missing; eleven such are still eleven.
    ASSERT_TRUE(juce::File(bundled).copyFileTo(tmp.file("de,fault.tg")));
    juce::StringArray ten{"super", "--out", tmp.file("Ten.sc").getFullPathName(), tmp.file("de,fault.tg").getFullPathName()};
    for (int i = 0; i < 9; ++i) ten.add(bundled);
    const auto made = qvtest::runProgram(cloneTool(), ten, 240000);
    EXPECT_EQ(made.code, 0) << made.printed;
    EXPECT_TRUE(made.printed.contains("a super clone of 10 clones")) << made.printed;
    const auto info = qvtest::runProgram(cloneTool(), {"info", tmp.file("Ten.sc").getFullPathName()});
    EXPECT_TRUE(info.printed.contains("morphing on, 10 morph entries")) << info.printed;
    EXPECT_TRUE(info.printed.contains("[0] \"de,fault\" path \"de,fault.tg\"")) << info.printed;
    ten.set(2, tmp.file("Eleven.sc").getFullPathName());
    ten.add(bundled);
    const auto eleven = qvtest::runProgram(cloneTool(), ten);
    EXPECT_EQ(eleven.code, 1) << eleven.printed;
    EXPECT_TRUE(eleven.printed.contains("A super clone holds at most 10 clones, not 11.")) << eleven.printed;
    EXPECT_FALSE(tmp.file("Eleven.sc").exists());
}

// A clone whose numbers all lie in their ranges but that plays nothing is
// refused by info and render alike, at the rate it would fall silent at: a
// FIR made from nothing (its design word 0), and post gains of 0.
TEST(QvCloneInfo, AndRenderRefuseACloneThatPlaysNothing) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    juce::MemoryBlock b;
    qvtest::sourceDir().getChildFile("data/clones/default.tg").loadFileAsData(b);
    const std::string good(static_cast<const char*>(b.getData()), b.getSize());
    // The word that says how the pre-distortion FIR is made, and the post
    // gains 5 and 7 of the model's level gains.
    ASSERT_EQ(good[1420], '\1');
    auto unmade = good;
    unmade[1420] = 0;
    std::vector<kvtTG::CloneReadStep> steps;
    {
        kvtTG::WHModelParameters<float> params;
        kvtTG::CloneModelState<float> state;
        std::istringstream in(good);
        ASSERT_TRUE(kvtTG::readCloneModelParameters(in, params, state, 48000.0f, &steps).ok);
    }
    uint64_t levels = 0;
    for (const auto& s : steps)
        if (s.element == "MorphingParameters.levels" && levels == 0) levels = s.offset;
    ASSERT_NE(levels, 0u);
    auto silent = good;
    const double zero = 0.0;
    std::memcpy(&silent[levels + 5 * 8], &zero, 8);
    std::memcpy(&silent[levels + 7 * 8], &zero, 8);

    const auto di = qvtest::sourceDir().getChildFile("data/examples/guitar_di.wav").getFullPathName();
    const auto wav = tmp.file("out.wav");
    const struct {
        const char* file;
        const std::string& bytes;
        const char* reason;
    } cases[] = {
        {"unmade.tg", unmade, "preDistDesignSource at byte 1420: value 0 is not 1"},
        {"silent.tg", silent, "it plays silence on a test tone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto file = writeClone(tmp, c.file, c.bytes).getFullPathName();
        const auto info = qvtest::runProgram(cloneTool(), {"info", file});
        EXPECT_EQ(info.code, 1);
        EXPECT_TRUE(info.printed.contains("refused: ")) << info.printed.getLastCharacters(500);
        EXPECT_TRUE(info.printed.contains(c.reason)) << info.printed.getLastCharacters(500);
        for (const char* rate : {"44100", "48000"}) {
            wav.deleteFile();
            const auto render =
                qvtest::runProgram(cloneTool(), {"render", file, "--in", di, "--out", wav.getFullPathName(), "--rate", rate});
            EXPECT_EQ(render.code, 1) << rate;
            EXPECT_TRUE(render.printed.contains(c.reason)) << rate << ": " << render.printed;
            EXPECT_FALSE(wav.exists()) << rate;
        }
    }
}

// super reads its clones as the player reads clones: a pipe, a folder, a file
// past 64 MiB (a sparse one of 1.9 GB too) are refused with the reason and
// without waiting on them, and so is a super clone, whose clones would play
// at its morph's levels rather than their own. Nothing is written.
TEST(QvCloneSuper, ClonesAreReadAsThePlayerReadsThem) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/blackface_clean.tg").getFullPathName();
    const auto pair = tmp.file("Pair.sc").getFullPathName();
    const auto made = qvtest::runProgram(cloneTool(), {"super", "--out", pair, bundled, bundled}, 120000);
    ASSERT_EQ(made.code, 0) << made.printed;

    ASSERT_EQ(::mkfifo(tmp.file("pipe.tg").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(tmp.file("folder.tg").createDirectory());
    ASSERT_TRUE(juce::File(bundled).copyFileTo(tmp.file("huge.tg")));
    ASSERT_EQ(::truncate(tmp.file("huge.tg").getFullPathName().toRawUTF8(), (int64_t(64) << 20) + 1), 0);
    ASSERT_TRUE(tmp.file("sparse.tg").create());
    ASSERT_EQ(::truncate(tmp.file("sparse.tg").getFullPathName().toRawUTF8(), int64_t(1900) << 20), 0);
    const struct {
        const char* member;
        const char* reason;
    } cases[] = {
        {"pipe.tg", "pipe.tg is a pipe, not a clone file"},
        {"folder.tg", "folder.tg is a folder, not a clone file"},
        {"huge.tg", "67108865 bytes long, more than the 64 MiB of the largest clone"},
        {"sparse.tg", "more than the 64 MiB of the largest clone"},
        {"Pair.sc", "is a super clone: a super clone is made of plain clones"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        const auto out = tmp.file("Out.sc");
        const auto run = qvtest::runProgram(
            cloneTool(), {"super", "--out", out.getFullPathName(), bundled, tmp.file(c.member).getFullPathName()}, 60000);
        EXPECT_EQ(run.code, 1) << run.printed;
        EXPECT_TRUE(run.printed.contains(c.reason)) << run.printed;
        EXPECT_TRUE(run.printed.contains(c.member)) << run.printed;
        EXPECT_FALSE(out.exists());
    }
}

// What info shows of a super clone's clones comes from whoever made the
// file: escaped as qv-sa list shows names, so none reaches the terminal as
// its commands. A super clone that super writes names its clones by their
// files alone, not the maker's folders.
TEST(QvCloneInfo, ShowsStoredNamesEscapedAndSuperNamesNoFolders) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    clonefixture::Clone c;
    c.morphEnabled = true;
    c.entries.resize(2);
    c.entries[0].name = "\x1b]0;owned\x07\x1b[2J\\";
    c.entries[0].path = "/home/maker/\x1b[31mred\xc2\x9b.tg";
    const auto crafted = writeClone(tmp, "crafted.sc", clonefixture::write(c));
    const auto shown = qvtest::runProgram(cloneTool(), {"info", crafted.getFullPathName()});
    EXPECT_FALSE(shown.printed.containsChar(0x1b)) << shown.printed;
    EXPECT_FALSE(shown.printed.containsChar(0x07));
    EXPECT_FALSE(shown.printed.containsChar(0x9b));
    EXPECT_TRUE(shown.printed.contains("[0] \"\\x1b]0;owned\\x07\\x1b[2J\\\\\" path \"/home/maker/\\x1b[31mred\\u009b.tg\""))
        << shown.printed;

    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/blackface_clean.tg");
    const auto pair = tmp.file("Pair.sc");
    ASSERT_EQ(qvtest::runProgram(cloneTool(), {"super", "--out", pair.getFullPathName(), bundled.getFullPathName(),
                                               bundled.getFullPathName()}, 120000).code,
              0);
    const auto info = qvtest::runProgram(cloneTool(), {"info", pair.getFullPathName()});
    EXPECT_EQ(info.code, 0) << info.printed;
    EXPECT_TRUE(info.printed.contains("[1] \"blackface_clean\" path \"blackface_clean.tg\"")) << info.printed;
    EXPECT_FALSE(info.printed.contains(bundled.getParentDirectory().getFullPathName())) << info.printed;
}

// Names no text editor wrote: a byte that begins no character, a character
// cut short, the override that turns the line around, and a name of 2 MB.
// info shows each escaped, cut to its bound, and at once (the first two kept
// it running past 30 s, a name of 2 MB past 100 s). What it prints is UTF-8
// and holds no control character.
TEST(QvCloneInfo, NamesThatAreNoTextOrHugeAreShownEscapedAndBounded) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    clonefixture::Clone c;
    c.morphEnabled = true;
    c.entries.resize(3);
    c.entries[0].name = "\xff";
    c.entries[1].name = "AAAA\xe2\x80";
    c.entries[1].path = "x\xe2\x80\xaegt.exe";
    c.entries[2].name = std::string(size_t(2) << 20, 'A');
    const auto crafted = writeClone(tmp, "crafted\x1b[2J.sc", clonefixture::write(c));
    const auto run = qvtest::runProgram(cloneTool(), {"info", crafted.getFullPathName()}, 60000);
    const std::string printed(run.printed.toRawUTF8());
    ASSERT_NE(run.code, qvtest::stillRunningCode) << "still running after 60 s";
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(printed.data(), static_cast<int>(printed.size())));
    for (const char* raw : {"\x1b", "\xe2\x80\xae", "\xff"}) EXPECT_EQ(printed.find(raw), std::string::npos) << raw;
    const std::string more = "... (" + std::to_string((size_t(2) << 20) - qv::shownOnOneLineLimit) + " more bytes)";
    for (const std::string& expected :
         {std::string("crafted\\x1b[2J.sc: "), std::string("[0] \"\\xff\" path"),
          std::string("[1] \"AAAA\\xe2\\x80\" path \"x\\u202egt.exe\""),
          "[2] \"" + std::string(qv::shownOnOneLineLimit, 'A') + more + "\" path",
          "name = \"" + std::string(qv::shownOnOneLineLimit, 'A') + more + "\""})
        EXPECT_NE(printed.find(expected), std::string::npos) << expected.substr(0, 80);
    EXPECT_LT(printed.size(), size_t(64) << 10) << "a name is shown no longer than its bound";
}

// What render and super print of the names they were given, and what stands
// at them, goes through the same escaping: a folder, a pipe, an empty file, a
// link in a loop are told as what they are.
TEST(QvCloneRender, ErrorLinesShowWhatStandsAtTheNameEscaped) {
    if (!cloneTool().existsAsFile()) GTEST_SKIP() << "qv-clone is not built";
    qvtest::TempFolder tmp;
    const std::string odd = "\x1b]0;x\x07";
    ASSERT_TRUE(tmp.file(odd + "folder.tg").createDirectory());
    ASSERT_EQ(::mkfifo(tmp.file(odd + "pipe.tg").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(tmp.file(odd + "empty.tg").create());
    ASSERT_EQ(::symlink((odd + "loop.tg").c_str(), tmp.file(odd + "loop.tg").getFullPathName().toRawUTF8()), 0);
    const std::string shownOdd = "\\x1b]0;x\\x07";
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"folder.tg", "folder.tg is a folder, not a clone file."},
        {"pipe.tg", "pipe.tg is a pipe, not a clone file."},
        {"empty.tg", "empty.tg is empty."},
        {"loop.tg", "loop.tg is a link that leads round in a loop."},
        {"absent.tg", nullptr},
    };
    const auto bundled = qvtest::sourceDir().getChildFile("data/clones/blackface_clean.tg").getFullPathName();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto name = tmp.file(odd + c.file).getFullPathName();
        const auto out = tmp.file("Out.sc");
        const qvtest::ProgramRun runs[] = {
            qvtest::runProgram(cloneTool(), {"info", name}, 60000),
            qvtest::runProgram(cloneTool(), {"render", name, "--in", "x.wav", "--out", tmp.file("o.wav").getFullPathName()},
                               60000),
            qvtest::runProgram(cloneTool(), {"super", "--out", out.getFullPathName(), bundled, name}, 60000),
        };
        for (const auto& run : runs) {
            EXPECT_EQ(run.code, 1) << run.printed;
            EXPECT_FALSE(run.printed.containsChar(0x1b)) << qv::shownOnOneLine(run.printed);
            EXPECT_FALSE(run.printed.containsChar(0x07));
            EXPECT_TRUE(run.printed.contains(shownOdd + c.file)) << qv::shownOnOneLine(run.printed);
            if (c.reason != nullptr) {
                EXPECT_TRUE(run.printed.contains(shownOdd + c.reason)) << qv::shownOnOneLine(run.printed);
            }
        }
        EXPECT_FALSE(out.exists());
    }
}

}  // namespace clonefile_tool_test
