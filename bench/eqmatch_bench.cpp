// EQ matching per block at 48 kHz beside the module's own input and output
// in the same run: a network of only the module input and output (the
// harness's cost), and the same with vexil_profiler_v2 between them, idle
// (no match: the signal passes), playing a match, and recording a profile.
//
//   BM_ModuleThru         moduleinput -> moduleoutput
//   BM_EqMatch/idle       ... -> vexil_profiler_v2 (transform off) -> ...
//   BM_EqMatch/playing    the same with a match of two recorded profiles on
//   BM_EqMatch/recording  recording the source (try-lock and chunk copies)
//
// Each reports ns_per_sample; the EQ ones also vs_thru, their time over the
// thru network's from this run.

#include "bench/modulebench.h"
#include "presets/sharedfolder.h"
#include "profiling/frequencymatcher.h"
#include "profiling/profileplayer.h"
#include "profiling/vexilprofilerv2.h"
#include "tests/support/buildpaths.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace
{
using modulebench::kBlock;
using modulebench::kRate;

const char* const kEqNetwork =
    "<circuitnetwork>"
    "<circuit stockname=\"moduleinput\" SUID=\"1\"><nodemap MODULEINPUT=\"guitar\"/></circuit>"
    "<circuit stockname=\"vexil_profiler_v2\" SUID=\"2\"><nodemap In=\"guitar\" Out=\"eq\"/></circuit>"
    "<circuit stockname=\"moduleoutput\" SUID=\"3\"><nodemap MODULEOUTPUT=\"eq\"/></circuit>"
    "</circuitnetwork>";

// The matcher reads its settings from the shared data folder: the shipped
// ones, in a folder of the benchmark's own.
struct BenchSharedFolder
{
    juce::TemporaryFile folder;
    BenchSharedFolder()
    {
        const auto root = folder.getFile();
        root.createDirectory();
        juce::File (qvtest::sourcePath() + "/data/Q5_vexil.xml").copyFileTo (root.getChildFile ("Q5_vexil.xml"));
        sharedFolderPath = root.getFullPathName();
    }
    ~BenchSharedFolder() { folder.getFile().deleteRecursively(); }
};

const std::vector<float>& noise()
{
    static const std::vector<float> x = [] {
        std::mt19937 generator (7);
        std::uniform_real_distribution<float> d (-0.4f, 0.4f);
        std::vector<float> v (size_t (12 * kRate));
        for (auto& s : v)
            s = d (generator);
        return v;
    }();
    return x;
}

// The target of the match: the noise through a mid boost and a treble cut,
// so that the match is a real correction (a response of thousands of taps),
// not the flat one of two recordings of the same signal.
const std::vector<float>& colouredNoise()
{
    static const std::vector<float> x = [] {
        using Coefficients = juce::dsp::IIR::Coefficients<float>;
        juce::dsp::IIR::Filter<float> mid (Coefficients::makePeakFilter (kRate, 1200.0f, 0.9f, 2.5f));
        juce::dsp::IIR::Filter<float> treble (Coefficients::makeHighShelf (kRate, 5000.0f, 0.7f, 0.3f));
        std::vector<float> v = noise();
        for (auto& s : v)
            s = treble.processSample (mid.processSample (s));
        return v;
    }();
    return x;
}

std::atomic<double> thruNsPerSample { 0.0 };

double timeBlocks (benchmark::State& state, qv::NetrunModule& module)
{
    modulebench::player p { noise() };
    double seconds = 0.0;
    long samples = 0;
    for (auto _ : state)
    {
        const double s = p.block (module, false);
        state.SetIterationTime (s);
        seconds += s;
        samples += kBlock;
    }
    if (! p.finite)
        state.SkipWithError ("the module played a value that is not finite");
    state.SetItemsProcessed (samples);
    return samples > 0 ? seconds * 1e9 / double (samples) : 0.0;
}

void BM_ModuleThru (benchmark::State& state)
{
    qv::NetrunModule module ("thru");
    module.loadCircuitNetwork (*juce::parseXML (modulebench::kThru));
    module.prepare (kRate, kBlock);
    const double ns = timeBlocks (state, module);
    thruNsPerSample.store (ns);
    state.counters["ns_per_sample"] = ns;
}
BENCHMARK (BM_ModuleThru)->UseManualTime();

// Plays the noise through the module until the circuit is back in process
// mode, polling the progress as the panel does.
void recordProfile (qv::NetrunModule& module, vexil_profiler_v2<float>& eq, const char* command,
                    const std::vector<float>& signal)
{
    eq.addParameter (command, 1, true);
    eq.setParameter (command, 1);
    modulebench::player p { signal };
    for (int guard = 0; eq.getMode() != 1 && guard < 20000; ++guard)
    {
        p.block (module, false);
        eq.getStoredValue ("fProfilingProgress");
    }
}

void BM_EqMatch (benchmark::State& state, int variant)
{
    static BenchSharedFolder shared;
    qv::NetrunModule module ("eq match");
    module.loadCircuitNetwork (*juce::parseXML (kEqNetwork));
    module.prepare (kRate, kBlock);
    auto* eq = dynamic_cast<vexil_profiler_v2<float>*> (module.findCircuit (2));
    if (eq == nullptr)
    {
        state.SkipWithError ("vexil_profiler_v2 is not registered");
        return;
    }
    if (variant == 1)
    {
        recordProfile (module, *eq, "iModeSource", noise());
        recordProfile (module, *eq, "iModeTarget", colouredNoise());
        eq->addParameter ("iIsTransformEnabled", 1, true);
        eq->setParameter ("iIsTransformEnabled", 1);
        if (! eq->isTransformEnabled())
        {
            state.SkipWithError ("no match to play");
            return;
        }
        {
            auto& matcher = eq->getMatcher();
            const juce::ScopedLock guard (matcher.getLock());
            state.counters["response_taps"] = double (matcher.getPlayer()->getImpulseResponse().getSize());
        }
    }
    else if (variant == 2)
    {
        eq->addParameter ("iModeSource", 1, true);
        eq->setParameter ("iModeSource", 1);
    }

    const double ns = timeBlocks (state, module);
    state.counters["ns_per_sample"] = ns;
    const double thru = thruNsPerSample.load();
    if (thru > 0.0)
        state.counters["vs_thru"] = ns / thru;
}
BENCHMARK_CAPTURE (BM_EqMatch, idle, 0)->UseManualTime();
BENCHMARK_CAPTURE (BM_EqMatch, playing, 1)->UseManualTime();
// Nothing polls the progress while the blocks are timed, so the recording
// never ends; past its ten seconds the chunks are measured and dropped.
BENCHMARK_CAPTURE (BM_EqMatch, recording, 2)->UseManualTime();
} // namespace
