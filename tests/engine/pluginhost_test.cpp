// The plug-in host module in the engine with real plug-ins: the in-tree gain
// VST3 (tests/plugins, built into <build>/testplugins) through the chains,
// its state in a preset, a plug-in that is no longer known, qv-render playing
// a preset that holds it and a VST2 plug-in of the system; and the audio
// thread allocating nothing for an in-process plug-in.
//
// The known-plug-in list is written in the layout of KnownPluginList's XML
// into this test binary's shared data folder, where the list reads it.

#include "engine/module3rdparty.h"
#include "tests/support/buildpaths.h"
#include "presets/sharedfolder.h"
#include "tests/engine/enginefixture.h"
#include "tests/engine/probeplugin.h"
#include "tests/support/alloccount.h"
#include "tests/support/qvtestfiles.h"
#include "tools/common/toolaudio.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>

namespace pluginhost_tests
{
namespace
{

using namespace enginetest;

namespace
{
const juce::File binaryDir (qvtest::binaryPath());
constexpr const char* hostUuid = qv::kPluginHostModuleUuid;
constexpr double pi = 3.141592653589793;

juce::File knownListIn (const juce::File& folder) { return folder.getChildFile ("VST_plugins_64bit.xml"); }

// What the format itself finds in a plug-in file.
juce::Array<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::File& file)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, file.getFullPathName());
    juce::Array<juce::PluginDescription> out;
    for (auto* d : found)
        out.add (*d);
    return out;
}

void writeKnownList (const juce::File& folder, const juce::Array<juce::PluginDescription>& types)
{
    juce::KnownPluginList list;
    for (const auto& t : types)
        list.addType (t);
    ASSERT_TRUE (list.createXml()->writeTo (knownListIn (folder)));
}

// A sine of count samples at level from phase 0.
std::vector<float> sine (int count, double hz, double rate, float level)
{
    std::vector<float> x (static_cast<size_t> (count));
    for (int i = 0; i < count; ++i)
        x[static_cast<size_t> (i)] = level * static_cast<float> (std::sin (2.0 * pi * hz * i / rate));
    return x;
}

double rms (const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

class HostedPluginTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        const auto bundle = binaryDir.getChildFile ("testplugins/QVTestGain.vst3");
        if (! bundle.isDirectory())
            GTEST_SKIP() << "the test plug-ins are not built (" << bundle.getFullPathName() << ")";
        juce::VST3PluginFormat vst3;
        const auto found = describe (vst3, bundle);
        ASSERT_EQ (found.size(), 1);
        gain = found[0];
        identifier = gain.createIdentifierString();
        useKnownList ({ gain });
    }

    void TearDown() override
    {
        EngineTest::TearDown();
        knownListIn (juce::File (sharedFolderPath)).deleteFile();
        jKnownPluginList::reload();
    }

    void useKnownList (const juce::Array<juce::PluginDescription>& types)
    {
        writeKnownList (juce::File (sharedFolderPath), types);
        jKnownPluginList::reload();
    }

    juce::ValueTree hostState (const juce::String& id, int channels = 1)
    {
        juce::ValueTree state ("module");
        state.setProperty ("identifier", id, nullptr);
        state.setProperty ("ChannelsInUse", channels, nullptr);
        return state;
    }

    jcModule3rdParty* addHost (int chain, int subChain, const juce::ValueTree& state)
    {
        auto* m = engine->insertModule (hostUuid, chain, subChain, {}, state, {}, -1, false, false);
        EXPECT_NE (m, nullptr);
        auto* host = dynamic_cast<jcModule3rdParty*> (m);
        EXPECT_NE (host, nullptr);
        return host;
    }

    static juce::AudioProcessorParameter* gainParameter (jcModule3rdParty& host)
    {
        auto* plugin = host.getPluginInstance();
        return plugin != nullptr && ! plugin->getParameters().isEmpty() ? plugin->getParameters()[0] : nullptr;
    }

    // The test gain's range is -60 to +12 dB.
    static void setPluginGainDb (jcModule3rdParty& host, float dB)
    {
        auto* p = gainParameter (host);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost ((dB + 60.0f) / 72.0f);
    }

    // The engine's output for a steady 0.1 in one block after the gains
    // settled (the engine's own stages pass it exactly).
    std::pair<float, float> steadyOutput (int channels, float left = 0.1f, float right = 0.1f)
    {
        std::vector<float> l, r;
        for (int b = 0; b < 12; ++b)
        {
            l = constant (512, left);
            r = constant (512, right);
            run (l, channels == 2 ? &r : nullptr);
        }
        return { l.back(), r.back() };
    }

    juce::PluginDescription gain;
    juce::String identifier;
};

float dbGain (double dB) { return static_cast<float> (std::exp (dB / 8.656)); }
} // namespace

TEST_F (HostedPluginTest, GainPluginPlaysInTheChain)
{
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (identifier));
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (hosted->hasPlugin());
    EXPECT_EQ (hosted->getPluginName(), "QV Test Gain");
    EXPECT_EQ (hosted->getPluginSampleRate(), rate);
    EXPECT_GE (hosted->getPluginBlockSize(), 1024);

    // The plug-in's default gain halves.
    EXPECT_FLOAT_EQ (steadyOutput (1).first, 0.05f);

    setPluginGainDb (*hosted, -12.0f);
    EXPECT_NEAR (steadyOutput (1).first, 0.1f * juce::Decibels::decibelsToGain (-12.0f), 1e-6f);

    // A host that announces larger blocks has the plug-in prepared for them.
    engine->setMaximumBlockSize (4096);
    ASSERT_TRUE (engine->prepare());
    EXPECT_EQ (hosted->getPluginBlockSize(), 4096);
    auto x = constant (4096, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[4095], 0.1f * juce::Decibels::decibelsToGain (-12.0f), 1e-6f);
}

TEST_F (HostedPluginTest, StereoPluginInMonoAndStereoChains)
{
    // A stereo chain: each side through its own channel (the engine's input
    // stage would otherwise make one of the two).
    engine->setGlobalSetting ("monoize", 0, true, true);
    auto* stereo = addHost (qv::kChainA, qv::kEffects, hostState (identifier, 2));
    ASSERT_NE (stereo, nullptr);
    auto [l, r] = steadyOutput (2, 0.1f, 0.2f);
    EXPECT_FLOAT_EQ (l, 0.05f);
    EXPECT_FLOAT_EQ (r, 0.1f);

    // A mono module: the left channel into both inputs, the outputs averaged.
    engine->deleteModule (stereo, false);
    ASSERT_NE (addHost (qv::kChainA, qv::kStomps, hostState (identifier, 1)), nullptr);
    EXPECT_FLOAT_EQ (steadyOutput (1).first, 0.05f);
}

TEST_F (HostedPluginTest, InputAndOutputGainsRampAroundThePlugin)
{
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (identifier));
    ASSERT_NE (hosted, nullptr);
    EXPECT_FLOAT_EQ (steadyOutput (1).first, 0.05f);

    hosted->say ("INPUTDB", -6.0, false);
    hosted->say ("OUTPUTDB", 8.656, false);
    // Half way through the 50 ms glide both gains are half way there.
    auto x = constant (1200, 0.1f);
    run (x, nullptr);
    const float halfIn = 0.5f * (1.0f + dbGain (-6.0)), halfOut = 0.5f * (1.0f + dbGain (8.656));
    EXPECT_NEAR (x[1199], 0.05f * halfIn * halfOut, 1e-4f);
    EXPECT_NEAR (steadyOutput (1).first, 0.05f * dbGain (-6.0) * dbGain (8.656), 1e-6f);
}

TEST_F (HostedPluginTest, PresetKeepsIdentifierGainsAndThePluginsState)
{
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (identifier));
    ASSERT_NE (hosted, nullptr);
    setPluginGainDb (*hosted, -12.0f);
    hosted->say ("INPUTDB", -3.0, false);
    hosted->say ("OUTPUTDB", 2.0, false);
    const float expected = 0.1f * juce::Decibels::decibelsToGain (-12.0f) * dbGain (-3.0) * dbGain (2.0);
    EXPECT_NEAR (steadyOutput (1).first, expected, 1e-6f);

    juce::MemoryBlock preset;
    bool failed = true;
    ASSERT_TRUE (engine->getPresetFromEngine (preset, failed));
    EXPECT_FALSE (failed);

    // A fresh engine restores it: the list makes a new instance, the payload
    // sets its gain, the state its two gains (at once, without a glide).
    engine.reset();
    engine = std::make_unique<jcEngine> (&host, &store);
    engine->setSampleRate (static_cast<float> (rate));
    engine->prepare();
    jcEngineTestAccess::setOutputHighPass (*engine, false);
    ASSERT_TRUE (engine->setPresetToEngine (preset, false, "", ""));
    auto* restored = dynamic_cast<jcModule3rdParty*> (engine->getModule (qv::kChainA, qv::kStomps, 0));
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getPluginIdentifier(), identifier);
    EXPECT_EQ (static_cast<double> (restored->getStateTree().getProperty ("INPUTDB")), -3.0);
    EXPECT_EQ (static_cast<double> (restored->getStateTree().getProperty ("OUTPUTDB")), 2.0);
    auto* p = gainParameter (*restored);
    ASSERT_NE (p, nullptr);
    EXPECT_NEAR (p->getValue(), 48.0f / 72.0f, 1e-5f);

    auto x = constant (64, 0.1f);
    run (x, nullptr);
    EXPECT_NEAR (x[0], expected, 1e-6f);
}

TEST_F (HostedPluginTest, AParallelPresetLoadMakesThePluginOnTheLoadingThread)
{
    // This thread is the message thread, which a plug-in format may hand the
    // creation to: made on one of the load's threads, it would wait for ever.
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (identifier));
    ASSERT_NE (hosted, nullptr);
    add (gainUuid, qv::kChainA, qv::kStomps);
    add (gainUuid, qv::kChainB, qv::kStomps);
    add (offsetUuid, qv::kChainB, qv::kStomps);
    setPluginGainDb (*hosted, -12.0f);
    const auto before = steadyOutput (1).first;

    juce::MemoryBlock preset;
    bool failed = true;
    ASSERT_TRUE (engine->getPresetFromEngine (preset, failed));
    engine->setParallelPreparationLimit (4);
    ASSERT_TRUE (engine->setPresetToEngine (preset, false, "", ""));
    auto* restored = dynamic_cast<jcModule3rdParty*> (engine->getModule (qv::kChainA, qv::kStomps, 0));
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (restored->hasPlugin());
    EXPECT_EQ (engine->getNumModules (qv::kChainA, qv::kStomps), 2);
    EXPECT_EQ (engine->getNumModules (qv::kChainB, qv::kStomps), 2);
    EXPECT_FLOAT_EQ (steadyOutput (1).first, before);
}

TEST_F (HostedPluginTest, AnUnknownPluginIsReportedAndTheModulePasses)
{
    qvtest::AlertRecorder alerts;
    const juce::String gone = "VST3-Uninstalled-1234abcd-5678";
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (gone));
    ASSERT_NE (hosted, nullptr);
    EXPECT_FALSE (hosted->hasPlugin());
    EXPECT_EQ (hosted->getPluginIdentifier(), gone);
    EXPECT_EQ (alerts.texts(), std::vector<juce::String> { "The 3rd party plug-in with the identifier \"" + gone
                                                           + "\" was not found. Was it uninstalled?" });
    hosted->say ("OUTPUTDB", -20.0, false);
    EXPECT_FLOAT_EQ (steadyOutput (1).first, 0.1f);

    // Loading a known one later works in the same module.
    hosted->say ("LOAD", identifier, false);
    EXPECT_TRUE (hosted->hasPlugin());
    EXPECT_NEAR (steadyOutput (1).first, 0.05f * dbGain (-20.0), 1e-6f);
}

// With an in-process plug-in that allocates nothing itself: the test gain's
// own VST3 wrapper (JUCE 7.0.5's plug-in side) allocates in every block,
// which would hide what the host side does.
TEST_F (EngineTest, PluginHostAllocatesNothingOnTheAudioThread)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "allocations are not counted in this build";
    probetest::ProbeFactory probes;
    probes.add ("probe", { 2, 2, &probetest::scaleByChannel, {} });
    probes.add ("mono", { 1, 1, &probetest::scaleByChannel, {} });
    auto place = [this] (int chain, int subChain, const char* id, int channels, int preference) {
        juce::ValueTree state ("module");
        state.setProperty ("identifier", id, nullptr);
        state.setProperty ("ChannelsInUse", channels, nullptr);
        state.setProperty ("iResamplePreference", preference, nullptr);
        auto* m = dynamic_cast<jcModule3rdParty*> (
            engine->insertModule (hostUuid, chain, subChain, {}, state, {}, -1, false, false));
        EXPECT_TRUE (m != nullptr && m->hasPlugin());
        return m;
    };
    engine->setGlobalSetting ("monoize", 0, true, true);
    auto* first = place (qv::kChainA, qv::kStomps, "probe", 2, 0);
    place (qv::kChainA, qv::kAmps, "mono", 2, 1);
    auto* last = place (qv::kChainB, qv::kEffects, "probe", 1, 2);
    ASSERT_TRUE (first != nullptr && last != nullptr);

    const auto tone = sine (512, 220.0, rate, 0.2f);
    std::vector<float> l = tone, r = tone;
    float* ch[2] = { l.data(), r.data() };
    engine->processBlock (ch, ch, 512);
    first->say ("INPUTDB", -3.0, false);
    last->say ("OUTPUTDB", 3.0, false);

    long allocations = 0, frees = 0;
    {
        const qvtest::AllocationCount count;
        for (int b = 0; b < 50; ++b)
        {
            std::copy (tone.begin(), tone.end(), l.begin());
            std::copy (tone.begin(), tone.end(), r.begin());
            engine->processBlock (ch, ch, 512);
        }
        allocations = qvtest::AllocationCount::allocations();
        frees = qvtest::AllocationCount::frees();
    }
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
    EXPECT_GT (rms (l.data(), 512), 0.01);
}

TEST_F (HostedPluginTest, QvRenderPlaysAPresetHoldingThePlugin)
{
    const auto tool = binaryDir.getChildFile ("tools/qv-render/qv-render");
    if (! tool.existsAsFile())
        GTEST_SKIP() << "qv-render is not built";

    // Its own shared folder: the known list, no modules (the plug-in host
    // needs none).
    qvtest::TempFolder temp;
    const auto shared = temp.file ("shared");
    shared.getChildFile ("modules").createDirectory();
    writeKnownList (shared, { gain });

    // Two presets written here: the plug-in at 0 dB and at -12 dB.
    auto* hosted = addHost (qv::kChainA, qv::kStomps, hostState (identifier));
    ASSERT_NE (hosted, nullptr);
    juce::File presets[2] = { temp.file ("zero.preset"), temp.file ("minus12.preset") };
    const float gains[2] = { 0.0f, -12.0f };
    for (int k = 0; k < 2; ++k)
    {
        setPluginGainDb (*hosted, gains[k]);
        juce::MemoryBlock stream;
        bool failed = true;
        ASSERT_TRUE (engine->getPresetFromEngine (stream, failed));
        ASSERT_TRUE (presets[k].replaceWithData (stream.getData(), stream.getSize()));
    }

    juce::AudioBuffer<float> input (1, 48000);
    const auto x = sine (48000, 500.0, 48000.0, 0.1f);
    input.copyFrom (0, 0, x.data(), 48000);
    juce::String problem;
    const auto in = temp.file ("sine.wav");
    ASSERT_TRUE (qv::writeWav (in, input, 48000.0, 32, problem)) << problem;

    double levels[2] {};
    for (int k = 0; k < 2; ++k)
    {
        const auto out = temp.file ("out" + juce::String (k) + ".wav");
        const auto run = qvtest::runProgram (tool, { "--shared", shared.getFullPathName(), "--preset",
                                                     presets[k].getFullPathName(), "--in", in.getFullPathName(),
                                                     "--out", out.getFullPathName(), "--bits", "32" });
        ASSERT_EQ (run.code, 0) << run.printed;
        EXPECT_FALSE (run.printed.contains ("not found")) << run.printed;
        juce::AudioBuffer<float> rendered;
        double rendRate = 0.0;
        ASSERT_TRUE (qv::readAudioFile (out, rendered, rendRate, problem)) << problem;
        ASSERT_EQ (rendered.getNumSamples(), 48000);
        levels[k] = rms (rendered.getReadPointer (0) + 24000, 24000);
    }
    EXPECT_NEAR (levels[0], 0.1 / std::sqrt (2.0), 0.002);
    EXPECT_NEAR (levels[1] / levels[0], juce::Decibels::decibelsToGain (-12.0), 1e-4);
}

TEST_F (HostedPluginTest, SystemVst2PluginProcessesASine)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    juce::AudioPluginFormat* vst = nullptr;
    for (int i = 0; i < formats.getNumFormats(); ++i)
        if (formats.getFormat (i)->getName() == "VST")
            vst = formats.getFormat (i);
    if (vst == nullptr)
        GTEST_SKIP() << "this build hosts no VST2 plug-ins";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Debian's VST2 plug-ins are not built with the sanitizer";
#endif

    // A reverb leaves a tail after its input stops; a limiter passes a quiet
    // sine. Whichever of them is installed.
    struct Candidate
    {
        const char* path;
        bool reverb;
    };
    const Candidate candidates[] = { { "/usr/lib/lxvst/DragonflyRoomReverb-vst.so", true },
                                     { "/usr/lib/vst/DragonflyRoomReverb-vst.so", true },
                                     { "/usr/lib/vst/lsp-plugins/limiter-stereo.so", false } };
    juce::Array<juce::PluginDescription> found;
    bool reverb = false;
    for (const auto& c : candidates)
    {
        if (juce::File (c.path).existsAsFile() && (found = describe (*vst, juce::File (c.path))).size() > 0)
        {
            reverb = c.reverb;
            break;
        }
    }
    if (found.isEmpty())
        GTEST_SKIP() << "no Dragonfly or LSP VST2 plug-in is installed";

    useKnownList ({ found[0] });
    auto* hosted = addHost (qv::kChainA, qv::kEffects, hostState (found[0].createIdentifierString(), 2));
    ASSERT_NE (hosted, nullptr);
    ASSERT_TRUE (hosted->hasPlugin()) << found[0].name;
    EXPECT_EQ (hosted->getPluginInstance()->getPluginDescription().pluginFormatName, "VST");

    // Half a second of sine, then half a second of silence.
    double during = 0.0, after = 0.0;
    bool finite = true;
    for (int b = 0; b < 94; ++b)
    {
        auto l = b < 47 ? sine (512, 440.0, rate, 0.1f) : constant (512, 0.0f);
        auto r = l;
        run (l, &r);
        for (float v : l)
            finite = finite && std::isfinite (v);
        if (b >= 30 && b < 47)
            during = std::max (during, rms (l.data(), 512));
        if (b >= 48 && b < 60)
            after = std::max (after, rms (l.data(), 512));
    }
    EXPECT_TRUE (finite);
    EXPECT_GT (during, 0.003) << found[0].name;
    if (reverb)
    {
        EXPECT_GT (after, 1e-4) << found[0].name << ": no tail";
    }
}
} // namespace
} // namespace pluginhost_tests
