// The engine's cost around a module: the bundled amplifier ("British Crunch
// Amp") alone in chain A's amps, played through processBlock, against the
// same module processed directly under the processing lock, on the same
// block of a guitar DI at 48 kHz, mono. The difference is what the engine
// adds per block: the block and processing locks, the input copy and gain,
// the noise gate, the chain walk, the output gain, the non-finite scrubs,
// the level meters, the limiter and the CPU-load ring.
//
// Counters: engine_ns_per_sample and module_ns_per_sample, and overhead =
// engine / module - 1. The engine's time is the benchmark's (manual) time.
//
// The engine is the process's one, prepared under a host of this
// benchmark's, with the build's packed shared folder as its module library
// (build the default target, or qv_shared_data, first).
#include "bench/bench_guitar.h"
#include "bench/bench_pair.h"
#include "bench/priorlimiter.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "presets/sharedfolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr const char* kAmpUuid = "d7767d4b-610b-4562-b325-9952b6757da9";

std::vector<float> readGuitar()
{
    return qvbench::readGuitarDi (kRate);
}

// One engine with the amplifier in chain A's amps, made ready on first use.
// The engine goes before its host.
struct Rig
{
    Rig()
    {
        guitar = readGuitar();
        amp = qvbench::startAmpEngine (engine, host, kRate, guitar, error);
        if (amp == nullptr)
            return;
        if (amp->getCircuits().size() < 5)
        {
            error = "the amplifier module did not load all its circuits";
            amp = nullptr;
            return;
        }
        settle();
        // The first blocks build the module's per-sample entries; anything
        // they queue is delivered before timing too.
        std::vector<float> out (512);
        float peak = 0.0f;
        for (size_t at = 0; at + 512 <= guitar.size() && at < 24000; at += 512)
        {
            const float* in[2] = { guitar.data() + at, nullptr };
            float* o[2] = { out.data(), nullptr };
            engine->processBlock (in, o, 512);
            for (float v : out)
                peak = std::max (peak, std::abs (v));
        }
        settle();
        // An engine that plays silence (busy, or the module skipped) would
        // time nothing worth comparing.
        if (! (peak > 1e-4f))
        {
            error = "the engine played silence";
            amp = nullptr;
        }
    }

    // Waits until the parameter thread has delivered what the module queued
    // while it was made ready, and a little more, so no late delivery (the
    // power stage's impedance answer and its re-analysis) lands while timing.
    void settle()
    {
        auto* thread = engine->getParamThread();
        for (int i = 0; i < 5000 && thread->getQueuedCount() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        thread->wake();
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }

    jcOfflineEngineHost host;
    std::unique_ptr<jcEngine> engine;
    jcModule* amp = nullptr;
    std::vector<float> guitar;
    juce::String error;
};

Rig& rig()
{
    static Rig r;
    return r;
}

void BM_EngineVsModule (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    auto& r = rig();
    if (r.amp == nullptr)
    {
        state.SkipWithError (r.error.toRawUTF8());
        return;
    }
    auto& engine = *r.engine;
    auto* module = r.amp;

    std::vector<float> engineOut (static_cast<size_t> (n));
    channelbuffers alone;
    alone.channel[0].allocate (n);
    alone.channel[1].allocate (n);

    // Each iteration takes the next block of the DI, looping over it.
    const size_t blocks = r.guitar.size() / static_cast<size_t> (n);
    size_t block = 0;
    const float* in = nullptr;
    auto next = [&] {
        in = r.guitar.data() + block * static_cast<size_t> (n);
        block = (block + 1) % blocks;
        std::copy_n (in, n, alone.channel[0].getData());
        alone.channels = 1;
        std::copy_n (in, n, engineOut.data());
    };
    // In place, as hosts hand their buffers over.
    auto throughEngine = [&] {
        float* io[2] = { engineOut.data(), nullptr };
        engine.processBlock (io, io, n);
    };
    auto moduleAlone = [&] {
        const juce::ScopedLock lock (engine.getProcessingLock());
        module->process (&alone, nullptr, nullptr, nullptr, nullptr, n, 1, false);
    };

    const auto t = qvbench::timePairTotals (state, n, next, throughEngine, moduleAlone);
    if (t.items > 0 && t.oursSeconds > 0.0 && t.referenceSeconds > 0.0)
    {
        state.counters["engine_ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["module_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["overhead"] = t.oursSeconds / t.referenceSeconds - 1.0;
    }
}
BENCHMARK (BM_EngineVsModule)->Arg (128)->Arg (512)->UseManualTime();

// The guitar DI when it holds a block of n samples; otherwise the benchmark
// is skipped and the result is null.
const std::vector<float>* guitarOrSkip (benchmark::State& state, int n)
{
    static const std::vector<float> guitar = readGuitar();
    if (guitar.size() < static_cast<size_t> (n))
    {
        state.SkipWithError ("cannot read the guitar DI");
        return nullptr;
    }
    return &guitar;
}

// Two engines without modules under one host, prepared at the benchmark's
// rate: one to run with a feature on, one with it off.
struct OnOffEngines
{
    jcOfflineEngineHost host;
    jcEngine on, off;

    OnOffEngines() : on (&host), off (&host)
    {
        for (auto* e : { &on, &off })
        {
            e->setSampleRate (static_cast<float> (kRate));
            e->prepare();
        }
    }
};

// The tuner's cost: two engines without modules on the same DI blocks, one
// with its tuner on (the benchmark's time), one with it off. Counters: both
// per-sample costs and on / off.
void BM_TunerOnVsOff (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    const auto* di = guitarOrSkip (state, n);
    if (di == nullptr)
        return;
    const auto& guitar = *di;
    OnOffEngines engines;
    auto& on = engines.on;
    auto& off = engines.off;
    on.setTunerOn (true);

    std::vector<float> a (static_cast<size_t> (n)), b (static_cast<size_t> (n));
    const size_t blocks = guitar.size() / static_cast<size_t> (n);
    size_t block = 0;
    auto next = [&] {
        const float* in = guitar.data() + block * static_cast<size_t> (n);
        block = (block + 1) % blocks;
        std::copy_n (in, n, a.data());
        std::copy_n (in, n, b.data());
    };
    auto withTuner = [&] {
        float* io[2] = { a.data(), nullptr };
        on.processBlock (io, io, n);
    };
    auto withoutTuner = [&] {
        float* io[2] = { b.data(), nullptr };
        off.processBlock (io, io, n);
    };

    const auto t = qvbench::timePairTotals (state, n, next, withTuner, withoutTuner);
    if (t.items > 0 && t.oursSeconds > 0.0 && t.referenceSeconds > 0.0)
    {
        state.counters["tuner_on_ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["tuner_off_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["on_vs_off"] = t.oursSeconds / t.referenceSeconds;
    }
}
BENCHMARK (BM_TunerOnVsOff)->Arg (512)->UseManualTime();
// The global reverb's cost: two engines without modules on the same stereo
// DI blocks, one with the global reverb on at mix 0.3 (the benchmark's
// time), one with it off. Counters: both per-sample costs and on / off.
void BM_GlobalReverbOnVsOff (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    const auto* di = guitarOrSkip (state, n);
    if (di == nullptr)
        return;
    const auto& guitar = *di;
    OnOffEngines engines;
    auto& on = engines.on;
    auto& off = engines.off;
    for (auto* e : { &on, &off })
        e->setGlobalSetting ("monoize", 0, true, true);
    on.setGlobalSetting ("global_reverb_mix", 0.3, true, true);
    on.setGlobalSetting ("global_reverb_enable", 1, true, true);

    const auto size = static_cast<size_t> (n);
    std::vector<float> aL (size), aR (size), bL (size), bR (size);
    const size_t blocks = guitar.size() / size;
    size_t block = 0;
    auto next = [&] {
        const float* in = guitar.data() + block * size;
        block = (block + 1) % blocks;
        for (auto* buffer : { &aL, &aR, &bL, &bR })
            std::copy_n (in, n, buffer->data());
    };
    auto withReverb = [&] {
        float* io[2] = { aL.data(), aR.data() };
        on.processBlock (io, io, n);
    };
    auto withoutReverb = [&] {
        float* io[2] = { bL.data(), bR.data() };
        off.processBlock (io, io, n);
    };

    const auto t = qvbench::timePairTotals (state, n, next, withReverb, withoutReverb);
    if (t.items > 0 && t.oursSeconds > 0.0 && t.referenceSeconds > 0.0)
    {
        state.counters["reverb_on_ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["reverb_off_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["on_vs_off"] = t.oursSeconds / t.referenceSeconds;
        state.counters["reverb_on_realtime"] = double (t.items) / kRate / t.oursSeconds;
    }
}
BENCHMARK (BM_GlobalReverbOnVsOff)->Arg (512)->UseManualTime();
} // namespace

// The output limiter in blocks of one sample, stereo, against the limiter as
// it was before it limited by its gain (bench/priorlimiter.h), on the DI at
// its own level (never limited: the path nearly every block takes) and 12 dB
// up (limited throughout), at 48 and 192 kHz. Counters: both per-sample
// costs and ours / prior. The output's high-pass before it is timed apart
// (dcblocker_ns_per_sample), on the same samples.
void BM_LimiterBlocksOfOne (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    const float level = state.range (1) != 0 ? 4.0f : 1.0f;
    const auto* guitar = guitarOrSkip (state, 48000);
    if (guitar == nullptr)
        return;
    const int n = 48000;
    std::vector<float> left (guitar->begin(), guitar->begin() + n), right (left);
    for (auto& v : left)
        v *= level;
    for (auto& v : right)
        v *= -level;
    // One copy of the block for each limiter, and one for the high-pass.
    std::vector<float> work[3][2];
    outputlimiter ours;
    ours.prepare (rate);
    qvbench::priorlimiter prior;
    dcblocker highPass;
    highPass.prepare (rate);
    const float decay = 0.99f;
    auto run = [&] (auto& limiter, std::vector<float>* lr) {
        float* l = lr[0].data();
        float* r = lr[1].data();
        for (int i = 0; i < n; ++i)
            limiter.process (l + i, r + i, 1, 2, qv::kOutputCeiling, std::max (std::abs (l[i]), std::abs (r[i])), decay);
    };
    double dcSeconds = 0.0;
    const auto t = qvbench::timePairTotals (
        state, n,
        [&] {
            for (auto& w : work)
            {
                w[0] = left;
                w[1] = right;
            }
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; ++i)
                benchmark::DoNotOptimize (highPass.process (work[2][0].data() + i, work[2][1].data() + i, 1, 2));
            dcSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        },
        [&] { run (ours, work[0]); }, [&] { run (prior, work[1]); });
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["prior_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["dcblocker_ns_per_sample"] = dcSeconds * 1e9 / double (t.items);
        state.counters["ours_vs_prior"] = t.oursSeconds / t.referenceSeconds;
    }
}
BENCHMARK (BM_LimiterBlocksOfOne)->Args ({ 48000, 0 })->Args ({ 192000, 0 })->Args ({ 48000, 1 })->UseManualTime();
