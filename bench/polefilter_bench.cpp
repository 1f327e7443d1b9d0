// Per-sample cost of a designed pole filter against JUCE's IIR filter running
// the same sections as a cascade of biquads, timed side by side in one run.
// Counters: ns_per_sample of the pole filter, and ratio_vs_juce_iir, the pole
// filter's time over the reference's (below 1: faster).

#include "circuits/framework/polefilter.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kRate = 48000.0;

// Held as a member, the way a netlist model holds its filters, so that the
// call is bound statically as it is in the kernels.
template <typename T>
struct holder
{
    polefilter<T, 24> filter;
};

template <typename T>
std::unique_ptr<holder<T>> designed(int poles)
{
    auto h = std::make_unique<holder<T>>();
    auto* f = &h->filter;
    polezeroset analysis;
    for (int k = 0; k < poles / 2; ++k)
        analysis.poles.push_back({ -400.0 - 200.0 * k, 1800.0 * (k + 1) });
    for (int k = 0; k < poles / 2; ++k)
        analysis.zeros.push_back({ -500.0 - 150.0 * k, 1800.0 * (k + 1) + 900.0 });
    f->setFromAnalysis(kRate, analysis, {}, {}, 0);
    f->startTransition(0);
    return h;
}

// The same sections as JUCE biquads; the overall gain goes into the first.
template <typename T>
std::vector<juce::dsp::IIR::Filter<T>> reference(const polefilter<T, 24>& f)
{
    std::vector<juce::dsp::IIR::Filter<T>> chain;
    for (int s = 0; s < f.active.sectionCount; ++s)
    {
        const T* k = f.active.coefficients + 4 * s;
        const T g = s == 0 ? f.active.gain : T(1);
        chain.emplace_back(new juce::dsp::IIR::Coefficients<T>(g, g * k[1], g * k[0], T(1), -k[3], -k[2]));
    }
    return chain;
}

template <typename T>
void BM_PoleFilterPerSample(benchmark::State& state)
{
    const int poles = static_cast<int>(state.range(0));
    auto model = designed<T>(poles);
    auto chain = reference(model->filter);
    if (model->filter.active.poleCount != poles)
    {
        state.SkipWithError("design did not give the asked pole count");
        return;
    }

    std::vector<T> input(kBlock);
    for (int n = 0; n < kBlock; ++n)
        input[static_cast<std::size_t>(n)] = static_cast<T>(0.3 * std::sin(0.05 * n) + ((n * 7919) % 13 - 6) * 0.01);

    using clock = std::chrono::steady_clock;
    double poleSeconds = 0.0, referenceSeconds = 0.0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (T x : input)
            benchmark::DoNotOptimize(model->filter.processSample(x, 0));
        const auto t1 = clock::now();
        for (T x : input)
        {
            T y = x;
            for (auto& section : chain)
                y = section.processSample(y);
            benchmark::DoNotOptimize(y);
        }
        const auto t2 = clock::now();

        const double pole = std::chrono::duration<double>(t1 - t0).count();
        poleSeconds += pole;
        referenceSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(pole);
    }

    const double samples = static_cast<double>(state.iterations()) * kBlock;
    state.counters["ns_per_sample"] = benchmark::Counter(poleSeconds * 1e9 / samples);
    state.counters["ratio_vs_juce_iir"] = benchmark::Counter(referenceSeconds > 0.0 ? poleSeconds / referenceSeconds : 0.0);
    state.SetItemsProcessed(static_cast<std::int64_t>(samples));
}
} // namespace

BENCHMARK_TEMPLATE(BM_PoleFilterPerSample, float)->Arg(2)->Arg(6)->Arg(12)->UseManualTime();
BENCHMARK_TEMPLATE(BM_PoleFilterPerSample, double)->Arg(2)->Arg(6)->Arg(12)->UseManualTime();
