#include "models/effects/eq/acousticbodygen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace acousticbody
{
namespace
{
constexpr double kPi = 3.141592653589793;

// A resonance of the body: frequency, relative amplitude, decay time.
struct Mode
{
    double hz;
    double amplitude;
    double decayMs;
};

// The strong modes of the reference (dreadnought) body: air resonance,
// top-plate breathing modes, back and cross-grain modes.
constexpr Mode kMainModes[] = {
    { 98.0, 1.00, 9.0 },   { 196.0, 0.90, 7.0 },  { 232.0, 0.60, 6.0 },  { 385.0, 0.55, 5.0 },
    { 470.0, 0.45, 4.5 },  { 560.0, 0.40, 4.0 },  { 690.0, 0.32, 3.5 },  { 840.0, 0.30, 3.0 },
    { 1020.0, 0.25, 2.6 }, { 1280.0, 0.20, 2.2 }, { 1650.0, 0.16, 1.8 }, { 2150.0, 0.12, 1.5 },
    { 2900.0, 0.08, 1.2 },
};

// What sets the bodies apart: size (all modes scaled), damping, the weight of
// the small high modes and of the low ones.
struct Body
{
    double frequencyScale;
    double decayScale;
    double brightness;
    double lowWeight;
};

constexpr Body kBodies[kVoicings] = {
    { 1.00, 1.00, 1.00, 1.00 }, // dreadnought
    { 1.18, 0.85, 1.15, 0.70 }, // parlour: smaller, quicker, brighter
    { 0.92, 1.15, 0.90, 1.25 }, // jumbo: larger, longer low ring
    { 1.06, 1.10, 0.60, 0.90 }, // nylon: lighter top, dark
};

constexpr int kDenseModes = 48;

// A small deterministic generator, so every build makes the same bodies.
struct Lcg
{
    uint32_t state;
    double next() noexcept
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double> (state >> 8) / 16777216.0;
    }
};

// Measured first taps some rows begin with (and the last tap of one).
struct FixedTap
{
    std::size_t index;
    double value;
};

struct FixedTaps
{
    int bank;
    std::size_t rateClass;
    std::size_t voicing;
    std::vector<FixedTap> taps;
};

const std::vector<FixedTaps>& fixedTaps()
{
    static const std::vector<FixedTaps> rows {
        { 0, 0, 0, { { 0, 18.3388 }, { 1, 8.60125 }, { 2, -22.0091 }, { 3, -14.6671 }, { 4, 21.2971 }, { 5, 6.20364 },
                     { 6, -4.92156 }, { 7, -6.59036 }, { 511, -0.0663899 } } },
        { 1, 0, 0, { { 0, 12.4816 }, { 1, 24.4305 }, { 2, 3.71026 }, { 3, -15.1841 }, { 4, 4.59057 }, { 5, 21.158 },
                     { 6, 10.4254 }, { 7, -2.35221 } } },
        { 0, 1, 0, { { 0, 0.740107 }, { 1, 0.523451 }, { 2, -0.748688 }, { 3, -0.971698 } } },
    };
    return rows;
}

const FixedTaps* fixedFor (int bank, std::size_t rateClass, std::size_t voicing)
{
    for (const auto& f : fixedTaps())
        if (f.bank == bank && f.rateClass == rateClass && f.voicing == voicing)
            return &f;
    return nullptr;
}

// The modes of one body heard at one microphone position.
std::vector<Mode> modesOf (int bank, std::size_t voicing)
{
    const Body& body = kBodies[voicing];
    std::vector<Mode> modes;
    for (const auto& m : kMainModes)
        modes.push_back ({ m.hz * body.frequencyScale, m.amplitude, m.decayMs * body.decayScale });
    // The dense field above the plate modes, the same for both positions:
    // short-lived, and together about as loud as the plate modes below, so
    // the body is bright at its onset and dark in its ring.
    Lcg field { 0x5eedu + static_cast<uint32_t> (voicing) * 7919u };
    for (int i = 0; i < kDenseModes; ++i)
    {
        const double hz = 700.0 * std::pow (10000.0 / 700.0, field.next()) * body.frequencyScale;
        const double amplitude = 0.9 * std::pow (1000.0 / hz, 0.15) * (0.5 + 0.5 * field.next()) * body.brightness;
        modes.push_back ({ hz, amplitude, 1.5 * std::sqrt (1000.0 / hz) * body.decayScale });
    }
    for (auto& m : modes)
    {
        if (m.hz < 300.0)
            m.amplitude *= (bank == 0 ? 0.65 : 1.6) * body.lowWeight;
        if (bank == 1)
            m.amplitude /= 1.0 + (m.hz / 3000.0) * (m.hz / 3000.0);
    }
    return modes;
}

std::complex<double> responseAt (const double* taps, double w)
{
    // A rotating phasor: 512 products stay far within the precision the
    // levels need, at a fraction of a sine and cosine per tap.
    const std::complex<double> step = std::polar (1.0, -w);
    std::complex<double> z = 1.0, sum = 0.0;
    for (std::size_t n = 0; n < kTaps; ++n)
    {
        sum += taps[n] * z;
        z *= step;
    }
    return sum;
}

// Evenly spaced, so the level is the band's energy and the few strong low
// modes do not outweigh the rest of the band.
constexpr int kLevelPoints = 99;

double levelFrequency (int i)
{
    return kLevelBandLow + (kLevelBandHigh - kLevelBandLow) * static_cast<double> (i) / (kLevelPoints - 1);
}
} // namespace

double bandLevel (const double* taps, double fs)
{
    double power = 0.0;
    for (int i = 0; i < kLevelPoints; ++i)
        power += std::norm (responseAt (taps, 2.0 * kPi * levelFrequency (i) / fs));
    return std::sqrt (power / kLevelPoints);
}

std::array<double, kTaps> generateRow (int bank, std::size_t rateClass, std::size_t voicing)
{
    const double fs = kClassRate[rateClass];
    const FixedTaps* fixed = fixedFor (bank, rateClass, voicing);
    std::array<bool, kTaps> isFixed {};
    std::array<double, kTaps> head {};
    std::size_t headLength = 0;
    if (fixed != nullptr)
        for (const auto& t : fixed->taps)
        {
            isFixed[t.index] = true;
            head[t.index] = t.value;
            if (t.index < kTaps / 2)
                headLength = std::max (headLength, t.index + 1);
        }

    // The ring: each mode from its own phase (one draw per mode and
    // position, the same at every rate), faded in after the measured taps
    // and out over the second half.
    std::array<double, kTaps> ring {};
    Lcg phases { 0xb0d1u + static_cast<uint32_t> (bank) * 104729u + static_cast<uint32_t> (voicing) * 1299709u };
    for (const auto& m : modesOf (bank, voicing))
    {
        const double phase = 2.0 * kPi * phases.next();
        if (m.hz >= 0.45 * fs)
            continue;
        const double w = 2.0 * kPi * m.hz / fs;
        const double fall = 1.0 / (m.decayMs * 0.001 * fs);
        // The decaying sine as a damped rotating phasor.
        const std::complex<double> step = std::polar (std::exp (-fall), w);
        std::complex<double> z = std::polar (m.amplitude, phase);
        for (std::size_t n = 0; n < kTaps; ++n)
        {
            ring[n] += z.imag();
            z *= step;
        }
    }
    std::array<double, kTaps> bump {};
    constexpr std::size_t fadeOutFrom = kTaps / 2;
    for (std::size_t n = 0; n < kTaps; ++n)
    {
        double shape = 1.0;
        if (headLength > 0)
        {
            if (n < headLength)
                shape = 0.0;
            else if (n < headLength + 8)
            {
                const double s = std::sin (0.5 * kPi * static_cast<double> (n - headLength + 1) / 9.0);
                shape = s * s;
            }
        }
        if (n >= fadeOutFrom)
            shape *= 0.5 * (1.0 + std::cos (kPi * static_cast<double> (n - fadeOutFrom) / static_cast<double> (kTaps - 1 - fadeOutFrom)));
        if (isFixed[n])
            shape = 0.0;
        ring[n] *= shape;
        // The DC correction: a smooth bump over the free taps.
        const double s = std::sin (kPi * static_cast<double> (n) / static_cast<double> (kTaps - 1));
        bump[n] = isFixed[n] ? 0.0 : shape * s * s;
    }

    // No DC: the ring loses its own sum along the bump, and the measured taps'
    // sum is taken out along the same bump (a part that does not scale).
    double ringSum = 0.0, bumpSum = 0.0, headSum = 0.0;
    for (std::size_t n = 0; n < kTaps; ++n)
    {
        ringSum += ring[n];
        bumpSum += bump[n];
        headSum += head[n];
    }
    std::array<double, kTaps> fixedPart {};
    for (std::size_t n = 0; n < kTaps; ++n)
    {
        ring[n] -= ringSum / bumpSum * bump[n];
        fixedPart[n] = head[n] - headSum / bumpSum * bump[n];
    }

    // The ring's scale s that brings the band level to its target:
    // mean |P + s Q|^2 = a s^2 + b s + c.
    const double target = kTrimmedLevel / kInputTrim[rateClass][voicing];
    double a = 0.0, b = 0.0, c = 0.0;
    for (int i = 0; i < kLevelPoints; ++i)
    {
        const double w = 2.0 * kPi * levelFrequency (i) / fs;
        const auto p = responseAt (fixedPart.data(), w), q = responseAt (ring.data(), w);
        a += std::norm (q);
        b += 2.0 * (p * std::conj (q)).real();
        c += std::norm (p);
    }
    a /= kLevelPoints;
    b /= kLevelPoints;
    c /= kLevelPoints;
    const double disc = b * b - 4.0 * a * (c - target * target);
    const double scale = disc >= 0.0 ? (-b + std::sqrt (disc)) / (2.0 * a) : std::max (0.0, -b / (2.0 * a));

    std::array<double, kTaps> row {};
    for (std::size_t n = 0; n < kTaps; ++n)
        row[n] = isFixed[n] ? head[n] : fixedPart[n] + scale * ring[n];
    return row;
}

namespace
{
template <typename T>
Banks<T> build()
{
    Banks<T> out;
    out.a.resize (kRows * kTaps);
    out.b.resize (kRows * kTaps);
    for (std::size_t rateClass = 0; rateClass < kRateClasses; ++rateClass)
        for (std::size_t voicing = 0; voicing < kVoicings; ++voicing)
        {
            const std::size_t at = (rateClass * kVoicings + voicing) * kTaps;
            const auto rowA = generateRow (0, rateClass, voicing);
            const auto rowB = generateRow (1, rateClass, voicing);
            for (std::size_t n = 0; n < kTaps; ++n)
            {
                out.a[at + n] = static_cast<T> (rowA[n]);
                out.b[at + n] = static_cast<T> (rowB[n]);
            }
        }
    return out;
}

// The float banks are the double ones rounded, so both cores hear one body.
Banks<float> roundedToFloat (const Banks<double>& d)
{
    Banks<float> f;
    f.a.assign (d.a.begin(), d.a.end());
    f.b.assign (d.b.begin(), d.b.end());
    return f;
}
} // namespace

template <>
const Banks<double>& banks<double>()
{
    static const Banks<double> built = build<double>();
    return built;
}

template <>
const Banks<float>& banks<float>()
{
    static const Banks<float> built = roundedToFloat (banks<double>());
    return built;
}

namespace
{
[[maybe_unused]] const auto& builtDouble = banks<double>();
[[maybe_unused]] const auto& builtFloat = banks<float>();
} // namespace
} // namespace acousticbody
