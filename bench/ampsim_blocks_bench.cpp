// The amp simulation's building blocks per sample at 48 kHz, each beside a
// JUCE biquad low-pass (juce::dsp::IIR::Filter<float>) on the same samples
// in the same iteration: the first-order, one-pole and biquad sections, the
// table shaper and feedback shaper, the smoothed IIR filters of orders 4
// and 6 and of run-time order 2, and the up/down resampler (by 4 up and
// down again, per base-rate sample, and by 2 at 96 kHz). Blocks are 16
// samples, the largest the amp simulation runs; each block also advances
// the smoothing where the block has it.
//
// Counters: ns_per_sample (ours), realtime_factor (how many times faster
// than real time at the block's base rate), juce_biquad_ns_per_sample and
// ratio_vs_biquad (ours over the biquad's time).

#include "bench/besidebiquad.h"
#include "models/amps/ampsim/ampsimsections.h"
#include "models/amps/ampsim/smoothediir.h"
#include "models/amps/ampsim/updownresampler.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 16;
constexpr int kBlocksPerIteration = 256;

using Kernel = std::function<void (const float*, float*)>;

struct Rig
{
    double rate = 48000.0;
    Kernel run;
};

void measure (benchmark::State& state, Rig rig)
{
    const auto in = besidebiquad::noise (kBlock * kBlocksPerIteration);
    std::vector<float> out (in.size() * 4);
    besidebiquad::time (state, rig.rate, in, [&] (const std::vector<float>& samples) {
        for (int b = 0; b < kBlocksPerIteration; ++b)
            rig.run (samples.data() + b * kBlock, out.data() + b * kBlock * 4);
        benchmark::DoNotOptimize (out.data());
    });
}

template <typename Section>
Rig sectionRig (std::shared_ptr<Section> s)
{
    return { 48000.0, [s] (const float* in, float* out) {
                s->advanceSmoothing();
                s->process (in, out, kBlock);
            } };
}

void registerAll()
{
    auto first = std::make_shared<ampsim::FirstOrderSection>();
    first->setSampleRate (48000.0);
    first->design (2, 700.0, 2.0, 1.0, false, true, 0);
    first->enableSmoothing (0.01f);

    auto pole = std::make_shared<ampsim::OnePoleSection>();
    pole->setSampleRate (48000.0);
    pole->design (0, 6000.0, 1.0, true, 0);
    pole->enableSmoothing (0.01f);

    auto biquad = std::make_shared<ampsim::BiquadSection>();
    biquad->setSampleRate (48000.0);
    biquad->design (900.0, 4.0, 0.8, 4, 1.0, 0.0, true, 1, 1);
    biquad->enableSmoothing (0.01f);

    static std::vector<float> table (2048);
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<float> (std::tanh ((static_cast<double> (i) / 1024.0 - 1.0) * 3.0));
    auto shaper = std::make_shared<ampsim::TableShaper>();
    shaper->set (table.data(), 2048, -1.0f, 1.0f, 1);
    auto feedback = std::make_shared<ampsim::FeedbackTableShaper>();
    feedback->shaper.set (table.data(), 2048, -1.0f, 1.0f, 1);
    feedback->onePole.setSampleRate (48000.0);
    feedback->onePole.design (0, 8000.0, 0.9, false, 0);

    auto iir4 = std::make_shared<ampsim::SmoothedIIR<4>>();
    auto iir6 = std::make_shared<ampsim::SmoothedIIR<6>>();
    auto iir2 = std::make_shared<ampsim::SmoothedIIRRuntimeOrder>();
    {
        // Butterworth-like low-passes through the bilinear map.
        double b4[5] = { 1.0, 0, 0, 0, 0 }, a4[5] = { 1.0, 2.6131 / 6.0e4, 3.4142 / 3.6e9, 2.6131 / 2.16e14, 1.0 / 1.296e19 };
        ampsim::bilinearNormalised (b4, a4, 4, 48000.0);
        iir4->install (b4, a4);
        double b6[7] = { 1.0, 0, 0, 0, 0, 0, 0 }, a6[7] = { 1.0, 3.8637 / 6e4, 7.4641 / 3.6e9, 9.1416 / 2.16e14,
                                                               7.4641 / 1.296e19, 3.8637 / 7.776e23, 1.0 / 4.6656e28 };
        ampsim::bilinearNormalised (b6, a6, 6, 48000.0);
        iir6->install (b6, a6);
        double b2[3] = { 1.0, 0, 0 }, a2[3] = { 1.0, 1.4142 / 6e4, 1.0 / 3.6e9 };
        ampsim::bilinearNormalised (b2, a2, 2, 48000.0);
        iir2->install (b2, a2);
        iir4->enableSmoothing (0.01);
        iir6->enableSmoothing (0.01);
        iir2->enableSmoothing (0.01);
    }

    const auto reg = [] (const char* name, Rig rig) {
        benchmark::RegisterBenchmark (name, [rig] (benchmark::State& s) { measure (s, rig); })
            ->UseManualTime()
            ->Unit (benchmark::kMicrosecond);
    };
    reg ("ampsim/FirstOrderSection", sectionRig (first));
    reg ("ampsim/OnePoleSection", sectionRig (pole));
    reg ("ampsim/BiquadSection", sectionRig (biquad));
    reg ("ampsim/TableShaper", { 48000.0, [shaper] (const float* in, float* out) { shaper->process (in, out, kBlock); } });
    reg ("ampsim/FeedbackTableShaper",
         { 48000.0, [feedback] (const float* in, float* out) { feedback->process (in, out, kBlock); } });
    reg ("ampsim/SmoothedIIR4", sectionRig (iir4));
    reg ("ampsim/SmoothedIIR6", sectionRig (iir6));
    reg ("ampsim/SmoothedIIRRuntimeOrder2", sectionRig (iir2));

    for (int rate : { 44100, 48000, 96000 })
    {
        auto up = std::make_shared<ampsim::UpDownResampler>();
        auto down = std::make_shared<ampsim::UpDownResampler>();
        int factor = 4;
        up->configure (rate, kBlock, factor);
        int back = -factor;
        down->configure (rate, kBlock, back);
        auto mid = std::make_shared<std::vector<float>> (static_cast<size_t> (kBlock * factor));
        const std::string name = "ampsim/UpDownResampler/" + std::to_string (rate) + "/x" + std::to_string (factor);
        reg (name.c_str(), { static_cast<double> (rate), [up, down, mid] (const float* in, float* out) {
                                        up->process (in, mid->data());
                                        down->process (mid->data(), out);
                                    } });
    }
}

[[maybe_unused]] const bool registered = (registerAll(), true);
} // namespace
