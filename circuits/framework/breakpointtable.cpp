/*
 * Reads a piecewise-linear curve by scanning it: the first and last x tell which way the table
 * runs, the ends hold their y, and the first segment that reaches x is blended from its two
 * points.
 */
#include "circuits/framework/breakpointtable.h"

double breakpointtable::lookup (const double* table, int count, double x) noexcept
{
    if (table == nullptr || count < 1)
        return 0.0;

    auto px = [table] (int i) { return table[2 * i]; };
    auto py = [table] (int i) { return table[2 * i + 1]; };

    const int last = count - 1;
    const double x0 = px (0);
    const double xl = px (last);

    if (x0 > xl)
    {
        if (x >= x0)
            return py (0);
        if (x <= xl)
            return py (last);
        for (int i = 1; i <= last; ++i)
        {
            if (x >= px (i))
            {
                // The point before failed this test, so the divisor is not zero. Between (4, 10)
                // and (2, 20), x = 3 gives t = 0.5 and 15.
                const double t = (x - px (i)) / (px (i - 1) - px (i));
                return (1.0 - t) * py (i) + t * py (i - 1);
            }
        }
    }
    else
    {
        if (x <= x0)
            return py (0);
        if (x >= xl)
            return py (last);
        for (int i = 1; i <= last; ++i)
        {
            if (x <= px (i))
            {
                const double d = (px (i) - x) / (px (i) - px (i - 1));
                return (1.0 - d) * py (i) + d * py (i - 1);
            }
        }
    }

    // Only a NaN x (or a table whose x column is not monotonic) gets here.
    return py (last);
}
