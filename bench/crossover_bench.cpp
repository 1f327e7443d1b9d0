#include "bench_pair.h"

#include "circuits/digital/crossovers2.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <random>
#include <vector>

// Per-sample cost of the eight-band crossover_v2_8_2nd, called the way a
// module calls it (through the entry getKernel hands out, mono), against seven
// juce::dsp::IIR::Filter<float> with the same coefficients arranged by hand
// into the same split (band k = filter k of the remainder, last band the final
// remainder). Both keep all eight bands of every sample. ratio_vs_juce below 1
// means ours is faster.

namespace
{
constexpr int kBlock = 4096;
constexpr int kBands = 8;

template <typename T>
void BM_CrossoverV2Eight(benchmark::State& state)
{
    auto xover = std::make_unique<crossover_v2<T, 7, 2>>("crossover_v2_8_2nd", 1, juce::ValueTree("circuit"), nullptr,
                                                          nullptr);
    xover->declareParameters();
    for (int k = 0; k < 7; ++k)
        xover->addParameter("filter_" + juce::String(k) + "-q", 0.5 + 0.1 * k, true);
    xover->sampleRate = 48000.0;
    xover->updateModel();
    xover->reset();

    std::vector<juce::dsp::IIR::Filter<float>> reference;
    for (int k = 0; k < 7; ++k)
    {
        const auto& f = xover->getBandFilter(k);
        reference.emplace_back(new juce::dsp::IIR::Coefficients<float>(float(f.nb0), float(f.nb1), float(f.nb2), 1.0f,
                                                                       float(f.na1), float(f.na2)));
    }

    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> input(kBlock), a(kBlock * kBands), b(kBlock * kBands);
    for (auto& x : input)
        x = dist(rng);

    float in[2] = {};
    xover->getInputPin(0)->value = in;
    const float* out[kBands];
    for (int k = 0; k < kBands; ++k)
        out[k] = xover->getOutputValuePtr(k);
    const qv::SampleEntry entry = xover->getKernel(true);

    qvbench::timePair(
        state, kBlock,
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = input[size_t(i)];
                entry();
                for (int k = 0; k < kBands; ++k)
                    a[size_t(i * kBands + k)] = out[k][0];
            }
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                float r = input[size_t(i)];
                for (int k = 0; k < 7; ++k)
                {
                    const float y = reference[size_t(k)].processSample(r);
                    b[size_t(i * kBands + k)] = y;
                    r -= y;
                }
                b[size_t(i * kBands + 7)] = r;
            }
        });
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
}
BENCHMARK_TEMPLATE(BM_CrossoverV2Eight, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_CrossoverV2Eight, double)->UseManualTime();
} // namespace
