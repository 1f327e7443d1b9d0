/*
 * Checks a piecewise-linear lookup over flat x, y pairs, with x rising or falling, against
 * hand-worked values, held ends and degenerate tables.
 */
#include "circuits/framework/breakpointtable.h"

#include <gtest/gtest.h>

#include <cmath>

namespace breakpointtable_tests
{
namespace
{

namespace
{
TEST (BreakpointTable, InterpolatesAndHoldsTheEnds)
{
    // Three points, so the count passed is 3, not the six doubles.
    const double ascending[] = { 0.0, 1.0, 0.5, 3.0, 2.0, -3.0 };
    // At 1.25, halfway from 0.5 to 2.0, y is 3 + 0.5 * (-6) = 0.
    const std::pair<double, double> up[] = {
        { -1.0, 1.0 }, { 0.0, 1.0 }, { 0.25, 2.0 }, { 0.5, 3.0 }, { 1.25, 0.0 }, { 2.0, -3.0 }, { 9.0, -3.0 },
    };
    for (const auto& [x, y] : up)
        EXPECT_DOUBLE_EQ (breakpointtable::lookup (ascending, 3, x), y) << x;

    // The gate-floor table of the engine: x descends.
    const double descending[] = { 1.0, -80.0, 0.44, -24.0, 0.24, -12.0, 0.045, -6.0, 0.0, 0.0 };
    const std::pair<double, double> down[] = {
        { 2.0, -80.0 }, { 1.0, -80.0 }, { 0.72, -52.0 }, { 0.34, -18.0 }, { 0.0, 0.0 }, { -1.0, 0.0 },
    };
    // Inputs such as 0.72 have no exact binary form, hence the tolerance.
    for (const auto& [x, y] : down)
        EXPECT_NEAR (breakpointtable::lookup (descending, 5, x), y, 1e-12) << x;

    const double single[] = { 0.3, 7.0 };
    EXPECT_EQ (breakpointtable::lookup (single, 1, -5.0), 7.0);
    EXPECT_EQ (breakpointtable::lookup (single, 1, 5.0), 7.0);
    EXPECT_EQ (breakpointtable::lookup (ascending, 0, 0.5), 0.0);
    // NaN must give the last point's y, not NaN.
    EXPECT_EQ (breakpointtable::lookup (ascending, 3, std::nan ("")), -3.0);
}
} // namespace
} // namespace
} // namespace breakpointtable_tests
