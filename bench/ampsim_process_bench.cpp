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

#include "bench/besidebiquad.h"
#include "models/amps/ampsim/ampsimprocess.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <memory>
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

    const auto in = besidebiquad::noise (kSamplesPerIteration);
    std::vector<float> out (in.size());
    float x = 0.0f, y = 0.0f;
    float* ip = &x;
    float* op = &y;
    // The engine's audio callback runs with denormals flushed.
    juce::ScopedNoDenormals noDenormals;
    besidebiquad::time (state, kRate, in, [&] (const std::vector<float>& samples) {
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            x = samples[i];
            amp->processBlockAt (&ip, &op, 0);
            out[i] = y;
        }
        benchmark::DoNotOptimize (out.data());
    });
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
