#include "tonegraft/engine/analysis/transferestimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace analysis_transfer_tests
{
namespace
{
using kvtTG::TransferEstimate;
using kvtTG::TransferEstimator;

constexpr double pi = 3.14159265358979323846;

TEST (FFTRealLayout, FourPointExample)
{
    ffft::FFTReal<double> fft (4);
    const double x[] = { 1.0, 2.0, 5.0, 3.0 };
    double f[4], back[4];
    fft.do_fft (f, x);
    EXPECT_DOUBLE_EQ (f[0], 1 + 2 + 5 + 3);
    EXPECT_DOUBLE_EQ (f[1], 1 - 5);
    EXPECT_DOUBLE_EQ (f[2], 1 - 2 + 5 - 3);
    EXPECT_DOUBLE_EQ (f[3], 2 - 3);
    fft.do_ifft (f, back);
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ (back[i], 4 * x[i]);
}

TEST (TransferEstimator, BinsOfTheLimits)
{
    EXPECT_EQ (TransferEstimator::bin (1000, 48000, 16384), 341u);
    EXPECT_EQ (TransferEstimator::bin (15000, 48000, 16384), 5120u);
    EXPECT_EQ (TransferEstimator::bin (5000, 48000, 16384), 1706u);
    EXPECT_EQ (TransferEstimator::bin (1000, 0, 16384), 1u);
    EXPECT_EQ (TransferEstimator::bin (0, 48000, 16384), 1u);
    EXPECT_EQ (TransferEstimator::bin (30000, 48000, 16384), 8192u);
}

TEST (TransferEstimator, FeedsWholeBlocksOnly)
{
    TransferEstimator e (48000);
    std::vector<double> wave (40000, 0.25);
    e.feedInput (wave.data(), wave.size());
    e.feedOutput (wave.data(), 16383);
    ASSERT_EQ (e.input.blocks.size(), 2u); // 32768 samples; the last 7232 are dropped
    EXPECT_EQ (e.input.blocks[1].size(), 16384u);
    EXPECT_TRUE (e.output.blocks.empty());
}

TEST (TransferEstimator, NothingFedIsAFlatEstimateAndAOneValueImpulse)
{
    TransferEstimator e (48000);
    const auto& r = e.estimate (48000);
    ASSERT_EQ (r.magnitude.size(), 8192u);
    for (double h : r.magnitude)
        ASSERT_EQ (h, 1.0);
    EXPECT_EQ (r.impulseLength, 1u);
    EXPECT_NEAR (r.impulseResponse[0], 1.0, 1e-3);
    EXPECT_EQ (r.lowestFrequency, 30);
    EXPECT_EQ (r.highestFrequency, 15000);
    EXPECT_TRUE (r.softLimit);
    EXPECT_EQ (r.limitDb, 20.0);
    EXPECT_EQ (e.result(), &r);
}

TEST (TransferEstimator, LimitsOfTheRatio)
{
    const std::uint32_t n = 16384;
    std::vector<double> h (n / 2, 1.0);
    h[341] = 1000;  // above the averaged band: soft limited, but not averaged
    h[100] = 50;    // inside it: raises the mean a little
    h[1705] = 500;  // below the upper band's reference: ignored there
    h[3000] = 2;    // the upper band's ceiling
    h[6000] = 5;    // above 15 kHz: held at the ceiling
    h[5120] = 3;    // the first bin held
    h[7000] = -1;   // and never below 0
    kvtTG::TransferEstimator::limitRatio (h, 48000, n);

    const double q = std::pow (0.1, 1.0 / 340);
    double sum = 0, weights = 0;
    for (int k = 1; k < 341; ++k)
    {
        const double w = std::pow (q, k - 1);
        sum += w * (k == 100 ? 50.0 : 1.0);
        weights += w;
    }
    const double limit = 10 * sum / weights;
    const auto soft = [limit] (double v) { return v > limit ? limit + 100 * std::log (1 + 0.01 * (v - limit)) : v; };
    const double top = soft (1000);
    EXPECT_NEAR (h[341], 1.0, 1e-12);
    EXPECT_NEAR (h[100], soft (50) / top, 1e-12);
    EXPECT_NEAR (h[1705], soft (500) / top, 1e-12);
    EXPECT_NEAR (h[6000], 2 / top, 1e-12);
    EXPECT_NEAR (h[5120], 2 / top, 1e-12);
    EXPECT_NEAR (h[7000], std::pow (10.0, -6.4), 1e-15); // floored after the clamp to 0
    EXPECT_NEAR (h[5119], 1 / top, 1e-12);
}

// The magnitude of a known minimum-phase FIR gives back that FIR.
TEST (TransferEstimator, MinimumPhaseOfAKnownFirIsTheFir)
{
    const int n = 1024;
    TransferEstimate e (48000, n);
    for (int k = 0; k < n / 2; ++k)
    {
        const std::complex<double> z = std::polar (1.0, -2 * pi * k / n);
        e.magnitude[size_t (k)] = std::abs (1.0 + 0.5 * z + 0.2 * z * z) / 1.7;
    }
    TransferEstimator::minimumPhase (e);
    EXPECT_NEAR (e.impulseResponse[0], 1.0 / 1.7, 1e-7);
    EXPECT_NEAR (e.impulseResponse[1], 0.5 / 1.7, 1e-7);
    EXPECT_NEAR (e.impulseResponse[2], 0.2 / 1.7, 1e-7);
    EXPECT_GE (e.impulseLength, 3u);
    for (std::uint32_t t = 3; t < e.impulseLength; ++t)
        EXPECT_NEAR (e.impulseResponse[t], 0.0, 1e-7) << t;
}

TEST (TransferEstimator, TrimFindsTheSoundingPartAndFadesItsLastQuarter)
{
    // A flat magnitude is a unit impulse: one value, no fade.
    TransferEstimate flat (48000, 64);
    TransferEstimator::minimumPhase (flat);
    EXPECT_EQ (flat.impulseLength, 1u);

    // A one-pole response a^t: trimmed where a^t falls 64 dB below the
    // start, the last quarter faded by a half cosine.
    const int n = 4096;
    const double a = 0.8;
    TransferEstimate e (48000, n);
    for (int k = 0; k < n / 2; ++k)
    {
        const std::complex<double> z = std::polar (1.0, -2 * pi * k / n);
        e.magnitude[size_t (k)] = std::abs (1.0 / (1.0 - a * z)) * (1 - a);
    }
    TransferEstimator::minimumPhase (e);
    const auto expectedLength = std::uint32_t (std::floor (-64.0 / (20 * std::log10 (a)))) + 1;
    EXPECT_NEAR (double (e.impulseLength), double (expectedLength), 1.0);
    const std::uint32_t fade = e.impulseLength / 4;
    for (std::uint32_t t = 0; t < e.impulseLength; ++t)
    {
        double expected = (1 - a) * std::pow (a, t);
        if (t >= e.impulseLength - fade)
            expected *= 0.5 + 0.5 * std::cos (pi * (t - (e.impulseLength - fade)) / fade);
        EXPECT_NEAR (e.impulseResponse[t], expected, 1e-9) << t;
    }
}

// White noise through a one-pole low-pass: the estimate's magnitude and
// impulse response are the filter's.
TEST (TransferEstimator, NoiseThroughAKnownIirGivesItsResponse)
{
    const double rate = 48000, a = 0.9;
    const size_t length = 16384 * 8 + 1000;
    std::mt19937 rng (11);
    std::normal_distribution<double> noise (0, 0.3);
    std::vector<double> x (length), y (length);
    double state = 0;
    for (size_t i = 0; i < length; ++i)
    {
        x[i] = noise (rng);
        state = a * state + (1 - a) * x[i];
        y[i] = state;
    }
    TransferEstimator e (rate);
    e.feedInput (x.data(), y.size());
    e.feedOutput (y.data(), y.size());
    const auto& r = e.estimate (rate);
    ASSERT_EQ (e.input.blockMagnitudes.size(), 8u);

    // Normalised to its peak, which the noisy lowest bins set a little above 1.
    double scale = 0;
    for (int k = 20; k < 40; ++k)
        scale += r.magnitude[size_t (k)] / 20;
    for (double f : { 200.0, 1000.0, 4000.0, 12000.0 })
    {
        const auto k = size_t (f * 16384 / rate);
        const std::complex<double> z = std::polar (1.0, -2 * pi * double (k) / 16384);
        const double expected = std::abs ((1 - a) / (1.0 - a * z));
        const double near = std::abs ((1 - a) / (1.0 - a * std::polar (1.0, -2 * pi * 30 / 16384)));
        EXPECT_NEAR (r.magnitude[k] / scale * near, expected, 0.03 * expected) << f;
    }
    const double g = r.impulseResponse[0] / (1 - a);
    for (int t = 0; t < 20; ++t)
        EXPECT_NEAR (r.impulseResponse[size_t (t)] / g, (1 - a) * std::pow (a, t), 0.01 * (1 - a)) << t;
}

// A device that passes a DC offset and sub-audio rumble against a model
// whose high passes take them away: below the lowest trusted frequency the
// ratio is huge, and it must not become the peak that everything else is
// normalised to. The audible band keeps its level near the peak.
TEST (TransferEstimator, SubAudioBinsDoNotSetTheNormalisation)
{
    const double rate = 48000;
    const size_t length = 16384 * 6;
    std::mt19937 rng (5);
    std::normal_distribution<double> noise (0, 0.3);
    std::vector<double> x (length), y (length);
    double previous = 0, hp = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const double v = noise (rng);
        hp = 0.999 * (hp + v - previous); // the model's first-order high pass near 8 Hz
        previous = v;
        x[i] = hp;
        y[i] = v + 0.5 + 0.8 * std::sin (2 * pi * 4.0 * double (i) / rate);
    }
    TransferEstimator e (rate);
    e.feedInput (x.data(), length);
    e.feedOutput (y.data(), length);
    const auto& r = e.estimate (rate);
    for (double f : { 200.0, 1000.0, 5000.0 })
        EXPECT_GT (20 * std::log10 (r.magnitude[TransferEstimator::bin (f, rate, 16384)]), -1.0) << f;
    for (size_t k = 0; k < TransferEstimator::bin (30, rate, 16384); ++k)
        EXPECT_LE (r.magnitude[k], r.magnitude[TransferEstimator::bin (30, rate, 16384)] * 1.0001) << k;
}
} // namespace
} // namespace analysis_transfer_tests
