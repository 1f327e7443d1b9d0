#pragma once

// The timed loop of the digital amplifier benchmarks: a circuit's kernel
// driven sample by sample the way a module drives it, then, in the same
// iteration on the same signal, a JUCE biquad low-pass per channel and the
// British Crunch chain in the harness. The caller prepares the circuit (its
// input pin on `in`, its output at `out`) and warms both up (warmDigitalAmp).
//
// Counters: ns_per_sample, realtime_factor (audio seconds per processing
// second), british_ns_per_sample and ratio_vs_british (ours over the chain's
// time), juce_biquad_ns_per_sample and ratio_vs_biquad.

#include "bench/modulebench.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace modulebench
{
// A hundred blocks through the kernel and the British chain, past the knobs'
// glides, the switches' fades and the chains' start-up.
template <typename Kernel>
void warmDigitalAmp (const Kernel& kernel, float* in, player& p, player& british, qv::NetrunModule& britishModule,
                     bool stereo)
{
    for (int b = 0; b < 100; ++b)
    {
        const int n = p.next();
        for (int i = 0; i < n; ++i)
        {
            in[0] = p.left[(size_t) i];
            in[1] = p.right[(size_t) i];
            kernel();
        }
        british.block (britishModule, stereo);
    }
}

template <typename Kernel>
void timeDigitalAmp (benchmark::State& state, const Kernel& kernel, float* in, const float* out, player& p,
                     player& british, qv::NetrunModule& britishModule, bool stereo)
{
    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (kRate, 2000.0, 0.707);
    juce::dsp::IIR::Filter<float> biquadL (coefficients), biquadR (coefficients);
    std::vector<float> outL ((size_t) kBlock), outR ((size_t) kBlock);
    const auto seconds = [] (clock_type::time_point a, clock_type::time_point b) {
        return std::chrono::duration<double> (b - a).count();
    };

    double ours = 0.0, reference = 0.0, biquad = 0.0;
    bool finite = true;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const int n = p.next();
        const auto t0 = clock_type::now();
        for (int i = 0; i < n; ++i)
        {
            in[0] = p.left[(size_t) i];
            in[1] = p.right[(size_t) i];
            kernel();
            outL[(size_t) i] = out[0];
            outR[(size_t) i] = out[1];
        }
        benchmark::ClobberMemory();
        const auto t1 = clock_type::now();
        for (int i = 0; i < n; ++i)
            outL[(size_t) i] = biquadL.processSample (p.left[(size_t) i]);
        if (stereo)
            for (int i = 0; i < n; ++i)
                outR[(size_t) i] = biquadR.processSample (p.right[(size_t) i]);
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        reference += british.block (britishModule, stereo);
        const double s = seconds (t0, t1);
        state.SetIterationTime (s);
        ours += s;
        biquad += seconds (t1, t2);
        samples += n;
        finite = finite && std::isfinite (out[0]) && std::isfinite (out[1]);
    }
    if (! finite)
    {
        state.SkipWithError ("the amp played non-finite values");
        return;
    }
    state.SetItemsProcessed (samples);
    if (ours <= 0.0 || samples <= 0 || reference <= 0.0 || biquad <= 0.0)
        return;
    state.counters["ns_per_sample"] = ours * 1e9 / (double) samples;
    state.counters["realtime_factor"] = ((double) samples / kRate) / ours;
    state.counters["british_ns_per_sample"] = reference * 1e9 / (double) samples;
    state.counters["ratio_vs_british"] = ours / reference;
    state.counters["juce_biquad_ns_per_sample"] = biquad * 1e9 / (double) samples;
    state.counters["ratio_vs_biquad"] = ours / biquad;
}
} // namespace modulebench
