#pragma once

// Small helpers shared by the pole filter tests: the frequency response a
// filter actually plays (impulse response and a direct DFT), and the
// closed-form response of a z-plane design.

#include "circuits/framework/polefilter.h"

#include <cmath>
#include <complex>
#include <vector>

namespace pftest
{
using cd = std::complex<double>;
constexpr double kPi = 3.141592653589793;

// Response of what the filter plays on channel 0 at f (Hz), from `length`
// samples of its impulse response.
template <typename Filter>
std::vector<cd> playedResponse(Filter& filter, const std::vector<double>& freqs, double fs, int length)
{
    using T = typename Filter::sample_type;
    std::vector<double> h(static_cast<std::size_t>(length));
    for (int n = 0; n < length; ++n)
        h[static_cast<std::size_t>(n)] = static_cast<double>(filter.processSample(n == 0 ? T(1) : T(0), 0));
    std::vector<cd> out;
    for (double f : freqs)
    {
        const double w = 2.0 * kPi * f / fs;
        cd sum(0.0, 0.0);
        for (int n = 0; n < length; ++n)
            sum += h[static_cast<std::size_t>(n)] * std::polar(1.0, -w * n);
        out.push_back(sum);
    }
    return out;
}

// gain * prod(z - zero) / prod(z - pole) on the unit circle at f.
inline cd designResponse(const polezeroset& design, double gain, double f, double fs)
{
    const cd z = std::polar(1.0, 2.0 * kPi * f / fs);
    cd h(gain, 0.0);
    for (const cd& q : design.pairedZeros)
        h *= (z - q);
    for (const cd& p : design.pairedPoles)
        h /= (z - p);
    return h;
}

inline double dB(double x)
{
    return 20.0 * std::log10(x);
}

// Frequencies from lo to hi, spaced by a twelfth of an octave.
inline std::vector<double> logSweep(double lo, double hi)
{
    std::vector<double> f;
    for (double x = lo; x <= hi * 1.0000001; x *= std::pow(2.0, 1.0 / 12.0))
        f.push_back(x);
    if (f.back() < hi)
        f.push_back(hi);
    return f;
}
} // namespace pftest
