#include "models/effects/modulation/vibratoce1.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vibratoce1_tests
{
namespace
{

// The CE1 vibrato: its registry row and parameters, the delays and level
// dip worked out by hand from rate and depth, the frozen sweep measured on
// an impulse (the cubic read sits one sample behind the delay asked for),
// the glide and its jump on a rate change, and the read held on the line
// for knobs past their range.
namespace
{
using Knobs = std::vector<std::pair<const char*, double>>;

const auto prepared = &fxmodelchecks::preparedWith<ZEPH_VibratoCE1<float>>;

void silence (ZEPH_VibratoCE1<float>& core, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        float l = 0.0f, r = 0.0f;
        core.processStereo (l, r);
    }
}

// Sum and centroid of each side's impulse response: the gain and, for a
// read that reproduces straight lines, the delay in samples.
struct Moments
{
    double gainL = 0, gainR = 0, delayL = 0, delayR = 0;
};

Moments impulseMoments (ZEPH_VibratoCE1<float>& core, size_t n)
{
    Moments m;
    for (size_t i = 0; i < n; ++i)
    {
        float l = i == 0 ? 1.0f : 0.0f, r = l;
        core.processStereo (l, r);
        m.gainL += l;
        m.gainR += r;
        m.delayL += double (i) * l;
        m.delayR += double (i) * r;
    }
    m.delayL /= m.gainL;
    m.delayR /= m.gainR;
    return m;
}
} // namespace

TEST (VibratoCE1, RegistryRowAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("vibratoZEPH_circuit", "vibratoZEPH_circuit Vibrato CE1",
                                                 "Vibrato CE1 Circuit", "220814"),
               0);
    EXPECT_LT (effectrows::registryIndex ("shimmerZEPH_circuit"), effectrows::registryIndex ("vibratoZEPH_circuit"));
    fxmodelchecks::expectCreatesBothPrecisions<vibratoZEPH_circuit> ("vibratoZEPH_circuit");
    const fxmodelchecks::ParameterDefaults defaults { { "fLFORate", 8.0 }, { "fLFODepth", 0.5 }, { "fWidth", 0.0 },
                                                      { "iSync", 0 },      { "iSyncIndex", 10 },  { "fTempo", 120 } };
    fxmodelchecks::expectInOutCircuitWithParameters ("vibratoZEPH_circuit",
                                                     { { "fLFORate", 8.0 }, { "fLFODepth", 0.5 }, { "fWidth", 0.0 },
                                                       { "iSync", 0 }, { "iSyncIndex", 10 }, { "fTempo", 120 } });
    ZEPH_VibratoCE1<float> core;
    fxmodelchecks::expectParameters (core.getParameters(), defaults, true);
    // Configured for 44.1 kHz: 1.75 ms base, a 12 ms line, the defaults'
    // swing (5 ms - 8 / 4800 s) x 0.25.
    EXPECT_FLOAT_EQ (core.getEngine().baseDelay, 77.175f);
    EXPECT_EQ (core.getEngine().left.size(), 530u);
    EXPECT_NEAR (core.getEngine().sweepDepth, 36.75, 1e-4);
    EXPECT_NEAR (core.getEngine().lfo.increment, 8.0 / 44100.0, 1e-9);
}

// sweepDepth = (0.005 - rate / 4800) x depth^2 x fs; the dip is the full 9 %
// from depth 0.1, ten times the depth below; the smoother at 200 Hz.
TEST (VibratoCE1, SweepAndDipFromRateAndDepth)
{
    struct Case
    {
        double rate, depth, sweep, am;
    };
    const Case cases[] = {
        { 8.0, 0.5, 40.0, 1.0 },  { 0.0, 1.0, 240.0, 1.0 }, { 24.0, 1.0, 0.0, 1.0 },
        { 2.0, 0.05, 0.55, 0.5 }, { 4.0, 0.0, 0.0, 0.0 },   { 12.0, 0.1, 1.2, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, depth " << c.depth);
        auto core = prepared (48000.0, { { "fLFORate", c.rate }, { "fLFODepth", c.depth } });
        silence (*core, 4);
        const auto& e = core->getEngine();
        EXPECT_NEAR (e.sweepDepth, c.sweep, 2e-4 * (1.0 + c.sweep));
        EXPECT_FLOAT_EQ (e.amAmount, float (c.am));
        EXPECT_FLOAT_EQ (e.baseDelay, 84.0f);
        EXPECT_EQ (e.left.size(), 577u);
        const float r = 200.0f / 48000.0f;
        EXPECT_FLOAT_EQ (e.smoothCoeff, ((r * r - r) * 17.7f + 6.2831855f) * r);
        EXPECT_NEAR (e.lfo.increment, c.rate / 48000.0, 1e-9);
    }
}

// A stopped LFO sits at phase 0, where the triangle is 0: the left side
// reads u = 0.5 shaped to 0.4375, the right side "fWidth" 0.25 cycles on,
// at the triangle's top (1). Rate 0, depth 0.5 at 48 kHz: swing 60 samples,
// so 84 + 26.25 on the left with gain 1 - 0.5625 x 0.09, and 144 on the
// right at full level.
TEST (VibratoCE1, FrozenSweepDelaysAndLevels)
{
    auto core = prepared (48000.0, { { "fLFORate", 0.0 }, { "fLFODepth", 0.5 }, { "fWidth", 0.25 } });
    silence (*core, 8000);
    const auto m = impulseMoments (*core, 400);
    EXPECT_NEAR (m.gainL, 0.949375, 1e-5);
    EXPECT_NEAR (m.delayL, 110.25 + 1.0, 1e-3);
    EXPECT_NEAR (m.gainR, 1.0, 1e-5);
    EXPECT_NEAR (m.delayR, 144.0 + 1.0, 1e-3);

    // Depth 0: the base delay alone, no dip, on both sides.
    auto flat = prepared (48000.0, { { "fLFORate", 5.0 }, { "fLFODepth", 0.0 } });
    silence (*flat, 8000);
    const auto f = impulseMoments (*flat, 400);
    EXPECT_NEAR (f.gainL, 1.0, 1e-6);
    EXPECT_NEAR (f.gainR, 1.0, 1e-6);
    EXPECT_NEAR (f.delayL, 85.0, 1e-4);
    EXPECT_NEAR (f.delayR, 85.0, 1e-4);
}

// Knobs glide over 1379 control ticks (the step count rounded up); a new
// sample rate makes them jump and restarts the LFO at phase 0.
TEST (VibratoCE1, GlideAndJumpOnRateChange)
{
    auto core = prepared (44100.0, {});
    silence (*core, 4);
    core->setParameter ("fLFODepth", 1.0f);
    silence (*core, 4);
    EXPECT_EQ (core->getSettings().coeffs.steps, 1379u);
    silence (*core, 4 * 99);
    const float halfway = core->getSettings().depth.current;
    EXPECT_GT (halfway, 0.5f);
    EXPECT_LT (halfway, 1.0f);
    silence (*core, 4 * 1200);
    EXPECT_LT (core->getSettings().depth.current, 1.0f);
    silence (*core, 4 * 79);
    EXPECT_EQ (core->getSettings().depth.current, 1.0f);

    core->setParameter ("fLFORate", 2.0f);
    core->setParameter ("fWidth", 0.5f);
    silence (*core, 40);
    core->prepare (48000.0f);
    silence (*core, 4);
    EXPECT_EQ (core->getSettings().rate.current, 2.0f);
    EXPECT_EQ (core->getSettings().width.current, 0.5f);
    // Restarted at 0 and advanced by the one sample since.
    EXPECT_NEAR (core->getEngine().lfo.phase, 2.0 / 48000.0, 1e-9);
    EXPECT_NEAR (core->getEngine().lfo.increment, 2.0 / 48000.0, 1e-9);
}

// Past depth 1, past 24 Hz or with a width beyond one cycle the read
// would leave the line; it stops at its ends (0 and length - 4), and the
// level dip stays within 0 .. 9 %.
TEST (VibratoCE1, ReadStaysOnTheLine)
{
    // Depth 4 at rate 0: a swing of 3840 samples on a 577-sample line; the
    // right side sits at the top of the swing, so it reads at 573.
    auto deep = prepared (48000.0, { { "fLFORate", 0.0 }, { "fLFODepth", 4.0 }, { "fWidth", 0.25 } });
    silence (*deep, 8000);
    const auto m = impulseMoments (*deep, 700);
    EXPECT_NEAR (m.delayR, 573.0 + 1.0, 1e-3);
    EXPECT_NEAR (m.delayL, 573.0 + 1.0, 1e-3);

    const Knobs hostile[] = {
        { { "fLFORate", 200.0 }, { "fLFODepth", 1.0 } },     // negative swing
        { { "fLFORate", 1e30 }, { "fLFODepth", 1e30 } },
        { { "fLFODepth", -3.0 }, { "fWidth", -7.3 } },
        { { "fWidth", 1e30 }, { "fLFORate", -5.0 } },
    };
    for (const auto& knobs : hostile)
    {
        auto core = prepared (22050.0, knobs);
        const auto x = fxsignals::sine (440.0, 22050.0, 20000);
        double peak = 0.0;
        for (double v : x)
        {
            float l = float (v), r = float (v);
            core->processStereo (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r));
            peak = std::max ({ peak, double (std::abs (l)), double (std::abs (r)) });
        }
        EXPECT_LE (peak, 0.5 * 1.5);
        EXPECT_GE (core->getEngine().amAmount, 0.0f);
        EXPECT_LE (core->getEngine().amAmount, 1.0f);
    }
}
} // namespace
} // namespace vibratoce1_tests
