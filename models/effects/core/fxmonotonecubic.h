#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// Curves that are known only by a few measured samples are generated once,
// at load time, through this interpolant: the stored waveshaper curves and
// the compander and modulation tables of the delay models.
//
// A monotone piecewise cubic through (x, y) points with increasing x
// (Fritsch and Carlson, with the weighted harmonic slopes of Fritsch and
// Butland): between two points it never leaves their range, so a monotone
// data set gives a monotone curve. Held at the end values outside.
class FxMonotoneCubic
{
public:
    FxMonotoneCubic (std::vector<double> px, std::vector<double> py)
        : x (std::move (px)), y (std::move (py)), m (x.size(), 0.0)
    {
        const std::size_t n = x.size();
        if (n < 2)
            return;
        std::vector<double> h (n - 1), d (n - 1);
        for (std::size_t k = 0; k + 1 < n; ++k)
        {
            h[k] = x[k + 1] - x[k];
            d[k] = (y[k + 1] - y[k]) / h[k];
        }
        if (n == 2)
        {
            m[0] = m[1] = d[0];
            return;
        }
        for (std::size_t k = 1; k + 1 < n; ++k)
        {
            if (d[k - 1] * d[k] <= 0.0)
                m[k] = 0.0;
            else
            {
                const double w1 = 2.0 * h[k] + h[k - 1];
                const double w2 = h[k] + 2.0 * h[k - 1];
                m[k] = (w1 + w2) / (w1 / d[k - 1] + w2 / d[k]);
            }
        }
        m[0] = endSlope (h[0], h[1], d[0], d[1]);
        m[n - 1] = endSlope (h[n - 2], h[n - 3], d[n - 2], d[n - 3]);
    }

    double operator() (double u) const
    {
        const std::size_t n = x.size();
        if (n == 1 || u <= x.front())
            return y.front();
        if (u >= x.back())
            return y.back();
        const std::size_t k = static_cast<std::size_t> (std::upper_bound (x.begin(), x.end(), u) - x.begin()) - 1;
        const double hk = x[k + 1] - x[k];
        const double t = (u - x[k]) / hk;
        const double t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * hk * m[k]
             + (-2 * t3 + 3 * t2) * y[k + 1] + (t3 - t2) * hk * m[k + 1];
    }

private:
    // The three-point end slope, limited so that the end interval stays
    // monotone.
    static double endSlope (double h0, double h1, double d0, double d1)
    {
        double s = ((2.0 * h0 + h1) * d0 - h0 * d1) / (h0 + h1);
        if (s * d0 <= 0.0)
            s = 0.0;
        else if (d0 * d1 <= 0.0 && std::abs (s) > 3.0 * std::abs (d0))
            s = 3.0 * d0;
        return s;
    }

    std::vector<double> x, y, m;
};
