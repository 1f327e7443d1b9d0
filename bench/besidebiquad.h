#pragma once

// The timed loop of the amp simulation's benchmarks: ours over a buffer of
// white noise, then a JUCE biquad low-pass over the same samples in the
// same iteration. ours (in) runs the whole buffer and writes its output
// where DoNotOptimize can see it.
//
// Counters: ns_per_sample (ours), realtime_factor (how many times faster
// than real time at rate), juce_biquad_ns_per_sample and ratio_vs_biquad
// (ours over the biquad's time).

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <random>
#include <vector>

namespace besidebiquad
{
inline std::vector<float> noise (std::size_t n)
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> in (n);
    for (auto& v : in)
        v = u (rng);
    return in;
}

template <typename Ours>
void time (benchmark::State& state, double rate, const std::vector<float>& in, Ours&& ours)
{
    juce::dsp::IIR::Filter<float> biquad (juce::dsp::IIR::Coefficients<float>::makeLowPass (rate, 5000.0f));
    std::vector<float> ref (in.size());
    using clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, reference = 0.0;
    long samples = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        ours (in);
        const auto t1 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
            ref[i] = biquad.processSample (in[i]);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (ref.data());
        benchmark::ClobberMemory();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        oursSeconds += a;
        reference += std::chrono::duration<double> (t2 - t1).count();
        samples += static_cast<long> (in.size());
    }
    if (samples > 0)
    {
        const double perSample = oursSeconds / static_cast<double> (samples);
        state.counters["ns_per_sample"] = perSample * 1e9;
        state.counters["realtime_factor"] = 1.0 / (rate * perSample);
        state.counters["juce_biquad_ns_per_sample"] = reference * 1e9 / static_cast<double> (samples);
        state.counters["ratio_vs_biquad"] = oursSeconds / reference;
    }
}
} // namespace besidebiquad
