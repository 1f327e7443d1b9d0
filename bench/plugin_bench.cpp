// What the plug-in layer costs around the engine: the bundled amplifier
// ("British Crunch Amp") alone in chain A's amps, 512-sample mono blocks of a
// guitar DI at 48 kHz, timed in the same iteration against an engine alone
// playing the same block.
//
//   BM_ProcessorVsEngine   jAudioProcessor::processBlock (the host adapter)
//                          against jcEngine::processBlock
//   BM_BundleVsEngine      the built Quorvane.vst3 loaded through JUCE's VST3
//                          hosting (JUCE's wrapper inside the plug-in and the
//                          host's side of the VST3 calls) against the engine
//
// Counters: wrapped_ns_per_sample, engine_ns_per_sample and overhead =
// wrapped / engine - 1. Build the default target first (the bundle and the
// packed shared folder).
#include "bench/bench_guitar.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/audioprocessor.h"
#include "engine/engine.h"
#include "engine/paramthread.h"
#include "presets/sharedfolder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr const char* kAmpUuid = "d7767d4b-610b-4562-b325-9952b6757da9";
const juce::String kBundleBinaryFolder = qvtest::vst3BinaryFolderText;

std::vector<float> readGuitar()
{
    return qvbench::readGuitarDi (kRate);
}

void settle (jcEngine& engine)
{
    for (int i = 0; i < 400 && engine.getParamThread()->getQueuedCount() > 0; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
}

// The reference engine, and the state bytes of its set-up for the wrapped one.
struct Rig
{
    Rig()
    {
        guitar = readGuitar();
        if (qvbench::startAmpEngine (engine, host, kRate, guitar, error) == nullptr)
            return;
        settle (*engine);
        bool failed = false;
        engine->getPresetFromEngine (state, failed);
        if (failed)
            error = "the set-up could not be saved";
        // Set up again from those bytes, exactly as the wrapped engines are.
        engine->setPresetToEngine (state, false, {}, {});
        settle (*engine);
        warm (*engine);
    }

    void warm (jcEngine& e)
    {
        std::vector<float> block (kBlock);
        for (int i = 0; i < 64; ++i)
            play (e, block, i);
    }

    // One block of the DI at the given block position, through the engine.
    void play (jcEngine& e, std::vector<float>& block, int position)
    {
        fill (block.data(), position);
        float* io[2] = { block.data(), nullptr };
        e.processBlock (io, io, kBlock);
    }

    void fill (float* out, int position) const
    {
        const auto blocks = static_cast<int> (guitar.size()) / kBlock;
        std::copy_n (guitar.data() + (position % blocks) * kBlock, kBlock, out);
    }

    std::vector<float> guitar;
    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    juce::MemoryBlock state;
    juce::String error;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// Both play the same block in every iteration, in turns of which goes first,
// so neither always meets the caches the other left behind.
template <class Wrapped>
void timeAgainstEngine (benchmark::State& state, Wrapped&& wrapped)
{
    using clock = std::chrono::steady_clock;
    auto& r = rig();
    std::vector<float> reference (kBlock);
    int position = 0;
    double wrappedSeconds = 0.0, engineSeconds = 0.0;
    int64_t items = 0;
    for (auto _ : state)
    {
        ++position;
        const bool wrappedFirst = (position & 1) == 0;
        double a = 0.0, b = 0.0;
        for (int turn = 0; turn < 2; ++turn)
        {
            const auto t0 = clock::now();
            if ((turn == 0) == wrappedFirst)
                wrapped (position);
            else
                r.play (*r.engine, reference, position);
            benchmark::ClobberMemory();
            const double elapsed = std::chrono::duration<double> (clock::now() - t0).count();
            ((turn == 0) == wrappedFirst ? a : b) = elapsed;
        }
        state.SetIterationTime (a);
        wrappedSeconds += a;
        engineSeconds += b;
        items += kBlock;
    }
    state.SetItemsProcessed (items);
    if (items > 0 && engineSeconds > 0.0)
    {
        state.counters["wrapped_ns_per_sample"] = wrappedSeconds * 1e9 / double (items);
        state.counters["engine_ns_per_sample"] = engineSeconds * 1e9 / double (items);
        state.counters["overhead"] = wrappedSeconds / engineSeconds - 1.0;
    }
}

juce::AudioProcessor::BusesLayout monoLayout()
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    return layout;
}

void BM_ProcessorVsEngine (benchmark::State& state)
{
    auto& r = rig();
    if (r.error.isNotEmpty())
    {
        state.SkipWithError (r.error.toRawUTF8());
        return;
    }
    jAudioProcessor processor;
    processor.setBusesLayout (monoLayout());
    processor.setStateInformation (r.state.getData(), static_cast<int> (r.state.getSize()));
    processor.prepareToPlay (kRate, kBlock);
    settle (*processor.getEngine());
    juce::AudioBuffer<float> buffer (1, kBlock);
    juce::MidiBuffer midi;
    auto play = [&] (int position) {
        r.fill (buffer.getWritePointer (0), position);
        processor.processBlock (buffer, midi);
    };
    for (int i = 0; i < 64; ++i)
        play (i);
    timeAgainstEngine (state, play);
    processor.releaseResources();
}

void BM_BundleVsEngine (benchmark::State& state)
{
    auto& r = rig();
    if (r.error.isNotEmpty())
    {
        state.SkipWithError (r.error.toRawUTF8());
        return;
    }
    // One simulator library per process: the reference engine is analysed,
    // and the plug-in's own driver takes the library over.
    qv::spiceReleaseSimulator();
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // The bundle is the folder two levels above its binary's.
    const auto bundle = juce::File (kBundleBinaryFolder).getParentDirectory().getParentDirectory();
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        state.SkipWithError ("the built bundle was not found (build quorvane_vst3_VST3)");
        return;
    }
    juce::String problem;
    auto instance = format.createInstanceFromDescription (*types.getFirst(), kRate, kBlock, problem);
    if (instance == nullptr || ! instance->setBusesLayout (monoLayout()))
    {
        state.SkipWithError ("the plug-in could not be instantiated in mono");
        return;
    }
    // JUCE's host keeps a plug-in's own state bytes base64-encoded under
    // "IComponent".
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (r.state.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (hostState, blob);
    instance->setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    instance->prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (1, kBlock);
    juce::MidiBuffer midi;
    auto play = [&] (int position) {
        r.fill (buffer.getWritePointer (0), position);
        instance->processBlock (buffer, midi);
    };
    for (int i = 0; i < 64; ++i)
        play (i);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    timeAgainstEngine (state, play);
    instance->releaseResources();
    instance.reset();
}
} // namespace

BENCHMARK (BM_ProcessorVsEngine)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BundleVsEngine)->UseManualTime()->Unit (benchmark::kMicrosecond);
