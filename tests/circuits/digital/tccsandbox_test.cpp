// A module's C program reaches no file but the module's own: every way the
// compiler offers of naming an outside file (include forms, macros,
// pragmas, options, libraries, assembler directives) is played through a
// module of a shared folder in qv-netrun --module, as a player would load it.
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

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
             "static const tFLOAT* in0; static tFLOAT* out0;\n"
             "void hookUpInport (int pin, const tFLOAT* b) { if (pin == 0) in0 = b; }\n"
             "void hookUpOutport (int pin, tFLOAT* b) { if (pin == 0) out0 = b; }\n"
             "void processMono (int n) { for (int i = 0; i < n; ++i) out0[i] = in0[i] * (SECRET); }\n"
             "void processStereo (int n) { processMono (n); }\n"
             "double getParameterDouble (int i) { return 0; }\n"
             "int getParameterInt (int i) { return 0; }\n"
             "void setParameterDouble (int i, double v) {}\n"
             "void setParameterInt (int i, int v) {}\n"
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

// The module's circuit state (its program is prog.c), and the folder the
// worker's private folder is made in.
void writeState (qvtest::TempFolder& folder)
{
    folder.file ("tmp").createDirectory();
    folder.writeText ("state.xml", "<module><circuit circuitname=\"tcc_circuit\" suid=\"2\" m_cProgramName=\"prog.c\"/></module>");
}

// Module number `index` of the shared folder's user modules: input, the C
// program's circuit, output. Answers its UUID.
juce::String writeModule (qvtest::TempFolder& folder, int index, const std::string& source, const juce::String& innerHeader)
{
    const juce::String uuid = "7cc5a0d0-0000-4000-8000-" + juce::String::toHexString (index).paddedLeft ('0', 12);
    const juce::String module = "shared/modules/mine/sandbox" + juce::String (index) + "/";
    folder.writeText (module + "meta.xml", "<module UUID=\"" + uuid + "\" name=\"Sandbox " + juce::String (index)
                                               + "\" description=\"x\" categories=\"Tinker\"/>");
    folder.writeText (module + "circuitnetwork.xml",
                      "<circuitnetwork>"
                      "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                      "<circuit stockname=\"tcc_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
                      "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                      "</circuitnetwork>");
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
             "--out", output.getFullPathName() };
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
        EXPECT_NEAR (peak, r.plays ? 0.25f : 0.0f, r.plays ? 1.0e-3f : 0.0f) << runs[i].printed;
        if (r.report != nullptr)
        {
            EXPECT_TRUE (runs[i].printed.contains (r.report)) << runs[i].printed;
        }
        // Neither the report nor anything else shows the outside file's text.
        EXPECT_FALSE (runs[i].printed.contains ("0.75")) << runs[i].printed;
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
    EXPECT_NEAR (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.25f, 1.0e-3f) << runs[0].printed;
}
} // namespace tccsandboxtest
