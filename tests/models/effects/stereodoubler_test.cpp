#include "models/effects/modulation/stereodoubler.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace stereodoubler_tests
{
namespace
{

// The stereo doubler: registry row and parameters, the width's end points,
// the spread of the random delays against the exponent, the hold and fade
// counts of every draw, the separation's limits (also across a rate
// change), stereo as mono of the average, and doublers running on two
// threads at once.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;

template <typename T>
const auto preparedCore = &fxmodelchecks::preparedWith<ZEPH_StereoDoubler<T>>;

// The delays drawn over n samples of noise, each with the hold it started.
template <typename T>
void drawDelays (ZEPH_StereoDoubler<T>& core, size_t n, std::vector<double>& delays, std::vector<int>& holds)
{
    const auto& e = core.getEngine();
    int lastHold = 0;
    for (size_t i = 0; i < n; ++i)
    {
        T v = T (0.1) * std::sin (T (0.01) * T (i));
        core.processMono (v);
        // The draw of the first samples is still the one of the rate before
        // prepare's, which the first control tick clears.
        if (i >= 4 && e.holdCount > lastHold)
        {
            delays.push_back (double (e.pendingDelay));
            holds.push_back (e.holdCount + 1);
            EXPECT_EQ (e.fadeRemaining, e.fadeLength - 1);
        }
        lastHold = e.holdCount;
    }
}
} // namespace

TEST (StereoDoubler, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("StDoubler_circuit", "StDoubler_circuit Stereo Doubler",
                                                 "Stereo Doubler Circuit", "220906"),
               0);
    EXPECT_LT (effectrows::registryIndex ("warpDelayZEPH_circuit"), effectrows::registryIndex ("StDoubler_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<StDoubler_circuit> ("StDoubler_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("StDoubler_circuit",
                                                     { { "fIntensity", 0.8 }, { "fSeparation", 30.0 }, { "fWidth", 0.75 } });
    ZEPH_StereoDoubler<double> core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.line.size(), size_t (8821));
    EXPECT_EQ (e.fadeLength, 5512);
    EXPECT_NEAR (e.maxDelay, 1323.0, 1e-9);
    EXPECT_NEAR (e.outputGains.dryGain, std::cos (0.75 * M_PI / 2), 1e-12);
}

// Width 0 is the dry signal exactly; width 1 the delayed copy only, whose
// delays stay within the separation.
TEST (StereoDoubler, WidthEndsAndDelayedCopy)
{
    auto dry = preparedCore<float> (48000, { { "fWidth", 0.0 } });
    for (int i = 0; i < 4; ++i)
    {
        float v = 0.0f;
        dry->processMono (v);
    }
    for (int i = 0; i < 48000; ++i)
    {
        const float x = 0.3f * std::sin (0.02f * float (i));
        float v = x;
        dry->processMono (v);
        ASSERT_EQ (v, x) << i;
    }

    // A unit step through width 1: the copy is the step delayed, so it is 0
    // before the step, and 1 once every tap lies after it.
    auto wet = preparedCore<double> (48000, { { "fWidth", 1.0 }, { "fSeparation", 10.0 }, { "fIntensity", 1.0 } });
    for (int i = 0; i < 24000; ++i)
    {
        double v = 0.0;
        wet->processMono (v);
        ASSERT_NEAR (v, 0.0, 1e-12);
    }
    for (int i = 0; i < 48000; ++i)
    {
        double v = 1.0;
        const auto& e = wet->getEngine();
        const bool settled = e.fadeRemaining == 0 && e.holdCount > 0;
        wet->processMono (v);
        ASSERT_LE (e.pendingDelay, 480u);
        if (i > 480 && settled)
        {
            ASSERT_NEAR (v, 1.0, 1e-7) << i;
        }
    }
}

// exponent = 999 |0.01 + 0.99 i - 1|^10 + 1; a delay is maxDelay u^exponent
// with u uniform, so its mean is maxDelay / (exponent + 1). Every draw holds
// N .. 2N samples (N = 125 ms) and starts a fade of N.
TEST (StereoDoubler, DelaySpreadAndHolds)
{
    struct Case
    {
        double intensity, exponent;
    };
    for (const Case& k : std::vector<Case> { { 1.0, 1.0 },
                                             { 0.8, 999.0 * std::pow (0.198, 10.0) + 1.0 },
                                             { 0.5, 999.0 * std::pow (0.495, 10.0) + 1.0 },
                                             { 0.0, 999.0 * std::pow (0.99, 10.0) + 1.0 } })
    {
        SCOPED_TRACE (k.intensity);
        auto core = preparedCore<double> (8000, { { "fIntensity", k.intensity }, { "fSeparation", 200.0 } });
        core->setParameter ("fWidth", 0.5);
        // Every run draws another sequence; a fixed one keeps the statistics
        // below from failing on an unlucky run.
        core->getEngine().random.seed (5489u);
        std::vector<double> delays;
        std::vector<int> holds;
        drawDelays (*core, 8000 * 240, delays, holds);
        EXPECT_NEAR (core->getEngine().exponent, k.exponent, 1e-9 * k.exponent);
        ASSERT_GT (delays.size(), 1000u);
        const int n = core->getEngine().fadeLength;
        EXPECT_EQ (n, 1000);
        double mean = 0.0, holdMean = 0.0;
        for (size_t i = 0; i < delays.size(); ++i)
        {
            mean += delays[i] / double (delays.size());
            holdMean += double (holds[i]) / double (holds.size());
            ASSERT_GE (holds[i], n);
            ASSERT_LE (holds[i], 2 * n);
            ASSERT_LE (delays[i], 1600.0);
        }
        const double expected = 1600.0 / (k.exponent + 1.0);
        EXPECT_NEAR (mean, expected - 0.5, 0.1 * expected + 2.0);
        EXPECT_NEAR (holdMean, 1.5 * n, 0.05 * n);
    }
    EXPECT_NEAR (999.0 * std::pow (0.99, 10.0) + 1.0, 904.5, 0.1);
}

// The largest delay is the separation within 1 .. 200 ms; after a rate
// change to a lower rate no delay drawn before it reads beyond the new line.
TEST (StereoDoubler, SeparationLimitsAndRateChange)
{
    struct Case
    {
        double separation, maxDelay;
    };
    for (const Case& k : std::vector<Case> { { 30, 1440 }, { 0.2, 48 }, { -5, 48 }, { 1e30, 9600 } })
    {
        SCOPED_TRACE (k.separation);
        auto core = preparedCore<float> (48000, { { "fSeparation", k.separation } });
        float v = 0.0f;
        for (int i = 0; i < 4; ++i)
            core->processMono (v);
        EXPECT_FLOAT_EQ (core->getEngine().maxDelay, float (k.maxDelay));
        EXPECT_LT (core->getEngine().maxDelay, float (core->getEngine().line.size()));
    }

    auto core = preparedCore<float> (192000, { { "fSeparation", 200.0 }, { "fIntensity", 1.0 } });
    for (int i = 0; i < 100000; ++i)
    {
        float v = 0.1f;
        core->processMono (v);
    }
    core->prepare (22050.0f);
    for (int i = 0; i < 30000; ++i)
    {
        float v = 0.1f;
        core->processMono (v);
        const auto& e = core->getEngine();
        ASSERT_LT (e.currentDelay, e.line.size()) << i;
        ASSERT_LT (e.pendingDelay, e.line.size()) << i;
        ASSERT_TRUE (std::isfinite (v));
    }
}

// Stereo is the mono core on (l + r) / 2, on both sides, for generators in
// the same state.
TEST (StereoDoubler, StereoIsMonoOfTheAverage)
{
    auto stereo = preparedCore<double> (44100, {});
    auto mono = preparedCore<double> (44100, {});
    stereo->getEngine().random.seed (7);
    mono->getEngine().random.seed (7);
    const auto l = fxsignals::sine (220.0, 44100.0, 30000, 0.4);
    const auto r = fxsignals::sine (330.0, 44100.0, 30000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (*stereo, *mono, l, r);
}

// Each doubler draws from its own generator: two doublers seeded alike and
// running on separate threads at once share no state and draw the same
// sequence (unseeded, each instance drifts its own way:
// FxInstanceSeeds.TwoInstancesOfANoisyModelPlayTheirOwnNoise).
TEST (StereoDoubler, DoublersDrawIndependentlyOnTwoThreads)
{
    auto a = preparedCore<float> (48000, { { "fIntensity", 1.0 } });
    auto b = preparedCore<float> (48000, { { "fIntensity", 1.0 } });
    a->getEngine().random.seed (11);
    b->getEngine().random.seed (11);
    std::vector<double> da, db;
    std::vector<int> ha, hb;
    std::thread ta ([&] { drawDelays (*a, 48000 * 10, da, ha); });
    std::thread tb ([&] { drawDelays (*b, 48000 * 10, db, hb); });
    ta.join();
    tb.join();
    ASSERT_GT (da.size(), 20u);
    ASSERT_GT (db.size(), 20u);
    EXPECT_EQ (da, db);
    EXPECT_EQ (ha, hb);
}

// The tail is the largest delay (the larger of the one set and the one the
// glide has reached).
TEST (StereoDoubler, TailIsTheSeparation)
{
    for (const auto& [separation, seconds] : std::vector<std::pair<double, double>> { { 30, 0.03 }, { 1e9, 0.2 }, { 0, 0.03 } })
    {
        ZEPH_StereoDoubler<float> core;
        core.setParameter ("fSeparation", float (separation));
        EXPECT_NEAR (core.tailSeconds(), seconds, 1e-7) << separation;
    }
    auto settled = preparedCore<float> (48000, { { "fSeparation", 0.0 } });
    for (int i = 0; i < 24000; ++i)
    {
        float v = 0.0f;
        settled->processMono (v);
    }
    EXPECT_NEAR (settled->tailSeconds(), 0.001, 1e-7);
}

class StereoDoublerNetrun : public fxmodelchecks::ModelNetrun
{
};

// Its random delays differ from run to run, so only the dry path is
// compared: width 0 passes the input unchanged through the module.
TEST_F (StereoDoublerNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    const auto expectedFloat = fxmodelchecks::coreOutput<ZEPH_StereoDoubler<float>> (in, rate, { { "fWidth", 0.0 } });
    const auto expectedDouble = fxmodelchecks::coreOutput<ZEPH_StereoDoubler<double>> (in, rate, { { "fWidth", 0.0 } });
    expectPlaysAsTheCore (single ("StDoubler_circuit"), { "2:fWidth=0" }, expectedFloat, expectedDouble, 1e-5, 1.0);
}
} // namespace
} // namespace stereodoubler_tests
