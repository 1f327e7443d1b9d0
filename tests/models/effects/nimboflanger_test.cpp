#include "models/effects/modulation/nimboflanger.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace nimboflanger_tests
{
namespace
{

// The Nimbo flanger: registry row and parameters (the tempo before the
// note index), the knob tapers and the gains and delays they give, the comb
// of a frozen sweep measured against |cos (pi f D / fs)|, the dry and wet
// ends of the mix, and the feedback loop: ringing at the knob's end,
// bounded past it and at low rates.
namespace
{
using Knobs = std::vector<std::pair<const char*, double>>;
using Flanger = ZEPH_NimboFlanger<float>;

const auto prepared = &fxmodelchecks::preparedWith<Flanger>;

// The left output for an impulse, after `settle` samples of silence.
std::vector<double> impulseResponse (Flanger& core, size_t settle, size_t n)
{
    for (size_t i = 0; i < settle; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core.processStereo (l, r);
    }
    std::vector<double> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        y[i] = l;
    }
    return y;
}

double magnitudeAt (const std::vector<double>& h, double hz, double fs)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -2.0 * M_PI * hz / fs * double (n));
    return std::abs (sum);
}
} // namespace

TEST (NimboFlanger, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("nimboFlangerZEPH_circuit", "nimboFlangerZEPH_circuit Nimbo Flanger",
                                                 "Nimbo Flanger Circuit", "220709"),
               0);
    EXPECT_LT (effectrows::registryIndex ("nimboVibratoZEPH_circuit"), effectrows::registryIndex ("nimboFlangerZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<nimboFlangerZEPH_circuit> ("nimboFlangerZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("nimboFlangerZEPH_circuit",
                                                     { { "fLFORate", 4.0 }, { "fLFODepth", 0.15 }, { "fFeedback", 0.5 },
                                                       { "fWidth", 0.0 }, { "fMix", 0.7 }, { "iSync", 0 },
                                                       { "fTempo", 120 }, { "iSyncIndex", 10 } });
    Flanger core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fLFORate", 4.0 }, { "fLFODepth", 0.15 }, { "fFeedback", 0.5 }, { "fWidth", 0.0 },
                                       { "fMix", 0.7 }, { "iSync", 0 }, { "fTempo", 120 }, { "iSyncIndex", 10 } },
                                     true);
    // Configured for 44.1 kHz from the tapered defaults 0.0425 and 0.75:
    // base 0.742 ms, swing 1.215 ms, feedback 0.825, input 0.9296875.
    const auto& e = core.getEngine();
    EXPECT_FLOAT_EQ (core.getSettings().depth.current, 0.0425f);
    EXPECT_FLOAT_EQ (core.getSettings().feedback.current, 0.75f);
    EXPECT_NEAR (e.baseDelay / 44100.0, 0.000741764, 1e-8);
    EXPECT_NEAR (e.sweepDelay / 44100.0, 0.001214796, 1e-8);
    EXPECT_FLOAT_EQ (e.feedbackGain, 0.825f);
    EXPECT_FLOAT_EQ (e.inputGain, 0.9296875f);
    EXPECT_NEAR (e.feedbackFloor, -0.0157644, 1e-7);
    EXPECT_EQ (e.left.size(), 663u);
    EXPECT_FLOAT_EQ (e.bandCoeff, 16000.0f / 44100.0f);
}

// Piecewise linear through the points; outside the tables the knob passes.
TEST (NimboFlanger, Tapers)
{
    struct Case
    {
        float knob, depth, feedback;
    };
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },        { 0.1f, 0.02f, 0.15f },  { 0.15f, 0.0425f, 0.225f }, { 0.5f, 0.2f, 0.75f },
        { 0.75f, 0.6f, 0.835f },     { 1.0f, 1.0f, 0.92f },   { 1.2f, 1.2f, 1.2f },       { -0.3f, -0.3f, -0.3f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob);
        EXPECT_FLOAT_EQ (Flanger::depthTaper (c.knob), c.depth);
        EXPECT_FLOAT_EQ (Flanger::feedbackTaper (c.knob), c.feedback);
    }
}

// Feedback gain f x 1.1 up to 0.91 and 1 + 1.5 (f - 0.91) above; input
// 1 - 3.125 (f - 0.6)^2 from 0.6. Delays: x = (1 - depth)^2, base (0.7 x +
// 0.1) ms, swing (13.5 - 13.4 x) ms. Knobs past 0 .. 1 play as the ends.
TEST (NimboFlanger, GainsAndDelaysFromTheKnobs)
{
    struct Case
    {
        double feedback, depth;
        double feedbackGain, inputGain, baseMs, sweepMs;
    };
    const Case cases[] = {
        { 0.0, 0.0, 0.0, 1.0, 0.8, 0.1 },
        { 0.5, 0.15, 0.825, 0.9296875, 0.741764, 1.214796 },
        { 1.0, 1.0, 1.015, 0.68, 0.1, 13.5 },
        { 1.2, 1.3, 1.015, 0.68, 0.1, 13.5 },
        { -1.0, -0.5, 0.0, 1.0, 0.8, 0.1 },
        { 0.4, 0.5, 0.66, 1.0, 0.548, 4.924 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "feedback " << c.feedback << ", depth " << c.depth);
        auto core = prepared (48000.0, { { "fFeedback", c.feedback }, { "fLFODepth", c.depth } });
        impulseResponse (*core, 4, 0);
        const auto& e = core->getEngine();
        EXPECT_NEAR (e.feedbackGain, c.feedbackGain, 1e-6);
        EXPECT_NEAR (e.inputGain, c.inputGain, 1e-6);
        EXPECT_NEAR (e.baseDelay / 48.0, c.baseMs, 1e-5);
        EXPECT_NEAR (e.sweepDelay / 48.0, c.sweepMs, 1e-5);
    }
}

// A stopped LFO at phase 0 reads half the swing: at full depth 0.1 + 6.75
// ms, D = 302.085 samples at 44.1 kHz. Without feedback and at mix 0.5 the
// response is 0.5 (1 + z^-k ((1 - f) + f z^-1)) with D = k + f, the comb of
// the linear read. At 88.2 kHz the lines are read as at 44.1 kHz: the same
// comb in Hz.
TEST (NimboFlanger, CombOfAFrozenSweep)
{
    const double D = double (0.5f * (0.0135f * 44100.0f) + 0.0001f * 44100.0f);
    const double k = std::floor (D), f = D - k;
    for (const double fs : { 44100.0, 88200.0 })
    {
        SCOPED_TRACE (fs);
        // Prepared at another rate first, so the knobs and the stopped LFO
        // are taken at once at 44.1 kHz too.
        auto core = prepared (48000.0, { { "fLFORate", 0.0 }, { "fLFODepth", 1.0 }, { "fFeedback", 0.0 }, { "fMix", 0.5 } });
        impulseResponse (*core, 8, 0);
        core->prepare (float (fs));
        const auto h = impulseResponse (*core, 8, fs > 50000.0 ? 2048 : 1024);
        for (const double hz : { 50.0, 333.0, 1234.5, 3000.0, 7000.0, 12000.0 })
        {
            const std::complex<double> z = std::polar (1.0, 2.0 * M_PI * hz / 44100.0);
            const double expected = std::abs (0.5 * (1.0 + std::pow (z, -k) * ((1.0 - f) + f / z)));
            EXPECT_NEAR (magnitudeAt (h, hz, fs), expected, 1e-3) << hz;
        }
    }
}

// Mix 0 passes the input exactly; mix 1 only the delayed signal.
TEST (NimboFlanger, MixEnds)
{
    auto dry = prepared (48000.0, { { "fMix", 0.0 } });
    const auto x = fxsignals::sine (330.0, 48000.0, 4800);
    for (size_t i = 0; i < x.size(); ++i)
    {
        float l = float (x[i]), r = float (x[i]) * 0.5f;
        dry->processStereo (l, r);
        // The first three samples still play the constructor's mix.
        if (i < 3)
            continue;
        ASSERT_EQ (l, float (x[i])) << i;
        ASSERT_EQ (r, float (x[i]) * 0.5f) << i;
    }
    auto wet = prepared (48000.0, { { "fMix", 1.0 }, { "fLFORate", 0.0 }, { "fFeedback", 0.0 } });
    const auto h = impulseResponse (*wet, 8, 200);
    // The delay of depth 0.15 at phase 0: (0.742 + 0.607) ms.
    EXPECT_EQ (h[0], 0.0);
    double sum = 0.0, centroid = 0.0;
    for (size_t i = 0; i < h.size(); ++i)
        sum += h[i], centroid += double (i) * h[i];
    EXPECT_NEAR (sum, 1.0, 1e-6);
    EXPECT_NEAR (centroid / sum, (0.000741764 + 0.5 * 0.001214796) * 48000.0, 1e-3);
}

// At the knob's end (loop gain 1.015) the loop keeps ringing and stays
// bounded; a knob past it plays as the end, where unlimited it ran away.
// Every rate plays the loop as 44.1 kHz does.
TEST (NimboFlanger, FeedbackRingsAtTheEndAndStaysBounded)
{
    for (const double fs : { 48000.0, 44100.0, 22050.0, 11025.0 })
    {
        SCOPED_TRACE (fs);
        auto ring = prepared (fs, { { "fFeedback", 1.0 }, { "fMix", 1.0 } });
        auto past = prepared (fs, { { "fFeedback", 1.2 }, { "fMix", 1.0 } });
        const size_t n = size_t (3.0 * fs);
        double late = 0.0, peak = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            float l = i < 64 ? 0.5f : 0.0f, r = l;
            float l2 = l, r2 = r;
            ring->processStereo (l, r);
            past->processStereo (l2, r2);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
            ASSERT_EQ (l, l2) << i;
            ASSERT_EQ (r, r2) << i;
            peak = std::max (peak, double (std::abs (l)));
            if (i >= n - size_t (0.5 * fs))
                late += double (l) * double (l);
        }
        if (fs >= 44100.0)
        {
            EXPECT_GT (std::sqrt (late / (0.5 * fs)), 1e-3);
        }
        EXPECT_LT (peak, 20.0);
    }
}
// The ring after a burst dies away alike at every rate: 0.1 s of 220 Hz at
// depth 1 and mix 1, then the level (the peak over 50 ms) half a second
// after it, at feedback 0.8 and at the knob's end. Below 44.1 kHz the loop
// gained more than 1 at the Nyquist frequency and rang on; above it the
// lines' reads lost less of the highs and it rang longer.
TEST (NimboFlanger, RingDiesAwayAlikeAtEveryRate)
{
    auto levelAfterBurst = [] (double fs, double feedback) {
        auto core = prepared (fs, { { "fFeedback", feedback }, { "fLFODepth", 1.0 }, { "fMix", 1.0 } });
        const auto burst = size_t (0.1 * fs), from = burst + size_t (0.5 * fs), to = from + size_t (0.05 * fs);
        double peak = 0.0;
        for (size_t i = 0; i < to; ++i)
        {
            float l = i < burst ? float (0.5 * std::sin (2.0 * M_PI * 220.0 * double (i) / fs)) : 0.0f, r = l;
            core->processStereo (l, r);
            if (i >= from)
                peak = std::max (peak, double (std::abs (l)));
        }
        return 20.0 * std::log10 (peak + 1e-300);
    };
    for (const double feedback : { 0.8, 1.0 })
    {
        SCOPED_TRACE (feedback);
        const double nominal = levelAfterBurst (44100.0, feedback);
        EXPECT_LT (nominal, feedback < 1.0 ? -100.0 : -40.0);
        for (const double fs : { 22050.0, 48000.0, 96000.0 })
            EXPECT_NEAR (levelAfterBurst (fs, feedback), nominal, 3.0) << fs;
    }
}
} // namespace
} // namespace nimboflanger_tests
