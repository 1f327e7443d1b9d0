#include "models/effects/delay/warpdelay.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace warpdelay_tests
{
namespace
{

// The warp delay: registry row and parameters, its configuration at
// 44.1 kHz, the standing head's level, the head's speed glide (also at high
// rates), its jump at the span, a free delay far beyond the recording,
// tempo sync and the reported tail.
namespace
{
using Values = std::vector<std::pair<const char*, double>>;

const auto preparedCore = &fxmodelchecks::preparedWith<ZEPH_WarpDelay<float>>;

void play (ZEPH_WarpDelay<float>& core, int n, float x = 0.0f)
{
    for (int i = 0; i < n; ++i)
    {
        float v = x;
        core.processMono (v);
    }
}
} // namespace

TEST (WarpDelay, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("warpDelayZEPH_circuit", "warpDelayZEPH_circuit Warp Delay",
                                                 "Warp Delay Circuit", "220814"),
               0);
    EXPECT_LT (effectrows::registryIndex ("reverseZEPH_circuit"), effectrows::registryIndex ("warpDelayZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<warpDelayZEPH_circuit> ("warpDelayZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "warpDelayZEPH_circuit", { { "fDelay", 2400.0 }, { "fFeedback", 0.0 }, { "fMix", 1.0 }, { "fWarp", 0.0 },
                                   { "iSync", 0 }, { "iTails", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } });

    // The configuration at 44.1 kHz.
    ZEPH_WarpDelay<float> core;
    const auto& c = core.getChannel (0);
    EXPECT_EQ (c.line.size(), size_t (229321));
    EXPECT_FLOAT_EQ (c.fadeLength, 2205.0f);
    EXPECT_FLOAT_EQ (c.fadeRate, 0.00049886620f);
    EXPECT_FLOAT_EQ (c.maxDelay, 229318.98f);
    EXPECT_EQ (c.speedWeight, 0.91783124f);
    EXPECT_FLOAT_EQ (c.targetWeight, 0.08216876f);
    EXPECT_FLOAT_EQ (c.creepStep, 4.5351473e-7f);
    EXPECT_FLOAT_EQ (c.span, 211680.0f);
}

// With the head standing the output is x dry + 0.7 x wet; feedback does
// nothing while the head does not move. (At warp 0 the speed alternates
// between 0 and one creep step, so the head drifts by a few thousandths of
// a sample over the settling time.)
TEST (WarpDelay, StandingHeadPlaysTheInputThroughTheMix)
{
    struct Case
    {
        Values knobs;
        float dry, wet;
    };
    for (const Case& k : std::vector<Case> { { {}, -4.371139e-8f, 2.1f },
                                             { { { "fFeedback", 1.0 } }, -4.371139e-8f, 2.1f },
                                             { { { "fMix", 0.0 } }, 1.0f, 0.00038594467f },
                                             { { { "fMix", 0.5 } }, 0.809017f, 2.1f * 0.58778525f } })
    {
        SCOPED_TRACE (k.wet);
        auto core = preparedCore (44100, k.knobs);
        play (*core, 8000);
        const auto& c = core->getChannel (0);
        EXPECT_NEAR (c.dryGain, k.dry, 1e-6f);
        EXPECT_NEAR (c.wetGain, k.wet, 1e-6f);
        for (int i = 0; i < 2000; ++i)
        {
            const float x = 0.4f * std::sin (0.01f * float (i));
            float v = x;
            core->processMono (v);
            ASSERT_NEAR (v, x * k.dry + 0.7f * x * k.wet, 5e-5f) << i;
        }
    }
}

// fWarp 1 at 44.1 kHz: 1 - w^k after k samples of glide, so within 0.01 of
// 1 after 54 (the glide starts at the first control tick, the 4th sample).
// At 96 kHz the head must still move: the weight is 0.91783124^(44100/fs).
TEST (WarpDelay, SpeedGlidesAtEveryRate)
{
    auto core = preparedCore (44100, { { "fWarp", 1.0 } });
    play (*core, 56);
    EXPECT_LT (core->getChannel (0).speed, 0.99f);
    play (*core, 1);
    EXPECT_GE (core->getChannel (0).speed, 0.99f);
    EXPECT_NEAR (core->getChannel (0).speed, 1.0 - std::pow (0.91783124, 54.0), 1e-5);

    for (const double rate : { 22050.0, 96000.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        auto fast = preparedCore (rate, { { "fWarp", 1.0 }, { "fDelay", 1000.0 } });
        EXPECT_NEAR (WarpDelayChannel::speedWeightFor (float (rate)), std::pow (0.91783124, 44100.0 / rate), 1e-6);
        // The same glide time: 54 samples at 44.1 kHz.
        play (*fast, 3 + int (std::ceil (54.0 * rate / 44100.0)) + 1);
        EXPECT_GE (fast->getChannel (0).speed, 0.989f);
        play (*fast, int (0.1 * rate));
        EXPECT_GT (fast->getChannel (0).readDelay, 0.18 * rate);
    }
}

// Backwards at full speed the head jumps from the span's end to 50 ms and
// never reads beyond the span; a free delay far beyond the recording keeps
// the span inside it.
TEST (WarpDelay, HeadJumpsBackAtTheSpanAndStaysInTheRecording)
{
    struct Case
    {
        double rate, delayMs;
        float span;
    };
    for (const Case& k : std::vector<Case> { { 44100, 200, 17640 }, { 22050, 1e9, 114660 }, { 48000, -50, 1920 } })
    {
        SCOPED_TRACE (k.delayMs);
        auto core = preparedCore (k.rate, { { "fDelay", k.delayMs }, { "fFeedback", 0.7 } });
        play (*core, int (0.5 * k.rate));
        core->setParameter ("fWarp", 1.0f);
        const auto& c = core->getChannel (0);
        EXPECT_FLOAT_EQ (c.span, k.span);
        EXPECT_LE (c.span, float (c.line.size()));
        int jumps = 0;
        float before = 0.0f;
        for (int i = 0; i < int (3.0 * k.rate); ++i)
        {
            float v = 0.3f * std::sin (0.03f * float (i));
            core->processMono (v);
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_LE (c.readDelay, c.span - 1.0f);
            if (c.readDelay < before)
            {
                ++jumps;
                ASSERT_EQ (c.readDelay, c.fadeLength);
            }
            before = c.readDelay;
        }
        EXPECT_GT (jumps, 0);
    }
}

// At half speed the head stands still in the recording: the output holds
// one recorded value while the input moves on (until the next jump).
TEST (WarpDelay, HalfSpeedHoldsTheRecording)
{
    auto core = preparedCore (44100, { { "fWarp", 0.5 } });
    double inputTravel = 0.0, outputTravel = 0.0;
    float lastIn = 0.0f, lastOut = 0.0f;
    for (int i = 0; i < 3 * 44100; ++i)
    {
        const float x = 0.4f * std::sin (0.05f * float (i));
        float v = x;
        core->processMono (v);
        if (i > 2 * 44100)
        {
            inputTravel += std::abs (x - lastIn);
            outputTravel += std::abs (v - lastOut);
        }
        lastIn = x;
        lastOut = v;
    }
    EXPECT_NEAR (core->getChannel (0).speed, 0.5f, 1e-5f);
    EXPECT_LT (outputTravel, 0.01 * inputTravel);
}

// 60000 / tempo beats within 200 .. 2400 ms; sync off restores the free
// delay, also one set while synced.
TEST (WarpDelay, TempoSyncedDelay)
{
    struct Case
    {
        Values knobs;
        float spanMs;
    };
    for (const Case& k : std::vector<Case> { { { { "iSync", 1 } }, 500 },
                                             { { { "iSync", 1 }, { "iSyncIndex", 0 } }, 200 },
                                             { { { "iSync", 1 }, { "fTempo", 30 }, { "iSyncIndex", 16 } }, 2400 },
                                             { { { "iSync", 1 }, { "iSyncIndex", -3 } }, 2000 },
                                             { { { "iSync", 1 }, { "fDelay", 700 } }, 500 },
                                             { { { "iSync", 1 }, { "fDelay", 700 }, { "iSync", 0 } }, 700 } })
    {
        SCOPED_TRACE (k.spanMs);
        auto core = preparedCore (48000, k.knobs);
        play (*core, 24000);
        EXPECT_FLOAT_EQ (core->getChannel (0).targetSpan, k.spanMs * 0.002f * 48000.0f);
    }
}

// The head stands at most a span (two delays) behind; feedback brings what
// it re-records back within a span until it has fallen 60 dB.
TEST (WarpDelay, TailFollowsDelayAndFeedback)
{
    struct Case
    {
        Values knobs;
        double seconds;
    };
    for (const Case& k : std::vector<Case> { { {}, 4.8 },
                                             { { { "fDelay", 1e9 } }, 5.2 },
                                             { { { "fDelay", 500 }, { "fFeedback", 0.5 } }, 1.0 * (1.0 + 3.0 / std::log10 (2.0)) },
                                             { { { "fFeedback", 2 } }, 60.0 } })
    {
        SCOPED_TRACE (k.seconds);
        auto core = preparedCore (22050, k.knobs);
        play (*core, 22050);
        EXPECT_NEAR (core->tailSeconds(), k.seconds, 1e-5);
    }
}

class WarpDelayNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (WarpDelayNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.6);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_WarpDelay<float>> (
        in, rate, { { "fMix", 0.6 }, { "fDelay", 150.0 }, { "fWarp", 1.0 }, { "fFeedback", 0.3 } });
    expectPlaysAsTheCore (single ("warpDelayZEPH_circuit"), { "2:fMix=0.6", "2:fDelay=150", "2:fWarp=1", "2:fFeedback=0.3" },
                          expected, 1e-4, 1.0);
}
} // namespace
} // namespace warpdelay_tests
