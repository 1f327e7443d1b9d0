#include "circuits/netlist/spicedriver.h"
#include "engine/presetstream.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spiceworkers.h"
#include "tests/support/audiotest.h"
#include "tests/gui/editor/editortestsupport.h"
#include "tests/support/hostilemodules.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/spicefixtures.h"
#include "tests/support/xmltrees.h"
#include "tools/common/toolaudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace plugin_tests
{
namespace
{

// The built bundle is loaded by qv-vst3host, a host process of its own that
// goes through JUCE's VST3 hosting as a DAW does; the plug-in carries its own
// copy of JUCE and the engine. What it plays is compared with qv-render,
// which runs the same engine without any plug-in layer.
namespace
{
const juce::File sourceDir (qvtest::sourcePath());
const juce::File binaryDir (qvtest::binaryPath());
const juce::File bundle (qvtest::vst3BundleText);
const juce::File host = binaryDir.getChildFile ("tools/qv-vst3host/qv-vst3host");
const juce::File render = binaryDir.getChildFile ("tools/qv-render/qv-render");
const juce::File demoPreset = sourceDir.getChildFile ("data/examples/green_into_crunch.preset");
const juce::File guitarDi = sourceDir.getChildFile ("data/examples/guitar_di.wav");
constexpr const char* ampUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
constexpr double pi = 3.141592653589793;

using qvtest::amplitudeAt;
using qvtest::readWav;
using Run = qvtest::ProgramRun;

Run start (const juce::File& program, const juce::StringArray& args)
{
    return qvtest::runProgram (program, args);
}

Run hostRun (juce::StringArray args)
{
    args.insert (0, "--plugin");
    args.insert (1, bundle.getFullPathName());
    return start (host, args);
}

Run renderRun (juce::StringArray args)
{
    args.insert (0, "--shared");
    args.insert (1, binaryDir.getChildFile ("shared").getFullPathName());
    return start (render, args);
}

// Total harmonic distortion (H2..H6 against H1) in dB of the 0.2 s of a
// steady tone that end at `end` seconds.
double thdDb (const juce::AudioBuffer<float>& audio, double hz, double rate, double end)
{
    const int count = static_cast<int> (std::lround (std::floor (0.2 * hz) * rate / hz));
    const int last = static_cast<int> (end * rate);
    const float* x = audio.getReadPointer (0) + last - count;
    double harmonics = 0.0;
    for (int h = 2; h <= 6; ++h)
        harmonics += std::pow (amplitudeAt (x, count, h * hz, rate), 2.0);
    return 10.0 * std::log10 (harmonics) - 20.0 * std::log10 (amplitudeAt (x, count, hz, rate));
}

class PluginInHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default build makes all three; a missing one is a failure, not
        // a reason to pass.
        ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Quorvane.so").existsAsFile()) << bundle.getFullPathName();
        ASSERT_TRUE (host.existsAsFile());
        ASSERT_TRUE (render.existsAsFile());
        // A host's scanner may load the plug-in on a machine without a
        // screen: nothing here may need one.
        ::unsetenv ("DISPLAY");
    }

    juce::String path (const char* name) const { return folder.file (name).getFullPathName(); }

    // Seconds of a steady sine, mono, as a float WAV of that name.
    juce::String tone (const char* name, double hz, double level, double rate, double seconds = 1.0)
    {
        juce::AudioBuffer<float> audio (1, static_cast<int> (rate * seconds));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (0, i, static_cast<float> (level * std::sin (2.0 * pi * hz * i / rate)));
        juce::String problem;
        EXPECT_TRUE (qv::writeWav (folder.file (name), audio, rate, 32, problem)) << problem;
        return path (name);
    }

    // A steady 220 Hz sine at a guitar's level.
    juce::String sine() { return tone ("sine.wav", 220.0, 0.05, 48000.0); }

    // A copy of the bundle in own (the plug-in finds its folder through the
    // file's real path) beside a shared folder of its own, own/shared, that
    // shows the build's (qvtest::sharedFolderLike). Invalid when the copy
    // failed.
    juce::File ownBundleIn (const juce::File& own)
    {
        const auto ownBundle = own.getChildFile ("Quorvane.vst3");
        const auto binaries = ownBundle.getChildFile ("Contents/x86_64-linux");
        if (! binaries.createDirectory())
            return {};
        for (const auto& f : bundle.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false))
            if (f.getFileName() != "sharedfolder.txt"
                && (! f.copyFileTo (binaries.getChildFile (f.getFileName()))
                    || ! binaries.getChildFile (f.getFileName()).setExecutePermission (true)))
                return {};
        const auto shared = own.getChildFile ("shared");
        qvtest::sharedFolderLike (binaryDir.getChildFile ("shared"), shared);
        if (! binaries.getChildFile ("sharedfolder.txt").replaceWithText (shared.getFullPathName()))
            return {};
        return ownBundle;
    }

    // The British Crunch Amp alone, as the plug-in's state bytes.
    juce::String ampState()
    {
        const auto run = renderRun ({ "--chain", juce::String ("A:amps:") + ampUuid, "--save-preset", path ("amp.state") });
        EXPECT_EQ (run.code, 0) << run.printed;
        return path ("amp.state");
    }

    qvtest::TempFolder folder;
};
} // namespace

TEST_F (PluginInHost, ListsItsHostParametersWithoutADisplay)
{
    const auto run = hostRun ({ "--list" });
    ASSERT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("plugin Quorvane by Quorvane (Fx|Distortion)")) << run.printed;

    juce::StringArray ours, bypass, others;
    for (const auto& line : juce::StringArray::fromLines (run.printed))
    {
        if (line.startsWith ("bypass "))
            bypass.add (line.fromFirstOccurrenceOf (" ", false, false));
        else if (line.startsWith ("param "))
        {
            const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
            const int index = rest.getIntValue();
            (index < 31 ? ours : others).add (rest.fromFirstOccurrenceOf (" ", false, false));
        }
    }
    const juce::StringArray expected { "Amp gain", "Bass",     "Mid",      "Treble",   "Volume",   "Stomp gain",
                                       "Stomp tone", "Stomp volume", "Eq 1", "Eq 2",   "Eq 3",     "Knob 1",
                                       "Knob 2",   "Knob 3",   "Knob 4",   "Knob 5",   "Switch 1", "Switch 2",
                                       "Switch 3", "Switch 4", "Switch 5", "Misc 1",   "Misc 2",   "Misc 3",
                                       "Misc 4",   "Misc 5",   "Enable 1", "Enable 2", "Enable 3", "Enable 4",
                                       "Enable 5" };
    EXPECT_EQ (ours, expected);
    EXPECT_EQ (bypass, juce::StringArray { "Bypass" });
    // The rest are the wrapper's stand-ins through which VST3 hosts deliver
    // MIDI controllers (VST3 has no controller events of its own).
    for (const auto& name : others)
        EXPECT_TRUE (name.startsWith ("MIDI CC ")) << name;
}

// The plug-in plays exactly what the engine plays, in stereo and in mono,
// and a second instance restores its state to identical bytes.
TEST_F (PluginInHost, PlaysTheEngineAndRestoresItsStateInASecondInstance)
{
    for (const bool mono : { false, true })
    {
        SCOPED_TRACE (mono ? "mono" : "stereo");
        juce::StringArray hostArgs { "--state", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                     "--out", path ("plugin.wav"), "--block", "512", "--save-plugin-state",
                                     path ("plugin.state"), "--second-instance" };
        juce::StringArray renderArgs { "--preset", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                       "--out", path ("engine.wav"), "--block", "512", "--save-preset",
                                       path ("engine.state") };
        hostArgs.add (mono ? "--mono" : "");
        renderArgs.add (mono ? "--mono" : "--stereo");
        hostArgs.removeEmptyStrings();
        const auto hosted = hostRun (hostArgs);
        ASSERT_EQ (hosted.code, 0) << hosted.printed;
        EXPECT_TRUE (hosted.printed.contains ("second instance state: identical")) << hosted.printed;
        const auto rendered = renderRun (renderArgs);
        ASSERT_EQ (rendered.code, 0) << rendered.printed;

        const auto a = readWav (folder.file ("plugin.wav"));
        const auto b = readWav (folder.file ("engine.wav"));
        ASSERT_EQ (a.getNumChannels(), mono ? 1 : 2);
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        float worst = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        EXPECT_LT (worst, 1e-5f) << "the wrapper must not change what the engine plays";
        EXPECT_GT (a.getMagnitude (0, 0, 4096), 0.1f) << "the first blocks play too";

        // What the plug-in saves is the engine's own preset stream, its
        // settings record carrying the host parameters' values besides.
        juce::MemoryBlock saved, engineSaved;
        ASSERT_TRUE (folder.file ("plugin.state").loadFileAsData (saved));
        ASSERT_TRUE (folder.file ("engine.state").loadFileAsData (engineSaved));
        const auto ours = qv::parsePresetStream (saved.getData(), saved.getSize());
        const auto engines = qv::parsePresetStream (engineSaved.getData(), engineSaved.getSize());
        ASSERT_EQ (ours.error, qv::PresetStreamError::none);
        ASSERT_EQ (ours.records.size(), engines.records.size());
        for (size_t r = 0; r < ours.records.size(); ++r)
        {
            const auto& a = ours.records[r];
            const auto& b = engines.records[r];
            EXPECT_EQ (a.uuid, b.uuid) << r;
            EXPECT_EQ (qvtest::bytesOf (a.payload), qvtest::bytesOf (b.payload)) << r;
            if (a.kind != qv::PresetRecordKind::globalSettings)
            {
                EXPECT_EQ (a.header, b.header) << r;
                EXPECT_EQ (qvtest::bytesOf (a.extra), qvtest::bytesOf (b.extra)) << r;
                continue;
            }
            EXPECT_EQ (b.extra.getSize(), 0u);
            std::vector<qv::HostParameterValue> values;
            EXPECT_TRUE (qv::readHostParameterValues (a.extra, values));
            EXPECT_FALSE (values.empty()) << "the preset's amp maps some of the types";
        }
    }
}

// A host state holding a processing instruction followed by text (6 bytes
// more) ran qv-vst3host at full CPU until it was killed: JUCE's parser reads
// it for ever, in the tool's own reading of the state and in JUCE's hosting
// code. The state plays as the plain one does.
TEST_F (PluginInHost, AHostStateThatStallsJucesParserPlaysAsThePlainOne)
{
    juce::MemoryBlock pluginBytes;
    ASSERT_TRUE (juce::File (ampState()).loadFileAsData (pluginBytes));
    const auto hostState = [&] (const juce::String& before) {
        const auto text = "<VST3PluginState>" + before + "<IComponent>" + pluginBytes.toBase64Encoding()
                          + "</IComponent></VST3PluginState>";
        return qvtest::xmlAsHostState (text);
    };
    ASSERT_TRUE (folder.file ("plain.host").replaceWithData (hostState ({}).getData(), hostState ({}).getSize()));
    const auto stalling = hostState ("<?x?>t");
    ASSERT_TRUE (folder.file ("stalling.host").replaceWithData (stalling.getData(), stalling.getSize()));

    const auto input = sine();
    for (const char* name : { "stalling", "plain" })
    {
        const auto run = qvtest::runProgram (host, { "--plugin", bundle.getFullPathName(), "--state",
                                                     path ((juce::String (name) + ".host").toRawUTF8()), "--in", input,
                                                     "--out", path ((juce::String (name) + ".wav").toRawUTF8()) },
                                             120000);
        ASSERT_EQ (run.code, 0) << name << "\n" << run.printed;
    }
    const auto a = readWav (folder.file ("stalling.wav"));
    const auto b = readWav (folder.file ("plain.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.01f);
    for (int c = 0; c < a.getNumChannels(); ++c)
        EXPECT_EQ (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()), 0);
}

// Host automation of "Amp gain", at the start and in the middle of a file,
// and MIDI CC 20 (the amp's gain knob) both drive the amplifier harder.
// A validator's state test through the bundle: every host parameter set,
// the state taken, the values read, every parameter set again, the state
// restored; each value must come back exactly. The host runs it on the
// instance as loaded and again after another thread's writes while it
// played, on an empty player and with the demo preset's amp mapping some of
// the types.
TEST_F (PluginInHost, StateRestoresEveryHostParameterInEitherOrder)
{
    struct Case
    {
        const char* what;
        juce::StringArray extra;
    };
    const Case cases[] = {
        { "empty player", { "--seed", "11" } },
        { "demo preset", { "--seed", "12", "--state", demoPreset.getFullPathName() } },
    };
    for (const auto& c : cases)
    {
        auto args = c.extra;
        args.add ("--state-round-trip");
        const auto run = hostRun (args);
        EXPECT_EQ (run.code, 0) << c.what << "\n" << run.printed;
        EXPECT_TRUE (run.printed.contains ("round trip as loaded: 31 parameters, 0 differ")) << c.what << "\n" << run.printed;
        EXPECT_TRUE (run.printed.contains ("round trip after writes: 31 parameters, 0 differ"))
            << c.what << "\n" << run.printed;
    }
}

TEST_F (PluginInHost, AmpGainAutomationAndItsControllerChangeTheDistortion)
{
    const auto input = sine();
    const auto state = ampState();
    struct Case
    {
        const char* what;
        juce::StringArray args;
    };
    const Case cases[] = {
        { "automation", { "--set", "Amp gain=0.1", "--automate", "Amp gain=0.9@0.5" } },
        { "MIDI CC 20", { "--cc", "1:20:12@0", "--cc", "1:20:115@0.5" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { "--state", state, "--in", input, "--out", path ("out.wav"), "--mono" };
        args.addArray (c.args);
        const auto run = hostRun (args);
        ASSERT_EQ (run.code, 0) << run.printed;
        const auto out = readWav (folder.file ("out.wav"));
        const double before = thdDb (out, 220.0, 48000.0, 0.5);
        const double after = thdDb (out, 220.0, 48000.0, 1.0);
        EXPECT_GT (after - before, 6.0) << "THD " << before << " dB, then " << after << " dB";
    }

    // A name the plug-in does not have is refused.
    const auto bad = hostRun ({ "--state", state, "--in", input, "--out", path ("x.wav"), "--set", "Gain=0.5" });
    EXPECT_EQ (bad.code, 2);
    EXPECT_TRUE (bad.printed.contains ("no parameter named \"Gain\"")) << bad.printed;
}

// A copy of a saved state whose settings record holds other values: the
// bytes a host hands back, which no tool has held to any range.
void writeStateWithSettings (const juce::File& from, const juce::File& to,
                             std::vector<std::pair<const char*, juce::var>> settings)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (from.loadFileAsData (bytes));
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    juce::MemoryBlock out;
    {
        juce::MemoryOutputStream stream (out, false);
        bool found = false;
        for (const auto& record : parsed.records)
        {
            auto tree = record.tree();
            if (record.kind == qv::PresetRecordKind::globalSettings)
            {
                found = true;
                for (const auto& [name, value] : settings)
                    tree.setProperty (name, value, nullptr);
            }
            ASSERT_TRUE (qv::writePresetRecord (stream, tree, record.extra, record.uuid));
        }
        ASSERT_TRUE (found);
    }
    ASSERT_TRUE (to.replaceWithData (out.getData(), out.getSize()));
}

// A state's output level at +32 dB (the highest the level learning sets)
// used to play its first loud block at several times the limiter's
// ceiling; a state whose own bytes hold settings outside their controls'
// ranges (an output level of 1e308 dB or NaN, a reverb mix of 1e30, the
// audition level as the text "1e30") plays, and saves, as the same state
// with the nearest values they allow, under the ceiling.
TEST_F (PluginInHost, AStatesSettingsNeverPlayAboveTheLimiter)
{
    const auto base = renderRun ({ "--chain", "A:stomps:Green Overdrive", "--chain", "A:amps:British Crunch Amp",
                                   "--set", "1:fGain=6", "--save-preset", path ("base.state") });
    ASSERT_EQ (base.code, 0) << base.printed;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, juce::var>> hostile, kept;
    };
    const Case cases[] = {
        { "loud", { { "outputadjustdb", 32.0 } }, { { "outputadjustdb", 32.0 } } },
        { "past the top",
          { { "outputadjustdb", 1e308 }, { "global_reverb_enable", 1 }, { "global_reverb_mix", 1e30 },
            { "audition_gain", "1e30" } },
          { { "outputadjustdb", 32.0 }, { "global_reverb_enable", 1 }, { "global_reverb_mix", 1.0 },
            { "audition_gain", 12.0 } } },
        { "no number and past the bottom",
          { { "outputadjustdb", nan }, { "global_reverb_enable", 1 }, { "global_reverb_mix", -1e308 },
            { "audition_gain", nan } },
          { { "outputadjustdb", 0.0 }, { "global_reverb_enable", 1 }, { "global_reverb_mix", 0.0 },
            { "audition_gain", 0.0 } } },
    };
    const auto peakOf = [] (const juce::AudioBuffer<float>& audio) {
        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            peak = std::max (peak, audio.getMagnitude (c, 0, audio.getNumSamples()));
        return peak;
    };
    const auto settingsOf = [] (const juce::File& file) {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes));
        for (const auto& record : qv::parsePresetStream (bytes.getData(), bytes.getSize()).records)
            if (record.kind == qv::PresetRecordKind::globalSettings)
                return record.tree();
        return juce::ValueTree();
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeStateWithSettings (folder.file ("base.state"), folder.file ("hostile.state"), c.hostile);
        writeStateWithSettings (folder.file ("base.state"), folder.file ("kept.state"), c.kept);
        for (const char* name : { "hostile", "kept" })
        {
            const juce::String n (name);
            const auto run = hostRun ({ "--state", path ((n + ".state").toRawUTF8()), "--in", guitarDi.getFullPathName(),
                                        "--out", path ((n + ".wav").toRawUTF8()), "--save-plugin-state",
                                        path ((n + ".saved").toRawUTF8()) });
            ASSERT_EQ (run.code, 0) << run.printed;
        }
        const auto hostileOut = readWav (folder.file ("hostile.wav"));
        const auto keptOut = readWav (folder.file ("kept.wav"));
        EXPECT_LE (peakOf (hostileOut), 0.75f);
        EXPECT_GT (peakOf (keptOut), 0.1f);
        ASSERT_EQ (hostileOut.getNumSamples(), keptOut.getNumSamples());
        ASSERT_EQ (hostileOut.getNumChannels(), keptOut.getNumChannels());
        for (int ch = 0; ch < hostileOut.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (hostileOut.getReadPointer (ch), keptOut.getReadPointer (ch),
                                    sizeof (float) * (size_t) keptOut.getNumSamples()),
                       0)
                << "channel " << ch;
        // What the plug-in restored is what it saves.
        const auto hostileSaved = settingsOf (folder.file ("hostile.saved"));
        const auto keptSaved = settingsOf (folder.file ("kept.saved"));
        ASSERT_TRUE (hostileSaved.isValid() && keptSaved.isValid());
        for (const auto& [name, value] : c.kept)
            EXPECT_EQ (static_cast<double> (hostileSaved[name]), static_cast<double> (keptSaved[name])) << name;
    }
}

// The guitar DI into the amp alone, through every layout the plug-in takes
// and through a stereo input of which only the first side is wired: the
// amp hears the guitar at its own level each time (as mono in, mono out
// plays it), on both sides of a stereo output.
TEST_F (PluginInHost, AGuitarReachesTheAmpAtItsOwnLevelInEveryLayout)
{
    const auto state = ampState();
    struct Case
    {
        const char* what;
        const char* option;
        int outputs;
    };
    const Case cases[] = {
        { "mono in, mono out", "--mono", 1 },
        { "mono in, stereo out", "--mono-in", 2 },
        { "stereo, the DI on both inputs", "", 2 },
        { "stereo, the second input left silent", "--first-input-only", 2 },
    };
    double reference = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray args { "--state", state, "--in", guitarDi.getFullPathName(), "--out", path ("out.wav"), c.option };
        args.removeEmptyStrings();
        const auto run = hostRun (args);
        ASSERT_EQ (run.code, 0) << run.printed;
        const auto out = readWav (folder.file ("out.wav"));
        ASSERT_EQ (out.getNumChannels(), c.outputs);
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
        {
            const double db = juce::Decibels::gainToDecibels (static_cast<double> (out.getRMSLevel (ch, 0, out.getNumSamples())));
            if (reference == 0.0)
                reference = db;
            EXPECT_NEAR (db, reference, 0.1) << "channel " << ch;
        }
    }
}

// A file plays at its own rate unless the host is given another: a 96 kHz
// file came out resampled to 48 kHz, as if the host ran at that rate.
TEST_F (PluginInHost, PlaysAFileAtItsOwnRateUnlessGivenAnother)
{
    const auto input = tone ("tone96.wav", 220.0, 0.05, 96000.0);
    juce::String problem;
    struct Case
    {
        const char* rateOption;
        double rate;
        int samples;
    };
    for (const auto& c : { Case { "", 96000.0, 96000 }, Case { "48000", 48000.0, 48000 } })
    {
        SCOPED_TRACE (c.rate);
        juce::StringArray args { "--in", input, "--out", path ("out.wav"), "--mono" };
        if (*c.rateOption != 0)
            args.addArray ({ "--rate", c.rateOption });
        const auto run = hostRun (args);
        ASSERT_EQ (run.code, 0) << run.printed;
        juce::AudioBuffer<float> out;
        double rate = 0.0;
        ASSERT_TRUE (qv::readAudioFile (folder.file ("out.wav"), out, rate, problem)) << problem;
        EXPECT_EQ (rate, c.rate);
        EXPECT_EQ (out.getNumSamples(), c.samples);
    }
}

// A mapped MIDI controller (CC 20, the amp's gain knob) that moves the knob
// inside a block reaches the host as that host parameter's new value; a
// host that saved its automation or its session reads what plays.
TEST_F (PluginInHost, AKnobAControllerMovesReachesTheHostParameter)
{
    const auto state = ampState();
    const auto run = hostRun ({ "--state", state, "--in", sine(), "--out", path ("out.wav"), "--mono", "--set",
                                "Amp gain=0.2", "--cc", "1:20:115@0.5", "--report-parameters" });
    ASSERT_EQ (run.code, 0) << run.printed;
    juce::String line;
    for (const auto& l : juce::StringArray::fromLines (run.printed))
        if (l.startsWith ("value Amp gain "))
            line = l;
    ASSERT_TRUE (line.isNotEmpty()) << run.printed;
    EXPECT_NEAR (line.fromLastOccurrenceOf (" ", false, false).getDoubleValue(), 115.0 / 127.0, 0.01) << run.printed;
}

// The host's bypass switched twice on a 1 kHz sine through the amp: around
// each switch the output moves no faster than the amp's own output or the
// sine do elsewhere (it used to step by the difference of the two).
TEST_F (PluginInHost, TheHostsBypassFadesInsteadOfStepping)
{
    juce::AudioBuffer<float> tone (1, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, static_cast<float> (0.75 * std::sin (2.0 * pi * 1000.0 * i / 48000.0)));
    juce::String problem;
    ASSERT_TRUE (qv::writeWav (folder.file ("tone.wav"), tone, 48000.0, 32, problem)) << problem;
    const auto run = hostRun ({ "--state", ampState(), "--in", path ("tone.wav"), "--out", path ("out.wav"), "--mono",
                                "--automate", "Bypass=1@0.3", "--automate", "Bypass=0@0.6" });
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto out = readWav (folder.file ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), 48000);
    const float* y = out.getReadPointer (0);
    // The host's automation lands at the block it falls in (512 samples).
    const int switches[] = { 14336, 28672 };
    float nearSwitch = 0.0f, elsewhere = 0.0f;
    for (int i = 4800; i < out.getNumSamples(); ++i)
    {
        const float step = std::abs (y[i] - y[i - 1]);
        bool near = false;
        for (const int at : switches)
            near |= std::abs (i - at) < 960;
        (near ? nearSwitch : elsewhere) = std::max (near ? nearSwitch : elsewhere, step);
    }
    EXPECT_LE (nearSwitch, elsewhere + 0.01f) << "largest step near a switch " << nearSwitch << ", elsewhere " << elsewhere;
    // Bypassed, the sine itself comes out, sample for sample.
    for (int i = 20000; i < 28000; i += 101)
        ASSERT_NEAR (y[i], tone.getSample (0, i), 1e-6f) << i;
}

// A module's enable and a module's switch automated by the host (the demo
// preset's "Enable 2" and its cabinet's "Switch 1", the microphone off axis,
// each toggled every 250 ms under an 82 Hz tone in blocks of 64) move the
// output as smoothly as the preset plays with the setting held either way:
// the enable fades as the host's bypass does (it stepped 0.527 against
// 0.055), the cabinet crosses over from the old recording to the new one (it
// stepped 0.285 against 0.024, dropping to silence and fading in).
TEST_F (PluginInHost, AModulesAutomatedEnableAndSwitchMoveInsteadOfStepping)
{
    tone ("tone.wav", 82.0, 0.7, 48000.0, 2.0);
    auto largestStep = [&] (const juce::StringArray& extra) {
        juce::StringArray args { "--state", demoPreset.getFullPathName(), "--in", path ("tone.wav"), "--out",
                                 path ("out.wav"), "--mono", "--block", "64" };
        args.addArray (extra);
        const auto run = hostRun (args);
        EXPECT_EQ (run.code, 0) << run.printed;
        const auto out = readWav (folder.file ("out.wav"));
        float largest = 0.0f;
        for (int i = 4800; i < out.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (out.getSample (0, i) - out.getSample (0, i - 1)));
        return largest;
    };
    for (const juce::String name : { "Enable 2", "Switch 1" })
    {
        const float held = std::max (largestStep ({ "--set", name + "=0" }), largestStep ({ "--set", name + "=1" }));
        juce::StringArray toggles;
        for (int k = 1; k < 8; ++k)
            toggles.addArray ({ "--automate", name + "=" + juce::String (k % 2) + "@" + juce::String (0.25 * k) });
        const float toggled = largestStep (toggles);
        std::printf ("[plugin] %s toggled: largest step %.3f, held either way %.3f\n", name.toRawUTF8(), toggled, held);
        EXPECT_LE (toggled, held + 0.01f) << name;
    }
}

// Every fractional number of a state's settings, circuits and maps made
// NaN, +Inf or -Inf in turn (the first, the second and the third in each
// tree): the supplies' voltages and loads, and the maps' ranges, among them.
juce::MemoryBlock poisonedState (const juce::File& source, int& poisoned)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (source.loadFileAsData (bytes));
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    EXPECT_EQ (parsed.error, qv::PresetStreamError::none);
    const double hostile[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity() };
    enum class Values
    {
        none,
        fractions,  // a circuit's or a map's (whose whole numbers name things)
        numbers     // the settings' (the switches too)
    };
    std::function<void (juce::ValueTree, int&, Values)> poison = [&] (juce::ValueTree tree, int& turn, Values values) {
        for (int i = 0; values != Values::none && i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const bool whole = tree[name].isInt() && values == Values::numbers
                               && ! name.toString().containsIgnoreCase ("version");
            if (tree[name].isDouble() || whole)
            {
                tree.setProperty (name, hostile[turn++ % 3], nullptr);
                ++poisoned;
            }
        }
        const bool maps = tree.hasType ("automationmap") || tree.hasType ("midimap");
        for (auto child : tree)
            poison (child, turn, child.hasType ("circuit") || maps ? Values::fractions : Values::none);
    };
    juce::MemoryBlock out;
    juce::MemoryOutputStream stream (out, false);
    for (const auto& record : parsed.records)
    {
        auto tree = record.tree();
        int turn = 0;
        if (tree.isValid())
            poison (tree, turn, record.kind == qv::PresetRecordKind::globalSettings ? Values::numbers : Values::none);
        EXPECT_TRUE (qv::writePresetRecord (stream, tree, record.extra, record.uuid));
    }
    stream.flush();
    return out;
}

// Every number anywhere in a state's trees that is not finite.
int nonFiniteNumbers (const juce::MemoryBlock& state, juce::StringArray& where)
{
    int count = 0;
    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& tree) {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            const auto& v = tree[name];
            if ((v.isDouble() || v.isInt() || v.isInt64()) && ! std::isfinite (static_cast<double> (v)))
            {
                ++count;
                if (where.size() < 40)
                    where.add (tree.getType().toString() + "." + name.toString() + "=" + v.toString());
            }
        }
        for (const auto& child : tree)
            visit (child);
    };
    for (const auto& record : qv::parsePresetStream (state.getData(), state.getSize()).records)
        visit (record.tree());
    return count;
}

// The "value NAME V" lines --report-parameters prints.
juce::StringArray reportedValues (const juce::String& printed)
{
    juce::StringArray values;
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (line.startsWith ("value "))
            values.add (line);
    return values;
}

// A state whose settings, circuit values and map ranges are NaN or
// infinite plays inside their ranges; what the plug-in saves afterwards is
// what it plays, so a second instance saves the same bytes and the file
// never brings the values back, and the host reads a number for every
// parameter.
TEST_F (PluginInHost, ARestoredStateSavesWhatPlaysNotItsNonFiniteValues)
{
    int poisoned = 0;
    const auto hostile = poisonedState (demoPreset, poisoned);
    ASSERT_GT (poisoned, 100);
    ASSERT_TRUE (folder.file ("hostile.state").replaceWithData (hostile.getData(), hostile.getSize()));
    const auto run = hostRun ({ "--state", path ("hostile.state"), "--in", guitarDi.getFullPathName(), "--out",
                                path ("out.wav"), "--save-plugin-state", path ("saved.state"), "--second-instance",
                                "--report-parameters" });
    EXPECT_EQ (run.code, 0) << run.printed;
    EXPECT_TRUE (run.printed.contains ("second instance state: identical")) << run.printed;
    const auto values = reportedValues (run.printed);
    EXPECT_EQ (values.size(), 31) << run.printed;
    for (const auto& line : values)
        EXPECT_TRUE (std::isfinite (line.fromLastOccurrenceOf (" ", false, false).getDoubleValue())
                     && ! line.containsIgnoreCase ("nan") && ! line.containsIgnoreCase ("inf"))
            << line;
    const auto out = readWav (folder.file ("out.wav"));
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (c, i))) << c << " " << i;

    juce::MemoryBlock saved;
    ASSERT_TRUE (folder.file ("saved.state").loadFileAsData (saved));
    juce::StringArray where;
    EXPECT_EQ (nonFiniteNumbers (saved, where), 0) << where.joinIntoString ("\n");
}

// A copy of a saved state whose modules' maps of one kind ("automationmap",
// "midimap") hold other ranges, every entry alike.
void writeStateWithMapRanges (const juce::File& from, const juce::File& to, const char* map,
                              const std::vector<std::pair<const char*, double>>& ranges)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (from.loadFileAsData (bytes));
    const auto parsed = qv::parsePresetStream (bytes.getData(), bytes.getSize());
    ASSERT_EQ (parsed.error, qv::PresetStreamError::none);
    juce::MemoryBlock out;
    juce::MemoryOutputStream stream (out, false);
    int changed = 0;
    for (const auto& record : parsed.records)
    {
        auto tree = record.tree();
        for (auto maps : tree)
            if (maps.hasType (map))
                for (auto entry : maps)
                    for (const auto& [name, value] : ranges)
                    {
                        entry.setProperty (name, value, nullptr);
                        ++changed;
                    }
        ASSERT_TRUE (qv::writePresetRecord (stream, tree, record.extra, record.uuid));
    }
    stream.flush();
    ASSERT_GT (changed, 0);
    ASSERT_TRUE (to.replaceWithData (out.getData(), out.getSize()));
}

// The demo preset's maps with ranges of NaN, +-1e308 or backwards: the
// host used to read NaN for the parameters they bind, the output was the
// dry input, the saved state kept the NaNs, and a MIDI map's +-1e308 made
// the amp's input level NaN at the first controller (5.4 dB quieter). Each
// range is checked as it is read and takes the control's own, so the state
// plays, answers the host and saves exactly as the demo preset does, and the
// player is told once per module which of its maps were replaced.
TEST_F (PluginInHost, AStatesUnusableMapRangesTakeTheirControlsOwn)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), huge = 1.0e308;
    auto play = [&] (const juce::String& state, const juce::String& name) {
        return hostRun ({ "--state", state, "--in", sine(), "--out", path ((name + ".wav").toRawUTF8()), "--cc",
                          "1:20:100@0", "--report-parameters", "--save-plugin-state",
                          path ((name + ".state").toRawUTF8()), "--second-instance" });
    };
    const auto reference = play (demoPreset.getFullPathName(), "demo");
    ASSERT_EQ (reference.code, 0) << reference.printed;
    juce::MemoryBlock demoSaved;
    ASSERT_TRUE (folder.file ("demo.state").loadFileAsData (demoSaved));
    const auto demoOut = readWav (folder.file ("demo.wav"));

    struct Case
    {
        const char* what;
        const char* map;
        std::vector<std::pair<const char*, double>> ranges;
        const char* named;
    };
    const Case cases[] = {
        { "automation NaN", "automationmap", { { "fMin", nan }, { "fMax", nan } }, "\"Amp gain\" (fGain)" },
        { "automation +-1e308", "automationmap", { { "fMin", -huge }, { "fMax", huge } }, "\"Amp gain\" (fGain)" },
        { "MIDI +-1e308", "midimap", { { "fMin", -huge }, { "fMax", huge } }, "MIDI CC 20 (fGain)" },
        { "MIDI backwards", "midimap", { { "fMin", 10.0 }, { "fMax", 0.0 } }, "MIDI CC 20 (fGain)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        writeStateWithMapRanges (demoPreset, folder.file ("maps.state"), c.map, c.ranges);
        const auto run = play (path ("maps.state"), "maps");
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("second instance state: identical")) << run.printed;
        const auto amp = juce::String ("There were issues with the module British Crunch Amp");
        EXPECT_EQ (juce::StringArray::fromLines (run.printed).joinIntoString ("\n").indexOf (amp),
                   juce::StringArray::fromLines (run.printed).joinIntoString ("\n").lastIndexOf (amp))
            << "one notice per module\n" << run.printed;
        EXPECT_TRUE (run.printed.contains (c.named)) << run.printed;
        EXPECT_EQ (reportedValues (run.printed), reportedValues (reference.printed)) << run.printed;

        juce::MemoryBlock saved;
        ASSERT_TRUE (folder.file ("maps.state").loadFileAsData (saved));
        EXPECT_EQ (saved, demoSaved);
        const auto out = readWav (folder.file ("maps.wav"));
        ASSERT_EQ (out.getNumSamples(), demoOut.getNumSamples());
        float worst = 0.0f;
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (out.getSample (ch, i) - demoOut.getSample (ch, i)));
        EXPECT_EQ (worst, 0.0f);
    }
}

// The values two states' trees hold differently ("circuit.VHT 444.55 /
// 444.56"), for a failure's message.
juce::String valuesThatDiffer (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    juce::StringArray out;
    std::function<void (const juce::ValueTree&, const juce::ValueTree&)> compare = [&] (const juce::ValueTree& x,
                                                                                       const juce::ValueTree& y) {
        for (int i = 0; i < x.getNumProperties(); ++i)
        {
            const auto name = x.getPropertyName (i);
            if (! x[name].equalsWithSameType (y[name]))
                out.add (x.getType().toString() + "." + name.toString() + " " + x[name].toString() + " / "
                         + y[name].toString());
        }
        for (int c = 0; c < juce::jmin (x.getNumChildren(), y.getNumChildren()); ++c)
            compare (x.getChild (c), y.getChild (c));
    };
    const auto first = qv::parsePresetStream (a.getData(), a.getSize()).records;
    const auto second = qv::parsePresetStream (b.getData(), b.getSize()).records;
    for (size_t r = 0; r < std::min (first.size(), second.size()); ++r)
    {
        compare (first[r].tree(), second[r].tree());
        if (first[r].extra != second[r].extra)
            out.add ("the extra bytes of record " + juce::String ((int) r));
    }
    return out.joinIntoString ("\n");
}

// The 31 host parameters' names, in their order.
const char* const hostParameterNames[] = { "Amp gain", "Bass", "Mid", "Treble", "Volume", "Stomp gain", "Stomp tone",
                                           "Stomp volume", "Eq 1", "Eq 2", "Eq 3", "Knob 1", "Knob 2", "Knob 3",
                                           "Knob 4", "Knob 5", "Switch 1", "Switch 2", "Switch 3", "Switch 4",
                                           "Switch 5", "Misc 1", "Misc 2", "Misc 3", "Misc 4", "Misc 5",
                                           "Enable 1", "Enable 2", "Enable 3", "Enable 4", "Enable 5" };

// NaN, 2, -1 and 1e30 written to every host parameter (as a validator's
// fuzz does) played clamped, but the state kept them: 31 NaNs in its host
// values, knobs at 20 on a 0..10 scale, and a second instance saved
// something else. Each write now plays, answers and saves exactly as the
// same write held to 0..1 does, a NaN as no write at all.
TEST_F (PluginInHost, HostWritesPastTheRangeAreSavedAsTheyPlay)
{
    const auto input = sine();
    auto play = [&] (const char* value) {
        const juce::String name = value != nullptr ? juce::String ("w") + value : juce::String ("none");
        juce::StringArray args { "--state", demoPreset.getFullPathName(), "--in", input, "--out",
                                 folder.file (name + ".wav").getFullPathName(), "--save-plugin-state", folder.file (name + ".state").getFullPathName(),
                                 "--second-instance" };
        for (const char* parameter : hostParameterNames)
            if (value != nullptr)
                args.addArray ({ "--set", juce::String (parameter) + "=" + value });
        const auto run = hostRun (args);
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("second instance state: identical")) << value << "\n" << run.printed;
        juce::MemoryBlock saved;
        EXPECT_TRUE (folder.file (name + ".state").loadFileAsData (saved));
        return std::pair { saved, readWav (folder.file (name + ".wav")) };
    };
    struct Case
    {
        const char* written;
        const char* heldTo; // null: no write
    };
    const Case cases[] = { { "nan", nullptr }, { "2", "1" }, { "-1", "0" }, { "1e30", "1" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        // The state's host values are what each parameter answered.
        const auto [state, out] = play (c.written);
        const auto [heldState, heldOut] = play (c.heldTo);
        EXPECT_EQ (state, heldState) << valuesThatDiffer (state, heldState);
        ASSERT_EQ (out.getNumSamples(), heldOut.getNumSamples());
        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            EXPECT_EQ (0, std::memcmp (out.getReadPointer (ch), heldOut.getReadPointer (ch),
                                       sizeof (float) * static_cast<size_t> (out.getNumSamples())))
                << "channel " << ch;
    }
}

// An amplifier's supply takes its loads from its stages' input impedances,
// which follow from the voltages the supply gives them: a state whose supply
// lay off that balance (its loads and voltages repaired to a module's own,
// say) saved them one step on at every round (VHT 444.553899, then
// 444.557271; the loads a round later) and settled only at the third save.
// A state loaded, played and saved once now saves the same bytes at every
// round after: the demo preset and factory presets with other supplies, as
// they are and with every number made NaN or infinite.
TEST_F (PluginInHost, AStateSavedOnceSavesTheSameBytesEveryRoundAfter)
{
    const auto factory = sourceDir.getChildFile ("data/presets_packed/factory");
    const std::pair<const char*, juce::File> presets[] = {
        { "demo", demoPreset },
        { "Fox Clean", factory.getChildFile ("abd4e8ba9f3d4d7591f35949d5e2d03e/preset.dat") },
        { "Tessel Clean", factory.getChildFile ("c5a4325f8a3a4aa8a4bb9493a2bb3fca/preset.dat") },
        { "ACM Crunch", factory.getChildFile ("e3828071cdba4946a7894673d6bd2726/preset.dat") },
    };
    const auto input = sine();
    auto round = [&] (const juce::File& state, const juce::String& saved) {
        const auto run = hostRun ({ "--state", state.getFullPathName(), "--in", input, "--out", path ("round.wav"),
                                    "--save-plugin-state", folder.file (saved).getFullPathName(), "--second-instance" });
        EXPECT_EQ (run.code, 0) << run.printed;
        EXPECT_TRUE (run.printed.contains ("second instance state: identical")) << saved << "\n" << run.printed;
        juce::MemoryBlock bytes;
        EXPECT_TRUE (folder.file (saved).loadFileAsData (bytes));
        return bytes;
    };
    for (const auto& [name, preset] : presets)
    {
        ASSERT_TRUE (preset.existsAsFile()) << preset.getFullPathName();
        int poisoned = 0;
        const auto hostile = poisonedState (preset, poisoned);
        ASSERT_TRUE (folder.file ("hostile.state").replaceWithData (hostile.getData(), hostile.getSize()));
        for (const auto& start : { preset, folder.file ("hostile.state") })
        {
            SCOPED_TRACE (juce::String (name) + (start == preset ? "" : ", every number NaN or infinite"));
            const auto first = round (start, "first.state");
            const auto second = round (folder.file ("first.state"), "second.state");
            EXPECT_EQ (second, first) << valuesThatDiffer (first, second);
        }
    }
}

// The bundle loaded in this process as a VST3 host loads it (at 48 kHz,
// blocks of 512), a plug-in state restored into it as the host's own state
// wraps it; null, with the failure reported, when it does not load.
std::unique_ptr<juce::AudioPluginInstance> loadedInThisProcess (juce::VST3PluginFormat& format, const juce::File& bundle,
                                                                const juce::MemoryBlock& state)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        ADD_FAILURE() << "no plug-in in " << bundle.getFullPathName();
        return nullptr;
    }
    juce::String problem;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), 48000.0, 512, problem);
    if (instance == nullptr)
    {
        ADD_FAILURE() << problem;
        return nullptr;
    }
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (hostState, blob);
    instance->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    return instance;
}

// A bounce (the host's offline render) of a state whose module runs a C
// program: the program is compiled after the state is restored, and the
// plug-in used to play silence for as long as that took in wall time (most
// of a 10 s file). The render now plays the program from its first block.
TEST_F (PluginInHost, ABounceThroughACProgramPlaysFromItsFirstBlock)
{
    // The build's shared folder, plus a module of a C program.
    const auto own = folder.file ("own");
    const auto ownBundle = ownBundleIn (own);
    ASSERT_TRUE (ownBundle.isDirectory());
    const auto shared = own.getChildFile ("shared");

    // The editor tests' module of one C program that doubles its input.
    qvtest::writeTinkerGainModule (shared.getChildFile ("modules"));
    const juce::String uuid = qvtest::tinkerGainUuid;
    const auto made = start (render, { "--shared", shared.getFullPathName(), "--chain", "A:stomps:" + uuid,
                                       "--save-preset", path ("program.state") });
    ASSERT_EQ (made.code, 0) << made.printed;

    juce::AudioBuffer<float> tone (1, 48000 * 10);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 220.0 * i / 48000.0)));
    juce::String problem;
    ASSERT_TRUE (qv::writeWav (folder.file ("tone.wav"), tone, 48000.0, 32, problem)) << problem;
    ASSERT_TRUE (folder.file ("tmp").createDirectory());
    const auto run = qvtest::runProgram (juce::StringArray { "/usr/bin/env", "TMPDIR=" + folder.file ("tmp").getFullPathName(),
                                                             host.getFullPathName(), "--plugin", ownBundle.getFullPathName(),
                                                             "--state", path ("program.state"), "--in", path ("tone.wav"),
                                                             "--out", path ("out.wav"), "--mono" });
    ASSERT_EQ (run.code, 0) << run.printed;
    const auto out = readWav (folder.file ("out.wav"));
    ASSERT_EQ (out.getNumSamples(), tone.getNumSamples());
    // Every tenth of a second plays the tone doubled, the first one too
    // (it was silent up to 7 s here).
    int silent = 0;
    for (int start = 0; start + 4800 <= out.getNumSamples(); start += 4800)
        if (std::abs (out.getRMSLevel (0, start, 4800) - 2.0f * tone.getRMSLevel (0, start, 4800)) > 0.01f)
            ++silent;
    EXPECT_EQ (silent, 0) << "tenths of a second that did not play the program";
}

// A host that renders to a file faster than real time and says it plays in
// real time (Ardour 7.3's export), through a state whose C program now and
// then takes longer than a real-time block may wait for it (as a worker held
// up by the machine does): the render used to drop out there, a run of
// digital silence each time. Faster than real time it is a bounce, and waits
// as one; at real-time pace the block is still given up rather than waited
// for.
TEST_F (PluginInHost, ARenderFasterThanRealTimeWaitsForItsCProgramAsABounceDoes)
{
    const auto own = folder.file ("own");
    const auto ownBundle = ownBundleIn (own);
    ASSERT_TRUE (ownBundle.isDirectory());
    const auto modules = own.getChildFile ("shared/modules");
    qvtest::writeTinkerGainModule (modules);
    // Doubles its input; every 750th call (once a second at 48 kHz) it first
    // counts for tens of milliseconds.
    const juce::String program
        = "char g_pcAllDoubleParameters[] = \"fTrim\";\n"
          "char g_pcAllIntParameters[] = \"iMode\";\n"
          "static const tFLOAT* in[2];\n"
          "static tFLOAT* out[2];\n"
          "static long calls;\n"
          "void hookUpInport (int pin, const tFLOAT* b) { if (pin >= 0 && pin < 2) in[pin] = b; }\n"
          "void hookUpOutport (int pin, tFLOAT* b) { if (pin >= 0 && pin < 2) out[pin] = b; }\n"
          "static void stall (void) { volatile long i; if (++calls % 750 == 0) for (i = 0; i < 30000000; ++i) {} }\n"
          "static void run (int c, int n) { int i; for (i = 0; i < n; ++i) out[c][i] = 2.0 * in[c][i]; }\n"
          "void processMono (int n) { stall(); run (0, n); }\n"
          "void processStereo (int n) { stall(); run (0, n); run (1, n); }\n"
          + juce::String (qvtest::kIgnoredParameters)
          + "void start (double rate) {}\n"
            "void stop (void) {}\n";
    ASSERT_TRUE (modules.getChildFile ("mine/Tinker Gain/gain.c").replaceWithText (program));
    const auto made = start (render, { "--shared", own.getChildFile ("shared").getFullPathName(), "--chain",
                                       juce::String ("A:stomps:") + qvtest::tinkerGainUuid, "--save-preset",
                                       path ("program.state") });
    ASSERT_EQ (made.code, 0) << made.printed;
    juce::MemoryBlock state;
    ASSERT_TRUE (folder.file ("program.state").loadFileAsData (state));

    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const auto instance = loadedInThisProcess (format, ownBundle, state);
    ASSERT_NE (instance, nullptr);
    instance->setNonRealtime (false);
    instance->prepareToPlay (48000.0, 512);

    // One block of the tone; whether the program played it (the tone
    // doubled, not silence).
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::int64 at = 0;
    const auto playBlock = [&] {
        for (int i = 0; i < 512; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 440.0 * static_cast<double> (at + i) / 48000.0)));
        const float in = buffer.getRMSLevel (0, 0, 512);
        instance->processBlock (buffer, midi);
        at += 512;
        return std::abs (buffer.getRMSLevel (0, 0, 512) - 2.0f * in) < 0.01f;
    };
    // Real-time pace: 94 blocks a second. The program comes in when it is
    // compiled; then three seconds, which hold stalls the blocks give up.
    auto next = std::chrono::steady_clock::now();
    const auto paced = [&] {
        std::this_thread::sleep_until (next);
        next += std::chrono::microseconds (10667);
        return playBlock();
    };
    int playing = 0;
    for (int b = 0; b < 94 * 30 && playing < 20; ++b)
        playing = paced() ? playing + 1 : 0;
    ASSERT_EQ (playing, 20) << "the program never played";
    int droppedInRealTime = 0;
    for (int b = 0; b < 94 * 3; ++b)
        droppedInRealTime += paced() ? 0 : 1;
    EXPECT_GT (droppedInRealTime, 0) << "a real-time block waited for the program";

    // As fast as the loop runs: after the first half second, which tells the
    // render from real time, no block drops out.
    int dropped = 0;
    for (int b = 0; b < 94 * 5; ++b)
        if (! playBlock() && b >= 47)
            ++dropped;
    instance->releaseResources();
    EXPECT_EQ (dropped, 0) << "blocks of the render that played silence";
}

// A host process that runs this engine's simulator itself (the standalone
// program hosting plug-ins, a benchmark) and loads the plug-in, which
// carries its own copy of the simulator driver. With the simulator in worker
// processes (the default) each driver has workers of its own and both
// simulate at the same time. In this process (QV_SIMULATOR=inprocess, which
// ctest runs as a variant of this test) the library is one per process: the
// copy that holds it simulates, the other is refused with a message (no
// crash) until the holder lets go, as the host's own driver does here before
// it loads the plug-in.
TEST (PluginBesideOurOwnSimulator, TheLibraryPassesBetweenTheTwoDrivers)
{
    const bool shared = qv::spiceExecution() == qv::spiceexecution::inProcess;
    ASSERT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Quorvane.so").existsAsFile());
    const auto divider = qvtest::rcLowpassOp();
    auto midpoint = [&] {
        spicevaluelist values;
        if (SpiceRunOperatingPoint (divider, &values) != 0)
            return -1.0;
        const auto* v = qv::spiceFindValue (values, "Vouta");
        return v != nullptr ? v->second : -1.0;
    };
    ASSERT_NEAR (midpoint(), 1.25, 1e-9);
    qv::spiceReleaseSimulator();

    qvtest::TempFolder folder;
    const auto stateFile = folder.file ("amp.state");
    const auto made = start (render, { "--shared", binaryDir.getChildFile ("shared").getFullPathName(), "--chain",
                                       juce::String ("A:amps:") + ampUuid, "--save-preset", stateFile.getFullPathName() });
    ASSERT_EQ (made.code, 0) << made.printed;
    juce::MemoryBlock state;
    ASSERT_TRUE (stateFile.loadFileAsData (state));

    // Twice: a player removes the plug-in and inserts it again.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round == 0 ? "first instance" : "instance made after the first was deleted");
        const juce::ScopedJuceInitialiser_GUI juce;
        juce::VST3PluginFormat format;
        // The amplifier's netlist stages are analysed as the state is
        // restored, by the plug-in's simulator.
        auto instance = loadedInThisProcess (format, bundle, state);
        ASSERT_NE (instance, nullptr);
        instance->setNonRealtime (true);
        instance->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 512; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, static_cast<float> (0.1 * std::sin (2.0 * pi * 220.0 * (b * 512 + i) / 48000.0)));
            instance->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 0, 512));
        }
        if (shared)
        {
            EXPECT_LT (midpoint(), 0.0) << "refused while the plug-in holds the library";
            EXPECT_TRUE (juce::String (qv::spiceLastFailureText()).contains ("in use by another copy"));
        }
        else
        {
            EXPECT_NEAR (midpoint(), 1.25, 1e-9) << qv::spiceLastFailureText();
        }
        instance->releaseResources();
        instance.reset();
        EXPECT_GT (peak, 0.01f) << "the amplifier plays";
    }
    // The host keeps the plug-in's module loaded, and with it the library.
    if (shared)
        EXPECT_LT (midpoint(), 0.0);
    else
        EXPECT_NEAR (midpoint(), 1.25, 1e-9) << qv::spiceLastFailureText();
}

// A plug-in whose shared folder holds, beside the bundled modules, what a
// stranger's module may bring (see qvtest::writeHostileModules) starts and
// plays the demo preset as the build's does. The meta.xml that states
// 2,000,000,000 bytes crashed every instance (SIGSEGV), and the FIFOs kept
// it from loading for good.
TEST_F (PluginInHost, AStrangersModulesLeaveThePlugInPlaying)
{
    const auto own = folder.file ("own");
    const auto ownBundle = ownBundleIn (own);
    ASSERT_TRUE (ownBundle.isDirectory());
    qvtest::FifoRelease fifos;
    const auto refusals = qvtest::writeHostileModules (own.getChildFile ("shared/modules"), fifos);

    const auto hostile = qvtest::runProgram (host, { "--plugin", ownBundle.getFullPathName(), "--state",
                                                     demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                                     "--out", path ("hostile.wav") },
                                             120000);
    ASSERT_EQ (hostile.code, 0) << hostile.printed;
    for (const auto& line : refusals)
        EXPECT_TRUE (hostile.printed.contains (line)) << line << "\n" << hostile.printed;
    const auto plain = hostRun ({ "--state", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(), "--out",
                                  path ("plain.wav") });
    ASSERT_EQ (plain.code, 0) << plain.printed;
    const auto a = readWav (folder.file ("hostile.wav"));
    const auto b = readWav (folder.file ("plain.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 0.05f) << "the bundled modules play";
    for (int i = 0; i < a.getNumSamples(); i += 97)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

// What `cmake --install` lays out is a plug-in that plays: the bundle, the
// shared data folder, and beside the binary the pointer to that folder.
TEST_F (PluginInHost, InstalledBundlePlaysFromItsInstalledData)
{
    const auto prefix = folder.file ("prefix");
    const auto installed = qvtest::installBuild (prefix);
    ASSERT_EQ (installed.code, 0) << installed.printed;
    const auto installedBundle = prefix.getChildFile ("lib/vst3/Quorvane.vst3");
    const auto pointer = installedBundle.getChildFile ("Contents/x86_64-linux/sharedfolder.txt");
    EXPECT_EQ (pointer.loadFileAsString(), prefix.getChildFile ("share/Quorvane").getFullPathName());
    EXPECT_TRUE (prefix.getChildFile ("share/Quorvane/modules/britishamp.sa").existsAsFile());

    // The installation keeps the player's files in their own data folder:
    // one of the test's, not the machine's.
    const auto dataHome = folder.file ("data");
    const auto fromInstall = qvtest::runProgram ({ "/usr/bin/env", "XDG_DATA_HOME=" + dataHome.getFullPathName(),
                                                   host.getFullPathName(), "--plugin", installedBundle.getFullPathName(),
                                                   "--state", demoPreset.getFullPathName(), "--in",
                                                   guitarDi.getFullPathName(), "--out", path ("installed.wav") });
    ASSERT_EQ (fromInstall.code, 0) << fromInstall.printed;
    // (A build over another's data folder installs it as a link, unmarked.)
    if (! prefix.getChildFile ("share/Quorvane").isSymbolicLink())
    {
        EXPECT_TRUE (dataHome.getChildFile ("Quorvane/modules/britishamp.sa").isSymbolicLink())
            << "the installation is never written, even by its owner";
    }
    const auto fromBuild = hostRun ({ "--state", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(),
                                      "--out", path ("built.wav") });
    ASSERT_EQ (fromBuild.code, 0) << fromBuild.printed;
    const auto a = readWav (folder.file ("installed.wav"));
    const auto b = readWav (folder.file ("built.wav"));
    ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
    EXPECT_GT (a.getRMSLevel (0, 0, a.getNumSamples()), 0.05f) << "the bundled modules play";
    for (int i = 0; i < a.getNumSamples(); i += 97)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}
// Driven through JUCE's VST3 wrapper as hosts drive it, the demo preset
// plays what the plain render of the same rate and block plays: after the
// host activated it at other rates first (two at 48 kHz kept the first
// rate's filters in a pedal when the third came at 96 kHz), and given
// blocks larger than the host announced (which the wrapper's buffers of the
// announced size took in, and wrote past them).
TEST_F (PluginInHost, PlaysAsAPlainRenderAfterOtherRatesAndInBlocksPastTheAnnouncedSize)
{
    struct Case
    {
        const char* what;
        juce::StringArray plain, driven;
    };
    const Case cases[] = {
        { "48, 48, then 96 kHz", { "--rate", "96000" }, { "--rate", "96000", "--prepare-first", "48000,48000" } },
        { "44.1, 48, then 44.1 kHz", { "--rate", "44100" }, { "--rate", "44100", "--prepare-first", "44100,48000" } },
        { "1024 announced as 512", { "--block", "512" }, { "--announce-block", "512", "--block", "1024" } },
        { "1000 mono announced as 300", { "--block", "300", "--mono" }, { "--announce-block", "300", "--block", "1000", "--mono" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto play = [&] (juce::StringArray args, const char* name) {
            args.addArray ({ "--state", demoPreset.getFullPathName(), "--in", guitarDi.getFullPathName(), "--out", path (name) });
            const auto run = hostRun (args);
            EXPECT_EQ (run.code, 0) << run.printed;
            return readWav (folder.file (name));
        };
        const auto plain = play (c.plain, "plain.wav");
        const auto driven = play (c.driven, "driven.wav");
        ASSERT_EQ (driven.getNumChannels(), plain.getNumChannels());
        ASSERT_EQ (driven.getNumSamples(), plain.getNumSamples());
        EXPECT_GT (plain.getRMSLevel (0, 0, plain.getNumSamples()), 0.05f);
        float worst = 0.0f;
        for (int ch = 0; ch < plain.getNumChannels(); ++ch)
            for (int i = 0; i < plain.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (driven.getSample (ch, i) - plain.getSample (ch, i)));
        EXPECT_LT (worst, 1.0e-6f);
    }
}

// A host's delay compensation reads what the plug-in reports: a state
// holding the Pitch Bender reports the delay its output has against the
// input (so the host lines the track up with the others), and a state
// loaded into the prepared instance after it, one without a module that
// delays, reports none.
TEST_F (PluginInHost, ReportsTheLatencyOfItsModulesAndFollowsTheNextState)
{
    const auto made = renderRun ({ "--chain", "A:stomps:Pitch Bender", "--save-preset", path ("bender.state") });
    ASSERT_EQ (made.code, 0) << made.printed;
    const auto run = hostRun ({ "--state", path ("bender.state"), "--in", guitarDi.getFullPathName(), "--out",
                                path ("bender.wav"), "--mono", "--report-latency", "--then-state", ampState() });
    ASSERT_EQ (run.code, 0) << run.printed;

    int reported = -1, next = -1;
    for (const auto& line : juce::StringArray::fromLines (run.printed))
    {
        if (line.startsWith ("latency of the next state "))
            next = line.getTrailingIntValue();
        else if (line.startsWith ("latency "))
            reported = line.getTrailingIntValue();
    }
    EXPECT_EQ (next, 0) << run.printed;

    // The lag of the best match of the output with the input, over a
    // second of playing.
    const auto in = readWav (guitarDi);
    const auto out = readWav (folder.file ("bender.wav"));
    ASSERT_EQ (out.getNumSamples(), in.getNumSamples());
    const float* x = in.getReadPointer (0);
    const float* y = out.getReadPointer (0);
    int best = 0;
    double bestScore = -1.0;
    for (int lag = 0; lag <= 2000; ++lag)
    {
        double sum = 0.0, energy = 0.0;
        for (int i = 24000; i < 72000; ++i)
        {
            sum += static_cast<double> (x[i]) * y[i + lag];
            energy += static_cast<double> (y[i + lag]) * y[i + lag];
        }
        const double score = sum / std::sqrt (energy + 1e-30);
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    EXPECT_GT (best, 300);
    EXPECT_NEAR (reported, best, 1) << run.printed;
}
} // namespace
} // namespace plugin_tests
