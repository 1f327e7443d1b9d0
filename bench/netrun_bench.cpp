// Per-sample overhead of running a circuit network through the module's
// per-sample entries, against the same chain written as a plain loop.
// The chain: moduleinput, eight gain stages, moduleoutput (10 circuits).
#include "circuits/framework/denormal.h"
#include "circuits/framework/dbgain.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netruntestcircuits.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{
constexpr int kBlock = 256;
constexpr int kStages = 8;
// Eight stages in a row add up to -0.4 dB, a gain of about 0.955, so a block that went round
// without a refill would shrink on every pass.
constexpr double kStageDb = -0.05;

// Neighbouring circuits are joined by sharing a node label: stage i reads n<i> and writes n<i+1>.
// With eight stages the labels run from n0 to n8 and the SUIDs from 1 to 10, so the output's label
// and SUID must follow kStages.
std::unique_ptr<qv::NetrunModule> makeChain()
{
    qv::registerNetrunTestCircuits();
    auto module = std::make_unique<qv::NetrunModule> ("bench");
    module->addCircuit ("moduleinput", 1)->setPinLabel ("MODULEINPUT", "n0");
    for (int i = 0; i < kStages; ++i)
    {
        auto* gain = module->addCircuit (qv::kTestGainType, 2 + i);
        gain->setPinLabel ("In", "n" + juce::String (i));
        gain->setPinLabel ("Out", "n" + juce::String (i + 1));
        gain->addParameter ("fGainDB", kStageDb, true);
    }
    module->addCircuit ("moduleoutput", 2 + kStages)->setPinLabel ("MODULEOUTPUT", "n" + juce::String (kStages));
    module->connectPowerRails();
    module->prepare (48000.0, kBlock);
    return module;
}

// The chain as straight code: the same float products per sample, the same
// closing denormal guard.
struct PlainChain
{
    // One factor per circuit of the network: the first and last stay at 1 for the module input and
    // output, and indices 1 to kStages hold the stage gain.
    float gains[kStages + 2];

    PlainChain()
    {
        for (auto& g : gains)
            g = 1.0f;
        for (int i = 1; i <= kStages; ++i)
            gains[i] = static_cast<float> (qv::dbToGain (kStageDb));
    }

    void process (float* x, int n) const
    {
        for (int s = 0; s < n; ++s)
        {
            // Each sample passes through all ten factors before the next one is read, the
            // sample-by-sample order of the network.
            float v = x[s];
            for (float g : gains)
                v = g * v;
            x[s] = v;
        }
        for (int s = 0; s < n; ++s)
            x[s] = qv::antiDenormal (x[s]);
    }
};

// Writes a 64-sample ramp from -0.5 (i = 0) through 0 (i = 32) to 0.484375 (i = 63). The inner
// cast to int comes before the subtraction because size_t would wrap below 32.
void refill (std::vector<float>& block)
{
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.5f * static_cast<float> (static_cast<int> (i % 64) - 32) / 32.0f;
}

void BM_HarnessChain (benchmark::State& state)
{
    auto module = makeChain();
    std::vector<float> block (kBlock);
    refill (block);
    module->process (block.data(), nullptr, kBlock); // builds the order
    for (auto _ : state)
    {
        module->process (block.data(), nullptr, kBlock);
        benchmark::DoNotOptimize (block.data());
        // Processing is in place, so the input is restored for the next pass. This falls inside
        // the measured time, here and in BM_PlainChain alike.
        refill (block);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_HarnessChain);

void BM_PlainChain (benchmark::State& state)
{
    const PlainChain chain;
    std::vector<float> block (kBlock);
    refill (block);
    for (auto _ : state)
    {
        chain.process (block.data(), kBlock);
        benchmark::DoNotOptimize (block.data());
        refill (block);
    }
    state.SetItemsProcessed (state.iterations() * kBlock);
}
BENCHMARK (BM_PlainChain);

// Both in one run, reported as nanoseconds per sample and their ratio.
void BM_ChainOverheadRatio (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    auto module = makeChain();
    const PlainChain chain;
    std::vector<float> a (kBlock), b (kBlock);
    refill (a);
    // Run once before the loop so that the first-block work stays out of the sums.
    module->process (a.data(), nullptr, kBlock);

    double harness = 0.0, plain = 0.0;
    for (auto _ : state)
    {
        refill (a);
        refill (b);
        // Both refills are done before the first reading, and t1 both ends the harness's span and
        // starts the plain chain's. The benchmark's own time column still covers everything in the
        // loop, so the comparison is in the counters.
        const auto t0 = clock::now();
        module->process (a.data(), nullptr, kBlock);
        const auto t1 = clock::now();
        chain.process (b.data(), kBlock);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (a.data());
        benchmark::DoNotOptimize (b.data());
        harness += std::chrono::duration<double, std::nano> (t1 - t0).count();
        plain += std::chrono::duration<double, std::nano> (t2 - t1).count();
    }

    const double samples = static_cast<double> (state.iterations()) * kBlock;
    state.counters["harness_ns_per_sample"] = harness / samples;
    state.counters["plain_ns_per_sample"] = plain / samples;
    // A ratio of 1 means equal cost and 2 means the harness takes twice as long; 0 stands for no
    // measured plain time.
    state.counters["ratio"] = plain > 0.0 ? harness / plain : 0.0;
}
BENCHMARK (BM_ChainOverheadRatio);
} // namespace
