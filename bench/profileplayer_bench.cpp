#include "bench/bench_pair.h"
#include "circuits/convolution/convolver.h"
#include "profiling/frequencymatcher.h"
#include "profiling/profileplayer.h"
#include "profiling/spectrumprofile.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The input profile matcher's processPlayer on stereo blocks of 128 and 512
// frames at 48 kHz, playing the response computed for a tilted target (about
// -3 dB per octave over a flat source). The same response also runs through
// an irconvolver set up directly, as the cabinet circuits set theirs up, in
// the same iterations. Items are frames; the benchmark's own time is the
// matcher's, and ratio_vs_direct near 1 means the matcher adds nothing to the
// convolution itself.

namespace
{
constexpr double rate = 48000.0;
constexpr int chunk = 16384;

std::unique_ptr<spectrumprofile> profile (double (*shape) (double hz))
{
    jbuffer<double> r (chunk / 2);
    for (int k = 0; k < chunk / 2; ++k)
        r[k] = shape (k * rate / chunk);
    return spectrumprofile::fromResponse (rate, r);
}

double flat (double)
{
    return 1.0;
}

double tilt (double hz)
{
    return 1.0 / std::sqrt (std::max (hz, 20.0) / 1000.0);
}

void BM_ProfilePlayerBlock (benchmark::State& state)
{
    const int frames = int (state.range (0));
    frequencymatcher matcher ("input_options");
    matcher.setSource (profile (flat));
    matcher.setTarget (profile (tilt));
    matcher.computeMatch (1.0f, 0.0f, rate, nullptr, nullptr, true, false);
    matcher.setEnabled (true);
    if (!matcher.isPlayerActive())
    {
        state.SkipWithError ("no player");
        return;
    }
    const jbuffer<float>& ir = matcher.getPlayer()->getImpulseResponse();
    const irconvolver& played = matcher.getPlayer()->getConvolver();

    irconvolver direct;
    direct.setHeadRequest (played.getHeadRequest());
    if (!direct.setImpulseResponse (&ir, nullptr, rate, true, played.getHeadRequest(), false, true))
    {
        state.SkipWithError ("direct set-up failed");
        return;
    }

    std::mt19937 rng (11);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    std::vector<float> source (size_t (frames) * 2);
    for (auto& v : source)
        v = dist (rng);
    std::vector<float> l1 (source.begin(), source.begin() + frames), r1 (source.begin() + frames, source.end());
    std::vector<float> l2 = l1, r2 = r1;

    const auto t = qvbench::timePairTotals (
        state, frames,
        [&] {
            std::copy (source.begin(), source.begin() + frames, l1.begin());
            std::copy (source.begin() + frames, source.end(), r1.begin());
            std::copy (l1.begin(), l1.end(), l2.begin());
            std::copy (r1.begin(), r1.end(), r2.begin());
        },
        [&] { matcher.processPlayer (l1.data(), r1.data(), frames, 2); },
        [&] {
            direct.processBlock (l2.data(), frames, 0);
            direct.processBlock (r2.data(), frames, 1);
        });
    benchmark::DoNotOptimize (l1.data());
    benchmark::DoNotOptimize (l2.data());
    if (t.items > 0 && t.referenceSeconds > 0.0)
    {
        state.counters["ns_per_frame"] = t.oursSeconds * 1e9 / double (t.items);
        state.counters["direct_ns_per_frame"] = t.referenceSeconds * 1e9 / double (t.items);
        state.counters["ratio_vs_direct"] = t.oursSeconds / t.referenceSeconds;
    }
    state.counters["ir_length"] = ir.getSize();
    state.counters["head_length"] = played.getHeadLength();
}
BENCHMARK (BM_ProfilePlayerBlock)->Arg (128)->Arg (512)->UseManualTime();
} // namespace
