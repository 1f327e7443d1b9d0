/*
 * Runs the smoothing, delay and filter primitives in float and double and compares them with
 * closed forms, hand-worked numbers and JUCE's own IIR designs. The usual path is that a settings
 * object is filled by init, a primitive is configured from it, and then samples are run or
 * coefficients are read back. Later edits go through set on a settings field and take effect at
 * the next update or configure call, so the order of those calls is part of what is tested. Small
 * helpers build ready delay lines and biquads and evaluate transfer functions in double. The tests
 * share no state, as each builds its own objects.
 */
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "tests/support/alloccount.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace fxprimitives_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;

// Each TYPED_TEST body is instantiated once per entry of SampleTypes, with the sample type as
// TypeParam. The base class is then dependent, which is why tol has to be called through this->.
// Checks whose values are larger than one, or whose rounding accumulates, multiply tol by a factor
// such as 10 or 1e3 instead of using a separate constant.
template <typename T>
class FxPrimitives : public ::testing::Test
{
protected:
    // Tolerance of a value of order one computed in T.
    static double tol() { return std::is_same_v<T, float> ? 2e-6 : 1e-12; }
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FxPrimitives, SampleTypes);

// |H| of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2 at f.
template <typename B>
double magnitude (const B& c, double f, double fs)
{
    // z^-1 on the unit circle is exp(-j 2 pi f / fs): f = 0 gives 1 and f = fs / 2 gives -1, so
    // the same formula covers DC and Nyquist.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / fs);
    const std::complex<double> z2 = z1 * z1;
    // Coefficients are widened to double before any arithmetic, so for float filters the result
    // shows the rounding of the stored coefficients and not that of this evaluation. The leading
    // denominator coefficient is taken as 1, so c must hold normalised coefficients.
    return std::abs ((double (c.b0) + double (c.b1) * z1 + double (c.b2) * z2)
                     / (1.0 + double (c.a1) * z1 + double (c.a2) * z2));
}

template <typename T>
double onePoleMagnitude (const FxOnePoleFilter<T>& c, double f, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / fs);
    return std::abs ((double (c.b0) + double (c.b1) * z1) / (1.0 + double (c.a1) * z1));
}

// ---------------------------------------------------------------- smoothing

TYPED_TEST (FxPrimitives, SmootherStepsRoundToNearest)
{
    using T = TypeParam;
    // One row gives the inputs and both expected step counts, the nearest and the rounded-up one,
    // so the two coefficient builders are checked from the same numbers.
    struct Case
    {
        double fs;
        unsigned interval;
        double seconds;
        uint64_t steps;
        uint64_t ceilSteps; // the rounded-up count of the later device families
    };
    // Steps are fs / interval * seconds. 44100 / 4 * 0.125 = 1378.125 gives 1378 to nearest and
    // 1379 rounded up, while 44100 * 0.125 = 5512.5 gives 5513 both ways because a half goes up.
    // An interval of 0 counts like 1 (44100 * 0.001 = 44.1, so 44 and 45), and a rate of 0 gives
    // no steps.
    for (const Case c : { Case { 44100, 4, 0.125, 1378, 1379 }, Case { 48000, 4, 0.125, 1500, 1500 },
                          Case { 96000, 4, 0.125, 3000, 3000 }, Case { 88200, 4, 0.425, 9371, 9372 },
                          Case { 44100, 1, 0.125, 5513, 5513 }, Case { 0, 4, 0.125, 0, 0 }, Case { 44100, 0, 0.001, 44, 45 } })
    {
        const auto k = makeSmootherCoeffs<T> (T (c.fs), c.interval, T (c.seconds));
        EXPECT_EQ (k.steps, c.steps) << c.fs << " " << c.interval;
        // The interval is stored as it was passed, even when it is 0 and the step count was worked
        // out as if it were 1.
        EXPECT_EQ (k.controlInterval, c.interval);
        EXPECT_EQ (smootherStepCount<T> (T (c.fs), c.interval, T (c.seconds)), c.steps);
        // The one-pole coefficient is exp(-2 pi / steps). With zero steps that would divide by
        // zero, so the expected value is 0, which makes b = 1 and a glide a plain jump.
        const double a = c.steps == 0 ? 0.0 : std::exp (-2.0 * kPi / double (c.steps));
        EXPECT_NEAR (double (k.a), a, this->tol());
        // Compared exactly, not within a tolerance: with a + b equal to 1, a value already at its
        // target is a fixed point of current * a + target * b.
        EXPECT_EQ (k.a + k.b, T (1));
        const auto up = makeCeilSmootherCoeffs<T> (T (c.fs), c.interval, T (c.seconds));
        EXPECT_EQ (up.steps, c.ceilSteps) << c.fs << " " << c.interval;
        EXPECT_EQ (up.controlInterval, c.interval);
        EXPECT_NEAR (double (up.a), c.ceilSteps == 0 ? 0.0 : std::exp (-2.0 * kPi / double (c.ceilSteps)), this->tol());
    }
    EXPECT_NEAR (double (makeSmootherCoeffs<T> (T (44100), 4, T (0.125)).a), 0.995451, 1e-6);
}

TYPED_TEST (FxPrimitives, GlideLandsExactlyOnTargetAfterSteps)
{
    using T = TypeParam;
    const auto k = makeSmootherCoeffs<T> (T (44100), 4, T (0.125));
    FxSmoothedValue<T> v;
    v.set (T (1));
    uint64_t ticks = 0;
    // The exponential alone still has exp(-2 pi), about 0.0019 of the distance, left after 1378
    // steps. The exact match with 1 after the loop therefore depends on the countdown ending the
    // glide and putting the target in place. The check inside the loop also demands that the value
    // never steps back on its way.
    T previous = v.current;
    while (v.moving)
    {
        v.tick (k);
        ++ticks;
        ASSERT_GE (v.current, previous);
        previous = v.current;
        // Starting from 0 with a target of 1, the first step gives 0 * a + 1 * b, which is b.
        if (ticks == 1)
        {
            EXPECT_NEAR (double (v.current), double (k.b), this->tol());
        }
        // Bounds the loop, so a glide that never clears moving fails the test instead of hanging
        // it.
        ASSERT_LE (ticks, 2000u);
    }
    EXPECT_EQ (ticks, 1378u);
    EXPECT_EQ (v.current, T (1));

    // A target at the current value settles in one tick.
    v.set (T (1));
    v.tick (k);
    EXPECT_FALSE (v.moving);

    // A move of at most eps during a glide does not restart the countdown.
    v.set (T (0));
    for (int i = 0; i < 100; ++i)
        v.tick (k);
    // The target then moves by half of fxEpsilon with 100 ticks already spent, so the countdown
    // must just drop by one. A restart would show as k.steps - 1 = 1377.
    const uint64_t left = v.countdown;
    v.set (fxEpsilon<T> / T (2));
    v.tick (k);
    EXPECT_EQ (v.countdown, left - 1);
    // A larger one does, from where the glide stands.
    v.set (T (0.5));
    v.tick (k);
    EXPECT_EQ (v.countdown, k.steps - 1);

    // Without steps (rate 0) the first tick lands.
    const auto none = makeSmootherCoeffs<T> (T (0), 4, T (0.125));
    // Zero steps leave no countdown to run, so a single tick has to both reach the target and
    // clear moving.
    FxSmoothedValue<T> w;
    w.set (T (3));
    w.tick (none);
    EXPECT_EQ (w.current, T (3));
    EXPECT_FALSE (w.moving);

    // A non-finite target is dropped.
    w.set (std::numeric_limits<T>::quiet_NaN());
    // Neither call may replace the target of 3. A NaN or an infinity let in here would spread to
    // current at the next tick and stay in the recursion.
    w.set (std::numeric_limits<T>::infinity());
    EXPECT_EQ (w.target, T (3));
}

TYPED_TEST (FxPrimitives, SmoothedEntryChangeTest)
{
    using T = TypeParam;
    FxSmoothedValue<T> v;
    v.target = v.current = T (2);
    EXPECT_FALSE (fxEntryChanged (v));
    // The offset is four times fxEpsilon because a difference within the tolerance does not count
    // as a change.
    v.target = T (2) + T (4) * fxEpsilon<T>;
    EXPECT_TRUE (fxEntryChanged (v));
    v.target = T (2);
    // Target and current are equal again here, so the countdown alone must report the change.
    // Without that, dependants would stop recomputing before the glide has ended.
    v.countdown = 5; // still gliding
    EXPECT_TRUE (fxEntryChanged (v));
}

TYPED_TEST (FxPrimitives, RecordChangeTestVisitsSmoothedEntries)
{
    using T = TypeParam;
    // The rate is built with equal values and its flag down, so it cannot report a change itself,
    // and the result of fxRecordChanged depends on the smoothed entry alone.
    FxTrackedValue<T> rate { T (44100), T (44100), false };
    FxSmoothedValue<T> level;
    level.target = level.current = T (1);
    EXPECT_FALSE (fxRecordChanged (rate, level));
    level.set (T (0.5));
    EXPECT_TRUE (fxRecordChanged (rate, level));
}

TYPED_TEST (FxPrimitives, FollowerTimesFallTwentyDecibels)
{
    using T = TypeParam;
    FxAttackRelease<T> ar;
    typename FxAttackRelease<T>::Settings s;
    s.init (T (48000), T (10), T (100));
    // configure takes the settings by reference and lowers their change flags once it has used
    // them, as the next line checks.
    ar.configure (s);
    EXPECT_FALSE (s.attackMs.changed);
    // 10 ms at 48 kHz is 480 samples: a unit step rises to 0.9.
    for (int i = 0; i < 480; ++i)
        ar.process (T (1));
    // The coefficient is 0.1^(1 / samples), so after 480 samples a tenth of the distance to the
    // input is left: 1 - 0.1 = 0.9. The release works the same way over 4800 samples and brings
    // 0.9 down to about 0.09.
    EXPECT_NEAR (double (ar.level), 0.9, 1e-4);
    // 100 ms: falls to a tenth of where it was.
    const double start = double (ar.level);
    for (int i = 0; i < 4800; ++i)
        ar.process (T (0));
    EXPECT_NEAR (double (ar.level), start * 0.1, 1e-4);

    // update keeps the level; a zero attack follows at once.
    s.attackMs.set (T (0));
    ar.update (s);
    EXPECT_NEAR (double (ar.level), start * 0.1, 1e-4);
    EXPECT_EQ (ar.attack, T (0));
    // With an attack coefficient of 0 no part of the old level is kept, so the output equals the
    // input exactly.
    EXPECT_EQ (ar.process (T (0.75)), T (0.75));
    // A negative time is no faster than at once and never grows.
    s.releaseMs.set (T (-5));
    ar.update (s);
    EXPECT_EQ (ar.release, T (0));

    FxEnvelopeFollower<T> env;
    typename FxEnvelopeFollower<T>::Settings es;
    es.init (T (44100), T (10), T (4500), T (1));
    env.configure (es);
    EXPECT_EQ (env.scale, T (1));
    EXPECT_NEAR (double (env.attack), std::pow (0.1, 1.0 / 441.0), this->tol());
    EXPECT_NEAR (double (env.release), std::pow (0.1, 1.0 / (4.5 * 44100.0)), this->tol());
    // An unflagged scale keeps the follower's.
    es.scale.value = T (7);
    es.scale.changed = false;
    env.configure (es);
    EXPECT_EQ (env.scale, T (1));
}

TYPED_TEST (FxPrimitives, CrossfaderLaws)
{
    using T = TypeParam;
    struct Case
    {
        uint8_t law;
        double mix, dry, wet;
    };
    const double h = std::cos (kPi / 4.0);
    // Law 0 is linear with gains 1 - mix and mix, and is not clamped, so a mix of 1.5 gives -0.5
    // and 1.5. Law 1 uses the cosine and sine of mix * pi / 2. Law 2 holds one side at full level
    // and ramps the other, as min(1, 2 * (1 - mix)) and min(1, 2 * mix): a mix of 0.9 gives 0.2
    // dry and 1 wet. An unknown law such as 7 acts as law 0.
    for (const Case c : { Case { 0, 0.25, 0.75, 0.25 }, Case { 1, 0.5, h, h }, Case { 1, 0.0, 1.0, 0.0 },
                          Case { 1, 1.0, std::cos (kPi / 2), 1.0 }, Case { 2, 0.5, 1.0, 1.0 }, Case { 2, 0.25, 1.0, 0.5 },
                          Case { 2, 0.9, 0.2, 1.0 }, Case { 7, 0.3, 0.7, 0.3 }, Case { 0, 1.5, -0.5, 1.5 } })
    {
        FxCrossfader<T> x;
        typename FxCrossfader<T>::Settings s;
        s.init (T (44100), c.law, T (c.mix));
        x.configure (s);
        EXPECT_NEAR (double (x.dryGain), c.dry, this->tol()) << int (c.law) << " " << c.mix;
        EXPECT_NEAR (double (x.wetGain), c.wet, this->tol()) << int (c.law) << " " << c.mix;
    }

    // update: a law change recomputes with the stored mix; a mix change alone.
    FxCrossfader<T> x;
    typename FxCrossfader<T>::Settings s;
    s.init (T (44100), 0, T (0.5));
    x.configure (s);
    // Only the law is flagged. The dry gain must still be worked out from the mix of 0.5 stored
    // earlier: min(1, 2 * 0.5) = 1.
    s.mixLaw.set (2);
    x.update (s, 4);
    EXPECT_EQ (x.dryGain, T (1));
    s.mix.set (T (0.25));
    x.update (s, 4);
    EXPECT_EQ (x.wetGain, T (0.5));
    // With gains of 1 dry and 0.5 wet this is 2 * 1 + 4 * 0.5 = 4. Swapped arguments would give 5,
    // so the check also pins dry as the first one.
    EXPECT_EQ (x.mixSamples (T (2), T (4)), T (4));
}

TYPED_TEST (FxPrimitives, WindowShapes)
{
    using T = TypeParam;
    // Returns a copy of the table, because the window that owns it is destroyed when the lambda
    // ends.
    auto make = [] (uint8_t kind, uint64_t n) {
        FxWindow<T> w;
        typename FxWindow<T>::Settings s;
        s.init (T (44100), kind, n);
        w.configure (s);
        return w.table;
    };
    EXPECT_TRUE (make (0, 0).empty());
    // The rising kind is the first half of a symmetric Hann window of 2n points, hence the divisor
    // 2n - 1 = 7 for n = 4. The peak of that longer window falls between its two middle points, so
    // the last entry is about 0.95 and stays below 1.
    const auto rising = make (1, 4);
    ASSERT_EQ (rising.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (double (rising[size_t (i)]), (1.0 - std::cos (2.0 * kPi * i / 7.0)) / 2.0, this->tol());
    EXPECT_LT (rising.back(), T (1));

    const std::vector<double> tri5 { 0, 0.5, 1, 0.5, 0 };
    const auto t5 = make (2, 5);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (double (t5[i]), tri5[i], this->tol());
    // An even length has no point on the apex: four points sit at 0, 1/3, 2/3 and 1 of the width,
    // which gives 0, 2/3, 2/3, 0.
    const auto t4 = make (2, 4);
    EXPECT_NEAR (double (t4[1]), 2.0 / 3.0, this->tol());
    EXPECT_NEAR (double (t4[2]), 2.0 / 3.0, this->tol());
    EXPECT_EQ (t4[3], T (0));

    const auto hann = make (9, 5); // any other kind: symmetric Hann
    const std::vector<double> h5 { 0, 0.5, 1, 0.5, 0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (double (hann[i]), h5[i], this->tol());
    // A single point is finite for every kind.
    for (uint8_t kind : { 0, 1, 2 })
        EXPECT_TRUE (std::isfinite (make (kind, 1)[0]));
}

// -------------------------------------------------------------- delay lines

TEST (FxDelayLines, SettingsInitLengths)
{
    FxDelaySettings<float> s;
    s.init (44100.0f, 1.0f);
    // The length is fs * seconds plus one sample, since the line holds P(0) as well as the sample
    // a full second back. A negative time leaves just that one sample, so the length never reaches
    // 0 this way.
    EXPECT_EQ (s.length.value, 44101u);
    EXPECT_EQ (s.length.applied, 44101u);
    // init fills both value and applied and still leaves the flag up, so the first configure sees
    // the length as new.
    EXPECT_TRUE (s.length.changed);
    EXPECT_EQ (s.interpolation.value, FxDelayLinear);
    FxDelaySettings<double> d;
    d.init (48000.0, 0.5);
    EXPECT_EQ (d.length.value, 24001u);
    d.init (48000.0, -3.0);
    EXPECT_EQ (d.length.value, 1u);
}

// A line of length L whose P(j) is p(j) for j = 0 .. L - 1 (w set mid-buffer
// so the reads wrap).
template <typename T, typename F>
FxDelayLine<T> lineWith (uint8_t interpolation, size_t length, F p)
{
    // P(j) lies j slots behind writeIndex, and P(0) in the slot at writeIndex itself. Adding
    // length before subtracting j keeps the unsigned index from going below zero: with length 10,
    // writeIndex is 3 and P(5) lands in (3 + 10 - 5) % 10 = 8.
    FxDelayLine<T> line;
    line.configure (length, interpolation);
    line.writeIndex = length / 3;
    for (size_t j = 0; j < length; ++j)
        line.buffer[(line.writeIndex + length - j) % length] = T (p (double (j)));
    return line;
}

TYPED_TEST (FxPrimitives, DelayReadsSitWhereTheyShould)
{
    using T = TypeParam;
    // On a ramp P(j) = j every read returns where it sits.
    struct Case
    {
        uint8_t kind;
        double offset; // read position - D
        bool fractional;
    };
    // The two Hermite kinds read one sample later than the delay asked for, so 7.5 returns 8.5
    // where linear and Lagrange return 7.5. The uninterpolated kind drops the fraction and returns
    // 7, and an unknown kind such as 9 behaves like it.
    for (const Case c : { Case { FxDelayLinear, 0, true }, Case { FxDelayCubicHermite, 1, true },
                          Case { FxDelaySixPointHermite, 1, true }, Case { FxDelayLagrange, 0, true },
                          Case { FxDelayNoInterpolation, 0, false }, Case { 9, 0, false } })
    {
        const auto line = lineWith<T> (c.kind, 64, [] (double j) { return j; });
        for (double d : { 2.0, 2.25, 7.5, 10.875 })
        {
            const double expected = (c.fractional ? d : std::floor (d)) + c.offset;
            EXPECT_NEAR (double (line.read (T (d))), expected, 1e3 * this->tol()) << int (c.kind) << " at " << d;
        }
    }

    // Uneven values, so that a wrong neighbour or a swapped weight changes the result, which a
    // straight ramp could hide.
    std::vector<double> values { 0.5, 1, 3, 2, 5, -1, 4, 0.25, 2, 1 };
    auto table = [&] (double j) { return values[size_t (j) % values.size()]; };
    // Linear, D = 2.25: 0.25 P(3) + 0.75 P(2).
    EXPECT_NEAR (double (lineWith<T> (FxDelayLinear, 10, table).read (T (2.25))), 0.25 * 2 + 0.75 * 3, this->tol());
    // Cubic Hermite at D = 2 is P(3); at D = 1.5 from P(1) .. P(4) = 1, 3, 2, 5
    // by hand: 0.5 (6 + 0.5 - 2.5 + 0.875) = 2.4375.
    const auto hermite = lineWith<T> (FxDelayCubicHermite, 10, table);
    EXPECT_EQ (hermite.read (T (2)), T (2));
    EXPECT_NEAR (double (hermite.read (T (1.5))), 2.4375, 10 * this->tol());
    // Lagrange at D = 2 is P(2); elsewhere the cubic through P(k-1) .. P(k+2).
    const auto lagrange = lineWith<T> (FxDelayLagrange, 10, table);
    EXPECT_NEAR (double (lagrange.read (T (2))), 3.0, this->tol());
    // Evaluates the textbook Lagrange product directly as an independent reference. Adding 10
    // before the modulo turns index -1 into 9. For d = 0.5 the nodes are P(-1), P(0), P(1), P(2) =
    // 1, 0.5, 1, 3 with weights -1/16, 9/16, 9/16, -1/16, giving 0.59375.
    auto lagrangeRef = [&] (double d) {
        const int k = int (d);
        double sum = 0;
        for (int i = -1; i <= 2; ++i)
        {
            double basis = 1;
            for (int m = -1; m <= 2; ++m)
                if (m != i)
                    basis *= (d - (k + m)) / double (i - m);
            sum += basis * values[size_t ((k + i + 10) % 10)];
        }
        return sum;
    };
    for (double d : { 3.3, 5.75 })
        EXPECT_NEAR (double (lagrange.read (T (d))), lagrangeRef (d), 20 * this->tol()) << d;
    // D < 1 uses P(-1), the sample after w.
    EXPECT_NEAR (double (lagrange.read (T (0.5))), lagrangeRef (0.5), 20 * this->tol());
    // Six-point: P(k+1) at f = 0, and the cubic through six points of a cubic.
    auto cubic = [] (double j) { return 0.1 * j * j * j - j * j + 2 * j - 3; };
    // Interpolation through six points reproduces a cubic exactly, so a half-way read has a
    // closed-form answer: delay 5.5 sits at 6.5, where the polynomial is -4.7875. The length of 40
    // keeps the neighbouring points clear of the wrap.
    const auto six = lineWith<T> (FxDelaySixPointHermite, 40, cubic);
    EXPECT_NEAR (double (six.read (T (5))), cubic (6), 1e3 * this->tol());
    EXPECT_NEAR (double (six.read (T (5.5))), cubic (6.5), 1e4 * this->tol());
    // A delay past the length wraps; a negative one reads at 0.
    EXPECT_EQ (lineWith<T> (0, 10, table).read (T (13)), T (values[3]));
    EXPECT_EQ (lineWith<T> (0, 10, table).read (T (-4)), T (values[0]));
    EXPECT_EQ (FxDelayLine<T>().read (T (1)), T (0));
}

// A line never configured holds no samples: its reads give 0 and what is
// stored or written goes nowhere (nothing outside the buffer is touched).
TYPED_TEST (FxPrimitives, UnconfiguredLineIsSilent)
{
    using T = TypeParam;
    // With a size of 0, a modulo by the length or an unguarded index would be undefined behaviour.
    // The loop goes through the calls several times because writeIndex must also stay at 0 and not
    // run ahead of a buffer that does not exist.
    FxDelayLine<T> line;
    for (int i = 0; i < 3; ++i)
    {
        line.store (T (0.5));
        EXPECT_EQ (line.readLinearWithin (T (0)), T (0));
        EXPECT_EQ (line.readLinearWithin (T (1.5)), T (0));
        line.advance();
        line.write (T (0.25));
        EXPECT_EQ (line.read (T (0.5)), T (0));
    }
    EXPECT_EQ (line.size(), 0u);
    EXPECT_EQ (line.writeIndex, 0u);
}

TYPED_TEST (FxPrimitives, CrossfadeLineFadesLinearly)
{
    using T = TypeParam;
    FxCrossfadeDelayLine<T> line;
    FxCrossfadeDelaySettings<T> s;
    // The arguments are rate, length in seconds and fade in seconds: 0.004 s at 1000 Hz is 4
    // reads, so the fade weight moves by 1 / 4 per read.
    s.init (T (1000), T (0.2), T (0.004)); // a fade of 4 reads
    line.configure (s);
    EXPECT_NEAR (double (line.fadeStep), 0.25, this->tol());
    // P(50) = 0 and P(100) = 1 while nothing is written.
    for (size_t j = 0; j < line.size(); ++j)
        line.buffer[j] = T (0);
    line.buffer[(line.writeIndex + line.size() - 100) % line.size()] = T (1);
    EXPECT_EQ (line.read (50), T (0));
    // Reads on until any fade towards delay 50 has finished, so the next change starts from a
    // settled state. As nothing is written, the samples stand still and each output depends on the
    // fade weight alone.
    for (int i = 0; i < 10; ++i)
        line.read (50);
    EXPECT_EQ (line.currentDelay, 50u);
    // The output is (1 - w) * P(50) + w * P(100) = w, so the reads return the weight itself. It
    // must reach 1 on the fourth read and stay there.
    for (double w : { 0.25, 0.5, 0.75, 1.0, 1.0, 1.0 })
        EXPECT_NEAR (double (line.read (100)), w, this->tol());
    EXPECT_FALSE (line.isFading());
    EXPECT_EQ (line.currentDelay, 100u);

    // A new delay during a fade waits for it, then fades from where it got.
    line.read (50);
    // The fade to 50 has had one of its four reads, so the request for 70 must leave the running
    // target alone.
    line.read (70);
    EXPECT_EQ (line.targetDelay, 50u);

    // A fade time of zero must switch delays within a single read. The marker sample is written
    // again after configure, at a position worked out from the writeIndex that configure leaves.
    s.fadeSeconds.set (T (0));
    line.configure (s);
    line.buffer[(line.writeIndex + line.size() - 100) % line.size()] = T (1);
    EXPECT_EQ (line.read (100), T (1));
    s.sampleRate.set (T (0));
    s.length.set (10);
    line.configure (s);
    // A rate of 0 gives no usable number of reads for the fade, and the step falls back to 0.01
    // instead of the result of a division by zero.
    EXPECT_EQ (line.fadeStep, T (0.01));
    s.sampleRate.set (T (1000));
    // A NaN fade time must not get into the fade weight, as it would then be in every sample that
    // is read.
    s.fadeSeconds.set (std::numeric_limits<T>::quiet_NaN());
    line.configure (s);
    EXPECT_TRUE (std::isfinite (line.read (5)));
}

TYPED_TEST (FxPrimitives, DelayGeometryAndReserve)
{
    using T = TypeParam;
    auto a = lineWith<T> (FxDelayLinear, 16, [] (double j) { return j + 1; });
    auto b = lineWith<T> (FxDelayNoInterpolation, 16, [] (double j) { return -j; });
    // Both lines start with writeIndex 16 / 3 = 5, so it is moved to 3 to make the adopted index
    // visible.
    b.writeIndex = 3;
    const std::vector<T> kept = a.buffer;
    // Lines of equal size take over only the write position and the read function, and the samples
    // stay. The shorter line c further down forces a new size, and writeIndex becomes 0.
    a.adoptGeometry (b);
    EXPECT_EQ (a.buffer, kept);
    EXPECT_EQ (a.writeIndex, 3u);
    EXPECT_EQ (a.getReadFunction(), b.getReadFunction());
    FxDelayLine<T> c;
    c.configure (5, FxDelayLinear);
    a.adoptGeometry (c);
    EXPECT_EQ (a.size(), 5u);
    EXPECT_EQ (a.writeIndex, 0u);
    // The line is its own source here, so resetFrom must not depend on the two being different
    // objects.
    b.resetFrom (b);
    EXPECT_EQ (b.writeIndex, 0u);
    for (T x : b.buffer)
        EXPECT_EQ (x, T (0));

    // Reserved for the largest rate, a rebuild at any lower one only
    // re-indexes.
    FxDelayLine<T> line;
    line.reserve (FxDelaySettings<T>::lengthFor (fxMaxSampleRate<T>, T (0.5)));
    FxWindow<T> window;
    window.reserve (4096);
    // The counter is created after both reserve calls, whose allocations are expected. From here
    // on configure has to fit into the reserved storage: the largest window is 384000 / 100 = 3840
    // points, under the 4096 reserved.
    qvtest::AllocationCount count;
    // The rates go up and down, so the buffers are both enlarged and shrunk inside the reserved
    // capacity.
    for (double fs : { 22050.0, 384000.0, 44100.0, 192000.0 })
    {
        FxDelaySettings<T> s;
        s.init (T (fs), T (0.5));
        line.configure (s);
        line.write (T (1));
        typename FxWindow<T>::Settings ws;
        ws.init (T (fs), FxWindowRisingHalfHann, uint64_t (fs / 100));
        window.configure (ws);
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
}

// ------------------------------------------------------------------ filters

template <typename T>
FxBiquad<T> designed (uint8_t kind, double fs, double f, double gain, double q, double out = 1.0)
{
    // The argument order here is kind, then rate, while init takes the rate first. The settings
    // are local and are gone on return, so the result is good for reading coefficients or
    // processing but has no settings left to update from.
    FxBiquadSettings<T> s;
    s.init (T (fs), kind, T (f), T (gain), T (q), T (out));
    FxBiquad<T> b;
    b.init (s);
    return b;
}

TYPED_TEST (FxPrimitives, BiquadCookbookKindsMatchJuce)
{
    using T = TypeParam;
    using C = juce::dsp::IIR::Coefficients<double>;
    // Used by the checks after the nested loops. Inside them a tolerance that depends on the
    // frequency takes its place.
    const double tolerance = std::is_same_v<T, float> ? 2e-4 : 1e-9;
    for (const double fs : { 22050.0, 44100.0, 96000.0, 192000.0 })
        for (const double f : { 80.0, 1000.0, 7000.0 })
            for (const double q : { 0.5, 0.7071, 3.0 })
                for (const double g : { 0.25, 4.0 })
                {
                    // Rounding a1 and a2 to float moves the response near DC
                    // by about the rounding over w^2.
                    const double r = f / fs;
                    // At f = 80 and fs = 192000, 0.01 / r is 24, so the float tolerance grows 576
                    // times to about 0.115. Corners above 0.01 fs keep the plain 2e-4.
                    const double tolerance = std::is_same_v<T, float> ? 2e-4 * std::max (1.0, (0.01 / r) * (0.01 / r)) : 1e-9;
                    struct Kind
                    {
                        uint8_t kind;
                        C::Ptr ref;
                    };
                    const Kind kinds[] = {
                        { FxBiquadLowpass, C::makeLowPass (fs, f, q) },
                        { FxBiquadHighpass, C::makeHighPass (fs, f, q) },
                        { FxBiquadBandpass, C::makeBandPass (fs, f, q) },
                        { FxBiquadNotch, C::makeNotch (fs, f, q) },
                        { FxBiquadPeaking, C::makePeakFilter (fs, f, q, g) },
                        { FxBiquadLowShelf, C::makeLowShelf (fs, f, q, g) },
                        { FxBiquadHighShelf, C::makeHighShelf (fs, f, q, g) },
                    };
                    for (const auto& k : kinds)
                    {
                        const auto b = designed<T> (k.kind, fs, f, g, q, 1.0);
                        for (const double probe : { 20.0, f * 0.5, f, f * 2.0, fs * 0.45 })
                        {
                            const double ref = k.ref->getMagnitudeForFrequency (probe, fs);
                            // The tolerance is relative for references above 1, so boosts of 4 and
                            // resonant peaks are not held to the absolute error of a response near
                            // 1.
                            EXPECT_NEAR (magnitude (b, probe, fs), ref, tolerance * std::max (1.0, ref))
                                << int (k.kind) << " fs " << fs << " f " << f << " q " << q << " g " << g << " at " << probe;
                        }
                    }
                }
    // Low corners at the highest rate keep their frequency in double; float
    // holds them at the floor that keeps its rounded poles stable (1e-4 fs).
    for (const double f : { 5.0, 15.0 })
    {
        const double fs = 384000;
        // 1e-4 * 384000 is 38.4 Hz, so in float both 5 and 15 Hz are designed at 38.4 Hz, and the
        // reference is built at that frequency too.
        const double used = std::is_same_v<T, float> ? std::max (f, 1e-4 * fs) : f;
        const auto hp = designed<T> (FxBiquadHighpass, fs, f, 1, 0.7071);
        const auto ref = C::makeHighPass (fs, used, 0.7071);
        const double lowTolerance = std::is_same_v<T, float> ? 0.05 : 1e-6;
        for (const double probe : { used * 0.5, used, used * 4 })
            EXPECT_NEAR (magnitude (hp, probe, fs), ref->getMagnitudeForFrequency (probe, fs), lowTolerance) << f << " at " << probe;
    }
    // The output gain scales the numerator.
    const auto half = designed<T> (FxBiquadPeaking, 48000, 1000, 2, 1, 0.5);
    // A peaking filter reaches its linear gain at the centre frequency, so a gain of 2 times an
    // output gain of 0.5 gives 1.
    EXPECT_NEAR (magnitude (half, 1000, 48000), 1.0, tolerance);
    // First-order kinds are JUCE's first-order sections.
    const auto lp = designed<T> (FxBiquadFirstOrderLowpass, 48000, 2000, 1, 1);
    const auto hp = designed<T> (FxBiquadFirstOrderHighpass, 48000, 2000, 1, 1);
    for (double probe : { 100.0, 2000.0, 15000.0 })
    {
        EXPECT_NEAR (magnitude (lp, probe, 48000), C::makeFirstOrderLowPass (48000, 2000)->getMagnitudeForFrequency (probe, 48000), tolerance);
        EXPECT_NEAR (magnitude (hp, probe, 48000), C::makeFirstOrderHighPass (48000, 2000)->getMagnitudeForFrequency (probe, 48000), tolerance);
    }
}

TYPED_TEST (FxPrimitives, BiquadSpecialKinds)
{
    using T = TypeParam;
    // Allpass: unit magnitude everywhere, -180 degrees at f.
    const auto ap = designed<T> (FxBiquadAllpass, 44100, 3000, 1, 0.5);
    for (double probe : { 50.0, 3000.0, 15000.0 })
        EXPECT_NEAR (magnitude (ap, probe, 44100), 1.0, 1e3 * this->tol());
    {
        const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * 3000 / 44100), z2 = z1 * z1;
        const auto h = (double (ap.b0) + double (ap.b1) * z1 + double (ap.b2) * z2) / (1.0 + double (ap.a1) * z1 + double (ap.a2) * z2);
        // A phase of half a turn may come out as +pi or -pi depending on rounding, hence the
        // absolute value.
        EXPECT_NEAR (std::abs (std::arg (h)), kPi, 1e-4);
    }
    // Pass-through gives the output gain, mute nothing, kind 13 is kind 0.
    const auto pass = designed<T> (FxBiquadPassThrough, 44100, 1000, 1, 1, 0.5);
    EXPECT_EQ (pass.b0, T (0.5));
    EXPECT_EQ (pass.a1 + pass.a2 + pass.b1 + pass.b2, T (0));
    auto passRun = designed<T> (FxBiquadPassThrough, 44100, 1000, 1, 1, 1);
    EXPECT_EQ (passRun.process (T (0.3)), T (0.3));
    EXPECT_EQ (passRun.process (T (-0.7)), T (-0.7));
    auto mute = designed<T> (FxBiquadMute, 44100, 1000, 1, 1, 1);
    EXPECT_EQ (mute.process (T (1)), T (0));
    const auto k13 = designed<T> (13, 44100, 1000, 1, 0.7);
    const auto k0 = designed<T> (0, 44100, 1000, 1, 0.7);
    EXPECT_EQ (k13.b0, k0.b0);
    EXPECT_EQ (k13.a1, k0.a1);

    // Matched resonant lowpass: unity at DC, the prototype's gain at Nyquist,
    // stable, at every rate and a range of q.
    for (double fs : { 22050.0, 44100.0, 96000.0, 384000.0 })
        for (double f : { 100.0, 1000.0, 5000.0, 10000.0 })
            for (double q : { 0.3, 0.5, 0.7071, 1.0, 4.0, 20.0 })
            {
                const auto b = designed<T> (FxBiquadMatchedLowpass, fs, f, 1, q);
                ASSERT_TRUE (FxBiquad<T>::stable (double (b.a1), double (b.a2))) << fs << " " << f << " " << q;
                // At DC z^-1 is 1, so the response is the ratio of the plain coefficient sums. At
                // Nyquist z^-1 is -1, and the signs of b1 and a1 flip in the expression further
                // down.
                const double dc = (double (b.b0) + double (b.b1) + double (b.b2)) / (1.0 + double (b.a1) + double (b.a2));
                const double r = f / fs;
                const double dcTolerance = std::is_same_v<T, float> ? 2e-4 * std::max (1.0, (0.01 / r) * (0.01 / r)) : 1e-9;
                EXPECT_NEAR (dc, 1.0, dcTolerance) << fs << " " << f << " " << q;
                const double x = fs / 2.0 / f;
                // Gain of the analog second-order lowpass at x, the Nyquist frequency divided by
                // the corner. For fs = 44100, f = 5000 and q = 1, x is 4.41 and g about 0.053,
                // where a bilinear design would give 0.
                const double g = 1.0 / std::sqrt ((x / q) * (x / q) + (1 - x * x) * (1 - x * x));
                const double nyquist = std::abs ((double (b.b0) - double (b.b1) + double (b.b2)) / (1.0 - double (b.a1) + double (b.a2)));
                const double nyquistTolerance = 1e-3 * std::max (g, 1e-3) + (std::is_same_v<T, float> ? 1e-5 : 1e-12);
                // The Nyquist gain is compared only for q above 1 / sqrt(2), which in this list
                // means 1, 4 and 20, as 0.7071 lies just below. Stability and the DC gain are
                // checked for every q.
                if (q > 0.70710677)
                {
                    EXPECT_NEAR (nyquist, g, nyquistTolerance) << fs << " " << f << " " << q;
                }
            }
}

TYPED_TEST (FxPrimitives, BiquadGlideAndUpdate)
{
    using T = TypeParam;
    FxBiquadSettings<T> s;
    s.init (T (44100), FxBiquadLowpass, T (1000), T (1), T (0.7071), T (1));
    FxBiquad<T> b;
    b.init (s);
    // init sets up the smoother for an interval of 1. The interval the caller really uses arrives
    // with update, which must then rebuild the step count, 44100 / 4 * 0.125 giving 1378, without
    // touching the coefficients.
    EXPECT_EQ (s.smoother.controlInterval, 1u);
    const auto at1000 = b;
    // The first interval-4 update rebuilds the smoother once.
    b.update (s, 4);
    EXPECT_EQ (s.smoother.controlInterval, 4u);
    EXPECT_EQ (s.smoother.steps, 1378u);
    EXPECT_EQ (b.b0, at1000.b0);

    s.frequency.set (T (2000));
    int ticks = 0;
    while (s.frequency.moving && ticks < 5000)
    {
        b.update (s, 4);
        ++ticks;
    }
    EXPECT_EQ (ticks, 1378);
    EXPECT_EQ (s.frequency.current, T (2000));
    const auto direct = designed<T> (FxBiquadLowpass, 44100, 2000, 1, 0.7071);
    // Exact equality holds because the glide ends on the target itself, so the last redesign gets
    // the same inputs as a direct design.
    EXPECT_EQ (b.b0, direct.b0);
    EXPECT_EQ (b.a1, direct.a1);

    // q is exact at the next tick.
    s.q.set (T (3));
    b.update (s, 4);
    const auto q3 = designed<T> (FxBiquadLowpass, 44100, 2000, 1, 3);
    EXPECT_EQ (b.a2, q3.a2);
    EXPECT_FALSE (s.q.changed);

    // copyCoefficients hands over coefficients without state.
    b.process (T (1));
    FxBiquad<T> other;
    // b has already run a sample and other carries a made-up state. Afterwards z1 must be 0, so
    // neither of the two states survives the copy.
    other.z1 = T (5);
    other.copyCoefficients (b);
    EXPECT_EQ (other.z1, T (0));
    EXPECT_EQ (other.b1, b.b1);
}

TYPED_TEST (FxPrimitives, DesignsClampHostileSettings)
{
    using T = TypeParam;
    const T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
    const double rates[] = { 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000, 384000 };
    // Above Nyquist a design is the one at 0.4999 fs.
    for (double fs : rates)
    {
        const auto above = designed<T> (FxBiquadLowpass, fs, fs * 0.8, 1, 0.7071);
        const auto edge = designed<T> (FxBiquadLowpass, fs, fs * 0.4999, 1, 0.7071);
        EXPECT_NEAR (double (above.a1), double (edge.a1), 1e-5);
        EXPECT_NEAR (double (above.b0), double (edge.b0), 1e-5);
    }
    const T values[] = { nan, inf, -inf, T (1e30), T (-1e30), T (0), T (-1) };
    for (double fs : rates)
        for (uint8_t kind = 0; kind <= 12; ++kind)
            for (T v : values)
            {
                // Each variant puts the extreme value in one place: frequency, gain, q or, in the
                // last one, the sample rate. The fourth has ordinary settings throughout.
                const FxBiquad<T> variants[] = {
                    designed<T> (kind, fs, double (v), 1, 0.7071), designed<T> (kind, fs, 1000, double (v), 0.7071),
                    designed<T> (kind, fs, 1000, 1, double (v)), designed<T> (kind, fs, 1000, 2, 2, 1),
                    designed<T> (kind, double (v), 1000, 2, 2, 1),
                };
                // Taken by value because process changes the filter's state.
                for (auto b : variants)
                {
                    ASSERT_TRUE (std::isfinite (b.a1) && std::isfinite (b.a2) && std::isfinite (b.b0) && std::isfinite (b.b1)
                                 && std::isfinite (b.b2))
                        << int (kind) << " " << fs << " " << v;
                    ASSERT_TRUE (FxBiquad<T>::stable (double (b.a1), double (b.a2)) || (b.a1 == T (0) && b.a2 == T (0)))
                        << int (kind) << " " << fs << " " << v;
                    // A long run of full-scale noise stays bounded.
                    juce::Random random (7);
                    T peak = 0;
                    for (int i = 0; i < 20000; ++i)
                        peak = std::max (peak, std::abs (b.process (T (random.nextFloat() * 2 - 1))));
                    ASSERT_TRUE (std::isfinite (peak)) << int (kind) << " " << fs << " " << v;
                }
            }
    for (uint8_t kind = 0; kind <= 9; ++kind)
        for (T v : values)
        {
            FxOnePoleSettings<T> s;
            s.init (T (44100), kind, v, T (1), T (2));
            FxOnePoleFilter<T> f;
            f.configure (s);
            EXPECT_TRUE (std::isfinite (f.a1) && std::isfinite (f.b0) && std::isfinite (f.b1)) << int (kind) << " " << v;
            // The inverse lowpass is left out because its a1 is exactly 1: it turns the lowpass's
            // zero at Nyquist into a pole at z = -1, on the unit circle.
            if (kind != FxOnePoleInverseLowpass)
            {
                EXPECT_LT (std::abs (f.a1), T (1)) << int (kind) << " " << v;
            }
        }
}

TYPED_TEST (FxPrimitives, OnePoleDesigns)
{
    using T = TypeParam;
    const double fs = 48000, fc = 1200, g = 0.8, sh = 3;
    // Gain and shelf gain are fixed at 0.8 and 3, so only the kind and the frequency vary between
    // designs.
    auto make = [&] (uint8_t kind, double f = 1200) {
        FxOnePoleSettings<T> s;
        s.init (T (fs), kind, T (f), T (g), T (sh));
        FxOnePoleFilter<T> c;
        c.configure (s);
        return c;
    };
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    const double nyq = fs / 2;
    struct Case
    {
        uint8_t kind;
        double dc, nyquist;
    };
    // A shelf has g * sh = 2.4 on its boosted side and g = 0.8 on the other. Pass-through ignores
    // the gain and stays at 1, and an unknown kind such as 42 acts as the lowpass.
    for (const Case c : { Case { FxOnePoleLowpass, g, 0 }, Case { FxOnePoleHighpass, 0, g }, Case { FxOnePoleLowShelf, sh * g, g },
                          Case { FxOnePoleHighShelf, g, sh * g }, Case { FxOnePoleLowpassTan, g, 0 }, Case { FxOnePolePassThrough, 1, 1 },
                          Case { FxOnePoleMute, 0, 0 }, Case { 42, g, 0 } })
    {
        const auto f = make (c.kind);
        EXPECT_NEAR (onePoleMagnitude (f, 0, fs), c.dc, tolerance) << int (c.kind);
        EXPECT_NEAR (onePoleMagnitude (f, nyq, fs), c.nyquist, tolerance) << int (c.kind);
    }
    // The bilinear lowpass is JUCE's first-order lowpass, -3 dB at fc.
    const auto lp = make (FxOnePoleLowpass);
    const auto ref = juce::dsp::IIR::Coefficients<double>::makeFirstOrderLowPass (fs, fc);
    for (double probe : { 100.0, fc, 9000.0 })
        EXPECT_NEAR (onePoleMagnitude (lp, probe, fs), g * ref->getMagnitudeForFrequency (probe, fs), tolerance);
    // Matched: g at DC and the analog one-pole's gain at Nyquist.
    const auto matched = make (FxOnePoleLowpassMatched);
    EXPECT_NEAR (onePoleMagnitude (matched, 0, fs), g, tolerance);
    // fs / (2 * fc) is 20, so the expected gain is 0.8 / sqrt(401), about 0.04, where the bilinear
    // lowpass has 0.
    EXPECT_NEAR (onePoleMagnitude (matched, nyq, fs), g / std::sqrt (1 + (fs / (2 * fc)) * (fs / (2 * fc))), tolerance);

    // Kinds 6 and 7 undo kinds 0 and 2: an impulse through both comes back.
    for (auto [forward, inverse] : { std::pair<uint8_t, uint8_t> { 0, 6 }, std::pair<uint8_t, uint8_t> { 2, 7 } })
    {
        // Both filters are built anew for each pair, so the impulse meets zero state. For the
        // lowpass pair the inverse's pole at z = -1 cancels a zero of the first filter. Rounding
        // left in such a pole does not decay, and the check allows 1e3 times the tolerance.
        auto a = make (forward), b = make (inverse);
        if (inverse == 6)
        {
            EXPECT_EQ (b.a1, T (1));
        }
        for (int i = 0; i < 32; ++i)
            EXPECT_NEAR (double (b.process (a.process (i == 0 ? T (1) : T (0)))), i == 0 ? 1.0 : 0.0, 1e3 * tolerance) << i;
    }

    // update: a frequency change recomputes; the rate re-applies the frequency.
    FxOnePoleSettings<T> s;
    s.init (T (fs), FxOnePoleLowpass, T (1200), T (1), T (1));
    FxOnePoleFilter<T> f;
    f.configure (s);
    s.frequency.set (T (2400));
    f.update (s, 4);
    // With a gain of 1, half the power at 2400 Hz shows that the corner has moved there from 1200.
    EXPECT_NEAR (onePoleMagnitude (f, 2400, fs), std::sqrt (0.5), tolerance);
    // Only the rate is flagged here. Coefficients left as they were would put the corner at 4800
    // Hz, so the unchanged frequency has to be applied again at the new rate.
    s.sampleRate.set (T (96000));
    f.update (s, 4);
    EXPECT_NEAR (onePoleMagnitude (f, 2400, 96000), std::sqrt (0.5), tolerance);
}

TYPED_TEST (FxPrimitives, ExpLowpassFirAndApproximateCoefficient)
{
    using T = TypeParam;
    FxExpLowpass<T> lp;
    typename FxExpLowpass<T>::Settings s;
    s.init (T (44100), T (5), T (3));
    // Called straight after init with no configure before it, so update alone must be able to
    // design the filter.
    lp.update (s);
    EXPECT_NEAR (double (lp.a1), -std::exp (-2 * kPi * 5 / 44100), this->tol());
    EXPECT_NEAR (double (lp.b0), (1 - std::exp (-2 * kPi * 5 / 44100)) * 3, this->tol());
    T y = 0;
    // Two seconds are about 63 time constants of a 5 Hz one-pole, so what remains is far below the
    // tolerance and the output is the DC gain.
    for (int i = 0; i < 44100 * 2; ++i)
        y = lp.process (T (1));
    EXPECT_NEAR (double (y), 3.0, 1e-3); // the DC gain is the gain
    // In the plain formula -100 Hz gives exp(+0.01425), about 1.014, a pole outside the unit
    // circle. The magnitude of a1 must not pass 1.
    s.frequency.set (T (-100));
    lp.update (s);
    EXPECT_LE (std::abs (lp.a1), T (1));

    // Order 40: 21 half taps, 41-sample ring; the impulse response is the
    // windowless sinc, its middle tap weighted twice.
    FxSymmetricFir<T> fir;
    // In this part of the test fs is the settings object and not a sample rate.
    typename FxSymmetricFir<T>::Settings fs;
    fs.init (T (44100), T (1000), 40);
    fir.configureSincLowpass (fs);
    EXPECT_EQ (fir.halfKernel.size(), 21u);
    EXPECT_EQ (fir.ring.size(), 41u);
    const double w = 2 * kPi * 1000 / 44100;
    // Runs past the 41 taps, so the last four outputs must be 0, which shows that the impulse has
    // left the ring.
    for (int n = 0; n < 45; ++n)
    {
        const double out = double (fir.process (n == 0 ? T (1) : T (0)));
        double expected = 0;
        if (n <= 40)
        {
            const double d = n - 20.0;
            // The sinc's value at its centre is the limit w / pi. The middle sample is added to
            // itself when the halves are folded, which doubles it to 2 * w / pi, about 0.0907.
            expected = d == 0 ? 2 * w / kPi : std::sin (d * w) / (kPi * d);
        }
        EXPECT_NEAR (out, expected, this->tol()) << n;
    }
    // Odd order 5: six taps, a symmetric pair each.
    fs.order.set (5);
    fir.configureSincLowpass (fs);
    EXPECT_EQ (fir.halfKernel.size(), 3u);
    std::vector<double> h;
    for (int n = 0; n < 6; ++n)
        h.push_back (double (fir.process (n == 0 ? T (1) : T (0))));
    // Compared exactly, since the two taps of a pair come from the same stored half-kernel entry.
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ (h[size_t (n)], h[size_t (5 - n)]);

    approxOnePoleCoefficient<T> c;
    typename approxOnePoleCoefficient<T>::Settings cs;
    cs.init (T (100000), T (1000));
    c.configure (cs);
    // The exact one-pole value 1 - exp(-2 pi f / fs) is about 0.0609 at this ratio of 0.01 and
    // 0.4665 at the ratio of 0.1 below. The expected 0.0611 and 0.469 are those of the
    // approximation and must not be replaced by the exact ones.
    EXPECT_NEAR (double (c.coefficient), 0.0611, 1e-4);
    cs.frequency.set (T (10000));
    c.configure (cs);
    EXPECT_NEAR (double (c.coefficient), 0.469, 1e-3);
}
} // namespace
} // namespace
} // namespace fxprimitives_tests
