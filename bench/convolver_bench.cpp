/*
 * Builds one synthetic impulse response per length, loads it into the project's convolver and two
 * library convolvers, and times the three in turn on the same 2048-sample signal. decayingIR and
 * input supply the data, and the Zita and Juce wrappers give the references a fixed 256-sample
 * block call. Each benchmark checks that all engines were set up before it hands three callables
 * to timeThree, which owns the clock and the counters. Engine state carries over from one
 * iteration to the next, so the signal repeats as one continuous stream.
 */
#include "circuits/convolution/convolver.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <sched.h>
#include <vector>

// One channel at 48 kHz in blocks of 256 samples, IR lengths from a short
// cabinet to a two-second room. Three engines see the same input within each
// iteration: ours, zita-convolver in its uniform mode (one partition size,
// 256, processed in the calling thread) and juce::dsp::Convolution with
// uniform partitions of 256. Items are samples; the benchmark's own time is
// ours, and ratio_vs_zita / ratio_vs_juce below 1 mean ours is faster.

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;
constexpr int blocksPerIteration = 8;

// Seeded noise under an envelope that scales with the length: halfway it is exp(-1.5), about 0.22,
// and at the end about exp(-3), 0.05, whether n is 1024 or 96000. The fixed seed gives every
// engine and every run the same taps.
std::vector<float> decayingIR (int n)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> h (static_cast<size_t> (n));
    for (int k = 0; k < n; ++k)
        h[size_t (k)] = dist (rng) * float (std::exp (-3.0 * k / n));
    return h;
}

std::vector<float> input()
{
    std::mt19937 rng (6);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> x (size_t (block * blocksPerIteration));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

class Zita
{
public:
    explicit Zita (std::vector<float>& ir)
    {
        const auto n = uint32_t (ir.size());
        // The chain stops at the first call that fails, so start_process runs only on a configured
        // convolver that holds its response. Passing block as quantum, smallest and largest
        // partition is what forces a single partition size.
        ok = conv.configure (1, 1, n, block, block, block, 0.0f) == 0
             && conv.impdata_create (0, 0, 1, ir.data(), 0, int32_t (n)) == 0
             && conv.start_process (0, SCHED_OTHER) == 0;
    }
    ~Zita()
    {
        conv.stop_process();
        conv.cleanup();
    }
    // Both pointers must cover a full block of 256 floats. The copies through the library's own
    // buffers are part of the time measured for it.
    void process (const float* in, float* out)
    {
        std::copy (in, in + block, conv.inpdata (0));
        conv.process (true);
        std::copy (conv.outdata (0), conv.outdata (0) + block, out);
    }
    bool ok = false;

private:
    Convproc conv;
};

class Juce
{
public:
    Juce (const std::vector<float>& ir, int latency) : conv (juce::dsp::Convolution::Latency { latency })
    {
        juce::AudioBuffer<float> buffer (1, int (ir.size()));
        buffer.copyFrom (0, 0, ir.data(), int (ir.size()));
        // The response is queued before prepare, which installs it before returning; loaded
        // afterwards, it would arrive from a background thread at some later block. Giving the
        // same rate in both calls avoids resampling, and without trimming the size stays equal to
        // the taps passed in.
        conv.loadImpulseResponse (std::move (buffer), rate, juce::dsp::Convolution::Stereo::no,
                                  juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
        conv.prepare ({ rate, juce::uint32 (block), 1 });
    }
    // Works in place, so the caller's samples are overwritten with the output.
    void process (float* samples)
    {
        float* channels[] = { samples };
        juce::dsp::AudioBlock<float> b (channels, 1, size_t (block));
        conv.process (juce::dsp::ProcessContextReplacing<float> (b));
    }
    int irSize() const { return conv.getCurrentIRSize(); }

private:
    juce::dsp::Convolution conv;
};

struct Totals
{
    double ours = 0.0, zita = 0.0, juce = 0.0;
    int64_t samples = 0;
};

template <class Ours, class ZitaRun, class JuceRun>
void timeThree (benchmark::State& state, Ours&& ours, ZitaRun&& zita, JuceRun&& juceRun)
{
    using clock = std::chrono::steady_clock;
    Totals t;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        ours();
        benchmark::ClobberMemory();
        const auto t1 = clock::now();
        zita();
        benchmark::ClobberMemory();
        const auto t2 = clock::now();
        juceRun();
        benchmark::ClobberMemory();
        const auto t3 = clock::now();
        const double a = std::chrono::duration<double> (t1 - t0).count();
        // Only the first engine's time is reported, so it alone decides how many iterations run;
        // the two references just lengthen the wall time.
        state.SetIterationTime (a);
        t.ours += a;
        t.zita += std::chrono::duration<double> (t2 - t1).count();
        t.juce += std::chrono::duration<double> (t3 - t2).count();
        t.samples += block * blocksPerIteration;
    }
    state.SetItemsProcessed (t.samples);
    // Guards the divisions below. As an example, 20.48 microseconds for 2048 samples gives 10 ns
    // per sample.
    if (t.samples > 0 && t.zita > 0.0 && t.juce > 0.0)
    {
        state.counters["ns_per_sample"] = t.ours * 1e9 / double (t.samples);
        state.counters["zita_ns_per_sample"] = t.zita * 1e9 / double (t.samples);
        state.counters["juce_ns_per_sample"] = t.juce * 1e9 / double (t.samples);
        state.counters["ratio_vs_zita"] = t.ours / t.zita;
        state.counters["ratio_vs_juce"] = t.ours / t.juce;
    }
}

// The uniformly partitioned Convolver, sample by sample as the circuits run
// it, against both references' 256-sample blocks.
void BM_ConvolverUniform (benchmark::State& state)
{
    const int length = int (state.range (0));
    std::vector<float> ir = decayingIR (length);
    const std::vector<float> x = input();
    std::vector<float> y (x.size()), z (x.size()), j (x.size());

    flipconvolver::Convolver ours;
    Zita zita (ir);
    Juce juceConv (ir, block);
    // JUCE's load call returns no result, so the installed size is compared with the requested
    // length instead. A mismatch would mean the engines convolve different responses and the
    // ratios mean nothing.
    if (!ours.setup (block, ir.data(), length, 0.5f, true) || !zita.ok || juceConv.irSize() != length)
    {
        state.SkipWithError ("set-up failed");
        return;
    }

    timeThree (
        state,
        [&] {
            for (size_t i = 0; i < x.size(); ++i)
                y[i] = ours.processSample (x[i]);
        },
        [&] {
            for (int b = 0; b < blocksPerIteration; ++b)
                zita.process (x.data() + b * block, z.data() + b * block);
        },
        [&] {
            // A fresh copy for every iteration, since processing in place would otherwise feed the
            // last output back in as input.
            std::copy (x.begin(), x.end(), j.begin());
            for (int b = 0; b < blocksPerIteration; ++b)
                juceConv.process (j.data() + b * block);
        });
    benchmark::DoNotOptimize (y.data());
    benchmark::DoNotOptimize (z.data());
    benchmark::DoNotOptimize (j.data());
}
// At 256 taps per partition these lengths need 4, 16, 94 and 375 partitions. UseManualTime is
// required for the SetIterationTime values to count.
BENCHMARK (BM_ConvolverUniform)->Arg (1024)->Arg (4096)->Arg (24000)->Arg (96000)->UseManualTime();

// The irconvolver without latency: a 256-tap direct head and a tail in
// blocks of 256, per sample. The references run as above (they have 256
// samples of latency, JUCE's zero-latency mode below is the like-for-like
// case); zita cannot run without latency.
void BM_IRConvolverHead256 (benchmark::State& state)
{
    const int length = int (state.range (0));
    std::vector<float> ir = decayingIR (length);
    const std::vector<float> x = input();
    std::vector<float> y (x.size()), z (x.size()), j (x.size());

    jbuffer<float> buffer (length);
    buffer.copyFrom (ir.data(), length);
    irconvolver ours;
    Zita zita (ir);
    // Latency 0 selects JUCE's zero-latency mode, where the uniform benchmark asks for a latency
    // of one block.
    Juce juceConv (ir, 0);
    if (!ours.setImpulseResponse (&buffer, nullptr, rate, false, 1024, false, true) || !zita.ok
        || juceConv.irSize() != length)
    {
        state.SkipWithError ("set-up failed");
        return;
    }

    timeThree (
        state,
        [&] {
            for (size_t i = 0; i < x.size(); ++i)
                y[i] = ours.processSample (x[i], 0);
        },
        [&] {
            for (int b = 0; b < blocksPerIteration; ++b)
                zita.process (x.data() + b * block, z.data() + b * block);
        },
        [&] {
            std::copy (x.begin(), x.end(), j.begin());
            for (int b = 0; b < blocksPerIteration; ++b)
                juceConv.process (j.data() + b * block);
        });
    benchmark::DoNotOptimize (y.data());
    benchmark::DoNotOptimize (z.data());
    benchmark::DoNotOptimize (j.data());
}
BENCHMARK (BM_IRConvolverHead256)->Arg (1024)->Arg (4096)->Arg (24000)->Arg (96000)->UseManualTime();
} // namespace
