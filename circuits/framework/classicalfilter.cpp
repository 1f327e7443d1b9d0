#include "circuits/framework/classicalfilter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using cd = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxSections = qv::kClassicalMaxSections;
constexpr int kMaxRoots = qv::kClassicalMaxRoots;

// Limits that keep every design finite and stable. Corners are kept just
// inside (0, Nyquist); the bandwidth is kept positive and bounded so that the
// band transform's Q stays finite and non-zero.
constexpr double kMinCorner = 1e-5;
constexpr double kMaxCorner = 0.9999;
constexpr double kMinBandwidth = 1e-4;
constexpr double kMaxBandwidth = 2.0;
constexpr double kMaxGainDB = 200.0;
constexpr double kMinBandEdge = 1e-6;

double clampOr(double x, double lo, double hi, double ifNaN)
{
    if (std::isnan(x))
        return ifNaN;
    return std::clamp(x, lo, hi);
}

// Heap sort of the root indices on the key, then the roots are permuted.
void sortRootsImpl(cd* roots, int32_t count, bool snapToImaginaryAxis)
{
    if (roots == nullptr || count <= 0 || count >= kMaxRoots)
        return;
    for (int32_t k = 0; k < count; ++k)
    {
        double re = roots[k].real();
        double im = roots[k].imag();
        if (snapToImaginaryAxis && std::abs(im) > 1000.0 * std::abs(re))
            re = 0.0;
        if (std::abs(re) > 1000.0 * std::abs(im))
            im = 0.0;
        roots[k] = cd(re, im);
    }
    const bool byReal = roots[0].real() != 0.0;
    std::array<double, kMaxRoots> key{};
    std::array<int, kMaxRoots> index{};
    for (int32_t k = 0; k < count; ++k)
    {
        key[k] = byReal ? roots[k].real() : std::abs(roots[k].imag());
        index[k] = k;
    }
    auto less = [&key](int a, int b) { return key[a] < key[b]; };
    std::make_heap(index.begin(), index.begin() + count, less);
    std::sort_heap(index.begin(), index.begin() + count, less);
    std::array<cd, kMaxRoots> sorted{};
    for (int32_t k = 0; k < count; ++k)
        sorted[k] = roots[index[k]];
    std::copy(sorted.begin(), sorted.begin() + count, roots);
}

int32_t toQuadratics(cd* roots, int32_t count, double* c2, double* c1, double* c0, bool snap)
{
    if (roots == nullptr || count <= 0)
        return 0;
    count = std::min(count, kMaxRoots);
    sortRootsImpl(roots, count, snap);
    for (int32_t j = 0; j < count; ++j)
        for (int32_t k = j + 1; k < count; ++k)
            if (std::abs(roots[j].real() - roots[k].real()) < 0.001
                && std::abs(roots[j].imag() - roots[k].imag()) < 0.001)
                roots[k] = cd(static_cast<double>(k), 0.0);

    int32_t factors = 0;
    for (int32_t j = 0; j < count && factors < kMaxSections; ++j)
    {
        const cd r = roots[j];
        if (r.real() > 0.0)
            continue;
        if (r.real() == 0.0 && r.imag() == 0.0)
            continue;
        if (r.imag() != 0.0 && j + 1 < count)
        {
            // The entry after a complex root is taken as its conjugate. Equal
            // sort keys (a double root and its conjugate) can leave the
            // conjugate further down: bring the nearest match up first.
            const cd target = std::conj(r);
            int32_t best = -1;
            double bestDistance = 1e-3 * std::max(1.0, std::abs(r));
            for (int32_t k = j + 1; k < count; ++k)
            {
                const double dist = std::abs(roots[k] - target);
                if (dist < bestDistance)
                {
                    bestDistance = dist;
                    best = k;
                }
            }
            if (best > j + 1)
                std::swap(roots[j + 1], roots[best]);
        }
        if (r.real() == 0.0)
        {
            c2[factors] = 1.0;
            c1[factors] = 0.0;
            c0[factors] = r.imag() * r.imag();
            ++j;
        }
        else if (r.imag() == 0.0)
        {
            c2[factors] = 0.0;
            c1[factors] = 1.0;
            c0[factors] = -r.real();
        }
        else
        {
            c2[factors] = 1.0;
            c1[factors] = -2.0 * r.real();
            c0[factors] = std::norm(r);
            ++j;
        }
        ++factors;
    }
    return factors;
}

// a / b with the squared magnitude of b kept away from zero.
cd guardedDivide(cd a, cd b)
{
    const double m = std::max(std::norm(b), 1e-50);
    return a * std::conj(b) / m;
}

int32_t clampOrder(int32_t n, int32_t maximum) { return std::clamp(n, int32_t(1), maximum); }

// Roots of a polynomial given leading first, reported as poles.
qv::PrototypeRoots polynomialPoles(int32_t degree, const double* coefficients)
{
    qv::PrototypeRoots out;
    const qv::PolynomialRoots r = findPolynomialRoots(degree, coefficients);
    out.poleCount = r.count;
    std::copy(r.roots.begin(), r.roots.begin() + r.count, out.poles.begin());
    out.converged = r.converged && r.count == degree;
    return out;
}

// Coefficients, leading first, of the even polynomial sum_k c[k] s^(2k), k = 0 .. n.
void evenPolynomial(const double* c, int32_t n, double* leadingFirst)
{
    for (int32_t i = 0; i <= 2 * n; ++i)
        leadingFirst[i] = 0.0;
    for (int32_t k = 0; k <= n; ++k)
        leadingFirst[2 * n - 2 * k] = c[k];
}
} // namespace

double factorial(int32_t k)
{
    double f = 1.0;
    for (int32_t i = 2; i <= k; ++i)
        f *= i;
    return f;
}

void sortRoots(std::complex<double>* roots, int32_t count) { sortRootsImpl(roots, count, true); }

int32_t rootsToQuadratics(std::complex<double>* roots, int32_t count, double* c2, double* c1,
                          double* c0)
{
    return toQuadratics(roots, count, c2, c1, c0, true);
}

int32_t qv::polesToQuadratics(std::complex<double>* roots, int32_t count, double* c2, double* c1,
                              double* c0)
{
    return toQuadratics(roots, count, c2, c1, c0, false);
}

void normaliseCornerFrequency(int32_t count, double* D2, double* D1, double* D0, double* N2,
                              double* N1, double* N0)
{
    if (count <= 0)
        return;
    count = std::min(count, kMaxSections);
    double g0 = 1.0;
    for (int32_t j = 0; j < count; ++j)
        if (N0[j] != 0.0)
            g0 *= D0[j] / N0[j];
    g0 = std::abs(g0);

    // |H(jx)| g0 in real arithmetic; each factor's squared denominator
    // magnitude is kept at 1e-50 or more, as in a guarded complex division.
    auto gainAt = [&](double x) {
        const double x2 = x * x;
        double h2 = 1.0;
        for (int32_t j = 0; j < count; ++j)
        {
            const double nr = N0[j] - N2[j] * x2, ni = N1[j] * x;
            const double dr = D0[j] - D2[j] * x2, di = D1[j] * x;
            const double num = nr * nr + ni * ni;
            const double den = dr * dr + di * di;
            const double guarded = std::max(den, 1e-50);
            h2 *= num * (den / guarded) / guarded;
        }
        return std::sqrt(h2) * g0;
    };
    constexpr double kThreshold = 0.7071;
    double w = 1.0 / 512.0;
    for (int m = 6000; m >= 1; --m)
    {
        const double x = m / 512.0;
        if (gainAt(x) >= kThreshold)
        {
            w = x;
            // The grid alone leaves the corner up to one step (0.2 %) low,
            // which for steep families is most of the transition band: find
            // the crossing inside the step, first on a finer grid from above
            // (the response may ripple within the step), then by bisection.
            if (m < 6000)
            {
                const double step = 1.0 / 512.0 / 64.0;
                double lo = x;
                for (int i = 63; i >= 1; --i)
                    if (gainAt(x + i * step) >= kThreshold)
                    {
                        lo = x + i * step;
                        break;
                    }
                double hi = lo + step;
                for (int it = 0; it < 60 && hi - lo > 1e-15 * hi; ++it)
                {
                    const double mid = 0.5 * (lo + hi);
                    if (gainAt(mid) >= kThreshold)
                        lo = mid;
                    else
                        hi = mid;
                }
                w = lo;
            }
            break;
        }
    }
    const double r = 1.0 / w;
    for (int32_t j = 0; j < count; ++j)
    {
        if (D0[j] != 0.0)
        {
            if (D2[j] != 0.0)
            {
                const double root = std::sqrt(D0[j]);
                D0[j] = root * root * r * r;
                D1[j] *= r;
            }
            else
                D0[j] *= r;
        }
        if (N2[j] != 0.0)
            N0[j] *= r * r;
    }
}

// ---------------------------------------------------------------------------
// Optimum-L polynomials. With the shifted Legendre polynomials
// P~_i(u) = P_i(2u - 1) (integer coefficients) and t = w^2:
//   odd n = 2k + 1:  L_n(t) = 1/(k + 1)^2 * int_0^t S(u)^2 du,
//                    S = sum_{i=0..k} (2i + 1) P~_i
//   even n = 2k + 2: L_n(t) = 4/((k + 1)(k + 2)) * int_0^t u S(u)^2 du,
//                    S = sum over i = k, k - 2, ... >= 0 of (2i + 1) P~_i
// which is Papoulis's odd-order construction and its even-order extension
// (a_i proportional to 2i + 1, normalised so that L_n(1) = 1), rewritten on
// [0, 1]. All intermediate values are integers that fit 64 bits for n <= 20.
bool qv::optimumLPolynomial(int32_t n, std::array<int64_t, 21>& coefficients)
{
    coefficients.fill(0);
    if (n < 1 || n > 20)
        return false;
    const bool odd = (n % 2) == 1;
    const int k = odd ? (n - 1) / 2 : (n - 2) / 2;

    auto binomial = [](int a, int b) {
        int64_t r = 1;
        for (int i = 1; i <= b; ++i)
            r = r * (a - b + i) / i;
        return r;
    };

    std::array<int64_t, 11> S{};
    for (int i = odd ? 0 : (k % 2); i <= k; i += odd ? 1 : 2)
        for (int j = 0; j <= i; ++j)
        {
            // Coefficient of u^j in P~_i: (-1)^(i + j) C(i, j) C(i + j, j).
            const int64_t c = binomial(i, j) * binomial(i + j, j) * (((i + j) % 2) != 0 ? -1 : 1);
            S[j] += (2 * i + 1) * c;
        }
    std::array<int64_t, 21> S2{};
    for (int a = 0; a <= k; ++a)
        for (int b = 0; b <= k; ++b)
            S2[a + b] += S[a] * S[b];

    for (int m = 0; m <= 2 * k; ++m)
    {
        const int power = odd ? m + 1 : m + 2;
        const int64_t numerator = odd ? S2[m] : 4 * S2[m];
        const int64_t denominator =
            odd ? int64_t(power) * (k + 1) * (k + 1) : int64_t(power) * (k + 1) * (k + 2);
        if (numerator % denominator != 0)
            return false;
        coefficients[power] = numerator / denominator;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Families.

qv::PrototypeRoots qv::butterworthRoots(int32_t n)
{
    n = clampOrder(n, 20);
    PrototypeRoots out;
    for (int32_t k = 0; k < n / 2; ++k)
    {
        const double th = (n + 1 + 2 * k) * kPi / (2.0 * n);
        out.poles[out.poleCount++] = cd(std::cos(th), std::sin(th));
        out.poles[out.poleCount++] = cd(std::cos(th), -std::sin(th));
    }
    if (n % 2)
        out.poles[out.poleCount++] = cd(-1.0, 0.0);
    return out;
}

qv::PrototypeRoots qv::chebyshevRoots(int32_t n, double rippleDB)
{
    n = clampOrder(n, 20);
    rippleDB = clampOr(rippleDB, 0.0001, 20.0, 0.0001);
    PrototypeRoots out;
    const double eps = std::max(std::sqrt(std::pow(10.0, rippleDB / 10.0) - 1.0), 1e-5);
    const double inv = 1.0 / eps;
    const double mu = std::log(std::sqrt(inv * inv + 1.0) + inv) / n;
    for (int32_t k = 1; k < n; k += 2)
    {
        const double t = k * (kPi / 2.0) / n;
        const cd p(-std::sinh(mu) * std::sin(t), std::cosh(mu) * std::cos(t));
        out.poles[out.poleCount++] = p;
        out.poles[out.poleCount++] = std::conj(p);
    }
    if (n % 2)
        out.poles[out.poleCount++] = cd(-std::sinh(mu), 0.0);
    return out;
}

qv::PrototypeRoots qv::gaussianRoots(int32_t n)
{
    n = clampOrder(n, 12);
    std::array<double, 21> c{};
    std::array<double, 41> poly{};
    for (int32_t k = 0; k <= n; ++k)
        c[k] = ((k % 2) ? -1.0 : 1.0) / factorial(k);
    evenPolynomial(c.data(), n, poly.data());
    return polynomialPoles(2 * n, poly.data());
}

qv::PrototypeRoots qv::adjustableGaussianRoots(int32_t n, double gamma)
{
    n = clampOrder(n, 20);
    gamma = clampOr(gamma, -1.0, 1.0, -1.0);
    const double g = gamma > 0.0 ? 2.0 * gamma : gamma;
    std::array<double, 21> c{};
    std::array<double, 41> poly{};
    for (int32_t k = 0; k <= n; ++k)
        c[k] = ((k % 2) ? -1.0 : 1.0) * std::pow(factorial(k), g);
    evenPolynomial(c.data(), n, poly.data());
    PrototypeRoots out = polynomialPoles(2 * n, poly.data());
    for (int32_t k = 0; k < out.poleCount; ++k)
        out.poles[k] = cd(out.poles[k].real(), out.poles[k].imag() * 1.1);
    return out;
}

qv::PrototypeRoots qv::besselRoots(int32_t n)
{
    n = clampOrder(n, 12);
    std::array<double, 13> poly{};
    for (int32_t k = n; k >= 0; --k)
        poly[n - k] = factorial(2 * n - k) / (factorial(k) * factorial(n - k) * std::ldexp(1.0, n - k));
    return polynomialPoles(n, poly.data());
}

qv::PrototypeRoots qv::papoulisRoots(int32_t n)
{
    n = clampOrder(n, 20);
    std::array<int64_t, 21> L{};
    PrototypeRoots out;
    if (!optimumLPolynomial(n, L))
    {
        out.converged = false;
        return out;
    }
    std::array<double, 21> c{};
    std::array<double, 41> poly{};
    for (int32_t k = 0; k <= n; ++k)
        c[k] = ((k % 2) ? -0.1 : 0.1) * static_cast<double>(L[k]);
    c[0] += 1.0;
    evenPolynomial(c.data(), n, poly.data());
    return polynomialPoles(2 * n, poly.data());
}

qv::PrototypeRoots qv::inverseChebyshevRoots(int32_t n, double stopbandDB)
{
    n = clampOrder(n, 15);
    stopbandDB = clampOr(stopbandDB, 20.0, 120.0, 20.0);
    const double E = 1.0 / (std::pow(10.0, stopbandDB / 10.0) - 1.0);

    // T_n(x) and then T_n(i x), ascending powers.
    std::array<double, 16> t{};
    for (int32_t i = 0; i <= n / 2; ++i)
        t[n - 2 * i] = (n / 2.0) * std::ldexp(1.0, n - 2 * i) * ((i % 2) ? -1.0 : 1.0)
                       * factorial(n - i - 1) / (factorial(i) * factorial(n - 2 * i));
    static const cd iPowers[4] = { cd(1, 0), cd(0, 1), cd(-1, 0), cd(0, -1) };
    std::array<cd, 16> p{};
    for (int32_t k = 0; k <= n; ++k)
        p[k] = t[k] * iPowers[k % 4];
    std::array<double, 31> R{};
    for (int32_t a = 0; a <= n; ++a)
        for (int32_t b = 0; b <= n; ++b)
            R[a + b] += (p[a] * p[b]).real();

    PrototypeRoots out;
    std::array<double, 31> poly{};
    for (int32_t m = 0; m <= 2 * n; ++m)
        poly[m] = E * R[m];
    poly[0] += 1.0;
    {
        const PolynomialRoots r = findPolynomialRoots(2 * n, poly.data());
        out.poleCount = r.count;
        std::copy(r.roots.begin(), r.roots.begin() + r.count, out.poles.begin());
        out.converged = r.converged && r.count == 2 * n;
    }
    // The zeros are the roots of R = P^2 with P(x) = T_n(i x). Every root of R
    // is double, which a root search can only place to about half the
    // precision; the roots of P itself are simple and are the same points.
    // P / i^n is real; read reversed like R, its roots are the s-plane zeros.
    std::array<double, 16> P{};
    for (int32_t k = n % 2; k <= n; k += 2)
        P[k] = t[k] * ((((n - k) / 2) % 2) ? -1.0 : 1.0);
    int32_t skip = 0;
    while (skip < n && std::abs(P[skip]) <= 0.01)
        ++skip;
    {
        const PolynomialRoots r = findPolynomialRoots(n - skip, P.data() + skip);
        out.zeroCount = r.count;
        std::copy(r.roots.begin(), r.roots.begin() + r.count, out.zeros.begin());
        out.converged = out.converged && r.converged && r.count == n - skip;
    }
    return out;
}

qv::PrototypeRoots qv::ellipticRoots(int32_t n, double rippleDB, double stopbandDB,
                                     EllipticSearch* search)
{
    n = clampOrder(n, 15);
    rippleDB = clampOr(rippleDB, 0.0001, 20.0, 0.0001);
    stopbandDB = clampOr(stopbandDB, 20.0, 120.0, 20.0);
    const double eps0 = std::sqrt(std::pow(10.0, std::max(rippleDB, 0.001) / 10.0) - 1.0);

    constexpr int kMaxLanden = 10;
    double K[kMaxLanden + 1] = {};
    double G[kMaxLanden + 1] = {};
    int L = 0;
    double K0 = std::clamp((n - 2) * 0.1605 + 0.016, 0.01, 0.7);
    double d = 0.0;
    double ePrev = 0.0;
    double reached = 0.0;
    int passes = 0;
    for (int pass = 0; pass < 15; ++pass)
    {
        K[0] = K0;
        L = kMaxLanden;
        for (int k = 1; k <= kMaxLanden; ++k)
        {
            const double prev = K[k - 1];
            const double q = prev / (1.0 + std::sqrt(1.0 - prev * prev));
            K[k] = q * q;
            if (K[k] <= 1e-6)
            {
                L = k;
                break;
            }
            if (k == kMaxLanden)
                K[k] = 0.0;
        }
        G[L] = 4.0 * std::pow(K[L] / 4.0, n);
        for (int k = L; k >= 1; --k)
            G[k - 1] = 2.0 * std::sqrt(G[k]) / (1.0 + G[k]);
        if (!(G[0] > 0.0))
            G[0] = 1e-10;
        reached = 10.0 * std::log10(1.0 + (eps0 / G[0]) * (eps0 / G[0]));
        const double e = stopbandDB - reached;
        ++passes;
        if (std::abs(e) < 0.1)
            break;
        if (pass == 0)
            d = e > 0.0 ? 0.005 : -0.005;
        else
        {
            const double slope = (ePrev - e) / d;
            if (slope == 0.0)
                break;
            d = std::clamp(e / slope, -0.1, 0.1);
        }
        ePrev = e;
        K0 = std::clamp(K0 - d, 0.001, 0.99);
    }
    if (search != nullptr)
    {
        search->modulus = K0;
        search->attenuationDB = reached;
        search->passes = passes;
    }

    double eps = eps0;
    for (int k = 1; k <= L; ++k)
    {
        const double a = (1.0 + G[k]) * eps / 2.0;
        eps = a + std::sqrt(a * a + G[k]);
    }
    const double mu = std::log((std::sqrt(eps * eps + 1.0) + 1.0) / eps) / n;

    auto landenDivisor = [](double k) { return 1.0 + k < 1e-50 ? 1e-50 : 1.0 + k; };

    PrototypeRoots out;
    for (int j = 1; j < n; j += 2)
    {
        const double z = j * (kPi / 2.0) / n;
        cd w = guardedDivide(cd(0.0, -1.0),
                             cd(std::cos(z) * std::cosh(mu), std::sin(z) * std::sinh(mu)));
        double v = 1.0 / std::cos(z);
        for (int k = L; k >= 1; --k)
        {
            w = (w - guardedDivide(cd(K[k], 0.0), w)) / landenDivisor(K[k]);
            v = (v + K[k] * v / std::max(v * v, 1e-50)) / landenDivisor(K[k]);
        }
        const cd pole = guardedDivide(cd(1.0, 0.0), w);
        out.poles[out.poleCount++] = pole;
        out.poles[out.poleCount++] = std::conj(pole);
        out.zeros[out.zeroCount++] = cd(0.0, v / K0);
        out.zeros[out.zeroCount++] = cd(0.0, -v / K0);
    }
    if (n % 2)
    {
        double l = 1.0 / std::sinh(mu);
        for (int k = L; k >= 1; --k)
            l = (l - K[k] * l / std::max(l * l, 1e-50)) / landenDivisor(K[k]);
        out.poles[out.poleCount++] = cd(-1.0 / l, 0.0);
    }
    return out;
}

// ---------------------------------------------------------------------------

splanecoeffs designLowPassPrototype(int32_t prototype, int32_t n, double rippleDB,
                                    double stopbandDB, double gamma)
{
    splanecoeffs s;
    s.N0.fill(1.0);
    s.D0.fill(1.0);
    if (prototype < qv::classicalButterworth || prototype > qv::classicalElliptic)
        return s;

    n = std::clamp(n, int32_t(1), int32_t(20));
    if (prototype == qv::classicalInverseChebyshev || prototype == qv::classicalElliptic)
        n = std::min(n, int32_t(15));
    if (prototype == qv::classicalGaussian || prototype == qv::classicalBessel)
        n = std::min(n, int32_t(12));
    gamma = clampOr(gamma, -1.0, 1.0, -1.0);
    rippleDB = clampOr(rippleDB, 0.0001, 20.0, 0.0001);
    stopbandDB = clampOr(stopbandDB, 20.0, 120.0, 20.0);
    if (prototype == qv::classicalChebyshev && n > 15)
    {
        static constexpr double limits[] = { 0.5, 0.4, 0.25, 0.125, 0.1 };
        rippleDB = std::min(rippleDB, limits[n - 16]);
    }

    if (n == 1)
    {
        s.D1[0] = 1.0;
        s.D0[0] = 1.0;
        s.count = 1;
        return s;
    }

    qv::PrototypeRoots roots;
    switch (prototype)
    {
    case qv::classicalButterworth: roots = qv::butterworthRoots(n); break;
    case qv::classicalGaussian: roots = qv::gaussianRoots(n); break;
    case qv::classicalBessel: roots = qv::besselRoots(n); break;
    case qv::classicalAdjustableGaussian: roots = qv::adjustableGaussianRoots(n, gamma); break;
    case qv::classicalChebyshev: roots = qv::chebyshevRoots(n, rippleDB); break;
    case qv::classicalInverseChebyshev: roots = qv::inverseChebyshevRoots(n, stopbandDB); break;
    case qv::classicalPapoulis: roots = qv::papoulisRoots(n); break;
    case qv::classicalElliptic: roots = qv::ellipticRoots(n, rippleDB, stopbandDB); break;
    default: break;
    }
    s.converged = roots.converged;
    s.count = qv::polesToQuadratics(roots.poles.data(), roots.poleCount, s.D2.data(), s.D1.data(),
                                    s.D0.data());
    const int32_t zeroFactors = rootsToQuadratics(roots.zeros.data(), roots.zeroCount,
                                                  s.N2.data(), s.N1.data(), s.N0.data());
    if (s.count != (n + 1) / 2)
        s.converged = false;

    if (prototype != qv::classicalButterworth)
        normaliseCornerFrequency(s.count, s.D2.data(), s.D1.data(), s.D0.data(), s.N2.data(),
                                 s.N1.data(), s.N0.data());

    if ((prototype == qv::classicalInverseChebyshev || prototype == qv::classicalElliptic)
        && (n % 2) == 1 && zeroFactors >= 1)
    {
        // The zero pairs belong to the second-order denominators; the
        // first-order factor (the real pole) keeps the numerator 1. That
        // factor sorts first in practice, but the pairing must not depend
        // on it: an improper factor would put band-pass poles on z = +-1.
        int32_t first = 0;
        for (int32_t j = 0; j < s.count; ++j)
            if (s.D2[j] == 0.0)
            {
                first = j;
                break;
            }
        for (int32_t j = std::min(zeroFactors, kMaxSections - 1); j > first; --j)
        {
            s.N2[j] = s.N2[j - 1];
            s.N1[j] = s.N1[j - 1];
            s.N0[j] = s.N0[j - 1];
        }
        s.N2[first] = 0.0;
        s.N1[first] = 0.0;
        s.N0[first] = 1.0;
    }
    return s;
}

// ---------------------------------------------------------------------------

namespace
{
struct Section
{
    double a0, a1, a2, b0, b1, b2;
};

// Writes c (x - r0)(x - r1) and c (x - r2)(x - r3), c = sqrt|leading|, as
// {z^0, z^-1, z^-2} coefficient triples of two sections (x = z^-1).
bool quadraticPairs(const cd* r, double leading, double* first, double* second)
{
    const double c = std::sqrt(std::abs(leading));
    first[2] = c;
    first[1] = -c * (r[0] + r[1]).real();
    first[0] = c * (r[0] * r[1]).real();
    second[2] = c;
    second[1] = -c * (r[2] + r[3]).real();
    second[0] = c * (r[2] * r[3]).real();
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(first[k]) || !std::isfinite(second[k]))
            return false;
    return true;
}

// Splits the quartic q[4] x^4 + ... + q[0] in x = z^-1 by a numeric root search.
bool splitQuartic(const double* q, double* first, double* second)
{
    const double leadingFirst[5] = { q[4], q[3], q[2], q[1], q[0] };
    const qv::PolynomialRoots r = findPolynomialRoots(4, leadingFirst);
    if (!r.converged || r.count != 4)
        return false;
    return quadraticPairs(r.roots.data(), q[4], first, second);
}

// Roots of X x^2 + Y x + Z (X != 0): a conjugate pair or two reals.
void quadraticFactorRoots(double X, double Y, double Z, cd* out)
{
    const double disc = Y * Y - 4.0 * X * Z;
    if (disc < 0.0)
    {
        const double re = -Y / (2.0 * X);
        const double im = std::sqrt(-disc) / (2.0 * std::abs(X));
        out[0] = cd(re, im);
        out[1] = cd(re, -im);
        return;
    }
    const double q = -0.5 * (Y + std::copysign(std::sqrt(disc), Y));
    out[0] = cd(q / X, 0.0);
    out[1] = cd(q != 0.0 ? Z / q : 0.0, 0.0);
}

// The band transforms map a prototype root rho to the two roots of
//   band-pass: s^2 - (rho T / Q) s + T^2 = 0
//   notch:     s^2 - (T / (Q rho)) s + T^2 = 0
// and the bilinear transform maps each s to x = z^-1 = (2 - s) / (2 + s).
// These are exactly the roots of the section quartics; getting them this way
// avoids solving the quartics numerically, which loses up to a quarter of the
// digits near DC and Nyquist, where the four roots gather around x = +-1.
void bandRoots(cd rho, bool notch, double T, double Q, cd* x)
{
    const cd beta = notch ? cd(T / Q, 0.0) / rho : rho * (T / Q);
    const cd disc = std::sqrt(beta * beta - 4.0 * T * T);
    cd s1 = 0.5 * (beta + disc);
    const cd alt = 0.5 * (beta - disc);
    if (std::abs(alt) > std::abs(s1))
        s1 = alt;
    const cd s2 = (T * T) / s1;
    x[0] = (2.0 - s1) / (2.0 + s1);
    x[1] = (2.0 - s2) / (2.0 + s2);
}

// The four quartic roots of a prototype quadratic X s^2 + Y s + Z, ordered so
// that {0, 1} and {2, 3} are the two real quadratic factors.
bool quarticRootsOf(double X, double Y, double Z, bool notch, double T, double Q, cd* r)
{
    if (X == 0.0)
        return false;
    cd rho[2];
    quadraticFactorRoots(X, Y, Z, rho);
    if (rho[0] == cd(0.0) || rho[1] == cd(0.0))
        return false;
    cd a[2], b[2];
    bandRoots(rho[0], notch, T, Q, a);
    if (rho[0].imag() != 0.0)
    {
        // rho and its conjugate: each of rho's two roots pairs with its conjugate.
        r[0] = a[0];
        r[1] = std::conj(a[0]);
        r[2] = a[1];
        r[3] = std::conj(a[1]);
    }
    else
    {
        bandRoots(rho[1], notch, T, Q, b);
        r[0] = a[0];
        r[1] = a[1];
        r[2] = b[0];
        r[3] = b[1];
    }
    for (int k = 0; k < 4; ++k)
        if (!std::isfinite(r[k].real()) || !std::isfinite(r[k].imag()))
            return false;
    return true;
}
} // namespace

classicalfiltercoeffs designClassicalFilter(const classicalfilterparams& params)
{
    classicalfiltercoeffs out;
    const int32_t pass = params.passType;
    if (pass < qv::classicalLowPass || pass > qv::classicalAllPass)
        return out;

    splanecoeffs proto = designLowPassPrototype(params.prototype, params.poles, params.rippleDB,
                                                params.stopbandDB, params.gamma);
    out.converged = proto.converged;
    if (proto.count <= 0)
        return out;

    if (pass == qv::classicalAllPass)
        for (int32_t j = 0; j < proto.count; ++j)
        {
            proto.N2[j] = proto.D2[j];
            proto.N1[j] = -proto.D1[j];
            proto.N0[j] = proto.D0[j];
        }

    const double wc = clampOr(params.wc, kMinCorner, kMaxCorner, kMinCorner);
    const double bw = clampOr(params.bw, kMinBandwidth, kMaxBandwidth, kMinBandwidth);
    const double T = 2.0 * std::tan(wc * kPi / 2.0);
    // A wide band around a corner close to DC or Nyquist puts band edges so
    // close to z = 1 or z = -1 that a biquad's coefficients can no longer hold
    // the poles inside the unit circle. The lower edge lies near s = T Q and
    // the upper one near z = -1 + 4 Q / T (prototype poles of unit size), so Q
    // keeps both at least kMinBandEdge away.
    const double Q = std::max(wc / bw / (0.8 * std::tan(std::min(1.95, 1.0 + wc) * kPi / 4.0)),
                              kMinBandEdge * std::max(1.0 / T, T / 4.0));
    const bool hasZeros = params.prototype == qv::classicalInverseChebyshev
                          || params.prototype == qv::classicalElliptic;

    std::array<Section, kMaxSections> work{};
    int32_t sections = 0;
    const double T2 = T * T, T3 = T2 * T, T4 = T2 * T2;
    const double Q2 = Q * Q;

    for (int32_t j = 0; j < proto.count && sections < kMaxSections; ++j)
    {
        const double A = proto.D2[j], B = proto.D1[j], C = proto.D0[j];
        const double D = proto.N2[j], E = proto.N1[j], F = proto.N0[j];
        const bool second = A != 0.0 || D != 0.0;
        const double CF = F != 0.0 ? C / F : 1.0;
        Section sec{};

        if (pass == qv::classicalLowPass || pass == qv::classicalAllPass)
        {
            if (second)
            {
                const double g = 4 * A + 2 * B * T + C * T2;
                sec = { 1.0, (2 * C * T2 - 8 * A) / g, (4 * A - 2 * B * T + C * T2) / g,
                        (4 * D + 2 * E * T + F * T2) / g * CF, (2 * F * T2 - 8 * D) / g * CF,
                        (4 * D - 2 * E * T + F * T2) / g * CF };
            }
            else
            {
                const double g = 2 * B + C * T;
                sec = { 1.0, (C * T - 2 * B) / g, 0.0, (2 * E + F * T) / g * CF,
                        (F * T - 2 * E) / g * CF, 0.0 };
            }
            work[sections++] = sec;
            continue;
        }
        if (pass == qv::classicalHighPass)
        {
            if (second)
            {
                const double g = 4 * C + 2 * B * T + A * T2;
                sec = { 1.0, (2 * A * T2 - 8 * C) / g, (4 * C - 2 * B * T + A * T2) / g,
                        (4 * F + 2 * E * T + D * T2) / g * CF, (2 * D * T2 - 8 * F) / g * CF,
                        (4 * F - 2 * E * T + D * T2) / g * CF };
            }
            else
            {
                const double g = 2 * C + B * T;
                sec = { 1.0, (B * T - 2 * C) / g, 0.0, (E * T + 2 * F) / g * CF,
                        (E * T - 2 * F) / g * CF, 0.0 };
            }
            work[sections++] = sec;
            continue;
        }

        // Band-pass and notch.
        if (!second)
        {
            if (pass == qv::classicalBandPass)
            {
                const double g = 2 * C * T + 4 * B * Q + B * Q * T2;
                sec = { 1.0, (2 * B * Q * T2 - 8 * B * Q) / g, (B * Q * T2 + 4 * B * Q - 2 * C * T) / g,
                        (4 * E * Q + 2 * F * T + E * Q * T2) / g * CF,
                        (2 * E * Q * T2 - 8 * E * Q) / g * CF,
                        (4 * E * Q + E * Q * T2 - 2 * F * T) / g * CF };
            }
            else
            {
                const double g = C * Q * T2 + 2 * B * T + 4 * C * Q;
                sec = { 1.0, (2 * C * Q * T2 - 8 * C * Q) / g, (4 * C * Q - 2 * B * T + C * Q * T2) / g,
                        (F * Q * T2 + 2 * E * T + 4 * F * Q) / g * CF,
                        (2 * F * Q * T2 - 8 * F * Q) / g * CF,
                        (4 * F * Q - 2 * E * T + F * Q * T2) / g * CF };
            }
            work[sections++] = sec;
            continue;
        }
        if (sections + 2 > kMaxSections)
            break;

        // Quartics in z^-1, index = power.
        double a[5], b[5];
        if (pass == qv::classicalBandPass)
        {
            auto quartic = [&](double X, double Y, double Z, double scale, double* q) {
                q[4] = scale * (X * Q2 * T4 + 8 * X * Q2 * T2 + 16 * X * Q2 - 2 * Y * Q * T3 - 8 * Y * Q * T + 4 * Z * T2);
                q[3] = scale * (4 * X * Q2 * T4 - 4 * Y * Q * T3 + 16 * Y * Q * T - 64 * X * Q2);
                q[2] = scale * (6 * X * Q2 * T4 - 16 * X * Q2 * T2 + 96 * X * Q2 - 8 * Z * T2);
                q[1] = scale * (4 * X * Q2 * T4 + 4 * Y * Q * T3 - 16 * Y * Q * T - 64 * X * Q2);
                q[0] = scale * (X * Q2 * T4 + 8 * X * Q2 * T2 + 16 * X * Q2 + 2 * Y * Q * T3 + 8 * Y * Q * T + 4 * Z * T2);
            };
            quartic(A, B, C, F, a);
            quartic(D, E, F, C, b);
        }
        else
        {
            a[4] = -F * (4 * A * T2 - 2 * B * Q * T3 + 8 * C * Q2 * T2 - 8 * B * Q * T + C * Q2 * T4 + 16 * C * Q2);
            a[3] = -F * (16 * B * Q * T + 4 * C * Q2 * T4 - 64 * C * Q2 - 4 * B * Q * T3);
            a[2] = -F * (96 * C * Q2 - 8 * A * T2 - 16 * C * Q2 * T2 + 6 * C * Q2 * T4);
            a[1] = -F * (4 * B * Q * T3 - 16 * B * Q * T - 64 * C * Q2 + 4 * C * Q2 * T4);
            a[0] = -F * (4 * A * T2 + 2 * B * Q * T3 + 8 * C * Q2 * T2 + 8 * B * Q * T + C * Q2 * T4 + 16 * C * Q2);
            b[4] = C * (2 * E * Q * T3 - 4 * D * T2 - 8 * F * Q2 * T2 + 8 * E * Q * T - 16 * F * Q2 - F * Q2 * T4);
            b[3] = C * (64 * F * Q2 + 4 * E * Q * T3 - 16 * E * Q * T - 4 * F * Q2 * T4);
            b[2] = C * (8 * D * T2 - 96 * F * Q2 + 16 * F * Q2 * T2 - 6 * F * Q2 * T4);
            b[1] = C * (16 * E * Q * T - 4 * E * Q * T3 + 64 * F * Q2 - 4 * F * Q2 * T4);
            b[0] = C * (-4 * D * T2 - 2 * E * Q * T3 - 8 * E * Q * T - 8 * F * Q2 * T2 - F * Q2 * T4 - 16 * F * Q2);
        }
        if (std::abs(T - 2.0) < 0.0005)
            a[3] = a[1] = b[3] = b[1] = 0.0;

        const bool notch = pass == qv::classicalNotch;
        double den1[3], den2[3], num1[3], num2[3];
        cd roots[4];
        const bool denSplit = quarticRootsOf(A, B, C, notch, T, Q, roots)
                                  ? quadraticPairs(roots, a[4], den1, den2)
                                  : splitQuartic(a, den1, den2);
        if (!denSplit)
        {
            out.converged = false;
            continue;
        }
        bool numSplit = true;
        if (notch && D == 0.0 && E == 0.0)
        {
            // A constant numerator has its notch zeros where s^2 + T^2 = 0,
            // twice: z = e^(+-j pi Wc).
            const cd x = cd(2.0, -T) / cd(2.0, T);
            const cd r[4] = { x, std::conj(x), x, std::conj(x) };
            numSplit = quadraticPairs(r, b[4], num1, num2);
        }
        else if (notch || hasZeros)
        {
            numSplit = quarticRootsOf(D, E, F, notch, T, Q, roots) ? quadraticPairs(roots, b[4], num1, num2)
                                                                   : splitQuartic(b, num1, num2);
        }
        else
        {
            const double dd = std::sqrt(std::abs(b[4]));
            num1[0] = num2[0] = -dd;
            num1[1] = num2[1] = 0.0;
            num1[2] = num2[2] = dd;
        }
        if (!numSplit)
        {
            out.converged = false;
            continue;
        }
        if ((a[4] < 0.0) != (b[4] < 0.0))
        {
            // The splits keep |leading|; keep the overall sign as well.
            for (double* v : { num1 + 0, num1 + 1, num1 + 2 })
                *v = -*v;
        }
        work[sections++] = { den1[0], den1[1], den1[2], num1[0], num1[1], num1[2] };
        work[sections++] = { den2[0], den2[1], den2[2], num2[0], num2[1], num2[2] };
    }

    const bool band = pass == qv::classicalBandPass || pass == qv::classicalNotch;
    int32_t count = 0;
    for (int32_t j = 0; j < sections; ++j)
    {
        Section s = work[j];
        if (band)
        {
            if (s.a0 == 0.0 || !std::isfinite(s.a0))
            {
                out.converged = false;
                continue;
            }
            const double inv = 1.0 / s.a0;
            s = { 1.0, s.a1 * inv, s.a2 * inv, s.b0 * inv, s.b1 * inv, s.b2 * inv };
        }
        out.a0[count] = s.a0;
        out.a1[count] = s.a1;
        out.a2[count] = s.a2;
        out.b0[count] = s.b0;
        out.b1[count] = s.b1;
        out.b2[count] = s.b2;
        ++count;
    }
    out.count = count;

    if (count > 0)
    {
        const double gainDB = std::isnan(params.gainDB) ? 0.0 : std::min(params.gainDB, kMaxGainDB);
        const double k = std::pow(std::pow(10.0, gainDB / 20.0), 1.0 / count);
        for (int32_t j = 0; j < count; ++j)
        {
            out.b0[j] *= k;
            out.b1[j] *= k;
            out.b2[j] *= k;
        }
    }
    return out;
}
