/*
 * Times one decibel-to-gain conversion per iteration, sweeping the input from -20 to about 20
 * repeatedly.
 */
#include "circuits/framework/dbgain.h"

#include <benchmark/benchmark.h>

static void BM_DbToGain(benchmark::State& state)
{
    double x = -20.0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(qv::dbToGain(x));
        x = x > 20.0 ? -20.0 : x + 0.01;
    }
}
BENCHMARK(BM_DbToGain);
