#include "bench_pair.h"

#include "circuits/effects/chorus.h"
#include "circuits/effects/delay.h"

#include <juce_dsp/juce_dsp.h>

#include <random>
#include <vector>

// Per-sample cost of the chorus and the delay circuit against a plain delay
// line (juce::dsp::DelayLine with linear interpolation) at the same delay on
// the same samples, in the same run. ratio_vs_plain_delay below 1 means ours
// is faster; the chorus pays for a sine per channel call.

namespace
{
constexpr int kBlock = 4096;
constexpr double kRate = 48000.0;

std::vector<float> noise()
{
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> v (2 * kBlock);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

template <class Circuit>
struct prepared
{
    explicit prepared (std::initializer_list<std::pair<const char*, juce::var>> parameters)
        : circuit ("bench", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        circuit.declareParameters();
        for (const auto& [name, value] : parameters)
            circuit.addParameter (name, value, true);
        circuit.getInputPin (0)->value = in;
        circuit.sampleRate = kRate;
        circuit.reset();
    }
    Circuit circuit;
    float in[2] {};
};

// Runs the circuit's routine over the block and the reference line with the
// same fixed delay (in samples, as the circuit hears it) over the same samples.
template <typename T, class Circuit>
void runPair (benchmark::State& state, prepared<Circuit>& p, bool stereo, double delaySamples)
{
    const std::vector<float> input = noise();
    std::vector<float> a (2 * kBlock), b (2 * kBlock);
    const auto kernel = p.circuit.getKernel (! stereo);
    const float* out = p.circuit.getOutputValuePtr (0);

    juce::dsp::DelayLine<T, juce::dsp::DelayLineInterpolationTypes::Linear> reference (96000);
    reference.prepare ({ kRate, static_cast<juce::uint32> (kBlock), 2 });
    reference.setDelay (static_cast<T> (delaySamples));
    const int channels = stereo ? 2 : 1;

    const auto t = qvbench::timePairTotals (
        state, kBlock, [] {},
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                p.in[0] = input[size_t (2 * i)];
                p.in[1] = input[size_t (2 * i + 1)];
                kernel();
                a[size_t (2 * i)] = out[0];
                a[size_t (2 * i + 1)] = out[1];
            }
        },
        [&] {
            for (int i = 0; i < kBlock; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    reference.pushSample (c, static_cast<T> (input[size_t (2 * i + c)]));
                    b[size_t (2 * i + c)] = static_cast<float> (reference.popSample (c));
                }
        });
    benchmark::DoNotOptimize (a.data());
    benchmark::DoNotOptimize (b.data());
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["plain_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_plain_delay"] = t.oursSeconds / t.referenceSeconds;
    }
}

// The default chorus: a 1 s line swinging around 495..500 ms.
template <typename T>
void BM_ChorusPerSample (benchmark::State& state)
{
    prepared<chorus_circuit<T>> p ({ { "iModulationMode", static_cast<int> (state.range (1)) } });
    runPair<T> (state, p, state.range (0) != 0, static_cast<double> (p.circuit.getOffset()) + 1.0);
}
BENCHMARK_TEMPLATE (BM_ChorusPerSample, float)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->ArgNames ({ "stereo", "mode" })->UseManualTime();
BENCHMARK_TEMPLATE (BM_ChorusPerSample, double)->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->ArgNames ({ "stereo", "mode" })->UseManualTime();

// The delay at 250 ms after its glide, so both lines read at the same place.
template <typename T>
void BM_DelayPerSample (benchmark::State& state)
{
    prepared<delay_circuit<T>> p ({ { "fDelayLineAllocateMS", 1000.0 }, { "fDelayLineCurrentMS", 250.0 } });
    const bool stereo = state.range (0) != 0;
    const auto kernel = p.circuit.getKernel (! stereo);
    for (int i = 0; i < 100000; ++i)
        kernel();
    runPair<T> (state, p, stereo, p.circuit.getTargetDelay() + 1.0);
}
BENCHMARK_TEMPLATE (BM_DelayPerSample, float)->Arg (0)->Arg (1)->ArgName ("stereo")->UseManualTime();
BENCHMARK_TEMPLATE (BM_DelayPerSample, double)->Arg (0)->Arg (1)->ArgName ("stereo")->UseManualTime();
} // namespace
