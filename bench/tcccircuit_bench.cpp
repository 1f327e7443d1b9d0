// The C-program circuit's cost per block: the test program (a gain and a
// one-pole low-pass, tests/circuits/digital/tccprograms/gainpole.c) run by
// tcc_circuit through its worker process, against the same code compiled
// into this benchmark and called in this process, on the same samples in
// the same iteration. The counters give both costs per 64-sample block and
// their ratio (what the round trip through the worker adds).
//
// The worker is found beside this program (build the default target first).
#include "bench/bench_pair.h"
#include "circuits/digital/tcccircuit.h"
#include "presets/simplearchive.h"
#include "tests/support/buildpaths.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace gainpoleref
{
#define tFLOAT double
#include "tests/circuits/digital/tccprograms/gainpole.c"
#undef tFLOAT
} // namespace gainpoleref

namespace
{
constexpr int kBlocks = 64;
constexpr int kSamples = kBlocks * qv::tcc::kBlock;

void BM_TccBlockWorkerVsInProcess (benchmark::State& state)
{
    const auto folder = qvtest::sourceDir().getChildFile ("tests/circuits/digital/tccprograms");
    jSimpleArchiveDirectory archive (folder.getFullPathName());
    tcc_circuit<double> circuit ("tcc_circuit", 1, juce::ValueTree ("circuit"), &archive, nullptr);
    circuit.declareParameters();
    float pin[2] {};
    circuit.getInputPin (0)->value = pin;
    circuit.sampleRate = 48000.0;
    circuit.storeAndApplyParameter ("m_cProgramName", "gainpole.c", false, true);
    circuit.storeAndApplyParameter ("fGain", 0.7, false, true);
    circuit.updateModel();
    qv::tccAwaitPrograms();
    circuit.reset();
    if (! circuit.isCompiled())
    {
        state.SkipWithError ("the program did not compile (is qv-tccworker beside this program?)");
        return;
    }

    using namespace gainpoleref;
    double in[2][qv::tcc::kBlock] {}, out[2][qv::tcc::kBlock] {};
    hookUpInport (0, in[0]);
    hookUpInport (1, in[1]);
    hookUpOutport (0, out[0]);
    hookUpOutport (1, out[1]);
    start (48000.0);
    setParameterDouble (0, 0.7);

    std::vector<float> input (kSamples);
    juce::Random random (3);
    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;
    float sinkWorker = 0.0f, sinkInProcess = 0.0f;
    const int lateBefore = circuit.getLateBlocks();

    const auto t = qvbench::timePairTotals (
        state, kBlocks, [] {},
        [&] {
            const float* o = circuit.getOutputValuePtr (0);
            for (float x : input)
            {
                pin[0] = pin[1] = x;
                circuit.processStereo();
                sinkWorker += o[0];
            }
        },
        [&] {
            int k = 0;
            for (float x : input)
            {
                in[0][k] = in[1][k] = x;
                sinkInProcess += (float) out[0][k];
                if (++k == qv::tcc::kBlock)
                {
                    processStereo (qv::tcc::kBlock);
                    k = 0;
                }
            }
        });
    benchmark::DoNotOptimize (sinkWorker);
    benchmark::DoNotOptimize (sinkInProcess);
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_block_worker"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["ns_per_block_in_process"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_worker_vs_in_process"] = t.oursSeconds / t.referenceSeconds;
        state.counters["late_blocks"] = circuit.getLateBlocks() - lateBefore;
    }
}
BENCHMARK (BM_TccBlockWorkerVsInProcess)->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace
