#include "bench/bench_pair.h"
#include "circuits/framework/circuitregistry.h"
#include "engine/circuitregistryfill.h"
#include "profiling/spectrumprofile.h"
#include "tests/profiling/profilerrig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

// The amp profiler's per-sample cost in its states, beside the module's own
// input and output circuits run over the same samples in the same iteration
// (ratio_vs_module_io: how many module IO pairs one profiler sample costs):
//   0 idle with the generic cabinet, 1 idle applying a profile,
//   2 recording the response, 3 recording the dynamics, 4 rendering the demo
//   through a profile.
// Items are samples.
//
// BM_VexilRecordingToSavedProfile: from the end of the response recording
// (the step's "Next") to a profile the module state carries (the analysis
// finished, the match computed and enabled, the response read back as the
// preset's block). The reference is the recording itself, ten seconds of
// audio through the measuring routine, in the same iteration;
// ms_to_profile is the figure.

namespace
{
using namespace profilerrig;
constexpr double rate = 48000.0;
constexpr int block = 128;

struct Bench
{
    Bench()
    {
        fillCircuitRegistry();
        writeOpus (shared.templates ("test.opus"), testSequence (6.0));
        // A short room-like cabinet response for the idle cabinet state.
        std::vector<float> cab (2048);
        for (size_t i = 0; i < cab.size(); ++i)
            cab[i] = float (std::exp (-double (i) / 200.0) * std::cos (double (i) * 0.21));
        writeOpus (shared.templates ("generic_cab.opus"), cab);
        rig = std::make_unique<Rig<vexil_profiler_v3<float>>>();
        input = createFloatCircuit ("moduleinput", 10, juce::ValueTree ("c"), nullptr, nullptr);
        output = createFloatCircuit ("moduleoutput", 11, juce::ValueTree ("c"), nullptr, nullptr);
        for (auto* c : { input.get(), output.get() })
        {
            c->sampleRate = rate;
            c->updateModel();
            c->reset();
        }
        output->connectInput (static_cast<jcCircuit<float>*> (input.get())->getOutputPin (0), "In");
        inEntry = input->getKernel (true);
        outEntry = output->getKernel (true);
        signal = testSequence (2.0, 5);
        left.resize (block);
        right.resize (block);
    }

    void loadProfile()
    {
        auto& matcher = rig->core().getMatcher();
        jbuffer<double> flat (8192), tilt (8192);
        for (int k = 0; k < 8192; ++k)
        {
            flat[k] = 1.0;
            tilt[k] = 1.0 / std::sqrt (std::max (k * rate / 16384.0, 20.0) / 1000.0);
        }
        matcher.setSource (spectrumprofile::fromResponse (rate, flat));
        matcher.setTarget (spectrumprofile::fromResponse (rate, tilt));
        matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
        matcher.setEnabled (true);
        // The module fetches the routine again, now the profile's.
        rig->core().setSequenceState (vexil::stateReady);
    }

    SharedFolder shared;
    std::unique_ptr<Rig<vexil_profiler_v3<float>>> rig;
    std::unique_ptr<II_circuit> input, output;
    qv::SampleEntry inEntry, outEntry;
    std::vector<float> signal, left, right;
    size_t at = 0;
};

void BM_VexilProfilerState (benchmark::State& state)
{
    Bench b;
    auto& core = b.rig->core();
    const int which = int (state.range (0));
    if (which == 1 || which == 4)
        b.loadProfile();
    if (which >= 2)
        core.startTestSequence (false, false);
    const int states[] = { vexil::stateReady, vexil::stateReady, vexil::stateMeasuringResponse,
                           vexil::stateMeasuringDynamics, vexil::stateRenderingDemo };
    const auto arm = [&] {
        if (core.getState() != states[which])
        {
            if (which >= 2)
                core.startTestSequence (false, false);
            core.setSequenceState (states[which]);
        }
    };
    arm();
    if ((which == 1 || which == 4) != core.isProfileActive())
    {
        state.SkipWithError ("the profile is not where it should be");
        return;
    }

    float sink = 0.0f;
    const auto t = qvbench::timePairTotals (
        state, block,
        [&] {
            arm();
            for (int i = 0; i < block; ++i)
            {
                b.left[size_t (i)] = b.right[size_t (i)] = b.signal[b.at];
                b.at = (b.at + 1) % b.signal.size();
            }
        },
        [&] {
            for (int i = 0; i < block; ++i)
                sink += b.rig->step (b.left[size_t (i)]);
        },
        [&] {
            b.input->setBlockBuffers (b.left.data(), b.right.data());
            b.output->setBlockBuffers (b.left.data(), b.right.data());
            for (int i = 0; i < block; ++i)
            {
                b.inEntry();
                b.outEntry();
            }
        });
    benchmark::DoNotOptimize (sink);
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["module_io_ns_per_sample"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_module_io"] = t.oursSeconds / t.referenceSeconds;
    }
}
BENCHMARK (BM_VexilProfilerState)->DenseRange (0, 4)->UseManualTime()->Unit (benchmark::kMicrosecond);

void BM_VexilRecordingToSavedProfile (benchmark::State& state)
{
    using clock = std::chrono::steady_clock;
    Bench b;
    auto& core = b.rig->core();
    auto& matcher = core.getMatcher();
    const auto recording = testSequence (12.0, 9);
    double toProfile = 0.0, measuring = 0.0;
    int64_t runs = 0;
    for (auto _ : state)
    {
        core.startTestSequence (false, false);
        {
            const juce::ScopedLock lock (matcher.getLock());
            for (float x : recording)
                matcher.getTarget()->addSample (std::tanh (x));
        }
        core.setSequenceState (vexil::stateMeasuringResponse);
        const auto t0 = clock::now();
        size_t i = 0;
        while (core.getState() == vexil::stateMeasuringResponse)
        {
            b.rig->step (b.signal[i]);
            i = (i + 1) % b.signal.size();
        }
        const auto t1 = clock::now();
        b.rig->circuit->setParameter ("vexilprofiler_test_software", "Next");
        juce::MemoryBlock saved;
        b.rig->circuit->getBinaryState (saved);
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        if (saved.getSize() == 0)
        {
            state.SkipWithError ("no profile");
            return;
        }
        const double a = std::chrono::duration<double> (t2 - t1).count();
        state.SetIterationTime (a);
        toProfile += a;
        measuring += std::chrono::duration<double> (t1 - t0).count();
        ++runs;
        core.endSequence (true);
    }
    if (runs > 0)
    {
        state.counters["ms_to_profile"] = toProfile * 1e3 / double (runs);
        state.counters["measuring_ms"] = measuring * 1e3 / double (runs);
        state.counters["ratio_vs_measuring"] = toProfile / measuring;
    }
}
BENCHMARK (BM_VexilRecordingToSavedProfile)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
