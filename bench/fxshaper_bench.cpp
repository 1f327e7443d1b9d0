// The effect models' memoryless shaping per sample, against references run
// in the same benchmark: a shaper table read against std::tanh, the
// function the table stands for, and the factor-4 converter around a tanh
// stage against that stage run once per sample. The "ratio" counters are the
// measured time over the reference's.
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
// Each templated benchmark sends one sine block through the code under test and then through its
// reference within the same iteration, so a slow spell of the machine tends to touch both.
// Settings are filled in first and applied by update() or configure() before the loop, which keeps
// set-up out of the timings. Both times add up over the iterations and are divided once at the
// end.
constexpr int blockSize = 1 << 16;

template <typename T>
std::vector<T> sineInput()
{
    std::vector<T> x (blockSize);
    // Computed in double and narrowed last, so the float and double runs get the same signal to
    // within rounding. The peak of 3 reaches the flat part of tanh (about 0.995), and one cycle
    // lasts 48000 / 220, about 218 samples.
    for (int i = 0; i < blockSize; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<T> (3.0 * std::sin (6.283185307179586 * 220.0 * i / 48000.0));
    return x;
}

template <typename F>
double seconds (F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

template <typename T>
void shaperTable (benchmark::State& state)
{
    const auto input = sineInput<T>();
    FxWaveshaper<T> w;
    w.settings.kind.set (2);
    w.settings.inputGain.set (T (1));
    w.settings.outputGain.set (T (1));
    w.update();
    double tableTime = 0.0, tanhTime = 0.0;
    for (auto _ : state)
    {
        // The sum gives the loop a result that DoNotOptimize consumes; without it the optimiser
        // could drop the work being timed.
        T acc = T (0);
        const double t = seconds ([&] { for (const T x : input) acc += w.evaluate (x); });
        benchmark::DoNotOptimize (acc);
        T ref = T (0);
        tanhTime += seconds ([&] { for (const T x : input) ref += std::tanh (x); });
        benchmark::DoNotOptimize (ref);
        tableTime += t;
        // Only the table's share is reported as the iteration's time, so the tanh loop counts in
        // the ratio alone. This needs UseManualTime at registration.
        state.SetIterationTime (t);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ratio_vs_tanh"] = tableTime / tanhTime;
}

template <typename T>
void oversampledStage (benchmark::State& state)
{
    const auto input = sineInput<T>();
    FxResamplerSettings<T> s;
    s.fromRate.set (T (48000));
    s.toRate.set (T (192000));
    FxResampler<T> r;
    r.configure (s);
    double z = 0.0;
    // z is captured by reference, so it carries on from the converter's run into the plain run and
    // into the next iteration, even if the stage is copied. The weights 0.9 and 0.1 sum to 1,
    // which keeps z within the range of its inputs.
    auto stage = [&z] (T u) { z = 0.9 * z + 0.1 * double (u); return static_cast<T> (std::tanh (z)); };
    double convTime = 0.0, plainTime = 0.0;
    for (auto _ : state)
    {
        T acc = T (0);
        const double t = seconds ([&] { for (const T x : input) acc += r.process (x, stage); });
        benchmark::DoNotOptimize (acc);
        T ref = T (0);
        plainTime += seconds ([&] { for (const T x : input) ref += stage (x); });
        benchmark::DoNotOptimize (ref);
        convTime += t;
        state.SetIterationTime (t);
    }
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ratio_vs_stage_once"] = convTime / plainTime;
}

void BM_FxShaperTableFloat (benchmark::State& s) { shaperTable<float> (s); }
void BM_FxShaperTableDouble (benchmark::State& s) { shaperTable<double> (s); }
void BM_FxResamplerFactor4Float (benchmark::State& s) { oversampledStage<float> (s); }
void BM_FxResamplerFactor4Double (benchmark::State& s) { oversampledStage<double> (s); }
} // namespace

BENCHMARK (BM_FxShaperTableFloat)->UseManualTime();
BENCHMARK (BM_FxShaperTableDouble)->UseManualTime();
BENCHMARK (BM_FxResamplerFactor4Float)->UseManualTime();
BENCHMARK (BM_FxResamplerFactor4Double)->UseManualTime();
