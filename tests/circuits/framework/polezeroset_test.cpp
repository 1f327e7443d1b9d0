/*
 * Checks the root-level arithmetic beneath the pole filter with small root lists whose results can
 * be worked out by hand. Analog roots in rad/s go through mapToZ, and simplify cancels and pairs
 * them, with the pick functions tested directly on lists of their own. The polynomial helpers are
 * checked separately: expansion from roots, evaluation and coefficient comparison. Many
 * expectations use exact equality, because picked roots are expected back as the very values that
 * went in, and list order is part of the result.
 */
#include "circuits/framework/polezeroset.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace polezeroset_tests
{
namespace
{

using cd = std::complex<double>;

namespace
{
constexpr double kFs = 44100.0;
constexpr double kPi = 3.141592653589793;
} // namespace

TEST(MapToZ, MatchesTheExponentialMapNearTheOriginAndBendsFarRoots)
{
    EXPECT_EQ(mapToZ({ 0.0, 0.0 }, kFs), cd(1.0, 0.0));

    // Well below pi*fs the mapping is close to exp(s/fs).
    const cd s(-1200.0, 3000.0);
    // Here |s|/fs is about 0.073, small enough that the bending of the map stays within the 5e-5
    // tolerance below.
    const cd expected = std::exp(s / kFs);
    EXPECT_NEAR(std::abs(mapToZ(s, kFs) - expected), 0.0, 5e-5);

    // A root ten times the rate lands just below the Nyquist angle.
    const cd far = mapToZ({ 0.0, 10.0 * kFs }, kFs);
    EXPECT_LT(std::arg(far), kPi);
    EXPECT_GT(std::arg(far), 0.95 * kPi);
    // A root on the imaginary axis must land on the unit circle however far out it lies; only its
    // angle is compressed.
    EXPECT_NEAR(std::abs(far), 1.0, 1e-15);

    // Half-planes, real axis and conjugate symmetry.
    EXPECT_GT(std::abs(mapToZ({ 500.0, 100.0 }, kFs)), 1.0);
    EXPECT_LT(std::abs(mapToZ({ -500.0, 100.0 }, kFs)), 1.0);
    // The comparison is exact: a rounding residue in the imaginary part would make a real root
    // look complex.
    EXPECT_EQ(mapToZ({ -500.0, 0.0 }, kFs).imag(), 0.0);
    EXPECT_EQ(mapToZ({ -700.0, -900.0 }, kFs), std::conj(mapToZ({ -700.0, 900.0 }, kFs)));

    // The radius stays within e^-pi .. e^pi even for absurd roots.
    EXPECT_NEAR(std::abs(mapToZ({ -1e300, 0.0 }, kFs)), std::exp(-kPi), 1e-15);
    // The tolerance is wider than for the negative root because e^pi is about 23, where
    // neighbouring doubles are already some 3.6e-15 apart.
    EXPECT_NEAR(std::abs(mapToZ({ 1e300, 0.0 }, kFs)), std::exp(kPi), 1e-12);
}

TEST(PoleZeroSet, CancellationRules)
{
    // One pole set against one zero; cancels says whether both should vanish or both should
    // survive.
    struct Case
    {
        cd pole, zero;
        bool cancels;
    };
    // Two rules appear here. Away from the origin the distance is taken relative to the pole: 0.02
    // / 500 = 4e-5 cancels, 1 / 500 = 2e-3 does not. Near the origin the plain distance decides,
    // so -10 and -12 cancel although they differ by a fifth of the pole.
    const Case cases[] = {
        { { -500.0, 0.0 }, { -500.02, 0.0 }, true },  // relative distance 4e-5
        { { -500.0, 0.0 }, { -501.0, 0.0 }, false },  // 2e-3 with |p| >= 20
        { { -10.0, 0.0 }, { -12.0, 0.0 }, true },     // near the origin: distance 2 < 3
        { { -10.0, 0.0 }, { -14.0, 0.0 }, false },    // distance 4
        { { 0.0, 0.0 }, { 2.5, 0.0 }, true },         // |p| = 0: plain distance
        { { -1000.0, 2000.0 }, { -1000.1, 2000.0 }, true },
    };
    for (const auto& c : cases)
    {
        polezeroset set;
        set.poles = { c.pole };
        set.zeros = { c.zero };
        set.simplify(kFs);
        // simplify consumes its input lists whether or not the roots cancel; survivors are found
        // only in the paired lists.
        EXPECT_TRUE(set.poles.empty());
        EXPECT_TRUE(set.zeros.empty());
        EXPECT_EQ(set.pairedPoles.empty(), c.cancels) << c.pole << " vs " << c.zero;
        EXPECT_EQ(set.pairedZeros.empty(), c.cancels) << c.pole << " vs " << c.zero;
    }
}

TEST(PoleZeroSet, ACancelledPoleTakesOnlyOneZeroAndTheNextPoleIsExaminedFromTheStart)
{
    polezeroset set;
    set.poles = { { -500.0, 0.0 }, { -800.0, 0.0 } };
    set.zeros = { { -500.0, 0.0 }, { -800.0, 0.0 }, { -500.0, 0.0 } };
    set.simplify(kFs);
    // Each pole removes one matching zero, so the second zero at -500 has no partner left and must
    // survive.
    ASSERT_TRUE(set.pairedPoles.empty());
    ASSERT_EQ(set.pairedZeros.size(), 1u);
    EXPECT_EQ(set.pairedZeros[0], cd(-500.0, 0.0));
}

TEST(PoleZeroSet, ComplexPoleWithoutComplexZeroTakesTheTwoNearestZeros)
{
    polezeroset set;
    set.poles = { { -300.0, 0.0 }, { -2000.0, 8000.0 } };
    set.zeros = { { 0.0, 0.0 }, { -40.0, 0.0 } };
    set.simplify(kFs);

    // The complex pole comes first with its conjugate filled in, although the real pole at -300
    // decays more slowly and so has the larger radius. Complex pairs precede real roots, which
    // keeps each pair together in one second-order section.
    ASSERT_EQ(set.pairedPoles.size(), 3u);
    EXPECT_EQ(set.pairedPoles[0], cd(-2000.0, 8000.0));
    EXPECT_EQ(set.pairedPoles[1], cd(-2000.0, -8000.0));
    EXPECT_EQ(set.pairedPoles[2], cd(-300.0, 0.0));

    // Mapped, -40 lies a little nearer the complex pole than 0 does.
    const cd p = mapToZ({ -2000.0, 8000.0 }, kFs);
    ASSERT_LT(std::abs(mapToZ({ -40.0, 0.0 }, kFs) - p), std::abs(mapToZ({ 0.0, 0.0 }, kFs) - p));
    // Both zeros went to the complex pair, so the real pole has none. The paired lists may
    // therefore differ in length after simplify.
    ASSERT_EQ(set.pairedZeros.size(), 2u);
    EXPECT_EQ(set.pairedZeros[0], cd(-40.0, 0.0));
    EXPECT_EQ(set.pairedZeros[1], cd(0.0, 0.0));
    EXPECT_TRUE(set.poles.empty());
    EXPECT_TRUE(set.zeros.empty());
}

TEST(PoleZeroSet, PairsOutermostFirstAndMatchesComplexZerosToComplexPoles)
{
    polezeroset set;
    // The slower-decaying pole maps to the larger radius and is paired first.
    set.poles = { { -3000.0, 5000.0 }, { -100.0, 1000.0 }, { -7000.0, 0.0 } };
    set.zeros = { { -50.0, 20000.0 }, { -90.0, 1100.0 }, { -20.0, 0.0 } };
    set.simplify(kFs);

    // The pole with real part -100 leads despite being listed second. It takes the nearest complex
    // zero, -90 + 1100i, and the distant -50 + 20000i falls to the remaining complex pole. The
    // real zero is left for the real pole.
    const qv::rootlist expectedPoles = {
        { -100.0, 1000.0 }, { -100.0, -1000.0 }, { -3000.0, 5000.0 }, { -3000.0, -5000.0 }, { -7000.0, 0.0 }
    };
    const qv::rootlist expectedZeros = {
        { -90.0, 1100.0 }, { -90.0, -1100.0 }, { -50.0, 20000.0 }, { -50.0, -20000.0 }, { -20.0, 0.0 }
    };
    EXPECT_EQ(set.pairedPoles, expectedPoles);
    EXPECT_EQ(set.pairedZeros, expectedZeros);
}

TEST(PoleZeroSet, LeftoverComplexZerosArePairedWithTheirRealPolesAndEmptySetsStayEmpty)
{
    polezeroset set;
    set.poles = { { -100.0, 0.0 } };
    set.zeros = { { -5000.0, 9000.0 } };
    set.simplify(kFs);
    // One real pole faces a conjugate pair of zeros, so here the zero list ends up longer than the
    // pole list.
    const qv::rootlist zeros = { { -5000.0, 9000.0 }, { -5000.0, -9000.0 } };
    EXPECT_EQ(set.pairedZeros, zeros);
    EXPECT_EQ(set.pairedPoles, qv::rootlist{ cd(-100.0, 0.0) });

    polezeroset empty;
    empty.simplify(kFs);
    EXPECT_TRUE(empty.pairedPoles.empty());
    EXPECT_TRUE(empty.pairedZeros.empty());
}

TEST(PoleZeroSet, PickFunctions)
{
    qv::rootlist none;
    cd out;
    EXPECT_FALSE(pickOutermostRoot(none, false, out, kFs));
    EXPECT_FALSE(pickNearestRoot(none, { 0.0, 0.0 }, false, out, kFs));

    qv::rootlist reals = { { -10.0, 0.0 }, { -20.0, 0.0 } };
    // With the flag set only complex roots qualify; a failed pick must leave the list as it was.
    EXPECT_FALSE(pickOutermostRoot(reals, true, out, kFs));
    EXPECT_EQ(reals.size(), 2u);

    // Equal radii: the earliest wins.
    qv::rootlist ties = { { -100.0, 300.0 }, { -100.0, -300.0 }, { -900.0, 0.0 } };
    ASSERT_TRUE(pickOutermostRoot(ties, false, out, kFs));
    EXPECT_EQ(out, cd(-100.0, 300.0));
    EXPECT_EQ(ties.size(), 2u);

    qv::rootlist list = { { -100.0, 0.0 }, { -2000.0, 3000.0 }, { -2100.0, 2900.0 } };
    ASSERT_TRUE(pickNearestRoot(list, { -2050.0, 2950.0 }, true, out, kFs));
    // The target lies midway between the two complex roots, so rounding in the distances may
    // favour either one.
    EXPECT_TRUE(out == cd(-2000.0, 3000.0) || out == cd(-2100.0, 2900.0));
    ASSERT_TRUE(pickNearestRoot(list, { -2050.0, 2950.0 }, false, out, kFs));
    // The call before this one took the other complex root, leaving only the real root for this
    // one.
    ASSERT_TRUE(pickNearestRoot(list, { -2050.0, 2950.0 }, false, out, kFs));
    EXPECT_EQ(out, cd(-100.0, 0.0));
    EXPECT_TRUE(list.empty());
}

TEST(ComplexPolynomial, FromRootsAndEvaluation)
{
    qv::rootlist roots = { { 0.5, 0.25 }, { 0.5, -0.25 }, { -0.3, 0.0 } };
    qv::rootlist poly;
    // With the last argument true, at most two roots are taken from the front of the list and
    // removed, and the return value is the degree. Repeated calls thus walk through the list one
    // section at a time.
    EXPECT_EQ(polynomialFromRoots(roots, poly, true), 2);
    ASSERT_EQ(poly.size(), 3u);
    EXPECT_EQ(roots, qv::rootlist{ cd(-0.3, 0.0) });
    // (z - a)(z - a*) = z^2 - 2 Re(a) z + |a|^2
    EXPECT_NEAR(std::abs(poly[0] - cd(0.3125, 0.0)), 0.0, 1e-15);
    // Coefficients are stored in ascending powers: 0.5^2 + 0.25^2 = 0.3125 is the constant term,
    // -2 * 0.5 = -1 belongs to z.
    EXPECT_NEAR(std::abs(poly[1] - cd(-1.0, 0.0)), 0.0, 1e-15);
    EXPECT_EQ(poly[2], cd(1.0, 0.0));

    EXPECT_EQ(polynomialFromRoots(roots, poly, true), 1);
    EXPECT_EQ(poly, (qv::rootlist{ cd(0.3, 0.0), cd(1.0, 0.0) }));
    EXPECT_TRUE(roots.empty());

    // With no roots left the product is empty, giving the constant 1 rather than an empty
    // polynomial.
    EXPECT_EQ(polynomialFromRoots(roots, poly, true), 0);
    EXPECT_EQ(poly, qv::rootlist{ cd(1.0, 0.0) });

    // Without takeTwo every root is used and the list is kept.
    qv::rootlist all = { { 0.9, 0.0 }, { -0.2, 0.7 }, { 0.1, 0.0 }, { 0.0, -1.0 } };
    EXPECT_EQ(polynomialFromRoots(all, poly, false), 4);
    EXPECT_EQ(all.size(), 4u);
    ASSERT_EQ(poly.size(), 5u);
    // Each root must make the expanded product vanish; the check at z = 2 then also fixes the
    // overall scale, which the roots alone would not.
    for (const cd& r : all)
        EXPECT_NEAR(std::abs(evaluateComplexPolynomial(poly, r)), 0.0, 1e-14);
    EXPECT_NEAR(std::abs(evaluateComplexPolynomial(poly, { 2.0, 0.0 })
                         - (cd(2.0) - all[0]) * (cd(2.0) - all[1]) * (cd(2.0) - all[2]) * (cd(2.0) - all[3])),
                0.0, 1e-13);

    EXPECT_EQ(evaluateComplexPolynomial({}, { 3.0, 1.0 }), cd(0.0, 0.0));
}

TEST(ComplexPolynomial, MaxRelativeDifference)
{
    EXPECT_DOUBLE_EQ(maxRelativeDifference({ cd(1.0, 0.0) }, { cd(1.5, 0.0) }), 0.5);
    // The divisor is the magnitude of the smaller signed value, here -1.5, so the result is 0.5 /
    // 1.5 and not 0.5.
    EXPECT_DOUBLE_EQ(maxRelativeDifference({ cd(-1.0, 0.0) }, { cd(-1.5, 0.0) }), 0.5 / 1.5);
    // A smaller value of zero cannot serve as divisor; the plain difference is returned.
    EXPECT_DOUBLE_EQ(maxRelativeDifference({ cd(0.0, 0.0) }, { cd(0.5, 0.0) }), 0.5);
    // Imaginary parts count separately; the largest over all parts wins.
    EXPECT_DOUBLE_EQ(maxRelativeDifference({ cd(1.0, 0.2), cd(0.5, 0.5) }, { cd(1.0, 0.4), cd(0.5, 0.5) }), 1.0);
    // Opposite signs: the signed minimum makes the difference large.
    EXPECT_DOUBLE_EQ(maxRelativeDifference({ cd(-0.1, 0.0) }, { cd(0.1, 0.0) }), 2.0);
    EXPECT_EQ(maxRelativeDifference({}, { cd(1.0, 0.0) }), 0.0);
    // b may be longer; a shorter b cannot correspond.
    EXPECT_EQ(maxRelativeDifference({ cd(1.0, 0.0) }, { cd(1.0, 0.0), cd(5.0, 0.0) }), 0.0);
    // Infinity exceeds any finite limit, so a caller comparing against a tolerance sees a
    // mismatch.
    EXPECT_EQ(maxRelativeDifference({ cd(1.0, 0.0), cd(2.0, 0.0) }, { cd(1.0, 0.0) }),
              std::numeric_limits<double>::infinity());
}
} // namespace
} // namespace polezeroset_tests
