// The simulator in worker processes against the simulator in this process,
// in the same run:
//  - a pot move of the amplifier's tone stack: the runs a real move makes,
//    replayed through a worker and in this process; the counter gives the
//    time the round trip adds to a move;
//  - preparing the bundled amplifier module: inserted into the engine with
//    its analyses in a worker and in this process;
//  - loading a preset of four netlist modules (/0: an overdrive into an
//    amplifier on each chain; /1: two amplifiers on each chain) with the
//    worker pool at its size for this machine against a pool of one worker
//    (and against the simulator in this process). One module's analyses
//    stay in order, so a load takes at least as long as its slowest module.
//
// Build the default target first: the modules come from the build's packed
// shared folder, the worker from beside this program.
#include "bench/bench_enginerig.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spicedriver.h"
#include "circuits/netlist/spiceworkers.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "engine/paramthread.h"
#include "presets/sharedfolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;
using qvbench::benchEngine;
using qvbench::kAmpUuid;
using qvbench::kPedalUuid;
using qvbench::settle;

double seconds (clock_type::time_point from)
{
    return std::chrono::duration<double> (clock_type::now() - from).count();
}

void clearChains (jcEngine& engine)
{
    for (int chain = 0; chain < 2; ++chain)
        for (int sub = 0; sub < 3; ++sub)
            while (engine.getNumModules (chain, sub) > 0)
                engine.deleteModule (engine.getModule (chain, sub, 0), false);
    settle (engine);
}

/** One recorded run, replayed on fresh copies of its inputs each time. */
void replay (const qv::spicedecodedrun& run)
{
    qv::spicedecodedrun copy;
    copy.lines = run.lines;
    copy.transfers = run.transfers;
    copy.poleZeros = run.poleZeros;
    copy.dcSweep = run.dcSweep;
    copy.outputImpedance = run.outputImpedance;
    copy.values = run.values;
    copy.allpass = run.allpass;
    copy.aliases = run.aliases;
    const auto& a = run.args;
    SpiceRunNetlist (copy.lines, a.startNode, a.transfers != nullptr ? &copy.transfers : nullptr,
                     a.poleZeros != nullptr ? &copy.poleZeros : nullptr, a.dcSweep != nullptr ? &copy.dcSweep : nullptr,
                     a.outputImpedance != nullptr ? &copy.outputImpedance : nullptr,
                     a.values != nullptr ? &copy.values : nullptr, a.allpass != nullptr ? &copy.allpass : nullptr,
                     a.aliases != nullptr ? &copy.aliases : nullptr);
}

void BM_ToneStackPotMove (benchmark::State& state)
{
    auto& engine = benchEngine();
    clearChains (engine);
    qv::spiceSetExecution (qv::spiceexecution::inProcess);
    auto* amp = engine.insertModule (kAmpUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
    if (amp == nullptr)
    {
        state.SkipWithError (("the amplifier module did not load (is " + qvtest::binaryPath() + "/shared packed?)").toRawUTF8());
        return;
    }
    settle (engine);

    // What two moves of the treble knob ask of the simulator.
    std::mutex lock;
    std::vector<std::string> requests;
    qv::spiceSetRunRecorder ([&] (const std::string& q, const std::string&) {
        const std::lock_guard<std::mutex> g (lock);
        requests.push_back (q);
    });
    for (double treble : { 2.0, 8.0 })
    {
        amp->say ("fTreble", treble, false);
        settle (engine);
    }
    qv::spiceSetRunRecorder (nullptr);
    std::vector<std::unique_ptr<qv::spicedecodedrun>> runs;
    for (const auto& q : requests)
    {
        auto run = std::make_unique<qv::spicedecodedrun>();
        qv::spicewirereader in (q);
        in.kind();
        if (qv::spiceDecodeRun (in, *run))
            runs.push_back (std::move (run));
    }
    if (runs.empty())
    {
        state.SkipWithError ("the treble knob made no simulator run");
        return;
    }

    qv::spiceSetExecution (qv::spiceexecution::workers);
    SpiceInitialise();
    double workerSeconds = 0.0, hereSeconds = 0.0;
    int64_t moves = 0;
    for (auto _ : state)
    {
        qv::spiceSetExecution (qv::spiceexecution::workers);
        auto t0 = clock_type::now();
        for (const auto& r : runs)
            replay (*r);
        const double a = seconds (t0);
        qv::spiceSetExecution (qv::spiceexecution::inProcess);
        t0 = clock_type::now();
        for (const auto& r : runs)
            replay (*r);
        const double b = seconds (t0);
        state.SetIterationTime (a);
        workerSeconds += a;
        hereSeconds += b;
        moves += 2;
    }
    qv::spiceSetExecution (qv::spiceexecution::workers);
    state.counters["runs_per_move"] = double (runs.size()) / 2.0;
    state.counters["worker_ms_per_move"] = workerSeconds * 1e3 / double (moves);
    state.counters["inprocess_ms_per_move"] = hereSeconds * 1e3 / double (moves);
    state.counters["added_ms_per_move"] = (workerSeconds - hereSeconds) * 1e3 / double (moves);
    state.counters["ratio_vs_inprocess"] = workerSeconds / hereSeconds;
    clearChains (engine);
}
BENCHMARK (BM_ToneStackPotMove)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_AmpModulePreparation (benchmark::State& state)
{
    auto& engine = benchEngine();
    clearChains (engine);
    qv::spiceSetExecution (qv::spiceexecution::workers);
    SpiceInitialise();
    auto insertOnce = [&engine] {
        const auto t0 = clock_type::now();
        auto* m = engine.insertModule (kAmpUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
        const double s = seconds (t0);
        settle (engine);
        if (m != nullptr)
            engine.deleteModule (m, false);
        return m != nullptr ? s : -1.0;
    };
    double workerSeconds = 0.0, hereSeconds = 0.0;
    int64_t count = 0;
    for (auto _ : state)
    {
        qv::spiceSetExecution (qv::spiceexecution::workers);
        const double a = insertOnce();
        qv::spiceSetExecution (qv::spiceexecution::inProcess);
        const double b = insertOnce();
        if (a < 0.0 || b < 0.0)
        {
            state.SkipWithError ("the amplifier module did not load");
            break;
        }
        state.SetIterationTime (a);
        workerSeconds += a;
        hereSeconds += b;
        ++count;
    }
    qv::spiceSetExecution (qv::spiceexecution::workers);
    if (count > 0)
    {
        state.counters["worker_ms"] = workerSeconds * 1e3 / double (count);
        state.counters["inprocess_ms"] = hereSeconds * 1e3 / double (count);
        state.counters["ratio_vs_inprocess"] = workerSeconds / hereSeconds;
    }
    clearChains (engine);
}
BENCHMARK (BM_AmpModulePreparation)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

/** Four netlist modules: an overdrive into an amplifier on each chain (0),
    or two amplifiers on each chain (1). */
juce::MemoryBlock fourModulePreset (jcEngine& engine, int kind)
{
    clearChains (engine);
    for (int chain : { qv::kChainA, qv::kChainB })
    {
        if (kind == 0)
            engine.insertModule (kPedalUuid, chain, qv::kStomps, {}, {}, {}, -1, false, false);
        else
            engine.insertModule (kAmpUuid, chain, qv::kAmps, {}, {}, {}, -1, false, false);
        engine.insertModule (kAmpUuid, chain, qv::kAmps, {}, {}, {}, -1, false, false);
    }
    settle (engine);
    juce::MemoryBlock block;
    bool failed = false;
    engine.getPresetFromEngine (block, failed);
    clearChains (engine);
    return failed ? juce::MemoryBlock() : block;
}

void BM_FourModulePresetLoad (benchmark::State& state)
{
    auto& engine = benchEngine();
    qv::spiceSetExecution (qv::spiceexecution::workers);
    qv::spiceSetWorkerPoolSize (0);
    const int poolSize = qv::spiceWorkerPoolSize();
    const auto preset = fourModulePreset (engine, (int) state.range (0));
    if (preset.isEmpty())
    {
        state.SkipWithError ("the preset could not be made");
        return;
    }
    auto loadOnce = [&engine, &preset] {
        const auto t0 = clock_type::now();
        const bool ok = engine.setPresetToEngine (preset, false, {}, {});
        const double s = seconds (t0);
        settle (engine);
        clearChains (engine);
        return ok ? s : -1.0;
    };
    // Every worker of each pool started before timing.
    loadOnce();
    double poolSeconds = 0.0, oneSeconds = 0.0, hereSeconds = 0.0;
    int64_t count = 0;
    for (auto _ : state)
    {
        qv::spiceSetExecution (qv::spiceexecution::workers);
        qv::spiceSetWorkerPoolSize (0);
        const double a = loadOnce();
        qv::spiceSetWorkerPoolSize (1);
        const double b = loadOnce();
        qv::spiceSetExecution (qv::spiceexecution::inProcess);
        const double c = loadOnce();
        if (a < 0.0 || b < 0.0 || c < 0.0)
        {
            state.SkipWithError ("the preset did not load");
            break;
        }
        state.SetIterationTime (a);
        poolSeconds += a;
        oneSeconds += b;
        hereSeconds += c;
        ++count;
    }
    qv::spiceSetExecution (qv::spiceexecution::workers);
    qv::spiceSetWorkerPoolSize (0);
    if (count > 0)
    {
        state.counters["pool_size"] = poolSize;
        state.counters["parallel_runs"] = qv::spiceParallelRuns();
        state.counters["pool_ms"] = poolSeconds * 1e3 / double (count);
        state.counters["one_worker_ms"] = oneSeconds * 1e3 / double (count);
        state.counters["inprocess_ms"] = hereSeconds * 1e3 / double (count);
        state.counters["speedup_vs_one_worker"] = oneSeconds / poolSeconds;
        state.counters["ratio_vs_inprocess"] = poolSeconds / hereSeconds;
    }
}
BENCHMARK (BM_FourModulePresetLoad)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
