// What leaves the engine is never louder than its limiter allows, whatever a
// preset, a host state or a module sets: played as a player would, through
// qv-render and through a module of a shared folder in qv-netrun --module.
// The presets and modules are made in the test.
#include "engine/presetstream.h"
#include "tests/support/audiotest.h"
#include "tests/support/buildpaths.h"
#include "tests/support/cprogramtext.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>

namespace outputceiling_tests
{
namespace
{

namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File renderTool = binaryDir.getChildFile ("tools/qv-render/qv-render");
const juce::File netrunTool = binaryDir.getChildFile ("tools/qv-netrun/qv-netrun");
const juce::File shared = binaryDir.getChildFile ("shared");
const juce::File demoPreset = sourceDir.getChildFile ("data/examples/green_into_crunch.preset");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");
constexpr float kCeiling = 0.75f;
constexpr const char* kCleanThru = "A:stomps:194cea47-04e0-431b-b768-0c75d2698897";
constexpr const char* kCleanThruB = "B:stomps:194cea47-04e0-431b-b768-0c75d2698897";

using qvtest::readWav;
using Run = qvtest::ProgramRun;

juce::StringArray renderCommand (const juce::StringArray& args)
{
    juce::StringArray all { renderTool.getFullPathName(), "--shared", shared.getFullPathName(), "--bits", "32" };
    all.addArray (args);
    return all;
}

float peakOf (const juce::AudioBuffer<float>& audio, int start = 0, int count = -1)
{
    if (count < 0)
        count = audio.getNumSamples() - start;
    float peak = 0.0f;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        peak = std::max (peak, audio.getMagnitude (c, start, count));
    return peak;
}

bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            if (! std::isfinite (audio.getSample (c, i)))
                return false;
    return true;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

void writeSine (const juce::File& wav, float amplitude, int samples)
{
    juce::AudioBuffer<float> audio (1, samples);
    for (int i = 0; i < samples; ++i)
        audio.setSample (0, i, amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f));
    juce::String problem;
    ASSERT_TRUE (qv::writeWav (wav, audio, 48000.0, 32, problem)) << problem;
}

// The preset stream of a file with each record's tree changed by edit (the
// record kind tells which), written to target.
void rewritePreset (const juce::File& source, const juce::File& target,
                    const std::function<void (qv::PresetRecordKind, juce::ValueTree&)>& edit)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (source.loadFileAsData (bytes));
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    juce::MemoryOutputStream out;
    for (const auto& record : parsed.records)
    {
        auto tree = record.tree();
        ASSERT_TRUE (tree.isValid());
        edit (record.kind, tree);
        ASSERT_TRUE (qv::writePresetRecord (out, tree, record.extra, record.uuid));
    }
    ASSERT_TRUE (target.replaceWithData (out.getData(), out.getDataSize()));
}

void setGlobal (const juce::File& source, const juce::File& target, const juce::String& name, const juce::var& value)
{
    rewritePreset (source, target, [&] (qv::PresetRecordKind kind, juce::ValueTree& tree) {
        if (kind == qv::PresetRecordKind::globalSettings)
            tree.setProperty (name, value, nullptr);
    });
}
} // namespace

// The limiter used to glide to its gain and reach it only at a block's
// loudest sample: an onset after a quiet passage played at the old gain
// (peaks 0.7645, 1.839 and 7.347 for +12, +20 and +32 dB on the demo
// preset, 1.94 for a Clean Thru at +12 dB on a 0.5 sine). The level
// learning itself sets up to +32 dB.
TEST (OutputCeiling, NoSettingPlaysAboveTheLimiter)
{
    qvtest::TempFolder folder;
    const auto sine = folder.file ("sine.wav");
    writeSine (sine, 0.5f, 24000);

    std::vector<juce::StringArray> commands;
    for (const char* dB : { "0", "12", "20", "32" })
        commands.push_back (renderCommand ({ "--preset", demoPreset.getFullPathName(), "--global",
                                             juce::String ("outputadjustdb=") + dB, "--in", guitarDi.getFullPathName(),
                                             "--out", folder.file (juce::String ("demo") + dB + ".wav").getFullPathName() }));
    commands.push_back (renderCommand ({ "--chain", kCleanThru, "--set", "0:fVolumeDB=12", "--in", sine.getFullPathName(),
                                         "--out", folder.file ("thru.wav").getFullPathName() }));
    const auto runs = qvtest::runPrograms (commands, 120000);
    for (const auto& run : runs)
        ASSERT_EQ (run.code, 0) << run.printed;

    // Under the ceiling the limiter is not heard at all.
    const auto quiet = readWav (folder.file ("demo0.wav"));
    EXPECT_LT (peakOf (quiet), kCeiling);
    for (const char* dB : { "12", "20", "32" })
    {
        const auto loud = readWav (folder.file (juce::String ("demo") + dB + ".wav"));
        ASSERT_EQ (loud.getNumSamples(), quiet.getNumSamples());
        EXPECT_LE (peakOf (loud), kCeiling) << dB << " dB";
        EXPECT_GT (peakOf (loud), 0.9f * kCeiling) << dB << " dB";
    }
    const auto thru = readWav (folder.file ("thru.wav"));
    EXPECT_LE (peakOf (thru, 0, 512), kCeiling) << "the first block";
    EXPECT_LE (peakOf (thru), kCeiling);
    EXPECT_GT (peakOf (thru), 0.9f * kCeiling);
}

namespace
{
// A C program that writes what `sample` says for sample i of its block n
// (an expression in i and n).
std::string writingProgram (const std::string& sample)
{
    return "char g_pcAllDoubleParameters[] = \"\";\n"
           "char g_pcAllIntParameters[] = \"\";\n"
           "static const tFLOAT* in0; static tFLOAT* out0; static int n;\n"
           "void hookUpInport (int pin, const tFLOAT* b) { if (pin == 0) in0 = b; }\n"
           "void hookUpOutport (int pin, tFLOAT* b) { if (pin == 0) out0 = b; }\n"
           "void processMono (int count) { for (int i = 0; i < count; ++i) out0[i] = "
           + sample
           + "; ++n; }\n"
             "void processStereo (int count) { processMono (count); }\n"
             + qvtest::kIgnoredParameters +
             "void start (double rate) {}\n"
             "void stop (void) {}\n";
}

// Module `index` of the shared folder: input, the network's own circuits
// (between the nodes "in" and "out"), output; answers its UUID.
juce::String writeModule (qvtest::TempFolder& folder, int index, const juce::String& circuits)
{
    const juce::String uuid = "0c0e1100-0000-4000-8000-" + juce::String::toHexString (index).paddedLeft ('0', 12);
    const juce::String module = "shared/modules/mine/ceiling" + juce::String (index) + "/";
    folder.writeText (module + "meta.xml", "<module UUID=\"" + uuid + "\" name=\"Ceiling " + juce::String (index)
                                               + "\" description=\"x\" categories=\"Tinker\"/>");
    folder.writeText (module + "circuitnetwork.xml",
                      "<circuitnetwork>"
                      "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"in\"/></circuit>"
                      + circuits
                      + "<circuit stockname=\"moduleoutput\" SUID=\"9\"><nodemap MODULEOUTPUT=\"out\"/></circuit>"
                        "</circuitnetwork>");
    return uuid;
}

juce::StringArray netrunCommand (qvtest::TempFolder& folder, const juce::String& uuid, const juce::File& input,
                                 const juce::File& output)
{
    return { "/usr/bin/env", "TMPDIR=" + folder.file ("tmp").getFullPathName(), netrunTool.getFullPathName(),
             "--shared", folder.file ("shared").getFullPathName(), "--module", uuid, "--state",
             folder.file ("state.xml").getFullPathName(), "--in", input.getFullPathName(), "--out",
             output.getFullPathName(), "--bits", "32" };
}
} // namespace

// A module's circuit whose output grows past about 6.4e37 used to get past
// the limiter (3.4e38 played at 3.997, 1e38 at 1.175): its gain was held
// at the smallest normal float. A step from silence to 1000 times the
// input played its first block at the old gain (72 on a 0.5 sine).
TEST (OutputCeiling, AModulesExtremeSamplesAreHeldAtTheCeiling)
{
    struct Case
    {
        const char* what;
        std::string sample;
        bool held;
    };
    const Case cases[] = {
        { "3.4e38", "3.4e38f", false },
        { "-3.4e38", "-3.4e38f", false },
        { "1e38", "1e38f", false },
        { "alternating 3.4e38", "(i % 2 ? -3.4e38f : 3.4e38f)", false },
        { "alternating 1e38 and 1e-3", "(i % 2 ? 1e-3f : -1e38f)", false },
        { "silence, then 1000 times the input mid-block", "(n < 12 ? 0.0f : 1000.0f * in0[i])", true },
        { "quiet, then 3.4e38 from the block's middle", "(n < 8 || i < 32 ? 0.01f * in0[i] : 3.4e38f)", false },
    };
    qvtest::TempFolder folder;
    folder.file ("tmp").createDirectory();
    folder.writeText ("state.xml", "<module><circuit circuitname=\"tcc_circuit\" suid=\"2\" m_cProgramName=\"prog.c\"/></module>");
    const auto input = folder.file ("in.wav");
    writeSine (input, 0.5f, 24000);

    std::vector<juce::StringArray> commands;
    int index = 0;
    for (const auto& c : cases)
    {
        const auto uuid = writeModule (folder, ++index,
                                       "<circuit stockname=\"tcc_circuit\" SUID=\"2\"><nodemap In=\"in\" Out=\"out\"/></circuit>");
        const auto source = writingProgram (c.sample);
        folder.write ("shared/modules/mine/ceiling" + juce::String (index) + "/prog.c",
                      juce::MemoryBlock (source.data(), source.size()));
        commands.push_back (netrunCommand (folder, uuid, input, folder.file ("out" + juce::String (index) + ".wav")));
    }
    const auto runs = qvtest::runPrograms (commands, 120000);
    for (int i = 0; i < index; ++i)
    {
        const auto& c = cases[i];
        ASSERT_EQ (runs[(size_t) i].code, 0) << c.what << "\n" << runs[(size_t) i].printed;
        const auto out = readWav (folder.file ("out" + juce::String (i + 1) + ".wav"));
        ASSERT_GT (out.getNumSamples(), 0) << c.what;
        EXPECT_TRUE (allFinite (out)) << c.what;
        EXPECT_LE (peakOf (out), kCeiling) << c.what << "\n" << runs[(size_t) i].printed;
        // Held, not silenced, where nothing before the engine bounds the
        // value (where a C program's samples enter, a value near the float
        // range may be brought lower).
        if (c.held)
        {
            EXPECT_GT (peakOf (out), 0.5f * kCeiling) << c.what;
        }
    }
}

// A network that wires a circuit's output back to its input (here a sum
// that feeds itself twice over) used to run away within its first block.
// Loops are part of the format, read one sample late (every bundled amp's
// negative feedback, the BBD Delay's repeats); what travels back on one is
// bounded. A loop that reaches the bound played it, a constant -0.75 DC from
// its first sample and on past the input's end: such a module is silenced,
// with a notice, while a loop that stays in bounds plays on.
TEST (OutputCeiling, AFeedbackLoopThatRunsAwaySilencesItsModule)
{
    qvtest::TempFolder folder;
    folder.file ("tmp").createDirectory();
    const auto input = folder.file ("in.wav");
    // A tenth of a second of a sine, then half a second of silence.
    {
        juce::AudioBuffer<float> audio (1, 4800 + 24000);
        audio.clear();
        for (int i = 0; i < 4800; ++i)
            audio.setSample (0, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f));
        juce::String problem;
        ASSERT_TRUE (qv::writeWav (input, audio, 48000.0, 32, problem)) << problem;
    }
    const auto uuid = writeModule (folder, 1,
                                   "<circuit stockname=\"summation_2\" SUID=\"2\"><nodemap In0=\"in\" In1=\"back\" Out=\"out\"/></circuit>"
                                   "<circuit stockname=\"simplegain\" SUID=\"3\"><nodemap In=\"out\" Out=\"back\"/></circuit>");
    for (const double loopGain : { 2.0, 0.5 })
    {
        folder.writeText ("state.xml", "<module><circuit circuitname=\"simplegain\" suid=\"3\" m_fGainCoeff=\""
                                           + juce::String (loopGain) + "\"/></module>");
        const auto out = folder.file ("out.wav");
        const auto run = qvtest::runProgram (netrunCommand (folder, uuid, input, out), 120000);
        ASSERT_EQ (run.code, 0) << run.printed;
        const auto audio = readWav (out);
        ASSERT_EQ (audio.getNumSamples(), 4800 + 24000);
        EXPECT_TRUE (allFinite (audio));
        EXPECT_LE (peakOf (audio), kCeiling);
        if (loopGain > 1.0)
        {
            EXPECT_EQ (peakOf (audio, 512), 0.0f) << "the module is silenced";
            EXPECT_EQ (peakOf (audio, 4800), 0.0f) << "no DC past the input's end";
            EXPECT_TRUE (run.printed.contains ("a feedback loop in its circuit ran away")) << run.printed;
        }
        else
        {
            EXPECT_GT (peakOf (audio, 2400, 2400), 0.5f) << "a loop in bounds plays";
            EXPECT_LT (peakOf (audio, 4800 + 12000), 1e-3f) << "and ends with its input";
            EXPECT_FALSE (run.printed.contains ("ran away")) << run.printed;
        }
    }
}

// A loop that latches instead of running away never reaches the bound: a
// sum into a saturating curve and back at twice the gain held +0.75 DC for
// as long as it played, at 1.5 -0.75, an inverting loop (-1.5) alternated
// at half the rate, and an integrator fed a small offset (loop gain 1, or
// just over) played full-scale DC for 25 s before it came near the bound.
// Each is silenced, with the notice, once it has held for 1.5 s; a loop
// that settles does not.
TEST (OutputCeiling, ALoopLatchedAtItsRailIsSilencedWithItsNotice)
{
    struct Loop
    {
        const char* what;
        const char* network;
        double gain;
        bool latches;
    };
    const char* saturating = "<circuit stockname=\"summation_2\" SUID=\"2\"><nodemap In0=\"in\" In1=\"back\" Out=\"sum\"/></circuit>"
                             "<circuit stockname=\"atan_compensator\" SUID=\"4\"><nodemap InA=\"sum\" OutA=\"out\"/></circuit>"
                             "<circuit stockname=\"simplegain\" SUID=\"3\"><nodemap In=\"out\" Out=\"back\"/></circuit>";
    const char* integrating = "<circuit stockname=\"summation_2\" SUID=\"2\"><nodemap In0=\"in\" In1=\"back\" Out=\"out\"/></circuit>"
                              "<circuit stockname=\"simplegain\" SUID=\"3\"><nodemap In=\"out\" Out=\"back\"/></circuit>";
    const Loop loops[] = {
        { "saturating, gain 2", saturating, 2.0, true },
        { "saturating, gain 1.5", saturating, 1.5, true },
        { "saturating, inverting -1.5", saturating, -1.5, true },
        { "integrator, gain 1", integrating, 1.0, true },
        { "integrator, gain 1.00002", integrating, 1.00002, true },
        { "saturating, gain 0.5", saturating, 0.5, false },
        { "integrator, gain 0.5", integrating, 0.5, false },
    };
    qvtest::TempFolder folder;
    folder.file ("tmp").createDirectory();
    const auto input = folder.file ("in.wav");
    // A tenth of a second of a sine over an offset of 0.01, then the offset
    // alone, for three seconds in all.
    const int length = 3 * 48000;
    {
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.01f + (i < 4800 ? 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f) : 0.0f));
        juce::String problem;
        ASSERT_TRUE (qv::writeWav (input, audio, 48000.0, 32, problem)) << problem;
    }
    std::vector<juce::StringArray> commands;
    int index = 0;
    for (const auto& loop : loops)
    {
        ++index;
        const auto uuid = writeModule (folder, index, loop.network);
        folder.writeText ("state" + juce::String (index) + ".xml",
                          "<module><circuit circuitname=\"simplegain\" suid=\"3\" m_fGainCoeff=\"" + juce::String (loop.gain)
                              + "\"/></module>");
        auto command = netrunCommand (folder, uuid, input, folder.file ("out" + juce::String (index) + ".wav"));
        command.set (command.indexOf ("--state") + 1, folder.file ("state" + juce::String (index) + ".xml").getFullPathName());
        commands.push_back (command);
    }
    const auto runs = qvtest::runPrograms (commands, 120000);
    for (int i = 0; i < index; ++i)
    {
        const auto& loop = loops[i];
        const auto& run = runs[(size_t) i];
        ASSERT_EQ (run.code, 0) << loop.what << "\n" << run.printed;
        const auto audio = readWav (folder.file ("out" + juce::String (i + 1) + ".wav"));
        ASSERT_EQ (audio.getNumSamples(), length) << loop.what;
        EXPECT_TRUE (allFinite (audio)) << loop.what;
        EXPECT_LE (peakOf (audio), kCeiling) << loop.what;
        if (loop.latches)
        {
            // What the output's high-pass still holds of the level dies away.
            EXPECT_LT (peakOf (audio, 5 * 48000 / 2), 1e-4f) << loop.what;
            EXPECT_TRUE (run.printed.contains ("a feedback loop in its circuit ran away")) << loop.what << "\n" << run.printed;
        }
        else
        {
            EXPECT_GT (peakOf (audio, 2400, 2400), 0.1f) << loop.what << ": a loop that settles plays";
            EXPECT_FALSE (run.printed.contains ("ran away")) << loop.what << "\n" << run.printed;
        }
    }
}

// One huge sample from the host (a plug-in before ours can send one) used
// to silence these modules for good (-580 dB: their filters' states went
// past what they come back from), to have three amplifiers silenced as if
// their own loop had run away, and to leave the Granite Bass Head 10 dB
// louder. Held at +24 dBFS, with one notice, it leaves each playing as
// before within a second.
TEST (OutputCeiling, OneHugeInputSampleLeavesEveryModulePlayingAsBefore)
{
    const char* modules[] = { "Sweep Filter", "Clone Player", "Envelope Filter", "Spinning Cabinet",
                              "ae5feffb-b24c-4e97-a225-6baa2f7d2a93", "7410 Amp", "British Crunch Amp",
                              "Tessel 30 Amp", "Granite Bass Head" };
    qvtest::TempFolder folder;
    const int rate = 48000, length = 4 * rate;
    for (const bool huge : { false, true })
    {
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.25f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) rate));
        if (huge)
            audio.setSample (0, rate, 3e38f);
        juce::String problem;
        ASSERT_TRUE (qv::writeWav (folder.file (huge ? "huge.wav" : "clean.wav"), audio, rate, 32, problem)) << problem;
    }
    std::vector<juce::StringArray> commands;
    for (int m = 0; m < (int) std::size (modules); ++m)
        for (const char* in : { "clean", "huge" })
            commands.push_back (renderCommand ({ "--chain", juce::String ("A:amps:") + modules[m], "--in",
                                                 folder.file (juce::String (in) + ".wav").getFullPathName(), "--out",
                                                 folder.file (juce::String (in) + juce::String (m) + ".wav").getFullPathName() }));
    const auto runs = qvtest::runPrograms (commands, 300000);
    auto rmsOf = [] (const juce::AudioBuffer<float>& a, int start, int count) {
        double sum = 0.0;
        for (int i = start; i < start + count; ++i)
            sum += (double) a.getSample (0, i) * a.getSample (0, i);
        return std::sqrt (sum / count);
    };
    for (int m = 0; m < (int) std::size (modules); ++m)
    {
        const auto& clean = runs[(size_t) (2 * m)];
        const auto& huge = runs[(size_t) (2 * m + 1)];
        ASSERT_EQ (clean.code, 0) << modules[m] << "\n" << clean.printed;
        ASSERT_EQ (huge.code, 0) << modules[m] << "\n" << huge.printed;
        EXPECT_FALSE (huge.printed.contains ("ran away")) << modules[m] << "\n" << huge.printed;
        const auto told = huge.printed.indexOf ("a sample beyond +24 dBFS");
        EXPECT_GE (told, 0) << modules[m] << "\n" << huge.printed;
        EXPECT_EQ (told, huge.printed.lastIndexOf ("a sample beyond +24 dBFS")) << huge.printed;
        const auto a = readWav (folder.file ("clean" + juce::String (m) + ".wav"));
        const auto b = readWav (folder.file ("huge" + juce::String (m) + ".wav"));
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        EXPECT_TRUE (allFinite (b)) << modules[m];
        EXPECT_LE (peakOf (b), kCeiling) << modules[m];
        const double before = rmsOf (a, 2 * rate, 2 * rate), after = rmsOf (b, 2 * rate, 2 * rate);
        ASSERT_GT (before, 1e-3) << modules[m];
        EXPECT_NEAR (20.0 * std::log10 (after / before), 0.0, 0.5) << modules[m];
    }
}

// A preset's (or a host state's) setting outside its control's range used
// to play as it stood: a global_reverb_mix of 1e30 played at 1.7e37 before
// the limiter; the trims took any value. Each value here is brought into
// the range (a value that is no number plays as the default), reported,
// and the preset plays exactly as it would with that value.
TEST (OutputCeiling, PresetSettingsAreBroughtIntoTheirRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        juce::var value;
        juce::var kept;
    };
    const Case cases[] = {
        { "outputadjustdb", 1e308, 32.0 },
        { "outputadjustdb", 60.0, 32.0 },
        { "outputadjustdb", nan, 0.0 },
        { "outputadjustdb", "40", 32.0 },
        { "outputadjustdb", -1e308, (double) std::numeric_limits<float>::lowest() },
        { "inputadjustdb", 1e308, 32.0 },
        { "inputadjustdb", "loud", 0.0 },
        { "global_reverb_mix", 1e30, 1.0 },
        { "global_reverb_mix", -1e308, 0.0 },
        { "global_reverb_mix", nan, 0.3 },
        { "chain_mix", 1e308, 1.0 },
        { "chain_a_pan", -4.0, 0.0 },
        { "chain_a_pan", 1e30, 1.0 },
        { "OM_LOW", 1e30, 12.0 },
        { "IM_HIGH", -100.0, -12.0 },
        { "compression_gain_db", 1e30, 24.0 },
        { "noisegate", 7.0, 1.0 },
    };
    qvtest::TempFolder folder;
    // The demo preset's chain A with a Clean Thru in chain B and the global
    // reverb on, so that the mix, the pans and the reverb are heard.
    const auto withB = folder.file ("withb.preset");
    {
        const auto run = qvtest::runProgram (renderCommand (
            { "--chain", "A:stomps:Green Overdrive", "--chain", "A:amps:British Crunch Amp", "--chain", kCleanThruB,
              "--set", "0:fDrive=3", "--set", "1:fGain=6", "--global", "global_reverb_enable=1", "--save-preset",
              withB.getFullPathName() }));
        ASSERT_EQ (run.code, 0) << run.printed;
    }

    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto hostile = folder.file ("hostile" + juce::String ((int) i) + ".preset");
        const auto kept = folder.file ("kept" + juce::String ((int) i) + ".preset");
        setGlobal (withB, hostile, c.name, c.value);
        setGlobal (withB, kept, c.name, c.kept);
        for (const auto& [preset, out] : { std::pair { hostile, "hostile" }, std::pair { kept, "kept" } })
            commands.push_back (renderCommand ({ "--preset", preset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                                 "--out", folder.file (out + juce::String ((int) i) + ".wav").getFullPathName() }));
    }
    const auto runs = qvtest::runPrograms (commands, 120000);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto what = juce::String (c.name) + " = " + c.value.toString();
        const auto& hostileRun = runs[2 * i];
        const auto& keptRun = runs[2 * i + 1];
        ASSERT_EQ (hostileRun.code, 0) << what << "\n" << hostileRun.printed;
        ASSERT_EQ (keptRun.code, 0) << what << "\n" << keptRun.printed;
        // The notice names the control as the player sees it.
        const std::map<juce::String, juce::String> labels = {
            { "outputadjustdb", "Output level" }, { "inputadjustdb", "Input level" }, { "global_reverb_mix", "Reverb mix" },
            { "chain_mix", "Chain mix" },         { "chain_a_pan", "Chain A pan" },   { "OM_LOW", "Output profile low" },
            { "IM_HIGH", "Input profile high" },  { "compression_gain_db", "Compression gain" }, { "noisegate", "Noise gate" },
        };
        EXPECT_TRUE (hostileRun.printed.contains ("brought into it: " + labels.at (c.name))) << what << "\n" << hostileRun.printed;
        EXPECT_FALSE (hostileRun.printed.contains (juce::String (c.name) + " ")) << what << "\n" << hostileRun.printed;
        EXPECT_FALSE (keptRun.printed.contains ("brought into it")) << what << "\n" << keptRun.printed;
        const auto hostile = readWav (folder.file ("hostile" + juce::String ((int) i) + ".wav"));
        const auto kept = readWav (folder.file ("kept" + juce::String ((int) i) + ".wav"));
        EXPECT_TRUE (allFinite (hostile)) << what;
        EXPECT_LE (peakOf (hostile), kCeiling) << what;
        EXPECT_TRUE (sameSamples (hostile, kept)) << what;
    }
}

// A module's value stored in a preset past its knob's end played as it
// stood: the Clone Player's master level of 1e9 played silence, and was
// saved so. It plays, and saves, at the knob's end, with a notice naming
// the knob.
TEST (OutputCeiling, AModulesValueFromAPresetStaysInItsKnobsRange)
{
    qvtest::TempFolder folder;
    const auto sine = folder.file ("sine.wav");
    writeSine (sine, 0.1f, 9600);
    const auto player = folder.file ("player.preset");
    {
        const auto run = qvtest::runProgram (
            renderCommand ({ "--chain", "A:amps:40728c91-3bc7-4116-9af5-129ea82c44f4", "--save-preset", player.getFullPathName() }));
        ASSERT_EQ (run.code, 0) << run.printed;
    }
    std::vector<juce::StringArray> commands;
    for (const auto& [name, value] : { std::pair { "hostile", juce::var (1e9) }, std::pair { "kept", juce::var (10.0) } })
    {
        bool found = false;
        rewritePreset (player, folder.file (juce::String (name) + ".preset"), [&] (qv::PresetRecordKind kind, juce::ValueTree& tree) {
            if (kind != qv::PresetRecordKind::module)
                return;
            for (auto circuit : tree)
                if (circuit.hasProperty ("fMaster"))
                {
                    circuit.setProperty ("fMaster", value, nullptr);
                    found = true;
                }
        });
        ASSERT_TRUE (found);
        commands.push_back (renderCommand ({ "--preset", folder.file (juce::String (name) + ".preset").getFullPathName(),
                                             "--in", sine.getFullPathName(), "--out",
                                             folder.file (juce::String (name) + ".wav").getFullPathName(), "--save-preset",
                                             folder.file (juce::String (name) + ".saved").getFullPathName() }));
    }
    const auto runs = qvtest::runPrograms (commands, 120000);
    ASSERT_EQ (runs[0].code, 0) << runs[0].printed;
    ASSERT_EQ (runs[1].code, 0) << runs[1].printed;
    EXPECT_TRUE (runs[0].printed.contains ("master +1e+09 dB was brought to +10 dB, the end of its control")) << runs[0].printed;
    EXPECT_FALSE (runs[1].printed.contains ("was brought")) << runs[1].printed;
    const auto hostile = readWav (folder.file ("hostile.wav"));
    EXPECT_TRUE (sameSamples (hostile, readWav (folder.file ("kept.wav"))));
    EXPECT_GT (peakOf (hostile), 0.0f) << "not silence";
    // What it saved is what played.
    juce::MemoryBlock saved;
    ASSERT_TRUE (folder.file ("hostile.saved").loadFileAsData (saved));
    const auto parsed = qv::parsePresetStream (saved.getData(), saved.getSize());
    bool seen = false;
    for (const auto& record : parsed.records)
        if (record.kind == qv::PresetRecordKind::module)
            for (auto circuit : record.tree())
                if (circuit.hasProperty ("fMaster"))
                {
                    EXPECT_EQ ((double) circuit.getProperty ("fMaster"), 10.0);
                    seen = true;
                }
    EXPECT_TRUE (seen);
}

// A global setting plays the same whichever door it comes through: given on
// the command line it used to play unclamped (+100 dB) or silence the output
// (NaN) while the preset it saved played clamped or at 0 dB, and a name the
// engine does not know was stored without a word.
TEST (OutputCeiling, AGlobalSettingPlaysTheSameThroughEveryDoor)
{
    qvtest::TempFolder folder;
    const auto sine = folder.file ("sine.wav");
    writeSine (sine, 0.01f, 9600);
    struct Case
    {
        const char* given;
        const char* kept;
        const char* notice;
    };
    const Case cases[] = {
        { "outputadjustdb=100", "outputadjustdb=32", "Output level +100 dB was brought to +32 dB, the end of its control" },
        { "outputadjustdb=nan", "outputadjustdb=0", "Output level \"nan\" is not a number and plays at 0 dB, its default" },
        { "inputadjustdb=nan", "inputadjustdb=0", "Input level \"nan\" is not a number and plays at 0 dB, its default" },
        { "chain_a_delay_ms=1e9", "chain_a_delay_ms=50", "Chain A delay 1e+09 ms was brought to 50 ms, the end of its control" },
    };
    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto n = juce::String ((int) i);
        commands.push_back (renderCommand ({ "--chain", kCleanThru, "--global", cases[i].given, "--in", sine.getFullPathName(),
                                             "--out", folder.file ("given" + n + ".wav").getFullPathName(), "--save-preset",
                                             folder.file ("given" + n + ".preset").getFullPathName() }));
        commands.push_back (renderCommand ({ "--chain", kCleanThru, "--global", cases[i].kept, "--in", sine.getFullPathName(),
                                             "--out", folder.file ("kept" + n + ".wav").getFullPathName() }));
    }
    auto runs = qvtest::runPrograms (commands, 120000);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto n = juce::String ((int) i);
        ASSERT_EQ (runs[2 * i].code, 0) << runs[2 * i].printed;
        ASSERT_EQ (runs[2 * i + 1].code, 0) << runs[2 * i + 1].printed;
        EXPECT_TRUE (runs[2 * i].printed.contains (cases[i].notice)) << cases[i].given << "\n" << runs[2 * i].printed;
        EXPECT_FALSE (runs[2 * i + 1].printed.contains ("was brought")) << runs[2 * i + 1].printed;
        const auto given = readWav (folder.file ("given" + n + ".wav"));
        EXPECT_TRUE (sameSamples (given, readWav (folder.file ("kept" + n + ".wav")))) << cases[i].given;
        EXPECT_GT (peakOf (given), 0.0f) << cases[i].given;
    }
    // The preset each one saved plays as it did.
    commands.clear();
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto n = juce::String ((int) i);
        commands.push_back (renderCommand ({ "--preset", folder.file ("given" + n + ".preset").getFullPathName(), "--in",
                                             sine.getFullPathName(), "--out", folder.file ("saved" + n + ".wav").getFullPathName() }));
    }
    runs = qvtest::runPrograms (commands, 120000);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto n = juce::String ((int) i);
        ASSERT_EQ (runs[i].code, 0) << runs[i].printed;
        EXPECT_FALSE (runs[i].printed.contains ("brought")) << cases[i].given << "\n" << runs[i].printed;
        EXPECT_TRUE (sameSamples (readWav (folder.file ("saved" + n + ".wav")), readWav (folder.file ("given" + n + ".wav"))))
            << cases[i].given;
    }

    // A name the engine does not know is refused, by name.
    for (const char* unknown : { "output_gain=1000", "outputadjustdbb=3" })
    {
        const auto run = qvtest::runProgram (renderCommand ({ "--chain", kCleanThru, "--global", unknown, "--in",
                                                              sine.getFullPathName(), "--out",
                                                              folder.file ("unknown.wav").getFullPathName() }));
        EXPECT_EQ (run.code, 2) << unknown << "\n" << run.printed;
        EXPECT_TRUE (run.printed.contains (juce::String (unknown).upToFirstOccurrenceOf ("=", false, false)))
            << run.printed;
    }
}

// A module's gain stored as a text skipped its knob's transformation and
// played as the text's number of decibels (54.2 dB: 527 times the input).
// A gain from a preset plays within its knob's range; a text or a value
// that is no number is reported.
TEST (OutputCeiling, AModulesGainFromAPresetStaysInItsKnobsRange)
{
    qvtest::TempFolder folder;
    const auto sine = folder.file ("sine.wav");
    writeSine (sine, 0.001f, 9600);
    const auto thru = folder.file ("thru.preset");
    {
        const auto run = qvtest::runProgram (
            renderCommand ({ "--chain", kCleanThru, "--set", "0:fVolumeDB=0", "--save-preset", thru.getFullPathName() }));
        ASSERT_EQ (run.code, 0) << run.printed;
    }
    // The knob turns -40 to +12 dB, and its transformation holds a number
    // to that range as it plays.
    struct Case
    {
        juce::var stored;
        double kept;
        bool reported;
    };
    const Case cases[] = { { "54.2", 12.0, true },  { "-70", -40.0, true }, { "loud", 0.0, true },
                           { 1e30, 12.0, false },   { -1e308, -40.0, false },
                           { std::numeric_limits<double>::quiet_NaN(), 0.0, true }, { 6.0, 6.0, false } };
    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < std::size (cases); ++i)
        for (const bool hostile : { true, false })
        {
            const auto name = (hostile ? "hostile" : "kept") + juce::String ((int) i);
            const juce::var value = hostile ? cases[i].stored : juce::var (cases[i].kept);
            rewritePreset (thru, folder.file (name + ".preset"), [&] (qv::PresetRecordKind kind, juce::ValueTree& tree) {
                if (kind != qv::PresetRecordKind::module)
                    return;
                for (auto circuit : tree)
                    if (circuit.getProperty ("circuitname").toString() == "moduleoutput")
                        circuit.setProperty ("fCircuitGainAdjustDB", value, nullptr);
            });
            commands.push_back (renderCommand ({ "--preset", folder.file (name + ".preset").getFullPathName(), "--in",
                                                 sine.getFullPathName(), "--out", folder.file (name + ".wav").getFullPathName() }));
        }
    const auto runs = qvtest::runPrograms (commands, 120000);
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto what = cases[i].stored.toString();
        const auto& hostileRun = runs[2 * i];
        ASSERT_EQ (hostileRun.code, 0) << what << "\n" << hostileRun.printed;
        ASSERT_EQ (runs[2 * i + 1].code, 0) << runs[2 * i + 1].printed;
        const bool reported = hostileRun.printed.contains ("outside the range their controls allow");
        EXPECT_EQ (reported, cases[i].reported) << what << "\n" << hostileRun.printed;
        // Named as the player sees the control, not by its circuit.
        if (reported)
        {
            EXPECT_TRUE (hostileRun.printed.contains ("output level")) << hostileRun.printed;
            EXPECT_FALSE (hostileRun.printed.contains ("SUID")) << hostileRun.printed;
        }
        const auto hostile = readWav (folder.file ("hostile" + juce::String ((int) i) + ".wav"));
        const auto kept = readWav (folder.file ("kept" + juce::String ((int) i) + ".wav"));
        EXPECT_TRUE (sameSamples (hostile, kept)) << what << ": peak " << peakOf (hostile) << " against " << peakOf (kept);
        EXPECT_NEAR (peakOf (hostile), 0.001 * std::exp (cases[i].kept / 8.656), 1e-4) << what;
    }
}
} // namespace
} // namespace outputceiling_tests
