#pragma once

// Measuring the clone parts with test tones: the complex gain of a
// per-sample process at one frequency, from its steady-state output.

#include <cmath>
#include <complex>
#include <vector>

namespace clonetest
{
constexpr double kPi = 3.141592653589793;

inline double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

// The complex amplitude of the component at hz in x (a whole number of its
// periods over the length makes the estimate exact for a steady tone).
inline std::complex<double> componentAt (const std::vector<double>& x, double hz, double rate)
{
    std::complex<double> acc (0.0, 0.0);
    const double w = 2.0 * kPi * hz / rate;
    for (std::size_t n = 0; n < x.size(); ++n)
        acc += x[n] * std::polar (1.0, -w * static_cast<double> (n));
    return acc * (2.0 / static_cast<double> (x.size()));
}

// The gain of `process` (one sample in, one out) for a cosine at hz: `settle`
// samples to let the transient die away, then `measure` samples measured.
// Pick measure so that it holds a whole number of periods.
template <typename F>
std::complex<double> toneGain (F&& process, double hz, double rate, int settle, int measure)
{
    const double w = 2.0 * kPi * hz / rate;
    std::vector<double> out;
    out.reserve (static_cast<std::size_t> (measure));
    for (int n = 0; n < settle + measure; ++n)
    {
        const double y = static_cast<double> (process (std::cos (w * n)));
        if (n >= settle)
            out.push_back (y);
    }
    // The output window starts at sample `settle`: refer its phase to the
    // input's phase there.
    return componentAt (out, hz, rate) * std::polar (1.0, -w * settle);
}

// The DC gain of `process` after `settle` samples of a constant 1.
template <typename F>
double dcGain (F&& process, int settle)
{
    double y = 0.0;
    for (int n = 0; n < settle; ++n)
        y = static_cast<double> (process (1.0));
    return y;
}
} // namespace clonetest
