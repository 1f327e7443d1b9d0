// The cloning program's processor: one audio block of its cloning path
// against the gig-mode processor without it, in the same run. The
// engine runs over the stand-in collaborators of the tests, so the figure is
// the processor's own routing and engine dispatch; a real capture unit adds
// its own cost on top.

#include "bench/bench_pair.h"
#include "hosts/tonegraft/cloningprocessor.h"
#include "presets/sharedfolder.h"
#include "tests/support/buildpaths.h"
#include "tests/tonegraft/engine/enginefakes.h"

#include <cmath>

namespace
{
kvtTG::TGEngineParts fakeParts()
{
    kvtTG::TGEngineParts parts;
    parts.firstUnit = std::make_unique<tgfakes::FakeCaptureUnit>();
    parts.secondUnit = std::make_unique<tgfakes::FakeCaptureUnit>();
    parts.makeProfiler = [] { return std::make_unique<tgfakes::FakeProfiler>(); };
    parts.cloneFiles = std::make_unique<tgfakes::FakeCloneFiles>();
    return parts;
}

std::atomic<int64_t> now { 0 };
int64_t benchClock() { return now.load(); }

// The path of one mode against mode 0, on blocks of the given length.
void cloningAgainstGig (benchmark::State& state, int mode)
{
    static const bool shared = [] {
        new juce::ScopedJuceInitialiser_GUI();
        sharedFolderPath = qvtest::binaryPath() + "/shared";
        return true;
    }();
    (void) shared;
    const int n = static_cast<int> (state.range (0));
    jAudioProcessorCloning processor (&fakeParts);
    processor.setClockForTesting (&benchClock);
    processor.prepareToPlay (48000.0, n);
    processor.setRouting (0, 1, 0, 1, 1, false);
    processor.createEngine();
    processor.setMode (mode);
    if (mode == 3)
        now += 7000000000LL;  // past the countdown: recording
    // The host processor without the cloning path, on the same blocks.
    jAudioProcessorGigEnabled gig;
    gig.prepareToPlay (48000.0, n);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    auto fill = [&] {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, 0.1f * std::sin (0.01f * (float) i));
    };
    fill();
    processor.processBlock (buffer, midi);
    const auto totals = qvbench::timePairTotals (
        state, n, fill, [&] { processor.processBlock (buffer, midi); }, [&] { gig.processBlock (buffer, midi); });
    if (totals.items > 0 && totals.referenceSeconds > 0.0)
    {
        state.counters["ns_per_sample"] = totals.oursSeconds * 1e9 / double (totals.items);
        state.counters["gig_ns_per_sample"] = totals.referenceSeconds * 1e9 / double (totals.items);
        state.counters["ratio_vs_gig"] = totals.oursSeconds / totals.referenceSeconds;
    }
}

void BM_CloningRecordingAgainstGig (benchmark::State& state) { cloningAgainstGig (state, 3); }
void BM_CloningMonitorAgainstGig (benchmark::State& state) { cloningAgainstGig (state, 1); }
} // namespace

BENCHMARK (BM_CloningRecordingAgainstGig)->Arg (256)->Arg (4096)->UseManualTime();
BENCHMARK (BM_CloningMonitorAgainstGig)->Arg (256)->Arg (4096)->UseManualTime();
