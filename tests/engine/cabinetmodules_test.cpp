// The bundled cabinet modules in the engine: the two composite-convolution
// cabinets, the impulse-response cabinet and the cabinet-and-microphone
// module after the British Crunch Amp in chain A, with the cabinets and microphones the build generates. What the
// cabinet does to the amp's spectrum, the speaker impedance it hands the
// amp's power stage, its knobs, and the audio thread while it plays.

#include "circuits/convolution/cabmicconvolution.h"
#include "circuits/convolution/compositeconvolution.h"
#include "tests/support/buildpaths.h"
#include "circuits/convolution/convolutioncircuit.h"
#include "circuits/netlist/spicecircuit.h"
#include "tests/engine/enginefixture.h"
#include "tests/support/alloccount.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <chrono>
#include <thread>
#include <vector>

namespace cabinetmodules_tests
{
namespace
{

using namespace enginetest;

namespace
{
constexpr const char* irCabUuid = "9ecf4a05a340c80b1d5aa3c904cfeb76";
constexpr const char* cabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";
constexpr const char* irLoaderUuid = "4d4c9cd4294a4baf977e00e20d73e094";
constexpr const char* longIrUuid = "c8d5bd11126a4cef8aabd38693eeac72";
constexpr int cabSuid = 2;       // the convolution circuit of both modules
constexpr int powerStageSuid = 4; // of the British Crunch Amp
const juce::File builtShared (qvtest::binaryPath() + "/shared");

// The test binary's shared folder holds the bundled modules; the cabinets,
// microphones and impulse responses they play are copied beside them once.
void provideBundledContents()
{
    static std::once_flag once;
    std::call_once (once, [] {
        const juce::File shared (sharedFolderPath);
        for (const char* folder : { "composite ir", "impulses" })
            builtShared.getChildFile (folder).copyDirectoryTo (shared.getChildFile (folder));
    });
}

std::vector<float> guitarNoise (int count)
{
    std::mt19937 generator (7);
    std::normal_distribution<float> gauss (0.0f, 0.08f);
    std::vector<float> x (static_cast<size_t> (count));
    for (auto& v : x)
        v = gauss (generator);
    return x;
}

// Mean power per band of a Welch estimate over x[start ...].
struct Bands
{
    double low = 0.0;  // 200 Hz .. 2 kHz
    double high = 0.0; // 6 .. 10 kHz
};

Bands bandsOf (const std::vector<float>& x, size_t start, double rate)
{
    constexpr int order = 12, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window (size, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power (size / 2, 0.0);
    std::vector<float> frame (2 * size);
    int frames = 0;
    for (size_t at = start; at + size <= x.size(); at += size / 2, ++frames)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy_n (x.begin() + static_cast<long> (at), size, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), size);
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k < size / 2; ++k)
            power[static_cast<size_t> (k)] += double (frame[static_cast<size_t> (k)]) * frame[static_cast<size_t> (k)];
    }
    Bands b;
    int lowCount = 0, highCount = 0;
    for (int k = 1; k < size / 2; ++k)
    {
        const double hz = k * rate / size;
        if (hz >= 200.0 && hz <= 2000.0)
        {
            b.low += power[static_cast<size_t> (k)];
            ++lowCount;
        }
        else if (hz >= 6000.0 && hz <= 10000.0)
        {
            b.high += power[static_cast<size_t> (k)];
            ++highCount;
        }
    }
    b.low /= std::max (1, lowCount * frames);
    b.high /= std::max (1, highCount * frames);
    return b;
}

double dB (double powerRatio)
{
    return 10.0 * std::log10 (powerRatio);
}

class CabinetModulesTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        provideBundledContents();
    }

    // Plays x through the engine in blocks of 512, in place.
    std::vector<float> play (std::vector<float> x)
    {
        constexpr size_t block = 512;
        for (size_t at = 0; at < x.size(); at += block)
        {
            std::vector<float> chunk (x.begin() + static_cast<long> (at),
                                      x.begin() + static_cast<long> (std::min (x.size(), at + block)));
            run (chunk, nullptr);
            std::copy (chunk.begin(), chunk.end(), x.begin() + static_cast<long> (at));
        }
        return x;
    }

    static juce::String bundledMeta (const juce::String& cabinet, const char* attribute)
    {
        jSimpleArchive archive (builtShared.getChildFile ("composite ir/cabs/" + cabinet + ".sa").getFullPathName());
        const auto meta = archive.readXml ("meta.xml", true);
        return meta != nullptr ? meta->getStringAttribute (attribute) : juce::String();
    }
};
} // namespace

TEST_F (CabinetModulesTest, TheCabinetTakesTheHighsOffTheAmp)
{
    const auto input = guitarNoise (int (rate) * 2);
    const size_t settled = static_cast<size_t> (rate / 2);

    auto* amp = add (ampUuid, qv::kChainA, qv::kAmps);
    ASSERT_NE (amp, nullptr);
    // The meta exchange between the modules runs on the parameter thread and
    // silences the blocks while it edits: it is let finish first.
    settleParamThread();
    const auto alone = bandsOf (play (input), settled, rate);
    ASSERT_GT (alone.high, 0.0);
    const double ampTilt = dB (alone.high / alone.low);

    for (const char* uuid : { cabMicUuid, irCabUuid, irLoaderUuid, longIrUuid })
    {
        auto* cab = add (uuid, qv::kChainA, qv::kAmps);
        ASSERT_NE (cab, nullptr) << uuid;
        settleParamThread();
        EXPECT_TRUE (jKnownPluginList::moduleHasCategory (uuid, "Speakers"));
        EXPECT_TRUE (engine->subChainHasSpeakerModule (qv::kChainA, qv::kAmps));
        const auto through = bandsOf (play (input), settled, rate);
        ASSERT_GT (through.low, 0.0) << uuid;
        // 6 to 10 kHz more than 20 dB below the amp alone, and not as a
        // mere change of level: against the midrange too by more than 10 dB.
        EXPECT_LT (dB (through.high / alone.high), -20.0) << uuid;
        EXPECT_LT (dB (through.high / through.low), ampTilt - 10.0) << uuid;
        engine->deleteModule (cab, false);
        settleParamThread();
    }
    // The bundled cabinets, microphones and impulse responses all loaded.
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
}

TEST_F (CabinetModulesTest, TheCabinetHandsItsSpeakerImpedanceToTheAmp)
{
    auto* amp = add (ampUuid, qv::kChainA, qv::kAmps);
    auto* cab = add (cabMicUuid, qv::kChainA, qv::kAmps);
    ASSERT_NE (amp, nullptr);
    ASSERT_NE (cab, nullptr);
    auto* circuit = dynamic_cast<convolution_circuit_ext<float>*> (cab->findCircuit (cabSuid));
    ASSERT_NE (circuit, nullptr);
    EXPECT_EQ (circuit->getStoredValue ("cab_name").toString(), "Brackenrig 4x12 (BL)");
    EXPECT_EQ (circuit->getStoredValue ("mike_name").toString(), "MD421 (M)");
    EXPECT_TRUE (circuit->getMixer().isLoaded());

    const auto curve = bundledMeta ("Brackenrig 4x12 (BL)", "SpeakerImpedanceGen2");
    ASSERT_TRUE (curve.isNotEmpty());
    EXPECT_EQ (cab->getOfferedMeta ("SpeakerImpedanceGen2").toString(), curve);
    auto* stage = dynamic_cast<spicecircuit<float>*> (amp->findCircuit (powerStageSuid));
    ASSERT_NE (stage, nullptr);
    settleParamThread();
    // The parameter thread writes the stage's and the circuit's state under
    // the processing lock; read it there too.
    auto speakerSpecs = [&] {
        const juce::ScopedLock lock (engine->getProcessingLock());
        return stage->speakerSpecs;
    };
    EXPECT_TRUE (qvtest::waitFor ([&] { return speakerSpecs() == curve; }));
    {
        // The curve is filter specs the stage can play, not a table it ignores.
        const juce::ScopedLock lock (engine->getProcessingLock());
        EXPECT_FALSE (stage->speakerFiltersPass) << curve;
        EXPECT_EQ (stage->speakerFilters[0][0].type, "eq");
        EXPECT_GT (stage->speakerFilters[0][0].gainDB, 3.0);
    }

    // Another cabinet, another curve: the bass cabinet with its horn on.
    cab->sendToCircuits ("cab_name", "Dunmore 4x10 Bass");
    settleParamThread();
    const auto horn = bundledMeta ("Dunmore 4x10 Bass", "SpeakerImpedanceGen2_horn");
    ASSERT_TRUE (horn.isNotEmpty());
    EXPECT_TRUE (qvtest::waitFor ([&] { return speakerSpecs() == horn; }));
    const juce::ScopedLock lock (engine->getProcessingLock());
    EXPECT_TRUE ((bool) circuit->getStoredValue ("iHornIsEnabled"));
}

TEST_F (CabinetModulesTest, TheKnobsAnswerAutomationAndMidi)
{
    auto* cab = add (cabMicUuid, qv::kChainA, qv::kAmps);
    ASSERT_NE (cab, nullptr);
    for (auto [knob, type] : { std::pair { "fMikeDistance", 21 }, { "fMikeLevel", 22 }, { "fHornLevel", 23 },
                               { "fPortAmount", 24 }, { "iMikePosition", 25 }, { "iMikeOffAxis", 16 },
                               { "MODULE_ENABLE", 27 } })
        EXPECT_EQ (cab->getAutomationType (knob), type) << knob;
    auto* circuit = dynamic_cast<convolution_circuit_ext<float>*> (cab->findCircuit (cabSuid));
    ASSERT_NE (circuit, nullptr);

    // CC 27 at its top: 12 inches, and the boost follows (the recording
    // itself was made 3.2 inches from the cone).
    ASSERT_NEAR (circuit->getRecordingDistance(), 3.2, 1e-9);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 27, 127), 0);
    engine->receiveMidi (midi);
    std::vector<float> block (256, 0.0f);
    run (block, nullptr);
    settleParamThread();
    // Read under the processing lock, which the parameter thread writes
    // under.
    auto boost = [&] {
        const juce::ScopedLock lock (engine->getProcessingLock());
        return circuit->getBoost();
    };
    EXPECT_TRUE (qvtest::waitFor ([&] { return std::abs (boost() - 162.0f / (15.2f * 2.54f)) < 1e-3f; })) << boost();

    // Host automation of the microphone level moves the main layer.
    engine->setAutomationValue (22, 0.0f);
    settleParamThread();
    EXPECT_TRUE (qvtest::waitFor ([&] {
        const juce::ScopedLock lock (engine->getProcessingLock());
        return std::abs (circuit->getMixer().getLayers()[0].levelGain - std::exp (-24.0f / 8.656f)) < 1e-5f;
    }));

    auto* ir = add (irCabUuid, qv::kChainB, qv::kAmps);
    ASSERT_NE (ir, nullptr);
    EXPECT_EQ (ir->getAutomationType ("fMikeDistance"), 21);
    EXPECT_EQ (ir->getAutomationType ("iProximity"), 16);
    EXPECT_NE (dynamic_cast<convolution_circuit<float>*> (ir->findCircuit (cabSuid)), nullptr);
}

// The two composite-convolution cabinets: the IR Loader answers at once
// through its direct head, the Long IR Cabinet one block later; their
// switches reach the circuit as the values the panels print.
TEST_F (CabinetModulesTest, TheCompositeCabinetsLatencyAndSwitches)
{
    // Where an impulse's response first rises to a tenth of its peak.
    auto onset = [this] {
        std::vector<float> x (8192, 0.0f);
        x[0] = 0.5f;
        const auto y = play (x);
        float peak = 0.0f;
        for (float v : y)
            peak = std::max (peak, std::abs (v));
        EXPECT_GT (peak, 0.0f);
        for (size_t i = 0; i < y.size(); ++i)
            if (std::abs (y[i]) >= 0.1f * peak)
                return static_cast<int> (i);
        return -1;
    };
    struct Case
    {
        const char* uuid;
        const char* switchName; // the panel's second switch
        const char* parameter;  // the circuit parameter it sets
        int off, on;            // that parameter at the switch's two positions
        int block;              // the convolver's block as the module starts
        bool immediate;         // answers within the first samples
    };
    const Case cases[] = {
        { irLoaderUuid, "iHiRes", "iTargetMaxSampleRate", 48000, 192000, 256, true },
        { longIrUuid, "iBlock", "iConvolutionChunkSize", 512, 2048, 512, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uuid);
        auto* cab = add (c.uuid, qv::kChainA, qv::kAmps);
        ASSERT_NE (cab, nullptr);
        settleParamThread();
        auto* circuit = dynamic_cast<composite_convolution<float>*> (cab->findCircuit (cabSuid));
        ASSERT_NE (circuit, nullptr);
        EXPECT_TRUE (circuit->isLoaded());
        EXPECT_EQ (circuit->getFactor(), 1);
        EXPECT_EQ (circuit->getBlockSize(), c.block);
        EXPECT_EQ ((int) circuit->getParameterValue ("iNormalizeAgainstRMS"), 1);
        EXPECT_EQ ((int) circuit->getParameterValue (c.parameter), c.off);

        const int at = onset();
        if (c.immediate)
            EXPECT_LT (at, 32);
        else
            EXPECT_GE (at, c.block);
        EXPECT_LT (at, 2 * c.block + 64);

        // Host automation moves the switches; the circuit reloads with them.
        EXPECT_EQ (cab->getAutomationType ("iNormalize"), 16);
        EXPECT_EQ (cab->getAutomationType (c.switchName), 17);
        EXPECT_EQ (cab->getAutomationType ("fLevel"), 22);
        cab->say (c.switchName, 1, false);
        cab->say ("iNormalize", 0, false);
        settleParamThread();
        EXPECT_EQ ((int) circuit->getParameterValue (c.parameter), c.on);
        EXPECT_EQ ((int) circuit->getParameterValue ("iNormalizeAgainstRMS"), 0);
        EXPECT_EQ ((int) cab->getMessageValue (c.switchName), 1);
        EXPECT_TRUE (circuit->isLoaded());
        if (juce::String (c.switchName) == "iBlock")
        {
            EXPECT_EQ (circuit->getBlockSize(), 2048);
            EXPECT_GE (onset(), 2048);
        }
        engine->deleteModule (cab, false);
        settleParamThread();
    }
    EXPECT_TRUE (notesSoFar().isEmpty()) << notesSoFar().joinIntoString ("\n");
}

TEST_F (CabinetModulesTest, TheAudioThreadNeverAllocatesWhileACabinetPlays)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build; the release build counts";
    ASSERT_NE (add (ampUuid, qv::kChainA, qv::kAmps), nullptr);
    ASSERT_NE (add (cabMicUuid, qv::kChainA, qv::kAmps), nullptr);
    ASSERT_TRUE (engine->prepare());

    const auto input = guitarNoise (512);
    std::vector<float> x (input.size());
    for (int i = 0; i < 8; ++i)
    {
        std::copy (input.begin(), input.end(), x.begin());
        run (x, nullptr);
    }

    // Knobs move on another thread while the blocks run.
    std::atomic<bool> done { false };
    std::thread knobs ([&] {
        for (int i = 0; !done.load(); ++i)
        {
            engine->setAutomationValue (21, float (i % 10) / 10.0f);
            engine->setAutomationValue (22, float (i % 7) / 7.0f);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    long allocations = 0, frees = 0;
    bool sound = false;
    {
        const qvtest::AllocationCount counting;
        for (int i = 0; i < 200; ++i)
        {
            std::copy (input.begin(), input.end(), x.begin());
            run (x, nullptr);
            for (float v : x)
                sound = sound || v != 0.0f;
        }
        // On a loaded machine the knob thread's re-analyses can hold the
        // engine busy (silent) for all of those blocks; the cabinet must
        // still sound once the knobs rest, and allocate nothing meanwhile.
        done = true;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! sound && std::chrono::steady_clock::now() < giveUp)
        {
            std::copy (input.begin(), input.end(), x.begin());
            run (x, nullptr);
            for (float v : x)
                sound = sound || v != 0.0f;
            if (! sound)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        allocations = qvtest::AllocationCount::allocations();
        frees = qvtest::AllocationCount::frees();
    }
    done = true;
    knobs.join();
    EXPECT_TRUE (sound);
    EXPECT_EQ (allocations, 0) << "allocations on the audio thread (QV_ALLOC_TRACE=1 shows where)";
    EXPECT_EQ (frees, 0) << "frees on the audio thread";
}

namespace
{
// Counts every raise of the busy counter.
class CountingEngine final : public qv::ModuleTestEngine
{
public:
    void raiseBusyCounter() override
    {
        ++raises;
        qv::ModuleTestEngine::raiseBusyCounter();
    }
    std::atomic<int> raises { 0 };
};
} // namespace

TEST (CabinetModuleLoading, AnotherCabinetLoadsWithoutSilencingTheChains)
{
    moduletest::ensureModuleLibrary();
    provideBundledContents();
    CountingEngine engine;
    engine.setSampleRate (48000.0f);
    engine.setAudioPrepared (true);
    auto* archive = new jSimpleArchive (builtShared.getChildFile ("modules/cabmic.sa").getFullPathName());
    ASSERT_TRUE (archive->isValid());
    auto module = std::make_unique<jcModule> (&engine, archive, archive->readEntryAsValueTree ("default_preset.vt"),
                                              juce::MemoryBlock(), cabMicUuid, 0, 0, false);
    engine.addModule (module.get());
    module->prepare (true, true, true);
    auto* circuit = dynamic_cast<convolution_circuit_ext<float>*> (module->findCircuit (cabSuid));
    ASSERT_NE (circuit, nullptr);
    ASSERT_TRUE (circuit->getMixer().isLoaded());

    // The cabinet is read, resampled and convolved while the old one plays;
    // only the swap takes the processing lock, and no block goes silent for
    // the load.
    engine.raises = 0;
    std::thread change ([&] { module->sendToCircuits ("cab_name", "Dunmore 4x10 Bass"); });
    change.join();
    EXPECT_EQ (engine.raises.load(), 0);
    EXPECT_TRUE ((bool) circuit->getStoredValue ("iPortIsAvailable"));
    EXPECT_TRUE (circuit->getMixer().isLoaded());
    EXPECT_TRUE (engine.getNotifications().isEmpty()) << engine.getNotifications().joinIntoString ("\n");

    engine.removeModule (module.get());
}
} // namespace
} // namespace cabinetmodules_tests
