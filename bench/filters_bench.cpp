/*
 * Designs a filter with the project's own classes, copies the resulting coefficients into
 * juce::dsp::IIR filters, and hands both to qvbench::timePair as callables over the same noise
 * block. The design has to come first, since the references are built from the fields it fills in.
 * Filters are created once per benchmark run, outside the callables, so their state carries on
 * from one pass to the next.
 */
#include "bench_pair.h"

#include "circuits/framework/genfilter.h"
#include "circuits/framework/iirfilter.h"

#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

// Per-sample cost of the simple filter and of the designed cascades, each
// against juce::dsp::IIR::Filter running the same coefficients on the same
// samples. ratio_vs_juce below 1 means ours is faster.

namespace
{
constexpr int kBlock = 4096;

// Draws in double and then converts, so the float and double runs get the same sequence apart from
// rounding.
template <typename T>
std::vector<T> noise()
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<T> v(kBlock);
    for (auto& x : v)
        x = T(dist(rng));
    return v;
}

template <typename T>
void BM_GenfilterPerSample(benchmark::State& state)
{
    genfilter<T> ours;
    ours.setEqualizer(48000.0, 1000.0, 6.0, 1.2);
    // The order is b0, b1, b2, a0, a1, a2. JUCE divides the others by a0, so passing 1 leaves them
    // as designed.
    juce::dsp::IIR::Filter<T> reference(
        new juce::dsp::IIR::Coefficients<T>(ours.nb0, ours.nb1, ours.nb2, T(1), ours.na1, ours.na2));
    const std::vector<T> input = noise<T>();
    std::vector<T> a(kBlock), b(kBlock);
    qvbench::timePair(
        state, kBlock,
        [&] {
            for (int i = 0; i < kBlock; ++i)
                a[size_t(i)] = ours.processSample(input[size_t(i)], 0);
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
                b[size_t(i)] = reference.processSample(input[size_t(i)]);
        });
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
}
BENCHMARK_TEMPLATE(BM_GenfilterPerSample, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_GenfilterPerSample, double)->UseManualTime();

template <typename T>
void BM_GenfilterFirstOrderPerSample(benchmark::State& state)
{
    genfilter<T> ours;
    ours.setLowShelf(48000.0, 200.0, -6.0, 0.7);
    // The reference below takes gain, zero and pole by value after this call and won't follow
    // later changes. Its a1 is the negated pole because JUCE subtracts a1 * y[n-1]: a pole of 0.9
    // becomes a1 = -0.9, which feeds back +0.9 * y[n-1].
    ours.startCoefficientRamp(0.0);
    // a first-order section as a biquad: (gain + zero z^-1) / (1 - pole z^-1)
    juce::dsp::IIR::Filter<T> reference(
        new juce::dsp::IIR::Coefficients<T>(ours.gain, ours.zero, T(0), T(1), -ours.pole, T(0)));
    const std::vector<T> input = noise<T>();
    std::vector<T> a(kBlock), b(kBlock);
    qvbench::timePair(
        state, kBlock,
        [&] {
            for (int i = 0; i < kBlock; ++i)
                a[size_t(i)] = ours.processSampleFirstOrder(input[size_t(i)], 0);
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
                b[size_t(i)] = reference.processSample(input[size_t(i)]);
        });
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
}
BENCHMARK_TEMPLATE(BM_GenfilterFirstOrderPerSample, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_GenfilterFirstOrderPerSample, double)->UseManualTime();

// The circuit oversampling filter (elliptic, order 6 or 16) run one sample
// per call as the resampling wrappers do (range(1) = 1) or over a block.
template <typename T>
void BM_IirCascade(benchmark::State& state)
{
    const int order = int(state.range(0));
    const bool perSample = state.range(1) == 1;
    iirfilter ours;
    ours.setupEllipticLowPass(order, 96000.0, 20000.0, 0.05, 0.0);
    std::vector<juce::dsp::IIR::Filter<T>> reference;
    // One JUCE biquad per active stage, in the cascade's order. The coefficients are cast to T, so
    // the float reference runs on rounded values.
    for (int i = 0; i < ours.cascade.activeStages; ++i)
    {
        const biquadstage& s = ours.cascade.stages[i];
        reference.emplace_back(new juce::dsp::IIR::Coefficients<T>(T(s.b0), T(s.b1), T(s.b2), T(1), T(s.a1), T(s.a2)));
    }
    const std::vector<T> input = noise<T>();
    std::vector<T> a(kBlock), b(kBlock);
    qvbench::timePair(
        state, kBlock,
        [&] {
            // The cascade overwrites its buffer, so each pass starts from a fresh copy; otherwise
            // it would filter its own previous output. The sizes match, so the assignment needs no
            // allocation.
            a = input;
            if (perSample)
            {
                for (int i = 0; i < kBlock; ++i)
                {
                    // The choice is made at compile time because the sample pointer is a T*: the
                    // discarded branch is not instantiated, so it need not accept the other type.
                    if constexpr (std::is_same_v<T, float>)
                        ours.cascade.processFloat(1, &a[size_t(i)], ours.state[0]);
                    else
                        ours.cascade.processDouble(1, &a[size_t(i)], ours.state[0]);
                }
            }
            else if constexpr (std::is_same_v<T, float>)
                ours.cascade.processFloat(kBlock, a.data(), ours.state[0]);
            else
                ours.cascade.processDouble(kBlock, a.data(), ours.state[0]);
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                T v = input[size_t(i)];
                // Stages run in series, each feeding the next. This side goes sample by sample in
                // both modes, so range(1) changes only how our cascade is called.
                for (auto& f : reference)
                    v = f.processSample(v);
                b[size_t(i)] = v;
            }
        });
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
}
// Four cases per sample type: orders 6 and 16, each with single-sample calls (1) and with one call
// for the whole block (0).
BENCHMARK_TEMPLATE(BM_IirCascade, float)->ArgsProduct({{6, 16}, {1, 0}})->UseManualTime();
BENCHMARK_TEMPLATE(BM_IirCascade, double)->ArgsProduct({{6, 16}, {1, 0}})->UseManualTime();
} // namespace
