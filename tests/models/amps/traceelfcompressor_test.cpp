// The Elf compressor: its static curve and its detector's times and
// compensation by hand, the program-dependent choice of times, silence, and
// the detector's hold on absurd input.
#include "models/amps/cores/traceelfcompressor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace traceelfcompressor_tests
{
namespace
{
using kvtPX::TraceElfCompressor;
using kvtPX::TraceElfLevelDetector;

template <typename T>
class TraceElfCompressorTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (TraceElfCompressorTest, SampleTypes);

template <typename T>
double tolerance()
{
    return std::is_same_v<T, float> ? 2e-5 : 1e-12;
}

// Threshold -7 dB, knee 20 dB, ratio 3: below the knee nothing, in it the
// quadratic bend, above it the 3:1 line; the limiter and the hard knee.
TYPED_TEST (TraceElfCompressorTest, StaticCurveByHand)
{
    using T = TypeParam;
    TraceElfCompressor<T> c;
    c.prepare (T (48000));
    const struct
    {
        double level, soft, limiter, hard;
    } rows[] = {
        { -30.0, -30.0, -30.0, -30.0 },
        { -17.0, -17.0, -17.0, -17.0 },                                  // knee's lower edge
        { -12.0, -12.0 - 2.0 / 3.0 * 25.0 / 40.0, -12.0 - 25.0 / 40.0, -12.0 },
        { -7.0, -7.0 - 2.0 / 3.0 * 100.0 / 40.0, -7.0 - 100.0 / 40.0, -7.0 }, // -1.667 dB at the threshold
        { 3.0, 3.0 - 2.0 / 3.0 * 400.0 / 40.0, -7.0, -7.0 + 10.0 / 3.0 },  // knee's upper edge meets the line
        { 10.0, -7.0 + 17.0 / 3.0, -7.0, -7.0 + 17.0 / 3.0 },             // 11.33 dB of reduction
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.level);
        c.softKnee = true;
        c.limiter = false;
        EXPECT_NEAR (c.staticCurve (T (r.level)), r.soft, 1e-5);
        c.limiter = true;
        EXPECT_NEAR (c.staticCurve (T (r.level)), r.limiter, 1e-5);
        c.softKnee = false;
        c.limiter = false;
        EXPECT_NEAR (c.staticCurve (T (r.level)), r.hard, 1e-5);
    }
}

// With a steady side-chain level x the detector settles on |x| times its
// compensation, and the compressor's gain on the static curve's change there.
TYPED_TEST (TraceElfCompressorTest, SteadyGainFollowsTheCurve)
{
    using T = TypeParam;
    for (const double x : { 0.01, 0.3, 1.0, 3.0 })
    {
        SCOPED_TRACE (x);
        TraceElfCompressor<T> c;
        c.prepare (T (48000));
        c.programDependent = false; // the 7 / 60 ms set throughout
        T y = 0;
        for (int i = 0; i < 48000; ++i)
        {
            c.sidechainLevel = T (x);
            y = c.process (T (0.5));
        }
        const double level = 20.0 * std::log10 (x * 1.1192373377656373);
        const double curve = static_cast<double> (c.staticCurve (T (level)));
        EXPECT_NEAR (20.0 * std::log10 (double (y) / 0.5), curve - level, 1e-3);
    }
}

TYPED_TEST (TraceElfCompressorTest, SilencePassesUnchanged)
{
    using T = TypeParam;
    TraceElfCompressor<T> c;
    c.prepare (T (44100));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (c.process (T (0.25)), T (0.25));
    EXPECT_EQ (c.levelDetector.process (T (0)), T (-96));
}

// 2200 / t ms is the rate of a 10 % to 90 % rise (and fall) of the
// mean-square envelope in t ms: ln 9 / 2.2 = 0.9987 of t.
TYPED_TEST (TraceElfCompressorTest, DetectorRiseAndFallTimes)
{
    using T = TypeParam;
    constexpr double fs = 96000.0;
    const struct
    {
        double attackMs, releaseMs, compensation;
    } sets[] = { { 7.0, 60.0, 1.1192373377656373 }, { 40.0, 100.0, 1.248508064520789 } };
    for (const auto& s : sets)
    {
        SCOPED_TRACE (s.attackMs);
        TraceElfLevelDetector<T> d;
        d.prepare (T (fs));
        d.attackMs = T (s.attackMs);
        d.releaseMs = T (s.releaseMs);
        d.setTimes();
        EXPECT_NEAR (d.compensation, s.compensation, tolerance<T>());

        // Crossings of 10 % and 90 % of the square of a 0.5 step, up then down.
        auto crossing = [&d] (T in, double fraction, bool rising)
        {
            for (int n = 1; n < int (fs); ++n)
            {
                d.process (in);
                const double e = double (d.envelope) / 0.25;
                if (rising ? e >= fraction : e <= fraction)
                    return n;
            }
            return -1;
        };
        const int up10 = crossing (T (0.5), 0.1, true);
        const int up90 = up10 + crossing (T (0.5), 0.9, true);
        for (int i = 0; i < int (fs); ++i)
            d.process (T (0.5));
        const int down90 = crossing (T (0), 0.9, false);
        const int down10 = down90 + crossing (T (0), 0.1, false);
        const double k = std::log (9.0) / 2.2;
        EXPECT_NEAR ((up90 - up10) / fs * 1000.0, k * s.attackMs, 0.02);
        EXPECT_NEAR ((down10 - down90) / fs * 1000.0, k * s.releaseMs, 0.02);
    }
    // The fast and slow sets prepare computes are those of the same times.
    TraceElfLevelDetector<T> d;
    d.prepare (T (fs));
    d.attackMs = T (7);
    d.releaseMs = T (60);
    d.setTimes();
    EXPECT_NEAR (d.fastAttackCoefficient, d.attackCoefficient, tolerance<T>());
    EXPECT_NEAR (d.fastReleaseCoefficient, d.releaseCoefficient, tolerance<T>());
    d.attackMs = T (40);
    d.releaseMs = T (100);
    d.setTimes();
    EXPECT_NEAR (d.slowAttackCoefficient, d.attackCoefficient, tolerance<T>());
    EXPECT_NEAR (d.slowReleaseCoefficient, d.releaseCoefficient, tolerance<T>());
}

// A new rate recomputes the coefficients of unchanged times.
TYPED_TEST (TraceElfCompressorTest, RateChangeRecomputesTheTimes)
{
    using T = TypeParam;
    TraceElfCompressor<T> moved, fresh;
    moved.prepare (T (44100));
    moved.prepare (T (96000));
    fresh.prepare (T (96000));
    EXPECT_EQ (moved.levelDetector.attackCoefficient, fresh.levelDetector.attackCoefficient);
    EXPECT_EQ (moved.levelDetector.releaseCoefficient, fresh.levelDetector.releaseCoefficient);
    EXPECT_EQ (moved.reductionDetector.attackCoefficient, fresh.reductionDetector.attackCoefficient);
    EXPECT_NEAR (fresh.levelDetector.attackCoefficient, 1.0 - std::exp (-2200.0 / 7.0 / 96000.0), 1e-7);
}

// Light reduction keeps the fast set, heavy reduction takes the slow one,
// in between the set slides with the reduction; back in silence the fast
// set returns.
TYPED_TEST (TraceElfCompressorTest, ProgramDependentTimes)
{
    using T = TypeParam;
    TraceElfCompressor<T> c;
    c.prepare (T (48000));
    auto run = [&c] (double level, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            c.sidechainLevel = T (level);
            c.process (T (0.1));
        }
    };
    const auto& d = c.levelDetector;
    run (0.05, 48000); // about -25 dB: below the knee
    EXPECT_LT (c.reductionLevel, T (0.25));
    EXPECT_EQ (d.attackCoefficient, d.fastAttackCoefficient);
    EXPECT_EQ (d.compensation, d.fastCompensation);

    run (100.0, 48000); // +41 dB: 31 dB of reduction
    EXPECT_GT (c.reductionLevel, T (0.55));
    EXPECT_EQ (d.attackCoefficient, d.slowAttackCoefficient);
    EXPECT_EQ (d.releaseCoefficient, d.slowReleaseCoefficient);
    EXPECT_EQ (d.compensation, d.slowCompensation);

    // About 3 dB of reduction: between the sets.
    run (0.6, 96000);
    ASSERT_GT (c.reductionLevel, T (0.25));
    ASSERT_LT (c.reductionLevel, T (0.55));
    const double u = (double (c.reductionLevel) - 0.25) / 0.3;
    run (1.6, 1);
    const double u2 = (double (c.reductionLevel) - 0.25) / 0.3;
    EXPECT_NEAR (d.attackCoefficient,
                 d.fastAttackCoefficient + (d.slowAttackCoefficient - d.fastAttackCoefficient) * u2, 1e-6);
    EXPECT_NEAR (u, u2, 1e-3);

    run (0.0, 5 * 48000);
    EXPECT_EQ (d.attackCoefficient, d.fastAttackCoefficient);
    EXPECT_EQ (c.gain, T (1));
}

// An overflowing or NaN side-chain leaves a finite gain, and the detector
// recovers as soon as the input is sane again.
TYPED_TEST (TraceElfCompressorTest, AbsurdSidechainStaysFinite)
{
    using T = TypeParam;
    TraceElfCompressor<T> c;
    c.prepare (T (44100));
    for (const T bad : { std::numeric_limits<T>::max(), std::numeric_limits<T>::infinity(),
                         std::numeric_limits<T>::quiet_NaN() })
    {
        for (int i = 0; i < 100; ++i)
        {
            c.sidechainLevel = bad;
            ASSERT_TRUE (std::isfinite (c.process (T (0.5))));
        }
    }
    for (int i = 0; i < 44100 * 5; ++i)
    {
        c.sidechainLevel = T (0);
        c.process (T (0.5));
    }
    EXPECT_NEAR (c.gain, T (1), 1e-6);
}
} // namespace
} // namespace traceelfcompressor_tests
