#pragma once

// Linear responses for the model tests: the complex response of a core
// measured with a steady cosine, and the closed-form responses of JUCE's
// sections at frequencies in Hz, so a model's cascade can be predicted
// section by section and compared with what it plays.

#include "tests/models/effects/driveresponse.h"

#include <cmath>
#include <complex>
#include <cstddef>

namespace fxresponse
{
using cplx = std::complex<double>;

inline constexpr double pi = fxsignals::kPi;

// JUCE's designs at a frequency in Hz, evaluated as the drive responses do.
inline double angle (double fs, double hz) { return 2.0 * pi * hz / fs; }

inline cplx peak (double fs, double f, double q, double gain, double hz)
{
    return driveresponse::peak (fs, f, q, gain, angle (fs, hz));
}

inline cplx lowShelf (double fs, double f, double q, double gain, double hz)
{
    return driveresponse::lowShelf (fs, f, q, gain, angle (fs, hz));
}

inline cplx highShelf (double fs, double f, double q, double gain, double hz)
{
    return driveresponse::highShelf (fs, f, q, gain, angle (fs, hz));
}

inline cplx lowpass (double fs, double f, double q, double hz) { return driveresponse::lowpass2 (fs, f, q, angle (fs, hz)); }

inline cplx lowpass1 (double fs, double f, double hz) { return driveresponse::lowpass1 (fs, f, angle (fs, hz)); }

inline cplx highpass1 (double fs, double f, double hz) { return driveresponse::highpass1 (fs, f, angle (fs, hz)); }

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

using fxsignals::fromDb;
using fxsignals::toDb;
} // namespace fxresponse
