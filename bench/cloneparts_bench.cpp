// The clone model's nonlinear stage and its two oversamplers per base-rate
// sample, each beside a JUCE biquad low-pass (juce::dsp::IIR::Filter<float>)
// on the same samples in the same iteration:
//   - the stage (bias follower, bias written into the record, the
//     nonlinearity) direct, in its plain and its antiderivative form;
//   - the polyphase pair (by 4 at 44.1 kHz, by 2 at 96 kHz) up and down
//     again, empty and around the stage;
//   - the IIR oversampler by 4 (two eighth-order elliptic filters at four
//     times the rate) up and down again, empty and around the stage.
// Each in the float and the double form.
//
// Counters: ns_per_sample (ours), realtime_factor (how many times faster
// than real time at the base rate), juce_biquad_ns_per_sample and
// ratio_vs_biquad (ours over the biquad's time).

#include "bench/besidebiquad.h"
#include "clones/nonlinearstage.h"
#include "clones/oversampler.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr std::size_t kSamples = 4096;

// The stage as the model runs it: the follower's bias scaled by the depth
// into the record, then the record into the nonlinearity.
template <typename T>
struct Stage
{
    kvtTG::GenericDistortionParameters<T> record;
    kvtTG::BiasCurve<T> curve;
    kvtTG::GenericDistortion<T> shaper;
    kvtTG::DynamicBias<T> bias;
    bool antiderivativeEnabled;

    Stage (double rate, bool antiAliased) : antiderivativeEnabled (antiAliased)
    {
        record.drive = T (6);
        record.hardClipMix = T (0.3);
        record.antiAliased = antiAliased;
        for (int i = 0; i <= 100; ++i)
            curve.biasTable.push_back (T (-0.2) * T (i) / T (100));
        shaper.parameters = &record;
        bias.settings = &curve;
        shaper.reset (rate);
        bias.reset (rate);
    }

    T process (T v) noexcept
    {
        const T b = bias.processAudioSample (v);
        record.antiAliased = antiderivativeEnabled;
        record.bias = curve.biasDepth * T (0.2) * b;
        shaper.updateParameters();
        return shaper.processAudioSample (v);
    }
};

template <typename T, typename F>
void run (benchmark::State& state, double rate, F&& perSample)
{
    const auto in = besidebiquad::noise (kSamples);
    std::vector<float> out (in.size());
    besidebiquad::time (state, rate, in, [&] (const std::vector<float>& samples) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            out[i] = static_cast<float> (perSample (static_cast<T> (samples[i])));
        benchmark::DoNotOptimize (out.data());
    });
}

template <typename T>
void directStage (benchmark::State& state, bool antiAliased)
{
    Stage<T> stage (48000.0, antiAliased);
    run<T> (state, 48000.0, [&] (T x) { return stage.process (x); });
}

template <typename T>
void polyphase (benchmark::State& state, uint32_t rate, bool withStage)
{
    kvtTG::PolyphaseUpsampler<T> up;
    kvtTG::PolyphaseDownsampler<T> down;
    const int32_t mode = rate < 88200 ? 1 : 0;
    up.configure (16, mode, rate);
    down.configure (16, mode, rate);
    Stage<T> stage (rate, true);
    run<T> (state, rate, [&] (T x) {
        auto block = up.process (x);
        if (withStage)
            for (int32_t i = 0; i < block.count; ++i)
                block.samples[static_cast<size_t> (i)] = stage.process (block.samples[static_cast<size_t> (i)]);
        return down.process (block.samples.data());
    });
}

template <typename T>
void iir (benchmark::State& state, double rate, bool withStage)
{
    kvtTG::Oversampler<T> os;
    os.prepare (static_cast<T> (rate), 4);
    Stage<T> stage (rate, true);
    double in[4], out[4];
    run<T> (state, rate, [&] (T x) {
        os.upsample (x, in);
        for (int i = 0; i < 4; ++i)
            out[i] = withStage ? static_cast<double> (stage.process (static_cast<T> (in[i]))) : in[i];
        return static_cast<T> (os.downsample (out));
    });
}

template <typename T>
void registerForm (const std::string& form)
{
    benchmark::RegisterBenchmark (("CloneStage/direct_plain/" + form).c_str(), [] (benchmark::State& s) { directStage<T> (s, false); })->UseManualTime();
    benchmark::RegisterBenchmark (("CloneStage/direct_antiderivative/" + form).c_str(), [] (benchmark::State& s) { directStage<T> (s, true); })->UseManualTime();
    benchmark::RegisterBenchmark (("ClonePolyphase/x4_44k1_empty/" + form).c_str(), [] (benchmark::State& s) { polyphase<T> (s, 44100, false); })->UseManualTime();
    benchmark::RegisterBenchmark (("ClonePolyphase/x4_44k1_stage/" + form).c_str(), [] (benchmark::State& s) { polyphase<T> (s, 44100, true); })->UseManualTime();
    benchmark::RegisterBenchmark (("ClonePolyphase/x2_96k_stage/" + form).c_str(), [] (benchmark::State& s) { polyphase<T> (s, 96000, true); })->UseManualTime();
    benchmark::RegisterBenchmark (("CloneIirOversampler/x4_48k_empty/" + form).c_str(), [] (benchmark::State& s) { iir<T> (s, 48000.0, false); })->UseManualTime();
    benchmark::RegisterBenchmark (("CloneIirOversampler/x4_48k_stage/" + form).c_str(), [] (benchmark::State& s) { iir<T> (s, 48000.0, true); })->UseManualTime();
}

const bool registered = [] {
    registerForm<float> ("float");
    registerForm<double> ("double");
    return true;
}();
} // namespace
