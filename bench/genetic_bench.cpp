// A genetic search on N worker threads against the same search on one, in
// the same iteration. The objective renders a short filtered signal per
// candidate, as the fit's objective renders its model: costly enough that
// the threads have work worth sharing.
#include "tonegraft/engine/genetic/geneticsolver.h"

#include "bench/bench_pair.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using Solution = kvtTG::GASolution<float>;

// The squared error between a one-pole low-pass of a test tone with the
// candidate's gain and coefficient and the same filter at (0.8, 0.35).
constexpr int kSamples = 16384;

float renderError (Solution& s)
{
    const float gain = s.floatGenes[0].value, pole = s.floatGenes[1].value;
    float y = 0.0f, ref = 0.0f, error = 0.0f;
    for (int n = 0; n < kSamples; ++n)
    {
        const float x = std::sin (0.01f * float (n)) + 0.3f * std::sin (0.13f * float (n));
        y = gain * (1.0f - pole) * x + pole * y;
        ref = 0.8f * (1.0f - 0.35f) * x + 0.35f * ref;
        error += (y - ref) * (y - ref);
    }
    return error / float (kSamples);
}

void search (bool threaded, int threads)
{
    kvtTG::GASolver<float> solver;
    solver.setRandomSeed (42);
    solver.engine.thread_count = threads;
    Solution p;
    kvtTG::GAFloatGene gain, pole;
    gain.name = "gain";
    gain.min = 0.0f;
    gain.max = 2.0f;
    pole.name = "pole";
    pole.min = 0.0f;
    pole.max = 0.95f;
    p.floatGenes = { gain, pole };
    p.objectives.push_back ({ 0.0f, "minFFT_MSE", renderError });
    solver.setProblem (p);
    solver.settings.population = 100;
    solver.settings.maxGenerations = 10;
    solver.settings.bestStallLimit = 1000;
    solver.settings.averageStallTolerance = 0.0f;
    solver.settings.multiThreaded = threaded;
    solver.solve();
    benchmark::DoNotOptimize (solver.result.floatGenes[0].value);
}

void BM_GeneticSearchThreads (benchmark::State& state)
{
    const int threads = int (state.range (0));
    const auto t = qvbench::timePairTotals (
        state, 1, [] {}, [&] { search (true, threads); }, [] { search (false, 1); });
    if (t.items > 0 && t.oursSeconds > 0.0)
    {
        state.counters["threads_ms_per_search"] = t.oursSeconds * 1e3 / double (t.items);
        state.counters["one_thread_ms_per_search"] = t.referenceSeconds * 1e3 / double (t.items);
        // Above 1: the threads finish sooner than one thread.
        state.counters["speedup_vs_one_thread"] = t.referenceSeconds / t.oursSeconds;
    }
}
BENCHMARK (BM_GeneticSearchThreads)->Arg (2)->Arg (4)->Arg (8)->UseManualTime()->Unit (benchmark::kMillisecond);
} // namespace
