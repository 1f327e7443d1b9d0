#include "tonegraft/engine/analysis/transferestimator.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::int32_t hannWindow = 2;
} // namespace

void SpectrumAccumulator::setup (double sampleRate, std::uint32_t size)
{
    n = size;
    analysis.setup (sampleRate, size, hannWindow, true);
    blocks.clear();
    blockMagnitudes.clear();
    spectrum.assign (size / 2, 1.0);
    frame.assign (size, 0.0);
    real.assign (size, 0.0);
    imaginary.assign (size, 0.0);
}

void SpectrumAccumulator::feed (const double* samples, std::size_t count)
{
    if (samples == nullptr || n == 0)
        return;
    for (std::size_t start = 0; start + n <= count; start += n)
        blocks.emplace_back (samples + start, samples + start + n);
}

void SpectrumAccumulator::analyse()
{
    const std::uint32_t bins = n / 2;
    spectrum.assign (bins, blocks.empty() ? 1.0 : 0.0);
    blockMagnitudes.clear();
    for (const auto& block : blocks)
    {
        // The transform windows its input in place: the stored block stays.
        std::copy (block.begin(), block.end(), frame.begin());
        analysis.transform (false, frame.data(), nullptr, real.data(), imaginary.data(), 1.0);
        blockMagnitudes.emplace_back (analysis.magnitude.begin(), analysis.magnitude.begin() + bins);
        for (std::uint32_t k = 0; k < bins; ++k)
            spectrum[k] += analysis.magnitude[k];
    }
}

TransferEstimate::TransferEstimate (double rate, std::int32_t size)
    : sampleRate (rate), n (size),
      magnitude (size_t (size / 2), 1.0),
      work1 (size_t (size), 0.0), work2 (size_t (size), 0.0), work3 (size_t (size), 0.0), work4 (size_t (size), 0.0),
      impulseResponse (size_t (size), 0.0),
      fft (size)
{
}

TransferEstimator::TransferEstimator (double sampleRate, std::uint32_t n)
{
    input.setup (sampleRate, n);
    output.setup (sampleRate, n);
}

std::uint32_t TransferEstimator::bin (double frequency, double sampleRate, std::uint32_t n) noexcept
{
    if (sampleRate == 0)
        return 1;
    const double position = std::floor (double (n) * frequency / sampleRate);
    return std::uint32_t (std::clamp (position, 1.0, double (std::max<std::uint32_t> (n / 2, 1))));
}

void TransferEstimator::limitRatio (std::vector<double>& h, double sampleRate, std::uint32_t n)
{
    const std::size_t bins = std::min<std::size_t> (h.size(), n / 2);
    if (bins < 2)
        return;

    // A tall narrow resonance is most likely a measurement artefact: ratios
    // more than 20 dB over the low-frequency mean are compressed
    // logarithmically rather than clipped, so their order survives.
    const std::uint32_t low = std::min<std::uint32_t> (bin (1000, sampleRate, n), std::uint32_t (bins));
    if (low >= 2)
    {
        const double q = std::pow (0.1, 1.0 / double (low - 1));
        double sum = 0, weights = 0, w = 1;
        for (std::uint32_t k = 1; k < low; ++k, w *= q)
        {
            sum += w * h[k];
            weights += w;
        }
        const double limit = std::pow (10.0, 20.0 / 20.0) * (sum / weights);
        for (std::size_t k = 0; k < bins; ++k)
            if (h[k] > limit)
                h[k] = limit + 100.0 * std::log (1.0 + 0.01 * (h[k] - limit));
    }

    // Above 15 kHz the device's return is mostly noise: it may not rise over
    // what the band 5 to 15 kHz reaches.
    const std::size_t top = std::min<std::size_t> (bin (15000, sampleRate, n), bins);
    const std::size_t from = std::min<std::size_t> (bin (5000, sampleRate, n), bins - 1);
    double ceiling = h[from];
    for (std::size_t k = from; k < std::min (top, bins); ++k)
        ceiling = std::max (ceiling, h[k]);
    for (std::size_t k = top; k < bins; ++k)
        h[k] = std::clamp (h[k], 0.0, ceiling);

    double largest = 0;
    for (std::size_t k = 0; k < bins; ++k)
        largest = std::max (largest, std::abs (h[k]));
    if (largest > 0)
        for (std::size_t k = 0; k < bins; ++k)
            h[k] /= largest;
    const double floor = std::pow (10.0, -6.4);
    for (std::size_t k = 0; k < bins; ++k)
        h[k] = std::max (h[k], floor);
}

void TransferEstimator::minimumPhase (TransferEstimate& e)
{
    const auto n = std::size_t (e.n);
    const std::size_t half = n / 2;
    if (n < 2 || e.magnitude.size() < half)
        return;
    auto& a = e.work1;
    auto& q = e.work2;
    auto& s = e.work3;
    auto& z = e.work4;
    auto& r = e.impulseResponse;

    // The real cepstrum of the log magnitude, folded odd: its transform's
    // imaginary half is the phase of the minimum-phase response.
    // In the packed layout slot N/2 is the Nyquist bin's real part, not an
    // imaginary part: it takes the log magnitude of the highest bin held.
    for (std::size_t k = 0; k < half; ++k)
    {
        a[k] = std::log (e.magnitude[k]);
        a[half + k] = 0;
    }
    a[half] = std::log (e.magnitude[half - 1]);
    e.fft.do_ifft (a.data(), q.data());
    for (std::size_t t = 0; t < n; ++t)
        q[t] = t < half ? q[t] / double (n) : -q[t] / double (n);
    e.fft.do_fft (s.data(), q.data());
    // A real minimum-phase response has phase 0 at DC and at Nyquist; both
    // are real slots of the layout and carry the bare magnitude.
    z[0] = e.magnitude[0];
    z[half] = e.magnitude[half - 1];
    for (std::size_t k = 1; k < half; ++k)
    {
        const double phi = s[half + k];
        z[k] = e.magnitude[k] * std::cos (phi);
        z[half + k] = e.magnitude[k] * std::sin (phi);
    }
    e.fft.do_ifft (z.data(), r.data());
    for (auto& v : r)
        v /= double (n);

    // Trim to the part within 64 dB of the peak and fade its last quarter.
    double peak = 0;
    for (std::size_t t = 0; t < half; ++t)
        peak = std::max (peak, std::abs (r[t]));
    const double threshold = std::pow (10.0, (20.0 * std::log10 (peak) - 64.0) / 20.0);
    std::size_t first = half;
    for (std::size_t t = 0; t < half; ++t)
        if (std::abs (r[t]) > threshold)
        {
            first = t;
            break;
        }
    std::int64_t last = std::int64_t (first) - 1;
    for (std::size_t t = first; t < half; ++t)
        if (std::abs (r[t]) > threshold)
            last = std::int64_t (t);
    const auto start = std::size_t (std::min<std::int64_t> (std::int64_t (first), last + 1));
    const auto length = std::size_t (std::max<std::int64_t> (last - std::int64_t (start) + 1, 1));
    if (start > 0 && start < n)
        std::copy (r.begin() + std::ptrdiff_t (start), r.begin() + std::ptrdiff_t (std::min (start + length, n)), r.begin());
    const std::size_t fade = std::size_t (0.25 * double (length));
    for (std::size_t m = 0; m < fade; ++m)
        r[length - fade + m] *= 0.5 + 0.5 * std::cos (pi * double (m) / double (fade));
    e.impulseLength = std::uint32_t (length);
}

const TransferEstimate& TransferEstimator::estimate (double sampleRate, const std::vector<double>& removed)
{
    input.analyse();
    output.analyse();
    const std::uint32_t n = input.n;
    current = std::make_unique<TransferEstimate> (sampleRate, std::int32_t (n));
    auto& h = current->magnitude;
    for (std::uint32_t k = 0; k < n / 2; ++k)
        h[k] = input.spectrum[k] != 0 ? output.spectrum[k] / input.spectrum[k] : 1.0;
    if (removed.size() == n / 2)
        for (std::uint32_t k = 0; k < n / 2; ++k)
            h[k] = removed[k] > 1e-9 ? h[k] / removed[k] : h[k];
    // Under the lowest frequency the estimate trusts, both waves hold next
    // to nothing (the model's 5 Hz high passes take its DC away), and their
    // ratio would become the filter's peak, to which everything else is
    // normalised: those bins rise no higher than the ratio at that
    // frequency.
    const auto lowest = std::min<std::uint32_t> (bin (double (current->lowestFrequency), sampleRate, n), n / 2 - 1);
    for (std::uint32_t k = 0; k < lowest; ++k)
        h[k] = std::min (h[k], h[lowest]);
    limitRatio (h, sampleRate, n);
    minimumPhase (*current);
    return *current;
}
} // namespace kvtTG
