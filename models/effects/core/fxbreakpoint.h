#pragma once

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

// A knob curve: piecewise-linear through (x, y) points of strictly
// increasing x, held at its end values outside. The curves are program-wide
// statics, built before any core exists and only read afterwards, so every
// core reads them without a lock.
template <typename T>
class FxBreakpointCurve
{
public:
    using Point = std::pair<T, T>;

    FxBreakpointCurve() = default;

    // The points in the order they are listed (mostly by falling x); the
    // first point listed for an x wins.
    FxBreakpointCurve (std::initializer_list<Point> listed)
    {
        for (const auto& p : listed)
            insert (p.first, p.second);
    }

    // Only while a curve is built. A point whose x is already there is
    // dropped.
    void insert (T x, T y)
    {
        auto at = lowerBound (x);
        if (at != points.end() && ! (at->first > x) && ! (x > at->first))
            return;
        points.insert (at, Point { x, y });
    }

    // Below the first x (or for a NaN) the first y, above the last x the
    // last y, between two points the straight line through them.
    T evaluate (T x) const noexcept
    {
        if (points.empty())
            return T (0);
        const auto p = lowerBound (x);
        if (p == points.end())
            return points.back().second;
        if (p == points.begin())
            return p->second;
        const auto q = p - 1;
        const T t = (p->first - x) / (p->first - q->first);
        return t * q->second + (T (1) - t) * p->second;
    }

    static T evaluate (T x, const FxBreakpointCurve& curve) noexcept { return curve.evaluate (x); }

    const std::vector<Point>& getPoints() const noexcept { return points; }

private:
    // The first point whose x is not smaller than `x` (x > p.x is false,
    // which a NaN never makes true).
    typename std::vector<Point>::const_iterator lowerBound (T x) const noexcept
    {
        return std::partition_point (points.begin(), points.end(), [x] (const Point& p) { return x > p.first; });
    }

    typename std::vector<Point>::iterator lowerBound (T x) noexcept
    {
        return std::partition_point (points.begin(), points.end(), [x] (const Point& p) { return x > p.first; });
    }

    std::vector<Point> points;
};
