#pragma once

// Helpers of the drive model tests: sines, the complex response of a run
// measured against its input, the closed-form responses of the linear
// sections (JUCE's first-order and shelving designs as references, the
// one-pole loops by hand), and the response of a linear stage run through
// the hold-and-average converter.

#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace drivetest
{
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

inline std::vector<double> sine (double hz, double fs, size_t n, double amplitude)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / fs);
    return x;
}

// The complex amplitude of y[from, from + n) at hz (n spanning whole
// periods), so that a sine through a linear system H gives H times the
// input's own.
inline cd toneOf (const std::vector<double>& y, size_t from, size_t n, double hz, double fs)
{
    cd sum = 0.0;
    const double w = 2.0 * kPi * hz / fs;
    for (size_t i = from; i < from + n; ++i)
        sum += y[i] * std::polar (1.0, -w * static_cast<double> (i));
    return sum * (2.0 / static_cast<double> (n));
}

// A core's mono output for the input x, sample by sample; `after` runs after
// each sample (for read-outs).
template <class Core>
std::vector<double> runMono (Core& core, const std::vector<double>& x, const std::function<void()>& after = {})
{
    using T = typename Core::sample_type;
    std::vector<double> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        T v = static_cast<T> (x[i]);
        core.processMono (v);
        y[i] = static_cast<double> (v);
        if (after)
            after();
    }
    return y;
}

// The response at w (radians per sample) of JUCE's coefficients.
inline cd responseOf (const juce::dsp::IIR::Coefficients<double>& c, double w)
{
    const auto* raw = c.coefficients.begin();
    const int order = (c.coefficients.size() - 1) / 2;
    cd num = 0.0, den = 1.0;
    for (int i = 0; i <= order; ++i)
        num += raw[i] * std::polar (1.0, -w * i);
    for (int i = 1; i <= order; ++i)
        den += raw[order + i] * std::polar (1.0, -w * i);
    return num / den;
}

inline cd highpass (double hz, double fs, double w)
{
    return responseOf (*juce::dsp::IIR::Coefficients<double>::makeFirstOrderHighPass (fs, hz), w);
}

inline cd highShelf (double hz, double fs, double q, double gain, double w)
{
    return responseOf (*juce::dsp::IIR::Coefficients<double>::makeHighShelf (fs, hz, q, gain), w);
}

// num / (1 - fb z^-1) at w.
inline cd loop (double num, double fb, double w)
{
    return num / (1.0 - fb * std::polar (1.0, -w));
}

// The pole exp (-2 pi f / rate) of the exponential lowpass stages.
inline double pole (double hz, double rate)
{
    return std::exp (-2.0 * kPi * hz / rate);
}

// The host-rate response of a linear internal-rate stage H (a function of
// the internal w) run once per phase of the converter: the input held and
// scaled by the up sums, the phases weighted by the down sums. Over the L
// aliases w_l = (w + 2 pi l) / L:
//     G (w) = 1/L sum_l H (w_l) (sum_i d_i e^{j w_l i}) (sum_p c_p e^{-j w_l p}).
template <typename T>
cd throughConverter (const FxResampler<T>& r, const std::function<cd (double)>& internal, double w)
{
    const size_t L = r.phases();
    cd g = 0.0;
    for (size_t l = 0; l < L; ++l)
    {
        const double wl = (w + 2.0 * kPi * static_cast<double> (l)) / static_cast<double> (L);
        cd up = 0.0, down = 0.0;
        for (size_t i = 0; i < L; ++i)
        {
            down += static_cast<double> (r.downBank.sums[i]) * std::polar (1.0, wl * static_cast<double> (i));
            up += static_cast<double> (r.upBank.sums[i]) * std::polar (1.0, -wl * static_cast<double> (i));
        }
        g += internal (wl) * up * down;
    }
    return g / static_cast<double> (L);
}

// The slope of a shaper table at x, as the secant over +-dx.
template <typename T>
double slopeAt (const FxShaperTable<T>& table, double x, double dx)
{
    return (static_cast<double> (table.evaluate (static_cast<T> (x + dx)))
            - static_cast<double> (table.evaluate (static_cast<T> (x - dx))))
         / (2.0 * dx);
}
} // namespace drivetest
