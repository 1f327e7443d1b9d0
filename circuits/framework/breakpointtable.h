#pragma once

// A breakpoint table: (x, y) pairs of doubles, x either ascending or
// descending, read by piecewise-linear interpolation and held constant beyond
// the first and the last point.
struct breakpointtable
{
    // table holds count (x, y) pairs one after the other: x0, y0, x1, y1, ...
    // A table without pairs answers 0.
    static double lookup (const double* table, int count, double x) noexcept;
};
