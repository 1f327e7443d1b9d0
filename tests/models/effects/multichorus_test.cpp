#include "models/effects/modulation/multichorus.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace multichorus_tests
{
namespace
{

// The multistage chorus: registry row and parameters, the mix and width
// gains, the lows around the chorus, the low-cut's clamp, the synced LFO
// steps, the shape change's fade and the module run.
namespace
{
using Chorus = ZEPH_MultiChorus<float>;
const auto prepared = &fxmodelchecks::preparedWith<Chorus>;

void run (Chorus& core, size_t n, float x = 0.0f)
{
    for (size_t i = 0; i < n; ++i)
    {
        float l = x, r = x;
        core.processStereo (l, r);
    }
}
} // namespace

TEST (MultiChorus, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("MultiChorusZEPH_circuit", "MultiChorusZEPH_circuit Multistage Chorus",
                                                 "Multistage Chorus Circuit", "220912"),
               0);
    EXPECT_LT (effectrows::registryIndex ("flangerZEPH_circuit"), effectrows::registryIndex ("MultiChorusZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<MultiChorusZEPH_circuit> ("MultiChorusZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "MultiChorusZEPH_circuit", { { "fLFORate", 1.0 }, { "fLFODepth", 0.5 }, { "fWidth", 1.0 }, { "fMix", 0.5 },
                                     { "fPreDelay", 0.5 }, { "fLoCut", 510.0 }, { "iVoices", 2 }, { "iLFOShape", 0 },
                                     { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } });

    // Defaults at 44.1 kHz: 6 ms depth and pre-delay, X 5 ms, the LFO
    // stepping 32 / 44100 cycles per tap update.
    auto core = prepared (44100.0, {});
    const auto& e = core->getEngine();
    EXPECT_NEAR (e.depth, 0.006 * 44100.0, 1e-3);
    EXPECT_NEAR (e.base, 0.006 * 44100.0, 1e-3);
    EXPECT_NEAR (e.extraOffset, 0.005 * 44100.0, 1e-3);
    EXPECT_FLOAT_EQ (e.increment, 32.0f / 44100.0f);
    EXPECT_EQ (e.left.size(), 2427u);
    // m = 0.5: q = 0.2071, dry 0.7071, wet 0.7071 (0.66 - 0.19338001).
    EXPECT_NEAR (e.dry, 0.7071, 1e-6);
    EXPECT_NEAR (e.wet, 0.7071 * (0.66 - 0.19338001), 1e-6);
    const double h = 2.0 * 510.0 / 44100.0;
    EXPECT_NEAR (e.k, h * ((h * h - h) * 17.7 + 6.2831855), 1e-7);
}

// Mix 0 passes the input; width 0 makes both sides equal; with the chorus
// fully wet, DC (all below the cut) still reaches the output at unity.
TEST (MultiChorus, MixWidthAndLows)
{
    {
        auto core = prepared (48000.0, { { "fMix", 0.0 } });
        run (*core, 8); // the first control tick takes the new rate
        for (int i = 0; i < 20000; ++i)
        {
            const float x = float (std::sin (0.05 * i)) * 0.5f;
            float l = x, r = x;
            core->processStereo (l, r);
            ASSERT_NEAR (l, x, 1e-5) << i;
            ASSERT_NEAR (r, x, 1e-5) << i;
        }
    }
    {
        auto core = prepared (48000.0, { { "fWidth", 0.0 }, { "fLFORate", 3.0 } });
        run (*core, 24000);
        for (int i = 0; i < 20000; ++i)
        {
            const float x = float (std::sin (0.013 * i)) * 0.5f;
            float l = x, r = x;
            core->processStereo (l, r);
            ASSERT_NEAR (l, r, 1e-5) << i;
        }
    }
    {
        auto core = prepared (48000.0, { { "fMix", 1.0 } });
        run (*core, 96000, 0.25f);
        EXPECT_FLOAT_EQ (core->getEngine().dry, 0.0f);
        float l = 0.25f, r = 0.25f;
        core->processStereo (l, r);
        EXPECT_NEAR (l, 0.25f, 1e-4);
        EXPECT_NEAR (r, 0.25f, 1e-4);
    }
}

// A cut above a fifth of the rate (or below 0) is held there, so the
// section stays bounded on loud noise.
TEST (MultiChorus, LowCutIsClampedToAStableCorner)
{
    for (const double cut : { 9300.0, 20000.0, 1e30, -500.0 })
    {
        auto core = prepared (44100.0, { { "fLoCut", cut } });
        uint32_t seed = 1;
        double peak = 0.0;
        for (int i = 0; i < 44100; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            float l = float (double (seed) / 2147483648.0 - 1.0), r = l;
            core->processStereo (l, r);
            peak = std::max (peak, double (std::abs (l)));
        }
        EXPECT_LT (peak, 20.0) << cut;
    }
}

TEST (MultiChorus, SyncedLfoSteps)
{
    struct Case
    {
        int index;
        double hz;
    };
    for (const Case c : { Case { 10, 999.99994 / 500.0 }, Case { 0, 10.0 }, Case { 16, 0.5 }, Case { -1, 0.5 } })
    {
        auto core = prepared (48000.0, { { "iSync", 1 }, { "iSyncIndex", double (c.index) } });
        run (*core, 8);
        EXPECT_NEAR (core->getEngine().increment * 48000.0 / 32.0, c.hz, 1e-4 * c.hz) << c.index;
    }
    auto core = prepared (48000.0, { { "iSync", 1 }, { "fTempo", 0.0 } });
    run (*core, 8);
    EXPECT_NEAR (core->getEngine().increment * 48000.0 / 32.0, 0.1, 1e-6);
}

// A shape change fades the output out over 25 ms, switches and fades back
// in; set back before the fade-out ends, the gain returns at once.
TEST (MultiChorus, ShapeChangeFades)
{
    constexpr double fs = 48000.0;
    auto core = prepared (fs, {});
    run (*core, 4800);
    core->setParameter ("iLFOShape", 1.0f);
    run (*core, 1200 + 8);
    EXPECT_TRUE (core->getEngine().smooth);
    EXPECT_LT (core->getEngine().fadeGain, 0.05f);
    run (*core, 1200 + 8);
    EXPECT_FLOAT_EQ (core->getEngine().fadeGain, 1.0f);
    EXPECT_FALSE (core->getEngine().fading);
    EXPECT_FLOAT_EQ (core->getEngine().extraOffset, 0.0f);

    core->setParameter ("iLFOShape", 0.0f);
    run (*core, 400);
    EXPECT_TRUE (core->getEngine().fading);
    core->setParameter ("iLFOShape", 1.0f);
    run (*core, 8);
    EXPECT_FLOAT_EQ (core->getEngine().fadeGain, 1.0f);
    EXPECT_FALSE (core->getEngine().fading);
    EXPECT_TRUE (core->getEngine().smooth);
}

class MultiChorusNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (MultiChorusNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    const auto in = writePluck (rate, 0.5);
    // Width 0 gives both channels of a stereo run the mono output.
    const auto f = fxmodelchecks::coreOutput<ZEPH_MultiChorus<float>> (in, rate, { { "fWidth", 0.0 } });
    expectPlaysAsTheCore (single ("MultiChorusZEPH_circuit"), { "2:fWidth=0" }, f, 1e-4, 1.0);
}
} // namespace
} // namespace multichorus_tests
