/*
 * Requests tapers by type number through getPotTaper and compares the evaluated curves with
 * hand-written points, closed formulas, mirrored partners and privately built tables. Tables come
 * back by reference from a shared cache, so several checks compare addresses rather than values,
 * and tables stay valid and unchanged between requests. The exact comparisons pin rounding as well
 * as shape, while the tolerant ones check the spline between its points. The last test starts
 * threads that meet at a barrier before requesting tables in different orders.
 */
#include "circuits/framework/pottaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace pottaper_tests
{
namespace
{

namespace
{
// One expectation: the taper numbered type must give y at position x. Several rows may name the
// same type.
struct spot
{
    int type;
    double x, y;
};

// Defining points of the tapers (each type passes through all of its own).
const spot definingPoints[] = {
    { 1, 0, 0 },         { 1, 0.5, 0.5 },      { 1, 1, 1 },          { 2, 0.005, 0 },     { 2, 0.995, 1 },
    { 3, 0.05, 0 },      { 3, 0.95, 1 },       { 4, 0.5, 0.3 },      { 5, 0.5, 0.25 },    { 6, 0.5, 0.2 },
    { 7, 0.5, 0.15 },    { 7, 0.25, 0.0495 },  { 8, 0.25, 0.025 },   { 9, 0.5, 0.05 },    { 9, 0.25, 0.0125 },
    { 9, 0.375, 0.018750000000000003 },        { 16, 0.6, 0.75 },    { 16, 0.9, 0.99 },   { 16, 0.1, 0.01 },
    { 17, 0.67, 0.8 },   { 17, 0.33, 0.2 },    { 18, 0.75, 0.85 },   { 18, 0.25, 0.15 },  { 19, 0, 1 },
    { 19, 1, 0 },        { 19, 0.5, 0.3 },     { 22, 0.75, 0.0495 }, { 24, 0.625, 0.018750000000000003 },
    { 31, 0.0625, 0.015 }, { 31, 0.35, 0.18 }, { 31, 0.5, 0.7 },     { 31, 0.575, 0.93 }, { 31, 0.65, 1 },
    { 32, 0.1, 0.06 },   { 32, 0.3, 0.35 },    { 32, 0.65, 0.93 },   { 32, 0.8, 1 },      { 32, 0.9, 1 },
    { 10, 0.0, 0.09 },   { 10, 1.0, 1.0 },     { 15, 0.0, 0.0025 },  { 25, 1.0, 0.09 },   { 25, 0.0, 1.0 },
};

// Finds the extreme by brute force, stepping 1e-4 from one end of the range. The comparison is
// strict, so the first of several equal extremes wins. The position is accurate to about one step,
// which is why callers allow much wider tolerances.
double peakOn(const alut<double, 256>& t, double from, double to, bool highest, double* where = nullptr)
{
    // The start value lies far outside any taper, so the first sample replaces it and sets where.
    // With from above to, the loop does not run, where keeps its old value and this start value is
    // returned.
    double best = highest ? -1e9 : 1e9;
    for (double x = from; x <= to; x += 1e-4)
    {
        const double y = t.evaluate(x);
        if (highest ? y > best : y < best)
        {
            best = y;
            if (where)
                *where = x;
        }
    }
    return best;
}
} // namespace

TEST(PotTaper, EveryTypePassesThroughItsDefiningPoints)
{
    // These rows are literals, independent of the points stored in the tables, so a wrongly
    // entered point shows up here even though its spline would still pass through it.
    for (const auto& p : definingPoints)
        EXPECT_NEAR(getPotTaper(p.type).evaluate(p.x), p.y, 1e-13) << "type " << p.type << " at " << p.x;

    // Starts at 1 because type 0 hands out the table of type 1. The loop then covers the whole
    // cache, including types without a row in definingPoints.
    for (int t = 1; t < qv::potTaperCacheSize; ++t)
    {
        const auto& table = getPotTaper(t);
        for (int k = 0; k < table.pointCount; ++k)
            EXPECT_NEAR(table.evaluate(table.pointX[k]), table.pointY[k], 1e-13) << "type " << t;
    }
}

TEST(PotTaper, ShapesOfTheFamilies)
{
    // Linear tapers, the unnamed types included, are straight lines on [0, 1].
    for (int t : { 1, 33, 36, 39 })
        for (double x = 0.0; x <= 1.0; x += 0.01)
            EXPECT_NEAR(getPotTaper(t).evaluate(x), x, 1e-15) << t;

    // Log tapers: h^2 up to 0, about h at the middle, 1 from 1 on.
    const double mids[6] = { 0.3, 0.25, 0.2, 0.15, 0.1, 0.05 };
    for (int k = 0; k < 6; ++k)
    {
        // The rule being checked is h^(2 * (1 - x)) between 0 and 1. For type 14, h is 0.1: x = 0
        // gives 0.01, x = 0.5 gives 0.1 and x = 0.3 gives 0.1^1.4, about 0.0398.
        const auto& log = getPotTaper(10 + k);
        // Positions slightly outside [0, 1] must already be flat, so the table needs points beyond
        // both ends to stop the spline from bending there.
        EXPECT_NEAR(log.evaluate(-0.05), mids[k] * mids[k], 1e-9);
        EXPECT_NEAR(log.evaluate(0.5), mids[k], 1e-3 * mids[k]);
        EXPECT_NEAR(log.evaluate(1.05), 1.0, 1e-9);
        EXPECT_NEAR(log.evaluate(0.3), std::pow(mids[k], 2.0 * 0.7), 2e-3);
    }

    // The slightly overshooting tapers keep their overshoot; callers clamp.
    double where = 0.0;
    // Each call overwrites where, so the position has to be checked before the next search. The
    // dip near 0.029 and the peak near 0.971 are mirror images, as 1 - 0.029 = 0.971.
    EXPECT_NEAR(peakOn(getPotTaper(3), 0.0, 0.1, false, &where), -0.001, 3e-4);
    EXPECT_NEAR(where, 0.029, 5e-3);
    EXPECT_NEAR(peakOn(getPotTaper(3), 0.9, 1.0, true, &where), 1.001, 3e-4);
    EXPECT_NEAR(where, 0.971, 5e-3);
    EXPECT_NEAR(peakOn(getPotTaper(31), 0.65, 1.0, true, &where), 1.005, 1.5e-3);
    EXPECT_NEAR(where, 0.8, 0.03);
    // Type 2 is pinned at 0.005 and 0.995; between them the natural spline
    // makes a gentle S (0.154 at a quarter turn), rising and point-symmetric.
    const auto& lin99 = getPotTaper(2);
    EXPECT_NEAR(lin99.evaluate(0.25), 0.154359, 1e-6);
    double last = lin99.evaluate(0.005);
    for (double x = 0.015; x <= 0.995; x += 0.01)
    {
        const double y = lin99.evaluate(x);
        EXPECT_GT(y, last);
        // Point symmetry about (0.5, 0.5): the 0.154359 at 0.25 goes with 0.845641 at 0.75.
        EXPECT_NEAR(y, 1.0 - lin99.evaluate(1.0 - x), 1e-12);
        last = y;
    }
}

TEST(PotTaper, MirroredTypesAreTheirPartnersReflected)
{
    // Pairs 19 to 24 with 4 to 9 and 25 to 30 with 10 to 15. For k = 3, type 22 at 0.75 must equal
    // type 7 at 0.25, which is the 0.0495 listed for both in definingPoints.
    for (int k = 0; k < 6; ++k)
        for (double x = 0.0; x <= 1.0; x += 0.0125)
        {
            EXPECT_NEAR(getPotTaper(19 + k).evaluate(x), getPotTaper(4 + k).evaluate(1.0 - x), 1e-12) << k;
            EXPECT_NEAR(getPotTaper(25 + k).evaluate(x), getPotTaper(10 + k).evaluate(1.0 - x), 1e-12) << k;
        }
}

TEST(PotTaper, ExponentialRulePoints)
{
    // The points run from -0.1 in steps of 0.025, so the 48th lies at -0.1 + 47 * 0.025 = 1.075.
    const auto& log = getPotTaper(12);
    ASSERT_EQ(log.pointCount, 48);
    EXPECT_EQ(log.pointX[0], -0.1);
    // This is the residue of adding the step four times. Computing -0.1 + 4 * 0.025 directly gives
    // exactly 0 and would fail, so the comparison fixes how the positions are accumulated.
    EXPECT_EQ(log.pointX[4], -6.938893903907228e-18);
    EXPECT_EQ(log.pointX[47], 1.0750000000000002);
    EXPECT_EQ(log.pointY[0], std::exp(std::log(0.2) * 2.0));
    EXPECT_EQ(log.pointY[47], 1.0);

    const auto& inv = getPotTaper(27);
    ASSERT_EQ(inv.pointCount, 48);
    // Reflection swaps the ends: 1 - 1.075 gives the lower limit and 1 - (-0.1) the upper one,
    // with the rounding of the source points carried along.
    EXPECT_EQ(inv.xMin, -0.07500000000000018);
    EXPECT_EQ(inv.xMax, 1.1);
    EXPECT_EQ(getPotTaper(4).pointCount, 3);
    EXPECT_EQ(getPotTaper(9).pointCount, 5);
    EXPECT_EQ(getPotTaper(31).pointCount, 14);
}

TEST(PotTaper, TypeNumbersAndTheCache)
{
    EXPECT_EQ(&getPotTaper(0), &getPotTaper(1));
    // Only the low eight bits of the number count: 260 = 256 + 4 selects type 4, and -256 + 7
    // selects type 7.
    EXPECT_EQ(&getPotTaper(260), &getPotTaper(4));
    EXPECT_EQ(&getPotTaper(256 + 31), &getPotTaper(31));
    EXPECT_EQ(&getPotTaper(-256 + 7), &getPotTaper(7));
    // Type 33 draws the same straight line as type 1 but keeps a table of its own; equal curves
    // are not merged inside the cache.
    EXPECT_NE(&getPotTaper(33), &getPotTaper(1));
    EXPECT_NE(&getPotTaper(34), &getPotTaper(33));
    EXPECT_EQ(&getPotTaper(40), &getPotTaper(1)); // outside the cache: linear
    EXPECT_EQ(&getPotTaper(255), &getPotTaper(1));

    const auto& t = getPotTaper(17);
    std::vector<double> before;
    for (double x = 0.0; x <= 1.0; x += 0.1)
        before.push_back(t.evaluate(x));
    const auto& again = getPotTaper(17);
    EXPECT_EQ(&again, &t);
    size_t i = 0;
    // Both loops add up x in the same way, so they visit identical positions and i stays within
    // before.
    for (double x = 0.0; x <= 1.0; x += 0.1)
        EXPECT_EQ(again.evaluate(x), before[i++]);

    EXPECT_STREQ(qv::getPotTaperName(0), "Fixed value resistor");
    EXPECT_STREQ(qv::getPotTaperName(16), "S-curve strong");
    EXPECT_STREQ(qv::getPotTaperName(30), "Inv Log HV = 5%");
    EXPECT_STREQ(qv::getPotTaperName(32), "Dnlop Hot Potz II (b)");
    EXPECT_STREQ(qv::getPotTaperName(33), "");
}

// Many threads asking for the same types at once must each get the one,
// complete table; checked against tables built privately.
TEST(PotTaper, ConcurrentFirstRequestsSeeCompleteTables)
{
    constexpr int threadCount = 8;
    std::vector<std::unique_ptr<alut<double, 256>>> reference;
    for (int t = 0; t < qv::potTaperCacheSize; ++t)
    {
        // Built before any thread starts and only read afterwards, so the threads can share these
        // tables without a lock.
        reference.push_back(std::make_unique<alut<double, 256>>());
        // Slot 0 gets the curve of type 1, matching what getPotTaper(0) returns.
        qv::buildPotTaper(*reference.back(), t == 0 ? 1 : t);
    }

    std::atomic<int> ready { 0 };
    std::atomic<int> mismatches { 0 };
    // One row per thread and one column per type. A thread writes only its own row, and the rows
    // are read after the joins, so plain pointers are enough.
    std::vector<const alut<double, 256>*> seen((size_t) threadCount * qv::potTaperCacheSize);
    std::vector<std::thread> threads;
    for (int th = 0; th < threadCount; ++th)
        threads.emplace_back([&, th] {
            ready.fetch_add(1);
            // Holds each thread until all eight have arrived, so that their requests overlap
            // instead of running one after another.
            while (ready.load() < threadCount)
                std::this_thread::yield();
            for (int i = 0; i < qv::potTaperCacheSize; ++i)
            {
                // Steps of 7 reach each type once as long as the cache size is no multiple of 7.
                // Thread 2, for example, begins with types 6, 13 and 20.
                const int type = (i * 7 + th * 3) % qv::potTaperCacheSize; // a different order per thread
                const auto& table = getPotTaper(type);
                seen[(size_t) (th * qv::potTaperCacheSize + type)] = &table;
                const auto& ref = *reference[(size_t) type];
                if (table.pointCount != ref.pointCount)
                    mismatches.fetch_add(1);
                // Exact comparison works because both tables come from the same deterministic
                // construction; a half-filled table would differ in its count or its values.
                for (double x = -0.1; x <= 1.1; x += 0.01)
                    if (table.evaluate(x) != ref.evaluate(x))
                        mismatches.fetch_add(1);
            }
        });
    for (auto& t : threads)
        t.join();

    EXPECT_EQ(mismatches.load(), 0);
    // Row 0 serves as the reference: the other threads must have received the same address for a
    // type, not merely an equal table.
    for (int type = 0; type < qv::potTaperCacheSize; ++type)
        for (int th = 1; th < threadCount; ++th)
            EXPECT_EQ(seen[(size_t) (th * qv::potTaperCacheSize + type)], seen[(size_t) type]);
}
} // namespace
} // namespace pottaper_tests
