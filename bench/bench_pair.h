#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace qvbench
{
// Times our code and the reference on the same data within each iteration, so
// both see the same machine state; the benchmark's own time is ours
// (UseManualTime), and the counters give both per-item costs and their ratio.
template <class Ours, class Reference>
void timePair(benchmark::State& state, int64_t itemsPerIteration, Ours&& ours, Reference&& reference)
{
    using clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, referenceSeconds = 0.0;
    int64_t items = 0;
    for (auto _ : state)
    {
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
        oursSeconds += a;
        referenceSeconds += b;
        items += itemsPerIteration;
    }
    state.SetItemsProcessed(items);
    if (items > 0 && referenceSeconds > 0.0)
    {
        state.counters["ns_per_item"] = oursSeconds * 1e9 / double(items);
        state.counters["juce_ns_per_item"] = referenceSeconds * 1e9 / double(items);
        state.counters["ratio_vs_juce"] = oursSeconds / referenceSeconds;
    }
}
} // namespace qvbench
