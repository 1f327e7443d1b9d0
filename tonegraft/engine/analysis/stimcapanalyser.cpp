/*
 * Turns a stream of samples into a spectrum and derives distortion and spectral-shape measures
 * from it. Samples collect in a power-of-two ring; an analysis copies the newest N out, runs the
 * Fourier analyser and stores its results in the public spectrum. The harmonic measures then work
 * from the dB magnitudes stored there, so they describe the last analysed window. Sizing has to
 * come first, since an analysis returns early while its buffers do not fit N.
 */
#include "tonegraft/engine/analysis/stimcapanalyser.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
// Rounds up, so 3000 gives 4096, and 0 gives 1. The 2^31 bound ends the loop before a further
// shift could turn size into 0 and never finish.
std::uint32_t nextPowerOfTwo (std::uint32_t n) noexcept
{
    std::uint32_t size = 1;
    while (size < n && size < (1u << 31))
        size <<= 1;
    return size;
}

// Square of the magnitude as the harmonic measures read it: back from dB, so
// they agree with what a stored spectrum (which keeps the dB) gives.
float fromDb (float db) noexcept
{
    // 0.05 is 1 / 20, so -20 dB gives 0.1; callers do the squaring.
    return std::pow (10.0f, 0.05f * db);
}
} // namespace

// The small ring makes push valid before any set-up, with 1023 as the index mask for its 1024
// slots.
StimCapAnalyser::StimCapAnalyser()
    : ring (1024, 0.0f), mask (1023)
{
}

void StimCapAnalyser::setupAnalyser (float rate, std::uint32_t size, std::uint32_t type, bool allocate)
{
    auto& s = spectrum;
    n = size;
    windowType = type;
    sampleRate = rate;
    binWidth = size > 0 ? rate / float (size) : 0.0f;
    s.n = size;
    s.bins = size / 2;
    s.windowType = type;
    s.sampleRate = rate;
    s.binWidth = binWidth;
    s.windowSum = 0;
    s.rms = 0;
    s.peak = 0;

    // The flag stays cleared in later set-ups until a caller raises it again.
    if (! allocate)
        s.keepSamples = 0;
    fourier.keepInput = s.keepSamples != 0;
    fourier.keepOutput = s.keepComplex != 0;
    fourier.setup (rate, size, std::int32_t (type), allocate);
    if (! allocate)
        return;

    s.samples.assign (s.keepSamples ? size : 0, 0.0f);
    s.real.assign (s.keepComplex ? size : 0, 0.0f);
    s.imaginary.assign (s.keepComplex ? size : 0, 0.0f);
    for (auto* v : { &s.magnitude, &s.normalisedMagnitude, &s.magnitudeDb, &s.normalisedMagnitudeDb, &s.frequency, &s.phase })
        v->assign (s.bins, 0.0f);
}

void StimCapAnalyser::initialise (std::uint32_t size, std::uint32_t type)
{
    timeBuffer.assign (size, 0.0f);
    realBuffer.assign (size, 0.0f);
    imaginaryBuffer.assign (size, 0.0f);
    setupAnalyser (sampleRate, size, type, true);
    // The power-of-two length lets `& mask` replace a modulo: N = 3000 gives 4096 slots and mask
    // 4095.
    ring.assign (nextPowerOfTwo (std::max<std::uint32_t> (size, 1)), 0.0f);
    mask = std::uint32_t (ring.size() - 1);
    writeIndex = 0;
}

void StimCapAnalyser::analyse() noexcept
{
    auto& s = spectrum;
    if (n < 2 || ! FourierAnalyser<float>::isPowerOfTwo (n) || timeBuffer.size() < n || realBuffer.size() < n
        || imaginaryBuffer.size() < n || s.magnitude.size() < n / 2 || fourier.size != n
        || fourier.analysisArea == nullptr)
        return;

    // writeIndex is the next slot to fill, so the newest sample lies one before it. At writeIndex
    // 0 the unsigned subtraction wraps, and the mask turns that into the last slot.
    for (std::uint32_t i = 0; i < n; ++i)
        timeBuffer[i] = ring[(writeIndex - 1 - i) & mask];
    // Copied before the transform, which applies its window to timeBuffer in place.
    if (s.keepSamples && s.samples.size() >= n)
        std::copy (timeBuffer.begin(), timeBuffer.begin() + n, s.samples.begin());

    fourier.transform (false, timeBuffer.data(), nullptr, realBuffer.data(), imaginaryBuffer.data(), 1.0f);

    if (s.keepComplex && s.real.size() >= n && s.imaginary.size() >= n)
    {
        std::copy (realBuffer.begin(), realBuffer.begin() + n, s.real.begin());
        std::copy (imaginaryBuffer.begin(), imaginaryBuffer.begin() + n, s.imaginary.begin());
    }
    const std::uint32_t bins = n / 2;
    std::copy_n (fourier.magnitude.begin(), bins, s.magnitude.begin());
    std::copy_n (fourier.normalisedMagnitude.begin(), bins, s.normalisedMagnitude.begin());
    std::copy_n (fourier.magnitudeDb.begin(), bins, s.magnitudeDb.begin());
    std::copy_n (fourier.normalisedMagnitudeDb.begin(), bins, s.normalisedMagnitudeDb.begin());
    std::copy_n (fourier.binFrequency.begin(), bins, s.frequency.begin());
    std::copy_n (fourier.phase.begin(), bins, s.phase.begin());
    s.spectralEnergy = fourier.powerSum;
    s.meanSpectralEnergy = fourier.powerMean;
    s.normalisedSpectralEnergy = fourier.normalisedPowerSum;
    s.meanNormalisedSpectralEnergy = fourier.normalisedPowerMean;
    s.rms = fourier.rms;
    s.peak = fourier.peak;
    s.largest = fourier.maximum;
    s.smallest = fourier.minimum;
    s.mean = fourier.mean;
    s.windowSum = fourier.windowSum;
}

void StimCapAnalyser::harmonics (std::uint32_t k) noexcept
{
    auto& s = spectrum;
    const std::uint32_t bins = std::min<std::uint32_t> (s.bins, std::uint32_t (s.magnitudeDb.size()));
    s.fundamentalBin = k;
    s.fundamentalFrequency = float (k) * s.binWidth;
    // Without a usable fundamental only the distortion values are zeroed; centroid, spread and
    // lowToHigh keep their earlier values.
    if (k == 0 || k >= bins)
    {
        s.thd = s.evenDistortion = s.oddDistortion = s.evenToOdd = 0;
        return;
    }
    const double f = fromDb (s.magnitudeDb[k]);
    double all = 0, even = 0, odd = 0;
    // Harmonics at or above the bin limit are left out: with k = 100 and 2048 bins, the sums cover
    // bins 200 to 2000, m = 2 to 20.
    for (std::uint32_t m = 2, bin = 2 * k; bin < bins; ++m, bin += k)
    {
        const double h = fromDb (s.magnitudeDb[bin]);
        all += h * h;
        (m % 2 == 0 ? even : odd) += h * h;
    }
    // A silent window has no fundamental to relate the harmonics to.
    const auto ratio = [f] (double h) { return f * f + h > 0 ? float (100.0 * std::sqrt (h) / std::sqrt (f * f + h)) : 0.0f; };
    // With a fundamental of 1, a second harmonic of 0.1 and a third of 0.05, thd is about 11.1,
    // even 9.95 and odd 4.99 percent. Each ratio has its own denominator, so even and odd do not
    // add up to thd, even as squares.
    s.thd = ratio (all);
    s.evenDistortion = ratio (even);
    s.oddDistortion = ratio (odd);
    s.evenToOdd = s.oddDistortion > 0 ? s.evenDistortion / s.oddDistortion : 0.0f;

    double energy = 0, weighted = 0;
    // Energy-weighted mean frequency; starting at bin 1 keeps a DC offset from pulling it down.
    for (std::uint32_t i = 1; i < bins; ++i)
    {
        const double m = fromDb (s.magnitudeDb[i]);
        energy += m * m;
        weighted += double (i) * s.binWidth * m * m;
    }
    const double c = energy > 0 ? weighted / energy : 0.0;
    double spread = 0;
    if (energy > 0)
    {
        // A second pass, because the deviation needs the finished centroid.
        for (std::uint32_t i = 1; i < bins; ++i)
        {
            const double m = fromDb (s.magnitudeDb[i]);
            const double d = double (i) * s.binWidth - c;
            spread += d * d * m * m;
        }
        spread = std::sqrt (spread / energy);
    }
    s.centroid = float (c);
    s.spread = float (spread);

    // Energy below the centroid's bin against energy from it upward; the bin
    // just under the centroid belongs to neither side.
    const std::uint32_t b = s.binWidth > 0 ? std::max<std::uint32_t> (1, std::uint32_t (c / s.binWidth)) : 1;
    double low = 0, high = 0;
    if (b < bins)
    {
        // With 10 Hz bins and a centroid of 57 Hz, b is 5: bins 1 to 3 count as low, 4 is skipped,
        // 5 upward is high. Writing i + 2 <= b avoids the unsigned wrap that b - 2 would have at b
        // = 1.
        for (std::uint32_t i = 1; i + 2 <= b; ++i)
            low += std::pow (fromDb (s.magnitudeDb[i]), 2.0f);
        for (std::uint32_t i = b; i < bins; ++i)
            high += std::pow (fromDb (s.magnitudeDb[i]), 2.0f);
    }
    s.lowToHigh = b < bins && high > 0 ? float (low / high) : 0.0f;
}

// Null or empty input returns the default, all-zero statistics.
WindowStats StimCapAnalyser::windowStats (const float* samples, std::uint32_t count) noexcept
{
    WindowStats w;
    if (samples == nullptr || count == 0)
        return w;
    double sum = 0, squares = 0;
    // Starting from the first sample rather than 0 keeps the extremes right when all samples share
    // one sign.
    w.largest = samples[0];
    w.smallest = samples[0];
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float v = samples[i];
        w.largest = std::max (w.largest, v);
        w.smallest = std::min (w.smallest, v);
        sum += v;
        squares += double (v) * v;
    }
    w.meanSquare = float (squares / count);
    w.rms = std::sqrt (w.meanSquare);
    w.mean = float (sum / count);
    return w;
}

// Copies the whole ring, which can be longer than N, and resizes the destination to match, so it
// may allocate.
std::uint32_t StimCapAnalyser::readRing (std::vector<float>& destination) const
{
    const auto size = std::uint32_t (ring.size());
    destination.resize (size);
    for (std::uint32_t i = 0; i < size; ++i)
        destination[i] = ring[(writeIndex - 1 - i) & mask];
    return size;
}
} // namespace kvtTG
