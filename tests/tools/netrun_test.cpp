/*
 * Runs the qv-netrun tool end to end and judges it by its exit code, its printed text and the WAV
 * files it leaves. A typical test synthesises an input WAV in the fixture's temporary folder,
 * pairs it with the example gain chain or an inline network XML, passes a command line to the run
 * helper and reads the output back for numeric comparison. Most expected values are computed from
 * the same source buffer that was written, so the WAV helpers and the signal generator are part of
 * every such check. The module test starts the built program as a separate process instead of
 * calling it, and the last test just inspects a bundled recording.
 */
#include "tools/qv-netrun/netrun.h"
#include "tests/support/buildpaths.h"
#include "tests/support/qvtestfiles.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace netrun_tests
{
namespace
{

namespace
{
const juce::File sourceDir (qvtest::sourcePath());
// Built from sourceDir, so it has to stay below it: constants in one source file are initialised
// in order of definition. The tests rely on this network having a moduleinput with SUID 1 and a
// circuit with SUID 3 that takes fCircuitGainAdjustDB.
const juce::File gainChain = sourceDir.getChildFile ("data/examples/gain_chain.xml");

// Loads the whole file as float samples. If it can't be read as WAV, the result is an empty buffer
// and rate keeps its old value, so callers check the channel or sample count as well as the rate.
juce::AudioBuffer<float> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    // The reader takes over the released stream, and the true flag makes createReaderFor delete
    // the stream itself when it can't open the format, so neither outcome leaks.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    rate = reader->sampleRate;
    return buffer;
}

// Writes the buffer as a WAV file, replacing any old one. With 32 bits JUCE stores floats, which
// keep the samples exact; 16 and 24 bits round them, so tests with tight tolerances write 32.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate, int bits)
{
    // A JUCE output stream on an existing file starts at its end, so without the delete new data
    // would be appended after the old file.
    file.deleteFile();
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (buffer.getNumChannels()), bits, {}, 0));
    // A failed ASSERT leaves just this helper: the failure is recorded, but the calling test
    // carries on.
    ASSERT_NE (writer, nullptr);
    // The writer owns the stream once it has been created, so the unique_ptr gives it up only
    // after the null check; on failure it still frees the stream. The writer's destructor
    // completes the file when the function returns.
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct Run
{
    // The codes these tests expect: 0 for success, 1 for an input that is missing or has an
    // unusable rate, 2 for refused arguments, 3 when the output was written but the simulator
    // comparison could not be made.
    int code = 0;
    std::string out, err;
};

// Calls the tool inside the test process with string streams for its two outputs, so results and
// complaints can be checked apart. The arguments hold no program name.
Run run (const juce::StringArray& args)
{
    std::ostringstream out, err;
    Run result;
    result.code = qv::runNetrun (args, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// Gives each test a folder of its own, so fixed names such as in.wav don't collide between tests,
// and removes it with all its contents afterwards.
class NetrunTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, hence the separate
        // createDirectory. If that fails, the fatal assertion in SetUp keeps the test body from
        // running.
        dir = juce::File::createTempFile ("qv-netrun-test");
        ASSERT_TRUE (dir.createDirectory());
    }
    void TearDown() override { dir.deleteRecursively(); }

    // Builds a path and touches nothing on disk; the file exists only once a test or the tool
    // writes it.
    juce::File file (const char* name) const { return dir.getChildFile (name); }

    // A stereo test signal: a sine on the left, a different one on the right.
    juce::AudioBuffer<float> signal (int channels, int count) const
    {
        juce::AudioBuffer<float> buffer (channels, count);
        // Channel c advances by 0.01 * (c + 1) radians per sample, about 76 Hz on the left and 153
        // Hz on the right at 48 kHz. The left one first reaches its peak of 0.5 near sample 157,
        // so shorter signals stay below that level.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < count; ++i)
                buffer.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> ((c + 1) * i)));
        return buffer;
    }

    juce::File dir;
};

TEST_F (NetrunTool, RunsTheGainChainWithASetting)
{
    const auto in = file ("in.wav");
    const auto out = file ("out/result.wav"); // the folder is created
    const auto source = signal (2, 1000);
    // A 32-bit file keeps the input equal to source, which the 1e-6 comparison below depends on.
    writeWav (in, source, 48000.0, 32);

    const auto result = run ({ "--network", gainChain.getFullPathName(), "--in", in.getFullPathName(),
                               "--out", out.getFullPathName(), "--set", "3:fCircuitGainAdjustDB=-6",
                               "--block", "64", "--bits", "32" });
    ASSERT_EQ (result.code, 0) << result.err;
    EXPECT_EQ (result.err, "");
    // The peak of 0.5 is 20 * log10 (0.5) = -6.02 dBFS. The setting of -6 halves it to 0.25, which
    // gives the -12.04 expected on the output line.
    EXPECT_NE (result.out.find ("input: peak -6.02 dBFS"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("output: peak -12.04 dBFS"), std::string::npos) << result.out;

    double rate = 0.0;
    const auto processed = readWav (out, rate);
    ASSERT_EQ (processed.getNumChannels(), 2);
    ASSERT_EQ (processed.getNumSamples(), 1000);
    EXPECT_EQ (rate, 48000.0);
    // The gain's decibels are on a scale of 8.656 per factor e: exp (-6 / 8.656) is about 0.49999.
    // Computing it this way, rather than as 10^(-6/20) = 0.5012, is what lets the samples agree to
    // 1e-6.
    const double factor = std::exp (-6.0 / 8.656);
    // A step of 37 samples spreads the checks over several of the 64-sample blocks and at changing
    // places inside them.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1000; i += 37)
            EXPECT_NEAR (processed.getSample (c, i), source.getSample (c, i) * factor, 1e-6) << c << " " << i;

    // The transformation clamps the level.
    const auto loud = run ({ "--network", gainChain.getFullPathName(), "--in", in.getFullPathName(),
                             "--out", out.getFullPathName(), "--set", "3:fCircuitGainAdjustDB=40", "--mono", "--bits", "32" });
    ASSERT_EQ (loud.code, 0) << loud.err;
    const auto clamped = readWav (out, rate);
    ASSERT_EQ (clamped.getNumChannels(), 1);
    // --mono averages the two channels. At sample 100 that is 0.25 * (sin 1 + sin 2), about 0.438.
    const float mixed = 0.5f * (source.getSample (0, 100) + source.getSample (1, 100));
    // A setting of 40 must act like 12, a factor of exp (12 / 8.656), about 4, so the expected
    // sample is near 1.75. That is beyond full scale, and it survives in the file because --bits
    // 32 stores floats.
    EXPECT_NEAR (clamped.getSample (0, 100), mixed * std::exp (12.0 / 8.656), 1e-4);
}

TEST_F (NetrunTool, QueriesPrintWhatTheCircuitsPublish)
{
    const auto in = file ("in.wav");
    const auto out = file ("out.wav");
    const auto network = file ("merger.xml");
    writeWav (in, signal (1, 500), 48000.0, 32);
    // The input feeds both sides of the splittermerger, so a blend of 0.25 has to be published as
    // 75 percent left and 25 percent right.
    ASSERT_TRUE (network.replaceWithText (R"(<circuitnetwork>
      <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="in"/></circuit>
      <circuit stockname="splittermerger" SUID="2"><nodemap InA="in" InB="in" Out="o"/></circuit>
      <circuit stockname="moduleoutput" SUID="3"><nodemap MODULEOUTPUT="o"/></circuit>
    </circuitnetwork>)"));

    const auto result = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                               out.getFullPathName(), "--set", "2:m_fBlend=0.25", "--query", "textLeftPercent",
                               "--query", "textRightPercent", "--query", "noSuchValue" });
    ASSERT_EQ (result.code, 0) << result.err;
    // Keeps the position of the output line to prove the order of printing. If that line were
    // absent, find would give npos, the largest value, and the comparison below would fail too.
    const auto output = result.out.find ("output:");
    const auto left = result.out.find ("query textLeftPercent: 75\n");
    ASSERT_NE (left, std::string::npos) << result.out;
    EXPECT_GT (left, output); // printed after the run
    EXPECT_NE (result.out.find ("query textRightPercent: 25\n"), std::string::npos) << result.out;
    // An unknown value name is reported in the normal output and leaves the exit code at 0, unlike
    // the malformed uses of --query below.
    EXPECT_NE (result.out.find ("query noSuchValue: no circuit answers\n"), std::string::npos) << result.out;

    // Here --query is the last argument and has no value; the next run gives it one that is just a
    // blank. Both count as bad arguments.
    const auto missing = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                                out.getFullPathName(), "--query" });
    EXPECT_EQ (missing.code, 2);
    const auto empty = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                              out.getFullPathName(), "--query", " " });
    EXPECT_EQ (empty.code, 2);
    EXPECT_NE (empty.err.find ("--query needs a value name"), std::string::npos) << empty.err;
}

// A player's parallel path: a three-way crossover whose bands a mixer sums
// again, then a level meter. The bands add up to what went in, and the meter
// reads the level of a sine of amplitude 0.5 (mean of |x| = 1/pi) on the
// 8.656 dB scale.
TEST_F (NetrunTool, CrossoverBandsSumBackAndTheMeterReadsTheLevel)
{
    const auto in = file ("in.wav");
    const auto out = file ("out.wav");
    const auto network = file ("bands.xml");
    // One second at 48 kHz holds 440 whole periods of the sine, so its mean level is not skewed by
    // a partial period.
    const int count = 48000;
    juce::AudioBuffer<float> sine (1, count);
    for (int i = 0; i < count; ++i)
        sine.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 48000.0));
    writeWav (in, sine, 48000.0, 32);
    ASSERT_TRUE (network.replaceWithText (R"(<circuitnetwork>
      <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="in"/></circuit>
      <circuit stockname="crossover_3_2nd" SUID="2"><nodemap In="in" Out0="low" Out1="mid" Out2="high"/></circuit>
      <circuit stockname="summation_3" SUID="3"><nodemap In0="low" In1="mid" In2="high" Out="sum"/></circuit>
      <circuit stockname="simple_level_indicator" SUID="4"><nodemap In="sum" Out="o"/></circuit>
      <circuit stockname="moduleoutput" SUID="5"><nodemap MODULEOUTPUT="o"/></circuit>
    </circuitnetwork>)"));

    const auto result = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                               out.getFullPathName(), "--mono", "--bits", "32", "--query", "m_fLevelsLeft" });
    ASSERT_EQ (result.code, 0) << result.err;

    double rate = 0.0;
    const auto played = readWav (out, rate);
    ASSERT_GE (played.getNumSamples(), count);
    // The comparison is sample by sample with no alignment, so it rejects delay as well as wrong
    // gain: a shift of one sample would already differ by up to 0.5 * 2 pi * 440 / 48000, about
    // 0.029, far over the limit of 0.001.
    double worst = 0.0;
    for (int i = 0; i < count; ++i)
        worst = std::max (worst, (double) std::abs (played.getSample (0, i) - sine.getSample (0, i)));
    EXPECT_LT (worst, 1e-3);

    const auto at = result.out.find ("query m_fLevelsLeft: ");
    ASSERT_NE (at, std::string::npos) << result.out;
    // atof starts right after the label and stops at the first character that isn't part of a
    // number, so the rest of the printed text doesn't matter.
    const double level = std::atof (result.out.c_str() + at + std::strlen ("query m_fLevelsLeft: "));
    // 8.656 * ln (1 / pi) is about -9.91, the reading expected for a mean level of 0.318.
    EXPECT_NEAR (level, 8.656 * std::log (1.0 / juce::MathConstants<double>::pi), 0.1);
}

TEST_F (NetrunTool, ResamplesToTheChosenRate)
{
    const auto in = file ("in.wav");
    const auto out = file ("out.wav");
    writeWav (in, signal (1, 4800), 48000.0, 24);
    const auto result = run ({ "--network", gainChain.getFullPathName(), "--in", in.getFullPathName(),
                               "--out", out.getFullPathName(), "--rate", "44100", "--stereo" });
    ASSERT_EQ (result.code, 0) << result.err;
    double rate = 0.0;
    const auto processed = readWav (out, rate);
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (processed.getNumChannels(), 2);
    // The duration is kept, not the sample count: 4800 samples at 48 kHz last 0.1 s, which is 4410
    // samples at 44.1 kHz.
    EXPECT_EQ (processed.getNumSamples(), 4410);
    // A slow sine survives with its phase: compare a sample in the middle.
    const double t = 2000.0 / 44100.0 * 48000.0;
    // Output sample 2000 lies at input position t, about 2176.9, between two input samples, so the
    // expected value comes from the sine's formula and not from the source buffer.
    EXPECT_NEAR (processed.getSample (0, 2000), 0.5 * std::sin (0.01 * t), 2e-3);
    // The mono input must appear on both channels of the --stereo output.
    EXPECT_NEAR (processed.getSample (1, 2000), processed.getSample (0, 2000), 1e-6);
}

// A tempo-synced delay in a bare network (no module maps) repeats a burst
// one beat later at the tempo --tempo gives: 500 ms at 120 BPM, 1 s at 60.
TEST_F (NetrunTool, TheTempoReachesASyncedCircuitOfANetwork)
{
    const auto net = file ("synced.xml");
    net.replaceWithText ("<circuitnetwork>"
                         "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"a\"/></circuit>"
                         "<circuit stockname=\"bbdDelayZEPH_circuit\" SUID=\"2\"><nodemap In=\"a\" Out=\"b\"/></circuit>"
                         "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"b\"/></circuit>"
                         "</circuitnetwork>");
    // A 5 ms burst at 1 kHz, 100 ms in.
    juce::AudioBuffer<float> burst (1, 72000);
    // A JUCE AudioBuffer made with a size doesn't clear its memory, and the loop below fills just
    // 240 of the 72000 samples. Leftover values elsewhere could be taken for the repeat.
    burst.clear();
    for (int i = 0; i < 240; ++i)
        burst.setSample (0, 4800 + i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 1000.0f * (float) i / 48000.0f));
    const auto in = file ("burst.wav");
    writeWav (in, burst, 48000.0, 32);

    // Two tempos are needed: the expected repeats, at 0.6 s and 1.1 s, are half a second apart, so
    // a delay that ignored --tempo could match one of them at most. Both fit into the 1.5 s file.
    for (const double bpm : { 120.0, 60.0 })
    {
        SCOPED_TRACE (bpm);
        const auto out = file ("echo.wav");
        const auto result = run ({ "--network", net.getFullPathName(), "--in", in.getFullPathName(), "--out",
                                   out.getFullPathName(), "--bits", "32", "--tempo", juce::String (bpm), "--set",
                                   "2:iSync=1", "--set", "2:iSyncIndex=10", "--set", "2:fFeedback=0", "--set",
                                   "2:fMix=1", "--set", "2:fLFODepth=0", "--set", "2:iHiss=0" });
        ASSERT_EQ (result.code, 0) << result.err;
        double rate = 0.0;
        const auto echo = readWav (out, rate);
        ASSERT_EQ (echo.getNumSamples(), 72000);
        // The loudest moment after the burst is its repeat.
        int loudest = 9600;
        // The search starts at 0.2 s, well after the burst ends at sample 5040 and well before the
        // earliest repeat expected at sample 28800, so the burst itself can't be picked.
        for (int i = 9600; i < echo.getNumSamples(); ++i)
            if (std::abs (echo.getSample (0, i)) > std::abs (echo.getSample (0, loudest)))
                loudest = i;
        // The burst starts at 0.1 s and one beat lasts 60 / bpm seconds. The 30 ms tolerance
        // covers the burst's own 5 ms, as the loudest sample may lie anywhere in it.
        EXPECT_NEAR (loudest / 48000.0, 0.1 + 60.0 / bpm, 0.03) << result.err;
    }
}

TEST_F (NetrunTool, ReportsNetworkProblemsAndGoesOn)
{
    const auto in = file ("in.wav");
    const auto out = file ("out.wav");
    const auto network = file ("net.xml");
    writeWav (in, signal (1, 100), 48000.0, 16);
    // Holds two faults at once, a circuit that doesn't exist and an equation that can't be parsed,
    // while the input still reaches the output through the shared node a. The bad settings in the
    // command line add two more complaints to the same run.
    ASSERT_TRUE (network.replaceWithText (R"(<circuitnetwork>
        <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="a"/></circuit>
        <circuit stockname="tube stage" SUID="2"/>
        <circuit stockname="moduleoutput" SUID="3">
          <nodemap MODULEOUTPUT="a"/>
          <parametertransformation fCircuitGainAdjustDB="x +* 2"/>
        </circuit>
      </circuitnetwork>)"));

    const auto result = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(),
                               "--out", out.getFullPathName(), "--set", "9:fX=1", "--set", "nonsense" });
    // None of the four problems is fatal: each must show up in the error text, yet the run
    // succeeds and writes its file.
    EXPECT_EQ (result.code, 0);
    EXPECT_NE (result.err.find ("Failed to load module 'net' because it refers to circuit(s): tube stage not available in this program.\nGo fix it!"),
               std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("Equation parse error: "), std::string::npos) << result.err;
    EXPECT_NE (result.err.find ("no circuit with SUID 9"), std::string::npos);
    EXPECT_NE (result.err.find ("expected SUID:name=value"), std::string::npos);
    EXPECT_TRUE (out.existsAsFile());
}

TEST_F (NetrunTool, RefusesBadArgumentsAndKeepsTheInput)
{
    const auto in = file ("in.wav");
    writeWav (in, signal (1, 10), 48000.0, 16);
    // Remembered because the first call below names the input as its output too. The refusal has
    // to come before that file is opened for writing, and an unchanged size shows it was.
    const auto size = in.getSize();
    const auto path = in.getFullPathName();
    const auto net = gainChain.getFullPathName();

    EXPECT_EQ (run ({ "--network", net, "--in", path, "--out", path }).code, 2);
    EXPECT_EQ (in.getSize(), size);
    EXPECT_EQ (run ({ "--network", net, "--in", path }).code, 2);
    EXPECT_EQ (run ({ "--network", net, "--in", path, "--out", file ("o.wav").getFullPathName(), "--block", "0" }).code, 2);
    EXPECT_EQ (run ({ "--network", net, "--in", path, "--out", file ("o.wav").getFullPathName(), "--rate", "fast" }).code, 2);
    EXPECT_EQ (run ({ "--network", net, "--in", path, "--out", file ("o.wav").getFullPathName(), "--bits", "12" }).code, 2);
    EXPECT_EQ (run ({ "--network", net, "--in", path, "--out", file ("o.wav").getFullPathName(), "--loud" }).code, 2);
    // The arguments are well formed here and just the file is absent, so the code is 1 and not 2.
    EXPECT_EQ (run ({ "--network", net, "--in", file ("missing.wav").getFullPathName(), "--out", file ("o.wav").getFullPathName() }).code, 1);
    EXPECT_EQ (run ({ "--help" }).code, 0);
}

// A rate or block outside what the tool runs at is refused before anything
// plays (--rate 1 used to resample the input to a silent 1 Hz file); the
// edges themselves play.
TEST_F (NetrunTool, RatesAndBlocksOutsideTheirRangesAreRefused)
{
    const auto in = file ("in.wav");
    const auto slow = file ("slow.wav"); // a file whose own rate is too low
    writeWav (in, signal (1, 480), 48000.0, 24);
    writeWav (slow, signal (1, 480), 4000.0, 24);
    // Each row adds one option to an otherwise valid command line. A row without an input of its
    // own leaves the pointer null and uses the 48 kHz file.
    struct
    {
        const char* option;
        const char* value;
        int code;
        const char* says; // in what is printed when refused
        const juce::File* input = nullptr;
    } const cases[] = {
        { "--rate", "7999", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "8000", 0, "" },
        { "--rate", "384000", 0, "" },
        { "--rate", "384001", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "1", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "fast", 2, "--rate needs a rate" },
        { "--rate", "inf", 2, "--rate needs a rate" },
        { "--block", "0", 2, "--block needs a size from 1 to 65536 samples" },
        { "--block", "1", 0, "" },
        { "--block", "65536", 0, "" },
        { "--block", "65537", 2, "--block needs a size from 1 to 65536 samples" },
        { "--block", "-1", 2, "--block needs a size" },
        { "--block", "1e3", 2, "--block needs a size" },
        { "--bits", "12", 2, "--bits must be 16, 24 or 32" },
        { "--rate", "48000", 0, "", &slow },
        { "--block", "256", 1, "the input's rate of 4000 Hz is outside 8000 to 384000 Hz", &slow },
    };
    // The two rows with the 4000 Hz file belong together: an explicit --rate 48000 makes it
    // playable, while without --rate the file's own rate applies and is refused. That refusal is
    // code 1, since the input is at fault and not an argument.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.option) + " " + c.value);
        const auto out = file ("o.wav");
        // All rows share one output name, so a file left by an earlier row would make a refused
        // one look as if it had written something.
        out.deleteFile();
        const auto result = run ({ "--network", gainChain.getFullPathName(), "--in",
                                   (c.input != nullptr ? *c.input : in).getFullPathName(), "--out",
                                   out.getFullPathName(), c.option, c.value });
        EXPECT_EQ (result.code, c.code) << result.err;
        EXPECT_NE (result.err.find (c.says), std::string::npos) << result.err;
        EXPECT_EQ (out.existsAsFile(), c.code == 0);
        if (c.code == 0 && juce::String (c.option) == "--rate")
        {
            // Starts at 0 so that an unreadable output can't pass the rate check.
            double rate = 0.0;
            const auto audio = readWav (out, rate);
            EXPECT_EQ (rate, juce::String (c.value).getDoubleValue());
            // Guards against a file with the right rate but no sound. The input swings up to 0.5,
            // so 0.1 leaves room for what resampling does to so short a signal.
            EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.1f);
        }
    }
}

// --compare-spice: the tone stack's deck run by the simulator on what the
// stage received, beside its kernel's output.
TEST_F (NetrunTool, ComparesANetlistStageWithTheSimulator)
{
    const auto in = file ("tone.wav");
    const auto out = file ("out.wav");
    const auto network = file ("tonestack.xml");
    ASSERT_TRUE (network.replaceWithText (R"(<circuitnetwork>
        <circuit stockname="moduleinput" SUID="1"><nodemap MODULEINPUT="a"/></circuit>
        <circuit stockname="tonestack_passive_british" SUID="2"><nodemap InA="a" OutA="b"/></circuit>
        <circuit stockname="moduleoutput" SUID="3"><nodemap MODULEOUTPUT="b"/></circuit>
      </circuitnetwork>)"));
    const int count = 12000; // a quarter of a second
    juce::AudioBuffer<float> tone (1, count);
    for (int i = 0; i < count; ++i)
        tone.setSample (0, i, 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0)));
    writeWav (in, tone, 48000.0, 32);

    const auto result = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                               out.getFullPathName(), "--bits", "32", "--compare-spice", "2" });
    ASSERT_EQ (result.code, 0) << result.err;
    EXPECT_NE (result.out.find ("simulator reference of tonestack_passive_british (SUID 2)"), std::string::npos)
        << result.out;
    EXPECT_NE (result.out.find ("steady tone 1000.00 Hz"), std::string::npos) << result.out;
    EXPECT_NE (result.out.find ("H5: "), std::string::npos) << result.out;

    double rate = 0.0;
    const auto played = readWav (out, rate);
    // The reference goes beside the output, with .spice put before the extension. This read
    // overwrites rate, so the rate check below concerns the reference and not the played file.
    const auto reference = readWav (file ("out.spice.wav"), rate);
    ASSERT_EQ (reference.getNumChannels(), 1);
    ASSERT_EQ (reference.getNumSamples(), count);
    EXPECT_EQ (rate, 48000.0);
    // Sums the squared error and the squared reference; their ratio in decibels is the relative
    // error. The limit of -40 dB means an RMS error of 1 percent of the reference. Samples are
    // paired without alignment, so a delay between kernel and simulator would count as error.
    double difference = 0.0, power = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const double r = reference.getSample (0, i);
        difference += (played.getSample (0, i) - r) * (played.getSample (0, i) - r);
        power += r * r;
    }
    // The kernel follows the simulator to about -53 dB from the first sample.
    const double relativeDb = 10.0 * std::log10 (difference / power);
    std::printf ("[netrun] tone stack vs simulator: RMS difference %.2f dB re the reference\n", relativeDb);
    EXPECT_LT (relativeDb, -40.0);
    EXPECT_GT (power / count, 0.001); // the reference is no silence

    // A shorter reference on request.
    const auto shorter = run ({ "--network", network.getFullPathName(), "--in", in.getFullPathName(), "--out",
                                out.getFullPathName(), "--compare-spice", "2", "--spice-seconds", "0.05" });
    ASSERT_EQ (shorter.code, 0) << shorter.err;
    // 0.05 s at 48 kHz is 2400 samples. The first run left 12000 under the same name, so the new
    // length also shows that the reference was rewritten.
    EXPECT_EQ (readWav (file ("out.spice.wav"), rate).getNumSamples(), 2400);
    EXPECT_NE (shorter.out.find ("(--spice-seconds 0.05)"), std::string::npos) << shorter.out;
}

TEST_F (NetrunTool, CompareSpiceWithoutANetlistStageStillWritesTheOutput)
{
    const auto in = file ("in.wav");
    writeWav (in, signal (1, 480), 48000.0, 16);
    const auto net = gainChain.getFullPathName();
    // Two ways for the comparison to have no subject: a SUID the network lacks, and a circuit that
    // exists but has no netlist.
    struct
    {
        const char* suid;
        const char* output;
        const char* message;
    } const cases[] = { { "9", "unknown.wav", "the network has no circuit with SUID 9" },
                        { "1", "digital.wav", "the circuit moduleinput is not a netlist stage" } };
    for (const auto& c : cases)
    {
        const auto out = file (c.output);
        const auto result = run (juce::StringArray { "--network", net, "--in", in.getFullPathName(), "--out",
                                                     out.getFullPathName(), "--compare-spice", c.suid });
        // Code 3 sets this apart from a refusal: the normal output is complete, and no reference
        // file is left beside it.
        EXPECT_EQ (result.code, 3) << c.suid;
        EXPECT_TRUE (out.existsAsFile()) << c.suid;
        EXPECT_FALSE (out.getSiblingFile (out.getFileNameWithoutExtension() + ".spice.wav").exists()) << c.suid;
        EXPECT_NE (result.err.find (c.message), std::string::npos) << result.err;
    }

    // Never over the input, never beside a module run, lengths only with it.
    const auto spiceNamed = file ("x.spice.wav");
    // With x.wav as output the reference would be named x.spice.wav, which is the input here. The
    // tool must notice this derived clash, not just an output equal to the input, and leave the
    // file as it was.
    writeWav (spiceNamed, signal (1, 10), 48000.0, 16);
    const auto size = spiceNamed.getSize();
    EXPECT_EQ (run ({ "--network", net, "--in", spiceNamed.getFullPathName(), "--out", file ("x.wav").getFullPathName(),
                      "--compare-spice", "2" })
                   .code,
               2);
    EXPECT_EQ (spiceNamed.getSize(), size);
    EXPECT_EQ (run ({ "--shared", dir.getFullPathName(), "--module", "abc", "--in", in.getFullPathName(), "--out",
                      file ("m.wav").getFullPathName(), "--compare-spice", "2" })
                   .code,
               2);
    // --spice-seconds has no meaning without --compare-spice, so it is refused rather than
    // ignored.
    EXPECT_EQ (run ({ "--network", net, "--in", in.getFullPathName(), "--out", file ("o.wav").getFullPathName(),
                      "--spice-seconds", "1" })
                   .code,
               2);
    EXPECT_EQ (run ({ "--network", net, "--in", in.getFullPathName(), "--out", file ("o.wav").getFullPathName(),
                      "--compare-spice", "two" })
                   .code,
               2);
}

// A module plays through the engine's output stage: the limiter holds a
// level the module pushes past full scale at 0.75 (a quiet level passes
// untouched: ModuleTest.NetrunRunsTheBundledModule). The tool runs in its own
// process, as the engine scans its module library once per process.
TEST_F (NetrunTool, ModulesPlayThroughTheEngineOutputStage)
{
    const auto in = file ("in.wav");
    const auto out = file ("out.wav");
    // 28800 samples are 0.6 s, long enough to leave a stretch for measuring after the start has
    // settled.
    writeWav (in, signal (1, 28800), 48000.0, 32);
    // +12 dB: a peak of 0.5 becomes about 2.
    const juce::StringArray command { qvtest::binaryPath() + "/tools/qv-netrun/qv-netrun", "--shared", qvtest::binaryPath() + "/shared",
                                      "--module", "194cea47-04e0-431b-b768-0c75d2698897", "--in", in.getFullPathName(),
                                      "--out", out.getFullPathName(), "--set", "fVolumeDB=12", "--bits", "32" };
    // This local run hides the helper of the same name and holds the result of the separate
    // process.
    const auto run = qvtest::runProgram (command, 60000);
    ASSERT_EQ (run.code, 0) << run.printed;

    double rate = 0.0;
    const auto loud = readWav (out, rate);
    ASSERT_EQ (loud.getNumSamples(), 28800);
    // The extra 0.0001 allows for rounding. The lower bound below is needed as well, since a
    // signal that is merely too quiet would also stay under 0.75; it looks at the last 0.2 s, from
    // sample 19200 on.
    EXPECT_LT (loud.getMagnitude (0, 0, 28800), 0.7501f);
    // Once the output's high-pass has settled after the tone's sudden start
    // (its first peaks are a little higher) and the gain has risen from them.
    EXPECT_GT (loud.getMagnitude (0, 19200, 9600), 0.74f);
}

// A plain TEST, as it neither runs the tool nor needs the temporary folder. It pins the properties
// of the example recording, so replacing that file means meeting these limits.
TEST (NetrunExamples, BundledDataFitsTheDemo)
{
    double rate = 0.0;
    const auto di = sourceDir.getChildFile ("data/examples/guitar_di.wav");
    const auto audio = readWav (di, rate);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (audio.getNumChannels(), 1);
    EXPECT_GE (audio.getNumSamples(), 2 * 48000);
    EXPECT_LE (audio.getNumSamples(), 3 * 48000);
    // 300 KiB are 307200 bytes. Three seconds of mono at 48 kHz take 288000 bytes with 16 bits and
    // fit, but 432000 with 24 bits and wouldn't.
    EXPECT_LT (di.getSize(), 300 * 1024);
    EXPECT_GT (audio.getMagnitude (0, 0, 4800), 0.1f); // the first pluck
    EXPECT_GT (audio.getMagnitude (0, 48000, 4800), 0.01f); // still ringing after a second
}
} // namespace
} // namespace
} // namespace netrun_tests
