// The clone model's frequency-matching FIR: a 65536-point minimum-phase
// design against one forward transform of that size (the design runs three),
// and the per-sample convolution at the full 2048 taps, plain and while
// morphing, against a JUCE biquad over the same samples (the float form runs
// partitioned, the double form directly).
//
// partitionedAgainstDirect<float>/<morphing>: the float FIR (64-tap head,
// partitioned tail) beside a direct 2048-tap dot product over a mirrored
// ring (the plain form of the same convolution, two dot products while
// morphing) and a JUCE biquad, all three in one iteration on one signal.
// Counters: ns_per_sample, direct_ns_per_sample, biquad_ns_per_sample,
// ratio_vs_direct, ratio_vs_biquad and realtime_factor at 48 kHz.
#include "bench/bench_pair.h"
#include "bench/besidebiquad.h"
#include "clones/fourieranalyser.h"
#include "clones/freqmatchfir.h"

#include <benchmark/benchmark.h>

#include <eigen3/Eigen/Core>
#include <juce_dsp/juce_dsp.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace
{
template <typename T>
std::vector<kvtTG::ResponsePoint<T>> cabinetLikeTarget()
{
    // Sixty points of a speaker-like curve: a low-end rise, a presence bump
    // and a steep top.
    std::vector<kvtTG::ResponsePoint<T>> pts;
    for (int i = 0; i < 60; ++i)
    {
        const double f = 40.0 * std::pow (2.0, i / 6.0);
        kvtTG::ResponsePoint<T> p;
        p.frequency = T (f);
        p.gainDb = T (-6.0 * std::exp (-f / 100.0) + 4.0 * std::exp (-std::pow (std::log (f / 2500.0), 2) * 4.0)
                      - 18.0 * (f > 5000.0 ? std::log2 (f / 5000.0) : 0.0));
        pts.push_back (p);
    }
    return pts;
}

template <typename T>
void designAgainstOneTransform (benchmark::State& state)
{
    const bool linearGrid = state.range (0) != 0;
    kvtTG::FreqMatchFIR<T> fir;
    fir.prepare (T (48000), true);
    fir.setTargetResponse (cabinetLikeTarget<T>(), true, true);

    const std::uint32_t n = 65536;
    kvtTG::FourierAnalyser<T> fft;
    fft.setup (T (48000), n, 7, false);
    std::vector<T> re (n), im (n), outRe (n), outIm (n);
    for (std::uint32_t i = 0; i < n; ++i)
        re[i] = T (std::sin (0.001 * i));

    const auto t = qvbench::timePairTotals (
        state, 1, [] {}, [&] { fir.setupFreqSampFIR (2048, linearGrid ? 10 : 0); benchmark::DoNotOptimize (fir.taps.data()); },
        [&] {
            fft.transform (false, re.data(), im.data(), outRe.data(), outIm.data(), T (1));
            benchmark::DoNotOptimize (outRe.data());
        });
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["design_ms"] = t.oursSeconds * 1e3 / double (t.items);
        state.counters["fft65536_ms"] = t.referenceSeconds * 1e3 / double (t.items);
        state.counters["ratio_vs_fft"] = t.oursSeconds / t.referenceSeconds;
    }
}

// The second argument is the rate: above 96 kHz the filters hold more taps,
// so that a 48 kHz kernel keeps its length in time (4096 at 192 kHz).
template <typename T>
void convolutionAgainstBiquad (benchmark::State& state)
{
    const bool morphing = state.range (0) != 0;
    const double rate = double (state.range (1));
    const std::size_t length = rate > 96000.0 ? 4096 : 2048;
    std::vector<kvtTG::MorphEntry<T>> entries (2);
    for (std::size_t e = 0; e < entries.size(); ++e)
    {
        auto& taps = entries[e].params.preDistTaps;
        taps.resize (length);
        for (std::size_t k = 0; k < taps.size(); ++k)
            taps[k] = T (std::exp (-double (k) / (200.0 + 100.0 * e)) * 0.01);
    }
    kvtTG::FreqMatchFIR<T> fir;
    fir.prepare (T (rate), false);
    fir.attach (&entries, 0);
    fir.selectPair (0, 1);
    fir.setPosition (T (0.3));
    fir.setMorphingEnabled (morphing);
    state.counters["taps"] = double (length);

    const auto in = besidebiquad::noise (4096);
    std::vector<T> out (in.size());
    besidebiquad::time (state, rate, in, [&] (const std::vector<float>& x) {
        for (std::size_t i = 0; i < x.size(); ++i)
            out[i] = fir.processAudioSample (T (x[i]));
        benchmark::DoNotOptimize (out.data());
    });
}

// The direct form: newest sample first in a ring kept twice over, so every
// dot product meets one contiguous run.
struct DirectFir
{
    static constexpr int ring = 2048;
    std::vector<float> delay = std::vector<float> (2 * ring, 0.0f);
    int write = 0;

    float process (float x, const float* a, const float* b, float w, bool morphing, int n) noexcept
    {
        write = (write - 1) & (ring - 1);
        delay[size_t (write)] = x;
        delay[size_t (write + ring)] = x;
        using Vector = Eigen::Matrix<float, Eigen::Dynamic, 1>;
        const Eigen::Map<const Vector> h (delay.data() + write, n);
        const float s = Eigen::Map<const Vector> (a, n).dot (h);
        if (! morphing)
            return s;
        return (1.0f - w) * s + w * Eigen::Map<const Vector> (b, n).dot (h);
    }
};

void partitionedAgainstDirect (benchmark::State& state)
{
    const bool morphing = state.range (0) != 0;
    constexpr int taps = 2048;
    std::vector<kvtTG::MorphEntry<float>> entries (2);
    for (std::size_t e = 0; e < entries.size(); ++e)
    {
        auto& t = entries[e].params.preDistTaps;
        t.resize (taps);
        for (std::size_t k = 0; k < t.size(); ++k)
            t[k] = float (std::exp (-double (k) / (200.0 + 100.0 * e)) * 0.01);
    }
    kvtTG::FreqMatchFIR<float> fir;
    fir.prepare (48000.0f, false);
    fir.attach (&entries, 0);
    fir.selectPair (0, 1);
    fir.setPosition (0.3f);
    fir.setMorphingEnabled (morphing);
    if (! fir.convolver.tail.active())
    {
        state.SkipWithError ("the FIR did not run partitioned");
        return;
    }
    DirectFir direct;
    const float* a = fir.convolver.setA;
    const float* b = fir.convolver.setB;
    juce::dsp::IIR::Filter<float> biquad (juce::dsp::IIR::Coefficients<float>::makeLowPass (48000.0, 5000.0f));

    const auto in = besidebiquad::noise (4096);
    std::vector<float> out (in.size()), ref (in.size()), bq (in.size());
    using clock = std::chrono::steady_clock;
    double ours = 0, plain = 0, iir = 0;
    long samples = 0;
    for (auto _ : state)
    {
        const auto t0 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
            out[i] = fir.processAudioSample (in[i]);
        benchmark::DoNotOptimize (out.data());
        const auto t1 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
            ref[i] = direct.process (in[i], a, b, 0.3f, morphing, taps);
        benchmark::DoNotOptimize (ref.data());
        const auto t2 = clock::now();
        for (std::size_t i = 0; i < in.size(); ++i)
            bq[i] = biquad.processSample (in[i]);
        benchmark::DoNotOptimize (bq.data());
        benchmark::ClobberMemory();
        const auto t3 = clock::now();
        const double s = std::chrono::duration<double> (t1 - t0).count();
        state.SetIterationTime (s);
        ours += s;
        plain += std::chrono::duration<double> (t2 - t1).count();
        iir += std::chrono::duration<double> (t3 - t2).count();
        samples += long (in.size());
    }
    if (samples > 0 && plain > 0 && iir > 0)
    {
        const double n = double (samples);
        state.counters["ns_per_sample"] = ours * 1e9 / n;
        state.counters["direct_ns_per_sample"] = plain * 1e9 / n;
        state.counters["biquad_ns_per_sample"] = iir * 1e9 / n;
        state.counters["ratio_vs_direct"] = ours / plain;
        state.counters["ratio_vs_biquad"] = ours / iir;
        state.counters["realtime_factor"] = n / 48000.0 / ours;
    }
}
} // namespace

BENCHMARK (partitionedAgainstDirect)->Arg (0)->Arg (1)->UseManualTime();
BENCHMARK_TEMPLATE (designAgainstOneTransform, float)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (designAgainstOneTransform, double)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (convolutionAgainstBiquad, float)->ArgsProduct ({ { 0, 1 }, { 48000, 192000 } })->UseManualTime();
BENCHMARK_TEMPLATE (convolutionAgainstBiquad, double)->ArgsProduct ({ { 0, 1 }, { 48000, 192000 } })->UseManualTime();
