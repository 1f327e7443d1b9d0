#include "circuits/effects/pitchengine.h"
#include "tests/circuits/effects/pitchtestsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace pitch_engine_tests
{
namespace
{

// The phase-vocoder engine and its envelope pair, on their own.
namespace
{
template <typename T>
class PitchEngine : public ::testing::Test
{
};
using precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (PitchEngine, precisions);

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename T>
std::vector<float> runEngine (stft_pitchshift_engine<T>& engine, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = static_cast<float> (engine.processSample (static_cast<T> (x[i])));
    return y;
}
} // namespace

// Length, overlap and matching flag as set-up holds them; the hop never
// reaches 0, even for lengths below the oversampling factor.
TYPED_TEST (PitchEngine, SetupHoldsLengthHopAndFlag)
{
    struct row
    {
        int fft;
        double oversampling;
        int matching;
        int length, hop, latency;
        bool matches;
    };
    const row rows[] = {
        { 3, 2.0, 0, 4, 2, 2, false },          { 131072, 8.0, 0, 65536, 8192, 57344, false },
        { 1024, 0.5, -1, 1024, 1024, 0, false }, { 1024, 12.0, 5, 1024, 102, 922, true },
        { 1024, 3.0, 1, 1024, 341, 683, true },  { 1024, 8.0, 0, 1024, 128, 896, false },
        { 1024, kNaN, 0, 1024, 1024, 0, false }, { 4, 10.0, 0, 4, 1, 3, false },
        { 8, 9.0, 0, 8, 1, 7, false },          { 0, 8.0, 0, 4, 1, 3, false },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (testing::Message() << r.fft << " x" << r.oversampling);
        stft_pitchshift_engine<TypeParam> e;
        e.setup (r.fft, 44100.0, 1.0, r.oversampling, r.matching, 1.0, 10.0);
        EXPECT_EQ (e.getLength(), r.length);
        EXPECT_EQ (e.getHop(), r.hop);
        EXPECT_EQ (e.getLatency(), r.latency);
        EXPECT_EQ (e.isEnvelopeMatching(), r.matches);
        EXPECT_EQ (e.getEnvelope().delayLine.getSize(), std::max (1, r.latency));
        EXPECT_EQ (e.getOverlap(), static_cast<TypeParam> (r.length) / static_cast<TypeParam> (r.hop));
        // One sample per hop with a hop of 1 still runs and stays finite.
        for (int i = 0; i < 3 * r.length && i < 5000; ++i)
            ASSERT_TRUE (std::isfinite (e.processSample (TypeParam (std::sin (0.1 * i)))));
    }
    stft_pitchshift_engine<TypeParam> e;
    e.setup (1024, 44100.0, 1.0, 8.0, 0, 1.0, 10.0);
    EXPECT_NEAR (e.getWindow()[512], 0.02209708691207961, 1e-8); // the window's peak is its scale
    EXPECT_EQ (e.getWindow()[0], TypeParam (0));
}

// At pitch factor 1 a steady sine comes out exactly N samples later, three
// times as loud, for any whole overlap. The first N samples are silent but
// for what the dropped bin at N/2 smears out of the onset (below -60 dB).
TYPED_TEST (PitchEngine, UnshiftedSineIsDelayedByTheLengthAndTripled)
{
    const double tolerance = std::is_same_v<TypeParam, float> ? 5e-5 : 2e-7;
    for (double oversampling : { 4.0, 8.0 })
        for (int n : { 256, 1024 })
        {
            SCOPED_TRACE (testing::Message() << "N " << n << " x" << oversampling);
            stft_pitchshift_engine<TypeParam> e;
            e.setup (n, 44100.0, 1.0, oversampling, 0, 1.0, 10.0);
            const auto x = pitchtest::sine (1000.0, 44100.0, size_t (8 * n));
            const auto y = runEngine (e, x);
            for (int t = 0; t < n; ++t)
                ASSERT_NEAR (y[size_t (t)], 0.0f, 1.5e-3) << t;
            double worst = 0.0;
            for (int t = 3 * n; t < 8 * n; ++t)
                worst = std::max (worst, std::abs (double (y[size_t (t)]) - 3.0 * x[size_t (t - n)]));
            EXPECT_LT (worst, tolerance);
        }
}

// Bin k lands on floor(k p) when that lies in 0 .. N/2 - 1: magnitudes add,
// the highest source's frequency (times p) wins. Targets below zero (a
// negative factor) and a factor that is not a number drop their bins.
TYPED_TEST (PitchEngine, BinsMoveToTheScaledTargets)
{
    constexpr int n = 64;
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (double p : { 0.0, 0.5, 1.0, 1.5, 2.0, 3.7, -1.0, -0.25, kNaN })
    {
        SCOPED_TRACE (p);
        stft_pitchshift_engine<TypeParam> e;
        e.setup (n, 8000.0, p, 4.0, 0, 1.0, 10.0);
        for (int i = 0; i < 3 * e.getHop(); ++i)
            e.processSample (TypeParam (dist (rng)));
        const auto& am = e.getAnalysisMagnitudes();
        const auto& af = e.getAnalysisFrequencies();
        std::vector<double> mag (n / 2, 0.0), freq (n / 2, 0.0);
        const TypeParam factor = static_cast<TypeParam> (p);
        for (int k = 0; k < n / 2; ++k)
        {
            const TypeParam product = TypeParam (k) * factor;
            if (! (product >= 0 && product < TypeParam (n / 2)))
                continue;
            const int target = static_cast<int> (std::floor (product));
            mag[size_t (target)] += double (am[k]);
            freq[size_t (target)] = double (af[k] * factor);
        }
        for (int k = 0; k < n / 2; ++k)
        {
            EXPECT_NEAR (double (e.getSynthesisMagnitudes()[k]), mag[size_t (k)], 1e-5 * (1.0 + mag[size_t (k)])) << k;
            EXPECT_NEAR (double (e.getSynthesisFrequencies()[k]), freq[size_t (k)], 1e-3) << k;
        }
        if (p == 2.0)
        {
            for (int k = 1; k < n / 2; k += 2)
                EXPECT_EQ (e.getSynthesisMagnitudes()[k], TypeParam (0)) << k;
        }
        if (p < 0.0 || std::isnan (p))
        {
            for (int k = 1; k < n / 2; ++k)
                EXPECT_EQ (e.getSynthesisMagnitudes()[k], TypeParam (0)) << k;
        }
        if (p == 0.0)
        {
            EXPECT_EQ (e.getSynthesisFrequencies()[0], TypeParam (0));
        }
    }
}

// With matching on, a louder output passes as it is (once the output has
// started: before, the rounding residue of the empty frames is raised to
// the input's level); one that lost its bins is raised to the level of the
// input.
TYPED_TEST (PitchEngine, EnvelopeMatchingOnlyRaises)
{
    constexpr double rate = 14700.0;
    const auto x = pitchtest::sine (700.0, rate, 20000);
    stft_pitchshift_engine<TypeParam> plain, matched;
    plain.setup (512, rate, 1.0, 8.0, 0, 1.0, 10.0);
    matched.setup (512, rate, 1.0, 8.0, 1, 1.0, 10.0);
    const auto a = runEngine (plain, x);
    const auto b = runEngine (matched, x);
    for (size_t t = 1024; t < x.size(); ++t)
        ASSERT_EQ (a[t], b[t]) << t;

    // A loud tone above a quarter of the rate has no target at pitch 2; a
    // quiet low one is all that is left.
    std::vector<float> mix (30000);
    for (size_t i = 0; i < mix.size(); ++i)
        mix[i] = float (0.02 * std::sin (2 * M_PI * 500.0 * double (i) / rate)
                        + 0.5 * std::sin (2 * M_PI * 5000.0 * double (i) / rate));
    stft_pitchshift_engine<TypeParam> off, on;
    off.setup (512, rate, 2.0, 8.0, 0, 1.0, 10.0);
    on.setup (512, rate, 2.0, 8.0, 1, 1.0, 10.0);
    const auto quiet = runEngine (off, mix);
    const auto raised = runEngine (on, mix);
    const double level = pitchtest::rms (mix, 10000, 30000);
    EXPECT_LT (pitchtest::rms (quiet, 10000, 30000), 0.2 * level);
    EXPECT_GT (pitchtest::rms (raised, 10000, 30000), 0.7 * level);
    EXPECT_LT (pitchtest::rms (raised, 10000, 30000), 1.4 * level);
    // Only ever scaled up, and the tone is the shifted low one.
    EXPECT_NEAR (pitchtest::peakOf (raised, 12000, 16384, rate).hz, 1000.0, 5.0);
}

// The running synthesis phases stay within one turn, and an hour of a
// steady sine, shifted, is as clean as its first second: a float phase that
// kept growing would turn into phase noise within minutes.
TEST (PitchEngineLongRun, AnHourOfSineStaysClean)
{
    constexpr double rate = 14700.0; // the internal rate at 44.1 kHz
    constexpr double hz = 700.0;
    constexpr int window = 16384;
    stft_pitchshift_engine<float> e;
    e.setup (512, rate, 1.5, 8.0, 1, 1.0, 10.0);

    double phase = 0.0;
    const double step = 2.0 * M_PI * hz / rate;
    std::vector<float> y (window);
    auto advance = [&] (long long count) {
        for (long long i = 0; i < count; ++i)
        {
            e.processSample (static_cast<float> (0.5 * std::sin (phase)));
            phase += step;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
        }
    };
    auto measure = [&] {
        for (auto& v : y)
        {
            v = e.processSample (static_cast<float> (0.5 * std::sin (phase)));
            phase += step;
            if (phase > 2.0 * M_PI)
                phase -= 2.0 * M_PI;
        }
        return pitchtest::peakOf (y, 0, window, rate);
    };

    const auto start = std::chrono::steady_clock::now();
    advance (static_cast<long long> (rate));
    const auto early = measure();
    advance (static_cast<long long> (3600.0 * rate) - static_cast<long long> (rate) - 2 * window);
    const auto late = measure();
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    RecordProperty ("hour_run_seconds", std::to_string (seconds));

    EXPECT_NEAR (early.hz, 1.5 * hz, 1.0);
    EXPECT_NEAR (late.hz, early.hz, 0.05);
    EXPECT_GT (early.purity, 0.99);
    EXPECT_NEAR (late.purity, early.purity, 1e-3);
    for (int k = 0; k < 256; ++k)
        ASSERT_LE (std::abs (e.getSynthesisPhases()[k]), float (M_PI) * 1.000001f) << k;
}

// The coefficients halve the distance in the given time; the times are held
// to their ranges.
TYPED_TEST (PitchEngine, EnvelopeCoefficientsAndMatch)
{
    const double precision = std::is_same_v<TypeParam, float> ? 1e-7 : 1e-15;
    envelopematch<TypeParam> m;
    m.setup (5, 1.0f, 10.0f, 44100.0f);
    EXPECT_EQ (m.delayLine.getSize(), 5);
    EXPECT_NEAR (double (m.attackCoefficient), 0.9844052540750654, precision);
    EXPECT_NEAR (double (m.releaseCoefficient), 0.998429472257289, precision);

    struct heldCase
    {
        float attack, release;
        double attackAs, releaseAs;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : { heldCase { 0.0f, 20000.0f, 0.001, 10000.0 }, heldCase { 2000.0f, 0.0f, 1000.0, 0.1 },
                           heldCase { nan, nan, 0.001, 0.1 } })
    {
        envelopematch<TypeParam> a;
        a.setup (0, c.attack, c.release, 44100.0f);
        EXPECT_EQ (a.delayLine.getSize(), 1);
        EXPECT_NEAR (double (a.attackCoefficient), std::pow (0.5, 1.0 / (c.attackAs * 44.1)), precision) << c.attack;
        EXPECT_NEAR (double (a.releaseCoefficient), std::pow (0.5, 1.0 / (c.releaseAs * 44.1)), precision) << c.release;
    }

    // Silent main: 0. A source of exactly twice the main input keeps the
    // ratio 2 from the first sample on; the result may also attenuate.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    envelopematch<TypeParam> silent, twice, half;
    for (auto* s : { &silent, &twice, &half })
        s->setup (0, 1.0f, 10.0f, 44100.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const TypeParam v = dist (rng);
        EXPECT_EQ (silent.match (v, TypeParam (0)), TypeParam (0));
        ASSERT_EQ (twice.match (2 * v, v), 2 * v) << i;
        ASSERT_NEAR (double (half.match (v / 2, v)), double (v) / 2, 1e-6) << i;
    }
}
} // namespace
} // namespace pitch_engine_tests
