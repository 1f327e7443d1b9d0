#pragma once
// Small-signal references for the oversampled drive models: the responses
// of their linear sections from JUCE's filter designs and of the one-pole
// loops by hand, the hold-and-average converter as a closed form, the slope
// of a stored clipping curve or of a shaper table at an operating point, and
// measurements of a core's complex response to a steady sine.
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "tests/models/effects/fxsignals.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <functional>
#include <vector>

namespace driveresponse
{
using Complex = std::complex<double>;
using Coefficients = juce::dsp::IIR::Coefficients<double>;
using fxsignals::kPi;

// The response at angle w (radians per sample) of JUCE's coefficients
// (b0..bn, a1..an, normalised), with the numerator scaled by `gain`.
inline Complex responseAt (const Coefficients& c, double w, double gain = 1.0)
{
    const auto* raw = c.coefficients.begin();
    const int order = (c.coefficients.size() - 1) / 2;
    Complex num = 0.0, den = 1.0;
    for (int i = 0; i <= order; ++i)
        num += raw[i] * std::polar (1.0, -w * i);
    for (int i = 1; i <= order; ++i)
        den += raw[order + i] * std::polar (1.0, -w * i);
    return gain * num / den;
}

inline Complex lowpass1 (double fs, double fc, double w) { return responseAt (*Coefficients::makeFirstOrderLowPass (fs, fc), w); }
inline Complex highpass1 (double fs, double fc, double w) { return responseAt (*Coefficients::makeFirstOrderHighPass (fs, fc), w); }
inline Complex lowpass2 (double fs, double fc, double q, double w) { return responseAt (*Coefficients::makeLowPass (fs, fc, q), w); }
inline Complex peak (double fs, double fc, double q, double g, double w) { return responseAt (*Coefficients::makePeakFilter (fs, fc, q, g), w); }
inline Complex lowShelf (double fs, double fc, double q, double g, double w) { return responseAt (*Coefficients::makeLowShelf (fs, fc, q, g), w); }
inline Complex highShelf (double fs, double fc, double q, double g, double w, double out = 1.0)
{
    return responseAt (*Coefficients::makeHighShelf (fs, fc, q, g), w, out);
}

// The first-order shelves of FxOnePoleFilter (kinds 2 and 3) by their
// closed form: the analog shelf g (s + sh W) / (s + W) (low) or
// g (sh s + W) / (s + W) (high) through the bilinear map, W = tan (pi fc / fs).
inline Complex shelf1 (double fs, double fc, double gain, double shelf, double w, bool high)
{
    const double omega = std::tan (kPi * fc / fs);
    const Complex s (0.0, std::tan (w / 2.0));
    return high ? gain * (shelf * s + omega) / (s + omega) : gain * (s + shelf * omega) / (s + omega);
}

// num / (1 - fb z^-1) at w.
inline Complex loop (double num, double fb, double w)
{
    return num / (1.0 - fb * std::polar (1.0, -w));
}

// The pole exp (-2 pi f / rate) of the exponential lowpass stages.
inline double pole (double hz, double rate)
{
    return std::exp (-2.0 * kPi * hz / rate);
}

// The host-rate response at angle w of a linear stage run L times per host
// sample, fed the sample times the up sums a_j and weighted by the down
// sums d_i: (1/L) sum over l of A(t) H(t) D(t) at t = (w - 2 pi l) / L,
// with A(t) = sum a_j e^(-i t j) and D(t) = sum d_i e^(i t i). The stage's
// response H is given at internal-rate angles.
template <typename T>
Complex convertedResponse (const FxResampler<T>& converter, double w, const std::function<Complex (double)>& stage)
{
    const auto L = converter.upBank.phases;
    Complex sum = 0.0;
    for (std::size_t l = 0; l < L; ++l)
    {
        const double t = (w - 2.0 * kPi * double (l)) / double (L);
        Complex a = 0.0, d = 0.0;
        for (std::size_t j = 0; j < L; ++j)
        {
            a += double (converter.upBank.sums[j]) * std::polar (1.0, -t * double (j));
            d += double (converter.downBank.sums[j]) * std::polar (1.0, t * double (j));
        }
        sum += a * stage (t) * d;
    }
    return L == 0 ? Complex (0.0) : sum / double (L);
}

// The slope of a stored clipping curve (as the shaper tables read it,
// straight lines between its samples) at input x.
inline double curveSlopeAt (FxWaveshaperKind kind, double x)
{
    const auto& stored = waveshaperCurves<double>()[static_cast<std::size_t> (kind)];
    const double perUnit = double (fxStoredCurveLength - 1) / (stored.xmax - stored.xmin);
    const auto i = static_cast<std::size_t> ((x - stored.xmin) * perUnit);
    return (stored.curve[i + 1] - stored.curve[i]) * perUnit;
}

// The slope of a shaper table at x, as the secant over +-dx.
template <typename T>
double slopeAt (const FxShaperTable<T>& table, double x, double dx)
{
    return (static_cast<double> (table.evaluate (static_cast<T> (x + dx)))
            - static_cast<double> (table.evaluate (static_cast<T> (x - dx))))
         / (2.0 * dx);
}

// The complex amplitude of y[from, from + n) at hz (n spanning whole
// periods), so that a sine through a linear system H gives H times the
// input's own.
inline Complex toneOf (const std::vector<double>& y, std::size_t from, std::size_t n, double hz, double fs)
{
    Complex sum = 0.0;
    const double w = 2.0 * kPi * hz / fs;
    for (std::size_t i = from; i < from + n; ++i)
        sum += y[i] * std::polar (1.0, -w * static_cast<double> (i));
    return sum * (2.0 / static_cast<double> (n));
}

// The complex response of `process` to a sine of `hz` and `amplitude`,
// after `settleSeconds`, over the next `seconds` (by default half a second:
// whole periods of every frequency that is a multiple of 2 Hz).
inline Complex measure (const std::function<double (double)>& process, double fs, double hz, double amplitude,
                        double settleSeconds = 0.5, double seconds = 0.5)
{
    const auto settle = static_cast<std::size_t> (fs * settleSeconds);
    const auto n = static_cast<std::size_t> (fs * seconds);
    Complex in = 0.0, out = 0.0;
    for (std::size_t i = 0; i < settle + n; ++i)
    {
        const double phase = 2.0 * kPi * hz * double (i) / fs;
        const double x = amplitude * std::sin (phase);
        const double y = process (x);
        if (i >= settle)
        {
            const Complex e = std::polar (1.0, -phase);
            in += x * e;
            out += y * e;
        }
    }
    return out / in;
}
} // namespace driveresponse
