#include "bench_pair.h"

#include "circuits/convolution/fftreal.h"
#include "circuits/effects/pitchshifter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <random>
#include <vector>

// The pitch shifter's cost per block of kBlock circuit samples against one
// forward and one inverse real FFT of kBlock points (the cabinet code's
// transform) on the same samples, in the same run. ratio_vs_fft is the
// shifter's time over the transform pair's: with the defaults the engine
// runs kBlock / (R hop) frames of two N-point transforms per block.

namespace
{
constexpr int kBlock = 512;

template <typename T>
struct prepared
{
    prepared (double rate, double pitch) : circuit ("bench", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        circuit.declareParameters();
        circuit.addParameter ("fPitchFactor", pitch, true);
        circuit.getInputPin (0)->value = in;
        circuit.sampleRate = rate;
        circuit.reset();
    }
    stft_pitchshifter<T> circuit;
    float in[2] {};
};

template <typename T>
void BM_PitchShifterBlock (benchmark::State& state)
{
    const double rate = static_cast<double> (state.range (0));
    prepared<T> p (rate, 1.5);
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> input (kBlock), output (kBlock);
    for (auto& x : input)
        x = dist (rng);
    const auto kernel = p.circuit.getKernel (true);
    const float* out = p.circuit.getOutputValuePtr (0);
    // Past the start, so every block runs full frames.
    for (int i = 0; i < 8 * kBlock; ++i)
        kernel();

    ffft::FFTReal<T> fft (kBlock);
    std::vector<T> time (kBlock), spectrum (kBlock), back (kBlock);
    for (int i = 0; i < kBlock; ++i)
        time[size_t (i)] = T (input[size_t (i)]);

    const auto t = qvbench::timePairTotals (
        state, kBlock, [] {},
        [&] {
            for (int i = 0; i < kBlock; ++i)
            {
                p.in[0] = input[size_t (i)];
                kernel();
                output[size_t (i)] = out[0];
            }
        },
        [&] {
            fft.do_fft (spectrum.data(), time.data());
            fft.do_ifft (spectrum.data(), back.data());
        });
    benchmark::DoNotOptimize (output.data());
    benchmark::DoNotOptimize (back.data());
    state.counters["reduction"] = p.circuit.getReductionFactor();
    state.counters["engine_length"] = p.circuit.getEngine().getLength();
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["fft_pair_ns_per_block"] = t.referenceSeconds * 1e9 * kBlock / double (t.items);
        state.counters["ratio_vs_fft"] = t.oursSeconds / t.referenceSeconds;
    }
}
BENCHMARK_TEMPLATE (BM_PitchShifterBlock, float)->Arg (22050)->Arg (44100)->Arg (96000)->ArgName ("rate")->UseManualTime();
BENCHMARK_TEMPLATE (BM_PitchShifterBlock, double)->Arg (22050)->Arg (44100)->Arg (96000)->ArgName ("rate")->UseManualTime();
} // namespace
