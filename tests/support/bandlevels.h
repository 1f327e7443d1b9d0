#pragma once

// Third-octave band levels of a signal and the difference of two such
// curves in shape, for the tests that compare what a profile plays with the
// device it was taken from.

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace qvtest
{
// Third-octave band levels (dB) from 100 Hz to 8 kHz of a signal's averaged
// power spectrum (Hann frames of 8192, half overlapped).
inline std::vector<double> bandLevels (const std::vector<float>& x, double rate)
{
    constexpr int order = 13, n = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> window (n), frame (2 * n);
    for (int i = 0; i < n; ++i)
        window[size_t (i)] = float (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (n - 1)));
    std::vector<double> power (n / 2, 0.0);
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < n; ++i)
            frame[size_t (i)] = x[start + size_t (i)] * window[size_t (i)];
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k < n / 2; ++k)
            power[size_t (k)] += double (frame[size_t (k)]) * frame[size_t (k)];
    }
    std::vector<double> bands;
    for (double centre = 100.0; centre <= 8000.0 * 1.01; centre *= std::pow (2.0, 1.0 / 3.0))
    {
        const double lo = centre / std::pow (2.0, 1.0 / 6.0), hi = centre * std::pow (2.0, 1.0 / 6.0);
        double sum = 1e-30;
        for (int k = int (lo * n / rate); k <= int (hi * n / rate) && k < n / 2; ++k)
            sum += power[size_t (k)];
        bands.push_back (10.0 * std::log10 (sum));
    }
    return bands;
}

// Largest and RMS difference of two band curves, each levelled to its mean.
inline std::pair<double, double> shapeError (const std::vector<double>& a, const std::vector<double>& b)
{
    double mean = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        mean += a[i] - b[i];
    mean /= double (a.size());
    double worst = 0.0, squares = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const double e = a[i] - b[i] - mean;
        worst = std::max (worst, std::abs (e));
        squares += e * e;
    }
    return { worst, std::sqrt (squares / double (a.size())) };
}
} // namespace qvtest
