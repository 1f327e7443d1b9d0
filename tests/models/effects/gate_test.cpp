// The gate: its levels and coefficients by hand at two rates, the open level
// (strictly above), hold, attack and release by sample counts, the clamps of
// threshold and release, the tracking low-pass's cutoff and band threshold,
// the mono sum and a module run.
#include "models/effects/dynamics/gate.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace gate_tests
{
namespace
{

namespace
{
template <typename T>
class GateTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (GateTest, SampleTypes);

template <typename T>
T run (ZEPH_GATE<T>& core, T x, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
    {
        T v = x;
        core.processMono (v);
    }
    return core.getChannel().gain;
}

template <typename T>
double tolerance() { return std::is_same_v<T, float> ? 2e-6 : 1e-12; }
} // namespace

TEST (Gate, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("Gate_circuit", "Gate_circuit Generic audio gate.", "Generic Gate Circuit",
                                                 "220609"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<Gate_circuit> ("Gate_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "Gate_circuit", { { "fThreshold", -60.0 }, { "fRelease", 11.0 }, { "fFilterThreshold", -120.0 } });
}

// What the settings give at 44.1 and 48 kHz, computed by hand.
TYPED_TEST (GateTest, LevelsAndCoefficients)
{
    using T = TypeParam;
    const struct
    {
        double rate, fade;
        uint64_t hold;
    } rows[] = { { 44100.0, 0.13358109, 2205 }, { 48000.0, 0.12337745, 2400 } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        ZEPH_GATE<T> core;
        core.prepare (T (row.rate));
        run (core, T (0), 4);
        const auto& c = core.getChannel();
        EXPECT_NEAR (c.openLevel, 0.001, 1e-3 * tolerance<T>());
        EXPECT_NEAR (c.closeLevel, std::pow (10.0, -66.0 / 20.0), 1e-3 * tolerance<T>());
        EXPECT_NEAR (c.floorGain, 1e-5, 1e-5 * tolerance<T>());
        EXPECT_NEAR (c.attackStep, 1.0 / (0.001 * row.rate), tolerance<T>());
        EXPECT_NEAR (c.releaseFactor, std::pow (0.1, 1.0 / (0.011 * row.rate)), tolerance<T>());
        EXPECT_NEAR (c.fadeCoeffMin, row.fade, 1e-7);
        EXPECT_EQ (c.holdSamples, row.hold);
        EXPECT_EQ (c.filterThreshold, T (1e-6f));
        EXPECT_NEAR (c.envelopes[0].release, std::pow (0.1, 50.0 / row.rate), 1e-6);
    }
    EXPECT_NEAR (std::pow (0.1, 1.0 / (0.011 * 44100.0)), 0.99526463, 1e-8);
}

// A key exactly at the open level leaves the gate closed; one just above
// opens it and holds it for 2205 samples. The gain climbs from the floor to
// 1 in 45 samples (step 1 / 44.1), and after the hold falls by the release
// factor per sample until it rests on the floor.
TYPED_TEST (GateTest, ThresholdHoldAttackAndRelease)
{
    using T = TypeParam;
    ZEPH_GATE<T> core;
    core.prepare (T (44100));
    const auto& c = core.getChannel();
    run (core, T (0), 8000);
    ASSERT_EQ (c.gain, c.floorGain);
    run (core, c.openLevel, 100);
    EXPECT_EQ (c.holdCounter, 0u);
    EXPECT_EQ (c.gain, c.floorGain);

    const T above = c.openLevel * T (1.001);
    int climb = 0;
    while (climb < 100)
    {
        run (core, above, 1);
        ++climb;
        if (c.gain == T (1))
            break;
    }
    EXPECT_EQ (climb, 45);
    // The close level keeps it open: still above it, the hold restarts.
    run (core, c.closeLevel * T (1.01), 3000);
    EXPECT_EQ (c.holdCounter, c.holdSamples - 1);
    EXPECT_EQ (c.gain, T (1));

    // Below the close level the hold runs out, then the release begins.
    const T quiet = c.closeLevel * T (0.5);
    run (core, quiet, 2204);
    EXPECT_EQ (c.gain, T (1));
    EXPECT_EQ (c.holdCounter, 0u);
    run (core, quiet, 1);
    EXPECT_NEAR (c.gain, c.releaseFactor, tolerance<T>());
    run (core, quiet, 100);
    EXPECT_NEAR (c.gain, std::pow (c.releaseFactor, T (101)), 1e-5);
    run (core, quiet, 3000);
    EXPECT_EQ (c.gain, c.floorGain);
}

// The threshold counts within -120 .. 0 dB, the release within 0 .. 3000 ms;
// a release of 0 drops to the floor on the first closed sample.
TYPED_TEST (GateTest, ThresholdAndReleaseClamps)
{
    using T = TypeParam;
    const struct
    {
        double threshold, release, open, close, factor;
    } rows[] = {
        { 10.0, 11.0, 1.0, std::pow (10.0, -6.0 / 20.0), std::pow (0.1, 1.0 / (0.011 * 44100.0)) },
        { -150.0, 5000.0, 1e-6, std::pow (10.0, -126.0 / 20.0), std::pow (0.1, 1.0 / (3.0 * 44100.0)) },
        { -40.0, 0.0, 0.01, std::pow (10.0, -46.0 / 20.0), 0.0 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.threshold);
        ZEPH_GATE<T> core;
        core.setParameter ("fThreshold", T (row.threshold));
        core.setParameter ("fRelease", T (row.release));
        core.prepare (T (44100));
        run (core, T (0), 4);
        const auto& c = core.getChannel();
        EXPECT_NEAR (c.openLevel / row.open, 1.0, tolerance<T>());
        EXPECT_NEAR (c.closeLevel / row.close, 1.0, tolerance<T>());
        EXPECT_NEAR (c.releaseFactor, row.factor, tolerance<T>());
    }
    ZEPH_GATE<T> core;
    core.setParameter ("fRelease", T (0));
    core.prepare (T (44100));
    run (core, T (0), 4);
    EXPECT_EQ (core.getChannel().gain, core.getChannel().floorGain);
}

// Silence sends the cutoff towards 362 Hz at 0.2 % of the gap per sample; an
// 8 kHz band above the filter threshold towards 22 kHz with the band
// threshold lowered to 0.9 times; falling back uses 0.05 % and 1.1 times.
TYPED_TEST (GateTest, TrackingCutoff)
{
    using T = TypeParam;
    ZEPH_GATE<T> core;
    core.setParameter ("fFilterThreshold", T (-60));
    core.prepare (T (48000));
    const auto& c = core.getChannel();
    run (core, T (0), 4);
    EXPECT_NEAR (c.filterThreshold, 0.001, 1e-9);
    T expected = c.cutoff;
    for (int i = 0; i < 10; ++i)
    {
        run (core, T (0), 1);
        expected += (T (362) - expected) * T (0.002);
    }
    EXPECT_NEAR (c.cutoff, expected, 1e-3);
    run (core, T (0), 48000);
    EXPECT_NEAR (c.cutoff, 362.0, 1.0);

    const auto hiss = fxsignals::sine (12000.0, 48000.0, 9600, 0.3);
    fxsignals::runMono (core, hiss);
    EXPECT_EQ (c.cutoffRate, T (0.002));
    EXPECT_NEAR (c.bandThreshold, 0.9 * 0.001, 1e-9);
    EXPECT_GT (c.cutoff, 20000.0);

    // Once the 8 kHz band's envelope has fallen below 1.1 times the
    // threshold (about 2300 samples), the cutoff falls.
    run (core, T (0), 5000);
    EXPECT_EQ (c.cutoffRate, T (0.0005));
    EXPECT_NEAR (c.bandThreshold, 1.1 * 0.001, 1e-9);
    EXPECT_LT (c.cutoff, 22000.0);
}

// At rates below 44.1 kHz the 22 kHz cutoff lies above half the rate; the
// low-pass is designed just below it and stays a stable low-pass.
TYPED_TEST (GateTest, CutoffAboveHalfTheRateIsHeldBelowIt)
{
    using T = TypeParam;
    for (double rate : { 22050.0, 32000.0, 11025.0 })
    {
        SCOPED_TRACE (rate);
        ZEPH_GATE<T> core;
        core.prepare (T (rate));
        const auto hiss = fxsignals::sine (0.3 * rate, rate, std::size_t (rate), 0.3);
        const auto y = fxsignals::runMono (core, hiss);
        EXPECT_GT (core.getChannel().cutoff, 0.5 * rate);
        EXPECT_LT (std::abs (core.getChannel().lowpass.a1), T (1));
        EXPECT_LT (fxsignals::rms (y, y.size() / 2, y.size()), 0.3);
    }
}

// Left and right in opposition sum to a zero key and a zero output.
TYPED_TEST (GateTest, OppositeChannelsGiveSilence)
{
    using T = TypeParam;
    ZEPH_GATE<T> stereo, mono;
    stereo.prepare (T (44100));
    mono.prepare (T (44100));
    const auto l = fxsignals::sine (440.0, 44100.0, 2000, 0.5);
    std::vector<double> r (l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        r[i] = -l[i];
    std::vector<double> outL, outR;
    fxsignals::runStereo (stereo, l, r, outL, outR);
    for (std::size_t i = 0; i < l.size(); ++i)
    {
        ASSERT_EQ (outL[i], 0.0);
        ASSERT_EQ (outR[i], 0.0);
    }
    ZEPH_GATE<T> stereo2;
    stereo2.prepare (T (44100));
    const auto r2 = fxsignals::sine (523.0, 44100.0, 2000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo2, mono, l, r2);
}

class GateNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (GateNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float ((i < in.size() / 2 ? 0.4 : 0.0004) * std::sin (2.0 * fxsignals::kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_GATE<float>> (in, rate, { { "fRelease", 40.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_GATE<double>> (in, rate, { { "fRelease", 40.0 } });
    expectPlaysAsTheCore (single ("Gate_circuit"), { "2:fRelease=40" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace gate_tests
