#include "models/effects/modulation/panner.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace panner_tests
{
namespace
{

// The auto panner: registry row and parameters, the constant-power law at
// the centre and the ends, the level swing between the sides (its two
// factors always add up to 2 - depth^2), the channel delay with its limit,
// and when a new rate is taken up.
namespace
{
using Knobs = std::vector<std::pair<const char*, double>>;

const auto prepared = &fxmodelchecks::preparedWith<ZEPH_Panner<float>>;

void play (ZEPH_Panner<float>& core, size_t n, float x = 0.0f)
{
    for (size_t i = 0; i < n; ++i)
    {
        float l = x, r = x;
        core.processStereo (l, r);
    }
}

// The index of the largest output on each side after an impulse.
std::pair<size_t, size_t> impulsePeaks (ZEPH_Panner<float>& core, size_t n)
{
    size_t atL = 0, atR = 0;
    float peakL = 0.0f, peakR = 0.0f;
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        if (std::abs (l) > peakL)
            peakL = std::abs (l), atL = i;
        if (std::abs (r) > peakR)
            peakR = std::abs (r), atR = i;
    }
    return { atL, atR };
}
} // namespace

TEST (Panner, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("pannerZEPH_circuit", "pannerZEPH_circuit Auto Panner",
                                                 "Auto Panner Circuit", "220709"),
               0);
    EXPECT_LT (effectrows::registryIndex ("vibratoZEPH_circuit"), effectrows::registryIndex ("pannerZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<pannerZEPH_circuit> ("pannerZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("pannerZEPH_circuit",
                                                     { { "fPan", 0.0 }, { "fRate", 1.0 }, { "fDepth", 0.0 },
                                                       { "fDelay", 0.0 }, { "fShape", 0.5 }, { "iSync", 0 },
                                                       { "iSyncIndex", 10 }, { "fTempo", 120 } });
    ZEPH_Panner<float> core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fPan", 0.0 }, { "fRate", 1.0 }, { "fDepth", 0.0 }, { "fDelay", 0.0 },
                                       { "fShape", 0.5 }, { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } },
                                     true);
    EXPECT_EQ (core.getSettings().lineLength, 4411u);
    EXPECT_FLOAT_EQ (core.getEngine().lfo.morph, 0.55f);
}

// cos and sin of (pan + 1) pi/4 times -3 dB x sqrt 2: 0.70794576 each at the
// centre, 1.0011864 and 0 at the ends; past the ends the law holds there.
TEST (Panner, ConstantPowerLaw)
{
    constexpr double end = 0.70794576 * 1.4142135;
    struct Case
    {
        double pan, left, right;
    };
    const Case cases[] = {
        { 0.0, 0.70794576, 0.70794576 },
        { -100.0, end, 0.0 },
        { 100.0, 0.0, end },
        { 50.0, end * std::cos (1.5 * M_PI / 4.0), end * std::sin (1.5 * M_PI / 4.0) },
        { -1e6, end, 0.0 },
        { 1e30, 0.0, end },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        auto core = prepared (48000.0, { { "fPan", c.pan } });
        play (*core, 8);
        float l = 0.5f, r = 0.5f;
        core->processStereo (l, r);
        EXPECT_NEAR (l, 0.5 * c.left, 1e-6);
        EXPECT_NEAR (r, 0.5 * c.right, 1e-6);
        EXPECT_NEAR (core->getEngine().left.gain * core->getEngine().left.gain
                         + core->getEngine().right.gain * core->getEngine().right.gain,
                     end * end, 1e-5);
    }
}

// Over a cycle at full depth the left side runs from silence to full level
// and back, the right side against it, and the two factors add up to
// 2 - depth^2 at every sample; depth 0 leaves the pan gains alone.
TEST (Panner, LevelSwingsBetweenTheSides)
{
    for (const double depth : { 0.0, 0.7, 1.0, -1.0, 30.0 })
    {
        SCOPED_TRACE (depth);
        auto core = prepared (48000.0, { { "fRate", 4.0 }, { "fDepth", depth }, { "fShape", 1.0 } });
        // Past the depth's glide (0.125 s).
        play (*core, 8000);
        const double d2 = std::min (depth * depth, 1.0);
        const double g = core->getEngine().left.gain;
        double lo = 2.0, hi = -2.0;
        for (int i = 0; i < 12000; ++i)
        {
            float l = 1.0f, r = 1.0f;
            core->processStereo (l, r);
            const double a = l / g, b = r / g;
            ASSERT_NEAR (a + b, 2.0 - d2, 1e-5) << i;
            lo = std::min (lo, a);
            hi = std::max (hi, a);
        }
        EXPECT_NEAR (lo, 1.0 - d2, 1e-3);
        EXPECT_NEAR (hi, 1.0, 1e-3);
    }
}

// "fDelay" -500 us holds the left side back by 24 samples at 48 kHz, 1000
// us the right by 48; beyond 99 999 us the delay stops there (4800 samples
// on a 4801-sample line). A delay fades in over 0.1 s.
TEST (Panner, ChannelDelayAndItsLimit)
{
    struct Case
    {
        double us;
        size_t left, right;
    };
    for (const auto& c : { Case { -500.0, 24, 0 }, Case { 1000.0, 0, 48 }, Case { 1e7, 0, 4800 }, Case { -1e30, 4800, 0 } })
    {
        SCOPED_TRACE (c.us);
        auto core = prepared (48000.0, { { "fDelay", c.us } });
        play (*core, 4);
        EXPECT_TRUE (core->getEngine().left.line.isFading() || core->getEngine().right.line.isFading());
        play (*core, 4900);
        EXPECT_FALSE (core->getEngine().left.line.isFading() || core->getEngine().right.line.isFading());
        const auto [atL, atR] = impulsePeaks (*core, 4810);
        EXPECT_EQ (atL, c.left);
        EXPECT_EQ (atR, c.right);
    }
}

// A new rate waits for the phase to come round below 0.1; an oscillator
// that stands still takes it at once.
TEST (Panner, RateChangesAtTheStartOfACycle)
{
    auto core = prepared (48000.0, { { "fRate", 1.0 } });
    play (*core, 24000);
    core->setParameter ("fRate", 3.0f);
    play (*core, 16000);
    EXPECT_NEAR (core->getEngine().lfo.increment, 1.0 / 48000.0, 1e-10);
    EXPECT_GT (core->getEngine().lfo.phase, 0.8f);
    play (*core, 9000);
    EXPECT_NEAR (core->getEngine().lfo.increment, 3.0 / 48000.0, 1e-10);

    // Stopped past the switch point: waiting would never end.
    auto stopped = prepared (48000.0, { { "fRate", 0.0 } });
    play (*stopped, 4);
    const_cast<PannerEngine<float>&> (stopped->getEngine()).lfo.phase = 0.5f;
    stopped->setParameter ("fRate", 2.0f);
    play (*stopped, 4);
    EXPECT_NEAR (stopped->getEngine().lfo.increment, 2.0 / 48000.0, 1e-10);
}
} // namespace
} // namespace panner_tests
