// The amp records' smoothing: ramp lengths by rate, the one-pole curve and
// its exact landing, the re-arm rules, the change threshold, stepped and
// on/off records, and a record ticked before any prepare.
#include "models/amps/frame/smoothedparameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace smoothedparameter_tests
{
namespace
{
template <typename T>
class SmoothedParameterTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SmoothedParameterTest, SampleTypes);

// Ticks until the record reports nothing more to do.
template <typename T>
size_t ticksToRest (SmoothedParameter<T>& p)
{
    size_t n = 0;
    while (p.tick())
        ++n;
    return n;
}

TYPED_TEST (SmoothedParameterTest, StepsAreTheRateOverThirtyTwoRoundedToTheNearest)
{
    using T = TypeParam;
    const struct
    {
        double rate;
        size_t steps;
    } cases[] = { { 44100, 1378 }, { 48000, 1500 }, { 22050, 689 }, { 96000, 3000 }, { 11025, 345 }, { 16, 1 }, { 1, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        SmoothedParameter<T> p (T (0));
        p.prepare (c.rate);
        EXPECT_EQ (p.steps, c.steps);
        EXPECT_EQ (p.tickInterval, 4u);
        EXPECT_EQ (p.pole, static_cast<T> (std::exp (-2.0 * M_PI / double (c.steps))));
        EXPECT_EQ (p.oneMinusPole, T (1) - p.pole);
    }
}

TYPED_TEST (SmoothedParameterTest, FollowsTheOnePoleCurveAndLandsExactlyOnTheLastTick)
{
    using T = TypeParam;
    SmoothedParameter<T> p (T (0));
    p.prepare (44100.0);
    ASSERT_TRUE (p.tick()); // the construction's pending apply: nothing moves
    EXPECT_EQ (p.current, T (0));
    ASSERT_FALSE (p.tick());

    p.setTarget (T (1));
    T expected = T (0);
    for (size_t k = 1; k < 1378; ++k)
    {
        ASSERT_TRUE (p.tick()) << k;
        expected = p.pole * expected + p.oneMinusPole * T (1);
        ASSERT_EQ (p.current, expected) << k;
        ASSERT_LT (p.current, T (1)) << k;
    }
    EXPECT_NEAR (double (p.current), 1.0 - std::exp (-2.0 * M_PI * 1377.0 / 1378.0), 1e-4);
    EXPECT_TRUE (p.tick()); // the 1378th
    EXPECT_EQ (p.current, T (1));
    EXPECT_FALSE (p.active);
    EXPECT_FALSE (p.tick());
}

TYPED_TEST (SmoothedParameterTest, ATargetWithinEpsilonChangesNothing)
{
    using T = TypeParam;
    const T eps = fxEpsilon<T>;
    SmoothedParameter<T> smooth (T (1));
    smooth.tick();
    smooth.setTarget (T (1) + eps / T (2));
    EXPECT_FALSE (smooth.active);
    EXPECT_EQ (smooth.target, T (1));

    SmoothedParameter<T> direct (T (1), false);
    direct.tick();
    direct.setTarget (T (1) + eps / T (2));
    EXPECT_FALSE (direct.active);
    direct.setTarget (T (3));
    EXPECT_TRUE (direct.active);
    EXPECT_EQ (direct.current, T (3));

    // NaN is never a change.
    smooth.setTarget (std::numeric_limits<T>::quiet_NaN());
    EXPECT_FALSE (smooth.active);
    EXPECT_EQ (smooth.target, T (1));
}

TYPED_TEST (SmoothedParameterTest, MovingTheTargetMidRampRestartsAFullRampFromTheValueReached)
{
    using T = TypeParam;
    SmoothedParameter<T> p (T (0));
    p.prepare (48000.0);
    p.tick();
    p.setTarget (T (1));
    for (int k = 0; k < 100; ++k)
        p.tick();
    const T reached = p.current;
    ASSERT_GT (reached, T (0));
    p.setTarget (T (2));
    ASSERT_TRUE (p.tick());
    EXPECT_EQ (p.countdown, 1499u);
    EXPECT_EQ (p.current, p.pole * reached + p.oneMinusPole * T (2));
    EXPECT_EQ (ticksToRest (p), 1499u);
    EXPECT_EQ (p.current, T (2));

    // A target moved back onto the value reached re-arms a single tick.
    p.setTarget (T (3));
    p.tick();
    p.setTarget (p.current);
    EXPECT_EQ (ticksToRest (p), 1u);
}

TYPED_TEST (SmoothedParameterTest, ARecordTickedBeforePrepareRampsOverTheDefaultRate)
{
    using T = TypeParam;
    SmoothedParameter<T> p (T (0));
    p.tick();
    p.setTarget (T (1));
    EXPECT_EQ (ticksToRest (p), 1378u);
    EXPECT_EQ (p.current, T (1));

    // Built by hand with no steps, a record still lands instead of counting
    // down from zero.
    SmoothedParameter<T> bare (T (0));
    bare.steps = 0;
    bare.pole = bare.oneMinusPole = T (0);
    bare.setTarget (T (5));
    EXPECT_EQ (ticksToRest (bare), 1u);
    EXPECT_EQ (bare.current, T (5));

    // A rate that is no rate keeps the ramp of the last.
    for (double bad : { std::numeric_limits<double>::quiet_NaN(), 0.0, -48000.0, std::numeric_limits<double>::infinity() })
    {
        p.prepare (96000.0);
        p.prepare (bad);
        EXPECT_EQ (p.steps, 3000u) << bad;
    }
}

TEST (SmoothedParameterSwitches, SteppedAndOnOffRecordsJumpAtTheNextTickOnce)
{
    SmoothedParameter<int32_t> mode (0);
    EXPECT_FALSE (mode.smoothingEnabled);
    mode.tick();
    mode.setNumber (2.9);
    EXPECT_EQ (mode.current, 2);
    EXPECT_TRUE (mode.tick());
    EXPECT_FALSE (mode.tick());
    mode.setNumber (-2.9);
    EXPECT_EQ (mode.current, -2);
    mode.setNumber (1e30);
    EXPECT_EQ (mode.current, std::numeric_limits<int32_t>::max());
    mode.setNumber (std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ (mode.current, 0);

    SmoothedParameter<bool> on (false);
    on.tick();
    on.setNumber (0.25);
    EXPECT_TRUE (on.current);
    EXPECT_TRUE (on.tick());
    EXPECT_FALSE (on.tick());
    on.setNumber (1.0); // already on
    EXPECT_FALSE (on.active);

    // Smoothing forced on for a stepped record: integer weights take the
    // target at the first step.
    SmoothedParameter<int32_t> forced (0, true);
    forced.tick();
    forced.setTarget (7);
    EXPECT_TRUE (forced.tick());
    EXPECT_EQ (forced.current, 7);
}
} // namespace
} // namespace smoothedparameter_tests
