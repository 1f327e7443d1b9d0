// The clone model's frequency-matching FIR: a 65536-point minimum-phase
// design against one forward transform of that size (the design runs three),
// and the per-sample convolution at the full 2048 taps, plain and while
// morphing, against a JUCE biquad over the same samples.
#include "bench/bench_pair.h"
#include "bench/besidebiquad.h"
#include "clones/fourieranalyser.h"
#include "clones/freqmatchfir.h"

#include <benchmark/benchmark.h>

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

template <typename T>
void convolutionAgainstBiquad (benchmark::State& state)
{
    const bool morphing = state.range (0) != 0;
    std::vector<kvtTG::MorphEntry<T>> entries (2);
    for (std::size_t e = 0; e < entries.size(); ++e)
    {
        auto& taps = entries[e].params.preDistTaps;
        taps.resize (2048);
        for (std::size_t k = 0; k < taps.size(); ++k)
            taps[k] = T (std::exp (-double (k) / (200.0 + 100.0 * e)) * 0.01);
    }
    kvtTG::FreqMatchFIR<T> fir;
    fir.prepare (T (48000), false);
    fir.attach (&entries, 0);
    fir.selectPair (0, 1);
    fir.setPosition (T (0.3));
    fir.setMorphingEnabled (morphing);

    const auto in = besidebiquad::noise (4096);
    std::vector<T> out (in.size());
    besidebiquad::time (state, 48000.0, in, [&] (const std::vector<float>& x) {
        for (std::size_t i = 0; i < x.size(); ++i)
            out[i] = fir.processAudioSample (T (x[i]));
        benchmark::DoNotOptimize (out.data());
    });
}
} // namespace

BENCHMARK_TEMPLATE (designAgainstOneTransform, float)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (designAgainstOneTransform, double)->Arg (0)->Arg (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_TEMPLATE (convolutionAgainstBiquad, float)->Arg (0)->Arg (1)->UseManualTime();
BENCHMARK_TEMPLATE (convolutionAgainstBiquad, double)->Arg (0)->Arg (1)->UseManualTime();
