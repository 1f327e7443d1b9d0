#include "engine/engine.h"
#include "engine/presetstream.h"
#include "tests/support/buildpaths.h"
#include "tests/support/audiotest.h"
#include "tests/support/hostilemodules.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace render_tests
{
namespace
{

// qv-render runs in its own process: the module library it plays from is
// scanned once per process, from the packed shared folder of this build.
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File tool = binaryDir.getChildFile ("tools/qv-render/qv-render");
const juce::File shared = binaryDir.getChildFile ("shared");
const juce::File demoPreset = sourceDir.getChildFile ("data/examples/green_into_crunch.preset");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");
constexpr double pi = 3.141592653589793;

using qvtest::amplitudeAt;
using qvtest::readWav;
using Run = qvtest::ProgramRun;

Run render (const juce::StringArray& args)
{
    juce::StringArray all { "--shared", shared.getFullPathName() };
    all.addArray (args);
    return qvtest::runProgram (tool, all, 60000);
}

double rms (const juce::AudioBuffer<float>& audio)
{
    return audio.getNumSamples() > 0 ? static_cast<double> (audio.getRMSLevel (0, 0, audio.getNumSamples())) : 0.0;
}

double crestFactor (const juce::AudioBuffer<float>& audio)
{
    return static_cast<double> (audio.getMagnitude (0, 0, audio.getNumSamples())) / rms (audio);
}

// H3 against H1 in dB over the second half of a steady tone.
double thirdHarmonicDb (const juce::AudioBuffer<float>& audio, double hz, double rate)
{
    const int half = audio.getNumSamples() / 2;
    const int periods = static_cast<int> (half * hz / rate);
    const int count = static_cast<int> (std::lround (periods * rate / hz));
    const float* x = audio.getReadPointer (0) + audio.getNumSamples() - count;
    return 20.0 * std::log10 (amplitudeAt (x, count, 3.0 * hz, rate) / amplitudeAt (x, count, hz, rate));
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;
    return true;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! tool.existsAsFile())
            GTEST_SKIP() << "qv-render is not built";
    }

    // A steady 500 Hz sine (96 samples a period at 48 kHz) at a guitar's
    // level, one second.
    juce::File sineFile()
    {
        juce::AudioBuffer<float> sine (1, 48000);
        for (int i = 0; i < sine.getNumSamples(); ++i)
            sine.setSample (0, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 500.0 * i / 48000.0)));
        const auto file = folder.file ("sine.wav");
        juce::String problem;
        EXPECT_TRUE (qv::writeWav (file, sine, 48000.0, 32, problem)) << problem;
        return file;
    }

    juce::String path (const char* name) const { return folder.file (name).getFullPathName(); }

    qvtest::TempFolder folder;
};

TEST_F (RenderTool, TheDemoPresetDistortsTheGuitar)
{
    const auto played = render ({ "--preset", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                  "--out", path ("di.wav"), "--bits", "32" });
    ASSERT_EQ (played.code, 0) << played.printed;
    EXPECT_TRUE (played.printed.contains ("input: peak -6.02 dBFS")) << played.printed;
    EXPECT_TRUE (played.printed.contains ("output: peak ")) << played.printed;
    EXPECT_FALSE (played.printed.contains ("issues")) << played.printed;

    const auto di = readWav (guitarDi);
    const auto out = readWav (folder.file ("di.wav"));
    ASSERT_EQ (out.getNumSamples(), di.getNumSamples());
    // Louder, and squashed: a clipping chain lifts the quiet ring-out more
    // than the attacks. (The amp's rate converters take some 0.4 dB off
    // the level.)
    const double gainDb = 20.0 * std::log10 (rms (out) / rms (di));
    const double crestIn = 20.0 * std::log10 (crestFactor (di)), crestOut = 20.0 * std::log10 (crestFactor (out));
    std::printf ("[render] demo preset on the DI: %+.1f dB RMS, crest factor %.1f dB -> %.1f dB\n", gainDb, crestIn,
                 crestOut);
    EXPECT_GT (gainDb, 5.0);
    EXPECT_LT (crestOut, crestIn - 6.0);

    // A pure tone comes out with a strong third harmonic.
    const auto sine = sineFile();
    const auto tone = render ({ "--preset", demoPreset.getFullPathName(), "--in", sine.getFullPathName(), "--out",
                                path ("tone.wav"), "--bits", "32" });
    ASSERT_EQ (tone.code, 0) << tone.printed;
    const double h3In = thirdHarmonicDb (readWav (sine), 500.0, 48000.0);
    const double h3Out = thirdHarmonicDb (readWav (folder.file ("tone.wav")), 500.0, 48000.0);
    std::printf ("[render] demo preset on a 500 Hz sine: H3/H1 %.1f dB -> %.1f dB\n", h3In, h3Out);
    EXPECT_LT (h3In, -100.0);
    EXPECT_GT (h3Out, -30.0);
}

// A module lying unused in a shared folder whose meta.xml holds a processing
// instruction followed by text (19 bytes more than a good one) stopped the
// module scan, and so every start of every program, for good: JUCE's parser
// reads that for ever. The scan reads it in bounded time and Clean Thru
// plays as from the bundled folder.
TEST_F (RenderTool, AModuleWhoseDescriptionStallsJucesParserLetsThePlayerStart)
{
    const auto strange = folder.file ("shared");
    const auto stranger = qvtest::sharedFolderLike (shared, strange).getChildFile ("stranger");
    ASSERT_TRUE (stranger.createDirectory().wasOk());
    ASSERT_TRUE (stranger.getChildFile ("meta.xml")
                     .replaceWithText ("<module UUID=\"0b7a5ee5-97a0-4000-8000-000000000097\" name=\"Stranger\" "
                                       "type=\"stomps\"><?x?>t</module>"));
    ASSERT_TRUE (stranger.getChildFile ("circuitnetwork.xml").replaceWithText ("<circuitnetwork/>"));

    const auto sine = sineFile();
    const juce::StringArray args { "--chain", "A:stomps:Clean Thru", "--in", sine.getFullPathName(), "--bits", "32" };
    auto from = [&] (const juce::File& sharedFolder, const char* out) {
        juce::StringArray all { "--shared", sharedFolder.getFullPathName(), "--out", path (out) };
        all.addArray (args);
        return qvtest::runProgram (tool, all, 60000);
    };
    const auto played = from (strange, "strange.wav");
    ASSERT_EQ (played.code, 0) << played.printed;
    const auto plain = from (shared, "plain.wav");
    ASSERT_EQ (plain.code, 0) << plain.printed;
    EXPECT_TRUE (sameSamples (readWav (folder.file ("strange.wav")), readWav (folder.file ("plain.wav"))));
}

// The committed preset is what the engine writes back after loading it, so
// a change to the modules or the engine that alters the set-up shows here.
TEST_F (RenderTool, TheDemoPresetIsWhatSavingItAgainGives)
{
    const auto saved = render ({ "--preset", demoPreset.getFullPathName(), "--save-preset", path ("again.preset") });
    ASSERT_EQ (saved.code, 0) << saved.printed;
    juce::MemoryBlock committed, again;
    ASSERT_TRUE (demoPreset.loadFileAsData (committed));
    ASSERT_TRUE (folder.file ("again.preset").loadFileAsData (again));
    EXPECT_TRUE (committed == again) << "data/examples/green_into_crunch.preset is stale: make it again with the "
                                        "commands in tools/qv-render/render.cpp";
}

// The first sound a newcomer hears is a player's: the overdrive into the
// amplifier, and the amplifier into the cabinet the module picker puts
// behind it (its default cabinet and microphone), both in the amp view.
TEST_F (RenderTool, TheDemoPresetPlaysItsAmplifierThroughItsCabinet)
{
    juce::MemoryBlock committed;
    ASSERT_TRUE (demoPreset.loadFileAsData (committed));
    const auto parsed = qv::parsePresetStream (committed.getData(), committed.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    struct Expected
    {
        const char* uuid;
        int subChain;
    };
    const Expected modules[] = { { "22eb5fc03cfe4c7889f405e06620dbc9", 0 },   // Green Overdrive
                                 { "d7767d4b610b4562b3259952b6757da9", 1 },   // British Crunch Amp
                                 { "241a1f58bd2e875fa6ae034d39e41034", 1 } }; // Cabinet and Microphone
    std::vector<const qv::PresetRecord*> records;
    for (const auto& r : parsed.records)
        if (r.kind == qv::PresetRecordKind::module)
            records.push_back (&r);
    ASSERT_EQ (records.size(), std::size (modules));
    for (size_t i = 0; i < records.size(); ++i)
    {
        SCOPED_TRACE (modules[i].uuid);
        EXPECT_EQ (records[i]->uuid, modules[i].uuid);
        const auto tree = records[i]->tree();
        EXPECT_EQ ((int) tree.getProperty ("iChain", -1), 0);
        EXPECT_EQ ((int) tree.getProperty ("iSubChain", -1), modules[i].subChain);
    }
    const auto cabinet = records.back()->tree().toXmlString();
    EXPECT_TRUE (cabinet.contains ("Brackenrig 4x12 (BL)")) << cabinet;
    EXPECT_TRUE (cabinet.contains ("MD421 (M)")) << cabinet;
}

// A stream naming a module this build lacks plays the modules it has, and
// the engine says so.
TEST_F (RenderTool, APresetWithAMissingModulePlaysTheRest)
{
    juce::MemoryBlock committed;
    ASSERT_TRUE (demoPreset.loadFileAsData (committed));
    const auto parsed = qv::parsePresetStream (committed.getData(), committed.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    ASSERT_EQ (parsed.records.size(), 4u); // settings, overdrive, amp, cabinet

    juce::ValueTree missing ("module");
    missing.setProperty ("iChain", 0, nullptr);
    missing.setProperty ("iSubChain", 0, nullptr);
    juce::MemoryBlock stream;
    {
        juce::MemoryOutputStream out (stream, false);
        for (size_t i = 0; i < parsed.records.size(); ++i)
        {
            const auto& r = parsed.records[i];
            ASSERT_TRUE (qv::writePresetRecordBytes (out, r.payload, r.extra, r.uuid));
            if (i == 1)
            {
                ASSERT_TRUE (qv::writePresetRecord (out, missing, {}, "0badc0de0badc0de0badc0de0badc0de"));
            }
        }
    }
    const auto withMissing = folder.write ("missing.preset", stream);

    const auto sine = sineFile();
    const auto full = render ({ "--preset", demoPreset.getFullPathName(), "--in", sine.getFullPathName(), "--out",
                                path ("full.wav"), "--bits", "32" });
    const auto partial = render ({ "--preset", withMissing.getFullPathName(), "--in", sine.getFullPathName(), "--out",
                                   path ("partial.wav"), "--bits", "32" });
    ASSERT_EQ (full.code, 0) << full.printed;
    ASSERT_EQ (partial.code, 0) << partial.printed;
    EXPECT_TRUE (partial.printed.contains ("There were issues with this preset and it may not sound as expected."))
        << partial.printed;
    EXPECT_TRUE (sameSamples (readWav (folder.file ("full.wav")), readWav (folder.file ("partial.wav"))));
}

// A shared folder of the test's own holds the bundled modules and, beside
// them, what a stranger's module may bring (see qvtest::writeHostileModules):
// each is named, none is read, and the demo preset plays as from the
// build's folder. The meta.xml that states 2,000,000,000 bytes took this
// start 9.8 s and 5.9 GB (bad_alloc where less was free), the FIFOs hung it
// for good, and the link to /usr was walked through.
TEST_F (RenderTool, AStrangersModulesAreNamedAndTheRestPlays)
{
    qvtest::FifoRelease fifos;
    const auto own = folder.file ("shared");
    const auto refusals = qvtest::writeHostileModules (qvtest::sharedFolderLike (shared, own), fifos);
    const auto sine = sineFile();
    const auto hostile = qvtest::runProgram (tool, { "--shared", own.getFullPathName(), "--preset",
                                                     demoPreset.getFullPathName(), "--in", sine.getFullPathName(),
                                                     "--out", path ("hostile.wav"), "--bits", "32" },
                                             60000);
    ASSERT_EQ (hostile.code, 0) << hostile.printed;
    EXPECT_TRUE (hostile.printed.contains ("These modules were left out:\n" + refusals.joinIntoString ("\n") + "\n"))
        << hostile.printed;
    const auto plain = render ({ "--preset", demoPreset.getFullPathName(), "--in", sine.getFullPathName(), "--out",
                                 path ("plain.wav"), "--bits", "32" });
    ASSERT_EQ (plain.code, 0) << plain.printed;
    EXPECT_TRUE (sameSamples (readWav (folder.file ("plain.wav")), readWav (folder.file ("hostile.wav"))));
}

TEST_F (RenderTool, ARefusedPresetWritesNothing)
{
    juce::MemoryBlock committed;
    ASSERT_TRUE (demoPreset.loadFileAsData (committed));
    const auto parsed = qv::parsePresetStream (committed.getData(), committed.getSize());
    ASSERT_EQ (parsed.records.size(), 4u); // settings, overdrive, amp, cabinet
    // The demo preset with its settings' version replaced.
    const auto withVersion = [&] (double version) {
        juce::MemoryOutputStream out;
        auto settings = parsed.records[0].tree();
        settings.setProperty ("version", version, nullptr);
        EXPECT_TRUE (qv::writePresetRecord (out, settings, {}, parsed.records[0].uuid));
        for (size_t i = 1; i < parsed.records.size(); ++i)
            EXPECT_TRUE (qv::writePresetRecordBytes (out, parsed.records[i].payload, parsed.records[i].extra,
                                                     parsed.records[i].uuid));
        return out.getMemoryBlock();
    };
    // The overdrive a thousand times over: 42 s and 2 GB before it was
    // refused.
    juce::MemoryOutputStream thousand;
    const auto& drive = parsed.records[1];
    EXPECT_TRUE (qv::writePresetRecordBytes (thousand, parsed.records[0].payload, {}, parsed.records[0].uuid));
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE (qv::writePresetRecordBytes (thousand, drive.payload, drive.extra, drive.uuid));

    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases = {
        // The cabinet's record loses its last bytes.
        { "truncated", juce::MemoryBlock (committed.getData(), committed.getSize() - 10) },
        { "empty", {} },
        { "version NaN", withVersion (std::numeric_limits<double>::quiet_NaN()) },
        { "version 1e308", withVersion (1e308) },
        { "version 403", withVersion (403) },
        { "a thousand overdrives", thousand.getMemoryBlock() },
    };
    for (const auto& [what, bytes] : cases)
    {
        const auto preset = folder.write (juce::String (what).replaceCharacter (' ', '_') + ".preset", bytes);
        ASSERT_TRUE (preset.existsAsFile() || preset.create()) << what;   // no bytes: an empty file
        const auto run = render ({ "--preset", preset.getFullPathName(), "--in", guitarDi.getFullPathName(), "--out",
                                   path ("out.wav"), "--save-preset", path ("saved.preset") });
        EXPECT_EQ (run.code, 3) << what << ": " << run.printed;
        EXPECT_TRUE (run.printed.contains ("refused")) << what << ": " << run.printed;
        EXPECT_FALSE (folder.file ("out.wav").exists()) << what;
        EXPECT_FALSE (folder.file ("saved.preset").exists()) << what;
    }
}

// What --save-preset writes of a --chain set-up plays as that set-up did.
TEST_F (RenderTool, ASavedChainPlaysLikeTheChain)
{
    const auto sine = sineFile();
    const auto chain = render ({ "--chain", "A:stomps:Green Overdrive", "--chain",
                                 "a:AMPS:d7767d4b-610b-4562-b325-9952b6757da9", "--set", "0:fDrive=6", "--set",
                                 "1:fGain=4", "--set", "1:fTreble=8", "--in", sine.getFullPathName(), "--out",
                                 path ("chain.wav"), "--bits", "32", "--save-preset", path ("chain.preset") });
    ASSERT_EQ (chain.code, 0) << chain.printed;
    EXPECT_TRUE (chain.printed.contains ("preset: ")) << chain.printed;
    const auto preset = render ({ "--preset", path ("chain.preset"), "--in", sine.getFullPathName(), "--out",
                                  path ("preset.wav"), "--bits", "32" });
    ASSERT_EQ (preset.code, 0) << preset.printed;

    const auto a = readWav (folder.file ("chain.wav"));
    const auto b = readWav (folder.file ("preset.wav"));
    ASSERT_EQ (a.getNumSamples(), 48000);
    double worst = 0.0;
    for (int i = 0; i < a.getNumSamples(); ++i)
        worst = std::max (worst, static_cast<double> (std::abs (a.getSample (0, i) - b.getSample (0, i))));
    EXPECT_TRUE (sameSamples (a, b)) << "largest difference " << worst << " at a peak of "
                                     << a.getMagnitude (0, 0, a.getNumSamples());

    // The settings made it into the preset: without them the chain sounds
    // different.
    const auto plain = render ({ "--chain", "A:stomps:Green Overdrive", "--chain", "A:amps:British Crunch Amp", "--in",
                                 sine.getFullPathName(), "--out", path ("plain.wav"), "--bits", "32" });
    ASSERT_EQ (plain.code, 0) << plain.printed;
    EXPECT_FALSE (sameSamples (a, readWav (folder.file ("plain.wav"))));
}

TEST_F (RenderTool, ProblemsAndBadArguments)
{
    const auto in = guitarDi.getFullPathName();
    const auto out = path ("out.wav");
    const auto preset = demoPreset.getFullPathName();
    struct
    {
        juce::StringArray args;
        int code;
    } const cases[] = {
        { { "--preset", preset, "--in", in }, 2 },                                     // no output
        { { "--in", in, "--out", out }, 2 },                                           // no set-up
        { { "--preset", preset, "--chain", "A:amps:x", "--in", in, "--out", out }, 2 }, // both
        { { "--chain", "C:amps:x", "--in", in, "--out", out }, 2 },
        { { "--chain", "A:pedals:x", "--in", in, "--out", out }, 2 },
        { { "--preset", preset, "--set", "0:fGain=1", "--in", in, "--out", out }, 2 }, // --set needs --chain
        { { "--chain", "A:amps:x", "--set", "fGain=1", "--in", in, "--out", out }, 2 },
        { { "--preset", preset, "--global", "=1", "--in", in, "--out", out }, 2 },
        { { "--preset", preset, "--global", "xIM_LOW=1e9", "--in", in, "--out", out }, 2 }, // names match whole
        { { "--preset", preset, "--in", in, "--out", in }, 2 },
        { { "--preset", preset, "--in", in, "--out", out, "--bits", "8" }, 2 },
        { { "--preset", preset, "--in", in, "--out", out, "--block", "0" }, 2 },
        { { "--preset", preset, "--in", in, "--out", out, "--loud" }, 2 },
        { { "--preset", path ("none.preset"), "--in", in, "--out", out }, 1 },
        { { "--preset", preset, "--in", path ("none.wav"), "--out", out }, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (render (c.args).code, c.code) << c.args.joinIntoString (" ");
    EXPECT_FALSE (folder.file ("out.wav").exists());

    // Unknown modules and indices are reported; what could be loaded plays.
    const auto run = render ({ "--chain", "A:stomps:No Such Pedal", "--chain", "A:amps:British Crunch Amp", "--set",
                               "0:fDrive=3", "--set", "5:fGain=3", "--global", "noisegate=0.05", "--global",
                               "bEnableAmpsA=0.5", "--in", in, "--out", out });
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("holds no usable module No Such Pedal")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("--set 0:fDrive=3: module 0 was not loaded")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("--set 5:fGain=3: there are 2 --chain modules")) << run.printed;
    EXPECT_TRUE (run.printed.contains ("--global bEnableAmpsA=0.5: Chain A amps 0.5 is neither on (1) nor off (0) and "
                                       "plays on, its default"))
        << run.printed;
    EXPECT_TRUE (folder.file ("out.wav").existsAsFile());

    // A module past what a chain holds is reported as that, not as one the
    // engine could not make.
    juce::StringArray full;
    for (int i = 0; i <= jcEngine::maxModulesPerChain; ++i)
        full.addArray ({ "--chain", "A:stomps:Clean Thru" });
    full.addArray ({ "--in", in, "--out", out });
    const auto crowded = render (full);
    EXPECT_TRUE (crowded.printed.contains ("--chain A:stomps:Clean Thru: A chain holds at most 32 modules."))
        << crowded.printed;
    EXPECT_FALSE (crowded.printed.contains ("could not create")) << crowded.printed;
}
// A question a module asks during a render (the Amp Profiler's, when its
// live test is concluded) has no one to answer it: it is answered as its
// second button and said, and the render plays on. Building the box with
// no display ended the render in SIGSEGV.
TEST_F (RenderTool, AQuestionNoOneCanAnswerIsAnsweredAsCancelAndSaid)
{
    const char* display = std::getenv ("DISPLAY");
    const juce::String shown = display != nullptr ? juce::String (display) : juce::String();
    ::unsetenv ("DISPLAY");
    const auto run = render ({ "--chain", "A:amps:Amp Profiler", "--set", "0:iConcludeLiveTest=1", "--in",
                               guitarDi.getFullPathName(), "--out", path ("profiler.wav") });
    if (display != nullptr)
        ::setenv ("DISPLAY", shown.toRawUTF8(), 1);
    ASSERT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("Continue with the controls at current settings?: no one could answer, so the "
                                       "answer was \"No\""))
        << run.printed;
    EXPECT_TRUE (folder.file ("profiler.wav").existsAsFile());
}

// A rate or block outside what the tools run at is refused before anything
// plays, where --rate 1 used to resample the input to a silent 1 Hz file;
// the edges themselves play. A short input keeps the accepted runs quick.
TEST_F (RenderTool, RatesAndBlocksOutsideTheirRangesAreRefused)
{
    juce::AudioBuffer<float> tone (1, 2400);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 500.0 * i / 48000.0)));
    juce::String problem;
    const auto in = folder.file ("tone.wav");
    const auto slow = folder.file ("slow.wav"); // a file whose own rate is too low
    ASSERT_TRUE (qv::writeWav (in, tone, 48000.0, 32, problem)) << problem;
    ASSERT_TRUE (qv::writeWav (slow, tone, 4000.0, 32, problem)) << problem;

    struct
    {
        const char* option;
        const char* value;
        int code;
        const char* says; // in what is printed when refused
        const char* input = "tone.wav";
    } const cases[] = {
        { "--rate", "7999", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "8000", 0, "" },
        { "--rate", "384000", 0, "" },
        { "--rate", "384001", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "1", 2, "--rate needs a rate from 8000 to 384000 Hz" },
        { "--rate", "fast", 2, "--rate needs a rate" },
        { "--rate", "nan", 2, "--rate needs a rate" },
        { "--rate", "1e9", 2, "--rate needs a rate" },
        { "--block", "0", 2, "--block needs a size from 1 to 65536 samples" },
        { "--block", "1", 0, "" },
        { "--block", "65536", 0, "" },
        { "--block", "65537", 2, "--block needs a size from 1 to 65536 samples" },
        { "--block", "9999999", 2, "--block needs a size" },
        { "--block", "-5", 2, "--block needs a size" },
        { "--block", "512x", 2, "--block needs a size" },
        { "--bits", "8", 2, "--bits must be 16, 24 or 32" },
        { "--bits", "24.0", 2, "--bits must be 16, 24 or 32" },
        { "--rate", "48000", 0, "", "slow.wav" },
        { "--block", "512", 1, "the input's rate of 4000 Hz is outside 8000 to 384000 Hz", "slow.wav" },
    };
    std::vector<juce::StringArray> commands;
    for (size_t i = 0; i < std::size (cases); ++i)
        commands.push_back ({ tool.getFullPathName(), "--shared", shared.getFullPathName(), "--preset",
                              demoPreset.getFullPathName(), "--in", path (cases[i].input), "--out",
                              path (("out" + std::to_string (i) + ".wav").c_str()), cases[i].option, cases[i].value });
    const auto runs = qvtest::runPrograms (commands, 120000);
    ASSERT_EQ (runs.size(), std::size (cases));
    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& run = runs[i];
        const auto out = folder.file (("out" + std::to_string (i) + ".wav").c_str());
        SCOPED_TRACE (juce::String (c.option) + " " + c.value + " on " + c.input);
        EXPECT_EQ (run.code, c.code) << run.printed;
        EXPECT_TRUE (run.printed.contains (c.says)) << run.printed;
        EXPECT_EQ (out.existsAsFile(), c.code == 0);
        if (c.code == 0 && juce::String (c.option) == "--rate")
        {
            double rate = 0.0;
            juce::AudioBuffer<float> audio;
            ASSERT_TRUE (qv::readAudioFile (out, audio, rate, problem)) << problem;
            EXPECT_EQ (rate, juce::String (c.value).getDoubleValue());
            EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
        }
    }
}
} // namespace
} // namespace
} // namespace render_tests
