// Amplifier chains at 48 kHz in 128-sample blocks on one core.
//
// BM_Amp/<chain>/<stereo>: the fixed kernel chains of tests/support/
// ampchainnetworks.h in the harness (qv::NetrunModule), without oversampling,
// cabinet or microphone (the chains the stored-output test checks):
//
//   0 british:  tubecircuit_standard_01 -> tonestack_passive_british ->
//               standard_powerstage_01 (one side driven) with
//               powersupply_7410.
//   1 7410:     amp_7410_v1a -> amp_7410_v1b -> tonestack_7410 ->
//               amp_7410_v2a -> amp_7410_ltp -> standard_powerstage_7410
//               (both "InA" and "InA_neg" driven by the inverter) with
//               powersupply_7410.
//   2 fox:      the Fox AC amp's network without its knobs: every stage on
//               the sagging supply's blend, global feedback.
//   3 tessel30: the Tessel 30 amp's network without its knobs.
//
// BM_AmpChain/<amp>/<mono|stereo>: every bundled amplifier's network as the
// build packs it (circuitnetwork.xml and default_preset.vt of
// shared/modules/<folder>.sa) in the harness at the host rate: the module's
// rate preference is not applied and the circuits' "bIsOversampled" and
// "iPostLp_kHz" attributes are taken off, so the figures are the chain's own
// (preamp stages, tone stack, inverter, power stage, supply, the trims and
// switches between them).
//
// BM_AmpShipped/<amp>/<mono|stereo>: the same amplifier as the engine plays
// it (its rate preference, its oversampled and band-limited circuits) with
// the cabinet-and-microphone module after it in the amp sub-chain (its
// default cabinet and microphone, whose speaker impedance reaches the amp's
// power stage), both modules' process timed per block.
//
// Counters: realtime_factor (audio seconds per processing second) and
// ns_per_sample of the whole measured path; thru_ns_per_sample and
// ratio_vs_thru time, in the same run, a network of only the module input
// and output in the harness (the harness's own overhead), to read the
// figures apart from the load of a shared machine. The harness benchmarks
// add the per-circuit split (ns_<suid>_<stockname>, ns per sample) from a
// second pass over the same blocks that calls the circuits' entries the way
// the module does, with the time stamp counter read around each call and
// the calls fenced off from each other (so a circuit is charged for its own
// work, not for the wait on the circuit before it); the cost of reading the
// counter is measured and taken off, and the shares are scaled to the
// module's own ns_per_sample. The shipped benchmarks split by module
// (ns_amp_module, ns_cab_module) and say the amp's rate (amp_rate_factor:
// 2 when it runs at twice the host rate).
//
// BM_LoopBound/<amp>/<mono|stereo>: the cost of bounding the feedback loops
// of every bundled amplifier's network (as in BM_AmpChain): one network in
// the harness, its blocks played in turn as the module plays them and with
// its loop taps taken out (the same circuits in the same memory, nothing
// bounded), which goes first alternating between iterations. Counters:
// bounded_ns_per_sample, unbounded_ns_per_sample, bound_cost_percent (bounded
// over unbounded, less 1, in per cent), bound_cost_median_percent (the same
// of the median pair of blocks, which a block another process interrupted
// does not move) and loop_taps.
//
// BM_DigitalAmp/<type>/<float|double>/<mono|stereo>: every registered
// digital amplifier circuit (qv::amps::registeredAmpTypes) at its defaults,
// driven sample by sample the way a module drives it, beside two references
// timed in the same iteration on the same signal: the British Crunch kernel
// chain (chain 0 of BM_Amp) in the harness, and a JUCE biquad low-pass per
// channel. Counters: ns_per_sample, realtime_factor, british_ns_per_sample,
// ratio_vs_british (ours over the chain's time), juce_biquad_ns_per_sample
// and ratio_vs_biquad.
//
// The packed modules come from the build's shared folder: build
// qv_shared_data first.

#include "bench/bench_enginerig.h"
#include "tests/support/buildpaths.h"
#include "tests/support/ampchainnetworks.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "engine/channelbuffers.h"
#include "engine/circuitregistryfill.h"
#include "models/amps/frame/ampregistration.h"
#include "engine/engine.h"
#include "engine/module.h"
#include "presets/simplearchive.h"
#include "bench/modulebench.h"
#include "bench/digitalampbench.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace modulebench;
constexpr double kPi = 3.141592653589793;

double secondsBetween(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// The bundled amplifiers: benchmark name and module folder. A new amp is one
// more row.
struct bundledamp
{
    const char* key;
    const char* folder;
};
const bundledamp kBundledAmps[] = {
    { "british", "britishamp" },
    { "7410", "amp7410" },
    { "tessel30", "tessel30" },
    { "fox", "foxamp" },
    { "acm900", "acm900" },
};

constexpr const char* kCabMicUuid = "241a1f58bd2e875fa6ae034d39e41034";

// One second of a plucked-string-like signal around 0.5 V peak: a few
// partials of 110 Hz under a slow decay, restarted every quarter second.
std::vector<float> guitarSecond()
{
    std::vector<float> x((size_t) kRate);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / kRate;
        const double env = std::exp(-6.0 * std::fmod(t, 0.25));
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2.0 * kPi * 110.0 * h * t + 0.3 * h) / (double) h;
        x[n] = (float) (0.35 * env * v);
    }
    return x;
}

// A packed module's network and default preset as the build ships them.
struct packedmodule
{
    std::unique_ptr<juce::XmlElement> network;
    juce::ValueTree defaults;
    juce::String uuid;
    std::string problem;

    explicit packedmodule(const char* folder)
    {
        const juce::File file(qvtest::binaryPath() + "/shared/modules/" + juce::String(folder) + ".sa");
        if (!file.existsAsFile())
        {
            problem = file.getFullPathName().toStdString() + " is missing (build qv_shared_data)";
            return;
        }
        jSimpleArchive archive(file.getFullPathName());
        network = archive.readXml("circuitnetwork.xml", true);
        defaults = archive.readEntryAsValueTree("default_preset.vt");
        if (const auto meta = archive.readXml("meta.xml", true))
            uuid = meta->getStringAttribute("UUID");
        if (network == nullptr || uuid.isEmpty())
            problem = std::string(folder) + ": no network or no UUID in the archive";
    }

    // Takes the oversampling and band limits off every circuit.
    void stripResampling()
    {
        if (network == nullptr)
            return;
        for (auto* circuit : network->getChildWithTagNameIterator("circuit"))
        {
            circuit->removeAttribute("bIsOversampled");
            circuit->removeAttribute("iPostLp_kHz");
        }
    }
};

// The harness whose loops' bound can be taken away and given back between
// blocks (BM_LoopBound's reference): the one network, its circuits where
// they are in memory, timed with and without the bound. Two instances of the
// network differ in where their circuits lie, which moves a kernel's time by
// more than the bound costs.
struct switchableboundmodule final : qv::NetrunModule
{
    using qv::NetrunModule::NetrunModule;
    std::vector<float*> aside;
    bool bounded = true;

    size_t taps() { return bounded ? loopTapsOfOrder().size() : aside.size(); }
    // Swaps the taps out of the order and back; no allocation.
    void bound(bool on)
    {
        if (on != bounded)
        {
            std::swap(loopTapsOfOrder(), aside);
            bounded = on;
        }
    }
};

// A prepared network; the alert sink is silenced for its lifetime.
struct network
{
    std::unique_ptr<qv::NetrunModule> module;
    size_t loopTaps = 0;
    qv::AlertSink previousSink;
    std::string problem;

    // A fixed chain plays every circuit it holds; a module's network may
    // leave a switch's unselected side out of the order.
    explicit network(const char* text) : network(*juce::parseXML(juce::String(text)), {}, true) {}

    network(const juce::XmlElement& xml, const juce::ValueTree& defaults, bool everyCircuitPlays, bool bounded = true)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([](const juce::String&) {});
        if (bounded)
            module = std::make_unique<qv::NetrunModule>("amp");
        else
            module = std::make_unique<switchableboundmodule>("amp");
        module->loadCircuitNetwork(xml, defaults);
        if (!module->getNotices().empty())
            problem = module->getNotices().front().text.toStdString();
        module->prepare(kRate, kBlock);
        float silence[kBlock] = {};
        module->process(silence, nullptr, kBlock);
        // The order is built by now; it is not built again while timed.
        if (!bounded)
            loopTaps = static_cast<switchableboundmodule&>(*module).taps();
        if (problem.empty() && everyCircuitPlays
            && module->getProcessingOrder().size() != module->getCircuits().size())
            problem = "not every circuit is in the processing order";
    }
    ~network()
    {
        module.reset();
        qv::setAlertSink(previousSink);
    }
};

// What the netlist circuits play, for the label: per circuit the pole counts
// of the transfer filters in use and, for power stages, the speaker filters'
// types.
std::string describe(const std::vector<II_circuit*>& circuits)
{
    std::string text;
    for (II_circuit* c : circuits)
    {
        auto* s = dynamic_cast<spicecircuit<float>*>(c);
        if (s == nullptr)
            continue;
        text += " " + c->getName().toStdString() + "[";
        for (int k = 0; k < 8; ++k)
            if (s->modelA.poleFilter[k].active.poleCount > 0)
                text += std::to_string(k) + ":" + std::to_string(s->modelA.poleFilter[k].active.poleCount) + " ";
        if (s->speakerSpecs.isNotEmpty())
            for (auto& f : s->speakerFilters[0])
                text += f.type.toStdString() + " ";
        text += "slew" + std::to_string(s->modelA.slewA.active ? 1 : 0) + std::to_string(s->modelA.slewB.active ? 1 : 0);
        if (c->bIsOversampled || c->iPostLp_kHz > 0)
            text += c->bIsOversampled ? " 2x" : " lp" + std::to_string(c->iPostLp_kHz);
        text += "]";
    }
    return text;
}

void setRateCounters(benchmark::State& state, double seconds, double thruSeconds, int64_t samples)
{
    state.SetItemsProcessed(samples);
    if (seconds <= 0.0 || samples <= 0)
        return;
    state.counters["ns_per_sample"] = seconds * 1e9 / (double) samples;
    state.counters["realtime_factor"] = ((double) samples / kRate) / seconds;
    state.counters["thru_ns_per_sample"] = thruSeconds * 1e9 / (double) samples;
    if (thruSeconds > 0.0)
        state.counters["ratio_vs_thru"] = seconds / thruSeconds;
}

// Times a prepared harness network against the thru network, then splits
// its time by circuit.
void runHarness(benchmark::State& state, network& amp, bool stereo, const std::string& name)
{
    network thru(kThru);
    if (!amp.problem.empty() || !thru.problem.empty())
    {
        state.SkipWithError((amp.problem + thru.problem).c_str());
        return;
    }
    const auto signal = guitarSecond();
    player p{ signal };
    player q{ signal };
    // Past the start-up of the coupling capacitors and the supply.
    for (int b = 0; b < 40; ++b)
        p.block(*amp.module, stereo);
    p.peak = 0.0f;

    double seconds = 0.0, thruSeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const double s = p.block(*amp.module, stereo);
        thruSeconds += q.block(*thru.module, stereo);
        state.SetIterationTime(s);
        seconds += s;
        samples += kBlock;
    }
    if (!(p.peak > 1e-6f) || !std::isfinite(p.peak))
    {
        state.SkipWithError("the chain played silence or non-finite values");
        return;
    }

    // The split: as many blocks again, a little under a second of audio at most.
    const auto& order = amp.module->getProcessingOrder();
    std::vector<double> ticks(order.size(), 0.0);
    const double overhead = counterOverhead();
    const int splitBlocks = (int) std::clamp<int64_t>(samples / kBlock, 16, 375);
    for (int b = 0; b < splitBlocks; ++b)
        splitBlock(*amp.module, p, stereo, ticks, overhead);

    state.SetLabel(name + (stereo ? " stereo" : " mono") + describe(order));
    setRateCounters(state, seconds, thruSeconds, samples);
    if (seconds <= 0.0)
        return;
    const double nsPerSample = seconds * 1e9 / (double) samples;
    double total = 0.0;
    for (double t : ticks)
        total += t;
    if (total <= 0.0)
        return;
    double io = 0.0;
    for (size_t row = 0; row < order.size(); ++row)
    {
        const juce::String circuitName = order[row]->getName();
        if (circuitName.contains("moduleinput") || circuitName.contains("moduleoutput"))
            io += ticks[row];
        else
            state.counters["ns_" + std::to_string(order[row]->getSuid()) + "_" + circuitName.toStdString()] =
                nsPerSample * ticks[row] / total;
    }
    state.counters["ns_module_io"] = nsPerSample * io / total;
}

// The fixed kernel chains, by the benchmark's first argument.
struct kernelchain
{
    const char* name;
    const char* network;
};
const kernelchain kKernelChains[] = {
    { "british", qvtest::kBritish },
    { "7410", qvtest::k7410 },
    { "fox", qvtest::kFox },
    { "tessel30", qvtest::kTessel30 },
};

void BM_Amp(benchmark::State& state)
{
    const kernelchain& chain = kKernelChains[state.range(0)];
    const bool stereo = state.range(1) != 0;
    network amp(*juce::parseXML(juce::String(chain.network)), qvtest::chainStatesOf(chain.network), true);
    runHarness(state, amp, stereo, chain.name);
}
BENCHMARK(BM_Amp)->ArgsProduct({ { 0, 1, 2, 3 }, { 0, 1 } })->UseManualTime();

void BM_AmpChain(benchmark::State& state, const bundledamp& which, bool stereo)
{
    packedmodule packed(which.folder);
    if (!packed.problem.empty())
    {
        state.SkipWithError(packed.problem.c_str());
        return;
    }
    packed.stripResampling();
    network amp(*packed.network, packed.defaults, false);
    runHarness(state, amp, stereo, which.key);
}

void BM_LoopBound(benchmark::State& state, const bundledamp& which, bool stereo)
{
    packedmodule packed(which.folder);
    if (!packed.problem.empty())
    {
        state.SkipWithError(packed.problem.c_str());
        return;
    }
    packed.stripResampling();
    network amp(*packed.network, packed.defaults, false, false);
    if (!amp.problem.empty())
    {
        state.SkipWithError(amp.problem.c_str());
        return;
    }
    auto& module = static_cast<switchableboundmodule&>(*amp.module);
    const auto signal = guitarSecond();
    player p{ signal };
    for (int b = 0; b < 40; ++b)
    {
        module.bound(b % 2 == 0);
        p.block(module, stereo);
    }
    double withBound = 0.0, withoutBound = 0.0;
    int64_t samples = 0;
    bool first = true;
    // Each pair's ratio: a block that another process interrupts costs
    // several times the bound, so the median of the pairs is what is told.
    std::vector<double> ratios;
    ratios.reserve(1 << 20);
    for (auto _ : state)
    {
        // One block of each, alternating which goes first, so neither always
        // follows the other.
        double a, b;
        module.bound(first);
        (first ? a : b) = p.block(module, stereo);
        module.bound(!first);
        (first ? b : a) = p.block(module, stereo);
        first = !first;
        state.SetIterationTime(a);
        withBound += a;
        withoutBound += b;
        samples += kBlock;
        if (ratios.size() < ratios.capacity() && b > 0.0)
            ratios.push_back(a / b);
    }
    module.bound(true);
    state.SetItemsProcessed(samples);
    if (samples <= 0 || withoutBound <= 0.0)
        return;
    state.counters["bounded_ns_per_sample"] = withBound * 1e9 / (double) samples;
    state.counters["unbounded_ns_per_sample"] = withoutBound * 1e9 / (double) samples;
    state.counters["bound_cost_percent"] = (withBound / withoutBound - 1.0) * 100.0;
    if (!ratios.empty())
    {
        auto middle = ratios.begin() + (std::ptrdiff_t)(ratios.size() / 2);
        std::nth_element(ratios.begin(), middle, ratios.end());
        state.counters["bound_cost_median_percent"] = (*middle - 1.0) * 100.0;
    }
    state.counters["loop_taps"] = (double) amp.loopTaps;
}

// A module's block in the engine's own buffers.
struct moduleblock
{
    channelbuffers buffers;

    moduleblock()
    {
        buffers.channel[0].allocate(kBlock);
        buffers.channel[1].allocate(kBlock);
    }

    // Processes the block in place; answers its wall time.
    double process(jcEngine& engine, jcModule& module, int n, bool stereo)
    {
        buffers.channels = stereo ? 2 : 1;
        const auto t0 = clock_type::now();
        {
            const juce::ScopedLock lock(engine.getProcessingLock());
            module.process(&buffers, nullptr, nullptr, nullptr, nullptr, n, stereo ? 2 : 1, false);
        }
        benchmark::ClobberMemory();
        return secondsBetween(t0, clock_type::now());
    }
};

void BM_AmpShipped(benchmark::State& state, const bundledamp& which, bool stereo)
{
    packedmodule packed(which.folder);
    network thru(kThru);
    if (!packed.problem.empty() || !thru.problem.empty())
    {
        state.SkipWithError((packed.problem + thru.problem).c_str());
        return;
    }
    auto& engine = qvbench::benchEngine();
    engine.clearModules();
    auto* amp = engine.insertModule(packed.uuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
    auto* cab = engine.insertModule(kCabMicUuid, qv::kChainA, qv::kAmps, {}, {}, {}, -1, false, false);
    if (amp == nullptr || cab == nullptr)
    {
        state.SkipWithError("the amp or the cabinet module did not load");
        return;
    }
    // The cabinet's speaker impedance reaches the power stage on the
    // parameter thread, and the stage re-analyses.
    qvbench::settle(engine);
    qvbench::settle(engine);

    const auto signal = guitarSecond();
    player p{ signal };
    player q{ signal };
    moduleblock block;
    float peak = 0.0f;
    double ampSeconds = 0.0, cabSeconds = 0.0, thruSeconds = 0.0;
    int64_t samples = 0;
    auto play = [&](bool timed) {
        const int n = p.next();
        std::copy_n(p.left.data(), n, block.buffers.channel[0].getData());
        std::copy_n(p.right.data(), n, block.buffers.channel[1].getData());
        const double a = block.process(engine, *amp, n, stereo);
        const double c = block.process(engine, *cab, n, stereo);
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(block.buffers.channel[0].getData()[i]));
        if (timed)
        {
            ampSeconds += a;
            cabSeconds += c;
            samples += n;
        }
        return a + c;
    };
    for (int b = 0; b < 40; ++b)
        play(false);
    peak = 0.0f;
    for (auto _ : state)
    {
        state.SetIterationTime(play(true));
        thruSeconds += q.block(*thru.module, stereo);
    }
    if (!(peak > 1e-6f) || !std::isfinite(peak))
    {
        state.SkipWithError("the amp and cabinet played silence or non-finite values");
        return;
    }
    state.SetLabel(std::string(which.key) + (stereo ? " stereo" : " mono") + describe(amp->getCircuits()));
    setRateCounters(state, ampSeconds + cabSeconds, thruSeconds, samples);
    if (samples > 0)
    {
        state.counters["ns_amp_module"] = ampSeconds * 1e9 / (double) samples;
        state.counters["ns_cab_module"] = cabSeconds * 1e9 / (double) samples;
    }
    state.counters["amp_rate_factor"] = amp->getResampleMode() == 1 ? 2.0 : amp->getResampleMode() == 2 ? 0.5 : 1.0;
}

// One digital amplifier circuit of the registry and its two references.
struct digitalampcase
{
    juce::String type;
    bool is64;
    bool stereo;
};

void BM_DigitalAmp(benchmark::State& state, const digitalampcase& c)
{
    std::unique_ptr<II_circuit> amp(c.is64 ? createDoubleCircuit(c.type, 1, juce::ValueTree("circuit"), nullptr, nullptr)
                                           : createFloatCircuit(c.type, 1, juce::ValueTree("circuit"), nullptr, nullptr));
    network british(*juce::parseXML(juce::String(qvtest::kBritish)), qvtest::chainStatesOf(qvtest::kBritish), true);
    if (amp == nullptr || !british.problem.empty())
    {
        state.SkipWithError(amp == nullptr ? "not registered" : british.problem.c_str());
        return;
    }
    float in[2] = {};
    amp->getInputPin(0)->value = in;
    amp->sampleRate = kRate;
    amp->reset();
    if (amp->needsParameterReplay())
        amp->replayParameters();
    const auto kernel = amp->getKernel(!c.stereo);
    const float* out = amp->getOutputValuePtr(0);

    const auto signal = guitarSecond();
    player p{ signal };
    player q{ signal };
    for (int b = 0; b < 40; ++b)
        q.block(*british.module, c.stereo);
    state.SetLabel(c.type.toStdString() + (c.is64 ? " double" : " float") + (c.stereo ? " stereo" : " mono"));
    timeDigitalAmp(state, kernel, in, out, p, q, *british.module, c.stereo);
}

// After every static of the model files exists: from main.
void registerDigitalAmps()
{
    fillCircuitRegistry();
    for (const auto& type : qv::amps::registeredAmpTypes())
        for (const bool is64 : { false, true })
            for (const bool stereo : { false, true })
            {
                const std::string name = "BM_DigitalAmp/" + type.toStdString() + (is64 ? "/double" : "/float")
                                         + (stereo ? "/stereo" : "/mono");
                benchmark::RegisterBenchmark(name.c_str(), BM_DigitalAmp, digitalampcase{ type, is64, stereo })
                    ->UseManualTime();
            }
}

// Bundled modules other than the amplifiers whose circuits feed back: their
// loops are bounded the same way.
const bundledamp kOtherLoopModules[] = {
    { "bbddelay", "bbddelay" },
};

const bool registered = [] {
    for (const auto& other : kOtherLoopModules)
        for (const bool stereo : { false, true })
        {
            const std::string suffix = std::string("/") + other.key + (stereo ? "/stereo" : "/mono");
            benchmark::RegisterBenchmark(("BM_LoopBound" + suffix).c_str(), BM_LoopBound, other, stereo)
                ->UseManualTime();
        }
    for (const auto& amp : kBundledAmps)
        for (const bool stereo : { false, true })
        {
            const std::string suffix = std::string("/") + amp.key + (stereo ? "/stereo" : "/mono");
            benchmark::RegisterBenchmark(("BM_AmpChain" + suffix).c_str(), BM_AmpChain, amp, stereo)->UseManualTime();
            benchmark::RegisterBenchmark(("BM_AmpShipped" + suffix).c_str(), BM_AmpShipped, amp, stereo)
                ->UseManualTime();
            benchmark::RegisterBenchmark(("BM_LoopBound" + suffix).c_str(), BM_LoopBound, amp, stereo)
                ->UseManualTime();
        }
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    registerDigitalAmps();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
