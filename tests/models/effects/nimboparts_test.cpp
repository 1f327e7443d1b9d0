#include "models/effects/core/fxallpassdelay.h"
#include "models/effects/reverb/nimboearly.h"
#include "models/effects/reverb/nimbolate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace nimboparts_tests
{
namespace
{

// The blocks of the NIMBO reverb on their own: the allpass section against
// its closed form, the early taps' times and gains in their impulse
// response, and the late network's gains, delays and routing.
namespace
{
template <typename T>
class NimboPartsTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (NimboPartsTest, SampleTypes);

constexpr double kPi = 3.141592653589793;

template <typename T>
FxAllpassDelay<T> section (uint64_t length, T delay, T gain)
{
    FxAllpassDelay<T> s;
    s.line.configure (length, FxDelayNoInterpolation);
    s.delay = delay;
    s.gain = gain;
    return s;
}

template <typename T>
std::vector<double> impulseResponse (FxAllpassDelay<T>& s, size_t n)
{
    std::vector<double> h (n);
    for (size_t i = 0; i < n; ++i)
    {
        T x = i == 0 ? T (1) : T (0);
        s.process (x);
        h[i] = double (x);
    }
    return h;
}

std::complex<double> dft (const std::vector<double>& h, double w)
{
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += h[n] * std::polar (1.0, -w * double (n));
    return sum;
}

// A tap pattern's impulse response on one channel of the early block.
template <typename T>
std::vector<double> earlyResponse (double rate, uint8_t pattern, double spread, double offsetMs, bool right, size_t n)
{
    NimboEarlyTaps<T> early;
    NimboEarlyTapSettings<T> s;
    s.sampleRate.set (T (rate));
    s.pattern.set (pattern);
    s.spread.set (T (spread));
    s.offsetMs.set (T (offsetMs));
    early.update (s, 1);
    std::vector<double> y (n);
    for (size_t i = 0; i < n; ++i)
    {
        const T x = i == 0 ? T (1) : T (0);
        T eL, eR;
        early.process (right ? T (0) : x, right ? x : T (0), eL, eR);
        y[i] = double (right ? eR : eL);
    }
    return y;
}

template <typename T>
NimboLateSettings<T> lateSettings (double rate, double size, double decay, double low = 0.5, double high = 0.5,
                                   double blend = 0.0)
{
    NimboLateSettings<T> s;
    s.init (T (rate), T (size), T (1), T (blend), T (decay), T (low), T (800), T (high), T (3000));
    return s;
}
} // namespace

// The section's impulse response is g, then (1 - g^2)(-g)^(k - 1) at every
// multiple kD; its spectrum has magnitude 1 and the group delay
// D (1 - g^2) / (1 + 2 g cos wD + g^2). Gain 0 is a plain delay of D, and a
// delay below one sample reads the oldest sample (a full buffer ago).
TYPED_TEST (NimboPartsTest, AllpassMatchesItsClosedForm)
{
    using T = TypeParam;
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-12;
    struct Case
    {
        uint64_t length;
        double delay;
        double gain;
    };
    for (const Case c : { Case { 8, 7.0, 0.6 }, Case { 30, 13.7, -0.45 }, Case { 448, 447.0, 0.7 } })
    {
        SCOPED_TRACE (c.delay);
        auto s = section<T> (c.length, T (c.delay), T (c.gain));
        const auto h = impulseResponse (s, 400 * size_t (c.delay));
        const size_t D = size_t (c.delay);
        double energy = 0.0;
        for (size_t n = 0; n < h.size(); ++n)
        {
            double expected = 0.0;
            if (n == 0)
                expected = c.gain;
            else if (n % D == 0)
                expected = (1.0 - c.gain * c.gain) * std::pow (-c.gain, double (n / D - 1));
            ASSERT_NEAR (h[n], expected, tol) << n;
            energy += h[n] * h[n];
        }
        EXPECT_NEAR (energy, 1.0, 1e-5);
        for (double w : { 0.01, 0.3, 1.0, 2.5 })
        {
            EXPECT_NEAR (std::abs (dft (h, w)), 1.0, 1e-4) << w;
            const double dw = 1e-5;
            const double phase = std::arg (dft (h, w + dw) / dft (h, w - dw));
            const double g = c.gain, delay = double (D);
            const double groupDelay = delay * (1.0 - g * g) / (1.0 + 2.0 * g * std::cos (w * delay) + g * g);
            EXPECT_NEAR (-phase / (2.0 * dw), groupDelay, 1e-3 * groupDelay) << w;
        }
    }

    auto plain = section<T> (10, T (4), T (0));
    const auto d = impulseResponse (plain, 12);
    for (size_t n = 0; n < d.size(); ++n)
        EXPECT_EQ (d[n], n == 4 ? 1.0 : 0.0) << n;

    auto shortest = section<T> (5, T (0.6), T (0.5));
    const auto e = impulseResponse (shortest, 11);
    EXPECT_NEAR (e[0], 0.5, tol);
    EXPECT_NEAR (e[5], 0.75, tol); // the oldest sample: one buffer length ago
    EXPECT_NEAR (e[10], -0.375, tol);
}

// Each tap shows in the impulse response at its whole-sample delay
// (factor 0.99 spread + 0.01, plus the offset) with its gain; pattern 11
// has two right taps out of time order, patterns 13 and 14 five taps a side.
TYPED_TEST (NimboPartsTest, EarlyTapsSitAtTheirTimesWithTheirGains)
{
    using T = TypeParam;
    struct Case
    {
        double rate;
        uint8_t pattern;
        double spread;
        double offsetMs;
        bool right;
    };
    const Case cases[] = {
        { 44100.0, 0, 1.0, 0.0, false }, { 48000.0, 11, 1.0, 0.0, true },  { 44100.0, 14, 1.0, 3.0, false },
        { 96000.0, 2, 0.496063, 0.0, true }, { 22050.0, 13, 0.0, 0.0, true }, { 44100.0, 7, 0.52, 10.0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " pattern " << int (c.pattern) << " spread " << c.spread);
        const auto y = earlyResponse<T> (c.rate, c.pattern, c.spread, c.offsetMs, c.right, size_t (0.3 * c.rate));
        std::vector<double> expected (y.size(), 0.0);
        const T factor = T (0.99) * T (c.spread) + T (0.01);
        for (size_t i = 0; i < 8; ++i)
        {
            const auto& tap = nimboEarlyTapPatterns[c.pattern][i + (c.right ? 8 : 0)];
            const T delay = (factor * T (tap.seconds) + T (c.offsetMs) * T (0.001)) * T (c.rate);
            EXPECT_LT (double (delay), 0.2 * c.rate);
            expected[size_t (delay)] += double (tap.gain);
        }
        for (size_t n = 0; n < y.size(); ++n)
            ASSERT_NEAR (y[n], expected[n], 1e-6) << n;
    }

    // Hand-worked: pattern 0, left tap 1 at 0.011667 s, 514 samples at
    // 44.1 kHz; spread 0 puts every tap within 1.84 ms; pattern 15 is 0.
    const auto p0 = earlyResponse<T> (44100.0, 0, 1.0, 0.0, false, 600);
    EXPECT_NEAR (p0[514], 0.832536, 1e-6);
    EXPECT_EQ (p0[513], 0.0);
    EXPECT_EQ (earlyResponse<T> (44100.0, 15, 1.0, 0.0, false, 600), p0);
    EXPECT_EQ (earlyResponse<T> (44100.0, 255, 1.0, 0.0, false, 600), p0);
    const auto narrow = earlyResponse<T> (44100.0, 14, 0.0, 0.0, true, 4000);
    for (size_t n = size_t (0.00184 * 44100.0) + 1; n < narrow.size(); ++n)
        ASSERT_EQ (narrow[n], 0.0) << n;
}

// The three decay gains and the feedback they give at DC (g + c1) and near
// Nyquist (g + c2), with the size factor's stage delays.
TYPED_TEST (NimboPartsTest, LateGainsAndDelays)
{
    using T = TypeParam;
    struct Case
    {
        double decay, low, high, g, c1, c2;
    };
    const Case cases[] = {
        { 0.0, 0.5, 0.5, 0.0, 0.0, 0.0 },       { 1.0, 0.5, 0.5, 0.7, 0.0, 0.0 },
        { 0.4, 1.0, 0.5, 0.28, 0.42, 0.0 },     { 0.5, 0.0, 1.0, 0.35, -0.35, 0.35 },
        { 0.8, 0.6, 0.2, 0.56, 0.028, -0.336 }, { 0.3, 0.5, 0.0, 0.21, 0.0, -0.21 },
        // Outside the range the loop would gain: taken at the nearer end.
        { 1.7, 0.5, 0.5, 0.7, 0.0, 0.0 },       { -2.0, 0.5, 0.5, 0.0, 0.0, 0.0 },
        { 0.4, 3.0, -1.0, 0.28, 0.42, -0.28 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.decay << " " << c.low << " " << c.high);
        NimboLateNetwork<T> late;
        auto s = lateSettings<T> (44100.0, 1.0, c.decay, c.low, c.high);
        late.update (s, 1);
        EXPECT_NEAR (double (late.decayGain), c.g, 1e-6);
        EXPECT_NEAR (double (late.lowGain), c.c1, 1e-6);
        EXPECT_NEAR (double (late.highGain), c.c2, 1e-6);
        EXPECT_LE (double (late.decayGain + std::max (late.lowGain, late.highGain)), 0.7 + 1e-6);
    }

    // Size 0 at 44.1 kHz: the first stage of branch 0 reads 4.47 -> 4
    // samples of its 448; size 1 the table's times; sizes beyond 1 stay
    // inside the lines.
    for (const double size : { 0.0, 0.5, 1.0, 2.0, 1e30 })
    {
        SCOPED_TRACE (size);
        NimboLateNetwork<T> late;
        auto s = lateSettings<T> (44100.0, size, 0.5);
        late.update (s, 1);
        const double factor = 0.99 * std::min (size, 1.0) + 0.01;
        for (size_t i = 0; i < 24; ++i)
        {
            const double seconds = double (nimboLateAllpassTable[i].seconds);
            EXPECT_EQ (late.stages[i].line.size(), size_t (std::lround (seconds * 44100.0)) + 1);
            EXPECT_NEAR (double (late.stages[i].delay), seconds * factor * 44100.0, 1e-3);
            EXPECT_LT (size_t (late.stages[i].delay), late.stages[i].line.size());
            EXPECT_NEAR (double (late.stages[i].gain), 0.7 - 0.1 * double (i % 6), 1e-6);
        }
        if (size == 0.0)
        {
            EXPECT_EQ (late.stages[0].line.size(), 448u);
            EXPECT_EQ (size_t (late.stages[0].delay), 4u);
        }
    }
}

// Blend 0 gives the mid taps of this sample, blend 1 the branch ends one
// sample later, 0.5 both by 0.7071; a left impulse reaches the right output
// only through the feedback, so never without it.
TYPED_TEST (NimboPartsTest, LateRoutingAndBlend)
{
    using T = TypeParam;
    const size_t n = 20000;
    auto run = [n] (double decay, double blend, bool leftOnly) {
        NimboLateNetwork<T> late;
        auto s = lateSettings<T> (44100.0, 1.0, decay, 0.5, 0.5, blend);
        late.update (s, 1);
        std::vector<double> l (n), r (n);
        for (size_t i = 0; i < n; ++i)
        {
            const T x = i == 0 ? T (1) : T (0);
            T a, b;
            late.process (x, leftOnly ? T (0) : x, a, b);
            l[i] = double (a);
            r[i] = double (b);
        }
        return std::make_pair (l, r);
    };

    const auto [midL, midR] = run (0.0, 0.0, false);
    const auto [endL, endR] = run (0.0, 1.0, false);
    const auto [halfL, halfR] = run (0.0, 0.5, false);
    // Without feedback, the first left output is the direct part of two
    // three-section chains (branches 0 and 2), 0.7 0.6 0.5 each.
    EXPECT_NEAR (midL[0], 2.0 * 0.7 * 0.6 * 0.5, 1e-6);
    EXPECT_NEAR (endL[0], 0.0, 1e-7);
    for (size_t i = 1; i < n; ++i)
        ASSERT_NEAR (halfL[i], 0.70710678 * (midL[i] + endL[i]), 1e-5) << i;

    const auto [fbL, fbR] = run (0.0, 0.0, true);
    for (double v : fbR)
        ASSERT_EQ (v, 0.0);
    const auto [loopL, loopR] = run (0.9, 0.0, true);
    double crossEnergy = 0.0;
    for (double v : loopR)
        crossEnergy += v * v;
    EXPECT_GT (crossEnergy, 1e-3);
}
} // namespace
} // namespace nimboparts_tests
