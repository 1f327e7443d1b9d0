/*
 * Times the forward and inverse real transforms of one fixed noise frame, each as two callables
 * handed to qvbench::timePair: ffft::FFTReal first, juce::dsp::FFT second. Plans, buffers and the
 * spectra that the inverse starts from are built beforehand, so the callables hold only the
 * transforms and the copies JUCE needs.
 */
#include "bench_pair.h"

#include "circuits/convolution/fftreal.h"

#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

// The real FFT against juce::dsp::FFT's real-only transforms on the same
// frame; items are transforms. ratio_vs_juce below 1 means ours is faster.

namespace
{
std::vector<float> frame(long n)
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Counts up to the smallest order with 2^order >= n, as juce::dsp::FFT is sized by exponent: 256
// gives 8, 8192 gives 13.
int orderOf(long n)
{
    int order = 0;
    while ((1L << order) < n)
        ++order;
    return order;
}

void BM_FFTRealForward(benchmark::State& state)
{
    const long n = state.range(0);
    ffft::FFTReal<float> ours(n);
    juce::dsp::FFT reference(orderOf(n));
    const std::vector<float> x = frame(n);
    std::vector<float> f(static_cast<size_t>(n)), j(static_cast<size_t>(2 * n));
    qvbench::timePair(
        state, 1, [&] { ours.do_fft(f.data(), x.data()); },
        [&] {
            // JUCE transforms in place, so without a new copy the next pass would transform a
            // spectrum.
            std::copy(x.begin(), x.end(), j.begin());
            reference.performRealOnlyForwardTransform(j.data(), true);
        });
    benchmark::DoNotOptimize(f.data());
    benchmark::DoNotOptimize(j.data());
}
BENCHMARK(BM_FFTRealForward)->RangeMultiplier(2)->Range(256, 8192)->UseManualTime();

void BM_FFTRealInverse(benchmark::State& state)
{
    const long n = state.range(0);
    ffft::FFTReal<float> ours(n);
    juce::dsp::FFT reference(orderOf(n));
    const std::vector<float> x = frame(n);
    std::vector<float> f(static_cast<size_t>(n)), back(static_cast<size_t>(n)), spectrum(static_cast<size_t>(2 * n)),
        j(static_cast<size_t>(2 * n));
    // Each library inverts a spectrum from its own forward transform, because the layouts differ:
    // n packed reals against interleaved complex pairs.
    ours.do_fft(f.data(), x.data());
    std::copy(x.begin(), x.end(), spectrum.begin());
    reference.performRealOnlyForwardTransform(spectrum.data(), true);
    qvbench::timePair(
        state, 1, [&] { ours.do_ifft(f.data(), back.data()); },
        [&] {
            std::copy(spectrum.begin(), spectrum.end(), j.begin());
            reference.performRealOnlyInverseTransform(j.data());
        });
    benchmark::DoNotOptimize(back.data());
    benchmark::DoNotOptimize(j.data());
}
BENCHMARK(BM_FFTRealInverse)->RangeMultiplier(2)->Range(256, 8192)->UseManualTime();
} // namespace
