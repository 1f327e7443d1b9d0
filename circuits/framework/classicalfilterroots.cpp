// Polynomial root finder of the classical filter design.
//
// Quartics and lower are solved in closed form (Ferrari's quartic is factored
// into two real quadratics, which band-pass and notch splitting rely on).
// Higher degrees peel off real quadratic factors by Bairstow's iteration from
// a table of starting points, falling back to real linear factors, and every
// factor is finally polished against the undeflated polynomial. Every loop has
// a fixed bound; a search that runs out of starts reports it in `converged`.
// All working storage lives on the caller's stack, so concurrent calls are safe.

#include "circuits/framework/classicalfilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using cd = std::complex<double>;

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr int kMaxDegree = qv::kClassicalMaxRoots;
constexpr int kIterationsPerStart = 60;
constexpr int kPolishIterations = 8;

// Starting angles (degrees) for the quadratic-factor search. Only 0..180 are
// needed: a real polynomial's roots come in conjugate pairs.
constexpr int kStartAngles = 180;
constexpr std::array<double, kStartAngles> makeStartAngles()
{
    std::array<double, kStartAngles> table{};
    const int first[] = { 45, 135, 0, 90, 15, 30, 60, 75 };
    bool used[181] = {};
    int filled = 0;
    for (int a : first)
    {
        table[filled++] = a;
        used[a] = true;
    }
    const int steps[] = { 15, 5, 1 };
    for (int step : steps)
        for (int a = 0; a <= 180 && filled < kStartAngles; a += step)
            if (!used[a])
            {
                used[a] = true;
                table[filled++] = a;
            }
    return table;
}
constexpr std::array<double, kStartAngles> kAngleTable = makeStartAngles();
constexpr double kStartRadii[] = { 0.5, 1.0, 0.25, 2.0 };

struct Factor
{
    int order;  // 2: x^2 + u x + v, 1: x + u
    double u;
    double v;
};

struct FactorList
{
    std::array<Factor, kMaxDegree> items{};
    int count = 0;
    void add(int order, double u, double v) { items[count++] = Factor{ order, u, v }; }
};

// Roots of x^2 + b x + c: real ones in ascending order, a complex pair with
// the positive imaginary part first.
void quadraticRoots(double b, double c, cd* out)
{
    const double disc = b * b - 4.0 * c;
    if (disc >= 0.0)
    {
        const double sq = std::sqrt(disc);
        const double q = -0.5 * (b + std::copysign(sq, b));
        double x1 = q;
        double x2 = q != 0.0 ? c / q : 0.0;
        if (x1 > x2)
            std::swap(x1, x2);
        out[0] = cd(x1, 0.0);
        out[1] = cd(x2, 0.0);
    }
    else
    {
        const double re = -0.5 * b;
        const double im = 0.5 * std::sqrt(-disc);
        out[0] = cd(re, im);
        out[1] = cd(re, -im);
    }
}

// Remainder of a (degree n, descending) divided by x^2 + u x + v, written as
// c x + d; the quotient (degree n - 2) goes to q when q is given.
void divideQuadratic(const double* a, int n, double u, double v, double* q, double& c, double& d)
{
    double qm2 = 0.0; // q[k - 2]
    double qm1 = 0.0; // q[k - 1]
    for (int k = 0; k <= n - 2; ++k)
    {
        const double qk = a[k] - u * qm1 - v * qm2;
        if (q != nullptr)
            q[k] = qk;
        qm2 = qm1;
        qm1 = qk;
    }
    c = a[n - 1] - u * qm1 - v * qm2;
    d = a[n] - v * qm1;
}

// Size of the remainder of a division by x^2 + u x + v relative to the
// size of the polynomial's terms at the factor's root magnitude.
double quadraticResidual(const double* a, int n, double u, double v)
{
    double c = 0.0, d = 0.0;
    divideQuadratic(a, n, u, v, nullptr, c, d);
    const double rho = std::sqrt(std::abs(v));
    double bound = 0.0;
    for (int k = 0; k <= n; ++k)
        bound = bound * rho + std::abs(a[k]);
    const double resid = std::abs(c) * rho + std::abs(d);
    if (!std::isfinite(resid) || !std::isfinite(bound))
        return std::numeric_limits<double>::infinity();
    return bound > 0.0 ? resid / bound : resid;
}

// One Bairstow step for the factor x^2 + u x + v of a (degree n >= 3).
bool bairstowStep(const double* a, int n, double& u, double& v)
{
    std::array<double, kMaxDegree + 1> q{};
    double c = 0.0, d = 0.0, g = 0.0, h = 0.0;
    divideQuadratic(a, n, u, v, q.data(), c, d);
    divideQuadratic(q.data(), n - 2, u, v, nullptr, g, h);
    const double det = v * g * g + h * (h - u * g);
    if (det == 0.0 || !std::isfinite(det))
        return false;
    const double du = (-h * c + g * d) / det;
    const double dv = (-g * v * c + (g * u - h) * d) / det;
    if (!std::isfinite(du) || !std::isfinite(dv))
        return false;
    u -= du;
    v -= dv;
    return true;
}

double convergedResidual(int n) { return 16.0 * (n + 1) * kEps; }

// Searches a real quadratic factor of the monic, scaled polynomial a (degree
// n > 4). Every start gets a bounded number of steps.
bool findQuadraticFactor(const double* a, int n, double& uOut, double& vOut)
{
    const double limit = convergedResidual(n);
    for (double radius : kStartRadii)
        for (double angle : kAngleTable)
        {
            const double th = angle * (3.14159265358979323846 / 180.0);
            double u = -2.0 * radius * std::cos(th);
            double v = radius * radius;
            for (int it = 0; it < kIterationsPerStart; ++it)
            {
                if (quadraticResidual(a, n, u, v) <= limit)
                {
                    uOut = u;
                    vOut = v;
                    return true;
                }
                if (!bairstowStep(a, n, u, v))
                    break;
            }
            if (quadraticResidual(a, n, u, v) <= limit)
            {
                uOut = u;
                vOut = v;
                return true;
            }
        }
    return false;
}

// Value of a (degree n) at a real x, its derivative and the size of its terms.
void evaluateReal(const double* a, int n, double x, double& p, double& dp, double& bound)
{
    p = a[0];
    dp = 0.0;
    bound = std::abs(a[0]);
    const double ax = std::abs(x);
    for (int k = 1; k <= n; ++k)
    {
        dp = dp * x + p;
        p = p * x + a[k];
        bound = bound * ax + std::abs(a[k]);
    }
}

bool findLinearFactor(const double* a, int n, double& rootOut)
{
    const double limit = convergedResidual(n);
    const double starts[] = { 0.5, -0.5, 1.0, -1.0, 0.25, -0.25, 2.0, -2.0, 0.0, 4.0, -4.0 };
    for (double x : starts)
        for (int it = 0; it < kIterationsPerStart; ++it)
        {
            double p = 0.0, dp = 0.0, bound = 0.0;
            evaluateReal(a, n, x, p, dp, bound);
            if (!std::isfinite(p) || !std::isfinite(dp))
                break;
            if (std::abs(p) <= limit * bound)
            {
                rootOut = x;
                return true;
            }
            if (dp == 0.0)
                break;
            x -= p / dp;
        }
    return false;
}

// Divides a (degree n) by x - r in place; the quotient has degree n - 1.
void deflateLinear(double* a, int n, double r)
{
    for (int k = 1; k < n; ++k)
        a[k] += r * a[k - 1];
}

// Real roots of the monic cubic y^3 + A y^2 + B y + C (unscaled); returns
// how many of out[] are real, the rest being a conjugate pair.
int cubicRoots(double A, double B, double C, cd* out)
{
    if (C == 0.0)
    {
        cd q[2];
        quadraticRoots(A, B, q);
        out[0] = 0.0;
        if (q[0].imag() == 0.0)
        {
            out[1] = q[0];
            out[2] = q[1];
            return 3;
        }
        out[1] = q[0];
        out[2] = q[1];
        return 1;
    }
    // Scale the variable so that the constant has magnitude 1.
    const double s = std::cbrt(std::abs(C));
    const double a = A / s;
    const double b = B / (s * s);
    const double c = C / (s * s * s);
    auto f = [&](double y) { return ((y + a) * y + b) * y + c; };
    auto df = [&](double y) { return (3.0 * y + 2.0 * a) * y + b; };
    auto polish = [&](double y) {
        for (int it = 0; it < 4; ++it)
        {
            const double d = df(y);
            if (d == 0.0)
                break;
            const double next = y - f(y) / d;
            if (!(std::abs(f(next)) < std::abs(f(y))))
                break;
            y = next;
        }
        return y;
    };

    const double p = b - a * a / 3.0;
    const double q = 2.0 * a * a * a / 27.0 - a * b / 3.0 + c;
    const double disc = 0.25 * q * q + p * p * p / 27.0;
    if (disc > 0.0)
    {
        const double big = -std::copysign(std::cbrt(0.5 * std::abs(q) + std::sqrt(disc)), q);
        const double small = big != 0.0 ? -p / (3.0 * big) : 0.0;
        const double y0 = polish(big + small - a / 3.0);
        // Deflate to y^2 + e y + g.
        const double e = a + y0;
        const double g = std::abs(y0) > 1.0 ? -c / y0 : b + y0 * e;
        cd qr[2];
        quadraticRoots(e, g, qr);
        out[0] = cd(y0 * s, 0.0);
        out[1] = qr[0] * s;
        out[2] = qr[1] * s;
        return qr[0].imag() == 0.0 ? 3 : 1;
    }
    double y[3];
    if (p == 0.0)
    {
        y[0] = y[1] = y[2] = -a / 3.0;
    }
    else
    {
        const double r = 2.0 * std::sqrt(-p / 3.0);
        const double arg = std::clamp(3.0 * q / (2.0 * p) * std::sqrt(-3.0 / p), -1.0, 1.0);
        const double phi = std::acos(arg) / 3.0;
        for (int k = 0; k < 3; ++k)
            y[k] = polish(r * std::cos(phi - 2.0 * 3.14159265358979323846 * k / 3.0) - a / 3.0);
    }
    std::sort(y, y + 3);
    for (int k = 0; k < 3; ++k)
        out[k] = cd(y[k] * s, 0.0);
    return 3;
}

// Residual of (x^2 + p1 x + q1)(x^2 + p2 x + q2) against x^4 + a x^3 + b x^2 + c x + d.
double quarticFactorResidual(const double* f, double a, double b, double c, double d)
{
    const double r1 = f[0] + f[2] - a;
    const double r2 = f[1] + f[3] + f[0] * f[2] - b;
    const double r3 = f[0] * f[3] + f[2] * f[1] - c;
    const double r4 = f[1] * f[3] - d;
    const double r = std::abs(r1) + std::abs(r2) + std::abs(r3) + std::abs(r4);
    return std::isfinite(r) ? r : std::numeric_limits<double>::infinity();
}

// Newton's method on the coefficient equations of the two-quadratic split.
void polishQuarticFactors(double* f, double a, double b, double c, double d)
{
    double best = quarticFactorResidual(f, a, b, c, d);
    for (int it = 0; it < kPolishIterations && best > 0.0; ++it)
    {
        const double p1 = f[0], q1 = f[1], p2 = f[2], q2 = f[3];
        double m[4][5] = {
            { 1.0, 0.0, 1.0, 0.0, -(p1 + p2 - a) },
            { p2, 1.0, p1, 1.0, -(q1 + q2 + p1 * p2 - b) },
            { q2, p2, q1, p1, -(p1 * q2 + p2 * q1 - c) },
            { 0.0, q2, 0.0, q1, -(q1 * q2 - d) },
        };
        bool singular = false;
        for (int col = 0; col < 4 && !singular; ++col)
        {
            int pivot = col;
            for (int row = col + 1; row < 4; ++row)
                if (std::abs(m[row][col]) > std::abs(m[pivot][col]))
                    pivot = row;
            if (m[pivot][col] == 0.0)
            {
                singular = true;
                break;
            }
            for (int k = 0; k < 5; ++k)
                std::swap(m[col][k], m[pivot][k]);
            for (int row = col + 1; row < 4; ++row)
            {
                const double factor = m[row][col] / m[col][col];
                for (int k = col; k < 5; ++k)
                    m[row][k] -= factor * m[col][k];
            }
        }
        if (singular)
            return;
        double step[4];
        for (int row = 3; row >= 0; --row)
        {
            double sum = m[row][4];
            for (int k = row + 1; k < 4; ++k)
                sum -= m[row][k] * step[k];
            step[row] = sum / m[row][row];
        }
        double trial[4];
        for (int k = 0; k < 4; ++k)
            trial[k] = f[k] + step[k];
        const double r = quarticFactorResidual(trial, a, b, c, d);
        if (!(r < best))
            return;
        best = r;
        std::copy(trial, trial + 4, f);
    }
}

// Splits the monic quartic x^4 + A x^3 + B x^2 + C x + D into two real
// quadratic factors f = {p1, q1, p2, q2}.
void quarticFactors(double A, double B, double C, double D, double* f)
{
    if (D == 0.0)
    {
        // x (x^3 + A x^2 + B x + C): pair the root 0 with a real cubic root.
        cd r[3];
        cubicRoots(A, B, C, r);
        const double real = r[0].real();
        f[0] = -real;
        f[1] = 0.0;
        f[2] = -(r[1] + r[2]).real();
        f[3] = (r[1] * r[2]).real();
        return;
    }
    const double s = std::sqrt(std::sqrt(std::abs(D)));
    const double a = A / s;
    const double b = B / (s * s);
    const double c = C / (s * s * s);
    const double d = D / (s * s * s * s);

    // Depressed quartic z^4 + P z^2 + Q z + R with y = z - a/4.
    const double P = b - 3.0 * a * a / 8.0;
    const double Q = c - a * b / 2.0 + a * a * a / 8.0;
    const double R = d - a * c / 4.0 + a * a * b / 16.0 - 3.0 * a * a * a * a / 256.0;

    auto undepress = [a](double alpha, double beta, double* out) {
        out[0] = alpha + a / 2.0;
        out[1] = beta + alpha * a / 4.0 + a * a / 16.0;
    };

    double best[4] = { 0.0, 0.0, 0.0, 0.0 };
    double bestResidual = std::numeric_limits<double>::infinity();
    auto consider = [&](double* cand) {
        polishQuarticFactors(cand, a, b, c, d);
        const double r = quarticFactorResidual(cand, a, b, c, d);
        if (r < bestResidual)
        {
            bestResidual = r;
            std::copy(cand, cand + 4, best);
        }
    };

    // Ferrari: resolvent m^3 + P m^2 + (P^2/4 - R) m - Q^2/8 = 0, largest root.
    cd res[3];
    const int realCount = cubicRoots(P, 0.25 * P * P - R, -0.125 * Q * Q, res);
    double m = res[0].real();
    for (int k = 1; k < realCount; ++k)
        m = std::max(m, res[k].real());
    if (m > 0.0)
    {
        const double sigma = std::sqrt(2.0 * m);
        double cand[4];
        undepress(-sigma, 0.5 * P + m + Q / (2.0 * sigma), cand);
        undepress(sigma, 0.5 * P + m - Q / (2.0 * sigma), cand + 2);
        consider(cand);
    }
    // Biquadratic form, exact when Q = 0 and a fallback when m vanishes.
    {
        const double disc = P * P - 4.0 * R;
        double cand[4];
        if (disc >= 0.0)
        {
            const double sq = std::sqrt(disc);
            const double u1 = -0.5 * (P + std::copysign(sq, P));
            const double u2 = u1 != 0.0 ? R / u1 : 0.0;
            undepress(0.0, -u1, cand);
            undepress(0.0, -u2, cand + 2);
        }
        else
        {
            const double root = std::sqrt(R);
            const double sigma = std::sqrt(std::max(0.0, 2.0 * root - P));
            undepress(-sigma, root, cand);
            undepress(sigma, root, cand + 2);
        }
        consider(cand);
    }
    f[0] = best[0] * s;
    f[1] = best[1] * s * s;
    f[2] = best[2] * s;
    f[3] = best[3] * s * s;
}

bool allFinite(const double* c, int count)
{
    for (int k = 0; k < count; ++k)
        if (!std::isfinite(c[k]))
            return false;
    return true;
}

// Closed-form factors of a monic polynomial of degree 1 to 4.
void closedFormFactors(const double* a, int n, FactorList& factors)
{
    switch (n)
    {
    case 1:
        factors.add(1, a[1], 0.0);
        break;
    case 2:
        factors.add(2, a[1], a[2]);
        break;
    case 3:
    {
        cd r[3];
        const int reals = cubicRoots(a[1], a[2], a[3], r);
        factors.add(1, -r[0].real(), 0.0);
        if (reals == 3)
        {
            factors.add(1, -r[1].real(), 0.0);
            factors.add(1, -r[2].real(), 0.0);
        }
        else
            factors.add(2, -2.0 * r[1].real(), std::norm(r[1]));
        break;
    }
    case 4:
    {
        double f[4];
        quarticFactors(a[1], a[2], a[3], a[4], f);
        factors.add(2, f[0], f[1]);
        factors.add(2, f[2], f[3]);
        break;
    }
    default:
        break;
    }
}

void polishFactor(const double* a, int n, Factor& factor)
{
    if (factor.order == 2 && n >= 3)
    {
        double best = quadraticResidual(a, n, factor.u, factor.v);
        double u = factor.u, v = factor.v;
        for (int it = 0; it < kPolishIterations && best > 0.0; ++it)
        {
            double nu = u, nv = v;
            if (!bairstowStep(a, n, nu, nv))
                break;
            // Only a local refinement: a large move means the iteration is
            // heading for a neighbouring factor.
            if (std::abs(nu - factor.u) + std::abs(nv - factor.v)
                > 1e-3 * (1.0 + std::abs(factor.u) + std::abs(factor.v)))
                break;
            const double r = quadraticResidual(a, n, nu, nv);
            if (!(r < best))
                break;
            best = r;
            u = nu;
            v = nv;
        }
        factor.u = u;
        factor.v = v;
    }
    else if (factor.order == 1 && n >= 2)
    {
        double x = -factor.u;
        double p = 0.0, dp = 0.0, bound = 0.0;
        evaluateReal(a, n, x, p, dp, bound);
        double best = std::abs(p);
        for (int it = 0; it < kPolishIterations && best > 0.0 && dp != 0.0; ++it)
        {
            const double nx = x - p / dp;
            if (std::abs(nx - x) > 1e-3 * (1.0 + std::abs(x)))
                break;
            double np = 0.0, ndp = 0.0;
            evaluateReal(a, n, nx, np, ndp, bound);
            if (!(std::abs(np) < best))
                break;
            best = std::abs(np);
            x = nx;
            p = np;
            dp = ndp;
        }
        factor.u = -x;
    }
}

qv::PolynomialRoots solveRoots(int32_t degree, const double* coefficients)
{
    qv::PolynomialRoots result;
    if (degree < 1 || degree > kMaxDegree || coefficients == nullptr)
    {
        result.converged = degree == 0;
        return result;
    }
    if (!allFinite(coefficients, degree + 1))
    {
        result.converged = false;
        return result;
    }

    std::array<double, kMaxDegree + 1> a{};
    int first = 0;
    while (first <= degree && coefficients[first] == 0.0)
        ++first;
    int n = degree - first;
    if (first > degree)
    {
        result.converged = false; // the zero polynomial has no defined roots
        return result;
    }
    for (int k = 0; k <= n; ++k)
        a[k] = coefficients[first + k];

    int zeroRoots = 0;
    while (n > 0 && std::abs(a[n]) <= 1e-30 * std::abs(a[n - 1]))
    {
        --n;
        ++zeroRoots;
    }

    for (int k = n; k >= 0; --k)
        a[k] /= a[0];

    // Even polynomials (the Gaussian, optimum-L and inverse Chebyshev ones) are
    // solved in t = x^2: half the degree, and the search no longer has to keep
    // the odd coefficients at zero, which costs several digits at high orders.
    if (n > 4 && (n % 2) == 0)
    {
        bool even = true;
        for (int k = 1; k <= n && even; k += 2)
            even = a[k] == 0.0;
        if (even)
        {
            std::array<double, kMaxDegree / 2 + 1> half{};
            for (int k = 0; k <= n / 2; ++k)
                half[k] = a[2 * k];
            const qv::PolynomialRoots t = solveRoots(n / 2, half.data());
            result.converged = t.converged;
            int out = 0;
            int realCount = 0;
            std::array<double, kMaxDegree> reals{};
            for (int k = 0; k < t.count; ++k)
            {
                const cd tk = t.roots[k];
                if (tk.imag() == 0.0 && tk.real() >= 0.0)
                {
                    // +-sqrt(t): a real pair.
                    const double r = std::sqrt(tk.real());
                    reals[realCount++] = -r;
                    reals[realCount++] = r;
                }
                else if (tk.imag() == 0.0)
                {
                    const double r = std::sqrt(-tk.real());
                    result.roots[out++] = cd(0.0, r);
                    result.roots[out++] = cd(0.0, -r);
                }
                else if (k + 1 < t.count && tk.imag() > 0.0)
                {
                    // t and its conjugate (stored next) give the pairs
                    // {sqrt t, conj sqrt t} and {-sqrt t, -conj sqrt t}.
                    const cd r = std::sqrt(tk);
                    result.roots[out++] = r;
                    result.roots[out++] = std::conj(r);
                    result.roots[out++] = -r;
                    result.roots[out++] = -std::conj(r);
                    ++k;
                }
                else
                {
                    const cd r = std::sqrt(tk);
                    result.roots[out++] = r;
                    result.roots[out++] = -r;
                }
            }
            for (int k = 0; k < realCount; ++k)
                result.roots[out++] = cd(reals[k], 0.0);
            for (int k = 0; k < zeroRoots; ++k)
                result.roots[out++] = cd(0.0, 0.0);
            result.count = out;
            return result;
        }
    }

    // Scale the variable by the power of two nearest to the geometric mean of
    // the root magnitudes; the roots then gather around the unit circle, where
    // the start table lies. A power of two keeps the scaled coefficients exact.
    int scaleExponent = 0;
    if (n > 0)
    {
        const double logRho = std::log2(std::abs(a[n])) / n;
        if (std::isfinite(logRho))
            scaleExponent = static_cast<int>(std::lround(logRho));
        std::array<double, kMaxDegree + 1> scaled{};
        bool ok = true;
        for (int k = 0; k <= n && ok; ++k)
        {
            scaled[k] = std::ldexp(a[k], -k * scaleExponent);
            ok = std::isfinite(scaled[k]) && (scaled[k] != 0.0) == (a[k] != 0.0);
        }
        if (ok)
            a = scaled;
        else
            scaleExponent = 0;
    }
    const double rho = std::ldexp(1.0, scaleExponent);

    const std::array<double, kMaxDegree + 1> original = a;
    const int originalDegree = n;
    FactorList factors;

    while (n > 4)
    {
        double u = 0.0, v = 0.0;
        if (findQuadraticFactor(a.data(), n, u, v))
        {
            std::array<double, kMaxDegree + 1> q{};
            double c = 0.0, d = 0.0;
            divideQuadratic(a.data(), n, u, v, q.data(), c, d);
            for (int k = 0; k <= n - 2; ++k)
                a[k] = q[k];
            n -= 2;
            factors.add(2, u, v);
            continue;
        }
        double r = 0.0;
        if (findLinearFactor(a.data(), n, r))
        {
            deflateLinear(a.data(), n, r);
            --n;
            factors.add(1, -r, 0.0);
            continue;
        }
        result.converged = false;
        break;
    }
    if (n <= 4)
        closedFormFactors(a.data(), n, factors);

    for (int k = 0; k < factors.count; ++k)
        polishFactor(original.data(), originalDegree, factors.items[k]);

    // Complex pairs first, then the real roots, so that every two neighbours
    // from the start form a real quadratic.
    int out = 0;
    int realCount = 0;
    std::array<double, kMaxDegree> reals{};
    for (int k = 0; k < factors.count; ++k)
    {
        const Factor& f = factors.items[k];
        if (f.order == 1)
        {
            reals[realCount++] = -f.u * rho;
            continue;
        }
        cd r[2];
        quadraticRoots(f.u, f.v, r);
        if (r[0].imag() == 0.0)
        {
            reals[realCount++] = r[0].real() * rho;
            reals[realCount++] = r[1].real() * rho;
        }
        else
        {
            result.roots[out++] = r[0] * rho;
            result.roots[out++] = r[1] * rho;
        }
    }
    for (int k = 0; k < realCount; ++k)
        result.roots[out++] = cd(reals[k], 0.0);
    for (int k = 0; k < zeroRoots; ++k)
        result.roots[out++] = cd(0.0, 0.0);
    result.count = out;
    return result;
}

// Newton's method in extended precision on the caller's coefficients. The
// double-precision search is backward stable, but at high orders the roots of
// the families' polynomials are sensitive enough that evaluation rounding
// alone costs several digits; a few extended-precision steps win them back.
using lcd = std::complex<long double>;

void evaluateExtended(const long double* c, int n, lcd x, lcd& p, lcd& dp)
{
    p = c[0];
    dp = 0.0L;
    for (int k = 1; k <= n; ++k)
    {
        dp = dp * x + p;
        p = p * x + c[k];
    }
}

cd polishRoot(const long double* c, int n, cd root, bool real)
{
    lcd x(root.real(), real ? 0.0L : static_cast<long double>(root.imag()));
    lcd p, dp;
    evaluateExtended(c, n, x, p, dp);
    long double best = std::abs(p);
    for (int it = 0; it < kPolishIterations && best > 0.0L; ++it)
    {
        if (dp == lcd(0.0L))
            break;
        lcd next = x - p / dp;
        if (real)
            next = lcd(next.real(), 0.0L);
        if (!(std::abs(next - x) <= 1e-3L * std::max(std::abs(x), 1e-30L)))
            break;
        lcd np, ndp;
        evaluateExtended(c, n, next, np, ndp);
        if (!(std::abs(np) < best))
            break;
        best = std::abs(np);
        x = next;
        p = np;
        dp = ndp;
    }
    return cd(static_cast<double>(x.real()), static_cast<double>(x.imag()));
}

void polishRoots(int32_t degree, const double* coefficients, qv::PolynomialRoots& r)
{
    int first = 0;
    while (first < degree && coefficients[first] == 0.0)
        ++first;
    const int n = degree - first;
    std::array<long double, kMaxDegree + 1> c{};
    for (int k = 0; k <= n; ++k)
        c[k] = coefficients[first + k];
    for (int k = 0; k < r.count; ++k)
    {
        const cd root = r.roots[k];
        if (root == cd(0.0, 0.0))
            continue;
        if (root.imag() == 0.0)
        {
            r.roots[k] = polishRoot(c.data(), n, root, true);
            continue;
        }
        const cd polished = polishRoot(c.data(), n, root, false);
        if (k + 1 < r.count && r.roots[k + 1] == std::conj(root))
        {
            // Keep the pair exactly conjugate.
            r.roots[k] = polished;
            r.roots[k + 1] = std::conj(polished);
            ++k;
        }
        else
            r.roots[k] = polished;
    }
}
} // namespace

qv::PolynomialRoots findPolynomialRoots(int32_t degree, const double* coefficients)
{
    qv::PolynomialRoots result = solveRoots(degree, coefficients);
    if (result.count > 0 && result.converged)
        polishRoots(degree, coefficients, result);
    return result;
}
