#include "circuits/framework/spline.h"

#include <cmath>
#include <vector>

void solveTridiagonal(const double* diag, const double* off, const double* rhs, double* out, int m)
{
    if (m <= 0)
        return;
    if (m == 1)
    {
        out[0] = rhs[0] / diag[0];
        return;
    }

    std::vector<double> u(m, 0.0), l(m, 0.0), z(m, 0.0), w(m, 0.0);

    u[0] = diag[0];
    l[0] = off[0] / u[0];
    for (int i = 1; i <= m - 2; ++i)
    {
        u[i] = diag[i] - l[i - 1] * off[i - 1];
        l[i] = off[i] / u[i];
    }
    u[m - 1] = diag[m - 1] - l[m - 2] * off[m - 2];

    z[0] = rhs[0];
    for (int i = 1; i < m; ++i)
        z[i] = rhs[i] - l[i - 1] * z[i - 1];

    for (int i = 0; i < m; ++i)
        w[i] = z[i] / u[i];

    out[m - 1] = w[m - 1];
    for (int i = m - 2; i >= 0; --i)
        out[i] = w[i] - l[i] * out[i + 1];
}

namespace qv
{
namespace
{
// A knot spacing that is zero or not a number contributes nothing to the
// right-hand side instead of poisoning the whole solve.
bool usableSpacing(double h)
{
    return h != 0.0 && !std::isnan(h);
}

bool zeroOrNaN(double v)
{
    return v == 0.0 || std::isnan(v);
}
} // namespace

void fitLinearSegments(const double* x, const double* y, int n, double* b, double* c, double* d)
{
    for (int i = 0; i <= n - 2; ++i)
    {
        // Divide by the knot difference as it stands: no reciprocal, so the
        // chord slope is the correctly rounded quotient.
        b[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
        c[i] = 0.0;
        d[i] = 0.0;
    }
}

void fitNaturalCubic(const double* x, const double* y, int n, double* b, double* c, double* d)
{
    if (n < 2)
        return;

    // cs[i] is half the second derivative at knot i.
    std::vector<double> cs(n, 0.0), diag(n, 0.0), off(n, 0.0), rhs(n, 0.0);
    cs[0] = 0.0;
    cs[n - 1] = 0.0;

    for (int j = 0; j <= n - 3; ++j)
    {
        const double h0 = x[j + 1] - x[j];
        const double h1 = x[j + 2] - x[j + 1];
        off[j] = h1;
        diag[j] = 2.0 * h0 + 2.0 * h1;
        const double s1 = usableSpacing(h1) ? (y[j + 2] - y[j + 1]) / h1 : 0.0;
        const double r0 = usableSpacing(h0) ? 1.0 / h0 : 0.0;
        rhs[j] = 3.0 * (s1 - r0 * (y[j + 1] - y[j]));
    }

    const int m = n - 2;
    if (m == 1)
        cs[1] = rhs[0] / diag[0];
    else if (m >= 2)
        solveTridiagonal(diag.data(), off.data(), rhs.data(), cs.data() + 1, m);

    const double third = 0.3333333333333333;
    for (int i = 0; i <= n - 2; ++i)
    {
        const double h = x[i + 1] - x[i];
        b[i] = (y[i + 1] - y[i]) / h - ((2.0 * cs[i] + cs[i + 1]) * h) * third;
        c[i] = cs[i];
        d[i] = (third / h) * (cs[i + 1] - cs[i]);
    }
}

void fitAkima(const double* x, const double* y, int n, double* slopes, double* b, double* c, double* d)
{
    if (n < 3)
    {
        // The end extension needs two chords; with one chord the only curve
        // that the data supports is that chord.
        fitLinearSegments(x, y, n, b, c, d);
        return;
    }

    // m(k) is chord slope k, stored two places up so that k = -2 ... n fit.
    double* const ms = slopes + 2;
    for (int k = 0; k <= n - 2; ++k)
        ms[k] = (y[k + 1] - y[k]) / (x[k + 1] - x[k]);

    ms[-1] = 2.0 * ms[0] - ms[1];
    ms[-2] = 3.0 * ms[0] - 2.0 * ms[1];
    ms[n - 1] = 2.0 * ms[n - 2] - ms[n - 3];
    ms[n] = 3.0 * ms[n - 2] - 2.0 * ms[n - 3];

    for (int i = 0; i <= n - 2; ++i)
    {
        const double a = std::fabs(ms[i + 1] - ms[i]) + std::fabs(ms[i - 1] - ms[i - 2]);
        if (zeroOrNaN(a))
        {
            // Both neighbourhoods are straight: the segment is its own chord.
            b[i] = ms[i];
            c[i] = 0.0;
            d[i] = 0.0;
            continue;
        }
        const double w = std::fabs(ms[i - 1] - ms[i - 2]) / a;
        const double tl = (1.0 - w) * ms[i - 1] + w * ms[i];

        const double bsum = std::fabs(ms[i + 2] - ms[i + 1]) + std::fabs(ms[i] - ms[i - 1]);
        double tr;
        if (zeroOrNaN(bsum))
            tr = ms[i];
        else
        {
            const double v = std::fabs(ms[i] - ms[i - 1]) / bsum;
            tr = (1.0 - v) * ms[i] + v * ms[i + 1];
        }

        const double h = x[i + 1] - x[i];
        b[i] = tl;
        c[i] = (3.0 * ms[i] - 2.0 * tl - tr) / h;
        d[i] = (tl + tr - 2.0 * ms[i]) / (h * h);
    }
}
} // namespace qv
