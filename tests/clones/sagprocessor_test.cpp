#include "clones/sagprocessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace sagprocessor_tests
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;

template <typename T>
class SagTypes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SagTypes, SampleTypes);

// The model's preparation of its sag stage.
template <typename T>
struct Sag
{
    kvtTG::SagSettings<T> settings;
    kvtTG::SagProcessor<T> processor;

    explicit Sag (T rate, uint8_t mode = 1)
    {
        settings.sampleRate.set (rate);
        settings.detectorMode.set (mode);
        settings.expandScale.startAt (T (1));
        settings.compressScale.startAt (T (1));
        settings.makeupGain.startAt (T (1));
        settings.envelopeFrequency.set (T (4));
        settings.threshold.set (T (0));
        processor.clear();
        processor.update (settings, 1);
    }

    // The sag amount's three targets, as the model's setup writes them.
    void setAmount (T s)
    {
        settings.expandScale.set (std::pow (T (10), T (1.5) * s));
        settings.compressScale.set (std::pow (T (10), T (3) * s));
        settings.makeupGain.set (std::pow (T (10), T (0.9) * s * s));
    }

    // One sample of the model's chain: the change test, then the step.
    T tick (T x)
    {
        if (settings.checkChanged())
            processor.update (settings, 1);
        return processor.process (x);
    }
};

// The tables' curve as the stage reads it: entry i holds the curve at
// u = (i + 1) / 32, read at position x 511 / 16, linearly interpolated and
// held at both ends.
double tableReference (double x, bool expanding)
{
    auto curve = [&] (int i) {
        const double u = (i + 1) / 32.0;
        return expanding ? u / std::tanh (u) : std::tanh (u) / u;
    };
    double p = std::clamp (x * 511.0 / 16.0, 0.0, 510.0);
    const int i = int (p);
    const double f = p - i;
    return (1.0 - f) * curve (i) + f * curve (std::min (i + 1, 511));
}

TYPED_TEST (SagTypes, SmootherStepsAndTheGlideToTheSagTargets)
{
    using T = TypeParam;
    const bool single = std::is_same_v<T, float>;
    for (double rate : { 44100.0, 48000.0 })
    {
        Sag<T> sag { T (rate) };
        const uint64_t steps = sag.settings.smoother.steps;
        // 0.3 s in T: single precision's 0.3 lies above 0.3, a step more.
        if (rate == 44100.0)
            EXPECT_EQ (steps, single ? 13231u : 13230u);
        else
            EXPECT_EQ (steps, single ? 14401u : 14400u);
        EXPECT_FALSE (sag.settings.checkChanged());

        sag.setAmount (T (1));
        const T a = std::exp (T (-kTwoPi) / T (steps));
        const double targets[3] = { double (sag.settings.expandScale.target), double (sag.settings.compressScale.target),
                                    double (sag.settings.makeupGain.target) };
        for (uint64_t n = 1; n <= steps; ++n)
        {
            sag.tick (T (0));
            if (n == 1 || n == steps / 2 || n == steps - 1)
            {
                // current = target + (start - target) a^n while gliding.
                const double an = std::pow (double (a), double (n));
                const double tolerance = single ? 5e-4 : 1e-9;
                EXPECT_NEAR (sag.processor.expandScale, targets[0] + (1.0 - targets[0]) * an, tolerance * targets[0]) << n;
                EXPECT_NEAR (sag.processor.compressScale, targets[1] + (1.0 - targets[1]) * an, tolerance * targets[1]) << n;
                EXPECT_NEAR (sag.processor.makeupGain, targets[2] + (1.0 - targets[2]) * an, tolerance * targets[2]) << n;
            }
        }
        // The glide lands exactly, and nothing is left to apply.
        EXPECT_EQ (sag.processor.expandScale, sag.settings.expandScale.target);
        EXPECT_EQ (sag.processor.compressScale, sag.settings.compressScale.target);
        EXPECT_EQ (sag.processor.makeupGain, sag.settings.makeupGain.target);
        EXPECT_NEAR (sag.processor.expandScale, T (31.622777), T (1e-4));
        EXPECT_NEAR (sag.processor.compressScale, T (1000), T (1e-3));
        EXPECT_NEAR (sag.processor.makeupGain, T (7.9432823), T (1e-5));
        EXPECT_FALSE (sag.settings.checkChanged());
    }

    // Amount 0: every target is 10^0, nothing moves.
    Sag<T> none (T (48000));
    none.setAmount (T (0));
    EXPECT_FALSE (none.settings.checkChanged());
}

TYPED_TEST (SagTypes, SilenceGivesTheFirstTableEntries)
{
    using T = TypeParam;
    for (uint8_t mode : { uint8_t (0), uint8_t (1) })
    {
        Sag<T> sag (T (48000), mode);
        EXPECT_EQ (sag.tick (T (0)), T (0));
        EXPECT_EQ (sag.processor.envelope, T (0));
        EXPECT_NEAR (sag.processor.sagGain, T (1.0003254), T (1e-6));
        EXPECT_NEAR (sag.processor.compressGain, T (0.9996746), T (1e-6));
    }
}

// The square detector on a step of 0.5 and back to silence: the envelope
// rises as 0.25 (1 - e^n) and falls as E e^n (e the 4 Hz pole), the gains
// follow the tables at the envelope, and the output uses the previous
// sample's compressing gain.
TYPED_TEST (SagTypes, EnvelopeAttackAndReleaseFollowThePole)
{
    using T = TypeParam;
    const double rate = 48000.0;
    Sag<T> sag (T (rate), 0);
    ASSERT_EQ (sag.processor.step, &kvtTG::SagProcessor<T>::squareStep);
    const double e = std::exp (-kTwoPi * 4.0 / rate);
    const double tolerance = std::is_same_v<T, float> ? 2e-5 : 1e-9;

    const int attack = 12000, release = 24000;
    for (int n = 1; n <= attack; ++n)
    {
        const T g = sag.processor.compressGain;
        const T y = sag.tick (T (0.5));
        EXPECT_EQ (y, T (0.5) * g * sag.processor.makeupGain);
        if (n % 3000 == 0)
        {
            const double env = 0.25 * (1.0 - std::pow (e, n));
            EXPECT_NEAR (sag.processor.envelope, env, tolerance) << n;
            EXPECT_NEAR (sag.processor.sagGain, tableReference (env, true), 1e-5) << n;
            EXPECT_NEAR (sag.processor.compressGain, tableReference (env, false), 1e-5) << n;
        }
    }
    const double top = 0.25 * (1.0 - std::pow (e, attack));
    for (int n = 1; n <= release; ++n)
    {
        sag.tick (T (0));
        if (n % 6000 == 0)
        {
            EXPECT_NEAR (sag.processor.envelope, top * std::pow (e, n), tolerance) << n;
        }
    }

    // The square detector clips x^2 at 2.
    Sag<T> loud (T (rate), 0);
    loud.tick (T (3));
    EXPECT_NEAR (loud.processor.envelope, (1.0 - e) * 2.0, tolerance);
}

// The absolute detector reads the level after the compressing gain.
TYPED_TEST (SagTypes, AbsoluteDetectorFollowsTheCompressedLevel)
{
    using T = TypeParam;
    const double rate = 44100.0;
    Sag<T> sag (T (rate), 1);
    sag.setAmount (T (0.5));
    for (int n = 0; n < 20000; ++n)
        sag.tick (T (0));
    const double e = std::exp (-kTwoPi * 4.0 / rate);
    double env = 0.0;
    double g = double (sag.processor.compressGain);
    const double cs = double (sag.processor.compressScale), es = double (sag.processor.expandScale);
    ASSERT_EQ (sag.settings.checkChanged(), false);
    for (int n = 0; n < 2000; ++n)
    {
        const T x = T (0.8 * std::sin (0.05 * n));
        const T previous = sag.processor.compressGain;
        EXPECT_EQ (sag.tick (x), x * previous * sag.processor.makeupGain);
        env = (1.0 - e) * std::abs (double (x) * g) + e * env;
        g = tableReference (env * cs, false);
        ASSERT_NEAR (sag.processor.envelope, env, 1e-5) << n;
        ASSERT_NEAR (sag.processor.compressGain, g, 1e-4) << n;
        ASSERT_NEAR (sag.processor.sagGain, tableReference (env * es, true), 1e-3) << n;
    }
}

TYPED_TEST (SagTypes, ChangesAreDetectedInRecordOrderAndApplied)
{
    using T = TypeParam;
    const double rate = 48000.0;
    Sag<T> sag { T (rate) };
    for (int n = 0; n < 100; ++n)
        sag.tick (T (0.3));
    ASSERT_GT (sag.processor.envelope, T (0));

    sag.settings.threshold.set (T (0.1));
    EXPECT_TRUE (sag.settings.checkChanged());
    sag.processor.update (sag.settings, 1);
    EXPECT_EQ (sag.processor.threshold, T (0.1));
    EXPECT_FALSE (sag.settings.checkChanged());
    EXPECT_GT (sag.processor.envelope, T (0)); // a threshold alone keeps the envelope

    // A new envelope frequency rebuilds: envelope and gains restart.
    sag.settings.envelopeFrequency.set (T (8));
    EXPECT_TRUE (sag.settings.checkChanged());
    sag.processor.update (sag.settings, 1);
    EXPECT_EQ (sag.processor.envelope, T (0));
    EXPECT_EQ (sag.processor.sagGain, T (1));
    EXPECT_EQ (sag.processor.compressGain, T (1));
    const T e = std::exp (T (-kTwoPi) * T (8) / T (rate));
    EXPECT_EQ (sag.processor.inputCoefficient, T (1) - e);
    EXPECT_EQ (sag.processor.feedbackCoefficient, -e);

    sag.settings.detectorMode.set (0);
    sag.tick (T (0));
    EXPECT_EQ (sag.processor.step, &kvtTG::SagProcessor<T>::squareStep);
    // Modes other than 0 and 1 keep the detector in use.
    sag.settings.detectorMode.set (7);
    sag.tick (T (0));
    EXPECT_EQ (sag.processor.step, &kvtTG::SagProcessor<T>::squareStep);
    sag.settings.detectorMode.set (1);
    sag.tick (T (0));
    EXPECT_EQ (sag.processor.step, &kvtTG::SagProcessor<T>::absStep);

    // A rate that is no rate leaves the follower still, never NaN.
    Sag<T> broken (std::numeric_limits<T>::quiet_NaN());
    for (int n = 0; n < 10; ++n)
        EXPECT_TRUE (std::isfinite (broken.tick (T (0.5))));
}

TEST (SagProcessor, FloatFollowsDouble)
{
    Sag<float> f (48000.0f);
    Sag<double> d (48000.0);
    f.setAmount (0.7f);
    d.setAmount (0.7);
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    double worst = 0.0;
    for (int n = 0; n < 30000; ++n)
    {
        const double x = u (rng) * (n < 15000 ? 0.9 : 0.1);
        const double a = f.tick (float (x)), b = d.tick (x);
        worst = std::max (worst, std::abs (a - b));
    }
    EXPECT_LT (worst, 1e-3);
}
} // namespace
} // namespace sagprocessor_tests
