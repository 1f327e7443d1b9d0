/*
 * Times batches of transform pairs on two sets of buffers filled with identical noise, one set per
 * library. Planning and allocation happen before the timed stretches, so only the transforms are
 * measured. The two spectra are laid out differently and are never compared.
 */
#include "bench_pair.h"

#include "circuits/convolution/simdfft.h"

#include <fftw3.h>

#include <random>

// The convolver's FFT against FFTW's real transform (r2c then c2r, planned
// with FFTW_MEASURE) on the same frame; an item is one forward plus one
// backward transform. ratio_vs_fftw below 1 means ours is faster.

namespace
{
constexpr int batch = 64; // transform pairs per timed stretch

// The fixed seed makes every call with the same n write the same samples, which is what gives both
// sides equal input.
void fillFrame (float* x, int n)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (int i = 0; i < n; ++i)
        x[i] = dist (rng);
}

void BM_SimdFftForwardBackward (benchmark::State& state)
{
    const int n = int (state.range (0));
    SimdFft ours;
    // Checked before anything is allocated, so this early return has nothing to free.
    if (! ours.prepare (n))
    {
        state.SkipWithError ("size refused");
        return;
    }
    auto* x = static_cast<float*> (fftAlignedAlloc (sizeof (float) * size_t (n)));
    auto* f = static_cast<float*> (fftAlignedAlloc (sizeof (float) * size_t (n)));
    auto* y = static_cast<float*> (fftAlignedAlloc (sizeof (float) * size_t (n)));
    fillFrame (x, n);

    auto* rx = fftwf_alloc_real (size_t (n));
    auto* ry = fftwf_alloc_real (size_t (n));
    // A real transform of n points has n / 2 + 1 complex bins, 129 for n = 256.
    auto* rf = fftwf_alloc_complex (size_t (n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, rx, rf, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d (n, rf, ry, FFTW_MEASURE);
    fillFrame (rx, n); // planning with FFTW_MEASURE overwrote it

    const auto t = qvbench::timePairTotals (
        state, batch, [] {},
        [&] {
            for (int i = 0; i < batch; ++i)
            {
                ours.forward (x, f);
                ours.backward (f, y);
            }
        },
        [&] {
            for (int i = 0; i < batch; ++i)
            {
                // The c2r transform may overwrite its input, so the forward run has to refill rf
                // before each backward one.
                fftwf_execute (forward);
                fftwf_execute (backward);
            }
        });
    benchmark::DoNotOptimize (y[0]);
    benchmark::DoNotOptimize (ry[0]);
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_item"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["fftw_ns_per_item"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_fftw"] = t.oursSeconds / t.referenceSeconds;
    }

    // Each buffer goes back through the library that allocated it.
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (backward);
    fftwf_free (rx);
    fftwf_free (ry);
    fftwf_free (rf);
    fftAlignedFree (x);
    fftAlignedFree (f);
    fftAlignedFree (y);
}
BENCHMARK (BM_SimdFftForwardBackward)->Arg (256)->Arg (512)->Arg (1024)->Arg (2048)->UseManualTime();
} // namespace
