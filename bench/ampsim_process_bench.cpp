// The amp-sim process object as its owner runs it: one-sample blocks at
// 48 kHz through processBlockAt (so every per-block step, the oversampling
// by 4 and the power stage at 8 times the rate run once per sample), for
// the lead 100 W model and the three-channel model, beside a JUCE biquad
// low-pass (juce::dsp::IIR::Filter<float>) on the same samples in the same
// iteration.
//
// Counters: ns_per_sample (ours), realtime_factor (how many times faster
// than real time), juce_biquad_ns_per_sample and ratio_vs_biquad (ours over
// the biquad's time).

#include "models/amps/ampsim/ampsimprocess.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kSamplesPerIteration = 4096;
constexpr double kRate = 48000.0;

void measure (benchmark::State& state, int model)
{
    auto amp = std::make_unique<ampsim::CAmpSimProcessASRTAS>();
    amp->allocateWorkBuffer();
    amp->prepare (static_cast<int> (kRate), 1);
    amp->modelIndex = model;
    amp->gain1 = 0.7;
    for (int id : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 17 })
        amp->parameterChanged (id);
    amp->parameterChanged (5);
    amp->reset();
    amp->snapToTargets();

    std::mt19937 rng (1);
    std::uniform_real_distribution<float> u (-0.5f, 0.5f);
    std::vector<float> in (kSamplesPerIteration), out (in.size()), ref (in.size());
    for (auto& v : in)
        v = u (rng);
    juce::dsp::IIR::Filter<float> biquad (juce::dsp::IIR::Coefficients<float>::makeLowPass (kRate, 5000.0f));

    using clock = std::chrono::steady_clock;
    double ours = 0.0, reference = 0.0;
    long samples = 0;
    float x = 0.0f, y = 0.0f;
    float* ip = &x;
    float* op = &y;
    // The engine's audio callback runs with denormals flushed.
    juce::ScopedNoDenormals noDenormals;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
        {
            x = in[i];
            amp->processBlockAt (&ip, &op, 0);
            out[i] = y;
        }
        const auto t1 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
            ref[i] = biquad.processSample (in[i]);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize (out.data());
        benchmark::DoNotOptimize (ref.data());
        benchmark::ClobberMemory();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        ours += a;
        reference += std::chrono::duration<double> (t2 - t1).count();
        samples += static_cast<long> (in.size());
    }
    if (samples > 0)
    {
        const double perSample = ours / static_cast<double> (samples);
        state.counters["ns_per_sample"] = perSample * 1e9;
        state.counters["realtime_factor"] = 1.0 / (kRate * perSample);
        state.counters["juce_biquad_ns_per_sample"] = reference * 1e9 / static_cast<double> (samples);
        state.counters["ratio_vs_biquad"] = ours / reference;
    }
}

void leadModel (benchmark::State& state)
{
    measure (state, 14);
}

void threeChannelModel (benchmark::State& state)
{
    measure (state, 41);
}
} // namespace

BENCHMARK (leadModel)->Name ("AmpSimProcess/lead100W_topology4_48k")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (threeChannelModel)
    ->Name ("AmpSimProcess/threeChannel_topology12_48k")
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
