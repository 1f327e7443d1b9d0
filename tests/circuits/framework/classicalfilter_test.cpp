/*
 * Checks a filter design chain stage by stage: polynomial roots, their grouping into real
 * quadratics, low-pass prototypes in s, and finally digital cascades of second-order sections. The
 * expected values mostly come from a second route computed here: roots are multiplied back into
 * coefficients, prototypes are compared with closed-form magnitudes, and cascades with the
 * prototype evaluated behind a bilinear substitution. The helpers at the top evaluate a design at
 * one frequency or judge its stability, and the tests sweep them over grids of orders, families,
 * pass types and band edges. The tests share no mutable state, so they can run in any order. A
 * failure in an early stage usually explains failures in the later ones, which makes it sensible
 * to read results from the root tests downwards.
 */
#include "circuits/framework/classicalfilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace classicalfilter_tests
{
namespace
{

namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// References evaluated independently of the design code.

cd prototypeResponse(const splanecoeffs& s, cd x)
{
    // The product starts at 1, so a prototype with count 0 evaluates to 1 and not to an error. A
    // test that needs a real design has to check count itself.
    cd h(1.0, 0.0);
    // First-order factors use the same formula with D2 and N2 equal to 0, so no case split is
    // needed.
    for (int j = 0; j < s.count; ++j)
        h *= (s.N2[j] * x * x + s.N1[j] * x + s.N0[j]) / (s.D2[j] * x * x + s.D1[j] * x + s.D0[j]);
    return h;
}

// Dividing by the response at w = 0 cancels any constant factor, so prototypes can be compared
// without agreeing on their absolute gain. The DC response must not be zero.
double relativeGain(const splanecoeffs& s, double w)
{
    return std::abs(prototypeResponse(s, cd(0.0, w))) / std::abs(prototypeResponse(s, cd(0.0, 0.0)));
}

// Response of the cascade at omega rad/sample, section by section.
cd cascadeResponse(const classicalfiltercoeffs& c, double omega)
{
    // omega = pi is half the sample rate. Wc is a fraction of that, so a corner at Wc lies at
    // omega = pi * Wc.
    const cd z1 = std::polar(1.0, -omega);
    const cd z2 = z1 * z1;
    cd h(1.0, 0.0);
    // The loop must stop at count: sections past it are zero-filled, and including one would
    // divide 0 by 0.
    for (int j = 0; j < c.count; ++j)
        h *= (c.b0[j] + c.b1[j] * z1 + c.b2[j] * z2) / (c.a0[j] + c.a1[j] * z1 + c.a2[j] * z2);
    return h;
}

// A biquad 1 + a1 z^-1 + a2 z^-2 has both poles inside the unit circle exactly
// when it lies inside the stability triangle.
bool sectionsStable(const classicalfiltercoeffs& c)
{
    // An empty cascade passes as stable, so callers check count separately where a design is
    // expected.
    for (int j = 0; j < c.count; ++j)
    {
        // The triangle test below holds only for a denominator scaled to a0 = 1, so any other
        // value is rejected first.
        if (c.a0[j] != 1.0)
            return false;
        // The condition is written as a negated "inside" test so that a NaN coefficient, for which
        // both comparisons are false, counts as unstable. Example: a double pole at 0.9 gives a1 =
        // -1.8 and a2 = 0.81, and 1.8 < 1.81 passes narrowly.
        if (!(std::abs(c.a2[j]) < 1.0 && std::abs(c.a1[j]) < 1.0 + c.a2[j]))
            return false;
    }
    return true;
}

bool allFinite(const classicalfiltercoeffs& c)
{
    // Walks the full capacity and not just count, so a stray NaN in an unused section or in the
    // third- and fourth-order coefficients is caught too.
    for (int j = 0; j < qv::kClassicalMaxSections; ++j)
        for (double v : { c.a0[j], c.a1[j], c.a2[j], c.a3[j], c.a4[j], c.b0[j], c.b1[j], c.b2[j], c.b3[j], c.b4[j] })
            if (!std::isfinite(v))
                return false;
    return true;
}

// Chebyshev polynomial through its trigonometric form inside [-1, 1] and its hyperbolic form
// outside, where acos has no real value.
double chebyshevT(int n, double x)
{
    if (std::abs(x) <= 1.0)
        return std::cos(n * std::acos(x));
    const double r = std::cosh(n * std::acosh(std::abs(x)));
    // acosh needs the absolute value, which loses the sign; odd orders get it back here. Example:
    // T3(-2) = 4 * (-8) + 6 = -26, while the cosh expression yields +26.
    return (x < 0.0 && (n % 2) == 1) ? -r : r;
}

// Highest w at which gain(w) reaches 0.7071 (gain relative to DC).
double referenceCorner(const std::function<double(double)>& gain)
{
    // The scan runs downwards from 12, so if a gain crosses the level more than once, the last
    // crossing is the one found. The step is a power of two, which keeps the sampled frequencies
    // exact. The corner has to lie below 12 for the bracket to be valid.
    const double step = 1.0 / 1024.0;
    double lo = 0.0;
    for (double w = 12.0; w > 0.0; w -= step)
        if (gain(w) >= 0.7071)
        {
            lo = w;
            break;
        }
    // hi is the sample visited just before lo, where the gain was still below the level, so the
    // two bracket the crossing.
    double hi = lo + step;
    // Each pass halves the bracket and keeps the gain at lo at or above the level. After about 50
    // halvings lo and hi are neighbouring doubles; the remaining passes change nothing.
    for (int it = 0; it < 200; ++it)
    {
        const double mid = 0.5 * (lo + hi);
        (gain(mid) >= 0.7071 ? lo : hi) = mid;
    }
    return lo;
}

classicalfilterparams makeParams(int pass, int prototype, int n, double wc, double bw = 0.1)
{
    // gainDB is not set here and keeps the struct's own default. The comparisons against unity
    // gain, such as the digital Butterworth ones, depend on that default being 0 dB.
    classicalfilterparams p;
    p.passType = pass;
    p.prototype = prototype;
    p.poles = n;
    p.wc = wc;
    p.bw = bw;
    // Ripple, stop-band and gamma are filled in for families that ignore them as well, so a test
    // can change the prototype without touching the rest.
    p.rippleDB = 1.0;
    p.stopbandDB = 60.0;
    p.gamma = 0.25;
    return p;
}

// ---------------------------------------------------------------------------
// Root finder.

std::vector<double> expand(const std::vector<cd>& roots)
{
    // Multiplies the factors (x - r) one at a time, with the highest power first. Example: roots 1
    // and -3 take [1] to [1, -1] and then to [1, 2, -3], which is x^2 + 2x - 3.
    std::vector<cd> p{ cd(1.0) };
    for (const cd& r : roots)
    {
        std::vector<cd> next(p.size() + 1, cd(0.0));
        for (size_t k = 0; k < p.size(); ++k)
        {
            next[k] += p[k];
            next[k + 1] -= r * p[k];
        }
        p = next;
    }
    // Dropping the imaginary parts is valid only when complex roots come in conjugate pairs; for
    // any other set the returned polynomial would have different roots.
    std::vector<double> out;
    for (const cd& c : p)
        out.push_back(c.real());
    return out;
}

// Every expected root has a distinct match among the found ones.
void expectRoots(const std::vector<cd>& expected, const qv::PolynomialRoots& found, double tol)
{
    // ASSERT leaves only this helper and not the calling test, so the caller carries on with its
    // next check after a mismatch in count.
    ASSERT_EQ(found.count, static_cast<int>(expected.size()));
    // Marking matches as used makes repeated roots count: two expected zeros need two found zeros,
    // and one good root can't stand in for both.
    std::vector<bool> used(found.count, false);
    for (const cd& e : expected)
    {
        int best = -1;
        for (int k = 0; k < found.count; ++k)
            if (!used[k] && (best < 0 || std::abs(found.roots[k] - e) < std::abs(found.roots[best] - e)))
                best = k;
        ASSERT_GE(best, 0);
        // The tolerance is relative above magnitude 1 and absolute below it. With 1e-9, a root at
        // 500 may be off by 5e-7 and a root at 0.001 by 1e-9.
        EXPECT_LT(std::abs(found.roots[best] - e), tol * std::max(1.0, std::abs(e)))
            << "root " << e << " found as " << found.roots[best];
        used[best] = true;
    }
}

// Neighbours {0,1}, {2,3}, ... must form real quadratics.
void expectRealPairs(const qv::PolynomialRoots& r)
{
    // With an odd count the last root has no neighbour and isn't examined.
    for (int k = 0; k + 1 < r.count; k += 2)
    {
        const cd a = r.roots[k], b = r.roots[k + 1];
        // The comparisons are exact on purpose: a pair gives a quadratic with purely real
        // coefficients only if the imaginary parts cancel to the last bit.
        const bool bothReal = a.imag() == 0.0 && b.imag() == 0.0;
        const bool conjugate = a == std::conj(b);
        EXPECT_TRUE(bothReal || conjugate) << a << " and " << b;
    }
}

TEST(ClassicalRoots, FindsKnownRootsOfEveryDegreePath)
{
    const cd i(0.0, 1.0);
    // The sets cover degrees 1 to 4, 6 and 7 with real, complex and mixed roots. One spans
    // magnitudes from 1e-3 to 5e2, and the last two contain roots at zero, which make the constant
    // coefficient vanish.
    const std::vector<std::vector<cd>> cases = {
        { 2.0 },
        { 1.0, -3.0 },
        { 1.0 + 2.0 * i, 1.0 - 2.0 * i },
        { 0.5, -1.5, 3.0 },
        { -1.0 + i, -1.0 - i, 2.0 },
        { -0.3 + 0.9 * i, -0.3 - 0.9 * i, -1.2 + 0.4 * i, -1.2 - 0.4 * i },
        { 0.2 + i, 0.2 - i, 3.0, -4.0 },
        { 1.0, 2.0, 3.0, 4.0 },
        { -0.1 + i, -0.1 - i, -0.5 + 0.5 * i, -0.5 - 0.5 * i, 7.0, -0.01 },
        { 1e-3, -2e-3 + 1e-3 * i, -2e-3 - 1e-3 * i, 5e2, -3e2, 4e2 + 1e2 * i, 4e2 - 1e2 * i },
        { 0.0, 0.0, 1.5, -2.0 },
        { 0.0, -1.0 + 3.0 * i, -1.0 - 3.0 * i, 0.7, -0.2 + 0.1 * i, -0.2 - 0.1 * i },
    };
    for (const auto& roots : cases)
    {
        const std::vector<double> poly = expand(roots);
        const qv::PolynomialRoots r = findPolynomialRoots(static_cast<int>(roots.size()), poly.data());
        EXPECT_TRUE(r.converged);
        expectRoots(roots, r, 1e-9);
        expectRealPairs(r);
    }
    // Butterworth circles of high degree, and leading zero coefficients.
    for (int n : { 9, 16, 31 })
    {
        std::vector<cd> roots;
        // Index k and index n - 1 - k have angles that add up to 2 pi, so the set is closed under
        // conjugation, as expand() requires. Odd n includes the real root -1.3; for n = 9 that is
        // k = 4.
        for (int k = 0; k < n; ++k)
            roots.push_back(std::polar(1.3, kPi * (2 * k + 1) / n));
        const std::vector<double> poly = expand(roots);
        // Two zeros in front raise the stated degree to n + 2 while the polynomial still has n
        // roots, so the finder must skip them and report n.
        std::vector<double> padded(2, 0.0);
        padded.insert(padded.end(), poly.begin(), poly.end());
        const qv::PolynomialRoots r = findPolynomialRoots(n + 2, padded.data());
        EXPECT_TRUE(r.converged);
        expectRoots(roots, r, 1e-9);
        expectRealPairs(r);
    }
}

TEST(ClassicalRoots, QuarticsSplitIntoTwoRealQuadratics)
{
    const double quartics[][5] = {
        { 1.0, 0.0, 0.0, 0.0, 1.0 },         // x^4 + 1
        { 1.0, 0.0, -5.0, 0.0, 4.0 },        // (x^2 - 1)(x^2 - 4)
        { 2.0, -3.0, 4.0, -1.0, 7.0 },
        { 1.0, 4.0, 6.0, 4.0, 1.0 },         // (x + 1)^4
        { 1.0, 0.0, 2.0, 0.0, 1.0 },         // (x^2 + 1)^2
        { 3.0, 1.0, -8.0, 0.5, 0.25 },
        { 1.0, -2.0, 0.0, 0.0, 0.0 },        // x^3 (x - 2)
    };
    for (const auto& q : quartics)
    {
        const qv::PolynomialRoots r = findPolynomialRoots(4, q);
        // The count has to be fatal here, because the code below reads four roots unconditionally.
        ASSERT_EQ(r.count, 4);
        EXPECT_TRUE(r.converged);
        expectRealPairs(r);
        // The two quadratics multiply back to the quartic.
        std::vector<cd> roots(r.roots.begin(), r.roots.begin() + 4);
        const std::vector<double> back = expand(roots);
        // expand() returns a monic polynomial, so it's scaled by q[0] before comparing.
        // Coefficients are compared because a fourfold root may itself be off by about eps^(1/4),
        // near 1e-4, while its quadratics still multiply back accurately.
        for (int k = 0; k <= 4; ++k)
            EXPECT_NEAR(back[k] * q[0], q[k], 1e-6 * (1.0 + std::abs(q[k])));
    }
}

TEST(ClassicalRoots, RandomPolynomialsConvergeWithSmallBackwardError)
{
    // A fixed seed makes a failing trial repeatable with the same standard library.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int trial = 0; trial < 60; ++trial)
    {
        // The degrees cycle through 5, 12, 19, 26, 33, 40, 47 and 54. The cycle length 8 shares no
        // factor with 3, so each degree meets both kinds of coefficients chosen below.
        const int n = 5 + (trial * 7) % 56;
        std::vector<double> c(n + 1);
        // Every third trial spreads the magnitudes from about exp(-12) to exp(12), roughly 6e-6 to
        // 1.6e5, with random signs; the others stay within [-1, 1].
        for (double& v : c)
            v = trial % 3 == 2 ? std::exp(12.0 * uniform(rng)) * (uniform(rng) < 0 ? -1.0 : 1.0) : uniform(rng);
        // A zero leading coefficient would lower the degree and break the expected count of n.
        c[0] = c[0] == 0.0 ? 1.0 : c[0];
        const qv::PolynomialRoots r = findPolynomialRoots(n, c.data());
        ASSERT_TRUE(r.converged) << "degree " << n << " trial " << trial;
        ASSERT_EQ(r.count, n);
        expectRealPairs(r);
        for (int k = 0; k < r.count; ++k)
        {
            // Horner evaluation in long double, with bound running through the same recurrence on
            // absolute values. The ratio of the two is a backward error: a root passes if a
            // relative change of 1e-11 in the coefficients could make it exact. This stays fair
            // for ill-conditioned roots, whose distance from the true ones may be much larger.
            std::complex<long double> p = 0.0L;
            long double bound = 0.0L;
            const std::complex<long double> x(r.roots[k].real(), r.roots[k].imag());
            for (double ck : c)
            {
                p = p * x + static_cast<long double>(ck);
                bound = bound * std::abs(x) + std::abs(static_cast<long double>(ck));
            }
            EXPECT_LE(std::abs(p), 1e-11L * bound) << "degree " << n << " root " << r.roots[k];
        }
    }
}

TEST(ClassicalRoots, MultipleRootsAndSymmetricPolynomialsTerminate)
{
    // (x - 1)^8: a root of multiplicity 8 can only be found to about eps^(1/8).
    std::vector<cd> eight(8, cd(1.0));
    const std::vector<double> p8 = expand(eight);
    const qv::PolynomialRoots r8 = findPolynomialRoots(8, p8.data());
    // Only the count and the closeness are tested here, not the converged flag. eps^(1/8) is about
    // 0.011, so the limit of 0.05 leaves some room.
    EXPECT_EQ(r8.count, 8);
    for (int k = 0; k < r8.count; ++k)
        EXPECT_LT(std::abs(r8.roots[k] - 1.0), 0.05);

    // x^20 + 1 and x^21 - 1: roots evenly spread on the unit circle.
    for (int n : { 20, 21 })
    {
        std::vector<double> c(n + 1, 0.0);
        c[0] = 1.0;
        // The sign decides whether there is a real root: x^20 + 1 has none, while x^21 - 1 has the
        // root 1. Both have all their roots at the same modulus, so size can't tell one from
        // another.
        c[n] = n % 2 ? -1.0 : 1.0;
        const qv::PolynomialRoots r = findPolynomialRoots(n, c.data());
        EXPECT_TRUE(r.converged);
        ASSERT_EQ(r.count, n);
        for (int k = 0; k < n; ++k)
            EXPECT_NEAR(std::abs(r.roots[k]), 1.0, 1e-12);
    }
}

TEST(ClassicalRoots, ReportsFailureOnUnusableInput)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double withNaN[] = { 1.0, 2.0, nan, 1.0, 0.5, 3.0 };
    const double withInf[] = { 1.0, inf, 1.0 };
    const double zeros[] = { 0.0, 0.0, 0.0 };
    // All coefficients are finite and non-zero, so the degree is the only ground for refusing the
    // call below. Degree 101 uses 102 of these 103 values.
    std::vector<double> tooLong(103, 1.0);

    qv::PolynomialRoots r = findPolynomialRoots(5, withNaN);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.count, 0);
    r = findPolynomialRoots(2, withInf);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.count, 0);
    r = findPolynomialRoots(2, zeros);
    EXPECT_FALSE(r.converged);
    EXPECT_EQ(r.count, 0);
    r = findPolynomialRoots(101, tooLong.data());
    EXPECT_EQ(r.count, 0);
    EXPECT_FALSE(r.converged);
    // A constant has no roots. Only the count is pinned down for degree 0; converged may be
    // either.
    r = findPolynomialRoots(0, zeros);
    EXPECT_EQ(r.count, 0);
}

// ---------------------------------------------------------------------------
// Root bookkeeping.

TEST(ClassicalRoots, RootsToQuadraticsKeepsOneFactorPerPair)
{
    const cd i(0.0, 1.0);
    // A double imaginary pair whose conjugates tie in the sort.
    cd doubled[] = { 1.2 * i, -1.2 * i, 1.2 * i, -1.2 * i };
    double c2[50], c1[50], c0[50];
    // The four entries collapse into the single factor x^2 + 1.44, since 1.2^2 = 1.44. In a
    // product H(s)H(-s) a zero on the imaginary axis appears twice, so one factor is the right
    // share for H itself.
    ASSERT_EQ(rootsToQuadratics(doubled, 4, c2, c1, c0), 1);
    EXPECT_EQ(c2[0], 1.0);
    EXPECT_EQ(c1[0], 0.0);
    EXPECT_NEAR(c0[0], 1.44, 1e-15);

    // Right-half-plane roots and the origin are dropped, real roots give
    // first-order factors, complex pairs second-order ones.
    cd mixed[] = { cd(0.5, 0.0), cd(-2.0, 0.0), cd(0.0, 0.0), cd(-1.0, 2.0), cd(-1.0, -2.0), cd(3.0, 1.0), cd(3.0, -1.0) };
    // Of seven roots only -2 and -1 +/- 2i survive. The first gives x + 2; the pair gives x^2 + 2x
    // + 5, as 2 * 1 = 2 and 1 + 4 = 5. The most negative real part comes first, which puts the
    // first-order factor at index 0.
    ASSERT_EQ(rootsToQuadratics(mixed, 7, c2, c1, c0), 2);
    EXPECT_EQ(c2[0], 0.0);
    EXPECT_EQ(c1[0], 1.0);
    EXPECT_EQ(c0[0], 2.0);
    EXPECT_EQ(c2[1], 1.0);
    EXPECT_EQ(c1[1], 2.0);
    EXPECT_EQ(c0[1], 5.0);

    // A lightly damped pole: as a zero it snaps onto the axis; as a pole it
    // keeps its damping, so the section can never become an oscillator.
    cd zero[] = { cd(-1e-4, 1.0), cd(-1e-4, -1.0) };
    cd pole[] = { cd(-1e-4, 1.0), cd(-1e-4, -1.0) };
    ASSERT_EQ(rootsToQuadratics(zero, 2, c2, c1, c0), 1);
    EXPECT_EQ(c1[0], 0.0);
    ASSERT_EQ(qv::polesToQuadratics(pole, 2, c2, c1, c0), 1);
    // The middle coefficient is minus twice the real part, here 2 * 1e-4. Losing it would put the
    // poles on the stability boundary.
    EXPECT_NEAR(c1[0], 2e-4, 1e-18);
}

TEST(ClassicalRoots, SortRootsSnapsAndOrders)
{
    cd roots[] = { cd(-3.0, 1e-4), cd(-1.0, 0.5), cd(-2.0, -0.5), cd(1e-5, 2.0) };
    // The tiny imaginary part of the first root and the tiny real part of the last become exactly
    // zero, and the roots end up in ascending order of real part. Parts as large as 0.5 are left
    // alone.
    sortRoots(roots, 4);
    EXPECT_EQ(roots[0], cd(-3.0, 0.0));
    EXPECT_EQ(roots[1], cd(-2.0, -0.5));
    EXPECT_EQ(roots[2], cd(-1.0, 0.5));
    EXPECT_EQ(roots[3], cd(0.0, 2.0));

    // First root on the imaginary axis: ordered by |Im|.
    cd imaginary[] = { cd(0.0, 3.0), cd(0.0, -1.0), cd(0.0, 2.0) };
    sortRoots(imaginary, 3);
    EXPECT_EQ(imaginary[0], cd(0.0, -1.0));
    EXPECT_EQ(imaginary[1], cd(0.0, 2.0));
    EXPECT_EQ(imaginary[2], cd(0.0, 3.0));
}

TEST(ClassicalRoots, FactorialOfSmallAndLargeArguments)
{
    EXPECT_EQ(factorial(-3), 1.0);
    EXPECT_EQ(factorial(0), 1.0);
    EXPECT_EQ(factorial(1), 1.0);
    EXPECT_EQ(factorial(5), 120.0);
    // 20! contains enough factors of two to be exactly representable in a double, so an exact
    // comparison is valid even at this size.
    EXPECT_EQ(factorial(20), 2432902008176640000.0);
}

// ---------------------------------------------------------------------------
// Optimum-L polynomials.

TEST(ClassicalOptimumL, ReproducesThePublishedLowOrders)
{
    // Each row lists coefficients by ascending power of w^2, starting with the constant. The third
    // row reads w^2 - 3 w^4 + 3 w^6.
    const std::vector<std::vector<int64_t>> published = {
        { 0, 1 },
        { 0, 0, 1 },
        { 0, 1, -3, 3 },
        { 0, 0, 3, -8, 6 },
        { 0, 1, -8, 28, -40, 20 },
    };
    for (size_t i = 0; i < published.size(); ++i)
    {
        std::array<int64_t, 21> c{};
        ASSERT_TRUE(qv::optimumLPolynomial(static_cast<int>(i + 1), c));
        // All 21 slots are compared, so the entries above the order must be zero and not merely
        // unused.
        for (size_t k = 0; k < c.size(); ++k)
            EXPECT_EQ(c[k], k < published[i].size() ? published[i][k] : 0) << "n " << i + 1 << " k " << k;
    }
    std::array<int64_t, 21> c{};
    // Orders outside 1 to 20 are refused; 20 is the highest that fits the 21 coefficients.
    EXPECT_FALSE(qv::optimumLPolynomial(0, c));
    EXPECT_FALSE(qv::optimumLPolynomial(21, c));
}

TEST(ClassicalOptimumL, EveryOrderIsMonotonicWithTheOptimumSlope)
{
    for (int n = 1; n <= 20; ++n)
    {
        std::array<int64_t, 21> c{};
        ASSERT_TRUE(qv::optimumLPolynomial(n, c));
        int64_t sum = 0, slope = 0;
        for (int k = 0; k <= 20; ++k)
        {
            sum += c[k];
            // The sum of k * c[k] is the derivative at 1 with respect to w^2, computed exactly in
            // integers. For n = 3 it is 1 - 6 + 9 = 4 = 2^2, and for n = 4 it is 6 - 24 + 24 = 6 =
            // 4 * 6 / 4.
            slope += k * c[k];
        }
        EXPECT_EQ(c[0], 0);
        EXPECT_NE(c[n], 0);
        EXPECT_EQ(sum, 1) << "L(1) = 1 for n " << n;
        // The largest slope at the band edge that a monotonic L can have.
        const int64_t expected = (n % 2) ? int64_t((n + 1) / 2) * ((n + 1) / 2) : int64_t(n) * (n + 2) / 4;
        EXPECT_EQ(slope, expected) << "n " << n;
        // Samples the derivative over the pass band. It may touch zero, as 1 - 6t + 9t^2 = (1 -
        // 3t)^2 does at t = 1/3 for n = 3, so rounding can push it slightly negative; scale, the
        // same sum on absolute values, sets how much is tolerated.
        for (int i = 0; i <= 400; ++i)
        {
            const long double t = i / 400.0L;
            long double d = 0.0L, scale = 0.0L;
            for (int k = n; k >= 1; --k)
            {
                d = d * t + k * static_cast<long double>(c[k]);
                scale = scale * t + k * std::abs(static_cast<long double>(c[k]));
            }
            EXPECT_GE(d, -1e-12L * scale) << "n " << n << " t " << static_cast<double>(t);
        }
    }
}

// ---------------------------------------------------------------------------
// Prototypes.

TEST(ClassicalPrototype, FirstOrderIsTheSameForEveryFamily)
{
    for (int family = 0; family <= 7; ++family)
    {
        // The result must be exactly 1/(s + 1), whatever the ripple, stop-band and gamma. The
        // digital Chebyshev test relies on this for its own first-order case.
        const splanecoeffs s = designLowPassPrototype(family, 1, 1.0, 60.0, 0.3);
        ASSERT_EQ(s.count, 1) << family;
        EXPECT_EQ(s.D2[0], 0.0);
        EXPECT_EQ(s.D1[0], 1.0);
        EXPECT_EQ(s.D0[0], 1.0);
        EXPECT_EQ(s.N2[0], 0.0);
        EXPECT_EQ(s.N1[0], 0.0);
        EXPECT_EQ(s.N0[0], 1.0);
    }
    EXPECT_EQ(designLowPassPrototype(8, 4, 1.0, 60.0, 0.0).count, 0);
    EXPECT_EQ(designLowPassPrototype(-1, 4, 1.0, 60.0, 0.0).count, 0);
}

// One design request with its permitted relative error. Ripple and stop-band are in decibels and
// are always filled in, although the Butterworth reference, for one, reads neither.
struct ClosedFormCase
{
    int family;
    int n;
    double ripple;
    double stopband;
    double tolerance;
};

TEST(ClassicalPrototype, MagnitudesMatchClosedForms)
{
    std::vector<ClosedFormCase> cases;
    for (int n = 2; n <= 20; ++n)
    {
        cases.push_back({ qv::classicalButterworth, n, 1.0, 60.0, 1e-12 });
        cases.push_back({ qv::classicalPapoulis, n, 1.0, 60.0, n <= 12 ? 1e-11 : 2e-7 });
        // From order 16 the design limits the ripple it accepts, so a closed form using the
        // requested ripple could no longer be expected to match.
        if (n <= 15)
            for (double ripple : { 0.01, 0.5, 3.0 })
                cases.push_back({ qv::classicalChebyshev, n, ripple, 60.0, 1e-11 });
        if (n <= 15)
            for (double stop : { 25.0, 60.0, 100.0 })
                cases.push_back({ qv::classicalInverseChebyshev, n, 1.0, stop, n <= 12 ? 1e-8 : 1e-6 });
        // Gaussian designs stop at order 12; above that the reference would describe a higher
        // order than the filter returned.
        if (n <= 12)
        {
            cases.push_back({ qv::classicalGaussian, n, 1.0, 60.0, 1e-11 });
            cases.push_back({ qv::classicalBessel, n, 1.0, 60.0, 1e-10 });
        }
    }
    for (const ClosedFormCase& c : cases)
    {
        std::array<int64_t, 21> L{};
        // These coefficients come from the library itself, so the Papoulis reference is only as
        // good as the ClassicalOptimumL tests that check them independently.
        qv::optimumLPolynomial(c.n, L);
        // Squared ripple factor: 3 dB gives 10^0.3 - 1, about 0.995.
        const double eps2 = std::pow(10.0, c.ripple / 10.0) - 1.0;
        // Stop-band counterpart: for 60 dB, E = 1 / (10^6 - 1). Where the polynomial is 1 in
        // magnitude, the gain is then 1 / sqrt(10^6) = 0.001, which is -60 dB.
        const double E = 1.0 / (std::pow(10.0, c.stopband / 10.0) - 1.0);
        const int n = c.n;
        std::vector<double> taylor, bessel;
        for (int k = 0; k <= n; ++k)
        {
            // 1/k!, the leading terms of the series for exp(w^2).
            taylor.push_back(1.0 / std::tgamma(k + 1.0));
            // (2n - k)! / (k! (n - k)! 2^(n - k)), the coefficient of s^k. For n = 2 the three
            // values are 3, 3 and 1, giving s^2 + 3s + 3.
            bessel.push_back(std::tgamma(2.0 * n - k + 1) / (std::tgamma(k + 1.0) * std::tgamma(n - k + 1.0) * std::ldexp(1.0, n - k)));
        }
        // |H(jw)| / |H(0)| of the family's defining magnitude.
        std::function<double(double)> gain = [&](double w) -> double {
            switch (c.family)
            {
            case qv::classicalButterworth:
                return 1.0 / std::sqrt(1.0 + std::pow(w, 2 * n));
            case qv::classicalChebyshev:
            {
                // Even orders have a magnitude of 1 at zero and odd orders have 0, so t0 is needed
                // to express the gain relative to DC: an even-order filter sits at the bottom of
                // its ripple there.
                const double t0 = chebyshevT(n, 0.0), t = chebyshevT(n, w);
                return std::sqrt((1.0 + eps2 * t0 * t0) / (1.0 + eps2 * t * t));
            }
            case qv::classicalGaussian:
            {
                double sum = 0.0;
                for (int k = n; k >= 0; --k)
                    sum = sum * w * w + taylor[k];
                return 1.0 / std::sqrt(sum);
            }
            case qv::classicalPapoulis:
            {
                // The coefficients are large and alternate in sign, so the sum cancels heavily;
                // long double keeps the reference more accurate where that type is wider than
                // double.
                long double sum = 0.0L;
                for (int k = n; k >= 0; --k)
                    sum = sum * (static_cast<long double>(w) * w) + L[k];
                return static_cast<double>(1.0L / std::sqrt(1.0L + 0.1L * sum));
            }
            case qv::classicalInverseChebyshev:
            {
                // 1/w has no finite value at DC, where the relative gain is 1 by definition.
                if (w == 0.0)
                    return 1.0;
                const double t = chebyshevT(n, 1.0 / w);
                return 1.0 / std::sqrt(1.0 + 1.0 / (E * t * t));
            }
            case qv::classicalBessel:
            {
                // Reverse Bessel polynomial, evaluated directly.
                cd theta = 0.0;
                for (int k = n; k >= 0; --k)
                    theta = theta * cd(0.0, w) + bessel[k];
                return bessel[0] / std::abs(theta);
            }
            default:
                return 0.0;
            }
        };
        // Other families are rescaled so that a gain of 0.7071 falls at 1 rad/s. Butterworth has
        // its corner at 1 already, at sqrt(0.5); searching for 0.7071, a slightly lower level,
        // would shift it just above 1.
        const double corner = c.family == qv::classicalButterworth ? 1.0 : referenceCorner(gain);
        const splanecoeffs s = designLowPassPrototype(c.family, c.n, c.ripple, c.stopband, 0.0);
        ASSERT_TRUE(s.converged);
        // One section per conjugate pair plus one for the real pole of an odd order: n = 5 gives 2
        // + 1 = 3.
        ASSERT_EQ(s.count, (n + 1) / 2);
        double worst = 0.0;
        for (double w = 0.013; w < 4.0; w += 0.0171)
        {
            // The prototype's frequency unit is its corner, so the closed form is evaluated at w
            // times its own corner.
            const double expected = gain(w * corner);
            // The error is relative, and the added 1e-6 keeps it from exploding near stop-band
            // nulls, where the expected gain approaches zero.
            worst = std::max(worst, std::abs(relativeGain(s, w) - expected) / (expected + 1e-6));
        }
        EXPECT_LT(worst, c.tolerance) << "family " << c.family << " n " << n << " ripple " << c.ripple
                                      << " stop-band " << c.stopband;
    }
}

TEST(ClassicalPrototype, EveryFamilyPassesTheCornerAtUnitFrequency)
{
    for (int family = 0; family <= 7; ++family)
        for (int n = 2; n <= 20; ++n)
            for (double ripple : { 0.1, 1.0, 3.0 })
            {
                const splanecoeffs s = designLowPassPrototype(family, n, ripple, 50.0, family == 3 ? -0.5 : 0.0);
                // The two levels differ by about 7e-6, far more than the tolerance of 1e-9, so one
                // shared constant wouldn't do.
                const double expected = family == qv::classicalButterworth ? std::sqrt(0.5) : 0.7071;
                EXPECT_NEAR(relativeGain(s, 1.0), expected, 1e-9) << "family " << family << " n " << n;
                // ... and it is the last crossing: nothing above 1 rad/s gets back up.
                for (double w = 1.0005; w < 8.0; w *= 1.01)
                    ASSERT_LT(relativeGain(s, w), 0.7071) << "family " << family << " n " << n << " w " << w;
            }
}

TEST(ClassicalPrototype, BesselCornersMatchThePublishedThreeDecibelFrequencies)
{
    // 3 dB frequencies of unit-delay Bessel filters; the normalised prototype's
    // delay at DC is that frequency.
    const double published[] = { 1.3617, 1.7557, 2.1139, 2.4274, 2.7034, 2.9517, 3.1796, 3.3917, 3.5910 };
    for (int n = 2; n <= 10; ++n)
    {
        const splanecoeffs s = designLowPassPrototype(qv::classicalBessel, n, 1.0, 60.0, 0.0);
        double delay = 0.0;
        // Near DC the phase of a section falls by D1/D0 per unit of frequency, less N1/N0 from its
        // numerator. For n = 2, s^2 + 3s + 3 has unit delay, and rescaling by the corner turns
        // that into 1.3617.
        for (int j = 0; j < s.count; ++j)
            delay += s.D1[j] / s.D0[j] - s.N1[j] / s.N0[j];
        EXPECT_NEAR(delay, published[n - 2], 2e-4) << "n " << n;
    }
}

TEST(ClassicalPrototype, HighOrderChebyshevLimitsTheRipple)
{
    // One limit per order, indexed by n - 16.
    const double limit[] = { 0.5, 0.4, 0.25, 0.125, 0.1 };
    for (int n = 16; n <= 20; ++n)
    {
        const splanecoeffs asked = designLowPassPrototype(qv::classicalChebyshev, n, 3.0, 60.0, 0.0);
        const splanecoeffs limited = designLowPassPrototype(qv::classicalChebyshev, n, limit[n - 16], 60.0, 0.0);
        // Exact equality is expected: once the ripple has been limited, both requests must run
        // through identical arithmetic.
        EXPECT_EQ(asked.D1, limited.D1) << n;
        EXPECT_EQ(asked.D0, limited.D0) << n;
    }
    // Orders beyond a family's limit design at the limit.
    EXPECT_EQ(designLowPassPrototype(qv::classicalGaussian, 20, 1.0, 60.0, 0.0).count, 6);
    EXPECT_EQ(designLowPassPrototype(qv::classicalElliptic, 18, 1.0, 60.0, 0.0).count, 8);
    // An order below 1 is raised to a usable one and does not yield an empty design.
    EXPECT_EQ(designLowPassPrototype(qv::classicalButterworth, 0, 1.0, 60.0, 0.0).count, 1);
}

TEST(ClassicalPrototype, EllipticModulusSearchAndZeros)
{
    qv::EllipticSearch search;
    const qv::PrototypeRoots r = qv::ellipticRoots(6, 0.5, 60.0, &search);
    EXPECT_EQ(search.passes, 3);
    EXPECT_NEAR(search.modulus, 0.71342, 5e-5);
    // The search reports the attenuation it actually reached, which lies slightly beyond the
    // requested 60 dB.
    EXPECT_NEAR(search.attenuationDB, 60.018, 1e-3);
    ASSERT_EQ(r.zeroCount, 6);
    ASSERT_EQ(r.poleCount, 6);
    for (int k = 0; k < r.zeroCount; ++k)
    {
        EXPECT_EQ(r.zeros[k].real(), 0.0);
        // 1/modulus is the stop-band edge, about 1.4017 here, and the zeros must lie above it, on
        // the imaginary axis.
        EXPECT_GT(std::abs(r.zeros[k].imag()), 1.0 / search.modulus);
    }
}

TEST(ClassicalPrototype, EllipticIsEquirippleInBothBands)
{
    for (int n : { 2, 3, 4, 5, 7, 10 })
        for (double ripple : { 0.1, 1.0, 3.0 })
            for (double stop : { 40.0, 80.0 })
            {
                qv::EllipticSearch search;
                const qv::PrototypeRoots r = qv::ellipticRoots(n, ripple, stop, &search);
                // Built straight from the poles and zeros without normalising, since only ratios
                // of gains are used below.
                auto gain = [&](double w) {
                    const cd s(0.0, w);
                    cd h(1.0, 0.0);
                    for (int k = 0; k < r.poleCount; ++k)
                        h /= s - r.poles[k];
                    for (int k = 0; k < r.zeroCount; ++k)
                        h *= s - r.zeros[k];
                    return std::abs(h);
                };
                // Pass band [0, 1], stop band from 1/modulus on.
                double peak = 0.0, valley = 1e300;
                for (int i = 0; i <= 20000; ++i)
                {
                    const double g = gain(i / 20000.0);
                    peak = std::max(peak, g);
                    valley = std::min(valley, g);
                }
                double stopPeak = 0.0;
                const double edge = 1.0 / search.modulus;
                // Sample points are spaced logarithmically from the edge to 30 times the edge,
                // which places them densely near the edge.
                for (int i = 0; i <= 40000; ++i)
                    stopPeak = std::max(stopPeak, gain(edge * std::pow(30.0, i / 40000.0)));
                EXPECT_NEAR(20.0 * std::log10(peak / valley), ripple, 1e-4) << n << " " << ripple << " " << stop;
                // Compared with the figure the search reported and not with the request, so this
                // holds even where the request was not met closely.
                EXPECT_NEAR(-20.0 * std::log10(stopPeak / peak), search.attenuationDB, 0.01)
                    << n << " " << ripple << " " << stop;
                // A modulus close to 1 means the transition band has almost vanished. Only below
                // 0.99 is the requested stop-band depth itself required, to within 0.1 dB.
                if (search.modulus < 0.99)
                {
                    EXPECT_NEAR(search.attenuationDB, stop, 0.1);
                }
            }
}

TEST(ClassicalPrototype, OddOrderZerosStayWithSecondOrderFactors)
{
    for (int family : { qv::classicalInverseChebyshev, qv::classicalElliptic })
        for (int n = 3; n <= 15; n += 2)
            for (double ripple : { 0.01, 1.0, 10.0 })
                for (double stop : { 20.0, 60.0, 120.0 })
                {
                    const splanecoeffs s = designLowPassPrototype(family, n, ripple, stop, 0.0);
                    ASSERT_EQ(s.count, (n + 1) / 2);
                    int numerators = 0;
                    for (int j = 0; j < s.count; ++j)
                    {
                        // D2 = 0 marks the first-order section. A quadratic numerator on it would
                        // make its gain grow without bound with frequency, so the zero pairs must
                        // go to the second-order sections.
                        if (s.D2[j] == 0.0)
                        {
                            EXPECT_EQ(s.N2[j], 0.0) << family << " n " << n;
                        }
                        numerators += s.N2[j] != 0.0;
                    }
                    // For n = 5, two of the three sections carry zeros.
                    EXPECT_EQ(numerators, (n - 1) / 2);
                }
}

TEST(ClassicalPrototype, AdjustableGaussianIsStableAcrossGamma)
{
    for (double gamma : { -1.0, -0.5, 0.0, 0.5, 1.0 })
        for (int n = 2; n <= 20; ++n)
        {
            const splanecoeffs s = designLowPassPrototype(qv::classicalAdjustableGaussian, n, 1.0, 60.0, gamma);
            ASSERT_TRUE(s.converged) << gamma << " " << n;
            ASSERT_EQ(s.count, (n + 1) / 2);
            for (int j = 0; j < s.count; ++j)
            {
                // With D2 zero or positive, positive D1 and D0 are enough to put the poles of a
                // first- or second-order factor in the left half-plane.
                EXPECT_GT(s.D1[j], 0.0);
                EXPECT_GT(s.D0[j], 0.0);
            }
            EXPECT_NEAR(relativeGain(s, 1.0), 0.7071, 1e-9);
        }
    // gamma = -1 is the Gaussian polynomial with the imaginary parts widened.
    const qv::PrototypeRoots g = qv::gaussianRoots(6);
    const qv::PrototypeRoots a = qv::adjustableGaussianRoots(6, -1.0);
    ASSERT_EQ(g.poleCount, a.poleCount);
    for (int k = 0; k < a.poleCount; ++k)
    {
        // Looks for the nearest counterpart because the two functions need not list their poles in
        // the same order.
        double best = 1e9;
        for (int m = 0; m < g.poleCount; ++m)
            best = std::min(best, std::abs(a.poles[k] - cd(g.poles[m].real(), 1.1 * g.poles[m].imag())));
        EXPECT_LT(best, 1e-12);
    }
}

TEST(ClassicalPrototype, NormalisationFindsTheExactCrossing)
{
    // 1/(s + 2): the gain is 0.7071 at w = 2 sqrt(1/0.7071^2 - 1).
    double D2[] = { 0.0 }, D1[] = { 1.0 }, D0[] = { 2.0 }, N2[] = { 0.0 }, N1[] = { 0.0 }, N0[] = { 1.0 };
    normaliseCornerFrequency(1, D2, D1, D0, N2, N1, N0);
    // The crossing lies at about 2.00004, and scaling frequency by it turns s + 2 into s + 2 /
    // 2.00004, so D0 becomes about 0.99998. The arrays are rewritten in place.
    EXPECT_NEAR(D0[0], 1.0 / std::sqrt(1.0 / (0.7071 * 0.7071) - 1.0), 1e-12);
    EXPECT_EQ(D1[0], 1.0);
}

// ---------------------------------------------------------------------------
// Digital designs.

TEST(ClassicalDigital, SecondOrderButterworthAtHalfNyquist)
{
    const classicalfiltercoeffs c = designClassicalFilter(makeParams(qv::classicalLowPass, qv::classicalButterworth, 2, 0.5));
    ASSERT_EQ(c.count, 1);
    const double r2 = std::sqrt(2.0);
    EXPECT_EQ(c.a0[0], 1.0);
    EXPECT_NEAR(c.a1[0], 0.0, 1e-15);
    // At half Nyquist the substitution reduces to s = (1 - z^-1) / (1 + z^-1). Then s^2 + sqrt(2)
    // s + 1 gives 2 + sqrt(2), 0 and 2 - sqrt(2) as denominator coefficients, so a1 vanishes and
    // a2 is about 0.1716.
    EXPECT_NEAR(c.a2[0], (8.0 - 4.0 * r2) / (8.0 + 4.0 * r2), 1e-15);
    // At z = 1 the response is the sum of the b's over the sum of the a's, so this is the DC gain.
    EXPECT_NEAR((c.b0[0] + c.b1[0] + c.b2[0]) / (1.0 + c.a1[0] + c.a2[0]), 1.0, 1e-15);
    for (int j = 1; j < qv::kClassicalMaxSections; ++j)
        EXPECT_EQ(c.a0[j], 0.0);
    for (int j = 0; j < qv::kClassicalMaxSections; ++j)
        EXPECT_EQ(c.a3[j] + c.a4[j] + c.b3[j] + c.b4[j], 0.0);
}

// Expected digital response: the analog prototype behind the prewarped
// bilinear transform, s = 2j tan(w/2), with the pass type's frequency map.
splanecoeffs referencePrototype(const classicalfilterparams& p)
{
    splanecoeffs s = designLowPassPrototype(p.prototype, p.poles, p.rippleDB, p.stopbandDB, p.gamma);
    // An all-pass takes its numerator from the denominator with s replaced by -s. Only the odd
    // term changes sign, so both have the same magnitude on the imaginary axis. Any zeros of the
    // prototype family are overwritten.
    if (p.passType == qv::classicalAllPass)
        for (int j = 0; j < s.count; ++j)
        {
            s.N2[j] = s.D2[j];
            s.N1[j] = -s.D1[j];
            s.N0[j] = s.D0[j];
        }
    return s;
}

cd bilinearReference(const classicalfilterparams& p, const splanecoeffs& s, double omega)
{
    // Prewarping: at omega = pi * Wc, sd equals j * T, so the low-pass argument sd / T is exactly
    // j, the prototype's corner.
    const double T = 2.0 * std::tan(p.wc * kPi / 2.0);
    // The clamp at 1.95 keeps the tangent's argument below pi/2, where it would run to infinity as
    // Wc approaches 1. Example: Wc = 0.5 and bw = 0.25 give 2 / (0.8 * 2.4142), about 1.036.
    const double Q = p.wc / p.bw / (0.8 * std::tan(std::min(1.95, 1.0 + p.wc) * kPi / 4.0));
    // omega must lie strictly between 0 and pi: T / sd divides by zero at the lower end and the
    // tangent diverges at the upper.
    const cd sd(0.0, 2.0 * std::tan(omega / 2.0));
    cd x;
    switch (p.passType)
    {
    case qv::classicalHighPass: x = T / sd; break;
    // At the centre, sd / T = j and T / sd = -j cancel, so the prototype is evaluated at DC and
    // the band-pass peaks where the low-pass would start.
    case qv::classicalBandPass: x = Q * (sd / T + T / sd); break;
    case qv::classicalNotch: x = 1.0 / (Q * (sd / T + T / sd)); break;
    default: x = sd / T; break;
    }
    return prototypeResponse(s, x) / prototypeResponse(s, cd(0.0)) * std::pow(10.0, p.gainDB / 20.0);
}

TEST(ClassicalDigital, CascadesMatchTheBilinearTransformOfThePrototype)
{
    for (int family = 0; family <= 7; ++family)
        for (int pass = 0; pass <= 4; ++pass)
            for (int n : { 1, 2, 3, 4, 7, 10 })
                for (double wc : { 0.03, 0.3, 0.5, 0.83 })
                    for (double bw : { 0.02, 0.25 })
                    {
                        const bool band = pass == qv::classicalBandPass || pass == qv::classicalNotch;
                        // Bandwidth has no part in the other pass types, so one value is enough
                        // for them.
                        if (!band && bw != 0.02)
                            continue;
                        classicalfilterparams p = makeParams(pass, family, n, wc, bw);
                        p.gainDB = -3.5;
                        const classicalfiltercoeffs c = designClassicalFilter(p);
                        ASSERT_TRUE(c.converged);
                        // A band transform doubles the degree. Each quadratic factor becomes two
                        // sections and a first-order factor becomes one, so n = 7 gives 3 * 2 + 1
                        // = 7 sections, against 4 for a low-pass.
                        ASSERT_EQ(c.count, band ? n : (n + 1) / 2);
                        const splanecoeffs proto = referencePrototype(p);
                        double worst = 0.0, peak = 0.0;
                        for (int i = 1; i < 160; ++i)
                        {
                            const double omega = kPi * i / 160.0;
                            const cd expected = bilinearReference(p, proto, omega);
                            peak = std::max(peak, std::abs(expected));
                            // Complex values are compared, so phase errors count as well as
                            // magnitude errors. Below a magnitude of 1e-7 the floor makes the test
                            // absolute.
                            worst = std::max(worst, std::abs(cascadeResponse(c, omega) - expected)
                                                        / std::max(std::abs(expected), 1e-7));
                        }
                        EXPECT_LT(worst, 1e-7) << "family " << family << " pass " << pass << " n " << n
                                               << " wc " << wc << " bw " << bw;
                        EXPECT_TRUE(sectionsStable(c));
                    }
}

TEST(ClassicalDigital, ButterworthAndChebyshevMatchTheirDigitalClosedForms)
{
    // Behind a prewarped bilinear transform the analog frequency is
    // tan(w/2) / tan(pi Wc / 2) in units of the corner.
    for (int n : { 1, 2, 3, 6, 11, 20 })
        for (double wc : { 0.01, 0.2, 0.5, 0.9 })
        {
            const classicalfiltercoeffs low = designClassicalFilter(makeParams(qv::classicalLowPass, qv::classicalButterworth, n, wc));
            const classicalfiltercoeffs high = designClassicalFilter(makeParams(qv::classicalHighPass, qv::classicalButterworth, n, wc));
            // Capped at 15 so that the order stays where the requested ripple is used as given.
            classicalfilterparams cp = makeParams(qv::classicalLowPass, qv::classicalChebyshev, std::min(n, 15), wc);
            cp.rippleDB = 0.5;
            const classicalfiltercoeffs cheb = designClassicalFilter(cp);
            const int m = cp.poles;
            const double eps2 = std::pow(10.0, 0.05) - 1.0;
            const double t0 = chebyshevT(m, 0.0);
            auto chebGain = [&](double w) {
                if (m == 1) // every family's first order is 1/(s + 1)
                    return 1.0 / std::sqrt(1.0 + w * w);
                const double t = chebyshevT(m, w);
                return std::sqrt((1.0 + eps2 * t0 * t0) / (1.0 + eps2 * t * t));
            };
            const double chebCorner = m == 1 ? 1.0 : referenceCorner(chebGain);
            for (int i = 1; i < 200; ++i)
            {
                const double omega = kPi * i / 200.0;
                // x is 1 at omega = pi * Wc. The high-pass uses 1/x, which mirrors the response
                // around the corner.
                const double x = std::tan(omega / 2.0) / std::tan(kPi * wc / 2.0);
                const double lowRef = 1.0 / std::sqrt(1.0 + std::pow(x, 2 * n));
                const double highRef = 1.0 / std::sqrt(1.0 + std::pow(1.0 / x, 2 * n));
                EXPECT_NEAR(std::abs(cascadeResponse(low, omega)), lowRef, 1e-12 + 1e-10 * lowRef) << n << " " << wc;
                EXPECT_NEAR(std::abs(cascadeResponse(high, omega)), highRef, 1e-12 + 1e-10 * highRef) << n << " " << wc;
                const double chebRef = chebGain(x * chebCorner);
                EXPECT_NEAR(std::abs(cascadeResponse(cheb, omega)), chebRef, 1e-12 + 1e-9 * chebRef) << m << " " << wc;
            }
        }
}

TEST(ClassicalDigital, SectionShapesOfThePassTypes)
{
    // All-pass: every numerator is its denominator reversed, |H| = 1.
    for (int family : { qv::classicalBessel, qv::classicalPapoulis, qv::classicalElliptic })
    {
        const classicalfiltercoeffs c = designClassicalFilter(makeParams(qv::classicalAllPass, family, 5, 0.2));
        ASSERT_EQ(c.count, 3);
        for (int j = 0; j < c.count; ++j)
        {
            // a2 = 0 identifies the first-order section of the odd order; reversing (1, a1) gives
            // (a1, 1), so its last coefficient must be zero.
            if (c.a2[j] != 0.0)
            {
                EXPECT_NEAR(c.b0[j], c.a2[j], 1e-14);
                EXPECT_NEAR(c.b1[j], c.a1[j], 1e-14);
                EXPECT_NEAR(c.b2[j], 1.0, 1e-14);
            }
            else
            {
                EXPECT_NEAR(c.b0[j], c.a1[j], 1e-14);
                EXPECT_NEAR(c.b1[j], 1.0, 1e-14);
                EXPECT_EQ(c.b2[j], 0.0);
            }
        }
        for (double omega : { 0.1, 1.0, 2.5 })
            EXPECT_NEAR(std::abs(cascadeResponse(c, omega)), 1.0, 1e-12);
    }
    // Band-pass of an all-pole family: numerators proportional to 1 - z^-2.
    for (int family : { qv::classicalButterworth, qv::classicalChebyshev, qv::classicalGaussian })
    {
        const classicalfiltercoeffs c = designClassicalFilter(makeParams(qv::classicalBandPass, family, 5, 0.3, 0.1));
        ASSERT_EQ(c.count, 5);
        for (int j = 0; j < c.count; ++j)
        {
            // Zeros at z = 1 and z = -1 block DC and half the sample rate. b1 has to be exactly
            // zero, not just small.
            EXPECT_EQ(c.b1[j], 0.0);
            EXPECT_NEAR(c.b2[j], -c.b0[j], 1e-15 * std::abs(c.b0[j]));
        }
    }
    // Notch: every section has its zeros on the unit circle at the centre.
    for (double wc : { 0.1, 0.5, 0.77 })
    {
        const classicalfiltercoeffs c = designClassicalFilter(makeParams(qv::classicalNotch, qv::classicalChebyshev, 4, wc, 0.05));
        const cd z1 = std::polar(1.0, -kPi * wc);
        for (int j = 0; j < c.count; ++j)
            EXPECT_LT(std::abs(c.b0[j] + c.b1[j] * z1 + c.b2[j] * z1 * z1), 1e-12 * std::abs(c.b0[j])) << wc;
    }
    // Centre at a quarter of the rate: the two sections from one factor are
    // mirror images, so their product has no odd powers of z^-1.
    {
        const classicalfiltercoeffs c = designClassicalFilter(makeParams(qv::classicalBandPass, qv::classicalElliptic, 4, 0.5, 0.2));
        ASSERT_EQ(c.count, 4);
        for (int j = 0; j < 4; j += 2)
        {
            // These are the z^-1 and z^-3 coefficients of the product of two neighbouring
            // denominators, which relies on sections from the same factor being stored side by
            // side.
            EXPECT_NEAR(c.a1[j] + c.a1[j + 1], 0.0, 1e-13);
            EXPECT_NEAR(c.a1[j] * c.a2[j + 1] + c.a2[j] * c.a1[j + 1], 0.0, 1e-13);
        }
    }
}

TEST(ClassicalDigital, GainIsSharedEquallyBetweenSections)
{
    classicalfilterparams p = makeParams(qv::classicalLowPass, qv::classicalBessel, 6, 0.25);
    const classicalfiltercoeffs flat = designClassicalFilter(p);
    p.gainDB = 6.0;
    const classicalfiltercoeffs loud = designClassicalFilter(p);
    ASSERT_EQ(loud.count, 3);
    // 6 dB over three sections is 2 dB each, a factor of 10^(2/20), about 1.259. Only numerators
    // are scaled, so the poles must stay bit for bit the same.
    const double k = std::pow(10.0, 6.0 / 60.0);
    for (int j = 0; j < 3; ++j)
    {
        EXPECT_NEAR(loud.b0[j], flat.b0[j] * k, 1e-15);
        EXPECT_NEAR(loud.b1[j], flat.b1[j] * k, 1e-15);
        EXPECT_NEAR(loud.b2[j], flat.b2[j] * k, 1e-15);
        EXPECT_EQ(loud.a1[j], flat.a1[j]);
    }
}

TEST(ClassicalDigital, UnknownCodesDesignNothing)
{
    for (const classicalfilterparams& p : { makeParams(qv::classicalLowPass, 9, 4, 0.3), makeParams(qv::classicalBandPass, -2, 4, 0.3),
                                            makeParams(5, qv::classicalButterworth, 4, 0.3), makeParams(-1, qv::classicalButterworth, 4, 0.3) })
    {
        const classicalfiltercoeffs c = designClassicalFilter(p);
        EXPECT_EQ(c.count, 0);
        // A refused design comes back entirely zero-filled, with no partly written sections.
        for (int j = 0; j < qv::kClassicalMaxSections; ++j)
            EXPECT_EQ(c.a0[j] + c.a1[j] + c.a2[j] + c.b0[j] + c.b1[j] + c.b2[j], 0.0);
    }
    // An order beyond the family's limit designs the limit, with no empty
    // sections inside the count.
    const classicalfiltercoeffs g = designClassicalFilter(makeParams(qv::classicalBandPass, qv::classicalGaussian, 20, 0.3));
    // The order is limited to 12, and a band-pass has one section per pole.
    EXPECT_EQ(g.count, 12);
    for (int j = 0; j < g.count; ++j)
        EXPECT_EQ(g.a0[j], 1.0);
}

TEST(ClassicalDigital, OutOfRangeSettingsGiveStableFiniteFilters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<classicalfilterparams> cases;
    for (double wc : { 0.0, -1.0, 1.0, 1.5, nan, inf, 1e-12 })
        for (int pass = 0; pass <= 4; ++pass)
            cases.push_back(makeParams(pass, qv::classicalElliptic, 6, wc, 0.1));
    for (double bw : { 0.0, -0.2, nan, 100.0, inf })
        for (int pass : { qv::classicalBandPass, qv::classicalNotch })
            cases.push_back(makeParams(pass, qv::classicalChebyshev, 5, 0.4, bw));
    for (int n : { 0, -3, 21, 1000 })
        cases.push_back(makeParams(qv::classicalBandPass, qv::classicalPapoulis, n, 0.4));
    // 1e6 dB would be a factor of 10^50000, far beyond a double, so finite coefficients show that
    // the gain was limited.
    for (double gain : { nan, inf, -inf, 1e6 })
    {
        classicalfilterparams p = makeParams(qv::classicalLowPass, qv::classicalButterworth, 4, 0.4);
        p.gainDB = gain;
        cases.push_back(p);
    }
    for (double v : { nan, -inf, inf, 1e9 })
    {
        classicalfilterparams p = makeParams(qv::classicalHighPass, qv::classicalElliptic, 7, 0.4);
        p.rippleDB = v;
        p.stopbandDB = v;
        cases.push_back(p);
        p = makeParams(qv::classicalLowPass, qv::classicalAdjustableGaussian, 9, 0.4);
        p.gamma = v;
        cases.push_back(p);
    }
    for (const classicalfilterparams& p : cases)
    {
        const classicalfiltercoeffs c = designClassicalFilter(p);
        // Unlike an unknown family or pass code, a numeric setting out of range must still produce
        // a filter.
        ASSERT_GT(c.count, 0);
        EXPECT_TRUE(allFinite(c));
        EXPECT_TRUE(sectionsStable(c)) << "pass " << p.passType << " wc " << p.wc << " bw " << p.bw;
        // Run an impulse through the cascade (direct form II).
        double w1[50] = {}, w2[50] = {};
        bool finite = true;
        for (int i = 0; i < 2048; ++i)
        {
            double x = i == 0 ? 1.0 : 0.0;
            for (int j = 0; j < c.count; ++j)
            {
                const double w = x - c.a1[j] * w1[j] - c.a2[j] * w2[j];
                // The section's output replaces x and becomes the input of the next section.
                x = c.b0[j] * w + c.b1[j] * w1[j] + c.b2[j] * w2[j];
                // w2 has to take the old w1 before w1 is overwritten; swapped, both delays would
                // hold the newest value.
                w2[j] = w1[j];
                w1[j] = w;
            }
            // Accumulated over the whole run, so a single bad sample is remembered even if later
            // ones are finite.
            finite = finite && std::isfinite(x);
        }
        EXPECT_TRUE(finite);
    }
}

TEST(ClassicalDigital, EveryFamilyStaysStableUpToTheBandEdges)
{
    for (int family = 0; family <= 7; ++family)
        for (int pass = 0; pass <= 4; ++pass)
            for (int n : { 1, 2, 3, 5, 8, 12, 16, 20 })
                for (double wc : { 1e-5, 0.003, 0.25, 0.5, 0.9, 0.9999 })
                    for (double bw : { 1e-4, 0.05, 2.0 })
                    {
                        const bool band = pass == qv::classicalBandPass || pass == qv::classicalNotch;
                        if (!band && bw != 0.05)
                            continue;
                        const classicalfiltercoeffs c = designClassicalFilter(makeParams(pass, family, n, wc, bw));
                        // Fatal checks stop the sweep at the first failure, which matters with
                        // 3456 designs, and the message identifies the combination.
                        ASSERT_TRUE(c.converged) << family << " " << pass << " " << n << " " << wc << " " << bw;
                        ASSERT_TRUE(allFinite(c));
                        ASSERT_TRUE(sectionsStable(c)) << family << " " << pass << " " << n << " " << wc << " " << bw;
                    }
}

TEST(ClassicalDigital, ConcurrentDesignsAgreeWithSerialOnes)
{
    // Eight families times five pass types gives 40 jobs, with requested orders from 8 to 15.
    std::vector<classicalfilterparams> jobs;
    for (int family = 0; family <= 7; ++family)
        for (int pass = 0; pass <= 4; ++pass)
            jobs.push_back(makeParams(pass, family, 8 + family, 0.1 + 0.1 * pass, 0.07));
    std::vector<classicalfiltercoeffs> serial;
    for (const auto& p : jobs)
        serial.push_back(designClassicalFilter(p));

    // One result vector per thread, created before the threads start. Each thread appends only to
    // its own vector, so no lock is needed.
    std::vector<std::vector<classicalfiltercoeffs>> parallel(4);
    std::vector<std::thread> threads;
    // t is captured by value, because the loop variable changes while the threads are already
    // running. Everything else captured is only read, apart from each thread's own result vector.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t i = 0; i < jobs.size(); ++i)
                    parallel[t].push_back(designClassicalFilter(jobs[(i + t * 7) % jobs.size()]));
        });
    // Joining must come before the results are read, and a thread object destroyed while still
    // joinable would terminate the program.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        for (size_t k = 0; k < parallel[t].size(); ++k)
        {
            // Undoes the starting offset of 7 jobs per thread, which makes the threads work on
            // different designs at the same time. Example: thread 2, result 45 is (5 + 14) % 40 =
            // job 19.
            const classicalfiltercoeffs& expected = serial[(k % jobs.size() + t * 7) % jobs.size()];
            const classicalfiltercoeffs& got = parallel[t][k];
            EXPECT_EQ(got.count, expected.count);
            // The coefficients must be identical, not merely close: equal inputs take the same
            // arithmetic path, so any difference points to state shared between concurrent
            // designs.
            EXPECT_TRUE(got.a1 == expected.a1 && got.a2 == expected.a2 && got.b0 == expected.b0
                        && got.b1 == expected.b1 && got.b2 == expected.b2);
        }
}
} // namespace
} // namespace
} // namespace classicalfilter_tests
