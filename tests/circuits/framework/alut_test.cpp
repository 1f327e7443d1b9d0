/*
 * Exercises alut tables from collecting points through segment search, evaluation and fitting to
 * blending with a second curve and sampling. The cases fill a table with addPoint, call build, and
 * compare evaluate, evaluateBlend or findSegment with values worked out from the stored segments
 * or by a simpler method. findSegment keeps a hint per channel in cachedSegment and evaluate moves
 * it, so several cases check that the hint affects no result. Comparisons are exact where the same
 * arithmetic must run, and have a tolerance where rounding or another set of knots comes in.
 */
#include "circuits/framework/alut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace alut_tests
{
namespace
{

namespace
{
template <typename Table>
std::unique_ptr<Table> makeTable()
{
    auto t = std::make_unique<Table>(); // the 512-point tables are too big for a test's stack
    t->reset();
    return t;
}

// A smooth, non-polynomial curve on irregular knots.
template <typename Table>
void fillCurve(Table& t, int n, bool descending = false)
{
    // Descending collection gives the same points in reverse order. The sine term makes the
    // spacing uneven; up to n = 200 x still rises with k, since the spacing 4 / 199 = 0.0201 just
    // exceeds the largest change of that term, 0.01995. With 300 points x steps back in places,
    // and the fit has to sort.
    for (int i = 0; i < n; ++i)
    {
        const int k = descending ? n - 1 - i : i;
        const double x = -2.0 + 4.0 * k / (n - 1) + 0.01 * std::sin(3.0 * k);
        t.addPoint(x, std::tanh(1.5 * x) + 0.1 * x * x, true);
    }
}

using Methods = std::tuple<std::uint32_t, const char*>;
const Methods methods[] = { { 0u, "natural" }, { qv::lutAkima, "akima" }, { qv::lutLinear, "linear" } };
} // namespace

TEST(AlutCollect, CapacityDuplicatesAndRange)
{
    auto t = makeTable<alut<double, 256>>();
    for (int i = 0; i < 300; ++i)
        t->addPoint(i, 2.0 * i, false);
    // A 256 table stores 255 points; the 45 after that are dropped.
    EXPECT_EQ(t->pointCount, 255);
    EXPECT_EQ(t->pointX[254], 254.0);
    EXPECT_EQ(t->xMax, 254.0); // dropped points do not widen the range

    t->reset();
    EXPECT_TRUE(t->addPoint(100.0, 1.0, true));
    // The limit at 100 is 100 * 1e-8 = 1e-6, so a distance of 0.5e-6 is refused and 2e-6 passes.
    EXPECT_FALSE(t->addPoint(100.0 + 0.5e-6, 2.0, true)); // within |x| * 1e-8
    EXPECT_TRUE(t->addPoint(100.0 + 2e-6, 3.0, true));
    EXPECT_TRUE(t->addPoint(-200.0, 9.0, false));
    EXPECT_TRUE(t->addPoint(0.0, 0.0, true));
    EXPECT_TRUE(t->addPoint(0.0, 0.0, true)); // at 0 nothing counts as a duplicate
    EXPECT_EQ(t->pointCount, 5);

    t->reset();
    t->addPoint(1.0, 1.0, true);
    t->addPoint(5.0, 1.0, true);
    t->addPoint(5.0, 7.0, true); // dropped, but still widens nothing new
    t->addPoint(-3.0, 1.0, false);
    EXPECT_EQ(t->xMin, -3.0);
    EXPECT_EQ(t->xMax, 5.0);

    auto f = makeTable<alut<float, 42>>();
    for (int i = 0; i < 50; ++i)
        f->addPoint(i, i, false);
    EXPECT_EQ(f->pointCount, 41);
}

TEST(AlutEvaluate, KnotsEndsAndTheCachedSegment)
{
    for (const auto& [flags, name] : methods)
    {
        SCOPED_TRACE(name);
        auto t = makeTable<alut<double, 256>>();
        fillCurve(*t, 30);
        ASSERT_EQ(t->build(flags, 0.0f), qv::lutBuilt);

        // Nothing is normalised, so knots sit at the collected x, and each method has to pass
        // through its points up to rounding.
        for (int k = 0; k < t->pointCount; ++k)
            EXPECT_NEAR(t->evaluate(t->pointX[k]), t->pointY[k], 1e-12);

        // Beyond the knots the end cubics continue, unclamped.
        const auto& last = t->primaryCurve[t->pointCount - 2];
        // n points make n - 1 segments, so the last index is pointCount - 2. The cubic takes the
        // distance from its segment's start; the knots end near 2, so x = 3 lies outside them.
        const double tl = 3.0 - t->segmentX[t->pointCount - 2];
        EXPECT_DOUBLE_EQ(t->evaluate(3.0), ((last.d * tl + last.c) * tl + last.b) * tl + last.a);
        EXPECT_EQ(t->cachedSegment, t->pointCount - 2);
        t->evaluate(10.0);
        EXPECT_EQ(t->cachedSegment, t->pointCount - 2);

        const auto& first = t->primaryCurve[0];
        const double t0 = -3.0 - t->segmentX[0];
        EXPECT_DOUBLE_EQ(t->evaluate(-3.0), ((first.d * t0 + first.c) * t0 + first.b) * t0 + first.a);
        // NaN has no place among the knots but must still give a valid index, since evaluate uses
        // it to pick the coefficients.
        EXPECT_EQ(t->findSegment(std::numeric_limits<double>::quiet_NaN()), 0);
        EXPECT_TRUE(std::isnan(t->evaluate(std::numeric_limits<double>::quiet_NaN())));
    }
}

// The plain search's answer: the last segment whose start is at or below x,
// 0 when none is.
template <typename Table, typename T>
int plainSegment(const Table& t, T x)
{
    // upper_bound finds the first start above x, and the one before it is the answer. With starts
    // 0, 1, 2, 3, x = 1 gives 2 - 1 = 1; x = 5 gives 4 - 1 = 3, cut to 2; x = -1 gives -1, raised
    // to 0. NaN would come out as the last segment, so callers have to treat it apart.
    const int above = (int) (std::upper_bound(t.segmentX, t.segmentX + t.pointCount, x) - t.segmentX);
    return std::max(0, std::min<int>(t.pointCount - 2, above - 1));
}

// Whatever the hint, and on tables whose end extensions reach twenty spans
// out, on a dense sweep, on a 512-point table and on a knot set far from
// the origin, the segment found is the plain search's: for jumps, a sweep,
// every knot and the values either side of it, the ends, infinities and NaN.
template <typename T, int N>
void checkSearch(int points, std::uint32_t flags, double shift, double width, bool indexed)
{
    // The points cover shift - width to shift + width, slightly unevenly. `indexed` says whether
    // the build is expected to make a search index for these knots.
    auto t = makeTable<alut<T, N>>();
    for (int i = 0; i < points; ++i)
    {
        const double x = shift + width * (-1.0 + 2.0 * i / (points - 1) + 0.004 * std::sin(3.0 * i));
        t->addPoint(x, std::tanh(1.5 * (x - shift) / width), true);
    }
    ASSERT_EQ(t->build(flags, 0.0f), qv::lutBuilt);
    ASSERT_GE(t->pointCount, points);
    // Without this check a case could run through the other search path and never touch the one it
    // is meant for.
    EXPECT_EQ(t->indexedCount != 0, indexed);

    std::vector<T> xs;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> jumps(shift - 3.0 * width, shift + 3.0 * width);
    // The order of xs matters, because findSegment starts from the hint the previous value left:
    // random jumps leave a distant hint, the sweep after them a near one.
    for (int i = 0; i < 4000; ++i)
        xs.push_back((T) jumps(rng));
    for (int i = 0; i < 2000; ++i)
        xs.push_back((T) (shift + width * (-3.0 + 6.0 * i / 2000.0)));
    for (int k = 0; k < t->pointCount; ++k)
    {
        const T knot = t->segmentX[k];
        // An off-by-one error shows first at a knot and at the nearest representable value on
        // either side.
        xs.insert(xs.end(), { knot, std::nextafter(knot, (T) -1e30), std::nextafter(knot, (T) 1e30) });
    }
    const T inf = std::numeric_limits<T>::infinity();
    xs.insert(xs.end(), { inf, -inf, std::numeric_limits<T>::max(), std::numeric_limits<T>::lowest(), T(0),
                          std::numeric_limits<T>::denorm_min() });

    for (const T x : xs)
    {
        const int expected = plainSegment(*t, x);
        ASSERT_EQ(t->searchSegment(x), expected) << x;
        // findSegment works from channel 1's hint and must leave the new segment there for the
        // next value.
        ASSERT_EQ(t->findSegment(x, 1), expected) << x;
        ASSERT_EQ((int) t->cachedSegment[1], expected);
    }
    // Kept out of xs because plainSegment would answer NaN with the last segment.
    EXPECT_EQ(t->searchSegment(std::numeric_limits<T>::quiet_NaN()), 0);
    EXPECT_EQ(t->findSegment(std::numeric_limits<T>::quiet_NaN(), 1), 0);
}

TEST(AlutEvaluate, SegmentSearchAgreesWithAPlainSearchWhateverTheHint)
{
    // Flat ends on a linear fit reach 20 spans out, which stretches the range while the collected
    // knots stay crowded in the middle.
    const std::uint32_t extended = qv::lutExtendFlat | qv::lutLinear;
    {
        SCOPED_TRACE("double, 200 irregular knots");
        checkSearch<double, 256>(200, 0, 0.0, 2.0, true);
    }
    {
        SCOPED_TRACE("float, flat ends twenty spans out");
        checkSearch<float, 256>(240, extended, 0.0, 1.0, true);
    }
    {
        SCOPED_TRACE("float, linear end extensions");
        checkSearch<float, 256>(120, qv::lutExtendLinear | qv::lutAkima, 0.0, 0.05, true);
    }
    {
        SCOPED_TRACE("double, 512-point table, flat ends");
        checkSearch<double, 512>(500, qv::lutExtendFlat, 0.0, 10.0, true);
    }
    {
        SCOPED_TRACE("float, knots off the origin");
        checkSearch<float, 256>(200, 0, 10.0, 1.0, true);
    }
    {
        // A bucket would be a few ulps wide: the halving over the whole table.
        SCOPED_TRACE("float, knots far from the origin");
        // Near 3000 neighbouring floats are 2^-12 = 0.00024 apart, so the whole range of 0.1 holds
        // only about 410 of them for 100 knots.
        checkSearch<float, 256>(100, 0, 3000.0, 0.05, false);
    }
    {
        SCOPED_TRACE("float, seven knots (no index)");
        checkSearch<float, 256>(7, 0, 0.0, 1.0, false);
    }

    // A knot belongs to the segment that starts there.
    auto t = makeTable<alut<double, 256>>();
    fillCurve(*t, 200);
    t->build(0, 0.0f);
    EXPECT_EQ(t->findSegment(t->segmentX[17]), 17);
}

// Channels that move through different parts of the curve (a push-pull
// stage's halves, the stereo sides) each keep their own hint, and whatever
// the hints the values are the channel-free evaluation's; NaN and the ends
// land where the plain search puts them.
TEST(AlutEvaluate, ChannelHintsAreKeptApartAndChangeNoValue)
{
    auto t = makeTable<alut<float, 256>>();
    fillCurve(*t, 200);
    t->build(qv::lutAkima, 0.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const float x = 1.8f * std::sin(0.01f * i);
        // A signal, its mirror, a scaled and shifted copy and a constant put the four channels in
        // different parts of the curve.
        const float xs[4] = { x, -x, 0.5f * x + 0.3f, -1.9f };
        for (int c = 0; c < 4; ++c)
        {
            // Equality is exact because a hint may change how the segment is found, not which one,
            // so the arithmetic is identical.
            ASSERT_EQ(t->evaluate(xs[c], c), t->evaluate(xs[c])) << x << " channel " << c;
            ASSERT_EQ(t->evaluateBlend(xs[c], 0.3f, c), t->evaluateBlend(xs[c], 0.3f));
        }
        // The channel-free calls move channel 0's hint only; every channel
        // finds its own value again from its own hint at once.
        for (int c = 1; c < 4; ++c)
            ASSERT_EQ(t->cachedSegment[c].load(), t->findSegment(xs[c], c));
    }
    // Assigning to cachedSegment as a whole sets the hint of each channel.
    t->cachedSegment = 5;
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(t->cachedSegment[c].load(), 5);
    EXPECT_EQ(t->searchSegment(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(t->searchSegment(-100.0f), 0);
    EXPECT_EQ(t->searchSegment(100.0f), t->pointCount - 2);
    EXPECT_EQ(t->findSegment(std::numeric_limits<float>::quiet_NaN(), 2), 0);
}

TEST(AlutEvaluate, FloatTablesWorkInSinglePrecision)
{
    auto f = makeTable<alut<float, 256>>();
    auto d = makeTable<alut<double, 256>>();
    fillCurve(*f, 40);
    fillCurve(*d, 40);
    f->build(qv::lutAkima, 0.0f);
    d->build(qv::lutAkima, 0.0f);
    for (int s = 0; s < f->pointCount - 1; ++s)
        EXPECT_EQ(f->segmentX[s], (float) d->segmentX[s]);
    for (float x = -2.2f; x < 2.2f; x += 0.013f)
    {
        const int s = f->findSegment(x);
        const auto& p = f->primaryCurve[s];
        const float t = x - f->segmentX[s];
        // This matches bit for bit only if evaluate runs the same steps in float; a detour through
        // double could round differently.
        EXPECT_EQ(f->evaluate(x), ((p.d * t + p.c) * t + p.b) * t + p.a);
        EXPECT_NEAR(f->evaluate(x), d->evaluate(x), 2e-6);
    }
}

TEST(AlutFit, CollectionOrderDoesNotMatterAndNegativeDivisorsMirror)
{
    for (const auto& [flags, name] : methods)
    {
        SCOPED_TRACE(name);
        auto up = makeTable<alut<double, 256>>();
        auto down = makeTable<alut<double, 256>>();
        fillCurve(*up, 25);
        fillCurve(*down, 25, true);
        up->build(flags, 0.0f);
        down->build(flags, 0.0f);
        // 25 points give 24 segments. Exact equality requires the points to be put in order before
        // fitting, so that both tables go through the same arithmetic.
        for (int s = 0; s < 24; ++s)
        {
            EXPECT_EQ(up->segmentXD[s], down->segmentXD[s]);
            EXPECT_EQ(up->primaryCurve[s].b, down->primaryCurve[s].b);
            EXPECT_EQ(up->primaryCurve[s].d, down->primaryCurve[s].d);
        }

        // A divisor of -1 mirrors the knots: the curve at x is the original at -x.
        auto mirrored = makeTable<alut<double, 256>>();
        *mirrored = *up;
        // Fits the copied points again with divisor -1 and offset 0.5, reusing the method flags
        // the build left. Knots at x / -1 come out in reverse order, which the fit has to handle.
        mirrored->fit(mirrored->useLinear, mirrored->useNatural, mirrored->useAkima, -1.0, 0.5, true);
        for (double x = -1.9; x < 1.9; x += 0.1)
            EXPECT_NEAR(mirrored->evaluate(-x), up->evaluate(x) + 0.5, 1e-12);
    }
}

TEST(AlutFit, RepeatedXKeepsTheEarliestPoint)
{
    auto t = makeTable<alut<double, 256>>();
    t->addPoint(0.0, 0.0, false);
    t->addPoint(1.0, 5.0, false);
    t->addPoint(2.0, 2.0, false);
    t->addPoint(1.0, 9.0, false);
    t->addPoint(std::numeric_limits<double>::infinity(), 1.0, false);
    t->build(qv::lutLinear, 0.0f);
    // The second point at x = 1 and the one at infinity are gone after the build, leaving (0, 0),
    // (1, 5) and (2, 2).
    EXPECT_EQ(t->pointCount, 3);
    EXPECT_EQ(t->evaluate(1.0), 5.0);
    EXPECT_EQ(t->evaluate(0.5), 2.5);
    EXPECT_TRUE(std::isfinite(t->evaluate(1.7)));
}

TEST(AlutFit, FewerPointsLeaveStaleSegmentsUnreachable)
{
    auto t = makeTable<alut<double, 256>>();
    fillCurve(*t, 100);
    t->build(0, 0.0f);
    // Leaves the hint near segment 96, far past the 9 segments of the next fit. Used unchecked,
    // such a hint would lead to coefficients of the first curve.
    t->evaluate(1.9);
    EXPECT_GT(t->cachedSegment, 50);

    t->reset();
    fillCurve(*t, 10);
    t->build(0, 0.0f);
    for (double x = -3.0; x < 3.0; x += 0.01)
    {
        EXPECT_LE(t->findSegment(x), t->pointCount - 2);
        EXPECT_LT(t->findSegment(x), t->pointCount - 1);
    }
}

TEST(AlutFit, TablesWithFewerThanTwoPointsHaveADefinedValue)
{
    auto t = makeTable<alut<float, 256>>();
    EXPECT_EQ(t->evaluate(0.3f), 0.0f); // never fitted
    EXPECT_EQ(t->build(0, 0.0f), qv::lutNoPoints);
    EXPECT_EQ(t->evaluate(0.3f), 0.0f);
    EXPECT_EQ(t->evaluateBlend(0.3f, 0.5f), 0.0f);

    fillCurve(*t, 20);
    t->build(0, 0.0f);
    t->reset(); // emptied after a fit
    EXPECT_EQ(t->evaluate(1.0f), 0.0f);

    for (std::uint32_t flags : { 0u, (std::uint32_t) qv::lutAkima, (std::uint32_t) qv::lutLinear,
                                 (std::uint32_t) (qv::lutAkima | qv::lutExtendFlat | qv::lutExtendLinear) })
    {
        t->reset();
        // A single point gives no segment to fit, so its y holds at each x tried, and the
        // extension flags change nothing.
        t->addPoint(0.5, 0.25, true);
        EXPECT_EQ(t->build(flags, 0.0f), qv::lutBuilt);
        for (float x : { -100.0f, 0.0f, 0.5f, 3.0f })
            EXPECT_EQ(t->evaluate(x), 0.25f) << flags;
    }
}

TEST(AlutBlend, WeightsAndResampling)
{
    auto nominal = makeTable<alut<double, 256>>();
    auto sagged = makeTable<alut<double, 256>>();
    fillCurve(*nominal, 60);
    for (int i = 0; i < 35; ++i) // different knots, a lower curve
    {
        const double x = -2.4 + 4.8 * i / 34.0;
        sagged->addPoint(x, 0.7 * std::tanh(1.2 * x), true);
    }
    nominal->build(qv::lutAkima, 0.0f);
    sagged->build(qv::lutAkima, 0.0f);

    // A copy from before resampleFrom, to show that the call leaves the primary curve alone.
    auto primary = makeTable<alut<double, 256>>();
    *primary = *nominal;
    // Takes the other curve's values at this table's own knots as the secondary curve. The two
    // then agree at the knots within rounding, but only to 2e-3 between them.
    nominal->resampleFrom(*sagged);
    EXPECT_EQ(nominal->gainAtZero, 1.0);
    EXPECT_EQ(nominal->xDivisor, 1.0);

    for (int k = 0; k < nominal->pointCount; ++k)
    {
        const double x = nominal->segmentXD[k];
        EXPECT_NEAR(nominal->evaluateBlend(x, 0.0), sagged->evaluate(x), 1e-12);
    }
    for (double x = -2.0; x < 2.0; x += 0.037)
    {
        // Weight 1 is the primary curve alone, bit for bit, and weight 0 the secondary; a w
        // between them gives secondary * (1 - w) + primary * w.
        EXPECT_EQ(nominal->evaluateBlend(x, 1.0), nominal->evaluate(x));
        EXPECT_EQ(nominal->evaluate(x), primary->evaluate(x)); // the primary curve stays
        EXPECT_NEAR(nominal->evaluateBlend(x, 0.0), sagged->evaluate(x), 2e-3);
        const double w = 0.3;
        EXPECT_NEAR(nominal->evaluateBlend(x, w),
                    nominal->evaluateBlend(x, 0.0) * (1 - w) + nominal->evaluate(x) * w, 1e-12);
    }

    // Resampling a table from itself copies its primary curve into the secondary.
    auto self = makeTable<alut<float, 256>>();
    fillCurve(*self, 30);
    self->build(0, 0.0f);
    self->resampleFrom(*self);
    for (int k = 0; k < self->pointCount; ++k)
        EXPECT_EQ(self->evaluateBlend(self->segmentX[k], 0.0f), self->evaluate(self->segmentX[k]));
}

TEST(AlutSampleCurve, FifteenThousandValuesOverTheWidenedRange)
{
    auto d = makeTable<alut<double, 256>>();
    for (int i = 0; i <= 10; ++i)
        d->addPoint(2.0 + 0.4 * i, 0.4 * i * 0.4 * i, true);
    d->build(qv::lutNormaliseSlope, 0.5f); // xDivisor 0.5: the range is reported in knot units
    ASSERT_EQ(d->xDivisor, 0.5);

    double from = 0.0, to = 0.0;
    // Starts with three old values, which sampleCurve has to replace rather than append to.
    std::vector<double> values(3, 1.0);
    d->sampleCurve(from, to, values);
    ASSERT_EQ(values.size(), 15000u);
    // The range 2 to 6 is widened by a quarter of its span on each side, to 1 and 7, then divided
    // by xDivisor, which gives 2 to 14.
    EXPECT_DOUBLE_EQ(from, (2.0 - 1.0) / 0.5);
    EXPECT_DOUBLE_EQ(to, (6.0 + 1.0) / 0.5);
    EXPECT_EQ(values.front(), d->evaluate(from));
    // The factor is 1 / 15000, so value 7500 lies at 2 + 7500 * 0.0008 = 8, and the last value is
    // one step short of `to`.
    EXPECT_EQ(values[7500], d->evaluate(from + 7500 * ((to - from) * 6.666666666666667e-05)));

    auto f = makeTable<alut<float, 512>>();
    fillCurve(*f, 300);
    f->build(qv::lutLinear, 0.0f);
    f->sampleCurve(from, to, values);
    ASSERT_EQ(values.size(), 15000u);
    // A float table works out its positions in float, so the expected x must be built the same way
    // to match exactly.
    const float step = (float) (to - from) * 6.666667e-05f;
    EXPECT_EQ(values[1234], (double) f->evaluate(1234.0f * step + (float) from));
}

TEST(AlutInstances, EverySizeTheProgramUsesBuildsAndEvaluates)
{
    // Each table is offered ten points more than n, its capacity, so it is built completely full.
    // x = 1.05 lies midway between the knots 1.0 and 1.1, so the value is interpolated and not
    // just read back.
    auto check = [](auto& t, int n) {
        t.reset();
        for (int i = 0; i < n + 10; ++i)
            t.addPoint(i * 0.1, std::sin(i * 0.1), true);
        EXPECT_EQ(t.pointCount, std::min(n + 10, t.capacity));
        EXPECT_EQ(t.build(qv::lutAkima, 0.0f), qv::lutBuilt);
        EXPECT_NEAR((double) t.evaluate(1.05f), std::sin(1.05), 1e-3);
        EXPECT_EQ(t.knotX.size(), (size_t) t.capacity + 1);
        EXPECT_EQ(t.slopes.size(), (size_t) t.capacity + 5);
    };
    check(*makeTable<alut<double, 42>>(), 41);
    check(*makeTable<alut<float, 50>>(), 49);
    check(*makeTable<alut<double, 50>>(), 49);
    check(*makeTable<alut<float, 256>>(), 255);
    check(*makeTable<alut<double, 256>>(), 255);
    check(*makeTable<alut<float, 512>>(), 511);
    check(*makeTable<alut<double, 512>>(), 511);
}
} // namespace
} // namespace alut_tests
