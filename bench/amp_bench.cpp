// Amplifier chains in the harness (qv::NetrunModule) at 48 kHz in 128-sample
// blocks on one core, without oversampling, cabinet or microphone:
//
//   british: tubecircuit_standard_01 -> tonestack_passive_british ->
//            standard_powerstage_01 (one side driven) with powersupply_7410
//            (the bundled British amp's network without its knobs).
//   7410:    amp_7410_v1a -> amp_7410_v1b -> tonestack_7410 -> amp_7410_v2a
//            -> amp_7410_ltp -> standard_powerstage_7410 (both "InA" and
//            "InA_neg" driven by the inverter) with powersupply_7410.
//
// BM_Amp/<chain>/<stereo>: counters realtime_factor and ns_per_sample of the
// whole module; thru_ns_per_sample and ratio_vs_thru time, in the same run,
// a network of only the module input and output (the module's own overhead),
// to read the figures apart from the load of a shared machine. The
// per-circuit split (ns_<suid>_<stockname>, ns per sample) comes from a
// second pass over the same blocks that calls the circuits' entries the way
// the module does, with the time stamp counter read around each call and
// the calls fenced off from each other (so a circuit is charged for its own
// work, not for the wait on the circuit before it); the cost of reading the
// counter is measured and taken off, and the shares are scaled to the
// module's own ns_per_sample.

#include "tests/support/ampchainnetworks.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicecircuit.h"
#include "circuits/netlist/spicedriver.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>

#include <x86intrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using clock_type = std::chrono::steady_clock;
constexpr double kRate = 48000.0;
constexpr double kPi = 3.141592653589793;
constexpr int kBlock = 128;

double secondsBetween(clock_type::time_point a, clock_type::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

using qvtest::kBritish;
using qvtest::k7410;

const char* const kThru =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"2\"><nodemap MODULEOUTPUT=\"guitar\"/></circuit>"
    "</circuitnetwork>";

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

// A prepared network; the alert sink is silenced for its lifetime.
struct network
{
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::string problem;

    explicit network(const char* text)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink([](const juce::String&) {});
        module = std::make_unique<qv::NetrunModule>("amp");
        module->loadCircuitNetwork(*juce::parseXML(juce::String(text)));
        if (!module->getNotices().empty())
            problem = module->getNotices().front().text.toStdString();
        module->prepare(kRate, kBlock);
        float silence[kBlock] = {};
        module->process(silence, nullptr, kBlock);
        if (problem.empty() && module->getProcessingOrder().size() != module->getCircuits().size())
            problem = "not every circuit is in the processing order";
    }
    ~network()
    {
        module.reset();
        qv::setAlertSink(previousSink);
    }
};

struct player
{
    const std::vector<float>& signal;
    size_t at = 0;
    float peak = 0.0f;
    std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);

    // Loads the next block of the signal (both channels alike).
    int next()
    {
        const int n = (int) std::min<size_t>((size_t) kBlock, signal.size() - at);
        std::copy(signal.begin() + (long) at, signal.begin() + (long) at + n, left.begin());
        std::copy(signal.begin() + (long) at, signal.begin() + (long) at + n, right.begin());
        at = (at + (size_t) n) % signal.size();
        return n;
    }

    // Processes one block through the module; answers its wall time.
    double block(qv::NetrunModule& module, bool stereo)
    {
        const int n = next();
        const auto t0 = clock_type::now();
        module.process(left.data(), stereo ? right.data() : nullptr, n);
        benchmark::ClobberMemory();
        const double s = secondsBetween(t0, clock_type::now());
        for (int i = 0; i < n; ++i)
            peak = std::max(peak, std::abs(left[(size_t) i]));
        return s;
    }
};

// The cost of reading the time stamp counter twice around an empty call, in
// counter ticks (the least of many tries).
double counterOverhead()
{
    double best = 1e30;
    for (int t = 0; t < 2000; ++t)
    {
        _mm_lfence();
        const unsigned long long a = __rdtsc();
        _mm_lfence();
        benchmark::ClobberMemory();
        _mm_lfence();
        const unsigned long long b = __rdtsc();
        best = std::min(best, (double) (b - a));
    }
    return best;
}

// One block through the circuits in the module's order with every call
// timed; adds each circuit's counter ticks to ticks (in order's rows).
void splitBlock(qv::NetrunModule& module, player& p, bool stereo, std::vector<double>& ticks, double overhead)
{
    const auto& order = module.getProcessingOrder();
    const int rows = (int) order.size();
    const int n = p.next();
    float* l = p.left.data();
    float* r = stereo ? p.right.data() : nullptr;
    // The module's own wiring of its ends: input circuits last, output circuits first.
    for (int row = 0; row < rows; ++row)
    {
        II_circuit* c = order[(size_t) row];
        if (c->getName().contains("moduleinput"))
            c->setBlockBuffers(l, r);
        else if (c->getName().contains("moduleoutput"))
            c->setBlockBuffers(l, r);
    }
    for (int s = 0; s < n; ++s)
        for (int row = rows - 1; row >= 0; --row)
        {
            const qv::SampleEntry e = stereo ? order[(size_t) row]->stereoEntry : order[(size_t) row]->monoEntry;
            _mm_lfence();
            const unsigned long long a = __rdtsc();
            _mm_lfence();
            e.function(e.object);
            _mm_lfence();
            const unsigned long long b = __rdtsc();
            ticks[(size_t) row] += std::max(0.0, (double) (b - a) - overhead);
        }
    benchmark::ClobberMemory();
}

// What the netlist circuits play, for the label: per circuit the pole counts
// of the transfer filters in use and, for power stages, the speaker filters'
// types.
std::string describe(qv::NetrunModule& module)
{
    std::string text;
    for (II_circuit* c : module.getProcessingOrder())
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
        text += "]";
    }
    return text;
}

void BM_Amp(benchmark::State& state)
{
    const bool is7410 = state.range(0) != 0;
    const bool stereo = state.range(1) != 0;
    network amp(is7410 ? k7410 : kBritish);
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

    state.SetItemsProcessed(samples);
    state.SetLabel(std::string(is7410 ? "7410" : "british") + (stereo ? " stereo" : " mono") + describe(*amp.module));
    if (seconds <= 0.0)
        return;
    const double nsPerSample = seconds * 1e9 / (double) samples;
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["realtime_factor"] = ((double) samples / kRate) / seconds;
    state.counters["thru_ns_per_sample"] = thruSeconds * 1e9 / (double) samples;
    if (thruSeconds > 0.0)
        state.counters["ratio_vs_thru"] = seconds / thruSeconds;
    double total = 0.0;
    for (double t : ticks)
        total += t;
    if (total <= 0.0)
        return;
    double io = 0.0;
    for (size_t row = 0; row < order.size(); ++row)
    {
        const juce::String name = order[row]->getName();
        if (name.contains("moduleinput") || name.contains("moduleoutput"))
            io += ticks[row];
        else
            state.counters[("ns_" + name).toStdString()] = nsPerSample * ticks[row] / total;
    }
    state.counters["ns_module_io"] = nsPerSample * io / total;
}
BENCHMARK(BM_Amp)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->UseManualTime();
} // namespace
