#pragma once

// Test signals and measurements for the effect-model tests: sines, the
// magnitude of a Hann-windowed spectrum at one frequency, the strongest
// spectral peak in a band, a core run over a signal in mono or stereo or
// over silence, and the equal-tempered pitch ratios.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

namespace fxsignals
{
constexpr double kPi = 3.14159265358979323846;

inline std::vector<double> sine (double hz, double fs, size_t n, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<double> x (n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / fs + phase);
    return x;
}

// Magnitude of the Hann-windowed spectrum of x[from, from + n) at hz
// (Goertzel); a sine of amplitude a reads a n / 4.
inline double magnitudeAt (const std::vector<double>& x, size_t from, size_t n, double fs, double hz)
{
    const double w = 2.0 * kPi * hz / fs;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double win = 0.5 - 0.5 * std::cos (2.0 * kPi * static_cast<double> (i) / static_cast<double> (n - 1));
        const double s0 = x[from + i] * win + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// The frequency of the strongest spectral peak between lo and hi: a coarse
// scan in 1 Hz steps, then a fine one around its best.
inline double peakFrequency (const std::vector<double>& x, size_t from, size_t n, double fs, double lo, double hi)
{
    double best = lo, bestMag = -1.0;
    for (double f = lo; f <= hi; f += 1.0)
        if (const double m = magnitudeAt (x, from, n, fs, f); m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    const double centre = best;
    for (double f = centre - 1.0; f <= centre + 1.0; f += 0.02)
        if (const double m = magnitudeAt (x, from, n, fs, f); m > bestMag)
        {
            bestMag = m;
            best = f;
        }
    return best;
}

// Gains in decibels and back.
inline double toDb (double gain) { return 20.0 * std::log10 (gain); }
inline double fromDb (double db) { return std::pow (10.0, db / 20.0); }

inline double rms (const std::vector<double>& y, size_t from, size_t to)
{
    double s = 0.0;
    for (size_t i = from; i < to; ++i)
        s += y[i] * y[i];
    return std::sqrt (s / static_cast<double> (std::max<size_t> (1, to - from)));
}

// A core's mono output for `in`, sample by sample; `after` runs after each
// sample (for read-outs).
template <class Core>
std::vector<double> runMono (Core& core, const std::vector<double>& in, const std::function<void()>& after = {})
{
    using T = typename Core::sample_type;
    std::vector<double> out (in.size());
    for (size_t i = 0; i < in.size(); ++i)
    {
        T x = static_cast<T> (in[i]);
        core.processMono (x);
        out[i] = static_cast<double> (x);
        if (after)
            after();
    }
    return out;
}

template <class Core>
void runStereo (Core& core, const std::vector<double>& inL, const std::vector<double>& inR, std::vector<double>& outL,
                std::vector<double>& outR)
{
    using T = typename Core::sample_type;
    outL.resize (inL.size());
    outR.resize (inL.size());
    for (size_t i = 0; i < inL.size(); ++i)
    {
        T l = static_cast<T> (inL[i]), r = static_cast<T> (inR[i]);
        core.processStereo (l, r);
        outL[i] = static_cast<double> (l);
        outR[i] = static_cast<double> (r);
    }
}
// The RMS of y - ref over [from, to) relative to ref's there (ref's energy
// taken as at least `floor`, for spans that may be silent).
inline double relativeError (const std::vector<double>& y, const std::vector<double>& ref, size_t from, size_t to,
                             double floor = 0.0)
{
    double err = 0.0, sig = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        err += (y[i] - ref[i]) * (y[i] - ref[i]);
        sig += ref[i] * ref[i];
    }
    return std::sqrt (err / std::max (sig, floor));
}

inline double relativeError (const std::vector<double>& y, const std::vector<double>& ref)
{
    return relativeError (y, ref, 0, ref.size());
}

// x as the float core reads it, for feeding a double core the same input.
inline std::vector<double> roundedToFloat (std::vector<double> x)
{
    for (auto& v : x)
        v = static_cast<double> (static_cast<float> (v));
    return x;
}

// `samples` of silence through a mono core, to let its glides and envelopes
// settle.
template <class Core>
void settle (Core& core, size_t samples)
{
    runMono (core, std::vector<double> (samples, 0.0));
}

// A level, drive and tone core with its three knobs set and prepared at fs,
// then run for `samples` samples from a zero input, each output fed back as
// the next input (what a fresh core settles to before a measurement).
template <class Core>
void settleAt (Core& core, double fs, typename Core::sample_type level, typename Core::sample_type drive,
               typename Core::sample_type tone, size_t samples = 8)
{
    using T = typename Core::sample_type;
    core.setParameter ("fLevel", level);
    core.setParameter ("fDrive", drive);
    core.setParameter ("fTone", tone);
    core.prepare (T (fs));
    T x = T (0);
    for (size_t i = 0; i < samples; ++i)
        core.processMono (x);
}

// The ratio of `s` equal-tempered semitones, from the semitone constant in
// the core's precision.
template <typename T>
T semitoneRatio (double s)
{
    return std::pow (std::is_same_v<T, float> ? T (1.0594631f) : T (1.0594630943592953), static_cast<T> (s));
}

// A plucked string (Karplus-Strong): a line of one period filled with noise
// of peak `amplitude`, each pass averaging neighbours and losing `loss`, so
// the upper harmonics die first as on a real string. Starts at `start`,
// silent before; the same noise for the same seed.
inline std::vector<double> pluck (double hz, double fs, size_t n, double amplitude = 0.5, size_t start = 0,
                                  unsigned seed = 7, double loss = 0.996)
{
    const auto period = static_cast<size_t> (std::max (2L, std::lround (fs / hz)));
    std::vector<double> line (period);
    uint32_t state = seed * 2654435761u + 1u;
    for (auto& v : line)
    {
        state = state * 1664525u + 1013904223u;
        v = amplitude * (static_cast<double> (state >> 8) / 8388608.0 - 1.0);
    }
    std::vector<double> y (n, 0.0);
    size_t p = 0;
    for (size_t i = start; i < n; ++i)
    {
        const double v = line[p];
        y[i] = v;
        const size_t q = p + 1 == period ? 0 : p + 1;
        line[p] = loss * 0.5 * (v + line[q]);
        p = q;
    }
    return y;
}
} // namespace fxsignals
