#pragma once

// Test signals and measurements of the JC120 tests: sines, a core run
// sample by sample, a tone's amplitude, and the level of what a driven
// stage folds back below a limit.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace jc120signals
{
inline std::vector<double> sine (double hz, double fs, std::size_t n, double amplitude)
{
    std::vector<double> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin (2.0 * M_PI * hz * double (i) / fs);
    return x;
}

// x through a core's processMono, in the core's precision.
template <class Core>
std::vector<double> runMono (Core& core, const std::vector<double>& x)
{
    using T = typename Core::sample_type;
    std::vector<double> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        T v = static_cast<T> (x[i]);
        core.processMono (v);
        y[i] = static_cast<double> (v);
    }
    return y;
}

// The amplitude of the component at `hz` in y from sample `from` on,
// projected over a Blackman-Harris window.
inline double toneAmplitude (const std::vector<double>& y, double hz, double fs, std::size_t from)
{
    const std::size_t n = y.size() - from;
    double re = 0.0, im = 0.0, weight = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = 2.0 * M_PI * double (i) / double (n - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2.0 * t) - 0.01168 * std::cos (3.0 * t);
        const double phase = 2.0 * M_PI * hz * double (from + i) / fs;
        re += w * y[from + i] * std::cos (phase);
        im += w * y[from + i] * std::sin (phase);
        weight += w;
    }
    return 2.0 * std::hypot (re, im) / weight;
}

// The harmonics of f0 that lie above half the rate fold back to
// |k f0 - m fs|; those landing below `limit` (and clear of the true
// harmonics) are summed by power, in dB re the fundamental, over y from
// sample `from` on.
inline double foldedBelow (const std::vector<double>& y, double f0, double fs, double limit, std::size_t from)
{
    const double fundamental = toneAmplitude (y, f0, fs, from);
    std::vector<double> seen;
    double power = 0.0;
    for (int k = 2; k * f0 < 40.0 * fs; ++k)
    {
        const double f = k * f0;
        if (f <= fs / 2.0)
            continue;
        double folded = std::fmod (f, fs);
        if (folded > fs / 2.0)
            folded = fs - folded;
        if (folded >= limit || folded < 20.0)
            continue;
        bool clear = true;
        for (int h = 1; h * f0 <= fs / 2.0; ++h)
            clear = clear && std::abs (folded - h * f0) > 20.0;
        for (double s : seen)
            clear = clear && std::abs (folded - s) > 20.0;
        if (! clear)
            continue;
        seen.push_back (folded);
        const double a = toneAmplitude (y, folded, fs, from);
        power += a * a;
    }
    return 10.0 * std::log10 (std::max (power, 1e-30) / (fundamental * fundamental));
}
} // namespace jc120signals
