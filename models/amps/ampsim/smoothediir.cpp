/*
 * Turns analogue transfer functions, given as ascending powers of s, into digital filter
 * coefficients. The normalising routine runs the in-place polynomial transform on numerator and
 * denominator alike, so both gain the same (1 + z^-1)^N factor and their ratio is kept.
 */
#include "models/amps/ampsim/smoothediir.h"

namespace ampsim
{
void bilinearTransform (double* c, int order, double K) noexcept
{
    constexpr int maxOrder = 8;
    if (order < 0 || order > maxOrder)
        return;
    // Sum of c_q (2K)^q (1 - z^-1)^q (1 + z^-1)^(N - q), term by term.
    double result[maxOrder + 1] = {};
    // Order 1 shows the sum: { c0, c1 } becomes { c0 + 2K c1, c0 - 2K c1 }.
    double scale = 1.0;
    for (int q = 0; q <= order; ++q, scale *= 2.0 * K)
    {
        double term[maxOrder + 1] = { 1.0 };
        int degree = 0;
        for (int k = 0; k < order; ++k, ++degree)
        {
            const double sign = k < q ? -1.0 : 1.0; // (1 - z^-1) or (1 + z^-1)
            // Runs downward so that term[j - 1] still holds its value from before this factor.
            for (int j = degree + 1; j > 0; --j)
                term[j] += sign * term[j - 1];
        }
        for (int j = 0; j <= order; ++j)
            result[j] += c[q] * scale * term[j];
    }
    std::copy (result, result + order + 1, c);
}

bool bilinearNormalised (double* numerator, double* denominator, int order, double K) noexcept
{
    bilinearTransform (numerator, order, K);
    bilinearTransform (denominator, order, K);
    const double d0 = denominator[0];
    if (! std::isfinite (d0) || d0 == 0.0)
        return false;
    const double r = 1.0 / d0;
    // Starts at 0 so that a0 becomes 1, which the filters assume, as their recursion never reads
    // it.
    for (int i = 0; i <= order; ++i)
    {
        numerator[i] *= r;
        denominator[i] *= r;
        if (! std::isfinite (numerator[i]) || ! std::isfinite (denominator[i]))
            return false;
    }
    return true;
}
} // namespace ampsim
