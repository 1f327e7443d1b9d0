/*
 * Checks infinite impulse response filter designs against textbook formulas, and their sample
 * processing against JUCE and against itself. A setup call turns order, sample rate, cutoff and
 * shape values into a cascade of biquad stages; the helpers then compute the expected squared
 * magnitude separately and compare it with the cascade's response. The elliptic tests also examine
 * the analog prototype, whose K and Kprime, readable only after a design, feed the stopband
 * formula. Processing works in place and carries filter memory plus a tiny alternating offset in a
 * channel state, so comparable runs each need a fresh state and a copy of the input.
 */
#include "circuits/framework/iirfilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace iirfilter_tests
{
namespace
{

namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Evaluates the Chebyshev polynomial of degree n through its trigonometric form inside [-1, 1] and
// its hyperbolic form outside, where acos has no real result. For n = 2 and x = 2 the second form
// gives cosh(2 acosh 2) = 7, the same as 2x^2 - 1.
double chebyshevT(int n, double x)
{
    if (std::abs(x) <= 1.0)
        return std::cos(n * std::acos(x));
    const double v = std::cosh(n * std::acosh(std::abs(x)));
    // acosh was fed the absolute value, so the sign has to be restored here: odd degrees are odd
    // functions, even degrees are even.
    return (x < 0 && n % 2 == 1) ? -v : v;
}

double mag2(const iircascade& c, double frequency, double fs)
{
    // The response takes frequency in cycles per sample, so 0.5 means half the sample rate.
    // std::norm is already the squared magnitude and must not be squared again.
    return std::norm(c.response(frequency / fs));
}

// |H|^2 of an analog layout at s = j w, scaled to its normal gain at w = 0.
double analogMag2(const polezerolayout& layout, double w)
{
    const cd s(0.0, w), s0(0.0, 0.0);
    cd num = 1.0, den = 1.0, num0 = 1.0, den0 = 1.0;
    // A zero at infinity is marked by an infinite real part. It contributes a factor of 1, because
    // at - zero would turn the whole product infinite or NaN.
    auto factor = [](cd zero, cd at) { return std::isinf(zero.real()) ? cd(1.0) : at - zero; };
    for (int i = 0; i < layout.pairCount(); ++i)
    {
        const polezeropair& p = layout.pairs[i];
        num *= factor(p.zero1, s);
        num0 *= factor(p.zero1, s0);
        den *= s - p.pole1;
        den0 *= s0 - p.pole1;
        // A single pair holds one real pole, so only its first pole and zero count. Multiplying in
        // the second ones would change the order of the response.
        if (!p.isSingle())
        {
            num *= factor(p.zero2, s);
            num0 *= factor(p.zero2, s0);
            den *= s - p.pole2;
            den0 *= s0 - p.pole2;
        }
    }
    // Dividing by the raw gain at w = 0 cancels whatever constant the factors carry, so the result
    // at w = 0 is normalGain squared. This needs num0 and den0 to be nonzero, meaning no zero or
    // pole at the origin.
    const double g = layout.normalGain / std::abs(num0 / den0);
    return std::norm(num / den * g);
}

// The stopband floor that the degree equation gives for an elliptic filter of
// order n, ripple factor e and selectivity xi: k1 from the nome q^n.
double ellipticFloor(int n, double e2, double K, double Kprime)
{
    // The nome of the selectivity is exp(-pi K'/K), and raising it to the order gives the nome of
    // k1. Both lie below 1 for positive K and Kprime, which the series below need in order to
    // converge.
    const double q1 = std::pow(std::exp(-kPi * Kprime / K), n);
    double num = 0.0, den = 0.0;
    // These are theta function series. The exponents grow with the square of m, reaching 3540 at m
    // = 59, so 60 terms leave nothing measurable out unless q1 is extremely close to 1.
    for (int m = 0; m < 60; ++m)
        num += std::pow(q1, m * (m + 1));
    for (int m = 1; m < 60; ++m)
        den += std::pow(q1, m * m);
    const double k1 = 4.0 * std::sqrt(q1) * std::pow(num / (1.0 + 2.0 * den), 2);
    // In the stopband the elliptic rational function has a smallest magnitude of 1/k1, so the
    // highest squared gain there is 1 / (1 + e2 / k1^2). A smaller k1 means a deeper floor.
    return 1.0 / (1.0 + e2 / (k1 * k1));
}

// Tests that the coefficients are finite and that each stage's poles lie strictly inside the unit
// circle, using the stability triangle for a denominator with leading coefficient 1. With a1 =
// -1.8 and a2 = 0.81 there is a double pole at 0.9, and 1.8 < 1.81 passes narrowly.
bool stagesStable(const iircascade& c)
{
    // Stage 0 is checked even when no stage is active, since it still runs on the samples in that
    // case.
    for (int i = 0; i < std::max(1, int(c.activeStages)); ++i)
    {
        const biquadstage& s = c.stages[i];
        for (double v : {s.a0, s.a1, s.a2, s.b0, s.b1, s.b2})
            if (!std::isfinite(v))
                return false;
        if (!(std::abs(s.a2) < 1.0 && std::abs(s.a1) < 1.0 + s.a2))
            return false;
    }
    return true;
}

// Compares with a tolerance proportional to the expected value, which matters for stopband levels
// that are many decades below 1. The 1e-12 lower limit keeps the tolerance above zero for
// vanishing expectations.
void expectRelative(double got, double expected, double tol, const char* what)
{
    EXPECT_NEAR(got, expected, tol * std::max(expected, 1e-12)) << what;
}

struct EllipticCase
{
    int order;
    double ripple, rolloff;
};

// Even and odd orders are both needed: odd ones have a real pole and unity gain at DC, even ones
// start at the ripple's lower limit. Orders 1 and 2 cover the cases with a single pair only and
// with one conjugate pair only.
const EllipticCase kEllipticCases[] = {{6, 0.05, 0.0}, {16, 0.05, 0.0}, {4, 0.25, -0.8}, {8, 1.0, -2.0}, {6, 0.01, 0.0},
                                       {5, 0.1, 0.5},  {3, 1.0, 0.0},   {7, 0.5, 1.0},   {1, 0.5, 0.0},  {2, 0.5, 0.0},
                                       {12, 0.2, -1.5}, {9, 3.0, 2.0}};
} // namespace

TEST(IirDesign, ButterworthMatchesItsClosedForm)
{
    const double fs = 48000.0;
    for (int n = 1; n <= 8; ++n)
        for (double fc : {12000.0, 2400.0, 530.0, 19000.0})
        {
            SCOPED_TRACE("order " + std::to_string(n) + " at " + std::to_string(fc));
            qv::butterworthfilter<8, 1> f;
            f.setupButterworthLowPass(n, fs, fc);
            // Two poles share a stage and an odd order's leftover pole takes one of its own, so
            // order 5 needs (5 + 1) / 2 = 3 stages.
            EXPECT_EQ(f.cascade.activeStages, (n + 1) / 2);
            for (double freq : {0.0, 10.0, 0.3 * fc, 0.9 * fc, fc, 1.2 * fc, 0.49 * fs, 0.4999 * fs})
            {
                // The bilinear transform bends the frequency axis by a tangent, so the analog
                // frequency ratio is a ratio of tangents. At freq = fc it is 1 and the expected
                // squared magnitude is 0.5 for every order.
                const double ratio = std::tan(kPi * freq / fs) / std::tan(kPi * fc / fs);
                const double expected = 1.0 / (1.0 + std::pow(ratio, 2 * n));
                // The tolerance is relative down to an expected value of 1e-6 and then stays at
                // 1e-15, since deep in the stopband rounding in the response outweighs the tiny
                // result.
                EXPECT_NEAR(mag2(f.cascade, freq, fs), expected, 1e-9 * std::max(expected, 1e-6)) << freq;
            }
        }

    qv::butterworthfilter<4, 1> quarter;
    quarter.setupButterworthLowPass(4, 48000.0, 12000.0);
    EXPECT_EQ(quarter.cascade.activeStages, 2);
    EXPECT_NEAR(std::abs(quarter.cascade.response(0.0)), 1.0, 1e-14);
}

TEST(IirDesign, ChebyshevMatchesItsClosedForm)
{
    const double fs = 44100.0;
    for (int n = 1; n <= 8; ++n)
        for (double ripple : {0.25, 1.0, 3.0})
            for (double fc : {600.0, 5512.5, 15000.0})
            {
                SCOPED_TRACE("order " + std::to_string(n) + " ripple " + std::to_string(ripple) + " at " + std::to_string(fc));
                // Converts decibels of ripple into the squared ripple factor. 1 dB gives 10^0.1 -
                // 1, about 0.259, so the squared gain at the passband edge is 1 / 1.259, which is
                // 1 dB down.
                const double e2 = std::pow(10.0, ripple / 10.0) - 1.0;
                qv::chebyshevfilter<8, 1> lp, hp;
                lp.setupChebyshevLowPass(n, fs, fc, ripple);
                hp.setupChebyshevHighPass(n, fs, fc, ripple);
                EXPECT_EQ(lp.cascade.activeStages, (n + 1) / 2);
                for (double freq : {0.0, 3.0, 0.25 * fc, 0.77 * fc, fc, 1.1 * fc, 2.5 * fc, 0.45 * fs, 0.5 * fs})
                {
                    // For fc = 15000 the entry 2.5 * fc is 37500 Hz, above fs/2 = 22050, where the
                    // tangent has passed its pole and the formula no longer describes a frequency
                    // in range.
                    if (freq > 0.5 * fs)
                        continue;
                    const double wl = std::tan(kPi * freq / fs) / std::tan(kPi * fc / fs);
                    const double lpExpected = 1.0 / (1.0 + e2 * std::pow(chebyshevT(n, wl), 2));
                    EXPECT_NEAR(mag2(lp.cascade, freq, fs), lpExpected, 1e-9 * std::max(lpExpected, 1e-6)) << freq;
                    // The high-pass formula divides by tan(pi freq / fs), which is 0 at DC, so
                    // that point is covered by the zero check further down instead.
                    if (freq > 0.0)
                    {
                        // Turning the low-pass into a high-pass inverts the frequency ratio, so
                        // the same polynomial is evaluated at the reciprocal of wl.
                        const double wh = std::tan(kPi * fc / fs) / std::tan(kPi * freq / fs);
                        const double hpExpected = 1.0 / (1.0 + e2 * std::pow(chebyshevT(n, wh), 2));
                        EXPECT_NEAR(mag2(hp.cascade, freq, fs), hpExpected, 1e-9 * std::max(hpExpected, 1e-6)) << freq;
                    }
                }
                // At ratio 0 an odd polynomial is 0 and the gain is 1, while an even one has
                // magnitude 1 and the gain sits at the bottom of the ripple. The low-pass reaches
                // ratio 0 at DC, the high-pass at half the sample rate.
                const double edge = n % 2 == 1 ? 1.0 : std::pow(10.0, -ripple / 20.0);
                EXPECT_NEAR(std::abs(lp.cascade.response(0.0)), edge, 1e-12);
                EXPECT_NEAR(std::abs(hp.cascade.response(0.5)), edge, 1e-12);
                // the high-pass zeros sit at z = 1
                for (int i = 0; i < hp.cascade.activeStages; ++i)
                {
                    const biquadstage& s = hp.cascade.stages[i];
                    EXPECT_NEAR(s.b0 + s.b1 + s.b2, 0.0, 1e-12 * std::abs(s.b0));
                }
            }
}

// The elliptic design as its own algorithm gives it: ripple r at the passband
// edge (1 rad/s), an equiripple passband, the stopband edge at the selectivity
// xi = 5 exp(rolloff - 1) + 1 and the floor its degree equation implies.
TEST(IirDesign, EllipticPrototypeMeetsItsRippleEdgeAndFloor)
{
    for (const auto& c : kEllipticCases)
    {
        SCOPED_TRACE("order " + std::to_string(c.order) + " ripple " + std::to_string(c.ripple) + " rolloff "
                     + std::to_string(c.rolloff));
        ellipticprototype e;
        ASSERT_TRUE(e.design(c.order, c.ripple, c.rolloff));
        ASSERT_EQ(e.numPoles, c.order);
        const double e2 = std::pow(10.0, c.ripple / 10.0) - 1.0;
        const double low = 1.0 / (1.0 + e2);
        const double xi = 5.0 * std::exp(c.rolloff - 1.0) + 1.0;
        // The floor is built from the K and Kprime that the design call stored, so this line must
        // come after a successful design.
        const double floorLevel = ellipticFloor(c.order, e2, e.K, e.Kprime);

        // passband: stays within [low, 1]; ceil(n/2) maxima touch 1 and the
        // minima touch low
        expectRelative(analogMag2(e, 1.0), low, 1e-8, "edge");
        const int steps = 20000;
        std::vector<double> v(steps + 1);
        for (int i = 0; i <= steps; ++i)
            v[i] = analogMag2(e, double(i) / steps);
        int maxima = 0, minima = 0;
        for (int i = 0; i <= steps; ++i)
        {
            EXPECT_LE(v[i], 1.0 + 1e-9);
            EXPECT_GE(v[i], low * (1.0 - 1e-9));
            // Using >= on the left and > on the right counts two equal neighbouring samples as one
            // extremum. The point at w = 0 may count as a peak, which odd orders need because
            // their first maximum lies there.
            const bool peak = (i == 0 || v[i] >= v[i - 1]) && (i == steps || v[i] > v[i + 1]);
            const bool dip = i > 0 && i < steps && v[i] <= v[i - 1] && v[i] < v[i + 1];
            if (peak && i < steps)
            {
                ++maxima;
                // The grid rarely hits an extremum exactly, so this tolerance is wider than the
                // 1e-9 used for the limits.
                EXPECT_NEAR(v[i], 1.0, 1e-6);
            }
            if (dip)
            {
                ++minima;
                EXPECT_NEAR(v[i], low, 1e-6);
            }
        }
        EXPECT_EQ(maxima, (c.order + 1) / 2);
        // Only interior dips are counted; the low points at w = 0 for even orders and at the edge
        // w = 1 are left out. Order 6 therefore gives 3 maxima and 2 minima, and order 5 gives 3
        // and 2 as well.
        EXPECT_EQ(minima, (c.order - 1) / 2);

        // stopband: the floor is reached at xi and never exceeded beyond it
        expectRelative(analogMag2(e, xi), floorLevel, 1e-4, "stopband edge");
        double worst = 0.0;
        // Steps grow by a constant factor, which keeps the sampling equally dense on a logarithmic
        // axis over the two decades above xi.
        for (double w = xi; w < 100.0 * xi; w *= 1.0005)
            worst = std::max(worst, analogMag2(e, w));
        expectRelative(worst, floorLevel, 1e-4, "stopband floor");

        // structure: finite zeros on the imaginary axis, a real pole for odd n
        int singles = 0;
        for (int i = 0; i < e.pairCount(); ++i)
        {
            const polezeropair& p = e.pairs[i];
            EXPECT_LT(p.pole1.real(), 0.0);
            if (p.isSingle())
            {
                ++singles;
                EXPECT_EQ(p.pole1.imag(), 0.0);
                EXPECT_TRUE(std::isinf(p.zero1.real()));
            }
            else
            {
                EXPECT_EQ(p.zero1.real(), 0.0);
                // All finite zeros must lie beyond the stopband edge, because a zero closer in
                // would cut into the transition band. The small factor allows for rounding in xi.
                EXPECT_GT(p.zero1.imag(), xi * (1.0 - 1e-9));
            }
        }
        EXPECT_EQ(singles, c.order % 2);
        EXPECT_EQ(e.normalGain, c.order % 2 == 1 ? 1.0 : std::pow(10.0, -c.ripple / 20.0));
    }
}

TEST(IirDesign, EllipticLowPassKeepsItsShapeThroughTheBilinearTransform)
{
    const double fs = 96000.0;
    for (const auto& c : kEllipticCases)
    {
        SCOPED_TRACE("order " + std::to_string(c.order));
        iirfilter f;
        const double fc = 20000.0;
        ASSERT_TRUE(f.setupEllipticLowPass(c.order, fs, fc, c.ripple, c.rolloff));
        EXPECT_EQ(f.cascade.activeStages, (c.order + 1) / 2);
        const double e2 = std::pow(10.0, c.ripple / 10.0) - 1.0;
        const double xi = 5.0 * std::exp(c.rolloff - 1.0) + 1.0;
        // Maps the analog edge xi back through the tangent warping. With rolloff 0, xi is about
        // 2.84, and fc = 20000 at fs = 96000 puts the stopband edge near 34.9 kHz rather than at
        // 2.84 * fc.
        const double stopEdge = fs / kPi * std::atan(xi * std::tan(kPi * fc / fs));
        const double floorLevel = ellipticFloor(c.order, e2, f.analog.K, f.analog.Kprime);

        expectRelative(mag2(f.cascade, fc, fs), 1.0 / (1.0 + e2), 1e-7, "passband edge");
        expectRelative(std::abs(f.cascade.response(0.0)), c.order % 2 ? 1.0 : std::pow(10.0, -c.ripple / 20.0), 1e-12,
                       "DC");
        for (double freq = 0.0; freq <= fc; freq += fc / 400.0)
        {
            const double m = mag2(f.cascade, freq, fs);
            EXPECT_LE(m, 1.0 + 1e-8);
            EXPECT_GE(m, (1.0 - 1e-8) / (1.0 + e2));
        }
        if (stopEdge < 0.5 * fs)
        {
            expectRelative(mag2(f.cascade, stopEdge, fs), floorLevel, 1e-3, "stopband edge");
            for (double freq = stopEdge; freq <= 0.5 * fs; freq += 5.0)
                EXPECT_LE(mag2(f.cascade, freq, fs), floorLevel * (1.0 + 1e-3) + 1e-30) << freq;
        }
        if (c.order % 2 == 1)
        {
            // the real pole's zero at infinity lands on z = -1
            const biquadstage& s = f.cascade.stages[f.cascade.activeStages - 1];
            // The single pole is expected in the last active stage, where a first-order section is
            // stored as a biquad with a2 = 0.
            EXPECT_EQ(s.a2, 0.0);
            EXPECT_EQ(s.b0, s.b1 * (f.cascade.activeStages == 1 ? 1.0 : 1.0));
        }
    }
}

TEST(IirDesign, SetupsAreRepeatableAndFillTheStages)
{
    iirfilter a, b;
    a.setupEllipticLowPass(6, 48000.0, 12000.0, 0.05, 0.0);
    // This must be a copy rather than a reference, since the next two setups rewrite the cascade
    // inside a.
    const iircascade first = a.cascade;
    // A different, larger design in between fills four stages instead of three, so anything
    // carried over from it would show up in the comparison with first and with the untouched
    // object b.
    a.setupEllipticLowPass(8, 44100.0, 5000.0, 1.0, -2.0);
    a.setupEllipticLowPass(6, 48000.0, 12000.0, 0.05, 0.0);
    b.setupEllipticLowPass(6, 48000.0, 12000.0, 0.05, 0.0);
    // Pointers to members let one loop compare the five coefficients. Equality is exact on
    // purpose: the same request has to yield the same numbers whatever the object designed before.
    for (int i = 0; i < 3; ++i)
        for (auto pick : {&biquadstage::a1, &biquadstage::a2, &biquadstage::b0, &biquadstage::b1, &biquadstage::b2})
        {
            EXPECT_EQ(a.cascade.stages[i].*pick, first.stages[i].*pick);
            EXPECT_EQ(b.cascade.stages[i].*pick, first.stages[i].*pick);
        }

    // Order 6: three conjugate pairs, no single pair, DC gain 10^(-0.05/20).
    EXPECT_EQ(a.digital.numPoles, 6);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(a.digital.pairs[i].isSingle());
    EXPECT_NEAR(std::abs(a.cascade.response(0.0)), std::pow(10.0, -0.05 / 20.0), 1e-13);

    // Order 16 fills all eight stages of the largest object.
    stereoiirfilter s;
    EXPECT_TRUE(s.setupEllipticLowPass(16, 48000.0, 20000.0, 0.05, 0.0));
    EXPECT_EQ(s.cascade.activeStages, 8);
    EXPECT_EQ(s.cascade.maxStages, 8);
}

// The filter objects of the system, each designed with its parameter set.
TEST(IirDesign, VariantTable)
{
    const double fs = 48000.0;
    {
        iirfilter f;
        EXPECT_EQ(f.kMaxStages, 8);
        EXPECT_EQ(f.kChannels, 1);
        // The offset starts positive and changes sign with each sample, so this start value
        // decides the sign pattern that the offset test relies on.
        EXPECT_EQ(f.state[0].offset, 1e-8);
        EXPECT_TRUE(f.setupEllipticLowPass(16, fs, 20000.0, 0.05, 0.0));
        EXPECT_TRUE(f.setupEllipticLowPass(6, 2 * fs, std::min(fs / 2, 20000.0), 0.05, 0.0));
    }
    {
        stereoiirfilter f;
        EXPECT_EQ(f.kChannels, 2);
        EXPECT_EQ(f.state[1].offset, 1e-8);
        EXPECT_TRUE(f.setupEllipticLowPass(6, 2 * fs, 20000.0, 0.05, 0.0));
        EXPECT_EQ(f.cascade.activeStages, 3);
    }
    {
        qv::ellipticfilter<4, 2> f;
        // The first template argument is the highest order and the second the channel count, so
        // order 4 gives room for two stages.
        EXPECT_EQ(f.kMaxStages, 2);
        EXPECT_TRUE(f.setupEllipticLowPass(4, fs, fs / 4, 0.25, -0.8));
        EXPECT_EQ(f.cascade.activeStages, 2);
        f.setupEllipticLowPass(9, fs, fs / 4, 0.25, -0.8); // above the maximum: limited to 4
        EXPECT_EQ(f.digital.numPoles, 4);
        EXPECT_EQ(f.cascade.activeStages, 2);
    }
    {
        qv::ellipticfilter<8, 1> f;
        EXPECT_TRUE(f.setupEllipticLowPass(8, fs, 9000.0, 1.0, -2.0));
        EXPECT_EQ(f.cascade.activeStages, 4);
    }
    {
        qv::ellipticfilter<6, 2> f;
        EXPECT_TRUE(f.setupEllipticLowPass(6, fs, 17000.0, 0.01, 0.0));
        EXPECT_EQ(f.cascade.activeStages, 3);
    }
    {
        qv::chebyshevfilter<4, 1> f;
        // At 10 Hz and 48 kHz the poles crowd against z = 1, where the DC gain is a quotient of
        // very small sums, hence a looser tolerance than in the closed-form test.
        for (double fc : {600.0, 10.0})
        {
            f.setupChebyshevLowPass(4, fs, fc, 0.25);
            EXPECT_TRUE(stagesStable(f.cascade));
            EXPECT_NEAR(std::abs(f.cascade.response(0.0)), std::pow(10.0, -0.25 / 20.0), 1e-9);
        }
        f.setupChebyshevHighPass(4, fs, 30.0, 0.25);
        EXPECT_TRUE(stagesStable(f.cascade));
        EXPECT_NEAR(std::abs(f.cascade.response(0.5)), std::pow(10.0, -0.25 / 20.0), 1e-9);
    }
    {
        qv::chebyshevfilter<8, 2> f;
        for (int div : {4, 6, 8, 10, 12, 14, 16})
        {
            f.setupChebyshevLowPass(8, fs, fs / div, 1.0);
            EXPECT_EQ(f.cascade.activeStages, 4);
            EXPECT_TRUE(stagesStable(f.cascade));
        }
        // the rate reducers' normalised form: rate 1, cutoff 1/(2N)
        for (int n = 2; n <= 8; ++n)
        {
            f.setupChebyshevLowPass(8, 1.0, 1.0 / (2 * n), 1.0);
            // At the cutoff the squared gain is 1 / (1 + e2), which for 1 dB of ripple is 10^-0.1,
            // about 0.794.
            EXPECT_NEAR(mag2(f.cascade, 1.0 / (2 * n), 1.0), std::pow(10.0, -0.1), 1e-9);
        }
    }
    {
        qv::butterworthfilter<4, 2> f;
        f.setupButterworthLowPass(4, fs, 20.0);
        EXPECT_EQ(f.cascade.activeStages, 2);
        EXPECT_TRUE(stagesStable(f.cascade));
        EXPECT_NEAR(mag2(f.cascade, 20.0, fs), 0.5, 1e-9);
    }
}

TEST(IirDesign, FailuresAndDegenerateRequestsGiveStableFilters)
{
    // A design that cannot be made reports it and leaves a pass-through.
    for (double rolloff : {std::nan(""), -1000.0, std::numeric_limits<double>::infinity()})
    {
        iirfilter f;
        // A valid design comes first so that three stages are active. The zero expected below then
        // proves that the failed request cleared them rather than finding the object empty.
        f.setupEllipticLowPass(6, 48000.0, 10000.0, 0.05, 0.0);
        EXPECT_FALSE(f.setupEllipticLowPass(6, 48000.0, 10000.0, 0.05, rolloff));
        EXPECT_FALSE(f.setupEllipticLowPass(6, 48000.0, 10000.0, 0.05, rolloff)); // cached failure too
        EXPECT_EQ(f.cascade.activeStages, 0);
        float x[4] = {0.5f, -0.25f, 1.0f, 0.0f};
        f.processFloat(4, x);
        // The output is not exactly the input because the first stage adds the 1e-8 offset, which
        // the tolerance has to cover.
        EXPECT_NEAR(x[0], 0.5f, 1e-7f);
        EXPECT_NEAR(x[1], -0.25f, 1e-7f);
        EXPECT_NEAR(x[2], 1.0f, 1e-7f);
    }

    // An order below 1 after a design: stage 0 no longer filters.
    {
        qv::butterworthfilter<8, 1> f;
        f.setupButterworthLowPass(6, 48000.0, 1000.0);
        f.setupButterworthLowPass(0, 48000.0, 1000.0);
        EXPECT_EQ(f.cascade.activeStages, 0);
        const biquadstage& s = f.cascade.stages[0];
        EXPECT_EQ(s.a1, 0.0);
        EXPECT_EQ(s.a2, 0.0);
        EXPECT_EQ(s.b0, 1.0);
        EXPECT_EQ(s.b1, 0.0);
    }

    // Zero ripple, cutoffs at or above fs/2, at 0, negative or NaN.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double fs = 48000.0;
    const double cutoffs[] = {0.5 * fs, 0.7 * fs, fs, 3.0 * fs, 0.0, -100.0, std::nan("")};
    for (double fc : cutoffs)
    {
        SCOPED_TRACE(fc);
        qv::butterworthfilter<8, 1> b;
        qv::chebyshevfilter<8, 1> lp, hp;
        iirfilter e;
        b.setupButterworthLowPass(8, fs, fc);
        lp.setupChebyshevLowPass(8, fs, fc, 0.0);
        hp.setupChebyshevHighPass(8, fs, fc, 1.0);
        EXPECT_TRUE(e.setupEllipticLowPass(16, fs, fc, 0.05, 0.0));
        for (const iircascade* c : {&b.cascade, &lp.cascade, &hp.cascade, &e.cascade})
        {
            EXPECT_TRUE(stagesStable(*c));
            // Each cascade gets its own fresh state, as memory left by another filter would
            // distort the decay being measured.
            iirchannelstate st;
            std::vector<float> buf(48000);
            // Only the first 4800 samples carry noise; the other 43200 stay zero. The last 1000
            // samples therefore show how far the filter has rung down, and a pole on or outside
            // the unit circle would keep them large or growing.
            for (int i = 0; i < 4800; ++i)
                buf[size_t(i)] = noise(rng);
            c->processFloat(int(buf.size()), buf.data(), st);
            for (float v : buf)
                ASSERT_TRUE(std::isfinite(v));
            float tail = 0.0f;
            for (size_t i = buf.size() - 1000; i < buf.size(); ++i)
                tail = std::max(tail, std::abs(buf[i]));
            EXPECT_LT(tail, 1e-3f);
        }
    }

    // A sweep over odd parameters finishes: no search runs without limit.
    int designed = 0;
    for (int n = 0; n <= 16; ++n)
        for (double r : {-1.0, 0.0, 1e-6, 0.05, 6.0, 40.0, 500.0})
            for (double ro : {-50.0, -6.0, 0.0, 5.0, 50.0})
            {
                ellipticprototype e;
                if (e.design(n, r, ro))
                    ++designed;
                // The poles are checked whether or not the design succeeded, so any pairs left
                // behind by a refused request must also lie in the left half plane.
                for (int i = 0; i < e.pairCount(); ++i)
                    EXPECT_LT(e.pairs[i].pole1.real(), 0.0);
            }
    EXPECT_GT(designed, 0);
}

TEST(IirCascade, ProcessingMatchesJuceFiltersWithTheSameCoefficients)
{
    iirfilter f;
    ASSERT_TRUE(f.setupEllipticLowPass(8, 48000.0, 9000.0, 0.5, -1.0));
    std::vector<juce::dsp::IIR::Filter<double>> juceStages;
    for (int i = 0; i < f.cascade.activeStages; ++i)
    {
        const biquadstage& s = f.cascade.stages[i];
        // JUCE takes the numerator first and then the denominator with its leading coefficient,
        // given here as 1. The filter holds the new object through a reference-counted pointer, so
        // it needs no delete.
        juceStages.emplace_back(new juce::dsp::IIR::Coefficients<double>(s.b0, s.b1, s.b2, 1.0, s.a1, s.a2));
    }

    std::mt19937 rng(9);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<double> ours(4096), reference(4096);
    for (size_t i = 0; i < ours.size(); ++i)
        ours[i] = reference[i] = noise(rng);
    // The float copy has to be taken before processDouble runs, because that call overwrites ours
    // with the output.
    std::vector<float> single(ours.begin(), ours.end());

    f.processDouble(int(ours.size()), ours.data());
    // The double run has already used the filter's own state, so the float run calls the cascade
    // directly with an unused one.
    iirchannelstate floatState;
    f.cascade.processFloat(int(single.size()), single.data(), floatState);
    for (auto& r : reference)
        for (auto& st : juceStages)
            r = st.processSample(r);

    for (size_t i = 0; i < ours.size(); ++i)
    {
        // The JUCE chain adds no alternating offset, so the results can differ by roughly that
        // 1e-8 signal. The float comparison below gets ten times more room for single-precision
        // rounding.
        EXPECT_NEAR(ours[i], reference[i], 1e-7) << i;
        EXPECT_NEAR(single[i], reference[i], 1e-6) << i;
    }

    // Block and per-sample calls are the same processing.
    iirchannelstate perSample;
    std::vector<double> again(ours.size());
    std::mt19937 rng2(9);
    for (size_t i = 0; i < again.size(); ++i)
    {
        again[i] = noise(rng2);
        f.cascade.processDouble(1, &again[i], perSample);
    }
    iirchannelstate block;
    std::vector<double> blockOut(again.size());
    std::mt19937 rng3(9);
    for (auto& v : blockOut)
        v = noise(rng3);
    f.cascade.processDouble(int(blockOut.size()), blockOut.data(), block);
    // Exact equality holds only if filter memory and the sign of the offset both continue from
    // call to call. Restarting the sign on each one-sample call would feed the same offset every
    // time and change the result.
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(again[i], blockOut[i]);
}

TEST(IirCascade, AlternatingOffsetEntersTheFirstStage)
{
    // No active stage: the first stage still runs (a pass-through here), so
    // the offset shows at the output, negative first.
    qv::butterworthfilter<4, 1> f;
    f.setupButterworthLowPass(0, 48000.0, 1000.0);
    double x[4] = {0.0, 0.0, 0.0, 0.0};
    f.processDouble(4, x);
    EXPECT_EQ(x[0], -1e-8);
    EXPECT_EQ(x[1], 1e-8);
    EXPECT_EQ(x[2], -1e-8);
    // Four samples flip the sign four times, which brings the offset back to its starting value.
    EXPECT_EQ(f.state[0].offset, 1e-8);

    // A silent input never drives the states of a long cascade subnormal.
    stereoiirfilter s;
    s.setupEllipticLowPass(16, 48000.0, 20000.0, 0.05, 0.0);
    std::vector<float> left(100000, 0.0f), right(100000, 0.0f);
    // A single impulse followed by silence lets the left channel's states decay for 99999 samples,
    // far enough to reach the subnormal range if nothing kept them up.
    left[0] = 1.0f;
    s.processFloat(int(left.size()), left.data(), 0);
    s.processFloat(int(right.size()), right.data(), 1);
    for (const auto& st : s.state)
        for (double w : st.w)
            EXPECT_NE(std::fpclassify(w), FP_SUBNORMAL);
    // channels are independent: the right one only carries the offset
    float rightPeak = 0.0f;
    for (float v : right)
        rightPeak = std::max(rightPeak, std::abs(v));
    // The right input is all zeros, so the bound allows 100 times the offset, whereas any leak
    // from the left channel's unit impulse would be far larger. The check above zero shows that
    // the offset did pass through.
    EXPECT_LT(rightPeak, 1e-6f);
    EXPECT_GT(rightPeak, 0.0f);
}
} // namespace
} // namespace iirfilter_tests
