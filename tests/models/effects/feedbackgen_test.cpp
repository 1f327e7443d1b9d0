// The feedback generator's settings and timing: the registry row, what each
// knob sets (by hand from the formulas), the configuration at several rates,
// the note timeline (hold, voice switch, attack), the wet path's mean, the
// running extremes above 48 kHz, and what a prepare keeps and clears.
#include "engine/circuitregistryfill.h"
#include "models/effects/pitch/feedbackgen.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace feedbackgen_tests
{
namespace
{

using namespace fxsignals;

namespace
{
template <typename T>
using Gen = ZEPH_Feedback_Gen<T>;

// A core with these knobs, prepared at fs and run on silence until every
// glide has landed (the first range glide keeps the count it started with
// at construction, interval 1: 5513 ticks, 0.46 s at 48 kHz).
template <typename T>
std::unique_ptr<Gen<T>> settled (double fs, std::initializer_list<std::pair<const char*, double>> knobs)
{
    auto g = std::make_unique<Gen<T>>();
    for (const auto& [name, value] : knobs)
        g->setParameter (name, static_cast<T> (value));
    g->prepare (static_cast<T> (fs));
    settle (*g, static_cast<size_t> (0.6 * fs));
    return g;
}

TEST (FeedbackGenRegistry, RowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("FeedbackGen_circuit", "FeedbackGen_circuit Feedback Generator",
                                                 "Feedback Gen Circuit", "220607"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<FeedbackGen_circuit> ("FeedbackGen_circuit");
    const fxmodelchecks::ParameterDefaults expected = { { "fVolume", 1.0 },   { "fMix", 0.43 },     { "fRange", 192.7 },
                                                        { "fAttack", 1500.0 }, { "fRelease", 2000.0 }, { "iMode", 0 } };
    fxmodelchecks::expectParameters (Gen<float>().getParameters(), expected, true);
    fxmodelchecks::expectParameters (Gen<double>().getParameters(), expected, true);
}

// What one knob value leaves in the engine once its glide has landed, at
// 48 kHz, by hand from the knob formulas.
TEST (FeedbackGen, KnobsSetGainsLevelStepsIntervalAndRange)
{
    constexpr double fs = 48000.0;
    const double halfPi = kPi / 2.0;
    struct Case
    {
        const char* name;
        double value;
        std::function<void (const FeedbackGenEngine<double>&)> check;
    };
    const std::vector<Case> cases = {
        { "fMix", 0.43, [&] (auto& e) { EXPECT_NEAR (e.dryGain, std::cos (0.43 * halfPi), 1e-12); EXPECT_NEAR (e.wetGain, std::sin (0.43 * halfPi), 1e-12); } },
        { "fMix", 0.0, [] (auto& e) { EXPECT_EQ (e.dryGain, 1.0); EXPECT_EQ (e.wetGain, 0.0); } },
        { "fMix", 1.0, [] (auto& e) { EXPECT_NEAR (e.dryGain, 0.0, 1e-15); EXPECT_EQ (e.wetGain, 1.0); } },
        { "fMix", 7.0, [] (auto& e) { EXPECT_NEAR (e.dryGain, 0.0, 1e-15); EXPECT_EQ (e.wetGain, 1.0); } },
        { "fVolume", 0.6, [] (auto& e) { EXPECT_NEAR (e.level, 0.5, 1e-12); } },
        { "fVolume", 0.2, [] (auto& e) { EXPECT_EQ (e.level, 0.0); } },
        { "fVolume", -3.0, [] (auto& e) { EXPECT_EQ (e.level, 0.0); } },
        { "fVolume", 1e30, [] (auto& e) { EXPECT_EQ (e.level, 1.0); } },
        { "fAttack", 1500.0, [] (auto& e) { EXPECT_NEAR (e.attackStep, 1.0 / 72000.0, 1e-18); } },
        { "fAttack", 0.0, [] (auto& e) { EXPECT_EQ (e.attackStep, 1.0); } },
        { "fAttack", 9000.0, [] (auto& e) { EXPECT_NEAR (e.attackStep, 1.0 / 240000.0, 1e-18); } },
        { "fRelease", 2000.0, [] (auto& e) { EXPECT_NEAR (e.releaseStep, -1.0 / 96000.0, 1e-18); EXPECT_NEAR (e.fastReleaseStep, -5.0 / 96000.0, 1e-18); } },
        { "fRelease", 0.0, [] (auto& e) { EXPECT_EQ (e.releaseStep, -1.0); EXPECT_EQ (e.fastReleaseStep, -5.0); } },
        { "fRelease", -1e30, [] (auto& e) { EXPECT_EQ (e.releaseStep, -1.0); } },
        { "iMode", 0.0, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.5); } },
        { "iMode", 1.0, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.3746); } },
        { "iMode", 2.9, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.3333); } },
        { "iMode", 3.0, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.25); } },
        // Outside the table: the nearer end.
        { "iMode", 256.0, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.25); } },
        { "iMode", -2.0, [] (auto& e) { EXPECT_EQ (e.intervalRatio, 0.5); } },
        { "fRange", 192.7, [&] (auto& e) { EXPECT_NEAR (e.rangeLimit, fs / 192.7, 1e-9); } },
        // Used within 20 .. 2000 Hz: a negative range can no longer make the
        // voice halving endless.
        { "fRange", -100.0, [&] (auto& e) { EXPECT_EQ (e.rangeLimit, fs / 20.0); } },
        { "fRange", 0.0, [&] (auto& e) { EXPECT_EQ (e.rangeLimit, fs / 20.0); } },
        { "fRange", 1e30, [&] (auto& e) { EXPECT_EQ (e.rangeLimit, fs / 2000.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.name << " = " << c.value);
        const auto g = settled<double> (fs, { { c.name, c.value } });
        c.check (g->getEngine (0));
    }
}

// Setting a knob to the value it holds leaves nothing pending.
TEST (FeedbackGen, AKnobSetToItsValueStartsNoUpdate)
{
    const auto g = settled<float> (48000.0, { { "fMix", 0.7 } });
    auto s = g->getSettings();
    EXPECT_FALSE (s.needsUpdate());
    g->setParameter ("fMix", 0.7f);
    g->setParameter ("iMode", 0.0f);
    s = g->getSettings();
    EXPECT_FALSE (s.needsUpdate());
    g->setParameter ("fRelease", 100.0f);
    s = g->getSettings();
    EXPECT_TRUE (s.needsUpdate());
}

// The rate-dependent constants, by hand from their formulas; the running
// extremes decay by 0.999 a sample at 48 kHz and by the same time constant
// elsewhere, below 1 at every rate.
TEST (FeedbackGen, ConfigurationFollowsTheRate)
{
    struct Case
    {
        double fs;
        int block, lag, interval;
        uint64_t analysisLength, dryLength;
    };
    for (const Case c : { Case { 22050, 4, 16, 3307, 7057, 442 }, Case { 44100, 4, 32, 6615, 14113, 883 },
                          Case { 48000, 4, 35, 7200, 15361, 961 }, Case { 96000, 8, 70, 14400, 30721, 1921 },
                          Case { 384000, 8, 280, 57600, 122881, 7681 } })
    {
        SCOPED_TRACE (c.fs);
        const auto g = settled<double> (c.fs, {});
        const auto& e = g->getEngine (0);
        EXPECT_EQ (e.blockSize, c.block);
        EXPECT_EQ (e.blockWeight, 1.0 / c.block);
        EXPECT_EQ (e.correlationLag, c.lag);
        EXPECT_EQ (e.analysisInterval, c.interval);
        EXPECT_EQ (e.analysis.size(), c.analysisLength);
        EXPECT_EQ (e.dryLine.size(), c.dryLength);
        EXPECT_NEAR (e.holdLength, 0.3 * c.fs, 1e-9);
        EXPECT_NEAR (e.extremeDecay, std::pow (0.999, 48000.0 / c.fs), 1e-15);
        EXPECT_LT (e.extremeDecay, 1.0);
        EXPECT_NEAR (e.levelRise, std::pow (0.1, 5000.0 / c.fs), 1e-15);
        // The 1 kHz analysis kernel, centre and first tap.
        const double w = 2.0 * kPi * 1000.0 / c.fs;
        ASSERT_EQ (e.fir.halfKernel.size(), 21u);
        EXPECT_NEAR (e.fir.halfKernel[20], w / kPi, 1e-12);
        EXPECT_NEAR (e.fir.halfKernel[0], std::sin (-20.0 * w) / (-20.0 * kPi), 1e-12);
    }
}

// A note after silence: silence plays (next to) nothing; the onset closes
// the gate and switches to the other voice, which stays silent through the
// whole hold (0.3 s after the last onset) and then rises over fAttack.
// Two notes 0.1 s apart switch once, the hold running from the second.
TEST (FeedbackGen, ANoteHoldsThenTheOtherVoiceRisesOverTheAttack)
{
    constexpr double fs = 48000.0;
    const size_t first = size_t (0.5 * fs);
    for (const double gap : { 0.0, 0.1 })
    {
        SCOPED_TRACE (gap);
        // A softer first note, so that the second one stands out of the
        // slope the detector has just seen.
        auto x = pluck (110.0, fs, size_t (1.5 * fs), gap > 0.0 ? 0.1 : 0.5, first);
        if (gap > 0.0)
        {
            const auto second = pluck (146.8, fs, x.size(), 0.5, first + size_t (gap * fs), 3);
            for (size_t i = 0; i < x.size(); ++i)
                x[i] += second[i];
        }
        const auto g = settled<double> (fs, { { "fMix", 1.0 }, { "fAttack", 200.0 } });
        const auto& e = g->getEngine (0);
        const int before = e.selected;
        size_t closed = 0, opened = 0;
        int switches = 0;
        double heldEnvelope = 0.0, quietOut = 0.0;
        std::vector<double> envelope (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            const int wasSelected = e.selected;
            double v = x[i];
            g->processMono (v);
            switches += e.selected != wasSelected;
            if (i < first)
                quietOut = std::max (quietOut, std::abs (v));
            if (closed == 0 && e.gate == 0)
                closed = i;
            if (closed != 0 && opened == 0 && e.gate == 1)
                opened = i;
            envelope[i] = e.voices[size_t (e.selected)].envelope;
            if (closed != 0 && opened == 0)
                heldEnvelope = std::max (heldEnvelope, envelope[i]);
        }
        EXPECT_LT (quietOut, 1e-8);
        EXPECT_NEAR (double (closed), double (first), 0.002 * fs);
        EXPECT_EQ (switches, 1);
        EXPECT_NE (e.selected, before);
        const double lastNote = double (first) + gap * fs;
        EXPECT_GE (double (opened), lastNote + 0.3 * fs);
        EXPECT_LT (double (opened), lastNote + 0.4 * fs);
        EXPECT_EQ (heldEnvelope, 0.0);
        // One attack step a sample from the sample the gate opens.
        const double step = 1.0 / (0.2 * fs);
        EXPECT_NEAR (envelope[opened + size_t (0.1 * fs)], (0.1 * fs + 1.0) * step, 1e-9);
        EXPECT_EQ (envelope[opened + size_t (0.2 * fs)], 1.0);
    }
}

// The tone carries no DC: over the attack ramp the wet path's mean is a
// small fraction (what partial periods leave) of what a constant offset of 0.05 under the envelope would
// give (which is what thumps as the envelope moves).
TEST (FeedbackGen, TheWetPathHasNoMeanWhileItsEnvelopeRamps)
{
    constexpr double fs = 48000.0;
    for (const double hz : { 110.0, 196.0 })
    {
        SCOPED_TRACE (hz);
        const auto g = settled<double> (fs, { { "fMix", 1.0 }, { "fAttack", 1000.0 } });
        const auto& e = g->getEngine (0);
        const auto x = pluck (hz, fs, size_t (1.5 * fs));
        double sum = 0.0, offsetSum = 0.0;
        size_t n = 0;
        for (const double s : x)
        {
            double v = s;
            g->processMono (v);
            const double env = e.voices[size_t (e.selected)].envelope;
            if (env > 0.0 && env < 1.0)
            {
                sum += v;
                offsetSum += 0.05 * env * env;
                ++n;
            }
        }
        ASSERT_GT (n, size_t (0.5 * fs));
        EXPECT_LT (std::abs (sum), 0.01 * offsetSum);
    }
}

// Above 48 kHz the running extremes stay bounded and the cycle counter
// keeps measuring cycle spans.
TEST (FeedbackGen, CycleCounterMeasuresAtHighRates)
{
    for (const double fs : { 88200.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (fs);
        const auto g = settled<float> (fs, {});
        const auto& e = g->getEngine (0);
        double top = 0.0;
        runMono (*g, pluck (110.0, fs, size_t (fs)), [&] { top = std::max (top, double (e.runningMax)); });
        EXPECT_TRUE (std::isfinite (top));
        EXPECT_LT (top, 1e3);
        EXPECT_GT (e.cycleSpan, e.shortestCycleSpan);
        EXPECT_LE (e.cycleSpan, e.cycleWindow);
    }
}

// A prepare, at the rate applied or another, clears the signal: with fMix 0
// the output is the input from the first sample on (no fade from a late,
// cleared tap of the dry line). At the same rate the interval, level, range
// and steps stay as set.
TEST (FeedbackGen, PrepareClearsTheSignalAndKeepsTheSettings)
{
    constexpr double fs = 48000.0;
    for (const double again : { fs, 96000.0 })
    {
        SCOPED_TRACE (again);
        const auto g = settled<float> (fs, { { "fMix", 0.0 }, { "iMode", 2.0 }, { "fVolume", 0.6 }, { "fRange", 300.0 }, { "fAttack", 10.0 } });
        runMono (*g, pluck (110.0, fs, size_t (0.5 * fs)));
        const auto before = g->getEngine (0);
        g->prepare (float (again));
        const auto x = pluck (196.0, again, size_t (0.1 * again));
        const auto y = runMono (*g, x);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ (y[i], double (float (x[i]))) << i;
        const auto& e = g->getEngine (0);
        EXPECT_EQ (e.intervalRatio, 0.3333f);
        if (again == fs)
        {
            EXPECT_EQ (e.level, before.level);
            EXPECT_EQ (e.rangeLimit, before.rangeLimit);
            EXPECT_EQ (e.attackStep, before.attackStep);
            EXPECT_EQ (e.releaseStep, before.releaseStep);
        }
        else
            EXPECT_NEAR (e.rangeLimit, 96000.0 / 300.0, 1e-3);
    }
}

// What the left engine takes while only it plays (mono) reaches the right
// one by the first stereo sample after: a new rate from a prepare, or new
// knobs, whichever came, with no knob moved once stereo plays.
TEST (FeedbackGen, RightEngineFollowsWhatTheLeftTookInMono)
{
    for (const double again : { 96000.0, 48000.0 })
    {
        SCOPED_TRACE (again);
        const auto g = settled<float> (48000.0, {});
        float l = 0.0f, r = 0.0f;
        g->processStereo (l, r);
        g->prepare (float (again));
        g->setParameter ("iMode", 3.0f);
        g->setParameter ("fMix", 0.9f);
        g->setParameter ("fRange", 400.0f);
        g->setParameter ("fAttack", 20.0f);
        runMono (*g, pluck (110.0, again, size_t (0.6 * again)));
        l = r = 0.0f;
        g->processStereo (l, r);
        const auto& a = g->getEngine (0);
        const auto& b = g->getEngine (1);
        EXPECT_EQ (a.sampleRate, float (again));
        EXPECT_EQ (b.sampleRate, a.sampleRate);
        EXPECT_EQ (b.analysis.size(), a.analysis.size());
        EXPECT_EQ (b.dryLine.size(), a.dryLine.size());
        EXPECT_EQ (b.correlationLag, a.correlationLag);
        EXPECT_EQ (b.holdLength, a.holdLength);
        EXPECT_EQ (b.intervalRatio, a.intervalRatio);
        EXPECT_EQ (b.rangeLimit, a.rangeLimit);
        EXPECT_EQ (b.attackStep, a.attackStep);
        EXPECT_EQ (b.level, a.level);
        EXPECT_EQ (b.dryGain, a.dryGain);
        EXPECT_EQ (b.wetGain, a.wetGain);
        EXPECT_EQ (b.requestedDryDelay, a.requestedDryDelay);
    }
}
} // namespace
} // namespace
} // namespace feedbackgen_tests
