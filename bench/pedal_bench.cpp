// The bundled pedals and effects at 48 kHz in 128-sample blocks on one core.
//
// BM_Pedal/<pedal>/<mono|stereo> and BM_Effect/<effect>/<mono|stereo>: every
// bundled pedal's and effect's network as the build packs it (circuitnetwork.xml and default_preset.vt of
// shared/modules/<folder>.sa) in the harness (qv::NetrunModule), knobs at
// their defaults, playing a plucked-string-like signal.
//
// Counters: realtime_factor (audio seconds per processing second) and
// ns_per_sample of the pedal; thru_ns_per_sample and ratio_vs_thru time, in
// the same run and over the same blocks, a network of only the module input
// and output (the harness's own overhead), so that the figures read apart
// from the load of a shared machine. ns_<suid>_<stockname> splits the
// pedal's time by circuit (ns per sample): a second pass over as many blocks
// calls the circuits' entries the way the module does, with the time stamp
// counter read around each call (its own cost measured and taken off), the
// shares scaled to the pedal's ns_per_sample.
//
// The packed modules come from the build's shared folder: build
// qv_shared_data first.

#include "circuits/framework/showalert.h"
#include "tests/support/buildpaths.h"
#include "circuits/netlist/spicedriver.h"
#include "presets/simplearchive.h"
#include "bench/modulebench.h"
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
using namespace modulebench;
constexpr double kPi = 3.141592653589793;

// The bundled pedals and effects: benchmark family, name and module folder.
struct bundledpedal
{
    const char* family;
    const char* key;
    const char* folder;
};
const bundledpedal kPedals[] = {
    { "BM_Pedal", "greenod", "greenod" }, { "BM_Pedal", "rat", "ratdist" },     { "BM_Pedal", "sherff", "sherff" },
    { "BM_Pedal", "zenman", "zenman" },   { "BM_Pedal", "om", "om" },           { "BM_Pedal", "diodegate", "diodegate" },
    { "BM_Effect", "chorus", "chorus" },  { "BM_Effect", "delay", "bbddelay" }, { "BM_Effect", "phaser", "phaser" },
    { "BM_Effect", "wah", "wah" },        { "BM_Effect", "reverb", "ambience" },
    { "BM_Effect", "compressor", "compressor" }, { "BM_Effect", "noisegate", "noisegate" },
    { "BM_Effect", "octave", "octave" },
};

// One second of a plucked-string-like signal around 0.35 V peak: a few
// partials of 110 Hz under a decay, restarted every quarter second, so the
// gate opens and closes and the clippers clip and recover.
std::vector<float> guitarSecond()
{
    std::vector<float> x ((size_t) kRate);
    for (size_t n = 0; n < x.size(); ++n)
    {
        const double t = (double) n / kRate;
        const double env = std::exp (-12.0 * std::fmod (t, 0.25));
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin (2.0 * kPi * 110.0 * h * t + 0.3 * h) / (double) h;
        x[n] = (float) (0.2 * env * v);
    }
    return x;
}

// A prepared network; the alert sink is silenced for its lifetime.
struct network
{
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::string problem;

    network (const juce::XmlElement& xml, const juce::ValueTree& defaults)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink ([] (const juce::String&) {});
        module = std::make_unique<qv::NetrunModule> ("pedal");
        module->loadCircuitNetwork (xml, defaults);
        if (! module->getNotices().empty())
            problem = module->getNotices().front().text.toStdString();
        module->prepare (kRate, kBlock);
        float silence[kBlock] = {};
        module->process (silence, nullptr, kBlock);
        if (problem.empty() && module->getProcessingOrder().size() != module->getCircuits().size())
            problem = "not every circuit is in the processing order";
    }
    ~network()
    {
        module.reset();
        qv::setAlertSink (previousSink);
    }
};

// A packed pedal's network in the harness.
std::unique_ptr<network> openPacked (const char* folder, std::string& problem)
{
    const juce::File file (qvtest::binaryPath() + "/shared/modules/" + juce::String (folder) + ".sa");
    if (! file.existsAsFile())
    {
        problem = file.getFullPathName().toStdString() + " is missing (build qv_shared_data)";
        return nullptr;
    }
    jSimpleArchive archive (file.getFullPathName());
    const auto xml = archive.readXml ("circuitnetwork.xml", true);
    if (xml == nullptr)
    {
        problem = std::string (folder) + ": no network in the archive";
        return nullptr;
    }
    auto made = std::make_unique<network> (*xml, archive.readEntryAsValueTree ("default_preset.vt"));
    problem = made->problem;
    return made;
}

void BM_Pedal (benchmark::State& state, const bundledpedal& which, bool stereo)
{
    std::string problem;
    auto pedal = openPacked (which.folder, problem);
    const auto thruXml = juce::parseXML (juce::String (kThru));
    network thru (*thruXml, {});
    if (pedal == nullptr || ! problem.empty() || ! thru.problem.empty())
    {
        state.SkipWithError ((problem + thru.problem).c_str());
        return;
    }
    const auto signal = guitarSecond();
    player p { signal };
    player q { signal };
    // Past the start-up of the coupling capacitors.
    for (int b = 0; b < 40; ++b)
        p.block (*pedal->module, stereo);
    p.peak = 0.0f;

    double seconds = 0.0, thruSeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const double s = p.block (*pedal->module, stereo);
        thruSeconds += q.block (*thru.module, stereo);
        state.SetIterationTime (s);
        seconds += s;
        samples += kBlock;
    }
    if (! (p.peak > 1e-6f) || ! p.finite)
    {
        state.SkipWithError ("the module played silence or non-finite values");
        return;
    }
    state.SetItemsProcessed (samples);
    if (seconds <= 0.0 || samples <= 0)
        return;
    const double nsPerSample = seconds * 1e9 / (double) samples;
    state.counters["ns_per_sample"] = nsPerSample;
    state.counters["realtime_factor"] = ((double) samples / kRate) / seconds;
    state.counters["thru_ns_per_sample"] = thruSeconds * 1e9 / (double) samples;
    if (thruSeconds > 0.0)
        state.counters["ratio_vs_thru"] = seconds / thruSeconds;

    const auto& order = pedal->module->getProcessingOrder();
    std::vector<double> ticks (order.size(), 0.0);
    const double overhead = counterOverhead();
    const int splitBlocks = (int) std::clamp<int64_t> (samples / kBlock, 16, 375);
    for (int b = 0; b < splitBlocks; ++b)
        splitBlock (*pedal->module, p, stereo, ticks, overhead);
    double total = 0.0;
    for (double t : ticks)
        total += t;
    if (total > 0.0)
        for (size_t row = 0; row < order.size(); ++row)
            state.counters["ns_" + std::to_string (order[row]->getSuid()) + "_" + order[row]->getName().toStdString()] =
                nsPerSample * ticks[row] / total;
    state.SetLabel (std::string (which.key) + (stereo ? " stereo" : " mono"));
}

const int registered = [] {
    for (const auto& pedal : kPedals)
        for (const bool stereo : { false, true })
            benchmark::RegisterBenchmark ((std::string (pedal.family) + "/" + pedal.key + (stereo ? "/stereo" : "/mono")).c_str(),
                                          [&pedal, stereo] (benchmark::State& s) { BM_Pedal (s, pedal, stereo); })
                ->UseManualTime();
    return 0;
}();
} // namespace
