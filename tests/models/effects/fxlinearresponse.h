#pragma once

// Linear responses for the model tests: the complex response of a core
// measured with a steady sine, and the closed-form responses of sections
// given as JUCE's coefficient arrays, so a model's cascade can be predicted
// section by section and compared with what it plays.

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

namespace fxresponse
{
using cplx = std::complex<double>;
inline constexpr double pi = 3.14159265358979323846;

// e^{-jw} to the power k.
inline cplx delay (double w, int k) { return std::polar (1.0, -w * k); }

// (b0 + b1 z^-1 + b2 z^-2) / (a0 + a1 z^-1 + a2 z^-2) at z = e^{jw}, from
// juce::dsp::IIR::ArrayCoefficients' second-order order {b0, b1, b2, a0, a1, a2}.
inline cplx secondOrder (const std::array<double, 6>& c, double w)
{
    return (c[0] + c[1] * delay (w, 1) + c[2] * delay (w, 2)) / (c[3] + c[4] * delay (w, 1) + c[5] * delay (w, 2));
}

// The first-order order {b0, b1, a0, a1}.
inline cplx firstOrder (const std::array<double, 4>& c, double w)
{
    return (c[0] + c[1] * delay (w, 1)) / (c[2] + c[3] * delay (w, 1));
}

using Juce = juce::dsp::IIR::ArrayCoefficients<double>;

inline cplx peak (double fs, double f, double q, double gain, double hz)
{
    return secondOrder (Juce::makePeakFilter (fs, f, q, gain), 2.0 * pi * hz / fs);
}

inline cplx highShelf (double fs, double f, double q, double gain, double hz)
{
    return secondOrder (Juce::makeHighShelf (fs, f, q, gain), 2.0 * pi * hz / fs);
}

inline cplx lowpass (double fs, double f, double q, double hz)
{
    return secondOrder (Juce::makeLowPass (fs, f, q), 2.0 * pi * hz / fs);
}

inline cplx highpass1 (double fs, double f, double hz)
{
    return firstOrder (Juce::makeFirstOrderHighPass (fs, f), 2.0 * pi * hz / fs);
}

// The steady response of a mono core to a cosine of `hz`: settle for
// `settleSeconds`, then correlate over `seconds` (a whole number of periods
// of every frequency used, so nothing leaks) and divide by the amplitude.
// At half the rate the cosine is the alternating sequence, whose response is
// real.
template <class Core, typename T = typename Core::sample_type>
cplx measure (Core& core, double fs, double hz, double amplitude, double settleSeconds = 0.3, double seconds = 1.0)
{
    const auto settle = static_cast<std::size_t> (std::lround (settleSeconds * fs));
    const auto n = static_cast<std::size_t> (std::lround (seconds * fs));
    const double w = 2.0 * pi * hz / fs;
    cplx sum = 0.0;
    for (std::size_t i = 0; i < settle + n; ++i)
    {
        // The phase counts from the start of the measured span, exactly.
        const double k = static_cast<double> (i) - static_cast<double> (settle);
        T x = static_cast<T> (amplitude * std::cos (w * k));
        core.processMono (x);
        if (i >= settle)
            sum += static_cast<double> (x) * std::polar (1.0, -w * k);
    }
    // cos (w k) = (e^{jwk} + e^{-jwk}) / 2: the response is 2 sum / (n A),
    // where at half the rate both terms are one.
    const double share = 2.0 * hz == fs ? 1.0 : 2.0;
    return sum * share / (static_cast<double> (n) * amplitude);
}

inline double db (double gain) { return 20.0 * std::log10 (gain); }
} // namespace fxresponse
