#include "models/effects/modulation/nimbovibrato.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace nimbovibrato_tests
{
namespace
{

// The Nimbo vibrato: registry row and parameters, the sweep in whole
// samples from depth and rate, the frozen sweep measured on an impulse
// (linear reads: the centroid is the delay), the right side's phase offset
// wrapped into one cycle, and the depth held where the line holds it.
namespace
{
using Knobs = std::vector<std::pair<const char*, double>>;

const auto prepared = &fxmodelchecks::preparedWith<ZEPH_NimboVibrato<float>>;

void silence (ZEPH_NimboVibrato<float>& core, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core.processStereo (l, r);
    }
}

// Centroid of each side's impulse response (gain 1 there).
std::pair<double, double> impulseDelays (ZEPH_NimboVibrato<float>& core, size_t n)
{
    double sl = 0, sr = 0, ml = 0, mr = 0;
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        sl += l;
        sr += r;
        ml += double (i) * l;
        mr += double (i) * r;
    }
    EXPECT_NEAR (sl, 1.0, 1e-5);
    EXPECT_NEAR (sr, 1.0, 1e-5);
    return { ml / sl, mr / sr };
}
} // namespace

TEST (NimboVibrato, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("nimboVibratoZEPH_circuit", "nimboVibratoZEPH_circuit Nimbo Vibrato",
                                                 "Nimbo Vibrato Circuit", "220709"),
               0);
    EXPECT_LT (effectrows::registryIndex ("pannerZEPH_circuit"), effectrows::registryIndex ("nimboVibratoZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<nimboVibratoZEPH_circuit> ("nimboVibratoZEPH_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("nimboVibratoZEPH_circuit",
                                                     { { "fRate", 0.8 }, { "fShape", 0.5 }, { "fDepth", 0.5 },
                                                       { "fOffset", 0.0 }, { "iSync", 0 }, { "iSyncIndex", 10 },
                                                       { "fTempo", 120 } });
    ZEPH_NimboVibrato<float> core;
    fxmodelchecks::expectParameters (core.getParameters(),
                                     { { "fRate", 0.8 }, { "fShape", 0.5 }, { "fDepth", 0.5 }, { "fOffset", 0.0 },
                                       { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } },
                                     true);
    // At 44.1 kHz: 89 base samples, 287 + 1 sweep samples at depth 0.5,
    // a 1103-sample line, the 20 Hz smoother.
    const auto& e = core.getEngine();
    EXPECT_EQ (e.baseSamples, 89u);
    EXPECT_EQ (e.sweepSamples, 288u);
    EXPECT_EQ (e.left.size(), 1103u);
    EXPECT_NEAR (e.smoother.b0, 1.0 - std::exp (-2.0 * M_PI * 20.0 / 44100.0), 1e-6);
    EXPECT_NEAR (e.lfo.increment, 0.8 / 44100.0, 1e-9);
    EXPECT_FLOAT_EQ (e.lfo.morph, 0.5f);
}

// sweepSamples = round (13 ms x depth x fs) + 1, the depth within 0 .. 1.7.
TEST (NimboVibrato, SweepCountsFromDepth)
{
    struct Case
    {
        double rate, depth;
        uint64_t base, sweep;
    };
    const Case cases[] = {
        { 44100, 1.0, 89, 574 },  // 89 .. 663 before smoothing
        { 44100, 0.0, 89, 1 },    // still one sample of sweep
        { 48000, 0.5, 97, 313 },  { 96000, 0.25, 193, 313 }, { 22050, 1.7, 45, 488 },
        { 44100, -0.4, 89, 1 },   // a negative depth is no depth
        { 44100, 5.0, 89, 976 },  // and past 1.7 it stops there
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, depth " << c.depth);
        auto core = prepared (c.rate, { { "fDepth", c.depth } });
        // The depth glides; after 0.2 s it stands at its target.
        silence (*core, size_t (0.2 * c.rate));
        const auto& e = core->getEngine();
        EXPECT_EQ (e.baseSamples, c.base);
        EXPECT_EQ (e.sweepSamples, c.sweep);
        EXPECT_LT (double (e.baseSamples + e.sweepSamples), double (e.left.size()) - 2.0);
    }
}

// A stopped LFO at phase 0 reads the power triangle at 0 (value 0) on the
// left, half the sweep up; the right side reads "fOffset" cycles on, 0.25
// being the top. 48 kHz, depth 0.5: 97 + 313 x 0.5 = 253.5 and 97 + 313 =
// 410. Offsets a whole number of cycles away read the same.
TEST (NimboVibrato, FrozenSweepAndWrappedOffset)
{
    for (const double offset : { 0.25, 1.25, -0.75, 7.25 })
    {
        SCOPED_TRACE (offset);
        auto core = prepared (48000.0, { { "fRate", 0.0 }, { "fDepth", 0.5 }, { "fOffset", offset } });
        silence (*core, 24000);
        const auto [left, right] = impulseDelays (*core, 600);
        // The single-precision one-pole settles 2e-5 short of its target
        // (b0 and a1 rounded apart).
        EXPECT_NEAR (left, 253.5, 0.02);
        EXPECT_NEAR (right, 410.0, 0.02);
    }
    // Offset 0 reads the right side one step ahead only.
    auto core = prepared (48000.0, { { "fRate", 0.0 }, { "fDepth", 0.5 } });
    silence (*core, 24000);
    const auto [left, right] = impulseDelays (*core, 600);
    EXPECT_NEAR (left, right, 1e-4);
}

// The LFO runs at the rate in Hz and a new rate or shape needs no glide;
// depth and offset glide over 1379 control ticks.
TEST (NimboVibrato, RateShapeAndGlides)
{
    auto core = prepared (44100.0, {});
    silence (*core, 4);
    core->setParameter ("fRate", 5.0f);
    core->setParameter ("fShape", 1.0f);
    core->setParameter ("fOffset", 0.5f);
    silence (*core, 4);
    EXPECT_EQ (core->getSettings().coeffs.steps, 1379u);
    EXPECT_NEAR (core->getEngine().lfo.increment, 5.0 / 44100.0, 1e-9);
    EXPECT_EQ (core->getEngine().lfo.morph, 1.0f);
    EXPECT_GT (core->getEngine().phaseOffset, 0.0f);
    EXPECT_LT (core->getEngine().phaseOffset, 0.01f);
    silence (*core, 4 * 1378);
    EXPECT_EQ (core->getEngine().phaseOffset, 0.5f);

    // Over one second the left delay passes through its whole swing.
    double lo = 1e9, hi = 0;
    for (int i = 0; i < 44100; ++i)
    {
        silence (*core, 1);
        lo = std::min (lo, double (core->getEngine().currentDelay));
        hi = std::max (hi, double (core->getEngine().currentDelay));
    }
    EXPECT_GT (lo, 89.0);
    EXPECT_LT (hi, 89.0 + 288.0);
    EXPECT_GT (hi - lo, 0.8 * 288.0);
}
} // namespace
} // namespace nimbovibrato_tests
