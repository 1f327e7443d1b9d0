// Every registered digital amplifier per sample at 48 kHz, mono and stereo,
// float and double circuits, each beside two references on the same samples
// in the same iteration: the British Crunch amp's netlist chain
// (qvtest::kBritish: preamp stage, passive tone stack, power stage and
// supply, the bundled module's kernels) in the harness (qv::NetrunModule)
// in 128-sample blocks, and a JUCE biquad low-pass (juce::dsp::IIR::Filter,
// one per channel).
//
// Counters: ns_per_sample (ours), realtime_factor (times faster than real
// time at 48 kHz), british_ns_per_sample and ratio_vs_british (ours over the
// British chain's time), juce_biquad_ns_per_sample and ratio_vs_biquad (ours
// over the biquad's).

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitregistry.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/circuitregistryfill.h"
#include "models/amps/frame/ampregistration.h"
#include "tests/support/ampchainnetworks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 4096;

struct Case
{
    juce::String type;
    bool is64;
    bool mono;
};

// The British chain prepared at 48 kHz, played in the module's blocks;
// alerts are silenced while it lives.
struct BritishChain
{
    static constexpr int block = 128;
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::vector<float> left, right;

    BritishChain()
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink ([] (const juce::String&) {});
        const auto xml = juce::parseXML (juce::String (qvtest::kBritish));
        module = std::make_unique<qv::NetrunModule> ("british");
        module->loadCircuitNetwork (*xml, qvtest::chainStatesOf (qvtest::kBritish));
        module->prepare (kRate, block);
    }
    ~BritishChain()
    {
        module.reset();
        qv::setAlertSink (previousSink);
    }
    bool ok() const { return module != nullptr && module->getNotices().empty(); }

    double play (const std::vector<float>& l, const std::vector<float>& r, bool mono)
    {
        left = l;
        right = r;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < left.size(); at += block)
        {
            const int n = (int) std::min<size_t> (block, left.size() - at);
            module->process (left.data() + at, mono ? nullptr : right.data() + at, n);
        }
        benchmark::ClobberMemory();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_DigitalAmp (benchmark::State& state, Case c)
{
    auto circuit = c.is64 ? createDoubleCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr)
                          : createFloatCircuit (c.type, 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    if (circuit == nullptr)
    {
        state.SkipWithError ("not registered");
        return;
    }
    float in[2] {};
    circuit->getInputPin (0)->value = in;
    circuit->sampleRate = kRate;
    circuit->reset();
    if (circuit->needsParameterReplay())
        circuit->replayParameters();
    const auto kernel = circuit->getKernel (c.mono);
    const float* out = circuit->getOutputValuePtr (0);

    // A bass-like test signal: two decaying plucks over a little noise.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> noise (-0.01f, 0.01f);
    std::vector<float> left (kBlock), right (kBlock), outL (kBlock), outR (kBlock);
    for (int i = 0; i < kBlock; ++i)
    {
        const double t = i / kRate;
        left[size_t (i)] = float (0.5 * std::exp (-8.0 * t) * std::sin (2.0 * M_PI * 82.4 * t)) + noise (rng);
        right[size_t (i)] = float (0.5 * std::exp (-8.0 * t) * std::sin (2.0 * M_PI * 110.0 * t)) + noise (rng);
    }
    // Past the start, so filters and smoothers have settled.
    for (int i = 0; i < 16 * kBlock; ++i)
    {
        in[0] = left[size_t (i % kBlock)];
        in[1] = right[size_t (i % kBlock)];
        kernel();
    }

    BritishChain british;
    if (! british.ok())
    {
        state.SkipWithError ("the British chain did not load");
        return;
    }
    for (int i = 0; i < 4; ++i)
        british.play (left, right, c.mono);

    auto coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (kRate, 2000.0, 0.707);
    juce::dsp::IIR::Filter<float> biquadL (coefficients), biquadR (coefficients);

    using clock = std::chrono::steady_clock;
    double ours = 0.0, biquad = 0.0, britishSeconds = 0.0;
    float peak = 0.0f;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        if (c.mono)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = left[size_t (i)];
                kernel();
                outL[size_t (i)] = out[0];
            }
        }
        else
        {
            for (int i = 0; i < kBlock; ++i)
            {
                in[0] = left[size_t (i)];
                in[1] = right[size_t (i)];
                kernel();
                outL[size_t (i)] = out[0];
                outR[size_t (i)] = out[1];
            }
        }
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        peak = std::max (peak, std::abs (outL[size_t (kBlock / 2)]));
        for (int i = 0; i < kBlock; ++i)
            outL[size_t (i)] = biquadL.processSample (left[size_t (i)]);
        if (! c.mono)
            for (int i = 0; i < kBlock; ++i)
                outR[size_t (i)] = biquadR.processSample (right[size_t (i)]);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        ours += a;
        biquad += std::chrono::duration<double> (t2 - t1).count();
        britishSeconds += british.play (left, right, c.mono);
        samples += kBlock;
    }
    if (! std::isfinite (peak))
    {
        state.SkipWithError ("the amp played non-finite values");
        return;
    }
    state.SetItemsProcessed (samples);
    if (samples > 0 && ours > 0.0 && biquad > 0.0 && britishSeconds > 0.0)
    {
        const double perSample = ours / double (samples);
        state.counters["ns_per_sample"] = perSample * 1e9;
        state.counters["realtime_factor"] = 1.0 / (kRate * perSample);
        state.counters["british_ns_per_sample"] = britishSeconds * 1e9 / double (samples);
        state.counters["ratio_vs_british"] = ours / britishSeconds;
        state.counters["juce_biquad_ns_per_sample"] = biquad * 1e9 / double (samples);
        state.counters["ratio_vs_biquad"] = ours / biquad;
    }
}
} // namespace

// The registry is filled in main, after every static of the model files
// exists, and one benchmark registered per amplifier, precision and channel
// layout.
int main (int argc, char** argv)
{
    fillCircuitRegistry();
    for (const auto& type : qv::amps::registeredAmpTypes())
        for (bool is64 : { false, true })
            for (bool mono : { true, false })
            {
                const auto name = "DigitalAmp/" + type.toStdString() + (is64 ? "/double" : "/float")
                                  + (mono ? "/mono" : "/stereo");
                benchmark::RegisterBenchmark (name.c_str(), BM_DigitalAmp, Case { type, is64, mono })->UseManualTime();
            }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
