// The shared effect DSP per sample at 48 kHz, each beside a JUCE biquad
// low-pass (juce::dsp::IIR::Filter) on the same samples in the same
// iteration.
//
// Counters: ns_per_sample (ours), juce_biquad_ns_per_sample, ratio_vs_biquad
// (ours over the biquad's time) and, for the pitch shifter,
// realtime_factor (how many times faster than real time at 48 kHz).

#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsoftceiling.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;

std::vector<float> testSignal()
{
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    std::vector<float> x (kBlock);
    for (int i = 0; i < kBlock; ++i)
        x[size_t (i)] = 0.5f * std::sin (2.0f * 3.14159265f * 196.0f * float (i) / float (kRate)) + noise (rng);
    return x;
}

template <typename Process>
void runBeside (benchmark::State& state, Process&& process, bool realtime)
{
    const auto input = testSignal();
    juce::dsp::IIR::Filter<float> reference (juce::dsp::IIR::Coefficients<float>::makeLowPass (kRate, 5000.0f));
    double ours = 0, theirs = 0;
    float sink = 0;
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (float x : input)
            sink += process (x);
        const auto t1 = std::chrono::steady_clock::now();
        for (float x : input)
            sink += reference.processSample (x);
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::nano> (t1 - t0).count();
        theirs += std::chrono::duration<double, std::nano> (t2 - t1).count();
        benchmark::DoNotOptimize (sink);
    }
    const double samples = double (state.iterations()) * kBlock;
    state.counters["ns_per_sample"] = ours / samples;
    state.counters["juce_biquad_ns_per_sample"] = theirs / samples;
    state.counters["ratio_vs_biquad"] = ours / theirs;
    if (realtime)
        state.counters["realtime_factor"] = 1e9 / (ours / samples) / kRate;
}

template <typename T>
void BM_FxPitchShifter (benchmark::State& state)
{
    FxPitchShifter<T> shifter;
    FxPitchShifterSettings<T> settings;
    settings.init (T (kRate), T (state.range (0)) / T (100), T (60), T (0));
    shifter.updateSettings (settings, 4);
    runBeside (state, [&] (float x) { return float (shifter.process (T (x))); }, true);
}
BENCHMARK_TEMPLATE (BM_FxPitchShifter, float)->Arg (50)->Arg (150)->Arg (200)->Arg (400);
BENCHMARK_TEMPLATE (BM_FxPitchShifter, double)->Arg (50)->Arg (200);

void BM_FxBiquad (benchmark::State& state)
{
    FxBiquadSettings<float> s;
    s.init (float (kRate), FxBiquadPeaking, 1000.0f, 2.0f, 1.0f, 1.0f);
    FxBiquad<float> b;
    b.init (s);
    runBeside (state, [&] (float x) { return b.process (x); }, false);
}
BENCHMARK (BM_FxBiquad);

void BM_FxDelayLineRead (benchmark::State& state)
{
    FxDelaySettings<float> s;
    s.init (float (kRate), 0.1f);
    s.interpolation.value = s.interpolation.applied = uint8_t (state.range (0));
    FxDelayLine<float> line;
    line.configure (s);
    float delay = 100.25f;
    runBeside (state,
               [&] (float x) {
                   line.write (x);
                   delay = delay > 4000.0f ? 100.25f : delay + 0.37f;
                   return line.read (delay);
               },
               false);
}
BENCHMARK (BM_FxDelayLineRead)->Arg (FxDelayLinear)->Arg (FxDelayCubicHermite)->Arg (FxDelaySixPointHermite)->Arg (FxDelayLagrange);

void BM_FxSymmetricFir (benchmark::State& state)
{
    FxSymmetricFir<float> fir;
    FxSymmetricFirSettings<float> s;
    s.init (float (kRate), 1000.0f, 40);
    fir.configureSincLowpass (s);
    runBeside (state, [&] (float x) { return fir.process (x); }, false);
}
BENCHMARK (BM_FxSymmetricFir);

// The feedback loops' headroom: knee and ceiling in hundredths, the reverse
// delay's (most of the test signal above the knee, the bend on every
// sample) and the NIMBO delay's (nearly all of it under the knee).
template <typename T>
void BM_FxSoftCeiling (benchmark::State& state)
{
    const FxSoftCeiling<T> ceiling { T (state.range (0)) / T (100), T (state.range (1)) / T (100) };
    runBeside (state, [&] (float x) { return float (ceiling (T (x))); }, false);
}
BENCHMARK_TEMPLATE (BM_FxSoftCeiling, float)->Args ({ 18, 28 })->Args ({ 50, 85 });
BENCHMARK_TEMPLATE (BM_FxSoftCeiling, double)->Args ({ 18, 28 })->Args ({ 50, 85 });
} // namespace
