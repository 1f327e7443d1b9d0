/*
 * Checks the spline fitting routines by fitting known knots and comparing the coefficients, or the
 * curve they describe, with something worked out independently: a dense matrix solve, the
 * properties that define the spline, or hand-derived numbers. Most tests load knots into a
 * splinefit, pass its arrays to a fit function as raw pointers, then evaluate the resulting cubics
 * segment by segment. Random inputs come from fixed seeds, so a failure repeats on the next run
 * with the same standard library.
 */
#include "circuits/framework/spline.h"

#include <eigen3/Eigen/Dense>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace spline_tests
{
namespace
{

namespace
{
// Segment i is a cubic in the local offset t = x - x[i], so t runs from 0 to the gap between knots
// i and i + 1. The coefficient arrays have one entry per knot, although n knots make only n - 1
// segments; the last entry belongs to no segment.
struct splinefit
{
    std::vector<double> x, y, b, c, d, slopes;

    // The sizes are read from the member x, not from the moved-from argument. This relies on x
    // being declared before the vectors sized from it, because members initialise in declaration
    // order.
    explicit splinefit(std::vector<double> xs, std::vector<double> ys)
        : x(std::move(xs)), y(std::move(ys)), b(x.size(), 0.0), c(x.size(), 0.0), d(x.size(), 0.0),
          slopes(x.size() + 4, 0.0)
    {
    }
    int n() const { return (int) x.size(); }

    double value(int i, double t) const { return ((d[i] * t + c[i]) * t + b[i]) * t + y[i]; }
    double slope(int i, double t) const { return (3.0 * d[i] * t + 2.0 * c[i]) * t + b[i]; }
    double curvature(int i, double t) const { return 6.0 * d[i] * t + 2.0 * c[i]; }
};

std::vector<double> randomKnots(std::mt19937& rng, int n)
{
    std::uniform_real_distribution<double> step(0.05, 2.0);
    std::vector<double> x(n);
    x[0] = -1.0;
    for (int i = 1; i < n; ++i)
        x[i] = x[i - 1] + step(rng);
    return x;
}
} // namespace

TEST(SolveTridiagonal, MatchesADenseSolve)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> offDist(-1.0, 1.0);
    for (int m : { 2, 3, 5, 17, 60 })
    {
        std::vector<double> diag(m), off(m, 0.0), rhs(m), out(m);
        for (int i = 0; i < m; ++i)
        {
            // The last off entry gets a value but has no place in the matrix below, so agreement
            // with the dense solve also shows that the solver's result does not depend on it.
            off[i] = offDist(rng);
            rhs[i] = offDist(rng) * 10.0;
        }
        // Each row's neighbours add up to at most 2 in magnitude against a diagonal of at least
        // 2.5, so the matrix cannot be singular.
        for (int i = 0; i < m; ++i)
            diag[i] = 2.5 + std::fabs(offDist(rng)); // diagonally dominant, like the spline's

        Eigen::MatrixXd a = Eigen::MatrixXd::Zero(m, m);
        for (int i = 0; i < m; ++i)
        {
            a(i, i) = diag[i];
            if (i + 1 < m)
                a(i, i + 1) = a(i + 1, i) = off[i];
        }
        const Eigen::VectorXd expected =
            a.partialPivLu().solve(Eigen::Map<Eigen::VectorXd>(rhs.data(), m));

        // The solver takes its inputs by pointer; the copies show that it leaves all three as they
        // were.
        const auto diagCopy = diag, offCopy = off, rhsCopy = rhs;
        solveTridiagonal(diag.data(), off.data(), rhs.data(), out.data(), m);
        for (int i = 0; i < m; ++i)
            EXPECT_NEAR(out[i], expected[i], 1e-12 * (1.0 + std::fabs(expected[i]))) << "m=" << m << " i=" << i;
        EXPECT_EQ(diag, diagCopy);
        EXPECT_EQ(off, offCopy);
        EXPECT_EQ(rhs, rhsCopy);
    }
}

// The natural spline is the one C2 piecewise cubic through the knots with zero
// curvature at both ends; checking those properties pins it down completely.
TEST(NaturalSpline, IsTheUniqueC2InterpolantWithFreeEnds)
{
    std::mt19937 rng(11);
    std::normal_distribution<double> yDist(0.0, 3.0);
    for (int n : { 3, 4, 7, 40, 255 })
    {
        auto x = randomKnots(rng, n);
        std::vector<double> y(n);
        for (auto& v : y)
            v = yDist(rng);
        splinefit s(x, y);
        qv::fitNaturalCubic(s.x.data(), s.y.data(), n, s.b.data(), s.c.data(), s.d.data());

        const double tol = 1e-9;
        for (int i = 0; i + 1 < n; ++i)
        {
            // At t = 0 a segment returns y[i] by construction, so only its right end needs
            // checking against the next knot.
            const double h = x[i + 1] - x[i];
            EXPECT_NEAR(s.value(i, h), y[i + 1], tol) << "n=" << n << " i=" << i;
            // The last segment has no right-hand neighbour to join smoothly.
            if (i + 2 < n)
            {
                EXPECT_NEAR(s.slope(i, h), s.slope(i + 1, 0.0), tol);
                EXPECT_NEAR(s.curvature(i, h), s.curvature(i + 1, 0.0), tol);
            }
        }
        EXPECT_NEAR(s.curvature(0, 0.0), 0.0, tol);
        EXPECT_NEAR(s.curvature(n - 2, x[n - 1] - x[n - 2]), 0.0, tol);
    }
}

TEST(NaturalSpline, SmallAndStraightCases)
{
    {
        // Two knots: the chord.
        splinefit s({ 1.0, 3.0 }, { 2.0, 6.0 });
        qv::fitNaturalCubic(s.x.data(), s.y.data(), 2, s.b.data(), s.c.data(), s.d.data());
        EXPECT_DOUBLE_EQ(s.b[0], 2.0);
        EXPECT_EQ(s.c[0], 0.0);
        EXPECT_EQ(s.d[0], 0.0);
    }
    {
        // Three knots are solved without the tridiagonal solver: c1 = rhs/diag.
        splinefit s({ 0.0, 1.0, 3.0 }, { 0.0, 2.0, 1.0 });
        qv::fitNaturalCubic(s.x.data(), s.y.data(), 3, s.b.data(), s.c.data(), s.d.data());
        // The gaps are 1 and 2 and the chord slopes 2 and -0.5, so c1 = 3 * (-0.5 - 2) / 6 =
        // -1.25.
        const double c1 = 3.0 * ((1.0 - 2.0) / 2.0 - (2.0 - 0.0) / 1.0) / (2.0 * 1.0 + 2.0 * 2.0);
        EXPECT_DOUBLE_EQ(s.c[1], c1);
        EXPECT_EQ(s.c[0], 0.0);
    }
    {
        // (0,0), (0.5,0.5), (1,1) reproduces y = x exactly.
        splinefit s({ 0.0, 0.5, 1.0 }, { 0.0, 0.5, 1.0 });
        qv::fitNaturalCubic(s.x.data(), s.y.data(), 3, s.b.data(), s.c.data(), s.d.data());
        // Knots, values and the 0.0625 step are all exact in binary, so t lands on 0.5 exactly and
        // strict equality is fair.
        for (int i = 0; i < 2; ++i)
            for (double t = 0.0; t <= 0.5; t += 0.0625)
                EXPECT_EQ(s.value(i, t), s.x[i] + t);
    }
}

TEST(SplineMethods, CollinearKnotsGiveTheCommonSlope)
{
    const std::vector<double> x = { -2.0, -1.5, 0.0, 0.25, 1.0, 4.0 };
    std::vector<double> y;
    for (double v : x)
        y.push_back(0.75 * v - 1.0);
    const int n = (int) x.size();

    splinefit lin(x, y), nat(x, y), aki(x, y);
    qv::fitLinearSegments(x.data(), y.data(), n, lin.b.data(), lin.c.data(), lin.d.data());
    qv::fitNaturalCubic(x.data(), y.data(), n, nat.b.data(), nat.c.data(), nat.d.data());
    qv::fitAkima(x.data(), y.data(), n, aki.slopes.data(), aki.b.data(), aki.c.data(), aki.d.data());
    for (int i = 0; i + 1 < n; ++i)
        for (const splinefit* s : { &lin, &nat, &aki })
        {
            EXPECT_NEAR(s->b[i], 0.75, 1e-14);
            EXPECT_NEAR(s->c[i], 0.0, 1e-14);
            EXPECT_NEAR(s->d[i], 0.0, 1e-14);
        }
    // Akima takes its a = 0 branch: the chord itself, exactly.
    for (int i = 0; i + 1 < n; ++i)
        EXPECT_EQ(aki.c[i], 0.0);
}

TEST(AkimaSpline, BendsOnlyAcrossAUnitStep)
{
    std::vector<double> x, y;
    for (int i = 0; i < 10; ++i)
    {
        x.push_back(i);
        y.push_back(i < 5 ? 0.0 : 1.0);
    }
    splinefit s(x, y);
    qv::fitAkima(x.data(), y.data(), 10, s.slopes.data(), s.b.data(), s.c.data(), s.d.data());
    for (int i = 0; i < 9; ++i)
    {
        if (i == 4)
        {
            EXPECT_EQ(s.b[i], 0.0);
            // Only chord 4 has slope 1. At knot 4 all the weight falls on chord 3, at knot 5 on
            // chord 5, both flat, so the segment rises by 1 between zero end slopes: 3t^2 - 2t^3.
            EXPECT_EQ(s.c[i], 3.0);
            EXPECT_EQ(s.d[i], -2.0);
        }
        else
        {
            EXPECT_EQ(s.b[i], 0.0) << i;
            EXPECT_EQ(s.c[i], 0.0) << i;
            EXPECT_EQ(s.d[i], 0.0) << i;
        }
    }
}

// Akima's end slopes in the textbook weight form, with Hermite segments. Where
// no weight sum vanishes this is the same curve, written independently.
TEST(AkimaSpline, MatchesTheWeightedSlopeFormulation)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> yDist(0.0, 1.0);
    const int n = 12;
    auto x = randomKnots(rng, n);
    std::vector<double> y(n);
    for (auto& v : y)
        v = yDist(rng);

    std::vector<double> m(n + 3);
    // Shifts the index by 2 so that chords -2 to n, two invented ones at each end, fit in n + 3
    // entries.
    auto M = [&](int k) -> double& { return m[(size_t) (k + 2)]; };
    for (int k = 0; k < n - 1; ++k)
        M(k) = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
    // Each end is extended linearly, inner chord first, because the outer one is computed from it.
    M(-1) = 2 * M(0) - M(1);
    M(-2) = 2 * M(-1) - M(0);
    M(n - 1) = 2 * M(n - 2) - M(n - 3);
    M(n) = 2 * M(n - 1) - M(n - 2);
    std::vector<double> t(n);
    for (int i = 0; i < n; ++i)
    {
        // Each side's chord is weighted by how much the slopes change on the opposite side, so the
        // knot slope leans towards the straighter side.
        const double w1 = std::fabs(M(i + 1) - M(i)), w2 = std::fabs(M(i - 1) - M(i - 2));
        t[i] = (w1 * M(i - 1) + w2 * M(i)) / (w1 + w2);
    }

    splinefit s(x, y);
    qv::fitAkima(x.data(), y.data(), n, s.slopes.data(), s.b.data(), s.c.data(), s.d.data());
    for (int i = 0; i < n - 1; ++i)
    {
        const double h = x[i + 1] - x[i];
        for (double u : { 0.0, 0.2, 0.5, 0.9, 1.0 })
        {
            // Hermite basis on the fraction u of the segment; the slopes are per unit of x, hence
            // the factor h on their terms.
            const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u;
            const double h01 = -2 * u * u * u + 3 * u * u, h11 = u * u * u - u * u;
            const double expected = h00 * y[i] + h10 * h * t[i] + h01 * y[i + 1] + h11 * h * t[i + 1];
            EXPECT_NEAR(s.value(i, u * h), expected, 1e-12) << "segment " << i << " u " << u;
        }
    }
}

TEST(AkimaSpline, FewerThanThreeKnotsFallBackToTheChord)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    splinefit s({ 0.0, 2.0 }, { 1.0, 5.0 });
    std::fill(s.slopes.begin(), s.slopes.end(), nan); // stale contents must not be read
    // NaN compares unequal to everything, so the zero checks below pass only if the fit really
    // writes these entries.
    s.c.assign(2, nan);
    s.d.assign(2, nan);
    qv::fitAkima(s.x.data(), s.y.data(), 2, s.slopes.data(), s.b.data(), s.c.data(), s.d.data());
    EXPECT_EQ(s.b[0], 2.0);
    EXPECT_EQ(s.c[0], 0.0);
    EXPECT_EQ(s.d[0], 0.0);
    EXPECT_TRUE(std::isnan(s.c[1])); // nothing beyond segment n - 2 is written

    // A single knot has no segment, so the fit must leave b untouched.
    splinefit one({ 1.0 }, { 3.0 });
    one.b.assign(1, nan);
    qv::fitAkima(one.x.data(), one.y.data(), 1, one.slopes.data(), one.b.data(), one.c.data(), one.d.data());
    EXPECT_TRUE(std::isnan(one.b[0]));
}
} // namespace
} // namespace spline_tests
