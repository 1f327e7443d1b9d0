/*
 * Designs filters in two steps: a prototype computes analog poles and zeros for a cutoff of 1
 * rad/s, then a bilinear transform maps them into a digital layout that iircascade::setLayout can
 * take. The prototypes are layouts themselves and skip the work when the requested parameters
 * repeat. Those are compared before limiting and without maxPoles, so maxPoles has to be set
 * before the first design. The elliptic design passes its results from step to step through member
 * arrays, so the order of its steps matters.
 */
#include "circuits/framework/iirdesign.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::complex<double> kAtInfinity{kInf, 0.0};

// 1/(4 pi^2), the squared frequency scale of the elliptic pole formulas.
constexpr double kFb2 = 0.025330295910584447;

// Bounds of the iterative parts of the elliptic design. The factor search
// converges in a few dozen steps for every parameter set in use; these only
// keep a degenerate request from hanging the preparing thread.
constexpr int kMaxAgmSteps = 2000;
constexpr int kMaxSeriesTerms = 1000;
constexpr int kMaxFactorSteps = 500;

int limitOrder(int order, int maxPoles) noexcept
{
    return std::min(std::max(order, 0), std::min(maxPoles, kIirMaxPoles));
}

double limitRipple(double rippleDb) noexcept
{
    // NaN needs its own test because std::min and std::max compare false with it and would hand it
    // through.
    if (std::isnan(rippleDb))
        return kMinRippleDb;
    return std::min(std::max(rippleDb, kMinRippleDb), kMaxRippleDb);
}

double limitCutoff(double x) noexcept
{
    if (std::isnan(x))
        return kMaxNormalisedCutoff;
    return std::min(std::max(x, kMinNormalisedCutoff), kMaxNormalisedCutoff);
}

// Infinity has to be recognised before mapping, as (1 + f c) / (1 - f c) would turn it into NaN.
bool atInfinity(std::complex<double> c) noexcept
{
    return c.real() == kInf && c.imag() == 0.0;
}

template <typename Map>
void transform(polezerolayout& digital, const polezerolayout& analog, Map map) noexcept
{
    // Mapping the first pole and zero is enough: the maps have real coefficients, so conjugates
    // map to conjugates and addConjugatePair rebuilds them. The results of the add calls are not
    // checked, so digital needs at least the capacity that analog uses.
    digital.clear();
    const int pairs = analog.pairCount();
    for (int i = 0; i < pairs; ++i)
    {
        const polezeropair& p = analog.pairs[i];
        if (p.isSingle())
            digital.addSinglePair(map(p.pole1), map(p.zero1));
        else
            digital.addConjugatePair(map(p.pole1), map(p.zero1));
    }
    digital.normalGain = analog.normalGain;
}
} // namespace

double ellipticK(double k) noexcept
{
    // The negated form also rejects NaN.
    if (!(k >= 0.0 && k < 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    double a = std::sqrt(1.0 - k * k);
    double c = 1.0;
    double last = 1.0 - a;
    for (int i = 0; i < kMaxAgmSteps; ++i)
    {
        // a and c close in on their common mean, and K is pi / 2 divided by it. The loop ends once
        // half the gap stops shrinking, which means rounding has been reached. For k = 0 both
        // start at 1, the gap is 0 and the first pass returns pi / 2.
        const double d = (c - a) / 2.0;
        const double mean = (a + c) / 2.0;
        a = std::sqrt(a * c);
        if (last <= d)
            return (kPi / 2.0) / mean;
        last = d;
        c = mean;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

void butterworthprototype::design(int order) noexcept
{
    if (order == cachedOrder)
        return;
    cachedOrder = order;
    clear();
    const int n = limitOrder(order, maxPoles);
    for (int k = 0; k < n / 2; ++k)
    {
        // The angles lie between 90 and 180 degrees, so the poles are in the left half plane.
        // Order 4 gives 112.5 and 157.5 degrees; the conjugates supply the other two.
        const double theta = kPi / 2.0 + (2 * k + 1) * kPi / (2.0 * n);
        addConjugatePair({std::cos(theta), std::sin(theta)}, kAtInfinity);
    }
    if (n % 2 == 1)
        addSinglePair({-1.0, 0.0}, kAtInfinity);
}

void chebyshevprototype::design(int order, double rippleDb) noexcept
{
    if (order == cachedOrder && rippleDb == cachedRipple)
        return;
    cachedOrder = order;
    cachedRipple = rippleDb;
    clear();
    normalW = 0.0;

    const int n = limitOrder(order, maxPoles);
    const double r = limitRipple(rippleDb);
    if (n >= 1)
    {
        // The constant is ln(10) / 10, so this is sqrt(10^(r/10) - 1), about 0.998 for 3 dB. The
        // lower ripple limit keeps eps above 0 and the division below finite.
        const double eps = std::sqrt(1.0 / std::exp(-r * 0.2302585092994046) - 1.0);
        const double b = 1.0 / eps;
        // This is asinh(1 / eps) / n; it sets how far the pole ellipse reaches from the imaginary
        // axis.
        const double mu = std::log(std::sqrt(b * b + 1.0) + b) / n;
        for (int k = 0; k < n / 2; ++k)
        {
            const double phi = (2 * k + 1 - n) * kPi / (2.0 * n);
            addConjugatePair({-std::sinh(mu) * std::cos(phi), std::cosh(mu) * std::sin(phi)}, kAtInfinity);
        }
        if (n % 2 == 1)
            addSinglePair({-std::sinh(mu), 0.0}, kAtInfinity);
    }
    // An even order has a ripple minimum at DC, so its gain there is lowered to keep the peaks at
    // 1: 1 dB gives about 0.891. An odd order starts at a peak.
    normalGain = (n % 2 == 1) ? 1.0 : std::pow(10.0, -r / 20.0);
}

void ellipticprototype::expandProduct(const double* factorList, int count, double* coefficients) noexcept
{
    coefficients[0] = 1.0;
    for (int i = 0; i < count; ++i)
    {
        coefficients[i + 1] = coefficients[i];
        // Running k downwards keeps coefficients[k - 1] at its old value until it has been used.
        // The factors 2 and 3 give {2, 1} and then {6, 5, 1}, that is x^2 + 5x + 6.
        for (int k = i; k >= 1; --k)
            coefficients[k] = coefficients[k - 1] + factorList[i] * coefficients[k];
        coefficients[0] *= factorList[i];
    }
}

bool ellipticprototype::design(int order, double rippleDb, double rolloff) noexcept
{
    if (order == cachedOrder && rippleDb == cachedRipple && rolloff == cachedRolloff)
        return cachedResult;
    // Failures are cached as well, so repeating a bad request costs nothing.
    cachedOrder = order;
    cachedRipple = rippleDb;
    cachedRolloff = rolloff;
    cachedResult = run(order, rippleDb, rolloff);
    if (!cachedResult)
    {
        // run may already have added some pairs before it failed.
        clear();
        normalW = 0.0;
        normalGain = 1.0;
    }
    return cachedResult;
}

void ellipticprototype::buildFirstPolynomial() noexcept
{
    int count = 0;
    if (nin == 1)
        factors[count++] = 1.0;
    for (int i = 1; i <= h; ++i)
        factors[count++] = zlist[i];
    for (int i = 1; i <= h; ++i)
        factors[count++] = zlist[i];
    expandProduct(factors, count, poly);

    double a[kWork] = {};
    // Keeps just the even powers, scaled by the ripple factor; the loop below squares the result.
    for (int j = 0; j <= em; j += 2)
        a[j] = e * poly[j];
    for (int i = 0; i <= 2 * em; i += 2)
    {
        double sum = 0.0;
        for (int j = std::max(0, i - em); j <= std::min(i, em); j += 2)
            sum += a[j] * a[i - j];
        // The power of ten matches the factors of -10 in the second polynomial, so both are
        // written in a variable ten times as large. run takes this scale out of the roots again.
        C[i] = std::pow(10.0, double(m - i / 2)) * sum;
    }
}

// Splits Apoly, highest power first, into factors x^2 + p x + q by Bairstow's method and
// overwrites it on the way. b is the quotient by the trial factor and c the quotient of b;
// together they give the Newton step for p and q.
bool ellipticprototype::findQuadraticFactors(double& realRoot) noexcept
{
    double* A = Apoly;
    for (int k = 1; k <= m; ++k)
        A[k] /= A[0];
    A[0] = 1.0;

    // The first start is the textbook p = q = 0; the others only come into
    // play when it fails to converge.
    static constexpr double kStarts[][2] = {{0.0, 0.0}, {1.0, 1.0}, {-1.0, 1.0}, {0.5, 2.0}, {2.0, 0.5}, {-2.0, 3.0}};

    quadCount = 0;
    int t = m;
    double b[kWork], c[kWork];
    // The step reads c[t - 3], so it needs a degree of at least 3. A remainder of degree 2 or 1 is
    // read off directly below.
    while (t > 2)
    {
        bool converged = false;
        double p = 0.0, q = 0.0;
        for (const auto& start : kStarts)
        {
            p = start[0];
            q = start[1];
            for (int step = 0; step < kMaxFactorSteps; ++step)
            {
                b[0] = 1.0;
                b[1] = A[1] - p;
                for (int k = 2; k <= t; ++k)
                    b[k] = A[k] - p * b[k - 1] - q * b[k - 2];
                c[0] = 1.0;
                c[1] = b[1] - p;
                for (int k = 2; k <= t - 1; ++k)
                    c[k] = b[k] - p * c[k - 1] - q * c[k - 2];
                double D = (b[t - 1] - c[t - 1]) * c[t - 3] + c[t - 2] * c[t - 2];
                // A zero determinant is replaced so that the step stays finite and the search can
                // move on.
                if (D == 0.0)
                    D = 0.001;
                const double dp = (b[t - 1] * c[t - 2] - c[t - 3] * b[t]) / D;
                const double dq = (c[t - 2] * b[t] - (c[t - 1] - b[t - 1]) * b[t - 1]) / D;
                p += dp;
                q += dq;
                // A diverged search gives up this start and tries the next one.
                if (!std::isfinite(p) || !std::isfinite(q))
                    break;
                if (std::abs(dq + dp) < 1e-6)
                {
                    converged = true;
                    break;
                }
            }
            if (converged)
                break;
        }
        if (!converged)
            return false;

        ++quadCount;
        quadP[quadCount] = p;
        quadQ[quadCount] = q;
        t -= 2;
        // Divides the factor out in place, using quotient terms already updated. For x^3 + 7x^2 +
        // 14x + 8 with p = 3 and q = 2, A[1] becomes 4 and the real root left over is -4.
        A[1] -= p;
        for (int k = 2; k <= t; ++k)
            A[k] -= q * A[k - 2] + p * A[k - 1];
    }
    if (t == 2)
    {
        ++quadCount;
        quadP[quadCount] = A[1];
        quadQ[quadCount] = A[2];
    }
    // 0 tells run that there is no real root.
    realRoot = (t == 1) ? -A[1] : 0.0;
    return true;
}

bool ellipticprototype::run(int order, double rippleDb, double rolloff) noexcept
{
    clear();
    normalW = 0.0;
    normalGain = 1.0;

    const int n = limitOrder(order, maxPoles);
    const double r = limitRipple(rippleDb);
    if (!std::isfinite(rolloff))
        return false;

    // Step 1: ripple factor and selectivity.
    const double e2 = std::pow(10.0, r / 10.0) - 1.0;
    e = std::sqrt(e2);
    // A rolloff of 1 gives xi = 6. The exponential is positive, so xi stays above 1 until rounding
    // swallows it.
    const double xi = 5.0 * std::exp(rolloff - 1.0) + 1.0;
    K = ellipticK(1.0 / xi);
    Kprime = ellipticK(std::sqrt(1.0 - 1.0 / (xi * xi)));
    // At extreme rolloffs one of the moduli rounds to 1, where ellipticK returns NaN.
    if (!std::isfinite(K) || !std::isfinite(Kprime) || !(K > 0.0) || !(Kprime > 0.0))
        return false;

    // Order 5 gives h = 2, nin = 1, m = 5 and em = 4; order 4 gives h = 2, nin = 0 and m = em = 4.
    h = n / 2;
    nin = n % 2;
    m = nin + 2 * h;
    em = 2 * (m / 2);
    normalGain = nin == 1 ? 1.0 : std::pow(10.0, -r / 20.0);
    if (n < 1)
        return true;

    // Step 2: transmission zeros 1/(k sn(u K / n)) from the nome series.
    const double nome = std::exp(-kPi * Kprime / K);
    if (!(nome < 1.0))
        return false;
    for (int i = 0; i < h; ++i)
    {
        // Order 5 uses u = 2, 4 and order 4 uses u = 1, 3. u = 0 is left out for odd orders
        // because sn is 0 there, which is the zero at infinity.
        const int u = nin == 1 ? 2 * i + 2 : 2 * i + 1;
        const double z = kPi * u / (2.0 * n);
        // The first term of the series stands outside the loop, which adds terms until the power
        // of the nome drops below 1e-7.
        double G = std::sin(z) * std::sqrt(nome) / (1.0 - nome);
        double power = std::sqrt(nome);
        for (int k = 1; power >= 1e-7 && k <= kMaxSeriesTerms; ++k)
        {
            power = std::pow(nome, k + 0.5);
            G += std::sin((2 * k + 1) * z) * power / (1.0 - std::pow(nome, 2 * k + 1));
        }
        zeros[i] = K / (2.0 * kPi * G);
    }
    zeros[h] = kInf;

    // Step 3.
    for (int i = 1; i <= h; ++i)
    {
        const double zero = zeros[h - i];
        zlist[i] = std::sqrt(1.0 - 1.0 / (zero * zero));
    }

    // Steps 5 and 6.
    buildFirstPolynomial();

    // Step 7: second polynomial.
    int count = 0;
    if (nin == 1)
        factors[count++] = -10.0;
    for (int i = 1; i <= h; ++i)
        factors[count++] = -10.0 * zlist[i] * zlist[i];
    for (int i = 1; i <= h; ++i)
        factors[count++] = -10.0 * zlist[i] * zlist[i];
    double second[kWork] = {};
    expandProduct(factors, count, second);
    // The sign makes the constant term positive for odd orders too: order 1 expands to {-10, 1}
    // and is stored as {10, -1}.
    const double sign = nin == 1 ? -1.0 : 1.0;
    for (int k = 0; k <= m; ++k)
        D[2 * k] = sign * second[k];

    // Step 8.
    if (em < m)
        C[2 * m] = 0.0;
    // Reverses the order, since the factor search wants the highest power first. For odd orders
    // buildFirstPolynomial does not write C[2m], hence the clearing above, which also removes a
    // value from an earlier design.
    for (int k = 0; k <= m; ++k)
        Apoly[k] = C[2 * (m - k)] + D[2 * (m - k)];
    if (Apoly[0] == 0.0 || !std::isfinite(Apoly[0]))
        return false;

    // Step 9.
    double realRoot = 0.0;
    if (!findQuadraticFactors(realRoot))
        return false;
    if (quadCount != em / 2)
        return false;

    // Step 10: conjugate pole pairs with their zeros on the imaginary axis.
    for (int rr = 1; rr <= em / 2; ++rr)
    {
        // Removes the scale of ten: p is a sum of roots and q a product of two.
        const double p = quadP[rr] / 10.0;
        const double q = quadQ[rr] / 100.0;
        const double d = 1.0 + p + q;
        const double b = (1.0 + p / 2.0) * kFb2 / d;
        // zw is the magnitude of the pole and zq its quality factor. With both at 1 the pole is
        // -0.5 + 0.866i.
        const double zw = std::pow(d, -0.25);
        const double zq = 1.0 / std::sqrt(std::abs(2.0 * (1.0 - 4.0 * kPi * kPi * b / (zw * zw))));
        const std::complex<double> pole{-zw / (2.0 * zq), 0.5 * std::sqrt(std::abs(zw * zw / (zq * zq) - 4.0 * zw * zw))};
        // The negated comparison refuses poles on or to the right of the imaginary axis.
        if (!std::isfinite(pole.real()) || !std::isfinite(pole.imag()) || !(pole.real() < 0.0))
            return false;
        addConjugatePair(pole, {0.0, zeros[rr - 1]});
    }

    // Step 11: the real pole of an odd order.
    if (realRoot != 0.0)
    {
        // kFb2 cancels the 2 pi, leaving -1 / sqrt(root / 10 - 1). For order 1 the root is 10 (1 +
        // e^2) and the pole -1 / e. A root below 10 gives NaN and is refused by the next test.
        const double pole = -2.0 * kPi * std::sqrt(kFb2 / (0.1 * realRoot - 1.0));
        if (!std::isfinite(pole) || !(pole < 0.0))
            return false;
        addSinglePair({pole, 0.0}, kAtInfinity);
    }
    // Catches an odd order without a real root and pairs that were not accepted.
    return numPoles == n;
}

void lowPassTransform(double x, polezerolayout& digital, const polezerolayout& analog) noexcept
{
    // The tangent prewarps the cutoff so that it lands exactly: x = 0.25 gives f = 1, and the
    // analog edge at i maps to i, a quarter of the sample rate. The limited x keeps f positive and
    // finite, so left-half-plane poles end inside the unit circle.
    const double f = std::tan(kPi * limitCutoff(x));
    transform(digital, analog, [f](std::complex<double> c) -> std::complex<double> {
        if (atInfinity(c))
            return {-1.0, 0.0};
        return (1.0 + f * c) / (1.0 - f * c);
    });
    digital.normalW = analog.normalW;
}

void highPassTransform(double x, polezerolayout& digital, const polezerolayout& analog) noexcept
{
    // 1 / tan(pi x) equals tan(pi (0.5 - x)), so this is the low-pass for the mirrored cutoff with
    // z negated. Analog DC lands on -1 and infinity on 1, which swaps passband and stopband.
    const double f = 1.0 / std::tan(kPi * limitCutoff(x));
    transform(digital, analog, [f](std::complex<double> c) -> std::complex<double> {
        if (atInfinity(c))
            return {1.0, 0.0};
        return -(1.0 + f * c) / (1.0 - f * c);
    });
    digital.normalW = kPi - analog.normalW;
}
