// alut::evaluate per sample against references run in the same benchmark:
// the same cubic segments found by std::upper_bound on every sample, a plain
// linear interpolation of the curve tabulated on a uniform grid (the
// cheapest table lookup there is), and the same table with its search index
// taken away (the halving over the whole table on every miss). The "ratio"
// counters are alut's time over each reference's. The Chained cases feed
// each result into the next input, as a stage's kernel waits for its table
// on the sample's chain, so they time the lookup's latency rather than its
// throughput.
#include "circuits/framework/alut.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Long enough that the branch predictor cannot learn the input by heart as
// the benchmark repeats it.
constexpr int blockSize = 1 << 18;

template <typename T>
struct fixture
{
    std::unique_ptr<alut<T, 256>> table = std::make_unique<alut<T, 256>>();
    std::unique_ptr<alut<T, 256>> unindexed;
    std::vector<T> uniform; // the curve on a uniform grid, for the linear reference
    T gridStart = T(-4), gridStep = T(0);
    std::vector<T> input;

    // frequency 0: uniformly random input (a search every sample); else a
    // sine of that frequency at 48 kHz across most of the table.
    explicit fixture(double frequency)
    {
        // A DC transfer curve as the netlist stages build it: 201 points, Akima.
        table->reset();
        for (int i = 0; i <= 200; ++i)
        {
            const double v = -4.0 + 0.04 * i;
            table->addPoint(v, std::tanh(1.3 * v) + 0.05 * v, true);
        }
        table->build(qv::lutAkima, 0.0f);
        unindexed = std::make_unique<alut<T, 256>>(*table);
        unindexed->indexedCount = 0;

        uniform.resize(1025);
        gridStep = T(8) / T(1024);
        for (size_t i = 0; i < uniform.size(); ++i)
            uniform[i] = table->evaluate(gridStart + gridStep * (T) i);

        input.resize(blockSize);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> dist(-3.9, 3.9);
        for (int i = 0; i < blockSize; ++i)
            input[(size_t) i] = frequency > 0.0 ? (T) (3.5 * std::sin(6.283185307179586 * frequency * i / 48000.0))
                                                : (T) dist(rng);
    }

    T searched(T x) const
    {
        const auto& t = *table;
        const T* end = t.segmentX + t.pointCount;
        int s = (int) (std::upper_bound(t.segmentX, end, x) - t.segmentX) - 1;
        s = std::max(0, std::min(s, t.pointCount - 2));
        const auto& p = t.primaryCurve[s];
        const T d = x - t.segmentX[s];
        return ((p.d * d + p.c) * d + p.b) * d + p.a;
    }

    T linear(T x) const
    {
        T pos = (x - gridStart) / gridStep;
        pos = std::max(T(0), std::min(pos, T(1023.999)));
        const int i = (int) pos;
        const T f = pos - (T) i;
        return uniform[(size_t) i] + f * (uniform[(size_t) i + 1] - uniform[(size_t) i]);
    }
};

template <typename T, typename F>
double secondsFor(const std::vector<T>& input, bool chained, F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    T sum = T(0);
    if (chained)
    {
        T y = T(0);
        for (T x : input)
        {
            y = f(x + T(1e-3) * y);
            sum += y;
        }
    }
    else
        for (T x : input)
            sum += f(x);
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename T>
void runEvaluate(benchmark::State& state, double frequency, bool chained = false)
{
    fixture<T> fx(frequency);
    double alutTime = 0.0, searchTime = 0.0, linearTime = 0.0, unindexedTime = 0.0;
    for (auto _ : state)
    {
        const double a = secondsFor(fx.input, chained, [&](T x) { return fx.table->evaluate(x); });
        searchTime += secondsFor(fx.input, chained, [&](T x) { return fx.searched(x); });
        linearTime += secondsFor(fx.input, chained, [&](T x) { return fx.linear(x); });
        unindexedTime += secondsFor(fx.input, chained, [&](T x) { return fx.unindexed->evaluate(x); });
        alutTime += a;
        state.SetIterationTime(a);
    }
    state.SetItemsProcessed(state.iterations() * blockSize);
    state.counters["ratio_vs_upper_bound"] = alutTime / searchTime;
    state.counters["ratio_vs_linear_grid"] = alutTime / linearTime;
    state.counters["ratio_vs_unindexed"] = alutTime / unindexedTime;
}

void BM_AlutEvaluateFloatSine5Hz(benchmark::State& s) { runEvaluate<float>(s, 5.0); }
void BM_AlutEvaluateFloatSine110Hz(benchmark::State& s) { runEvaluate<float>(s, 110.0); }
void BM_AlutEvaluateFloatRandom(benchmark::State& s) { runEvaluate<float>(s, 0.0); }
void BM_AlutEvaluateFloatRandomChained(benchmark::State& s) { runEvaluate<float>(s, 0.0, true); }
void BM_AlutEvaluateFloatSine2kHzChained(benchmark::State& s) { runEvaluate<float>(s, 2000.0, true); }
void BM_AlutEvaluateDoubleSine5Hz(benchmark::State& s) { runEvaluate<double>(s, 5.0); }
void BM_AlutEvaluateDoubleSine110Hz(benchmark::State& s) { runEvaluate<double>(s, 110.0); }
void BM_AlutEvaluateDoubleRandom(benchmark::State& s) { runEvaluate<double>(s, 0.0); }
} // namespace

BENCHMARK(BM_AlutEvaluateFloatSine5Hz)->UseManualTime();
BENCHMARK(BM_AlutEvaluateFloatSine110Hz)->UseManualTime();
BENCHMARK(BM_AlutEvaluateFloatRandom)->UseManualTime();
BENCHMARK(BM_AlutEvaluateFloatRandomChained)->UseManualTime();
BENCHMARK(BM_AlutEvaluateFloatSine2kHzChained)->UseManualTime();
BENCHMARK(BM_AlutEvaluateDoubleSine5Hz)->UseManualTime();
BENCHMARK(BM_AlutEvaluateDoubleSine110Hz)->UseManualTime();
BENCHMARK(BM_AlutEvaluateDoubleRandom)->UseManualTime();
