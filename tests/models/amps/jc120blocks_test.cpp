// The JC120's own blocks against numbers worked by hand: the treble-bleed
// shelf and volume law (and their knobs held to the tables), the skewed
// oscillator's shape, and the delay line's read position.
#include "models/amps/cores/jc120blocks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace jc120blocks_tests
{
namespace
{
template <typename T>
class JC120BlocksTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (JC120BlocksTest, SampleTypes);

template <typename T>
double tolerance()
{
    return std::is_same_v<T, float> ? 2e-5 : 1e-9;
}

// Shelf boosts from the two five-point tables, and positions past the
// knob's travel read as its ends.
TYPED_TEST (JC120BlocksTest, TrebleBleedShelfGain)
{
    using T = TypeParam;
    kvtPX::TrebleBleedVolControl<T> control;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double volume, bright, dB;
    } rows[] = {
        { 0.5, 0.5, 0.448 * 2.28 },     // 1.02144
        { 0.0, 1.0, 1.336 * 10.4 },     // 13.8944
        { 1.0, 0.0, 0.0 },              //
        { 1.0, 1.0, 0.096 * 10.4 },     // 0.9984
        { 0.3, 0.6, (0.664 - 0.2 * 0.216) * (2.28 + 0.4 * 3.19) },
        { -2.0, 7.0, 1.336 * 10.4 },    // held to volume 0, bright 1
        { 1e30, -1e30, 0.0 },           // held to volume 1, bright 0
        { nan, 1.0, 1.336 * 10.4 },     // NaN reads 0
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.volume << ", " << r.bright);
        EXPECT_NEAR (control.shelfGainDb (T (r.volume), T (r.bright)), r.dB, 1e-5);
    }
}

// The volume law with the normalisation that takes the full-volume shelf
// back out: 0.978062 * 0.8914 at full volume, about 0.5408 at half; a volume
// beyond the pot's end plays as the end.
TYPED_TEST (JC120BlocksTest, VolumeLawAndClampedKnobs)
{
    using T = TypeParam;
    kvtPX::TrebleBleedVolControl<T> control;
    control.parameters->frequency = T (2200);
    control.prepare (T (44100));
    const double norm = std::pow (10.0, -0.05 * 0.9984);
    EXPECT_NEAR (control.normalisation, norm, 1e-6);
    const struct
    {
        double volume, gain;
    } rows[] = {
        { 1.0, 0.978062 * norm },
        { 0.5, std::pow (0.5, 0.689121) * 0.978062 * norm },
        { 0.0, 0.0 },
        { 3.0, 0.978062 * norm },
        { -1.0, 0.0 },
        { 1e30, 0.978062 * norm },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.volume);
        control.parameters->volume = T (r.volume);
        control.parameters->bright = T (0.5);
        control.update();
        EXPECT_NEAR (control.volumeGain, r.gain, 1e-6);
        EXPECT_TRUE (std::isfinite (control.filter.parameters->gainDb));
    }
    EXPECT_NEAR (control.volumeGain, 0.8719, 1e-4);
    control.parameters->volume = T (0.5);
    control.update();
    EXPECT_NEAR (control.volumeGain, 0.5408, 1e-4);
}

// The skewed bump rises over 0.65 of the cycle and falls over 0.35; its
// complement runs the other way and the third output is a sine within the
// approximation's error. With the skew point at its level the bump is a
// plain half-sine.
TYPED_TEST (JC120BlocksTest, OscillatorShapes)
{
    using T = TypeParam;
    kvtPX::JCLFO<T> lfo;
    lfo.parameters->frequencyHz = T (1);
    lfo.prepare (T (1000));
    double worstSine = 0.0, peakAt = -1.0, peak = -1.0;
    for (int i = 0; i < 1000; ++i)
    {
        const double phase = i / 1000.0;
        const auto o = lfo.render();
        EXPECT_NEAR (o[1], 1.0 - o[0], 1e-6);
        EXPECT_EQ (o[3], T (0));
        worstSine = std::max (worstSine, std::abs (double (o[2]) - std::sin (2.0 * M_PI * phase)));
        if (o[0] > peak)
        {
            peak = o[0];
            peakAt = phase;
        }
        if (i == 0)
        {
            EXPECT_NEAR (o[0], 0.0, 1e-6);
        }
        // Rising: the warped phase is phase / 1.3 and the bump sin(pi w).
        if (i == 200)
        {
            EXPECT_NEAR (o[0], std::sin (M_PI * 0.2 / 1.3), 2e-3);
        }
        // Falling: w = (phase - 0.65) / 0.7 + 0.5.
        if (i == 900)
        {
            EXPECT_NEAR (o[0], std::sin (M_PI * ((0.9 - 0.65) / 0.7 + 0.5)), 2e-3);
        }
    }
    EXPECT_LT (worstSine, 2e-3);
    EXPECT_NEAR (peakAt, 0.65, 1.5e-3);
    EXPECT_NEAR (peak, 1.0, 1e-3);
    // Back at 0 as the cycle ends (within the float phase's drift).
    EXPECT_NEAR (lfo.render()[0], 0.0, 1e-4);

    lfo.parameters->skewPhase = T (0.5);
    lfo.parameters->skewLevel = T (0.5);
    lfo.reset();
    for (int i = 0; i < 1000; ++i)
    {
        const auto o = lfo.render();
        ASSERT_NEAR (o[0], std::sin (M_PI * i / 1000.0), 2e-3) << i;
    }
}

// A step of a whole cycle or more per sample still leaves the phase in
// the sine's domain.
TYPED_TEST (JC120BlocksTest, OscillatorPhaseStaysInItsCycle)
{
    using T = TypeParam;
    kvtPX::JCLFO<T> lfo;
    lfo.prepare (T (48000));
    for (const double step : { 0.999, 1.0, 3.7, -0.25, 1e9 })
    {
        SCOPED_TRACE (step);
        lfo.phaseIncrement = T (step);
        for (int i = 0; i < 8; ++i)
        {
            const auto o = lfo.render();
            for (int k = 0; k < 3; ++k)
            {
                ASSERT_LE (std::abs (o[size_t (k)]), T (1.001));
            }
        }
    }
}

// A delay of 0 samples reads the previous input, a whole sample count d the
// input d + 1 back, and a fraction moves toward the older neighbour; with no
// feedback the line holds the plain input history. Without a buffer the
// line passes its dry share.
TYPED_TEST (JC120BlocksTest, DelayReadPositions)
{
    using T = TypeParam;
    kvtPX::AudioDelay<T> delay;
    delay.dryLevel = T (0.25);
    EXPECT_EQ (delay.processSample (T (2)), T (0.5));

    delay.size (16, 16);
    delay.wetLevel = T (1);
    delay.dryLevel = T (0);
    const struct
    {
        double delaySamples, expected;
    } rows[] = { { 0.0, 10.0 }, { 3.0, 7.0 }, { 2.25, 7.75 }, { 13.5, 0.0 } };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.delaySamples);
        delay.clear();
        delay.writeIndex = 5;
        delay.delaySamples = T (r.delaySamples);
        T y = 0;
        for (int i = 1; i <= 11; ++i) // inputs 1 .. 10, then the read
            y = delay.processSample (T (i <= 10 ? i : 0));
        EXPECT_NEAR (y, r.expected, tolerance<T>());
    }
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (delay.buffer[size_t ((5 + i) & 15)], T (i < 10 ? i + 1 : 0)) << i;
    }

    // Read positions beyond the line stay inside it.
    for (const double d : { 1e30, -5.0, 15.9 })
    {
        delay.delaySamples = T (d);
        EXPECT_TRUE (std::isfinite (delay.processSample (T (1))));
    }
}
} // namespace
} // namespace jc120blocks_tests
