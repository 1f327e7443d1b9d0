// What the test tone costs a clone's load. The player's load
// (loadCloneForPlaying) reads a clone twice, once into a model of its own
// that plays the tone at the clone's position (or each of a super clone's),
// once into the model it hands back; beside it, in the same iteration, the
// tone alone on a loaded model (cloneSoundProblem).
//
// BM_CloneLoadCheck/<clone>/<rate>: default.tg, and a super clone of the six
// bundled clones, at 48 kHz (the stored kernels installed as they are) and
// 44.1 kHz (every FIR designed). Counters: load_ms (the whole load, test
// included), tone_ms (the tone alone) and tone_share (tone_ms / load_ms).

#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "tests/support/buildpaths.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const char* const bundledNames[] = { "default.tg",         "british_crunch.tg",  "granite_bass.tg",
                                     "modern_highgain.tg", "blackface_clean.tg", "classa_chime.tg" };

juce::File bundledFile (const char* name)
{
    return qvtest::sourceDir().getChildFile ("data/clones").getChildFile (name);
}

void quietSetup()
{
    static std::FILE* null = std::fopen ("/dev/null", "w");
    kvtTG::setSetupDiagnosticStream (null);
}

std::string bundled (const char* name)
{
    juce::MemoryBlock b;
    bundledFile (name).loadFileAsData (b);
    return std::string (static_cast<const char*> (b.getData()), b.getSize());
}

const std::string& superOfSix()
{
    static const std::string bytes = [] {
        quietSetup();
        auto model = std::make_unique<kvtTG::WHModelA<float>>();
        model->prepare (48000.0f);
        for (size_t i = 0; i < std::size (bundledNames); ++i)
        {
            kvtTG::MorphEntry<float> e;
            e.filePath = bundledFile (bundledNames[i]).getFullPathName().toStdString();
            e.name = bundledNames[i];
            e.tag = static_cast<int32_t> (i);
            model->morphEntries.push_back (e);
        }
        model->buildMorph (true);
        return kvtTG::writeCloneModel (*model);
    }();
    return bytes;
}

double msSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void BM_CloneLoadCheck (benchmark::State& state, bool super, float rate)
{
    quietSetup();
    const std::string bytes = super ? superOfSix() : bundled ("default.tg");
    auto played = std::make_unique<kvtTG::WHModelA<float>>();
    auto toned = std::make_unique<kvtTG::WHModelA<float>>();
    {
        std::istringstream in (bytes);
        if (! kvtTG::loadCloneForPlaying (*toned, in, rate))
        {
            state.SkipWithError ("the clone does not load");
            return;
        }
    }
    double load = 0.0, tone = 0.0;
    for (auto _ : state)
    {
        std::istringstream in (bytes);
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (kvtTG::loadCloneForPlaying (*played, in, rate));
        load += msSince (start);
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (kvtTG::cloneSoundProblem (*toned));
        tone += msSince (start);
    }
    const double n = static_cast<double> (state.iterations());
    state.counters["load_ms"] = load / n;
    state.counters["tone_ms"] = tone / n;
    state.counters["tone_share"] = load > 0.0 ? tone / load : 0.0;
}
} // namespace

BENCHMARK_CAPTURE (BM_CloneLoadCheck, default_48k, false, 48000.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_CloneLoadCheck, default_44k1, false, 44100.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_CloneLoadCheck, super6_48k, true, 48000.0f)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_CloneLoadCheck, super6_44k1, true, 44100.0f)->Unit (benchmark::kMillisecond);
