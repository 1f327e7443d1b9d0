// The clone model per sample at 48 kHz on one core, mono (one model) and
// stereo (two models, as the player runs a stereo chain), float and double,
// with the nonlinear stage oversampled (the IIR path, the clones' default)
// and direct, on the amp-like test clone; beside two references timed in the
// same iteration on the same signal: the British Crunch kernel chain
// (qvtest::kBritish) in the harness and a JUCE biquad low-pass per channel.
// Counters: those of timeDigitalAmp (bench/digitalampbench.h).
//
// BM_CloneSetup/<float|double>: preparing a model, reading the test clone's
// file image into it and its setup with every FIR design pending (three
// minimum-phase designs over 65536 points and a direct load), beside one 65536-point real FFT (juce::dsp::FFT) in the
// same iteration. Counters: ms_per_setup, fft_ms and ratio_vs_fft65536.

#include "bench/digitalampbench.h"
#include "bench/britishbench.h"
#include "bench/modulebench.h"
#include "circuits/framework/showalert.h"
#include "circuits/netlist/spicedriver.h"
#include "clones/cloneloading.h"
#include "clones/whmodela.h"
#include "engine/circuitregistryfill.h"
#include "tests/clones/clonemodelfixture.h"
#include "tests/support/ampchainnetworks.h"
#include "tools/qv-netrun/netrunmodule.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using namespace modulebench;

std::vector<float> guitarSecond()
{
    return clonefixture::guitarSignal (kRate, 1.0);
}

// Setup's design lines would run into the benchmark's table: standard
// output goes to /dev/null while a benchmark body runs, and comes back for
// the reporter.
struct QuietStdout
{
    QuietStdout()
    {
        std::fflush (stdout);
        saved = ::dup (STDOUT_FILENO);
        const int null = ::open ("/dev/null", O_WRONLY);
        if (null >= 0)
        {
            ::dup2 (null, STDOUT_FILENO);
            ::close (null);
        }
    }
    ~QuietStdout()
    {
        std::fflush (stdout);
        if (saved >= 0)
        {
            ::dup2 (saved, STDOUT_FILENO);
            ::close (saved);
        }
    }
    QuietStdout (const QuietStdout&) = delete;
    QuietStdout& operator= (const QuietStdout&) = delete;
    int saved = -1;
};

template <typename T>
std::unique_ptr<kvtTG::WHModelA<T>> cloneFor (bool oversampling)
{
    auto m = std::make_unique<kvtTG::WHModelA<T>>();
    clonefixture::playAmpClone (*m, kRate);
    m->params.oversamplingEnabled = oversampling;
    m->setup (true);
    return m;
}

template <typename T>
void BM_CloneModel (benchmark::State& state, bool oversampling, bool stereo)
{
    const QuietStdout quiet;
    British british;
    if (! british.ok)
    {
        state.SkipWithError ("the British chain did not load");
        return;
    }
    auto left = cloneFor<T> (oversampling);
    auto right = cloneFor<T> (oversampling);
    float in[2] = {};
    float out[2] = {};
    const auto kernel = [&] {
        out[0] = static_cast<float> (left->processSample (static_cast<T> (in[0])));
        if (stereo)
            out[1] = static_cast<float> (right->processSample (static_cast<T> (in[1])));
    };

    const auto signal = guitarSecond();
    player p { signal };
    player q { signal };
    warmDigitalAmp (kernel, in, p, q, *british.module, stereo);
    timeDigitalAmp (state, kernel, in, out, p, q, *british.module, stereo);
}

template <typename T>
void BM_CloneSetup (benchmark::State& state)
{
    const QuietStdout quiet;
    juce::dsp::FFT fft (16);
    std::vector<float> work (2 * 65536);
    for (size_t i = 0; i < 65536; ++i)
        work[i] = std::sin (0.001f * static_cast<float> (i));
    auto m = std::make_unique<kvtTG::WHModelA<T>>();
    const auto bytes = clonefixture::write (clonefixture::ampCloneImage());
    using clock = std::chrono::steady_clock;
    double ours = 0.0, reference = 0.0;
    long count = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        m->prepare (static_cast<T> (kRate), true);
        std::istringstream in (bytes);
        if (! kvtTG::loadCloneModel (*m, in))
        {
            state.SkipWithError ("the test clone did not load");
            return;
        }
        m->setup (false);
        benchmark::DoNotOptimize (m->preDistFIR.getTaps().data());
        const auto t1 = clock::now();
        fft.performRealOnlyForwardTransform (work.data());
        benchmark::DoNotOptimize (work.data());
        const auto t2 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (a);
        ours += a;
        reference += std::chrono::duration<double> (t2 - t1).count();
        ++count;
    }
    if (count > 0 && reference > 0.0)
    {
        state.counters["ms_per_setup"] = ours * 1e3 / static_cast<double> (count);
        state.counters["fft_ms"] = reference * 1e3 / static_cast<double> (count);
        state.counters["ratio_vs_fft65536"] = ours / reference;
    }
}
} // namespace

int main (int argc, char** argv)
{
    fillCircuitRegistry();
    for (const bool is64 : { false, true })
        for (const bool oversampling : { true, false })
            for (const bool stereo : { false, true })
            {
                const std::string name = std::string ("BM_CloneModel/") + (is64 ? "double" : "float")
                                         + (oversampling ? "/os_on" : "/os_off") + (stereo ? "/stereo" : "/mono");
                if (is64)
                    benchmark::RegisterBenchmark (name.c_str(), BM_CloneModel<double>, oversampling, stereo)->UseManualTime();
                else
                    benchmark::RegisterBenchmark (name.c_str(), BM_CloneModel<float>, oversampling, stereo)->UseManualTime();
            }
    benchmark::RegisterBenchmark ("BM_CloneSetup/float", BM_CloneSetup<float>)->UseManualTime()->Unit (benchmark::kMillisecond);
    benchmark::RegisterBenchmark ("BM_CloneSetup/double", BM_CloneSetup<double>)->UseManualTime()->Unit (benchmark::kMillisecond);
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
