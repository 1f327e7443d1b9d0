#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace qvbench
{
struct PairTotals
{
    double oursSeconds = 0.0;
    double referenceSeconds = 0.0;
    int64_t items = 0;
};

// Times our code and the reference on the same data within each iteration, so
// both see the same machine state; the benchmark's own time is ours
// (UseManualTime). setup runs first in each iteration, timed by neither (it
// lays out the data both will process).
template <class Setup, class Ours, class Reference>
PairTotals timePairTotals(benchmark::State& state, int64_t itemsPerIteration, Setup&& setup, Ours&& ours,
                          Reference&& reference)
{
    using clock = std::chrono::steady_clock;
    PairTotals totals;
    for (auto _ : state)
    {
        setup();
        benchmark::ClobberMemory();
        const auto t0 = clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        reference();
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
        totals.oursSeconds += a;
        totals.referenceSeconds += b;
        totals.items += itemsPerIteration;
    }
    state.SetItemsProcessed(totals.items);
    return totals;
}

// timePairTotals without set-up; the counters give both per-item costs and
// their ratio.
template <class Ours, class Reference>
void timePair(benchmark::State& state, int64_t itemsPerIteration, Ours&& ours, Reference&& reference)
{
    const auto t = timePairTotals(state, itemsPerIteration, [] {}, ours, reference);
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_item"] = t.oursSeconds * 1e9 / double(t.items);
        state.counters["juce_ns_per_item"] = t.referenceSeconds * 1e9 / double(t.items);
        state.counters["ratio_vs_juce"] = t.oursSeconds / t.referenceSeconds;
    }
}
} // namespace qvbench
