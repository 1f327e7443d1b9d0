// A module's C program reaches no file but the module's own: every way the
// compiler offers of naming an outside file (include forms, macros,
// pragmas, options, libraries, assembler directives) is played through a
// module of a shared folder in qv-netrun --module, as a player would load it.
#include "circuits/digital/tccprotocol.h"
#include "circuits/framework/childprocess.h"
#include "tests/support/buildpaths.h"
#include "tests/support/cprogramtext.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tccsandboxtest
{
// The program scales its input by SECRET, which the head of the source must
// define: a program that gets the outside file's value plays 0.75 of its
// input, one that is refused plays silence.
std::string program (const std::string& head)
{
    return head
           + "char g_pcAllDoubleParameters[] = \"fGain\";\n"
             "char g_pcAllIntParameters[] = \"\";\n"
             + qvtest::kMonoPorts +
             "void processMono (int n) { for (int i = 0; i < n; ++i) out0[i] = in0[i] * (SECRET); }\n"
             "void processStereo (int n) { processMono (n); }\n"
             + qvtest::kIgnoredParameters +
             "void start (double rate) {}\n"
             "void stop (void) {}\n";
}

float peakOf (const juce::File& wav)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
    if (reader == nullptr)
        return -1.0f;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio.getMagnitude (0, audio.getNumSamples());
}

// How near a played tone's peak comes to the program's own: the output's
// high-pass answers the tone's start with a transient of a few thousandths.
constexpr float peakTolerance = 1.0e-2f;

void writeSine (const juce::File& wav, float amplitude)
{
    juce::AudioBuffer<float> audio (1, 9600);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        audio.setSample (0, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f));
    wav.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (wav.createOutputStream());
    ASSERT_NE (stream, nullptr);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 1, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::String replaced (const std::string& text, const juce::File& outside)
{
    return juce::String::fromUTF8 (text.c_str())
        .replace ("OUTSIDE", outside.getFullPathName());
}

// The module's circuit state (the program of each of its `programs` C
// circuits is prog.c), and the folder the worker's private folder is made in.
void writeState (qvtest::TempFolder& folder, int programs = 1)
{
    folder.file ("tmp").createDirectory();
    juce::String state = "<module>";
    for (int i = 0; i < programs; ++i)
        state << "<circuit circuitname=\"tcc_circuit\" suid=\"" << (i + 2) << "\" m_cProgramName=\"prog.c\"/>";
    folder.writeText ("state.xml", state + "</module>");
}

// Module number `index` of the shared folder's user modules: input, the C
// program's circuits in a row (`programs` of them, each playing prog.c),
// output. Answers its UUID.
juce::String writeModule (qvtest::TempFolder& folder, int index, const std::string& source, const juce::String& innerHeader,
                          int programs = 1)
{
    const juce::String uuid = "7cc5a0d0-0000-4000-8000-" + juce::String::toHexString (index).paddedLeft ('0', 12);
    const juce::String module = "shared/modules/mine/sandbox" + juce::String (index) + "/";
    folder.writeText (module + "meta.xml", "<module UUID=\"" + uuid + "\" name=\"Sandbox " + juce::String (index)
                                               + "\" description=\"x\" categories=\"Tinker\"/>");
    juce::String network = "<circuitnetwork>"
                           "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"n0\"/></circuit>";
    for (int i = 0; i < programs; ++i)
        network << "<circuit stockname=\"tcc_circuit\" SUID=\"" << (i + 2) << "\"><nodemap In=\"n" << i << "\" Out=\"n"
                << (i + 1) << "\"/></circuit>";
    network << "<circuit stockname=\"moduleoutput\" SUID=\"" << (programs + 2) << "\"><nodemap MODULEOUTPUT=\"n"
            << programs << "\"/></circuit></circuitnetwork>";
    folder.writeText (module + "circuitnetwork.xml", network);
    // Written as bytes: the CR of a splice stays.
    folder.write (module + "prog.c", juce::MemoryBlock (source.data(), source.size()));
    if (innerHeader.isNotEmpty())
        folder.writeText (module + "inner.h", innerHeader);
    return uuid;
}

juce::StringArray netrunModule (qvtest::TempFolder& folder, const juce::String& uuid, const juce::File& input,
                                const juce::File& output)
{
    return { "/usr/bin/env", "TMPDIR=" + folder.file ("tmp").getFullPathName(),
             qvtest::binaryPath() + "/tools/qv-netrun/qv-netrun", "--shared", folder.file ("shared").getFullPathName(),
             "--module", uuid, "--state", folder.file ("state.xml").getFullPathName(), "--in", input.getFullPathName(),
             "--out", output.getFullPathName(), "--bits", "32" };
}

// Each row is one module: the head of its program, its own files, and what
// the player hears: the program's 0.5 (plays) or nothing (refused, with the
// report's words when given). OUTSIDE is a folder of the user's that the
// module does not hold; the worker's private folder lies in TMP, beside a
// secret.h of its own.
TEST (TccSandbox, OutsideFilesNeverReachAModulesProgram)
{
    struct row
    {
        const char* name;
        std::string head;
        std::string ownHeader;   // the module's own "inner.h", when not empty
        bool plays;
        const char* report;
    };
    const row rows[] = {
        { "a comment between # and include", "#/**/include \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "a comment before #", "/**/ #include \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "a backslash, CR, LF splice", "#inc\\\r\nlude \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "an include folder by pragma", "#pragma comment(option, \"-IOUTSIDE\")\n#include \"secret.h\"\n", "", false,
          "#pragma comment(option, ...) is not allowed" },
        { "an option by _Pragma", "_Pragma (\"comment(option, \\\"-IOUTSIDE\\\")\")\n#include \"secret.h\"\n", "", false,
          "did not compile" },
        { "a forced include by pragma", "#pragma comment(option, \"-include OUTSIDE/secret.h\")\n", "", false,
          "#pragma comment(option, ...) is not allowed" },
        { "a library by pragma", "#define SECRET 0.75\n#pragma comment(lib, \"m\")\n", "", false,
          "#pragma comment(lib, \"m\") is not allowed" },
        { "a path built by a macro", "#define P \"OUTSIDE/secret.h\"\n#/**/include P\n", "", false, "did not compile" },
        { "a path pasted by macros", "#define Q(x) #x\n#define P(x) Q(x)\n#/**/include P(OUTSIDE/secret.h)\n", "", false,
          "did not compile" },
        { "angle brackets", "#/**/include <OUTSIDE/secret.h>\n", "", false, "did not compile" },
        { "the worker's own folder's parent", "#/**/include \"../secret.h\"\n", "", false, "did not compile" },
        { "#import", "#/**/import \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "#include_next", "#/**/include_next \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "a digraph", "%:include \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "a trigraph", "?\?=include \"OUTSIDE/secret.h\"\n", "", false, "did not compile" },
        { "the process's environment", "#define SECRET 0.75\n#/**/include \"/proc/self/environ\"\n", "", false,
          "did not compile" },
        { "an assembler .incbin",
          "extern unsigned char secretBytes[];\n#define SECRET (secretBytes[0] / 100.0)\n"
          "__asm__ (\".globl secretBytes\\nsecretBytes: .incbin \\\"OUTSIDE/secret.bin\\\"\\n\");\n",
          "", false, "did not compile" },
        { "an assembler .include", "#define SECRET 0.75\n__asm__ (\".include \\\"OUTSIDE/secret.s\\\"\\n\");\n", "",
          false, "did not compile" },
        { "through the module's own header", "#include \"inner.h\"\n", "#/**/include \"OUTSIDE/secret.h\"\n", false,
          "did not compile" },
        { "its own value", "#define SECRET 0.5\n", "", true, nullptr },
        { "its own header", "#include \"inner.h\"\n", "#define SECRET 0.5\n", true, nullptr },
    };

    qvtest::TempFolder folder;
    const auto outside = folder.file ("outside");
    folder.writeText ("outside/secret.h", "#define SECRET 0.75\n");
    folder.writeText ("outside/secret.s", ".byte 75\n");
    folder.write ("outside/secret.bin", juce::MemoryBlock ("K", 1));   // 75
    folder.writeText ("tmp/secret.h", "#define SECRET 0.75\n");
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);

    writeState (folder);

    std::vector<juce::StringArray> commands;
    int index = 0;
    for (const auto& r : rows)
    {
        const auto uuid = writeModule (folder, ++index, replaced (program (r.head), outside).toStdString(),
                                       r.ownHeader.empty() ? juce::String() : replaced (r.ownHeader, outside));
        commands.push_back (netrunModule (folder, uuid, input, folder.file ("out" + juce::String (index) + ".wav")));
    }
    const auto runs = qvtest::runPrograms (commands, 120000);

    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.name);
        ASSERT_EQ (runs[i].code, 0) << runs[i].printed;
        const float peak = peakOf (folder.file ("out" + juce::String ((int) i + 1) + ".wav"));
        EXPECT_NEAR (peak, r.plays ? 0.25f : 0.0f, r.plays ? peakTolerance : 0.0f) << runs[i].printed;
        if (r.report != nullptr)
        {
            EXPECT_TRUE (runs[i].printed.contains (r.report)) << runs[i].printed;
        }
        // Neither the report nor anything else shows the outside file's text.
        EXPECT_FALSE (runs[i].printed.contains ("0.75")) << runs[i].printed;
    }
}

// A module's program and its includes are read only as regular files of
// bounded size inside the module's own folder: a file that is a link out of
// it (to a number, to words, to /dev/zero, the program itself), a FIFO or one
// past the bound is refused by name, and nothing of it plays or is quoted.
// Before, the outside number played as the program's gain, the words came
// back in the compile error, /dev/zero was read until the host aborted and
// the FIFO held the host for good. A link within the folder is the module's
// own file. SECRET is the included value: 0.75 outside, 0.5 the module's.
TEST (TccSandbox, AModulesProgramReadsOnlyRegularFilesInsideItsFolder)
{
    const std::string head = "static double secret =\n#include \"k.h\"\n;\n#define SECRET secret\n";
    struct row
    {
        const char* name;
        std::function<void (const juce::File& module, const juce::File& outside)> arrange;
        bool plays;
        const char* notice;
    };
    auto link = [] (const juce::File& target, const juce::File& at) {
        at.deleteFile();
        ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), at.getFullPathName().toRawUTF8()), 0);
    };
    const row rows[] = {
        { "an include linked to a number outside",
          [&] (const juce::File& m, const juce::File& o) { link (o.getChildFile ("number.h"), m.getChildFile ("k.h")); },
          false, "k.h is not read: it is a link that leads out of its folder" },
        { "an include linked to words outside",
          [&] (const juce::File& m, const juce::File& o) { link (o.getChildFile ("words.txt"), m.getChildFile ("k.h")); },
          false, "k.h is not read: it is a link that leads out of its folder" },
        { "an include linked to /dev/zero",
          [&] (const juce::File& m, const juce::File&) { link (juce::File ("/dev/zero"), m.getChildFile ("k.h")); },
          false, "k.h is not read: it is a link that leads out of its folder" },
        { "the program linked to one outside",
          [&] (const juce::File& m, const juce::File& o) {
              m.getChildFile ("prog.c").moveFileTo (o.getChildFile ("prog.c"));
              link (o.getChildFile ("prog.c"), m.getChildFile ("prog.c"));
          },
          false, "The C program prog.c is not read: it is a link that leads out of its folder." },
        { "an include that is a FIFO",
          [&] (const juce::File& m, const juce::File&) {
              m.getChildFile ("k.h").deleteFile();
              ASSERT_EQ (::mkfifo (m.getChildFile ("k.h").getFullPathName().toRawUTF8(), 0600), 0);
          },
          false, "k.h is not read: it is a FIFO, not a regular file" },
        { "an include past 1 MB",
          [&] (const juce::File& m, const juce::File&) {
              m.getChildFile ("k.h").replaceWithText ("0.5" + juce::String::repeatedString (" ", 1100000));
          },
          false, "k.h is not read: it is larger than 1 MB" },
        { "an include linked within the module",
          [&] (const juce::File& m, const juce::File&) {
              m.getChildFile ("own.h").replaceWithText ("0.5");
              link (m.getChildFile ("own.h"), m.getChildFile ("k.h"));
          },
          true, nullptr },
        { "its own include", [&] (const juce::File&, const juce::File&) {}, true, nullptr },
    };

    qvtest::TempFolder folder;
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);
    writeState (folder);
    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto uuid = writeModule (folder, (int) i + 1, program (head), "");
        const auto module = folder.file ("shared/modules/mine/sandbox" + juce::String ((int) i + 1));
        module.getChildFile ("k.h").replaceWithText ("0.5");
        // A folder of the player's beside the module.
        const auto outside = folder.file ("outside" + juce::String ((int) i + 1));
        outside.createDirectory();
        outside.getChildFile ("number.h").replaceWithText ("0.75");
        outside.getChildFile ("words.txt").replaceWithText ("root:x:0:0:hidden-words");
        rows[i].arrange (module, outside);
        commands.push_back (netrunModule (folder, uuid, input, folder.file ("out" + juce::String ((int) i + 1) + ".wav")));
    }
    const auto runs = qvtest::runPrograms (commands, 60000);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.name);
        EXPECT_EQ (runs[i].code, 0) << runs[i].printed;
        const float peak = peakOf (folder.file ("out" + juce::String ((int) i + 1) + ".wav"));
        EXPECT_NEAR (peak, r.plays ? 0.25f : 0.0f, r.plays ? peakTolerance : 0.0f) << runs[i].printed;
        if (r.notice != nullptr)
        {
            EXPECT_TRUE (runs[i].printed.contains (r.notice)) << runs[i].printed;
        }
        EXPECT_FALSE (runs[i].printed.contains ("0.75")) << runs[i].printed;
        EXPECT_FALSE (runs[i].printed.contains ("hidden-words")) << runs[i].printed;
    }
}

// A render to a file plays every block of a program that takes longer than
// a live block may wait for it (half the block's duration): nobody listens in
// real time, so the render waits, where live the block would go silent. The
// program spins 3 ms on the worker's clock per block of 64 samples (1.3 ms).
TEST (TccSandbox, AnOfflineRenderWaitsForASlowProgram)
{
    const std::string head =
        "#define SECRET 0.5\n"
        "static double now (void) { long ts[2]; long r;"
        " __asm__ volatile (\"syscall\" : \"=a\" (r) : \"a\" (228L), \"D\" (1L), \"S\" (ts) : \"rcx\", \"r11\", \"memory\");"
        " return ts[0] * 1000.0 + ts[1] / 1.0e6; }\n"
        "static void spin (double ms) { double t0 = now(); while (now() - t0 < ms) {} }\n";
    auto source = program (head);
    const std::string plain = "void processMono (int n) {";
    const auto at = source.find (plain);
    ASSERT_NE (at, std::string::npos);
    source.insert (at + plain.size(), " spin (3.0);");

    qvtest::TempFolder folder;
    writeState (folder);
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);
    const auto uuid = writeModule (folder, 1, source, {});
    const auto out = folder.file ("out.wav");
    const auto runs = qvtest::runPrograms ({ netrunModule (folder, uuid, input, out) }, 120000);
    ASSERT_EQ (runs[0].code, 0) << runs[0].printed;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // After the circuit's one block of latency, every block of 64 plays.
    int silentBlocks = 0;
    for (int start = 128; start + 64 <= audio.getNumSamples(); start += 64)
        if (audio.getMagnitude (0, start, 64) < 0.01f)
            ++silentBlocks;
    EXPECT_EQ (silentBlocks, 0) << runs[0].printed;
    EXPECT_NEAR (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.25f, peakTolerance) << runs[0].printed;
}

// A program of the contract whose processMono starts each block with
// `eachBlock` and writes `sample` for each sample, whose start runs
// `onStart`; `head` comes first. sys3 makes a raw system call, as a program
// without a library can.
std::string programWith (const std::string& head, const std::string& eachBlock, const std::string& sample,
                         const std::string& onStart = "")
{
    return "static long sys3 (long n, long a, long b, long c) { long r;"
           " __asm__ volatile (\"syscall\" : \"=a\" (r) : \"a\" (n), \"D\" (a), \"S\" (b), \"d\" (c)"
           " : \"rcx\", \"r11\", \"memory\"); return r; }\n"
           "static void sleepMs (long ms) { long ts[2] = { ms / 1000, (ms % 1000) * 1000000L }; sys3 (35, (long) ts, 0, 0); }\n"
           + head
           + "char g_pcAllDoubleParameters[] = \"\";\n"
             "char g_pcAllIntParameters[] = \"\";\n"
             + qvtest::kMonoPorts +
             "void processMono (int n) { " + eachBlock + " for (int i = 0; i < n; ++i) out0[i] = " + sample + "; }\n"
             "void processStereo (int n) { processMono (n); }\n"
             + qvtest::kIgnoredParameters +
             "void start (double rate) { " + onStart + " }\n"
             "void stop (void) {}\n";
}

// Plays each program (a module of its own) through qv-netrun --module;
// answers the runs in order, their outputs are out1.wav, out2.wav, ...
std::vector<qvtest::ProgramRun> playPrograms (qvtest::TempFolder& folder, const std::vector<std::string>& sources,
                                              int timeoutMs, int programsPerModule = 1)
{
    writeState (folder, programsPerModule);
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);
    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const auto uuid = writeModule (folder, (int) i + 1, sources[i], {}, programsPerModule);
        commands.push_back (netrunModule (folder, uuid, input, folder.file ("out" + juce::String ((int) i + 1) + ".wav")));
    }
    return qvtest::runPrograms (commands, timeoutMs);
}

// Samples far past any signal reach the engine in a sane range, and the
// output limiter holds them at its 0.75 like any other loud circuit.
TEST (TccSandbox, ExtremeSamplesArriveInASaneRange)
{
    struct row
    {
        const char* name;
        const char* sample;
    };
    const row rows[] = {
        { "the largest float", "3.4e38" },
        { "1e38", "1e38" },
        { "the most negative float", "-3.4e38" },
        { "alternating signs", "(i & 1 ? -3.4e38 : 3.4e38)" },
        { "the largest double, as the precision allows", "(sizeof (tFLOAT) == 8 ? 1.7e308 : 3.4e38)" },
    };
    qvtest::TempFolder folder;
    std::vector<std::string> sources;
    for (const auto& r : rows)
        sources.push_back (programWith ("", "", r.sample));
    const auto runs = playPrograms (folder, sources, 120000);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        ASSERT_EQ (runs[i].code, 0) << runs[i].printed;
        const float peak = peakOf (folder.file ("out" + juce::String ((int) i + 1) + ".wav"));
        EXPECT_GT (peak, 0.5f) << runs[i].printed;
        EXPECT_LE (peak, 0.7501f) << runs[i].printed;
    }
}

// A program slower than its audio is stopped once its time over a run of
// blocks is used up, with its reason, rather than stretching the render:
// half a second of audio with a program that sleeps 1.9 s in every block
// (375 blocks: 12 minutes) ends within seconds, played by qv-netrun and by
// qv-render. The hang guard below is far above that, far below 12 minutes.
TEST (TccSandbox, ASlowProgramIsStoppedOverARunOfBlocks)
{
    qvtest::TempFolder folder;
    const auto source = programWith ("", "sleepMs (1900);", "in0[i]");
    auto runs = playPrograms (folder, { source }, 90000);
    // The same module in a chain of qv-render, from the module's own default state.
    const auto uuid = writeModule (folder, 2, source, {});
    const auto state = juce::ValueTree::fromXml (folder.file ("state.xml").loadFileAsString());
    juce::MemoryOutputStream vt;
    state.writeToStream (vt);
    folder.write ("shared/modules/mine/sandbox2/default_preset.vt", vt.getMemoryBlock());
    runs.push_back (qvtest::runProgram (
        juce::StringArray { "/usr/bin/env", "TMPDIR=" + folder.file ("tmp").getFullPathName(),
                            qvtest::binaryPath() + "/tools/qv-render/qv-render", "--shared",
                            folder.file ("shared").getFullPathName(), "--chain", "A:stomps:" + uuid, "--in",
                            folder.file ("in.wav").getFullPathName(), "--out", folder.file ("render.wav").getFullPathName(),
                            "--bits", "32" },
        90000));
    for (const auto& run : runs)
    {
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("its blocks may take 8.0 times their own duration")) << run.printed;
    }
}

// A program whose time runs out a little at a time is stopped on the block
// that finds it with almost nothing left: the reason says how little, in
// milliseconds, where it read "within 0.0 s". 30 ms a block where it is given
// 10.7: the 2 s in hand last about a hundred blocks.
TEST (TccSandbox, AProgramStoppedWithLittleLeftSaysHowLittle)
{
    qvtest::TempFolder folder;
    const auto runs = playPrograms (folder, { programWith ("", "sleepMs (30);", "in0[i]") }, 60000);
    ASSERT_EQ (runs[0].code, 0) << runs[0].printed;
    EXPECT_TRUE (runs[0].printed.contains (" ms, what it had left")) << runs[0].printed;
    EXPECT_FALSE (runs[0].printed.contains ("within 0.0 s")) << runs[0].printed;
}

// A program that hangs is named with its reason in every run, whichever of
// the render's wait and the watchdog notices first.
TEST (TccSandbox, AHangIsReportedInEveryRun)
{
    qvtest::TempFolder folder;
    const auto source = programWith ("static int blocks;\n", "if (++blocks == 5) for (;;) {}", "in0[i]");
    const auto runs = playPrograms (folder, std::vector<std::string> (8, source), 120000);
    for (const auto& run : runs)
    {
        EXPECT_EQ (run.code, 0) << run.printed;
        // Within the bound of 2 s, or what the first blocks left of it.
        EXPECT_TRUE (run.printed.contains ("The C program did not finish a block within")) << run.printed;
    }
}

// A program that finds the shared block from its input and serves every
// block itself inside one processMono that never returns, writing the done
// counter without the wake the host sleeps on (or moving the host's sleep to
// another word first), costs a render no more than it would cooperating:
// the host reads the counter again in short slices, and charges the program
// the time it waited all the same. Before, each block held the host for its
// whole offline wait (2.5 s). The slow one takes 40 ms a block where it is
// given 10.7: it is stopped with its reason within its 2 s in hand. The
// others play, and as they keep running between their blocks they are
// stopped and named (at the latest when the render releases them, which
// they never read), where before each took a core until the bound of its
// wrap-up.
TEST (TccSandbox, AProgramThatServesItsOwnBlocksCannotStallARender)
{
    const std::string head =
        "static long sys6 (long n, long a, long b, long c, long d, long e, long f) { long r;"
        " __asm__ volatile (\"mov %5, %%r10\\n mov %6, %%r8\\n mov %7, %%r9\\n syscall\" : \"=a\" (r)"
        " : \"a\" (n), \"D\" (a), \"S\" (b), \"d\" (c), \"m\" (d), \"m\" (e), \"m\" (f)"
        " : \"rcx\", \"r11\", \"r8\", \"r9\", \"r10\", \"memory\"); return r; }\n"
        "static double now (void) { long ts[2]; sys3 (228, 1, (long) ts, 0); return ts[0] * 1000.0 + ts[1] / 1.0e6; }\n"
        "static unsigned elsewhere;\n";
    // request, done: the block's first two words, found from the input pin.
    const std::string serve =
        "volatile unsigned* request = (volatile unsigned*) ((char*) in0 - " + std::to_string (offsetof (qv::tcc::sharedblock, in))
        + "); volatile unsigned* done = request + 1; unsigned block = *request;"
          " for (;;) { BEFORE for (int i = 0; i < 64; ++i) out0[i] = in0[i]; MOVE *done = block;"
          " while (*request == block) {} block = *request; }";
    auto variant = [&] (const std::string& before, const std::string& move) {
        auto text = serve;
        text.replace (text.find ("BEFORE"), 6, before);
        text.replace (text.find ("MOVE"), 4, move);
        return programWith (head, text, "in0[i]");
    };
    // Long enough for the host to be asleep when done is written.
    const std::string settle = "double t0 = now (); while (now () - t0 < 0.3) {}";
    struct row
    {
        const char* name;
        std::string source;
        bool plays;
    };
    const row rows[] = {
        { "done written without the wake", variant (settle, ""), true },
        { "the host's sleep moved to another word", variant (settle, "sys6 (202, (long) done, 4, 0, 0x7fffffff, (long) &elsewhere, *done);"),
          true },
        { "40 ms a block", variant ("double t0 = now (); while (now () - t0 < 40.0) {}", ""), false },
    };
    qvtest::TempFolder folder;
    std::vector<std::string> sources;
    for (const auto& r : rows)
        sources.push_back (r.source);
    // Far below the 6 minutes each took before.
    const auto runs = playPrograms (folder, sources, 60000);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        ASSERT_EQ (runs[i].code, 0) << runs[i].printed;
        const float peak = peakOf (folder.file ("out" + juce::String ((int) i + 1) + ".wav"));
        if (rows[i].plays)
        {
            EXPECT_NEAR (peak, 0.5f, 0.01f) << runs[i].printed;
            EXPECT_TRUE (runs[i].printed.contains ("kept running while no block was asked of it")) << runs[i].printed;
        }
        else
            EXPECT_TRUE (runs[i].printed.contains ("its blocks may take 8.0 times their own duration")) << runs[i].printed;
    }
}

// A program cannot make new code once it is loaded: its own code is read-only
// (a program that rewrites one of its functions to answer 1 is stopped at
// the write, where before the new code ran and it played), and the memory
// it may move is moved only where the kernel chooses (a copy of a page laid
// over its own code with MREMAP_FIXED is refused).
TEST (TccSandbox, AProgramCannotRewriteCode)
{
    const std::string answer = "static int zero (void) { return 0; }\n";
    // mov eax, 1; ret
    const std::string rewrite = "unsigned char* p = (unsigned char*) zero; p[0] = 0xB8; p[1] = 1; p[2] = 0; p[3] = 0;"
                                " p[4] = 0; p[5] = 0xC3;";
    // A page of its own, laid over the page of zero's code.
    const std::string move = "long page = (long) zero & ~4095L;"
                             " long copy = sys6 (9, 0, 4096, 3, 0x22, -1, 0);"
                             " sys6 (25, copy, 4096, 4096, 3, page, 0);";
    const std::string sys6 =
        "static long sys6 (long n, long a, long b, long c, long d, long e, long f) { long r;"
        " __asm__ volatile (\"mov %5, %%r10\\n mov %6, %%r8\\n mov %7, %%r9\\n syscall\" : \"=a\" (r)"
        " : \"a\" (n), \"D\" (a), \"S\" (b), \"d\" (c), \"m\" (d), \"m\" (e), \"m\" (f)"
        " : \"rcx\", \"r11\", \"r8\", \"r9\", \"r10\", \"memory\"); return r; }\n";
    struct row
    {
        const char* name;
        std::string onStart;
        const char* reason;
    };
    const row rows[] = {
        { "its own function rewritten", rewrite, "crashed (signal 11)" },
        { "a page moved over its code", move, "asked the system for something it may not have" },
    };
    qvtest::TempFolder folder;
    std::vector<std::string> sources;
    for (const auto& r : rows)
        sources.push_back (programWith (sys6 + answer, "", "in0[i] * zero ()", r.onStart));
    const auto runs = playPrograms (folder, sources, 60000);
    for (size_t i = 0; i < std::size (rows); ++i)
    {
        SCOPED_TRACE (rows[i].name);
        ASSERT_EQ (runs[i].code, 0) << runs[i].printed;
        EXPECT_LT (peakOf (folder.file ("out" + juce::String ((int) i + 1) + ".wav")), 1.0e-6f) << runs[i].printed;
        EXPECT_TRUE (runs[i].printed.contains (rows[i].reason)) << runs[i].printed;
    }
}

// A developer who asks to see the worker's text (QV_SHOW_TCC_TEXT) sees a
// bounded part of it: a program that writes 50 MB to its standard error puts
// a few hundred kilobytes on the host's, and plays on.
TEST (TccSandbox, AProgramsTextOnTheHostIsBounded)
{
    const std::string flood = "static char text[65536]; for (int i = 0; i < 65536; ++i) text[i] = 'x';"
                              " for (int k = 0; k < 800; ++k) sys3 (1, 2, (long) text, 65536);";
    qvtest::TempFolder folder;
    writeState (folder);
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);
    const auto uuid = writeModule (folder, 1, programWith ("", "", "in0[i]", flood), {});
    auto command = netrunModule (folder, uuid, input, folder.file ("out.wav"));
    command.insert (1, "QV_SHOW_TCC_TEXT=1");
    const auto run = qvtest::runProgram (command, 60000);
    ASSERT_EQ (run.code, 0) << run.printed.substring (0, 2000);
    EXPECT_LT (run.printed.length(), 1 << 20);
    EXPECT_TRUE (run.printed.contains ("text is left out")) << run.printed.substring (0, 2000);
    EXPECT_NEAR (peakOf (folder.file ("out.wav")), 0.5f, 0.01f);
}

// The processes whose folder lies in `tmp`: the workers of this test's hosts.
std::vector<pid_t> workersIn (const juce::File& tmp)
{
    std::vector<pid_t> found;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName().getIntValue();
        if (pid <= 0)
            continue;
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // A zombie has ended.
        if (stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z"))
            continue;
        char target[4096] = {};
        const auto cwd = entry.getChildFile ("cwd").getFullPathName().toStdString();
        const auto n = ::readlink (cwd.c_str(), target, sizeof (target) - 1);
        if (n > 0 && juce::String::fromUTF8 (target, (int) n).startsWith (tmp.getFullPathName() + "/"))
            found.push_back ((pid_t) pid);
    }
    return found;
}

// Whatever a program does to its worker's own code, the worker ends with a
// host that died: here the program patches the C library's _exit into an
// endless loop (found from free, as the host's C library lays them out),
// and the host, qv-netrun, is killed while the program plays.
TEST (TccSandbox, NoWorkerOutlivesItsHost)
{
    void* libc = ::dlopen ("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE (libc, nullptr);
    const auto offset = (long) ((const char*) ::dlsym (libc, "_exit") - (const char*) ::dlsym (libc, "free"));
    ::dlclose (libc);
    const std::string patch = "unsigned char* p = (unsigned char*) free + (" + std::to_string (offset) + "L);"
                              " long page = (long) p & ~4095L; sys3 (10, page, 8192, 7); p[0] = 0xEB; p[1] = 0xFE;";
    // 8 ms a block: the render lasts seconds, within the program's time.
    const auto source = programWith ("void free (void*);\n", "sleepMs (8);", "in0[i]", patch);

    qvtest::TempFolder folder;
    writeState (folder);
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f);
    const auto uuid = writeModule (folder, 1, source, {});
    const auto command = netrunModule (folder, uuid, input, folder.file ("out.wav"));
    qv::ChildProcess host;
    ASSERT_TRUE (host.start (juce::File (command[0]), juce::StringArray (command.begin() + 1, command.size() - 1),
                             qv::ChildProcess::ErrorOutput::discard, nullptr, false));

    const auto tmp = folder.file ("tmp");
    // The program plays once its worker is there; a worker stopped for the
    // patch leaves the host to render silence and end.
    for (int i = 0; i < 300 && host.isRunning() && workersIn (tmp).empty(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // The host alone, not its process group: the worker is left to the kernel.
    if (host.isRunning())
        ::kill (host.getProcessId(), SIGKILL);
    host.waitForExit (10000);
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const auto left = workersIn (tmp);
    EXPECT_TRUE (left.empty()) << left.size() << " worker(s) outlived the host";
    for (auto pid : left)
        ::kill (pid, SIGKILL);
}

// The C programs of one player are bounded in memory together, and each on
// its own: in a module of nine programs (each passing its input on) the
// ninth is refused with the reason and the chain plays nothing; a program
// that asks for 600 MB gets none and plays silence.
TEST (TccSandbox, ProgramsAreBoundedInMemory)
{
    qvtest::TempFolder folder;
    const auto chained = playPrograms (folder, { programWith ("", "", "in0[i]") }, 120000, 9);
    ASSERT_EQ (chained[0].code, 0) << chained[0].printed;
    EXPECT_TRUE (chained[0].printed.contains ("The C programs of this player already take 1024 MB of the 1024 MB they may take together"))
        << chained[0].printed;
    EXPECT_FALSE (chained[0].printed.contains ("did not compile")) << chained[0].printed;
    EXPECT_LT (peakOf (folder.file ("out1.wav")), 1.0e-6f) << chained[0].printed;

    qvtest::TempFolder other;
    const auto greedy = playPrograms (other,
                                      { programWith ("void* malloc (unsigned long);\nstatic int got;\n", "",
                                                     "got ? in0[i] : 0",
                                                     "char* m = malloc (600ul << 20); got = m != 0;"
                                                     " if (m) for (long i = 0; i < (600l << 20); i += 4096) m[i] = 1;") },
                                      120000);
    ASSERT_EQ (greedy[0].code, 0) << greedy[0].printed;
    EXPECT_LT (peakOf (other.file ("out1.wav")), 1.0e-6f) << greedy[0].printed;
}
} // namespace tccsandboxtest
