// The clone player per sample beside the clone model it plays, in the same
// run: the difference is what the slots, the control ticks, the swap state
// machine and the output compensation cost.
//
//   BM_CloneModelAlone    WHModelA<float>::processSample, nothing else
//   BM_ClonePlayer        tonegraft_player<float>::processMono, knobs still
//   BM_ClonePlayerGliding the same while a tone knob glides (setup per sample)
//
// Each reports ns/sample; the player's "vs_model" counter is its time over
// the model's from this run.

#include "clones/cloneloading.h"
#include "clones/clonelibrary.h"
#include "clones/cloneplayer.h"
#include "clones/whmodela.h"
#include "presets/sharedfolder.h"
#include "tests/clones/clonemodelfixture.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;

const std::string& cloneImage()
{
    static const std::string bytes = clonefixture::write (clonefixture::ampCloneImage());
    return bytes;
}

// A shared data folder of its own holding the fixture amp as "amp.tg".
struct BenchSharedFolder
{
    juce::TemporaryFile folder;
    BenchSharedFolder()
    {
        const auto root = folder.getFile();
        root.getChildFile ("clones").createDirectory();
        root.getChildFile ("clones/amp.tg").replaceWithData (cloneImage().data(), cloneImage().size());
        sharedFolderPath = root.getFullPathName();
        kvtTG::getCloneLibrary().invalidateCloneCache (true);
    }
    ~BenchSharedFolder() { folder.getFile().deleteRecursively(); }
};

BenchSharedFolder& sharedFolder()
{
    static BenchSharedFolder f;
    return f;
}

const std::vector<float>& signal()
{
    static const auto x = clonefixture::guitarSignal (kRate, static_cast<double> (kBlock) / kRate);
    return x;
}

std::atomic<double> modelNsPerSample { 0.0 };

void report (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * kBlock);
    state.counters["ns_per_sample"] =
        benchmark::Counter (static_cast<double> (state.iterations() * kBlock),
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CloneModelAlone (benchmark::State& state)
{
    auto model = std::make_unique<kvtTG::WHModelA<float>>();
    model->prepare (static_cast<float> (kRate), false);
    std::istringstream in (cloneImage());
    if (! kvtTG::loadCloneModel (*model, in))
    {
        state.SkipWithError ("the fixture clone did not load");
        return;
    }
    model->setup (false);
    model->ready = true;
    const auto& x = signal();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int n = 0; n < kBlock; ++n)
            benchmark::DoNotOptimize (model->processSample (x[static_cast<size_t> (n)]));
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        modelNsPerSample.store (seconds * 1e9 / static_cast<double> (state.iterations() * kBlock));
    report (state);
}

void BM_ClonePlayer (benchmark::State& state, bool gliding)
{
    sharedFolder();
    kvtTG::tonegraft_player<float> player ("tonegraft_player", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    player.declareParameters();
    player.addParameter ("cCloneFile", "amp.tg", true);
    player.sampleRate = kRate;
    player.reset();
    if (! player.getSlot (player.getActiveSlot()).model.ready)
    {
        state.SkipWithError ("the player did not load the fixture clone");
        return;
    }
    float in[2] {};
    player.getInputPin (0)->value = in;
    const float* out = player.getOutputValuePtr (0);
    const auto& x = signal();
    double bass = 2.0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        if (gliding)
        {
            // A new target each block keeps the bass control moving.
            bass = bass > 8.0 ? 2.0 : bass + 0.5;
            player.setParameter ("fBass", bass);
        }
        for (int n = 0; n < kBlock; ++n)
        {
            in[0] = in[1] = x[static_cast<size_t> (n)];
            player.processMono();
            benchmark::DoNotOptimize (out[0]);
        }
    }
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    player.getInputPin (0)->value = player.getInputPin (0)->zero;
    report (state);
    const double model = modelNsPerSample.load();
    if (model > 0.0 && state.iterations() > 0)
        state.counters["vs_model"] = seconds * 1e9 / static_cast<double> (state.iterations() * kBlock) / model;
}
} // namespace

BENCHMARK (BM_CloneModelAlone)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_ClonePlayer, still, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (BM_ClonePlayer, gliding, true)->Unit (benchmark::kMicrosecond);
