// The frequency-matching FIR: its target bookkeeping, the magnitude grids,
// the minimum-phase design (against the closed-form impulse response of a
// one-pole filter and against a linear-phase design of the same magnitude),
// the tap limit and tail fade, direct taps, preparation and the per-sample
// convolution (direct and partitioned, plain and morphing) against a direct
// sum.
#include "clones/freqmatchfir.h"

#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

namespace freqmatchfir_tests
{
namespace
{
using kvtTG::FreqMatchFIR;
using kvtTG::ResponsePoint;

constexpr double pi = 3.14159265358979323846;

template <typename T>
ResponsePoint<T> point (double frequency, double gainDb, double gain = 0)
{
    ResponsePoint<T> p;
    p.frequency = T (frequency);
    p.gainDb = T (gainDb);
    p.gain = T (gain);
    return p;
}

// |sum h[k] e^(-j w k)| at f, in double.
template <typename T>
double responseAt (const std::vector<T>& h, double f, double fs)
{
    std::complex<double> s = 0;
    const double w = 2 * pi * f / fs;
    for (size_t k = 0; k < h.size(); ++k)
        s += double (h[k]) * std::polar (1.0, -w * double (k));
    return std::abs (s);
}

template <typename T>
std::vector<T> impulseResponse (FreqMatchFIR<T>& fir, size_t n)
{
    std::vector<T> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back (fir.processAudioSample (i == 0 ? T (1) : T (0)));
    return out;
}

template <typename T>
class FreqMatchFIRTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FreqMatchFIRTest, SampleTypes);

// Decibel or linear input, the 15 kHz limit, the band edges on the straight
// line through the last two points (1e-18 when that line falls below zero
// or cannot be drawn) and normalisation to the loudest point, the fitted
// 48 kHz band edge among them.
TYPED_TEST (FreqMatchFIRTest, TargetResponseKeepsConvertsExtendsAndNormalises)
{
    using T = TypeParam;
    struct Case
    {
        const char* name;
        double rate;
        bool drop, addEnds, fromDb;
        std::vector<ResponsePoint<T>> in;
        std::vector<std::array<double, 5>> expected; // frequency, gainDb, gain, normalisedGainDb, normalisedGain
    };
    const double g6 = std::pow (10.0, -6.0 / 20.0);
    const std::vector<Case> cases {
        { "decibels in, 16 kHz dropped", 48000, true, false, true,
          { point<T> (100, -6), point<T> (1000, 0), point<T> (2000, -6), point<T> (16000, 0) },
          { { 100, -6, g6, -6, g6 }, { 1000, 0, 1, 0, 1 }, { 2000, -6, g6, -6, g6 } } },
        { "kept above 15 kHz without the limit", 48000, false, false, true,
          { point<T> (1000, -6), point<T> (16000, 0) },
          { { 1000, -6, g6, -6, g6 }, { 16000, 0, 1, 0, 1 } } },
        { "falling line: the edge is 1e-18", 44100, true, true, false,
          { point<T> (1000, 0, 1.0), point<T> (2000, 0, 0.5) },
          { { 0, -360, 1e-18, -360, 1e-18 },
            { 1000, 0, 1, 0, 1 },
            { 2000, 20 * std::log10 (0.5), 0.5, 20 * std::log10 (0.5), 0.5 },
            { 22050, -360, 1e-18, -360, 1e-18 } } },
        // The fitted band edge, 24 kHz on the line (gain 12), is the loudest
        // point at every rate: a slower rate ends at its own half rate, a
        // faster one holds that gain from 24 kHz on.
        { "rising line to 4 kHz gives gain 2", 8000, true, true, false,
          { point<T> (1000, 0, 0.5), point<T> (2000, 0, 1.0) },
          { { 0, -360, 1e-18, 20 * std::log10 (1e-18 / 12), 1e-18 / 12 },
            { 1000, 20 * std::log10 (0.5), 0.5, 20 * std::log10 (0.5 / 12), 0.5 / 12 },
            { 2000, 0, 1, 20 * std::log10 (1.0 / 12), 1.0 / 12 },
            { 4000, 20 * std::log10 (2.0), 2, 20 * std::log10 (2.0 / 12), 2.0 / 12 } } },
        { "rising line held from 24 kHz at 96 kHz", 96000, true, true, false,
          { point<T> (1000, 0, 0.5), point<T> (2000, 0, 1.0) },
          { { 0, -360, 1e-18, 20 * std::log10 (1e-18 / 12), 1e-18 / 12 },
            { 1000, 20 * std::log10 (0.5), 0.5, 20 * std::log10 (0.5 / 12), 0.5 / 12 },
            { 2000, 0, 1, 20 * std::log10 (1.0 / 12), 1.0 / 12 },
            { 24000, 20 * std::log10 (12.0), 12, 0, 1 },
            { 48000, 20 * std::log10 (12.0), 12, 0, 1 } } },
        { "one point: no edges", 48000, true, true, false, { point<T> (500, 0, 0.25) },
          { { 500, 20 * std::log10 (0.25), 0.25, 0, 1 } } },
        { "two points at one frequency: silent edge", 48000, true, true, false,
          { point<T> (500, 0, 0.5), point<T> (500, 0, 1.0) },
          { { 0, -360, 1e-18, -360, 1e-18 },
            { 500, 20 * std::log10 (0.5), 0.5, 20 * std::log10 (0.5), 0.5 },
            { 500, 0, 1, 0, 1 },
            { 24000, -360, 1e-18, -360, 1e-18 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FreqMatchFIR<T> fir;
        fir.prepare (T (c.rate), false);
        fir.targetResponse.dropHighPoints = c.drop;
        fir.setTargetResponse (c.in, c.addEnds, c.fromDb);
        const auto& got = fir.targetResponse.points;
        ASSERT_EQ (got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            const auto& e = c.expected[i];
            const double relative = std::is_same_v<T, float> ? 1e-6 : 1e-12;
            EXPECT_NEAR (got[i].frequency, e[0], 1e-9) << i;
            EXPECT_NEAR (got[i].gainDb, e[1], 1e-4) << i;
            EXPECT_NEAR (got[i].gain, e[2], std::abs (e[2]) * relative) << i;
            EXPECT_NEAR (got[i].normalisedGainDb, e[3], 1e-4) << i;
            EXPECT_NEAR (got[i].normalisedGain, e[4], std::abs (e[4]) * relative) << i;
        }
    }
}

// The closed-form nearest bin equals the full search over bins 1 .. n/2-1
// with the lower bin winning a tie.
TYPED_TEST (FreqMatchFIRTest, NearestBinMatchesAFullSearch)
{
    using T = TypeParam;
    const std::uint64_t n = 65536;
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-100.0, 26000.0);
    for (double fs : { 44100.0, 48000.0 })
        for (int trial = 0; trial < 300; ++trial)
        {
            const T f = T (trial < 3 ? std::array<double, 3> { 0.0, fs / 2, 1e9 }[size_t (trial)] : u (rng));
            std::uint64_t best = 1;
            long double bestDistance = std::abs ((long double) fs / n - (long double) f);
            for (std::uint64_t k = 2; k <= n / 2 - 1; ++k)
            {
                const long double d = std::abs ((long double) k * fs / n - (long double) f);
                if (d < bestDistance)
                {
                    best = k;
                    bestDistance = d;
                }
            }
            ASSERT_EQ (FreqMatchFIR<T>::nearestBin (f, n, T (fs)), best) << "f " << f << " fs " << fs;
        }
    // Bins 1 Hz apart: 2.5 Hz lies midway between bins 2 and 3.
    EXPECT_EQ (FreqMatchFIR<T>::nearestBin (T (2.5), 16, T (16)), 2u);
    EXPECT_EQ (FreqMatchFIR<T>::nearestBin (T (2.6), 16, T (16)), 3u);
}

// On 16 bins of 1 Hz: two points on bin 3 leave the later value on bin 3 and
// the earlier on its mirror 13, while the knots keep the earlier on the way
// up and the later on the way down; unset bins come from the linear spline
// through the knots, bin 0 is the 1e-30 anchor.
TYPED_TEST (FreqMatchFIRTest, MagnitudeGridsPlaceMirrorAndInterpolate)
{
    using T = TypeParam;
    std::vector<ResponsePoint<T>> pts (3);
    pts[0].frequency = T (3.0), pts[0].normalisedGain = T (0.2);
    pts[1].frequency = T (3.2), pts[1].normalisedGain = T (0.6);
    pts[2].frequency = T (6.0), pts[2].normalisedGain = T (1.0);
    std::vector<T> m (16);
    ASSERT_TRUE (FreqMatchFIR<T>::buildLinearMagnitudeGrid (pts, 16, T (16), m.data()));
    // knots (0, 1e-30) (3, 0.2) (6, 1) (10, 1) (13, 0.6)
    const double expected[16] = { 1e-30, 0.2 / 3, 0.4 / 3, 0.6, 0.2 + 0.8 / 3, 0.2 + 1.6 / 3, 1.0, 1.0,
                                  1.0,   1.0,     1.0,     1.0 - 0.4 / 3, 1.0 - 0.8 / 3, 0.2, 0.6 - 0.4 / 3,
                                  0.6 - 0.8 / 3 };
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR (m[size_t (k)], expected[k], 1e-6) << k;

    // The Hermite grid has no anchor: bin 0 comes from the left extension of
    // the curve and is floored at -128 dB.
    ASSERT_TRUE (FreqMatchFIR<T>::buildHermiteMagnitudeGrid (pts, 16, T (16), m.data()));
    EXPECT_NEAR (m[3], 0.6, 1e-7);
    EXPECT_NEAR (m[13], 0.2, 1e-7);
    EXPECT_NEAR (m[6], 1.0, 1e-7);
    for (int k = 0; k < 16; ++k)
        EXPECT_GE (m[size_t (k)], FreqMatchFIR<T>::hermiteGridFloor) << k;
}

// A one-pole low-pass (1 - a) / (1 - a z^-1) is minimum phase, so its
// magnitude alone must give back its impulse response (1 - a) a^k: this
// proves both the magnitude and the phase of the design.
TYPED_TEST (FreqMatchFIRTest, DesignFromAOnePoleMagnitudeGivesItsImpulseResponse)
{
    using T = TypeParam;
    const double fs = 48000, a = 0.5;
    std::vector<ResponsePoint<T>> pts;
    for (double f = 0; f <= 24000; f += 60)
    {
        const double w = 2 * pi * f / fs;
        pts.push_back (point<T> (f, 0, (1 - a) / std::sqrt (1 - 2 * a * std::cos (w) + a * a)));
    }
    FreqMatchFIR<T> fir;
    fir.prepare (T (fs), false);
    fir.targetResponse.dropHighPoints = false;
    fir.setTargetResponse (pts, false, false);
    fir.setupFreqSampFIR (256, 0); // Hermite grid
    ASSERT_EQ (fir.length, 256);
    ASSERT_EQ (fir.convolver.tapCount, 256u);
    const auto h = impulseResponse (fir, 256);
    double worst = 0;
    for (int k = 0; k < 40; ++k)
        worst = std::max (worst, std::abs (double (h[size_t (k)]) - (1 - a) * std::pow (a, k)));
    EXPECT_LT (worst, (std::is_same_v<T, float> ? 2e-4 : 1e-4));
}

// The linear grid's kernel meets the straight-line target within 0.1 dB from
// 300 Hz to 14 kHz, and its bin 0 anchor leaves DC 40 dB down.
TYPED_TEST (FreqMatchFIRTest, LinearGridKernelMeetsTheTargetMagnitude)
{
    using T = TypeParam;
    const double fs = 48000;
    const std::vector<std::pair<double, double>> curve { { 100, -12 }, { 400, -3 }, { 1000, 0 }, { 2500, -2 },
                                                         { 5000, -8 }, { 9000, -14 }, { 14000, -20 } };
    std::vector<ResponsePoint<T>> in;
    for (auto [f, db] : curve)
        in.push_back (point<T> (f, db));
    FreqMatchFIR<T> fir;
    fir.prepare (T (fs), false);
    fir.setTargetResponse (in, true, true);
    fir.setupFreqSampFIR (2048, 10);
    const auto h = fir.getTaps();
    ASSERT_EQ (h.size(), 2048u);

    const auto& pts = fir.targetResponse.points;
    auto target = [&] (double f) {
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            if (f >= pts[i].frequency && f <= pts[i + 1].frequency)
                return double (pts[i].normalisedGain)
                     + (f - pts[i].frequency) / (pts[i + 1].frequency - pts[i].frequency)
                           * double (pts[i + 1].normalisedGain - pts[i].normalisedGain);
        return 0.0;
    };
    double worstDb = 0;
    for (double f = 300; f <= 14000; f *= 1.05)
        worstDb = std::max (worstDb, std::abs (20 * std::log10 (responseAt (h, f, fs) / target (f))));
    EXPECT_LT (worstDb, 0.1);
    EXPECT_LT (responseAt (h, 0, fs), 1e-2);
}

// A capture's response is flat from its lowest band (11.7 Hz) up. The
// older revisions ramp it up from a silent DC, which 1024 taps cannot hold:
// the filter rings into a bass notch whose phase leads far into the bass.
// From the held revision the DC point takes the lowest point's gain, and the
// filter stays flat in level and phase down to 20 Hz; the grid kept for
// inspection starts at that gain too.
TYPED_TEST (FreqMatchFIRTest, HeldRevisionsKeepAFlatBassFlatInLevelAndPhase)
{
    using T = TypeParam;
    const double fs = 48000;
    std::vector<ResponsePoint<T>> in;
    for (double f = 11.71875; f < 15000; f *= 1.25)
        in.push_back (point<T> (f, -6));
    const auto phaseAt = [&] (const std::vector<T>& h, double f) {
        std::complex<double> s = 0;
        for (size_t k = 0; k < h.size(); ++k)
            s += double (h[k]) * std::polar (1.0, -2 * pi * f / fs * double (k));
        return std::abs (std::arg (s)) * 180 / pi;
    };
    const struct
    {
        std::int32_t revision;
        bool held;
    } cases[] = { { 0, false }, { 15, false }, { FreqMatchFIR<T>::heldDcRevision, true }, { 40, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.revision);
        FreqMatchFIR<T> fir;
        fir.prepare (T (fs), false);
        fir.setTargetResponse (in, true, true);
        fir.setupFreqSampFIR (1024, c.revision);
        const auto h = fir.getTaps();
        ASSERT_EQ (h.size(), 1024u);
        // The target itself keeps its silent DC; only the design holds it.
        EXPECT_EQ (fir.targetResponse.points.front().gainDb, T (-360));
        EXPECT_EQ (fir.gridMagnitude[0] > T (0.5), c.held);
        double worstPhase = 0, worstDb = 0;
        for (const double f : { 20.0, 30.0, 45.0, 63.0, 125.0, 250.0 })
        {
            worstPhase = std::max (worstPhase, phaseAt (h, f));
            worstDb = std::max (worstDb, std::abs (20 * std::log10 (responseAt (h, f, fs))));
        }
        if (c.held)
        {
            EXPECT_LT (worstPhase, 1.0);
            EXPECT_LT (worstDb, 0.05);
        }
        else
            EXPECT_GT (worstPhase, 5.0) << "the older revisions' designs are left as they were";
    }
}

// Minimum phase holds its energy at the front: the first 64 taps carry more
// than 90 % of it, and at every length the partial energy is at least that of
// the linear-phase filter built from the same magnitude grid.
TYPED_TEST (FreqMatchFIRTest, DesignIsFrontLoadedAgainstALinearPhaseDesign)
{
    using T = TypeParam;
    const double fs = 48000;
    std::vector<ResponsePoint<T>> in { point<T> (50, -3),    point<T> (500, 0),    point<T> (1000, 4),
                                       point<T> (2000, 0),   point<T> (8000, -6),  point<T> (14000, -12) };
    FreqMatchFIR<T> fir;
    fir.prepare (T (fs), false);
    fir.setTargetResponse (in, false, true);
    const std::uint32_t L = 1024;
    fir.setupFreqSampFIR (L, 0);
    const auto minimum = fir.getTaps();
    ASSERT_EQ (minimum.size(), L);

    // Zero-phase inverse of the design's own magnitude grid, delayed by L/2.
    const auto& mag = fir.workspace.magnitude;
    const size_t n = mag.size();
    std::vector<double> zeroPhase (L, 0.0);
    for (size_t m = 0; m < L; ++m)
    {
        const double t = double (m) - double (L / 2);
        double s = mag[0] + mag[n / 2] * std::cos (pi * t);
        for (size_t k = 1; k < n / 2; k += 1)
            s += 2.0 * mag[k] * std::cos (2 * pi * double (k) * t / double (n));
        zeroPhase[m] = s / double (n);
    }

    auto partial = [] (auto const& v) {
        std::vector<double> e (v.size());
        double acc = 0;
        for (size_t i = 0; i < v.size(); ++i)
            e[i] = acc += double (v[i]) * double (v[i]);
        for (auto& x : e)
            x /= acc;
        return e;
    };
    const auto eMin = partial (minimum), eLin = partial (zeroPhase);
    EXPECT_GT (eMin[63], 0.9);
    EXPECT_LT (eLin[63], 0.1);
    for (size_t i = 0; i < L; ++i)
        ASSERT_GE (eMin[i] + 1e-4, eLin[i]) << i;
}

// A design of more than 2048 taps keeps 2048; both designs end in the
// linear fade of max(3, 0.5 %) + 1 taps over the raw minimum-phase taps.
TYPED_TEST (FreqMatchFIRTest, DesignKeepsAtMost2048TapsAndFadesItsTail)
{
    using T = TypeParam;
    std::vector<ResponsePoint<T>> in { point<T> (100, -3), point<T> (1000, 0), point<T> (8000, -6) };
    for (auto [asked, kept, faded] : { std::array<std::uint32_t, 3> { 4096, 2048, 11 },
                                       std::array<std::uint32_t, 3> { 1000, 1000, 6 },
                                       std::array<std::uint32_t, 3> { 64, 64, 4 } })
    {
        SCOPED_TRACE (asked);
        FreqMatchFIR<T> fir;
        fir.prepare (T (44100), false);
        fir.setTargetResponse (in, true, true);
        fir.setupFreqSampFIR (asked, 0);
        EXPECT_EQ (fir.length, std::int32_t (kept));
        EXPECT_EQ (fir.convolver.tapCount, kept);
        EXPECT_EQ (fir.requestedLength, asked);

        std::vector<T> raw (kept);
        fir.workspace.designLength = kept;
        ASSERT_TRUE (FreqMatchFIR<T>::designMinimumPhaseTaps (fir.targetResponse.points, raw.data(), fir.workspace, false));
        const auto h = fir.getTaps();
        for (std::uint32_t i = 0; i + faded < kept; ++i)
            ASSERT_EQ (h[i], raw[i]) << i;
        for (std::uint32_t j = 0; j < faded; ++j)
            EXPECT_NEAR (h[kept - faded + j], raw[kept - faded + j] * (1.0 - double (j + 1) / faded), 1e-6) << j;
        EXPECT_EQ (h.back(), T (0));
    }
}

// Direct taps: cut to 2048 and faded (0.75, 0.5, 0.25, 0 over the last four
// of 100; 10/11 .. 0 over the last eleven of 3000), loaded as the only set;
// the output is scaled by 1 over the largest gain, or 1 when there is none
// that is positive.
TYPED_TEST (FreqMatchFIRTest, DirectTapsAreCutFadedAndScaledByTheirGains)
{
    using T = TypeParam;
    struct Case
    {
        size_t size;
        std::vector<double> tailFactors;
    };
    for (const auto& c : std::vector<Case> { { 1, { 0.75 } },
                                            { 4, { 0.75, 0.5, 0.25, 0.0 } },
                                            { 100, { 1.0, 0.75, 0.5, 0.25, 0.0 } },
                                            { 3000, { 1.0, 10 / 11.0, 9 / 11.0, 8 / 11.0, 7 / 11.0, 6 / 11.0, 5 / 11.0,
                                                      4 / 11.0, 3 / 11.0, 2 / 11.0, 1 / 11.0, 0.0 } } })
    {
        SCOPED_TRACE (c.size);
        std::vector<T> ir (c.size);
        for (size_t i = 0; i < ir.size(); ++i)
            ir[i] = T (1.0 + 0.001 * double (i));
        FreqMatchFIR<T> fir;
        fir.prepare (T (48000), false);
        fir.setIRDirect (ir, {});
        const size_t kept = std::min<size_t> (c.size, 2048);
        ASSERT_EQ (fir.convolver.tapCount, kept);
        EXPECT_EQ (fir.length, std::int32_t (kept));
        EXPECT_EQ (fir.requestedLength, kept);
        EXPECT_EQ (fir.outputGain, T (1));
        const auto h = fir.getTaps();
        const size_t first = kept - c.tailFactors.size();
        for (size_t j = 0; j < c.tailFactors.size(); ++j)
            EXPECT_NEAR (h[first + j], ir[first + j] * c.tailFactors[j], 1e-5) << j;
    }

    std::vector<T> ir (8, T (0));
    ir[0] = T (1), ir[1] = T (0.5);
    struct GainCase
    {
        std::vector<T> gains;
        double outputGain;
        bool copied;
    };
    for (const auto& g : std::vector<GainCase> { { { T (0.25), T (0.5), T (0.1), T (0.2) }, 2.0, true },
                                                { {}, 1.0, false },
                                                { { T (0), T (0), T (0), T (0) }, 1.0, true },
                                                { { T (-1), T (-2), T (-3), T (-4) }, 1.0, true },
                                                { { T (0.5), T (0.25) }, 2.0, false } })
    {
        FreqMatchFIR<T> fir;
        fir.setIRDirect (ir, g.gains);
        EXPECT_EQ (fir.outputGain, T (g.outputGain));
        ASSERT_EQ (fir.gridMagnitude.size(), 4u);
        EXPECT_EQ (fir.gridMagnitude, g.copied ? g.gains : std::vector<T> (4, T (0)));
        const auto y = impulseResponse (fir, 3);
        EXPECT_NEAR (y[0], 1.0 * g.outputGain, 1e-7);
        EXPECT_NEAR (y[1], 0.5 * g.outputGain, 1e-7);
    }
}

// The direct sum of taps h over x at sample n, in long double.
template <typename T>
double directSum (const std::vector<T>& h, const std::vector<T>& x, size_t n)
{
    long double ref = 0;
    for (size_t k = 0; k < h.size() && k <= n; ++k)
        ref += (long double) h[k] * x[n - k];
    return double (ref);
}

// An impulse, silence past the longest kernel, then noise: the first part
// shows the response starts at the impulse itself, the rest that the long
// sums hold.
template <typename T>
std::vector<T> impulseThenNoise (std::mt19937& rng, size_t size)
{
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<T> x (size, T (0));
    x[0] = T (1);
    for (size_t n = 2100; n < size; ++n)
        x[n] = T (u (rng));
    return x;
}

template <typename T>
constexpr double sumTolerance()
{
    return std::is_same_v<T, float> ? 2e-5 : 1e-13;
}

constexpr size_t head = kvtTG::PartitionedTail::blockSize;

// The per-sample filter against a direct sum over the newest samples, at
// lengths around the head of the partitioned form and up to the whole ring.
// Long float kernels run partitioned; every length starts at the impulse
// itself (no latency) and nothing allocates per sample.
TYPED_TEST (FreqMatchFIRTest, ConvolutionMatchesADirectSumWithoutAllocating)
{
    using T = TypeParam;
    std::mt19937 rng (11);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (size_t tapCount : { size_t (1), head - 1, head, head + 1, size_t (1000), size_t (2048), size_t (37) })
    {
        SCOPED_TRACE (tapCount);
        std::vector<T> h (tapCount);
        for (auto& v : h)
            v = T (u (rng) / std::sqrt (double (tapCount)));
        const auto x = impulseThenNoise<T> (rng, 7000);
        FreqMatchFIR<T> fir;
        fir.prepare (T (48000), false);
        fir.setIRDirect (h, {});
        const auto taps = fir.getTaps(); // faded
        EXPECT_EQ (fir.convolver.tail.active(), (std::is_same_v<T, float> && tapCount > head));

        std::vector<T> y (x.size());
        {
            qvtest::AllocationCount count;
            for (size_t n = 0; n < x.size(); ++n)
                y[n] = fir.processAudioSample (x[n]);
            if (qvtest::AllocationCount::counting())
            {
                EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
            }
        }
        EXPECT_NEAR (y[0], taps[0], 1e-7);
        for (size_t n = 0; n < x.size(); ++n)
            ASSERT_NEAR (y[n], directSum (taps, x, n), sumTolerance<T>()) << n;
    }
}

// Morphing between three long tap sets: the output follows
// (1 - w) A + w B tap by tap at every weight, moved between samples and
// mid-block, and stays exact when selectPair switches to other sets or
// morphing is switched off and on again with the history running;
// switching and moving the weight allocate nothing.
TYPED_TEST (FreqMatchFIRTest, MorphedConvolutionMatchesTheBlendedDirectSum)
{
    using T = TypeParam;
    std::mt19937 rng (5);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (size_t tapCount : { head + 1, size_t (1000), size_t (2048) })
    {
        SCOPED_TRACE (tapCount);
        std::vector<kvtTG::MorphEntry<T>> list (3);
        for (auto& e : list)
        {
            e.params.preDistTaps.resize (tapCount);
            for (auto& v : e.params.preDistTaps)
                v = T (u (rng) / std::sqrt (double (tapCount)));
        }
        FreqMatchFIR<T> fir;
        fir.prepare (T (48000), false);
        fir.attach (&list, 0);
        ASSERT_TRUE (fir.selectPair (0, 1));
        fir.setMorphingEnabled (true);
        fir.setPosition (T (0));

        std::vector<std::vector<T>> sets;
        for (size_t s = 0; s < 3; ++s)
            sets.emplace_back (fir.convolver.tapSets[s], fir.convolver.tapSets[s] + tapCount);

        // Sample, pair and weight from there on; 4133 and 4170 fall inside
        // one block of the partitioned form.
        struct Change
        {
            size_t at, a, b;
            double w;
            bool morphing;
        };
        const std::vector<Change> changes { { 0, 0, 1, 0.0, true },     { 3000, 0, 1, 0.3, true },
                                            { 4133, 0, 1, 1.0, true },  { 4170, 1, 2, 1.0, true },
                                            { 5000, 1, 2, 0.3, true },  { 5300, 1, 2, 0.3, false },
                                            { 5555, 1, 2, 0.3, true },  { 6001, 2, 0, 0.0, true },
                                            { 6200, 2, 0, 0.5, false }, { 6333, 0, 1, 0.5, false },
                                            { 6390, 0, 1, 0.5, true },  { 6500, 1, 1, 0.3, true } };
        const auto x = impulseThenNoise<T> (rng, 7000);
        size_t next = 0;
        size_t a = 0, b = 1;
        double w = 0;
        std::vector<T> blend (tapCount);
        for (size_t n = 0; n < x.size(); ++n)
        {
            if (next < changes.size() && changes[next].at == n)
            {
                const auto& c = changes[next++];
                qvtest::AllocationCount count;
                ASSERT_TRUE (fir.selectPair (std::uint32_t (c.a), std::uint32_t (c.b)));
                fir.setPosition (T (c.w));
                fir.setMorphingEnabled (c.morphing);
                if (qvtest::AllocationCount::counting())
                {
                    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
                }
                a = c.a, b = c.b, w = c.morphing ? c.w : 0.0;
                for (size_t k = 0; k < tapCount; ++k)
                    blend[k] = T ((1 - w) * double (sets[a][k]) + w * double (sets[b][k]));
            }
            const T y = fir.processAudioSample (x[n]);
            ASSERT_NEAR (y, directSum (blend, x, n), sumTolerance<T>()) << n << " pair " << a << "," << b << " w " << w;
        }
    }
}

// prepare drops the partitioned store with the taps; loading again plays
// the new kernel from a silent history, and a copy taken mid-stream plays
// on exactly as the original.
TYPED_TEST (FreqMatchFIRTest, PrepareThenReloadAndCopyMidStream)
{
    using T = TypeParam;
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<T> h (1500);
    for (auto& v : h)
        v = T (u (rng) * 0.03);
    FreqMatchFIR<T> fir;
    fir.prepare (T (48000), false);
    fir.setIRDirect (h, {});
    for (int i = 0; i < 3000; ++i)
        fir.processAudioSample (T (u (rng)));
    fir.prepare (T (44100), false);
    EXPECT_FALSE (fir.convolver.tail.active());
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (fir.processAudioSample (T (1)), T (0));

    fir.setIRDirect (h, { T (0.5) });
    const auto taps = fir.getTaps();
    const auto x = impulseThenNoise<T> (rng, 5000);
    std::unique_ptr<FreqMatchFIR<T>> copy;
    for (size_t n = 0; n < x.size(); ++n)
    {
        if (n == 3333)
            copy = std::make_unique<FreqMatchFIR<T>> (fir);
        const double ref = 2.0 * directSum (taps, x, n);
        ASSERT_NEAR (fir.processAudioSample (x[n]), ref, 2 * sumTolerance<T>()) << n;
        if (copy)
        {
            ASSERT_NEAR (copy->processAudioSample (x[n]), ref, 2 * sumTolerance<T>()) << n;
        }
    }
}

// After construction and after prepare the filter holds no taps and plays
// silence; prepare releases the store without leaving a pointer into it,
// while `taps` keeps the last response.
TYPED_TEST (FreqMatchFIRTest, PrepareEmptiesTheStoreAndPlaysSilence)
{
    using T = TypeParam;
    FreqMatchFIR<T> fir;
    EXPECT_EQ (fir.processAudioSample (T (1)), T (0));
    EXPECT_EQ (fir.convolver.mask, 4095); // the ring holds the longest kernel of any rate
    EXPECT_EQ (fir.workspace.fftSize, 65536u);

    fir.setIRDirect (std::vector<T> (300, T (0.5)), {});
    ASSERT_NE (fir.processAudioSample (T (1)), T (0));
    fir.prepare (T (96000), true);
    EXPECT_EQ (fir.sampleRate, T (96000));
    EXPECT_EQ (fir.targetResponse.sampleRate, T (96000));
    EXPECT_EQ (fir.workspace.sampleRate, T (96000));
    EXPECT_EQ (fir.workspace.reIn.size(), 65536u);
    EXPECT_EQ (fir.workspace.spare.size(), 65536u);
    EXPECT_TRUE (fir.convolver.ownedTapSets.empty());
    EXPECT_TRUE (fir.convolver.tapSets.empty());
    EXPECT_EQ (fir.taps.size(), 300u);
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ (fir.processAudioSample (T (1)), T (0));
    std::uint32_t count = 99;
    EXPECT_NE (fir.getMorphedTaps (count), nullptr);
    EXPECT_EQ (count, 0u);
    EXPECT_TRUE (fir.getTaps().empty());
    fir.setMorphingEnabled (true);
    EXPECT_EQ (fir.processAudioSample (T (1)), T (0));
}

// The design refuses what it cannot run and writes nothing; the filter then
// plays silence. A length beyond the transform is refused before anything
// is allocated for it.
TYPED_TEST (FreqMatchFIRTest, DesignRefusalsWriteNothingAndPlaySilence)
{
    using T = TypeParam;
    std::vector<ResponsePoint<T>> pts { point<T> (100, 0), point<T> (1000, 0) };
    for (auto& p : pts)
        p.normalisedGain = T (1);
    kvtTG::MinimumPhaseWorkspace<T> w;
    w.sampleRate = T (48000);
    std::vector<T> dest (16, T (7));
    struct Case
    {
        const char* name;
        std::uint64_t fftSize, length;
        bool emptyPoints, nullDestination;
    };
    for (const auto& c : { Case { "no points", 64, 16, true, false }, Case { "no destination", 64, 16, false, true },
                           Case { "size 0", 0, 16, false, false }, Case { "length 0", 64, 0, false, false },
                           Case { "size below length", 8, 16, false, false },
                           Case { "size not a power of two", 96, 16, false, false } })
    {
        SCOPED_TRACE (c.name);
        w.fftSize = c.fftSize;
        w.designLength = c.length;
        EXPECT_FALSE (FreqMatchFIR<T>::designMinimumPhaseTaps (c.emptyPoints ? std::vector<ResponsePoint<T>> {} : pts,
                                                              c.nullDestination ? nullptr : dest.data(), w, true));
        EXPECT_EQ (dest, std::vector<T> (16, T (7)));
    }

    FreqMatchFIR<T> fir;
    fir.prepare (T (48000), false);
    fir.setupFreqSampFIR (512, 0); // no target points
    EXPECT_EQ (fir.convolver.tapCount, 512u);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ (fir.processAudioSample (T (1)), T (0));

    fir.setTargetResponse (pts, true, true);
    for (std::uint32_t huge : { 70000u, 0x80000000u, 0xFFFFFFFFu })
    {
        fir.setupFreqSampFIR (huge, 10);
        EXPECT_EQ (fir.convolver.tapCount, 0u);
        EXPECT_TRUE (fir.taps.empty());
        EXPECT_EQ (fir.processAudioSample (T (1)), T (0));
    }
}

// The target on the filter's own grid of L/2 bins: bin 0 the first point,
// bin L/2 - 1 the last, the others on the straight line between the points
// that enclose them (none: the bin stays 0 and gets no grid point), all
// normalised to their peak.
TYPED_TEST (FreqMatchFIRTest, GridResponseSamplesTheTargetOnTheFiltersBins)
{
    using T = TypeParam;
    struct Case
    {
        std::vector<std::pair<double, double>> points; // frequency, linear gain
        std::vector<double> magnitude;
        std::vector<double> gridFrequencies;
    };
    for (const auto& c : std::vector<Case> {
             { { { 500, 0.5 }, { 2500, 1.0 } }, { 0.5, 0.625, 0.875, 1.0 }, { 0, 1000, 2000, 3000 } },
             { { { 1500, 0.25 }, { 2500, 0.5 } }, { 0.5, 0.0, 0.75, 1.0 }, { 0, 2000, 3000 } } })
    {
        std::vector<ResponsePoint<T>> in;
        for (auto [f, g] : c.points)
            in.push_back (point<T> (f, 0, g));
        FreqMatchFIR<T> fir;
        fir.prepare (T (8000), false);
        fir.setTargetResponse (in, false, false);
        fir.setupFreqSampFIR (8, 10);
        ASSERT_EQ (fir.gridMagnitude.size(), 4u);
        for (size_t k = 0; k < 4; ++k)
            EXPECT_NEAR (fir.gridMagnitude[k], c.magnitude[k], 1e-6) << k;
        ASSERT_EQ (fir.gridResponse.size(), c.gridFrequencies.size());
        for (size_t i = 0; i < fir.gridResponse.size(); ++i)
        {
            const auto& g = fir.gridResponse[i];
            EXPECT_NEAR (g.frequency, c.gridFrequencies[i], 1e-6);
            EXPECT_EQ (g.gain, g.normalisedGain);
            EXPECT_NEAR (g.normalisedGainDb, 20 * std::log10 (double (g.normalisedGain)), 1e-4);
        }
    }
}
} // namespace
} // namespace freqmatchfir_tests
