#include "clones/cubicspline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace clonefile_spline_test {

using kvtTG::CubicSpline;
using kvtTG::MagnitudeSpline;

template <typename T>
class Spline : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Spline, Precisions);

TYPED_TEST(Spline, LinearRunsStraightAndContinuesAlongTheEndSegments) {
    using T = TypeParam;
    CubicSpline<T> s;
    ASSERT_TRUE(s.setPoints({0, 1, 3}, {0, 2, 2}, kvtTG::linear));
    EXPECT_EQ(s.b, (std::vector<T>{2, 0, 0}));
    EXPECT_EQ(s.c, (std::vector<T>{0, 0, 0}));
    EXPECT_EQ(s.c0, T(0));
    const struct { T x, y; } cases[] = {{2, 2}, {4, 2}, {-1, -2}, {0.5, 1}, {0, 0}, {3, 2}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(s(c.x), c.y) << c.x;
}

TYPED_TEST(Spline, NaturalCubicMatchesTheClosedForm) {
    using T = TypeParam;
    // Through (0,0), (1,1), (2,0) with zero curvature at both ends the
    // spline is 1.5x - 0.5x^3 on [0, 1] and symmetric about x = 1.
    CubicSpline<T> s;
    s.setBoundary(kvtTG::secondDerivative, 0, kvtTG::secondDerivative, 0);
    ASSERT_TRUE(s.setPoints({0, 1, 2}, {0, 1, 0}, kvtTG::cubic));
    EXPECT_NEAR(s.c[0], 0, 1e-6);
    EXPECT_NEAR(s.c[2], 0, 1e-6);
    EXPECT_EQ(s.c0, s.c[0]);
    for (T x : {T(0.1), T(0.5), T(0.9)}) {
        const T expected = T(1.5) * x - T(0.5) * x * x * x;
        EXPECT_NEAR(s(x), expected, 1e-5) << x;
        EXPECT_NEAR(s(2 - x), expected, 1e-5) << x;
    }
    // Straight on to the left with the first slope, 1.5.
    EXPECT_NEAR(s(-1), -1.5, 1e-5);
}

TYPED_TEST(Spline, ClampedCubicReproducesACubicExactly) {
    using T = TypeParam;
    auto f = [](T x) { return x * x * x - 2 * x + 1; };
    auto df = [](T x) { return 3 * x * x - 2; };
    const std::vector<T> xs{-1, 0, 0.5, 2, 2.25, 3};
    std::vector<T> ys;
    for (T x : xs) ys.push_back(f(x));
    CubicSpline<T> s;
    s.setBoundary(kvtTG::firstDerivative, df(-1), kvtTG::firstDerivative, df(3));
    ASSERT_TRUE(s.setPoints(xs, ys, kvtTG::cubic));
    for (T x = -1; x <= 3; x += T(0.0625)) EXPECT_NEAR(s(x), f(x), 2e-4) << x;
    // With a prescribed first derivative the left continuation is the line
    // of that slope.
    EXPECT_EQ(s.c0, T(0));
    EXPECT_NEAR(s(-2), f(-1) - df(-1), 1e-4);
}

TYPED_TEST(Spline, HermiteSlopesComeFromTheThreePointParabola) {
    using T = TypeParam;
    // Equal spacing: the central difference.
    MagnitudeSpline<T> even;
    ASSERT_TRUE(even.setPoints({0, 2, 4, 6}, {1, 5, 3, 8}, kvtTG::hermite));
    EXPECT_FLOAT_EQ(even.b[1], (3 - 1) / T(4));
    EXPECT_FLOAT_EQ(even.b[2], (8 - 5) / T(4));
    // Natural ends: no curvature at the last knot, and the end slopes obey
    // b0 = (3 s0 - b1) / 2.
    EXPECT_EQ(even.c[3], T(0));
    EXPECT_EQ(even.d[3], T(0));
    EXPECT_FLOAT_EQ(even.b[0], (3 * (5 - 1) / T(2) - even.b[1]) / 2);

    // Uneven spacing on a parabola: the inner slopes are exact, so every
    // piece between inner knots is the parabola itself.
    auto f = [](T x) { return 2 * x * x - x + 3; };
    const std::vector<T> xs{0, 1, 3, 4, 6};
    std::vector<T> ys;
    for (T x : xs) ys.push_back(f(x));
    MagnitudeSpline<T> s;
    ASSERT_TRUE(s.setPoints(xs, ys, kvtTG::hermite));
    for (T x = 1; x <= 4; x += T(0.125)) EXPECT_NEAR(s(x), f(x), 1e-4) << x;
    // Every knot is passed exactly, whatever the piece.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(s(xs[i]), ys[i], 1e-4);
}

TYPED_TEST(Spline, OutOfDomainKnotsAreRefusedWithoutTouchingMemory) {
    using T = TypeParam;
    MagnitudeSpline<T> m;
    EXPECT_FALSE(m.setPoints({0, 1, 2}, {0, 1, 0}, kvtTG::cubic));  // modes 10 and 31 only
    CubicSpline<T> s;
    EXPECT_FALSE(s.setPoints({0}, {1}, kvtTG::linear));
    EXPECT_FALSE(s.setPoints({0, 1}, {1, 2}, kvtTG::hermite));
    EXPECT_FALSE(s.setPoints({0, 1, 2}, {1, 2}, kvtTG::linear));
    EXPECT_FALSE(s.setPoints({0, 1, 1}, {1, 2, 3}, kvtTG::linear));
    EXPECT_FALSE(s.setPoints({0, std::nan(""), 2}, {1, 2, 3}, kvtTG::cubic));
    EXPECT_EQ(s(1), T(0));
}

}  // namespace clonefile_spline_test
