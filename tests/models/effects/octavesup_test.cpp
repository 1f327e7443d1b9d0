// The octaves-up model and its engine: the partials at 2f and 4f, the
// equal-power gains at the mix's ends, the dry path exact at mix 0, the
// glide's tick counts at two rates (rebuilt with the rate), the jump to the
// targets at a new rate, unclamped levels, the mono sum and a module run.
#include "models/effects/pitch/octavesup.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/octavevoicechecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace octavesup_tests
{
namespace
{

namespace
{
template <typename T>
class OctavesUpTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (OctavesUpTest, SampleTypes);

template <typename T>
void setKnobs (ZEPH_OctavesUp<T>& core, double a, double b, double mix)
{
    core.setParameter ("fOctaveA", T (a));
    core.setParameter ("fOctaveB", T (b));
    core.setParameter ("fMix", T (mix));
}

// Control ticks until `moving` clears, counted from the tick that takes a
// new target.
template <typename T, typename Moving>
int ticksToLand (ZEPH_OctavesUp<T>& core, Moving&& moving)
{
    int ticks = 0;
    do
    {
        fxsignals::settle (core, 4);
        ++ticks;
    } while (moving() && ticks < 100000);
    return ticks;
}
} // namespace

TEST (OctavesUp, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("OctavesUp_circuit", "OctavesUp_circuit Octaves Up", "Octaves Up Circuit",
                                                 "220816"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<OctavesUp_circuit> ("OctavesUp_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "OctavesUp_circuit", { { "fOctaveA", 0.5 }, { "fOctaveB", 0.5 }, { "fMix", 0.5 }, { "fWidth", 0.0 } });
}

// Built for 44.1 kHz with the defaults' gains; the mix's ends as the sample
// type computes cos (pi / 2).
TYPED_TEST (OctavesUpTest, EqualPowerGains)
{
    using T = TypeParam;
    ZEPH_OctavesUp<T> core;
    const auto& e = core.getEngine();
    EXPECT_EQ (e.gainA, T (0.5));
    EXPECT_EQ (e.gainB, T (0.5));
    EXPECT_EQ (e.dryGain, std::cos (T (0.5) * T (1.5707963267948966)));
    EXPECT_NEAR (double (e.wetGain), double (e.dryGain), 1e-15);
    EXPECT_NEAR (double (e.dryGain), 0.70710677, 1e-7);

    setKnobs (core, 0.5, 0.5, 1.0);
    core.prepare (T (48000));
    fxsignals::settle (core, 4);
    EXPECT_EQ (e.wetGain, T (1));
    const double endGain = std::is_same_v<T, float> ? -4.371139e-8 : 6.123234e-17;
    EXPECT_NEAR (double (e.dryGain), endGain, 1e-13);
}

// Each voice alone at full mix puts its partial at 2f or 4f (within the
// shifter's 1 %), far above the input's; at mix 0 the output is the input
// exactly.
TYPED_TEST (OctavesUpTest, VoicesAtTwoAndFourTimesTheInput)
{
    using T = TypeParam;
    constexpr double rate = 48000.0;
    octavechecks::expectVoicesAtTheirRatios<ZEPH_OctavesUp<T>> ("fOctaveA", "fOctaveB", 220.0, 0.6, 0.2, 0.35, 2.0, 4.0,
                                                                 30.0);
    const auto x = fxsignals::sine (220.0, rate, std::size_t (rate * 0.6), 0.5);

    ZEPH_OctavesUp<T> dry;
    setKnobs (dry, 2.0, -1.0, 0.0);
    dry.prepare (T (rate));
    fxsignals::settle (dry, 4);
    const auto y = fxsignals::runMono (dry, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], double (T (x[i]))) << i;
}

// With the defaults, mix 0.5: 0.70710677 (0.5 a + 0.5 b) + 0.70710677 x;
// levels of 2 and -1 are used as they are.
TYPED_TEST (OctavesUpTest, LevelsAreUsedUnclamped)
{
    using T = TypeParam;
    ZEPH_OctavesUp<T> core;
    setKnobs (core, 2.0, -1.0, 0.5);
    core.prepare (T (48000));
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getEngine().gainA, T (2));
    EXPECT_EQ (core.getEngine().gainB, T (-1));
    core.setParameter ("fWidth", T (0.9));
    EXPECT_FALSE (core.getSettings().levelA.moving || core.getSettings().mix.moving);
}

// A level glides over ceil (fs 0.125 / 4) control ticks: 1379 at 44.1 kHz;
// after a prepare at 96 kHz the glides count 3000 ticks, and the first tick
// there takes every target at once.
TYPED_TEST (OctavesUpTest, GlidesCountTheTicksOfTheRateInForce)
{
    using T = TypeParam;
    ZEPH_OctavesUp<T> core;
    core.prepare (T (44100));
    fxsignals::settle (core, 44100);
    core.setParameter ("fOctaveA", T (0.9));
    EXPECT_EQ (ticksToLand (core, [&] { return core.getSettings().levelA.moving; }), 1379);
    EXPECT_EQ (core.getEngine().gainA, T (0.9));

    core.setParameter ("fMix", T (0.2));
    core.prepare (T (96000));
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getSettings().mix.current, T (0.2));
    EXPECT_FALSE (core.getSettings().mix.moving);
    core.setParameter ("fOctaveB", T (0.1));
    EXPECT_EQ (ticksToLand (core, [&] { return core.getSettings().levelB.moving; }), 3000);
    EXPECT_EQ (core.getSettings().coeffs.steps, 3000u);
}

// The voices share one front end: the engine plays bit for bit what two
// shifters running on their own would give with its gains.
TYPED_TEST (OctavesUpTest, SharedFrontEndPlaysAsTwoShifters)
{
    using T = TypeParam;
    OctaveUpEngine<T> engine;
    OctaveUpSettings<T> settings;
    settings.sampleRate.set (T (48000));
    settings.up = { true, true, true };
    settings.levelA.set (T (0.7));
    settings.levelB.set (T (0.4));
    settings.mix.set (T (0.6));
    engine.reserve (T (48000));
    engine.update (settings, 4);
    auto a = engine.voiceA;
    auto b = engine.voiceB;
    const auto x = fxsignals::sine (147.0, 48000.0, 24000, 0.5);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const T in = T (x[i]);
        const T alone = (a.process (in) * engine.gainA + b.process (in) * engine.gainB) * engine.wetGain + in * engine.dryGain;
        ASSERT_EQ (engine.process (in), alone) << i;
    }
}

TYPED_TEST (OctavesUpTest, StereoIsTheMonoOfTheAverage)
{
    using T = TypeParam;
    ZEPH_OctavesUp<T> stereo, mono;
    stereo.prepare (T (44100));
    mono.prepare (T (44100));
    const auto l = fxsignals::sine (196.0, 44100.0, 8000, 0.4);
    const auto r = fxsignals::sine (247.0, 44100.0, 8000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
}

class OctavesUpNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (OctavesUpNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.4 * std::sin (2.0 * fxsignals::kPi * 165.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_OctavesUp<float>> (in, rate, { { "fOctaveB", 0.8 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_OctavesUp<double>> (in, rate, { { "fOctaveB", 0.8 } });
    expectPlaysAsTheCore (single ("OctavesUp_circuit"), { "2:fOctaveB=0.8" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace octavesup_tests
