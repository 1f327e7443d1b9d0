/*
 * Runs the LFO in two ways: a test either places the phase by hand and reads value(), or calls
 * tick() and follows the phase as it advances. Both need update() first, because it turns the
 * tracked settings into the increment and the shape function that the readings use. The settings
 * stay outside the oscillator, so one record can be edited and applied again while the phase runs
 * on. The last test covers smootherStepCount, which turns a duration into a count of control
 * steps.
 */
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fxlfo_tests
{
namespace
{

namespace
{
// The defaults of 1 Hz at 100 Hz give an increment of 0.01. The settings record ends with this
// call, so the returned oscillator has to work without it.
FxLfo<float> makeLfo (uint8_t shape, float width, float morph, float rate = 1.0f, float fs = 100.0f)
{
    FxLfoSettings s;
    s.sampleRate.set (fs);
    s.shape.set (shape);
    s.rate.set (rate);
    s.width.set (width);
    s.morph.set (morph);
    FxLfo<float> lfo;
    lfo.update (s);
    return lfo;
}

// Takes the oscillator by value, so moving the phase here leaves the caller's one where it was.
float valueAt (FxLfo<float> lfo, float phase)
{
    lfo.phase = phase;
    return lfo.value();
}

// Values worked out by hand from the shape formulas, boundaries included.
TEST (FxLfo, ShapeValuesAtChosenPhases)
{
    struct Case
    {
        uint8_t shape;
        float width, morph, phase, expected;
    };
    // Shape 6 shows how morph sets a ramp length of morph / 4: at 0.5 the ramp lasts 0.125 of a
    // cycle, so phase 0.0625 is halfway up and reads 0.5. At morph 0 the length is zero, and phase
    // 0 must still read 0 instead of dividing by it.
    const Case cases[] = {
        { 0, 0.5f, 0.0f, 0.25f, 1.0f },      { 0, 0.5f, 0.0f, 0.75f, -1.0f },
        { 0, 0.5f, 0.0f, 0.125f, 0.75f },    { 9, 0.5f, 0.0f, 0.125f, 0.75f }, // unknown shape plays 0
        { 1, 0.5f, 0.0f, 0.0f, 0.0f },       { 1, 0.5f, 0.0f, 0.25f, 1.0f },
        { 1, 0.5f, 0.0f, 0.625f, -0.5f },    { 2, 0.5f, 0.0f, 0.5f, 1.0f },
        { 2, 0.5f, 0.0f, 0.5000001f, -1.0f }, { 2, 0.5f, 0.0f, 0.75f, -0.5f },
        { 3, 0.5f, 0.0f, 0.4999f, 1.0f },    { 3, 0.5f, 0.0f, 0.5f, -1.0f }, // the edge itself is low
        { 3, 0.25f, 0.0f, 0.3f, -1.0f },     { 4, 0.5f, 0.0f, 0.2f, 0.4f },  // morph 0: the ramp
        { 4, 0.5f, 1.0f, 0.125f, 0.75f },    // morph 1: shape 0
        { 4, 0.5f, -1.0f, 0.2f, 0.4f },      // no real value: plays as the ramp
        { 5, 0.5f, 0.5f, 0.375f, 1.125f },   // a = 0.75 belongs to the middle segment
        { 5, 0.5f, 0.5f, 0.4f, 0.8f },       { 5, 0.5f, 1.0f, 0.125f, 0.5f }, // morph 1: triangle
        { 5, 0.5f, 0.0f, 0.3f, 0.6f },       // morph 0: ramp
        { 6, 0.5f, 1.0f, 0.125f, 0.5f },     { 6, 0.5f, 1.0f, 0.625f, -0.5f }, // morph 1: triangle
        { 6, 0.5f, 0.5f, 0.0625f, 0.5f },    { 6, 0.5f, 0.5f, 0.3f, 1.0f },
        { 6, 0.5f, 0.5f, 0.8f, -1.0f },      { 6, 0.5f, 0.5f, 0.9375f, -0.5f },
        { 6, 0.5f, 0.0f, 0.0f, 0.0f },       { 6, 0.5f, 0.0f, 0.1f, 1.0f }, // zero-length ramps
        { 7, 0.5f, 0.0f, 0.125f, 0.5f },     { 7, 0.5f, 0.0f, 0.875f, -0.5f }, // morph 0: triangle
        { 7, 0.5f, 1.0f, 0.125f, 0.75f },    { 7, 0.5f, 1.0f, 0.625f, -0.75f },
    };
    for (const auto& c : cases)
    {
        const float v = valueAt (makeLfo (c.shape, c.width, c.morph), c.phase);
        EXPECT_NEAR (v, c.expected, 2e-6f) << "shape " << int (c.shape) << " width " << c.width << " morph "
                                           << c.morph << " phase " << c.phase;
    }
    // Just past the end of shape 5's middle segment the falling one starts under 1.
    const float after = valueAt (makeLfo (5, 0.5f, 0.5f), std::nextafter (0.375f, 1.0f));
    // The two bounds pin the drop: 1.125 at phase 0.375, then between 0.99 and 1 at the next
    // float.
    EXPECT_LT (after, 1.0f);
    EXPECT_GT (after, 0.99f);
}

TEST (FxLfo, BoundedShapesStayWithinOneOverACycle)
{
    // Shape 5 is left out because it exceeds 1 by design, as its 1.125 in the table above shows.
    for (uint8_t shape : { 0, 1, 2, 3, 6, 7 })
        for (float morph : { 0.0f, 0.3f, 1.0f })
            for (float width : { 0.0f, 0.2f, 0.5f, 1.0f })
            {
                // One cycle takes about 997 ticks, so the loop covers about two cycles and
                // includes the wrap.
                auto lfo = makeLfo (shape, width, morph, 1.0f, 997.0f);
                for (int i = 0; i < 997 * 2; ++i)
                {
                    const float v = lfo.tick();
                    ASSERT_TRUE (std::isfinite (v));
                    ASSERT_LE (std::abs (v), 1.0f + 1e-6f) << int (shape) << " " << morph << " " << width;
                    ASSERT_GE (lfo.phase, 0.0f);
                    // Exactly 1 is allowed, since the wrap comes on the tick after it.
                    ASSERT_LE (lfo.phase, 1.0f);
                }
            }
}

TEST (FxLfo, TicksFromPhaseZeroReadTheFirstStep)
{
    // tick() advances before it reads, so the first result belongs to phase 0.25 and not to phase
    // 0.
    auto lfo = makeLfo (1, 0.5f, 0.0f, 25.0f, 100.0f);
    EXPECT_FLOAT_EQ (lfo.increment, 0.25f);
    const float expected[] = { 1.0f, 0.0f, -1.0f, 0.0f, 1.0f };
    for (float e : expected)
        EXPECT_NEAR (lfo.tick(), e, 1e-6f);
    // The fourth step landed on exactly 1 and was read there; the fifth wrapped.
    EXPECT_FLOAT_EQ (lfo.phase, 0.25f);
}

TEST (FxLfo, PeriodInTicksFollowsRateOverSampleRate)
{
    // 48000 / 375 Hz: 128 ticks a cycle (an exact step), so the ramp jumps
    // from +1 to -1 once per 128 ticks.
    auto lfo = makeLfo (2, 0.5f, 0.0f, 375.0f, 48000.0f);
    float prev = lfo.tick();
    int lastJump = -1, cycles = 0, period = 0;
    for (int i = 1; i < 1280; ++i)
    {
        const float v = lfo.tick();
        // The ramp climbs by only 2 / 128 per tick, so just the jump can cross both thresholds at
        // once.
        if (prev > 0.5f && v < -0.5f)
        {
            // The first jump has no predecessor to measure from; -1 marks that.
            if (lastJump >= 0)
                period = i - lastJump;
            lastJump = i;
            ++cycles;
        }
        prev = v;
    }
    EXPECT_EQ (cycles, 10);
    EXPECT_EQ (period, 128);
}

TEST (FxLfo, UpdatesKeepThePhase)
{
    FxLfoSettings s;
    s.sampleRate.set (1000.0f);
    s.shape.set (0);
    s.rate.set (10.0f);
    s.width.set (0.5f);
    s.morph.set (0.0f);
    FxLfo<float> lfo;
    lfo.update (s);
    // 37 steps of 0.01 stop near phase 0.37, away from 0, so a reset in update() would show.
    for (int i = 0; i < 37; ++i)
        lfo.tick();
    const float phase = lfo.phase;

    s.rate.set (20.0f);
    lfo.update (s);
    EXPECT_EQ (lfo.phase, phase);
    EXPECT_FLOAT_EQ (lfo.increment, 0.02f);

    // A new sample rate alone re-applies the rate and the shape.
    s.sampleRate.set (2000.0f);
    // Cleared by hand so that only a real re-application can restore it: the shape setting itself
    // has not changed.
    lfo.shapeFunction = nullptr;
    lfo.update (s);
    EXPECT_EQ (lfo.phase, phase);
    EXPECT_FLOAT_EQ (lfo.increment, 0.01f);
    ASSERT_NE (lfo.shapeFunction, nullptr);
    EXPECT_FALSE (s.sampleRate.changed || s.shape.changed || s.rate.changed || s.width.changed || s.morph.changed);

    // A copy carries the shape: the owners' phase-shifted reading.
    s.shape.set (1);
    lfo.update (s);
    auto copy = lfo;
    copy.phase = 0.0f;
    EXPECT_NEAR (copy.value(), 0.0f, 1e-7f);
    copy.phase = 0.25f;
    EXPECT_NEAR (copy.value(), 1.0f, 1e-7f);
    EXPECT_EQ (lfo.phase, phase);
}

TEST (FxLfo, MissingOrHostileRatesHoldThePhaseInItsCycle)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float rate, fs, increment;
    };
    // A zero sample rate must not reach the division, and NaN or negative rates stop the phase.
    // Rates that are too high are capped at one whole cycle per tick.
    for (const auto& c : { Case { 1.0f, 0.0f, 0.0f }, Case { 0.0f, 0.0f, 0.0f }, Case { nan, 100.0f, 0.0f },
                           Case { -5.0f, 100.0f, 0.0f }, Case { 1e30f, 100.0f, 1.0f }, Case { inf, 100.0f, 1.0f } })
    {
        auto lfo = makeLfo (0, 0.5f, 0.0f, c.rate, c.fs);
        EXPECT_EQ (lfo.increment, c.increment) << c.rate << " " << c.fs;
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE (std::isfinite (lfo.tick()));
        EXPECT_GE (lfo.phase, 0.0f);
        EXPECT_LE (lfo.phase, 1.0f);
    }
}

TEST (FxLfo, CeilingStepCount)
{
    struct Case
    {
        float fs, seconds;
        uint64_t interval, steps;
    };
    // 44100 * 0.125 / 4 is 1378.125, which rounds up to 1379, while 48000 gives exactly 1500 and
    // gains no extra step. An interval of 0 counts as 1: 5512.5 becomes 5513. Unusable rates or
    // durations give 0, and a product too large for the type saturates.
    const Case cases[] = {
        { 44100.0f, 0.125f, 4, 1379 }, { 48000.0f, 0.125f, 4, 1500 }, { 48000.0f, 0.125f, 1, 6000 },
        { 44100.0f, 0.125f, 0, 5513 }, { 0.0f, 0.125f, 4, 0 },        { 48000.0f, -1.0f, 4, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0.125f, 4, 0 },
        { 1e30f, 1e30f, 1, UINT64_MAX },
    };
    // The argument order selects the overload: seconds before the interval rounds up, the interval
    // before seconds rounds to nearest.
    for (const auto& c : cases)
        EXPECT_EQ (smootherStepCount (c.fs, c.seconds, c.interval), c.steps) << c.fs << " " << c.seconds;
    // The nearest-count version beside it is unchanged for its callers.
    EXPECT_EQ (smootherStepCount<float> (44100.0f, 4u, 0.125f), 1378u);
}
} // namespace
} // namespace
} // namespace fxlfo_tests
