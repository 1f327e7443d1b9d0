/*
 * A chain module is set up through its parameters, and its computed coefficients are then copied
 * into a series of JUCE filters, so both sides do the same filtering. A block of noise passes
 * through each, one sample at a time: the module reads from a wired input buffer and leaves its
 * result behind an output pointer, while the reference hands a value from filter to filter. The
 * order matters, since the coefficients can be copied only after updateModel().
 */
#include "bench_pair.h"

#include "circuits/digital/iirchains.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <random>
#include <vector>

// Per-sample cost of an eight-biquad s_filter_2nd_8, called the way a module
// calls it (through the entry getKernel hands out), against eight
// juce::dsp::IIR::Filter in series running the same coefficients on the same
// samples. ratio_vs_juce below 1 means ours is faster.

namespace
{
constexpr int kBlock = 4096;

template <typename T>
void BM_SecondOrderChain8(benchmark::State& state)
{
    auto chain = std::make_unique<s_filter_2nd<T, 8>>("s_filter_2nd_8", 1, juce::ValueTree("circuit"), nullptr,
                                                       nullptr);
    chain->declareParameters();
    const char* types[8] = {"hp", "ls", "eq", "eq", "eq", "hs", "n", "lp"};
    const double freqs[8] = {40, 120, 400, 1200, 3000, 6000, 9000, 15000};
    for (int i = 0; i < 8; ++i)
    {
        // The index completes the parameter prefix: i = 7 gives "filter_07-freq" and so on. The
        // fixed zero suits one-digit indices only.
        const juce::String ii = "filter_0" + juce::String(i);
        chain->addParameter(ii + "-cType", types[i], true);
        chain->addParameter(ii + "-freq", freqs[i], true);
        // Even sections get 4 dB and odd ones -3 dB, so neighbours differ.
        chain->addParameter(ii + "-db", i % 2 == 0 ? 4.0 : -3.0, true);
        chain->addParameter(ii + "-q", 0.9, true);
    }
    chain->sampleRate = 48000.0;
    chain->updateModel();
    chain->reset();

    std::vector<juce::dsp::IIR::Filter<float>> reference;
    // a0 is passed as 1, so JUCE's division by it leaves the other five values unchanged. The
    // reference runs in float for the double chain too.
    for (const auto& f : chain->chain.filters)
        reference.emplace_back(new juce::dsp::IIR::Coefficients<float>(float(f.nb0), float(f.nb1), float(f.nb2), 1.0f,
                                                                       float(f.na1), float(f.na2)));

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(kBlock), a(kBlock), b(kBlock);
    for (auto& x : input)
        x = dist(rng);

    float in[2] = {};
    // The pin keeps the address of in, so writing in[0] before each entry() call is enough to feed
    // the chain.
    chain->getInputPin(0)->value = in;
    const float* out = chain->getOutputValuePtr(0);
    const qv::SampleEntry entry = chain->getKernel(true);

    qvbench::timePair(
        state, kBlock,
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = input[size_t(i)];
                entry();
                a[size_t(i)] = out[0];
            }
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                float v = input[size_t(i)];
                for (auto& f : reference)
                    v = f.processSample(v);
                b[size_t(i)] = v;
            }
        });
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
}
BENCHMARK_TEMPLATE(BM_SecondOrderChain8, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_SecondOrderChain8, double)->UseManualTime();
} // namespace
