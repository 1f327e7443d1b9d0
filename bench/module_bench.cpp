// The bundled modules per block at 48 kHz: the whole module process (levels,
// silence check, the per-sample slots, the denormal guard) against its
// circuits' kernels called in a plain loop on the same block. The counters
// give the ratio and the real-time factor (block duration over processing
// time).
//
// The modules are the engine's own: one engine for the process, prepared
// under a host of this benchmark's, with the build's packed shared folder as
// its library (build the default target, or qv_shared_data, first).
#include "bench/bench_enginerig.h"
#include "tests/support/buildpaths.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "presets/sharedfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using qvbench::benchEngine;
using qvbench::settle;
constexpr double kRate = qvbench::kEngineRate;
constexpr const char* kThruUuid = qvbench::kThruUuid;
constexpr const char* kAmpUuid = qvbench::kAmpUuid;

// The module of that UUID in chain A's sub-chain, inserted on first use.
jcModule* moduleOf (const char* uuid, int subChain)
{
    auto& engine = benchEngine();
    if (engine.getNumModules (qv::kChainA, subChain) > 0)
        return engine.getModule (qv::kChainA, subChain, 0);
    auto* m = engine.insertModule (uuid, qv::kChainA, subChain, {}, {}, {}, -1, false, false);
    if (m != nullptr)
        settle (engine);
    return m;
}

void refill (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = 0.5f * static_cast<float> (static_cast<int> (i % 64) - 32) / 32.0f;
}

void reportCounters (benchmark::State& state, double moduleSeconds, double kernelSeconds, int64_t blocks, int n)
{
    state.SetItemsProcessed (blocks * n);
    if (blocks > 0 && kernelSeconds > 0.0 && moduleSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = moduleSeconds * 1e9 / double (blocks * n);
        state.counters["kernels_ns_per_sample"] = kernelSeconds * 1e9 / double (blocks * n);
        state.counters["ratio_vs_kernels"] = moduleSeconds / kernelSeconds;
        state.counters["realtime_factor"] = (double (blocks * n) / kRate) / moduleSeconds;
    }
}

// The module's two circuits by themselves: the input reads the block, the
// output writes it, one kernel call each per sample.
struct PlainKernels
{
    std::unique_ptr<II_circuit> input, output;
    qv::SampleEntry in, out;

    PlainKernels()
    {
        input = createFloatCircuit ("moduleinput", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
        output = createFloatCircuit ("moduleoutput", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
        input->setPinLabel ("MODULEINPUT", "guitar");
        output->setPinLabel ("MODULEOUTPUT", "guitar");
        output->connectInput (jcCircuitOutput::fromValuePtr (input->getOutputValuePtr (0)), "guitar");
        input->reset();
        output->reset();
        in = input->getKernel (true);
        out = output->getKernel (true);
    }

    void process (float* x, int n)
    {
        input->setBlockBuffers (x, nullptr);
        output->setBlockBuffers (x, nullptr);
        for (int s = 0; s < n; ++s)
        {
            in.function (in.object);
            out.function (out.object);
        }
    }
};

void BM_ThruModule (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    auto& engine = benchEngine();
    auto* module = moduleOf (kThruUuid, qv::kStomps);
    if (module == nullptr || module->getCircuits().size() != 2)
    {
        state.SkipWithError (("the thru module did not load (is " + qvtest::binaryPath() + "/shared packed?)").toRawUTF8());
        return;
    }

    PlainKernels kernels;
    channelbuffers block;
    block.channels = 1;
    block.channel[0].allocate (n);
    block.channel[1].allocate (n);
    std::vector<float> plain (static_cast<size_t> (n));

    using clock = std::chrono::steady_clock;
    double moduleSeconds = 0.0, kernelSeconds = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        refill (block.channel[0].getData(), n);
        refill (plain.data(), n);
        const auto t0 = clock::now();
        {
            const juce::ScopedLock lock (engine.getProcessingLock());
            module->process (&block, nullptr, nullptr, nullptr, nullptr, n, 1, false);
        }
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        kernels.process (plain.data(), n);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        moduleSeconds += a;
        kernelSeconds += std::chrono::duration<double> (t2 - t1).count();
        ++blocks;
    }
    reportCounters (state, moduleSeconds, kernelSeconds, blocks, n);
}
BENCHMARK (BM_ThruModule)->Arg (128)->Arg (512)->UseManualTime();

// The amplifier: the reference calls the same per-sample entries the module
// holds after its first block, one after another, on a block of its own.
void BM_AmpModule (benchmark::State& state)
{
    const int n = static_cast<int> (state.range (0));
    auto& engine = benchEngine();
    auto* module = moduleOf (kAmpUuid, qv::kAmps);
    if (module == nullptr || module->getCircuits().size() < 5)
    {
        state.SkipWithError (("the amplifier module did not load (is " + qvtest::binaryPath() + "/shared packed?)").toRawUTF8());
        return;
    }

    channelbuffers block;
    block.channels = 1;
    block.channel[0].allocate (n);
    block.channel[1].allocate (n);
    std::vector<float> plain (static_cast<size_t> (n));

    refill (block.channel[0].getData(), n);
    {
        const juce::ScopedLock lock (engine.getProcessingLock());
        module->process (&block, nullptr, nullptr, nullptr, nullptr, n, 1, false);
    }
    std::vector<qv::SampleEntry> entries;
    std::vector<II_circuit*> io;
    for (auto* c : module->getCircuits())
    {
        if (c->monoEntry.function != nullptr)
            entries.push_back (c->monoEntry);
        if (c->getName().startsWith ("moduleinput") || c->getName().startsWith ("moduleoutput"))
            io.push_back (c);
    }

    using clock = std::chrono::steady_clock;
    double moduleSeconds = 0.0, kernelSeconds = 0.0;
    int64_t blocks = 0;
    for (auto _ : state)
    {
        refill (block.channel[0].getData(), n);
        refill (plain.data(), n);
        const auto t0 = clock::now();
        {
            const juce::ScopedLock lock (engine.getProcessingLock());
            module->process (&block, nullptr, nullptr, nullptr, nullptr, n, 1, false);
        }
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        for (auto* c : io)
            c->setBlockBuffers (plain.data(), nullptr);
        for (int i = 0; i < n; ++i)
            for (const auto& e : entries)
                e.function (e.object);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        moduleSeconds += a;
        kernelSeconds += std::chrono::duration<double> (t2 - t1).count();
        ++blocks;
    }
    reportCounters (state, moduleSeconds, kernelSeconds, blocks, n);
}
BENCHMARK (BM_AmpModule)->Arg (128)->Arg (512)->UseManualTime();
} // namespace
