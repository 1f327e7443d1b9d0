// An amplifier chain in the harness (qv::NetrunModule) at 48 kHz: preamp
// triode tubecircuit_standard_01 -> tone stack tonestack_passive_british ->
// power stage standard_powerstage_01 (fed single-ended on "InA"), with the
// supply powersupply_7410 on the power stage's "HT" and "HT2" and the
// preamp's "VPP" (its rail "A"); the supply's "Drain" sees the speaker
// output. All circuits float or all double.
//
// BM_Chain: the harness processing blocks of a guitar-like signal, whole
// network (module input and output, supply, three stage kernels).
// Counters: ns_per_sample and realtime_factor (audio seconds per processing
// second on one core); juce_ns_per_sample and ratio_vs_juce time one JUCE
// biquad over the same blocks in the same run, to read the figures apart
// from the load of a shared machine. The label names the kernels the stages
// play and the pole counts of their input filters.
//
// BM_ChainVsTransient: the same kernels against the simulator's transient
// analysis of the decks the three stages build for themselves (their
// output-impedance decks: the full nonlinear subcircuits, the source
// impedance each stage sees, the supply voltages the rebuild gave them, the
// probe resistor dropped and "VA" turned into a sine). One second of .tran
// per iteration would take seconds, so each iteration runs every deck over
// two spans of simulated time (10 and 40 ms; a quarter of that at the fine
// step) and takes the difference: the cost of the 30 ms (7.5 ms) between, free of the
// load and operating-point overhead, scaled to one second. The power
// stage's deck is one half of the push-pull pair and is counted once,
// although the kernel runs both halves. Counters:
// tran_seconds_per_audio_second (the three decks summed),
// kernel_seconds_per_audio_second (the whole harness network) and
// kernel_speedup_vs_tran, their ratio. Argument 0 runs the simulator with
// its time step and largest step at one sample period (the least it takes to
// deliver 48 kHz audio); argument 1 with 2 us, the step the fidelity tests
// use to match the harness.

#include "circuits/framework/showalert.h"
#include "circuits/netlist/kernelselect.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tools/qv-netrun/netrunmodule.h"
#include "tools/qv-netrun/netrunspice.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kBlock = 512;
// Seconds of simulated time: the longer span at one-sample steps, a quarter
// of it at 2 us steps (ten times the work per simulated second).
constexpr double kShortSpan = 0.01;
constexpr double kLongSpan = 0.04;

double secondsBetween(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

std::unique_ptr<juce::XmlElement> chainNetwork(bool is64bit)
{
    const juce::String p = juce::String(" bIs64bit=\"") + (is64bit ? "1" : "0") + "\"";
    const juce::String text =
        "<circuitnetwork>"
        "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
        "<circuit stockname=\"tubecircuit_standard_01\" SUID=\"2\""
        + p
        + "><nodemap InA=\"guitar\" VPP=\"railA\" OutA=\"preamp\"/></circuit>"
          "<circuit stockname=\"tonestack_passive_british\" SUID=\"3\""
        + p
        + "><nodemap InA=\"preamp\" OutA=\"tone\"/></circuit>"
          "<circuit stockname=\"standard_powerstage_01\" SUID=\"4\""
        + p
        + "><nodemap InA=\"tone\" HT=\"vht\" HT2=\"vht2\" OutA=\"speaker\"/></circuit>"
          "<circuit stockname=\"powersupply_7410\" SUID=\"5\""
        + p
        + "><nodemap Drain=\"speaker\" VHT=\"vht\" VHT2=\"vht2\" A=\"railA\"/></circuit>"
          "<circuit stockname=\"moduleoutput\" SUID=\"6\"><nodemap MODULEOUTPUT=\"speaker\"/></circuit>"
          "</circuitnetwork>";
    return juce::parseXML(text);
}

// One second of a plucked-string-like signal around 0.5 V peak: a few
// partials of 110 Hz under a slow decay, restarted every quarter second.
std::vector<float> guitarSecond()
{
    std::vector<float> x((size_t) kRate);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / kRate;
        const double since = std::fmod(t, 0.25);
        const double env = std::exp(-6.0 * since);
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2.0 * kPi * 110.0 * h * t + 0.3 * h) / (double) h;
        x[n] = (float) (0.35 * env * v);
    }
    return x;
}

const char* variantName(qv::stagevariant v)
{
    switch (v)
    {
        case qv::stagevariant::linear: return "linear";
        case qv::stagevariant::plain: return "plain";
        case qv::stagevariant::slew: return "slew";
        case qv::stagevariant::blend: return "blend";
        case qv::stagevariant::slewBlend: return "slewBlend";
    }
    return "?";
}

// What the stages play, for the label: stage set and variant of the two
// stage kernels, the power stage's transfer mode and filter layout.
template <typename T>
std::string describeKernels(qv::NetrunModule& module)
{
    std::string text;
    for (int suid : { 2, 3, 4 })
    {
        auto* c = dynamic_cast<spicecircuit<T>*>(module.findCircuit(suid));
        if (c == nullptr)
            continue;
        const qv::kernelkey key = c->makeKernelKey(true);
        if (!text.empty())
            text += ", ";
        if (key.kind == 8)
            text += std::string("power ") + (key.acOnly ? "acOnly" : key.sagBlend ? "sagBlend" : "plain")
                    + (key.fourSpeakerFilters ? " 4f" : " 2f") + " alg" + std::to_string(key.impedanceAlgorithm);
        else
            text += "kind " + std::to_string(key.kind) + " S" + std::to_string((int) qv::stageSetOf(key) + 1) + " "
                    + (key.kind == 1 || key.kind == 7 ? "linear" : variantName(qv::stageVariantOf(key)));
        text += " (" + std::to_string(c->modelA.poleFilter[0].active.poleCount) + " poles)";
    }
    return text;
}

// A prepared chain; the alert sink is silenced for its lifetime.
struct chain
{
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::string problem;

    explicit chain(bool is64bit)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([](const juce::String&) {});
        module = std::make_unique<qv::NetrunModule>("chain");
        module->loadCircuitNetwork(*chainNetwork(is64bit));
        if (!module->getNotices().empty())
            problem = module->getNotices().front().text.toStdString();
        module->prepare(kRate, kBlock);
        for (int suid = 1; suid <= 6; ++suid)
            if (module->findCircuit(suid) == nullptr)
                problem = "circuit " + std::to_string(suid) + " missing";
    }
    ~chain()
    {
        module.reset();
        qv::setAlertSink(previousSink);
    }
};

// Runs count samples of the signal (cycled) through the chain in blocks and
// answers the processing time; the copy into the work block is not timed.
double processSignal(qv::NetrunModule& module, const std::vector<float>& signal, size_t& at, size_t count,
                     float& peak)
{
    float block[kBlock];
    double seconds = 0.0;
    while (count > 0)
    {
        const int n = (int) std::min<size_t>({ (size_t) kBlock, count, signal.size() - at });
        std::copy(signal.begin() + (long) at, signal.begin() + (long) at + n, block);
        const auto t0 = clock_type::now();
        module.process(block, nullptr, n);
        benchmark::ClobberMemory();
        seconds += secondsBetween(t0, clock_type::now());
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(block[i]));
        at = (at + (size_t) n) % signal.size();
        count -= (size_t) n;
    }
    return seconds;
}

template <typename T>
void BM_Chain(benchmark::State& state)
{
    chain c(std::is_same_v<T, double>);
    if (!c.problem.empty())
    {
        state.SkipWithError(c.problem.c_str());
        return;
    }
    const auto signal = guitarSecond();
    size_t at = 0;
    float peak = 0.0f;
    // Past the start-up of the coupling capacitors and the supply.
    processSignal(*c.module, signal, at, 4 * kBlock, peak);

    juce::dsp::IIR::Filter<float> biquad(juce::dsp::IIR::Coefficients<float>::makeLowPass(kRate, 5000.0f));
    double seconds = 0.0, biquadSeconds = 0.0;
    int64_t samples = 0;
    peak = 0.0f;
    for (auto _ : state)
    {
        const size_t from = at;
        const double s = processSignal(*c.module, signal, at, kBlock, peak);
        const auto t0 = clock_type::now();
        for (size_t i = 0; i < (size_t) kBlock; ++i)
            benchmark::DoNotOptimize(biquad.processSample(signal[(from + i) % signal.size()]));
        biquadSeconds += secondsBetween(t0, clock_type::now());
        state.SetIterationTime(s);
        seconds += s;
        samples += kBlock;
    }
    if (!(peak > 1e-6f) || !std::isfinite(peak))
    {
        state.SkipWithError("the chain played silence or non-finite values");
        return;
    }
    state.SetItemsProcessed(samples);
    state.SetLabel(describeKernels<T>(*c.module));
    if (seconds > 0.0)
    {
        state.counters["ns_per_sample"] = seconds * 1e9 / (double) samples;
        state.counters["realtime_factor"] = ((double) samples / kRate) / seconds;
        state.counters["juce_ns_per_sample"] = biquadSeconds * 1e9 / (double) samples;
        if (biquadSeconds > 0.0)
            state.counters["ratio_vs_juce"] = seconds / biquadSeconds;
    }
}
BENCHMARK_TEMPLATE(BM_Chain, float)->UseManualTime();
BENCHMARK_TEMPLATE(BM_Chain, double)->UseManualTime();

// ---- the simulator's transient run of the stages' decks ---------------------

// The simulator's transient run of a stage's own deck (its output-impedance
// deck, "VA" a sine) over span seconds; answers the wall time of building,
// loading and running it, or a negative value when the run failed or gave
// values that are not finite.
double timeTransient(II_circuit& stage, double amplitude, double span, double step, juce::String& why)
{
    auto drive = qv::spicedrive::sine(amplitude, 220.0);
    drive.maxStep = step;
    std::vector<double> result;
    const auto t0 = clock_type::now();
    const bool ran = qv::simulatorTransient(stage, drive, kRate, 0.0, (size_t) std::lround(span * kRate), result, why);
    const double seconds = secondsBetween(t0, clock_type::now());
    if (!ran)
        return -1.0;
    for (double v : result)
        if (!std::isfinite(v))
        {
            why = "the transient run gave values that are not finite";
            return -1.0;
        }
    return seconds;
}

template <typename T>
void BM_ChainVsTransient(benchmark::State& state)
{
    const bool fine = state.range(0) != 0;
    const double step = fine ? 2e-6 : 1.0 / kRate;
    const double shortSpan = fine ? kShortSpan * 0.25 : kShortSpan;
    const double longSpan = fine ? kLongSpan * 0.25 : kLongSpan;
    chain c(std::is_same_v<T, double>);
    if (!c.problem.empty())
    {
        state.SkipWithError(c.problem.c_str());
        return;
    }

    // Drive levels near what each stage sees in the chain: the guitar at the
    // preamp grid, the preamp's swing at the tone stack, the tone stack's
    // output at the power stage's grids.
    struct deckdrive
    {
        int suid;
        double amplitude;
    };
    const deckdrive drives[] = { { 2, 0.5 }, { 3, 20.0 }, { 4, 5.0 } };
    std::vector<std::pair<II_circuit*, double>> decks;
    for (const auto& d : drives)
    {
        II_circuit* stage = c.module->findCircuit(d.suid);
        if (stage == nullptr || !qv::isNetlistStage(*stage))
        {
            const std::string text = "circuit " + std::to_string(d.suid) + " is not a netlist stage";
            state.SkipWithError(text.c_str());
            return;
        }
        decks.emplace_back(stage, d.amplitude);
    }

    const auto signal = guitarSecond();
    size_t at = 0;
    float peak = 0.0f;
    processSignal(*c.module, signal, at, 4 * kBlock, peak);
    const size_t kernelSamples = (size_t) (0.1 * kRate);

    double tranSeconds = 0.0, kernelSeconds = 0.0;
    double tranAudio = 0.0, kernelAudio = 0.0;
    for (auto _ : state)
    {
        double iteration = 0.0;
        for (const auto& [stage, amplitude] : decks)
        {
            juce::String why;
            const double longRun = timeTransient(*stage, amplitude, longSpan, step, why);
            const double shortRun = longRun < 0.0 ? -1.0 : timeTransient(*stage, amplitude, shortSpan, step, why);
            if (longRun < 0.0 || shortRun < 0.0)
            {
                state.SkipWithError(("transient run failed: " + why).toStdString().c_str());
                return;
            }
            iteration += longRun - shortRun;
        }
        tranSeconds += iteration;
        tranAudio += longSpan - shortSpan;
        const double k = processSignal(*c.module, signal, at, kernelSamples, peak);
        kernelSeconds += k;
        kernelAudio += (double) kernelSamples / kRate;
        state.SetIterationTime(std::max(iteration, 1e-9));
    }
    if (!(peak > 1e-6f) || !std::isfinite(peak))
    {
        state.SkipWithError("the chain played silence or non-finite values");
        return;
    }
    state.SetLabel(state.range(0) == 0 ? "tran step 1/48000 s" : "tran step 2 us");
    if (tranAudio > 0.0 && kernelSeconds > 0.0)
    {
        const double tranPerSecond = tranSeconds / tranAudio;
        const double kernelPerSecond = kernelSeconds / kernelAudio;
        state.counters["tran_seconds_per_audio_second"] = tranPerSecond;
        state.counters["kernel_seconds_per_audio_second"] = kernelPerSecond;
        state.counters["kernel_speedup_vs_tran"] = tranPerSecond / kernelPerSecond;
    }
}
BENCHMARK_TEMPLATE(BM_ChainVsTransient, float)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_ChainVsTransient, double)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace
