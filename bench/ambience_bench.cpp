/*
 * Builds a circuit outside any module, wires its input pin to a two-float array and times it one
 * sample frame at a time through its kernel entry. Each benchmark owns that array and passes it
 * first to prepared, which stores the pointer in the circuit, then to runPair, which writes every
 * frame into it before the call. Filter and circuit state carry over between blocks, since both
 * are set up once per run.
 */
#include "bench_pair.h"

#include "circuits/effects/ambiencereverb.h"
#include "circuits/effects/exciter.h"

#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <random>
#include <vector>

// Per-sample cost of the ambience reverb (and of the exciter) at 44100 Hz
// against juce::dsp::IIR::Filter running one biquad (a 1 kHz peaking EQ) on
// the same samples in the same iteration. ratio_vs_juce is how many biquad
// samples one circuit sample costs.

namespace
{
constexpr int kBlock = 4096;

std::vector<float> noise (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> v (kBlock);
    for (auto& x : v)
        x = dist (rng);
    return v;
}

// The circuit keeps the pointer in, so the array must outlive it. Stored values, input pin and
// sample rate are all set before reset, so reset sees the final setup.
template <class Circuit>
std::unique_ptr<Circuit> prepared (std::initializer_list<std::pair<const char*, juce::var>> stored, float* in)
{
    auto c = std::make_unique<Circuit> ("bench", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    c->declareParameters();
    for (const auto& [name, value] : stored)
        c->addParameter (name, value, true);
    c->getInputPin (0)->value = in;
    c->sampleRate = 44100.0;
    c->reset();
    return c;
}

template <class Circuit, typename T>
void runPair (benchmark::State& state, Circuit& circuit, float* in, bool mono)
{
    const auto left = noise (1), right = noise (2);
    // The last argument is a linear gain factor, so 2.0 is a boost of about 6 dB.
    juce::dsp::IIR::Filter<T> reference (juce::dsp::IIR::Coefficients<T>::makePeakFilter (44100.0, 1000.0, 1.2, 2.0));
    const qv::SampleEntry entry = circuit.getKernel (mono);
    const float* out = circuit.getOutputValuePtr (0);
    std::vector<float> a (kBlock);
    std::vector<T> b (kBlock);
    qvbench::timePair (
        state, kBlock,
        [&] {
            // Both inputs are written and both outputs read in mono too, so the loop's own
            // overhead is the same for either kernel.
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = left[size_t (i)];
                in[1] = right[size_t (i)];
                entry.function (entry.object);
                a[size_t (i)] = out[0] + out[1];
            }
        },
        [&] {
            // Only the left channel is filtered, so a stereo ratio sets one two-channel frame
            // against one single-channel biquad sample.
            for (int i = 0; i < kBlock; ++i)
                b[size_t (i)] = reference.processSample (T (left[size_t (i)]));
        });
    benchmark::DoNotOptimize (a.data());
    benchmark::DoNotOptimize (b.data());
}

// range(0): 1 mono, 0 stereo.
template <typename T>
void BM_AmbienceReverbPerSample (benchmark::State& state)
{
    float in[2] {};
    // Seeded before the reverb is built, so random draws during its setup start from the same
    // state on every run.
    qv::effects::seedAmbienceRandom (1);
    auto reverb = prepared<reverb_ambience_a<T>> ({ { "bEnable", 1 }, { "fAmountDB", 0.0 } }, in);
    state.counters["taps"] = reverb->getTapCount();
    runPair<reverb_ambience_a<T>, T> (state, *reverb, in, state.range (0) == 1);
}
BENCHMARK_TEMPLATE (BM_AmbienceReverbPerSample, float)->Arg (1)->Arg (0)->UseManualTime();
BENCHMARK_TEMPLATE (BM_AmbienceReverbPerSample, double)->Arg (1)->Arg (0)->UseManualTime();

template <typename T>
void BM_ExciterPerSample (benchmark::State& state)
{
    float in[2] {};
    auto exciter = prepared<exciter_circuit<T>> ({}, in);
    runPair<exciter_circuit<T>, T> (state, *exciter, in, state.range (0) == 1);
}
BENCHMARK_TEMPLATE (BM_ExciterPerSample, float)->Arg (1)->Arg (0)->UseManualTime();
BENCHMARK_TEMPLATE (BM_ExciterPerSample, double)->Arg (1)->Arg (0)->UseManualTime();
} // namespace
