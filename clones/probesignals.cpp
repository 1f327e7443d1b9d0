/*
 * Makes two repeatable test signals. The chord sums five decaying noise loops, each entering at
 * its own onset, and is scaled to a fixed peak once the sum is complete; the noise is scaled to an
 * RMS level instead. Both step a 32-bit generator that wraps, so equal arguments give equal
 * samples.
 */
#include "clones/probesignals.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kvtTG
{
std::vector<float> pluckedChord (double sampleRate)
{
    struct Note
    {
        double frequency, onset, velocity;
    };
    constexpr Note notes[] = { { 82.41, 0.00, 1.00 },  { 123.47, 0.12, 0.80 }, { 164.81, 0.24, 0.75 },
                               { 207.65, 0.36, 0.70 }, { 246.94, 0.48, 0.65 } };
    constexpr double seconds = 0.5;
    // Each string loses 60 dB in about this long.
    constexpr double ringSeconds = 3.0;
    // Written as a negation so that NaN is turned away too.
    if (! (sampleRate > 0.0))
        return {};
    std::vector<double> mix (static_cast<size_t> (seconds * sampleRate), 0.0);
    uint32_t noise = 20241211u;
    for (const auto& note : notes)
    {
        const auto start = static_cast<size_t> (note.onset * sampleRate);
        // The string: a loop one period long, started as a burst of noise,
        // each pass averaging neighbours (the string's treble dies first).
        const auto period = std::max<size_t> (2, static_cast<size_t> (std::lround (sampleRate / note.frequency)));
        // A loop makes about `frequency` passes a second, so 3 s of passes multiply to 10^-3,
        // which is -60 dB. At 82.41 Hz one pass keeps about 0.972.
        const double loss = std::pow (10.0, -3.0 / (ringSeconds * note.frequency));
        std::vector<double> loop (period);
        for (auto& v : loop)
        {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits over 2^23 run from 0 to just under 2, so v lies in [-velocity,
            // velocity).
            v = note.velocity * (static_cast<double> (noise >> 8) / 8388608.0 - 1.0);
        }
        for (size_t n = start, k = 0; n < mix.size(); ++n, k = (k + 1) % period)
        {
            mix[n] += loop[k];
            loop[k] = loss * 0.5 * (loop[k] + loop[(k + 1) % period]);
        }
    }
    double peak = 0.0;
    for (const double x : mix)
        peak = std::max (peak, std::abs (x));
    std::vector<float> out (mix.size());
    for (size_t n = 0; n < mix.size(); ++n)
        out[n] = static_cast<float> (peak > 0.0 ? 0.5 * mix[n] / peak : 0.0);
    return out;
}

std::vector<float> whiteNoise (std::size_t count, double rms, std::uint32_t seed)
{
    std::vector<float> out (count);
    // Uniform on [-1, 1) has an RMS of 1 / sqrt (3).
    const double scale = rms * std::sqrt (3.0);
    // Samples reach about 1.73 times rms, so an rms above 0.577 goes past full scale; nothing is
    // clipped here.
    for (auto& v : out)
    {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float> (scale * (static_cast<double> (seed >> 8) / 8388608.0 - 1.0));
    }
    return out;
}
} // namespace kvtTG
