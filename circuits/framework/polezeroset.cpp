/*
 * Turns the raw s-plane roots of a transfer path into ordered pole and zero lists, and turns such
 * lists into polynomials. `simplify` cancels first, then pairs complex poles, leftover complex
 * zeros and finally real roots, and that order keeps the two paired lists aligned. The two pick
 * functions compare roots through `mapToZ` but return and erase the s-plane values, so the same
 * `fs` must be used throughout a run. The polynomial helpers at the end hold no state and work on
 * ascending coefficients.
 */
#include "circuits/framework/polezeroset.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace
{
// The test is exact: a tiny nonzero imaginary part makes a root complex, while -0.0 counts as
// real.
bool isComplexRoot(std::complex<double> r) noexcept
{
    return r.imag() != 0.0;
}

// A pole and a zero this close describe one feature that the simulator split
// by rounding; near the origin an absolute distance decides, since there the
// relative one is meaningless.
bool rootsCancel(std::complex<double> pole, std::complex<double> zero) noexcept
{
    const double d = std::hypot(pole.real() - zero.real(), pole.imag() - zero.imag());
    const double m = std::hypot(pole.real(), pole.imag());
    const double r = (m == 0.0) ? d : d / m;
    // Pole -1000 and zero -1000.05 give 0.05 / 1000 = 5e-5 and cancel. Pole -10 and zero -12
    // cancel by the absolute rule, but -25 and -27 do not. Only the pole's magnitude counts, so
    // swapping the arguments can change the answer.
    return r < 1e-4 || (m < 20.0 && d < 3.0);
}
} // namespace

bool pickOutermostRoot(qv::rootlist& list, bool complexOnly, std::complex<double>& out, double fs)
{
    std::ptrdiff_t best = -1;
    double bestRadius = 0.0;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        if (complexOnly && !isComplexRoot(list[k]))
            continue;
        const std::complex<double> z = mapToZ(list[k], fs);
        const double radius = std::sqrt(z.real() * z.real() + z.imag() * z.imag());
        // The mapped radius grows with the real part alone: at fs = 48000, -100 maps to about
        // 0.998 and -5000 to about 0.901, so -100 wins.
        if (best < 0 || radius > bestRadius)
        {
            best = static_cast<std::ptrdiff_t>(k);
            bestRadius = radius;
        }
    }
    if (best < 0)
        return false;
    // Copied before the erase, which shifts later roots into this slot.
    out = list[static_cast<std::size_t>(best)];
    list.erase(list.begin() + best);
    return true;
}

bool pickNearestRoot(qv::rootlist& list, std::complex<double> target, bool complexOnly,
                     std::complex<double>& out, double fs)
{
    const std::complex<double> t = mapToZ(target, fs);
    std::ptrdiff_t best = -1;
    double bestDistance = 0.0;
    for (std::size_t k = 0; k < list.size(); ++k)
    {
        if (complexOnly && !isComplexRoot(list[k]))
            continue;
        const std::complex<double> z = mapToZ(list[k], fs);
        const double dr = z.real() - t.real();
        const double di = z.imag() - t.imag();
        const double distance = std::sqrt(dr * dr + di * di);
        if (best < 0 || distance < bestDistance)
        {
            best = static_cast<std::ptrdiff_t>(k);
            bestDistance = distance;
        }
    }
    // `out` is left untouched when nothing qualifies.
    if (best < 0)
        return false;
    out = list[static_cast<std::size_t>(best)];
    list.erase(list.begin() + best);
    return true;
}

bool pairConjugateRoots(qv::rootlist& listA, qv::rootlist& listB, qv::rootlist& pairedA,
                        qv::rootlist& pairedB, double fs)
{
    std::complex<double> r;
    if (!pickOutermostRoot(listA, true, r, fs))
        return false;

    // The analysis delivers one member of each conjugate pair; the other is
    // made here so that the pair lands in one section.
    pairedA.push_back(r);
    pairedA.push_back(std::conj(r));

    std::complex<double> s;
    if (pickNearestRoot(listB, r, true, s, fs))
    {
        pairedB.push_back(s);
        pairedB.push_back(std::conj(s));
    }
    else
    {
        // No complex root is left in listB here, so both picks yield real roots. A lone pick means
        // listB is now empty, so no later root can slip into the wrong section.
        if (pickNearestRoot(listB, r, false, s, fs))
            pairedB.push_back(s);
        if (pickNearestRoot(listB, r, false, s, fs))
            pairedB.push_back(s);
    }
    return true;
}

void polezeroset::simplify(double fs)
{
    for (std::size_t p = 0; p < poles.size();)
    {
        bool cancelled = false;
        for (std::size_t z = 0; z < zeros.size(); ++z)
        {
            // The first zero that matches is taken, not the closest, and it is used up by this one
            // pole.
            if (rootsCancel(poles[p], zeros[z]))
            {
                poles.erase(poles.begin() + static_cast<std::ptrdiff_t>(p));
                zeros.erase(zeros.begin() + static_cast<std::ptrdiff_t>(z));
                cancelled = true;
                break;
            }
        }
        // After a cancellation the pole that moved into this slot is examined.
        if (!cancelled)
            ++p;
    }

    // Each successful call removes a root from the first list, so the loop ends once that list
    // holds no complex root.
    while (pairConjugateRoots(poles, zeros, pairedPoles, pairedZeros, fs))
    {
    }
    // With the lists swapped, complex zeros can now only meet real poles.
    while (pairConjugateRoots(zeros, poles, pairedZeros, pairedPoles, fs))
    {
    }

    std::complex<double> root, partner;
    // Only real roots remain in either list, so they can be appended singly without splitting a
    // conjugate pair.
    while (pickOutermostRoot(poles, false, root, fs))
    {
        pairedPoles.push_back(root);
        if (pickNearestRoot(zeros, root, false, partner, fs))
            pairedZeros.push_back(partner);
    }
    while (pickOutermostRoot(zeros, false, root, fs))
    {
        pairedZeros.push_back(root);
        if (pickNearestRoot(poles, root, false, partner, fs))
            pairedPoles.push_back(partner);
    }
}

int polynomialFromRoots(qv::rootlist& roots, qv::rootlist& out, bool takeTwo)
{
    std::size_t n = roots.size();
    if (takeTwo && n > 1)
        n = 2;

    // Shrinking to one element first lets the resize zero everything above it. `out` must not be
    // the same vector as `roots`, which is still read below.
    out.assign(1, std::complex<double>(1.0, 0.0));
    out.resize(n + 1, std::complex<double>(0.0, 0.0));
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::complex<double> r = roots[i];
        // Multiplies by (x - r) in place. Going downwards keeps out[k - 1] at its old value until
        // it is used. Roots 2 and 3 give [1, 0, 0], then [-2, 1, 0], then [6, -5, 1].
        for (std::size_t k = n; k >= 1; --k)
            out[k] = out[k - 1] - r * out[k];
        out[0] = -r * out[0];
    }

    if (takeTwo)
        roots.erase(roots.begin(), roots.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<int>(n);
}

std::complex<double> evaluateComplexPolynomial(const qv::rootlist& polynomial, std::complex<double> z)
{
    std::complex<double> v(0.0, 0.0);
    // For [6, -5, 1] at z = 2, v runs 1, -3, 0.
    for (std::size_t k = polynomial.size(); k-- > 0;)
        v = v * z + polynomial[k];
    return v;
}

double maxRelativeDifference(const qv::rootlist& a, const qv::rootlist& b)
{
    if (b.size() < a.size())
        return std::numeric_limits<double>::infinity();

    auto relative = [](double x, double y) {
        const double m = std::min(x, y);
        const double d = std::fabs(x - y);
        // The outer fabs is needed because m can be negative: -2 against 1 gives 3 / -2, reported
        // as 1.5.
        return std::fabs(m == 0.0 ? d : d / m);
    };

    double worst = 0.0;
    // Extra elements of b are ignored.
    for (std::size_t k = 0; k < a.size(); ++k)
    {
        worst = std::max(worst, relative(a[k].real(), b[k].real()));
        worst = std::max(worst, relative(a[k].imag(), b[k].imag()));
    }
    return worst;
}
