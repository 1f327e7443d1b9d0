/*
 * Checks how build turns collected points into a table: the fit method, trimming, monotonic
 * forcing, end extension and scaling to unit slope at the origin. The cases fill a table through
 * addPoint, build it, then look at the result code, the collected points that build edited or
 * appended, and values from evaluate. build changes pointX, pointY and pointCount in place, so a
 * starting count has to be read before it. evaluate takes knot units, that is the collected x
 * divided by xDivisor, which matters wherever the slope is normalised.
 */
#include "circuits/framework/alut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace alut_build_tests
{
namespace
{

namespace
{
using table256 = alut<double, 256>;

std::unique_ptr<table256> tableOf(const std::vector<double>& ys, double x0 = 0.0, double dx = 1.0)
{
    auto t = std::make_unique<table256>();
    t->reset();
    for (size_t i = 0; i < ys.size(); ++i)
        t->addPoint(x0 + dx * (double) i, ys[i], false);
    return t;
}

std::vector<double> collectedY(const table256& t)
{
    // Copies just the pointCount entries in use. After a build these hold the edited values, with
    // extension points at the end in the order they were added, not sorted by x.
    return std::vector<double>(t.pointY, t.pointY + t.pointCount);
}

std::vector<double> collectedX(const table256& t)
{
    return std::vector<double>(t.pointX, t.pointX + t.pointCount);
}

double slopeAt0(const table256& t)
{
    // Central difference in knot units. On the straight lines used here it is exact up to
    // rounding, whatever the offset.
    return (t.evaluate(1e-4) - t.evaluate(-1e-4)) / 2e-4;
}
} // namespace

TEST(AlutBuild, MethodFlagsAndResults)
{
    auto t = std::make_unique<table256>();
    t->reset();
    t->xMax = 123.0;
    // An empty table is refused before anything is written, so the xMax planted above survives and
    // the Akima request leaves no trace.
    EXPECT_EQ(t->build(qv::lutAkima, 0.0f), qv::lutNoPoints);
    EXPECT_EQ(t->xMax, 123.0);
    EXPECT_FALSE(t->useAkima); // nothing changes without points
    // A 256 table holds 255 points; the work arrays have one entry more than that for the knots
    // and five more for the slopes.
    EXPECT_EQ(t->knotX.size(), 256u);
    EXPECT_EQ(t->slopes.size(), 260u);

    t = tableOf({ 0, 1, 4, 9, 16 });
    struct
    {
        std::uint32_t flags;
        bool linear, akima, natural;
    } cases[] = { { 0, false, false, true },
                  { qv::lutAkima, false, true, false },
                  { qv::lutLinear, true, false, false },
                  { qv::lutLinear | qv::lutAkima, true, true, false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ(t->build(c.flags, 0.0f), qv::lutBuilt);
        EXPECT_EQ(t->useLinear, c.linear);
        EXPECT_EQ(t->useAkima, c.akima);
        EXPECT_EQ(t->useNatural, c.natural);
    }
    // Linear wins over Akima.
    EXPECT_EQ(t->evaluate(2.5), 6.5);
}

TEST(AlutBuild, TrimKeepsThreePointsOfAFlatStartAndTheFall)
{
    {
        std::vector<double> ys(20, 5.0);
        for (int i = 0; i < 15; ++i)
            ys.push_back(4.5 - 0.5 * i);
        // The layout is 5.0 at x = 0 to 19, the fall from 4.5 to -2.5 at x = 20 to 34, then -2.5
        // again at 35 and 36. The trim keeps 17, 18 and 19 plus the 15 falling points.
        ys.push_back(ys.back()); // the fall ends here
        ys.push_back(ys.back());
        auto t = tableOf(ys);
        t->build(qv::lutTrimFalling | qv::lutLinear, 0.0f);
        ASSERT_EQ(t->pointCount, 3 + 15);
        EXPECT_EQ(t->pointX[0], 17.0);
        EXPECT_EQ(t->pointX[17], 34.0); // the last point of the fall, nothing after it
    }
    {
        // Falling from the second point on: kept from the first.
        auto t = tableOf({ 3, 2, 1, 0, -1, -2, -3, -4 });
        t->build(qv::lutTrimFalling, 0.0f);
        EXPECT_EQ(t->pointCount, 8);
        EXPECT_EQ(t->pointX[0], 0.0);
    }
    {
        // A fall of five points or fewer, or a rising curve, is left alone.
        auto t = tableOf({ 1, 1, 1, 1, 1, 1, 0, -1, 5, 6, 7 });
        t->build(qv::lutTrimFalling, 0.0f);
        EXPECT_EQ(t->pointCount, 11);
        auto r = tableOf({ 0, 0, 0, 0, 1, 2, 3, 4, 5, 6 });
        r->build(qv::lutTrimFalling, 0.0f);
        EXPECT_EQ(r->pointCount, 10);
    }
}

TEST(AlutBuild, MonotonicForcing)
{
    auto up = tableOf({ 0, 1, 0.5, 2, 1.5, 3 });
    up->build(qv::lutMonotonic | qv::lutLinear, 0.0f);
    // A value that drops back is raised to the highest one before it: 0.5 becomes 1 and 1.5
    // becomes 2. A falling curve is treated the other way round, with 2.5 lowered to 2.
    EXPECT_EQ(collectedY(*up), (std::vector<double> { 0, 1, 1, 2, 2, 3 }));

    auto down = tableOf({ 3, 2, 2.5, 1, 1.5, 0 });
    down->build(qv::lutMonotonic | qv::lutLinear, 0.0f);
    EXPECT_EQ(collectedY(*down), (std::vector<double> { 3, 2, 2, 1, 1, 0 }));

    auto level = tableOf({ 1, 3, 0, 1 });
    // First and last value are equal, so there is no overall direction to force and even the jump
    // from 3 to 0 stays.
    level->build(qv::lutMonotonic, 0.0f);
    EXPECT_EQ(collectedY(*level), (std::vector<double> { 1, 3, 0, 1 }));
}

TEST(AlutBuild, LinearExtensionFollowsTheEndSlopes)
{
    std::vector<double> ys;
    for (int x = 0; x <= 393; x += 3)
        ys.push_back(0.01 * x * x);
    auto t = tableOf(ys, 0.0, 3.0);
    const int n = t->pointCount;
    t->build(qv::lutExtendLinear | qv::lutLinear, 0.0f);
    ASSERT_EQ(t->pointCount, n + 4);
    const auto xs = collectedX(*t);
    // One and two spans of 393 beyond each end, the left side first: 0 - 393, 0 - 786, 393 + 393
    // and 393 + 786.
    EXPECT_EQ(std::vector<double>(xs.end() - 4, xs.end()), (std::vector<double> { -393, -786, 786, 1179 }));
    const double endSlope = (ys[n - 1] - ys[n - 2]) / 3.0;
    // The last segment's slope is 0.01 * (393 * 393 - 390 * 390) / 3 = 7.83; the first one's, used
    // on the left, is 0.09 / 3 = 0.03.
    EXPECT_NEAR(t->evaluate(1179.0), ys[n - 1] + 786.0 * endSlope, 1e-9);
    EXPECT_NEAR(t->evaluate(-786.0), ys[0] - 786.0 * (ys[1] - ys[0]) / 3.0, 1e-9);
    EXPECT_EQ(t->xMin, -786.0);

    // Points collected from the right end first extend outward all the same.
    auto r = std::make_unique<table256>();
    r->reset();
    for (int i = n - 1; i >= 0; --i)
        r->addPoint(3.0 * i, ys[(size_t) i], false);
    r->build(qv::lutExtendLinear | qv::lutLinear, 0.0f);
    EXPECT_EQ(r->pointCount, n + 4);
    EXPECT_NEAR(r->evaluate(1179.0), t->evaluate(1179.0), 1e-9);

    // A full table takes no extension point.
    auto full = std::make_unique<alut<float, 512>>();
    full->reset();
    // 511 points fill a 512 table, so both kinds of extension are skipped, and xMax must not move
    // to a point that was never stored.
    for (int i = 0; i < 511; ++i)
        full->addPoint(i, i, false);
    full->build(qv::lutExtendLinear | qv::lutExtendFlat, 0.0f);
    EXPECT_EQ(full->pointCount, 511);
    EXPECT_EQ(full->xMax, 510.0);
}

TEST(AlutBuild, FlatExtensionHoldsTheEndValues)
{
    std::vector<double> ys;
    for (int i = 0; i <= 20; ++i)
        ys.push_back(std::tanh((i - 10) * 0.3));
    for (std::uint32_t method : { (std::uint32_t) qv::lutLinear, (std::uint32_t) qv::lutAkima })
    {
        auto t = tableOf(ys, -1.0, 0.1);
        t->build(qv::lutExtendFlat | method, 0.0f);
        const auto xs = collectedX(*t);
        // Five percent of the span of 2. The factor is a float because 0.05f differs from 0.05 by
        // about 7e-10, which the 1e-12 tolerance below would catch.
        const double e = 2.0 * (double) 0.05f;
        if (method == qv::lutLinear)
        {
            ASSERT_EQ(t->pointCount, 21 + 6);
            // The flat points lie 0.05, 1 and 20 spans outside each end, right side first.
            const std::vector<double> expected = { 1.0 + e, 3.0, 41.0, -1.0 - e, -3.0, -41.0 };
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(xs[(size_t) (21 + k)], expected[(size_t) k], 1e-12);
            EXPECT_NEAR(t->evaluate(30.0), ys.back(), 1e-12);
        }
        else
        {
            ASSERT_EQ(t->pointCount, 21 + 4);
            EXPECT_NEAR(t->evaluate(2.0), ys.back(), 1e-12); // Akima between flat points stays flat
            EXPECT_NEAR(t->evaluate(-2.5), ys.front(), 1e-12);
        }
    }
}

TEST(AlutBuild, NormalisingToUnitSlopeAndZeroOffset)
{
    // y = 4x + 1: slope 4 at the origin.
    std::vector<double> ys;
    for (int i = 0; i <= 10; ++i)
        ys.push_back(4.0 * (-1.0 + 0.2 * i) + 1.0);
    auto t = tableOf(ys, -1.0, 0.2);
    EXPECT_EQ(t->build(qv::lutNormaliseSlope | qv::lutLinear, 0.0f), qv::lutBuilt);
    // xDivisor is the reciprocal of the slope, 1 / 4. Knots lie at x / 0.25, so the range -1 to 1
    // becomes -4 to 4, and the same rise over four times the width has slope 1.
    EXPECT_NEAR(t->xDivisor, 0.25, 1e-12);
    EXPECT_NEAR(slopeAt0(*t), 1.0, 1e-9);
    EXPECT_NEAR(t->gainAtZero, 1.0, 1e-9);
    EXPECT_NEAR(t->offsetAtZero, 1.0, 1e-12);
    EXPECT_NEAR(t->evaluate(0.0), 1.0, 1e-12);
    EXPECT_NEAR(t->evaluate(4.0), 5.0, 1e-12); // collected x = 1 sits at knot 4

    t = tableOf(ys, -1.0, 0.2);
    t->build(qv::lutNormaliseSlope | qv::lutRemoveOffset | qv::lutLinear, 0.0f);
    EXPECT_NEAR(t->evaluate(0.0), 0.0, 1e-12);
    EXPECT_NEAR(slopeAt0(*t), 1.0, 1e-9);

    // A given gain sets the scale instead: slope 1/gain is divided out.
    t = tableOf(ys, -1.0, 0.2);
    t->build(qv::lutNormaliseSlope | qv::lutLinear, 0.5f);
    // Knots at x / 0.5 give slope 4 * 0.5 = 2; the divisor of 2 further down gives 4 * 2 = 8.
    EXPECT_EQ(t->xDivisor, 0.5);
    EXPECT_NEAR(slopeAt0(*t), 2.0, 1e-9);
    EXPECT_NEAR(t->gainAtZero, 2.0, 1e-9);

    // Without 0x01 the divisor stays as the owner set it.
    t = tableOf(ys, -1.0, 0.2);
    t->xDivisor = 2.0;
    t->build(qv::lutLinear, 0.0f);
    EXPECT_NEAR(slopeAt0(*t), 8.0, 1e-9);
}

TEST(AlutBuild, AFlatCurveUnderNormalisingBecomesTheInvertingLine)
{
    for (std::uint32_t extra : { 0u, (std::uint32_t) qv::lutRemoveOffset, (std::uint32_t) qv::lutAkima })
    {
        auto t = tableOf({ 2, 2, 2, 2, 2 }, -2.0);
        // A slope of 0 has no reciprocal, so build gives up the collected curve for y = -x and
        // says so in its result code. The requested method is overridden too: the line is linear
        // with divisor 1, even when Akima was asked for.
        EXPECT_EQ(t->build(qv::lutNormaliseSlope | extra, 0.0f), qv::lutFlatFallback);
        EXPECT_EQ(t->pointCount, 7);
        EXPECT_TRUE(t->useLinear);
        EXPECT_FALSE(t->useAkima);
        EXPECT_FALSE(t->useNatural);
        EXPECT_EQ(t->xDivisor, 1.0);
        EXPECT_EQ(t->offsetAtZero, 0.0);
        EXPECT_EQ(t->evaluate(0.0), 0.0);
        EXPECT_EQ(t->evaluate(3.0), -3.0);
        EXPECT_EQ(t->evaluate(-500.0), 500.0);
        EXPECT_NEAR(t->gainAtZero, -1.0, 1e-12);
        EXPECT_EQ(t->xMin, -10000.0);
    }
}

TEST(AlutBuild, DcTransferTableAsTheNetlistStagesBuildIt)
{
    // 0x0f: Akima, flat ends, unit slope and no offset at the origin.
    auto f = std::make_unique<alut<float, 256>>();
    f->reset();
    for (int i = 0; i <= 100; ++i)
    {
        const double v = -5.0 + 0.1 * i;
        f->addPoint(v, -30.0 * std::tanh(0.4 * v) + 2.0, true);
    }
    EXPECT_EQ(f->build(0x0f, 0.0f), qv::lutBuilt);
    EXPECT_NEAR(f->evaluate(0.0f), 0.0f, 1e-5f);
    EXPECT_NEAR((f->evaluate(1e-3f) - f->evaluate(-1e-3f)) / 2e-3f, 1.0f, 1e-3f);
    EXPECT_NEAR(f->gainAtZero, 1.0, 1e-3);
    // The slope at the origin is -30 * 0.4 = -12, so xDivisor is near -1/12 and v = 5 lands near
    // knot -60.
    EXPECT_NEAR(f->xDivisor, 1.0 / (-30.0 * 0.4), 1e-3);
    // Held flat beyond the swept range (in knot units, which the negative divisor mirrors).
    const float endValue = f->evaluate((float) (5.0 / f->xDivisor));
    EXPECT_NEAR(f->evaluate((float) (9.0 / f->xDivisor)), endValue, 1e-5f);
}

TEST(AlutBuild, TransformerCurveWithLinearEnds)
{
    // The magnetisation curve of the output transformer: 104 points, flags 0x49.
    auto t = std::make_unique<alut<double, 512>>();
    t->reset();
    double sum = 0.0;
    for (int x = 0; x < 400;)
    {
        t->addPoint(x, sum, false);
        sum += 100.0 * std::exp(-0.02 * (x - 5.0) * (x - 5.0)) + 100.0 / (0.05 * x + 5.0);
        // Steps of 1, 2, 4 and 16 give 41 + 20 + 30 + 13 = 104 points, the last at x = 393.
        x += x <= 40 ? 1 : x <= 80 ? 2 : x <= 200 ? 4 : 16;
    }
    ASSERT_EQ(t->pointCount, 104);
    EXPECT_EQ(t->build(0x49, 0.0f), qv::lutBuilt);
    EXPECT_EQ(t->pointCount, 108);
    EXPECT_NEAR(t->gainAtZero, 1.0, 1e-6);
    // x runs in collected units and is divided by xDivisor to reach knot units. The sweep stays
    // inside the added ends, which reach two spans out, to -786 and 1179.
    double previous = t->evaluate(-700.0 / t->xDivisor);
    for (double x = -699.0; x < 1100.0; x += 1.0) // rising everywhere, far beyond the samples
    {
        const double y = t->evaluate(x / t->xDivisor);
        EXPECT_GT(y, previous) << x;
        previous = y;
    }
}
} // namespace
} // namespace alut_build_tests
