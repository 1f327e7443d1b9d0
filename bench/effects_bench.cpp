// The bundled effects at 48 kHz in 128-sample blocks on one core.
//
// BM_Effect/<effect>/<mono|stereo>: each bundled effect's network as the
// build packs it (circuitnetwork.xml and default_preset.vt of
// shared/modules/<folder>.sa) in the harness (qv::NetrunModule), knobs at
// their defaults, playing a plucked-string-like signal: the chorus, the
// bucket-brigade delay, the phaser, the wah and the ambience reverb.
//
// Counters: realtime_factor (audio seconds per processing second) and
// ns_per_sample of the effect; thru_realtime_factor and ratio_vs_thru time
// the bundled thru module (shared/modules/thru.sa) in the same run over the
// same blocks, so that the figures read apart from the load of a shared
// machine.
//
// The packed modules come from the build's shared folder: build
// qv_shared_data first.

#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "presets/simplearchive.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>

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

// The bundled effects: benchmark name and module folder.
struct bundledeffect
{
    const char* key;
    const char* folder;
};
const bundledeffect kEffects[] = {
    { "chorus", "chorus" }, { "delay", "bbddelay" }, { "phaser", "phaser" },
    { "wah", "wah" },       { "reverb", "ambience" },
};

// One second of a plucked-string-like signal around 0.35 V peak: a few
// partials of 110 Hz under a decay, restarted every quarter second.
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

// A packed module's network, prepared in the harness; the alert sink is
// silenced for its lifetime.
struct network
{
    std::unique_ptr<qv::NetrunModule> module;
    qv::AlertSink previousSink;
    std::string problem;

    explicit network (const char* folder)
    {
        SpiceInitialise();
        previousSink = qv::setAlertSink ([] (const juce::String&) {});
        const juce::File file (QV_BINARY_DIR "/shared/modules/" + juce::String (folder) + ".sa");
        if (! file.existsAsFile())
        {
            problem = file.getFullPathName().toStdString() + " is missing (build qv_shared_data)";
            return;
        }
        jSimpleArchive archive (file.getFullPathName());
        const auto xml = archive.readXml ("circuitnetwork.xml", true);
        if (xml == nullptr)
        {
            problem = std::string (folder) + ": no network in the archive";
            return;
        }
        module = std::make_unique<qv::NetrunModule> (folder);
        module->loadCircuitNetwork (*xml, archive.readEntryAsValueTree ("default_preset.vt"));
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

struct player
{
    const std::vector<float>& signal;
    size_t at = 0;
    float peak = 0.0f;
    bool finite = true;
    std::vector<float> left = std::vector<float> (kBlock), right = std::vector<float> (kBlock);

    // One block through the module; answers its wall time.
    double block (qv::NetrunModule& module, bool stereo)
    {
        const int n = (int) std::min<size_t> ((size_t) kBlock, signal.size() - at);
        std::copy (signal.begin() + (long) at, signal.begin() + (long) at + n, left.begin());
        std::copy (signal.begin() + (long) at, signal.begin() + (long) at + n, right.begin());
        at = (at + (size_t) n) % signal.size();
        const auto t0 = clock_type::now();
        module.process (left.data(), stereo ? right.data() : nullptr, n);
        benchmark::ClobberMemory();
        const double s = std::chrono::duration<double> (clock_type::now() - t0).count();
        for (int i = 0; i < n; ++i)
        {
            finite = finite && std::isfinite (left[(size_t) i]);
            peak = std::max (peak, std::abs (left[(size_t) i]));
        }
        return s;
    }
};

void BM_Effect (benchmark::State& state, const bundledeffect& which, bool stereo)
{
    network effect (which.folder), thru ("thru");
    if (! effect.problem.empty() || ! thru.problem.empty())
    {
        state.SkipWithError ((effect.problem + " " + thru.problem).c_str());
        return;
    }
    const auto signal = guitarSecond();
    player p { signal };
    player q { signal };
    // Past the start-up of the coupling capacitors.
    for (int b = 0; b < 40; ++b)
        p.block (*effect.module, stereo);
    p.peak = 0.0f;

    double seconds = 0.0, thruSeconds = 0.0;
    int64_t samples = 0;
    for (auto _ : state)
    {
        const double s = p.block (*effect.module, stereo);
        thruSeconds += q.block (*thru.module, stereo);
        state.SetIterationTime (s);
        seconds += s;
        samples += kBlock;
    }
    if (! (p.peak > 1e-6f) || ! p.finite)
    {
        state.SkipWithError ("the effect played silence or non-finite values");
        return;
    }
    state.SetItemsProcessed (samples);
    if (seconds <= 0.0 || samples <= 0)
        return;
    const double audioSeconds = (double) samples / kRate;
    state.counters["ns_per_sample"] = seconds * 1e9 / (double) samples;
    state.counters["realtime_factor"] = audioSeconds / seconds;
    if (thruSeconds > 0.0)
    {
        state.counters["thru_realtime_factor"] = audioSeconds / thruSeconds;
        state.counters["ratio_vs_thru"] = seconds / thruSeconds;
    }
    state.SetLabel (std::string (which.key) + (stereo ? " stereo" : " mono"));
}

const int registered = [] {
    for (const auto& effect : kEffects)
        for (const bool stereo : { false, true })
            benchmark::RegisterBenchmark ((std::string ("BM_Effect/") + effect.key + (stereo ? "/stereo" : "/mono")).c_str(),
                                          [&effect, stereo] (benchmark::State& s) { BM_Effect (s, effect, stereo); })
                ->UseManualTime();
    return 0;
}();
} // namespace
