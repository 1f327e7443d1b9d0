#include "engine/enginestages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <vector>

namespace enginestages_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;

double toDb (double gain) { return 8.656 * std::log (gain); }

// Amplitude of the component at hz in x[start, start + n), n covering whole periods.
double amplitudeAt (const std::vector<float>& x, int start, int n, double hz, double rate)
{
    double c = 0.0, s = 0.0;
    for (int i = start; i < start + n; ++i)
    {
        c += x[i] * std::cos (2.0 * kPi * hz * i / rate);
        s += x[i] * std::sin (2.0 * kPi * hz * i / rate);
    }
    return 2.0 / n * std::hypot (c, s);
}

std::vector<float> sine (int n, double hz, double rate, double amplitude, double phase = 0.0)
{
    std::vector<float> x (n);
    for (int i = 0; i < n; ++i)
        x[i] = (float) (amplitude * std::sin (2.0 * kPi * hz * i / rate + phase));
    return x;
}

//==============================================================================
TEST (LinearRamp, GlidesOverAFiftiethOfTheRateAndJumpsWithoutOne)
{
    // 1280 Hz: a step of exactly 1/64, so the target is met on sample 64.
    linearramp exact;
    exact.setTarget (1.0f, 1280.0f);
    EXPECT_TRUE (exact.pending);
    for (int i = 1; i < 64; ++i)
        EXPECT_FLOAT_EQ (exact.advance(), i / 64.0f) << i;
    EXPECT_EQ (exact.advance(), 1.0f);
    EXPECT_EQ (exact.step, 0.0f);
    EXPECT_EQ (exact.advance(), 1.0f);

    // Downwards at 44100 Hz: 2205 samples, give or take the rounding of the step.
    linearramp down;
    down.setTarget (2.0f, 0.0f);
    EXPECT_EQ (down.current, 2.0f);
    down.setTarget (0.5f, 44100.0f);
    int samples = 0;
    while (down.advance() != 0.5f && samples < 5000)
        ++samples;
    EXPECT_NEAR (samples + 1, 2205, 1);
    EXPECT_EQ (down.current, 0.5f);

    for (float rate : { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        linearramp r;
        r.setTarget (0.25f, rate);
        EXPECT_EQ (r.current, 0.25f) << rate;
        EXPECT_EQ (r.target, 0.25f);
        EXPECT_EQ (r.step, 0.0f);
        EXPECT_TRUE (r.pending);
    }

    linearramp j;
    j.setTarget (3.0f, 48000.0f);
    j.advance();
    j.jump();
    EXPECT_EQ (j.current, 3.0f);
    EXPECT_EQ (j.step, 0.0f);
    j.setTarget (std::numeric_limits<float>::quiet_NaN(), 48000.0f);
    EXPECT_EQ (j.advance(), 3.0f);
}

//==============================================================================
TEST (NoiseGate, DerivesThresholdFloorAndDecayFromTheAmount)
{
    noisegate off;
    off.setAmount (0.004f, 48000.0);
    EXPECT_FALSE (off.enabled);
    off.setAmount (0.005f, 48000.0);
    EXPECT_TRUE (off.enabled);

    noisegate g;
    g.setAmount (0.02f, 48000.0);
    EXPECT_TRUE (g.enabled);
    EXPECT_NEAR (toDb (g.threshold), -154.72, 0.01);
    EXPECT_FLOAT_EQ (g.threshold, (float) std::exp ((-64.0 * (1.0 - 0.02f) - 92.0) / 8.656));

    // Floor from the breakpoint table; the gain halves every
    // 1 / ((2a + 1) * 15) s: 66.7 ms at a = 0, 22.2 ms at a = 1.
    const std::pair<float, double> cases[] = {
        { 0.0f, 0.0 }, { 0.02f, -6.0 * 0.02f / 0.045 }, { 0.34f, -18.0 }, { 1.0f, -80.0 },
    };
    for (const auto& [amount, floorDb] : cases)
    {
        noisegate n;
        n.setAmount (amount, 48000.0);
        EXPECT_NEAR (toDb (n.floor), floorDb, 1e-6) << amount;
        const double halvingSeconds = 1.0 / ((2.0 * amount + 1.0) * 15.0);
        EXPECT_NEAR (std::pow (n.decay, halvingSeconds * 48000.0), 0.5, 1e-9) << amount;
    }
    noisegate slowest;
    slowest.setAmount (0.0f, 48000.0);
    EXPECT_NEAR (std::log (0.5) / std::log (slowest.decay) / 48.0, 66.67, 0.01);

    // Without a rate the gate only switches off.
    const float threshold = g.threshold;
    g.setAmount (0.5f, 0.0);
    EXPECT_FALSE (g.enabled);
    EXPECT_EQ (g.threshold, threshold);
}

TEST (NoiseGate, PassesSignalFallsToItsFloorInSilenceAndReopens)
{
    const double rate = 48000.0;
    noisegate g;
    g.setAmount (0.02f, rate);
    g.reset();

    auto x = sine (256, 1000.0, rate, 0.1, 0.7);
    const auto in = x;
    g.process (x.data(), (int) x.size(), 0);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (x[i], in[i]) << i;
    EXPECT_EQ (g.getOpening(), 1.0);

    // Silence: the gain decays by the factor per sample down to the floor. The
    // sine left the detector ringing, so start from a fresh gate.
    g.reset();
    std::vector<float> quiet (1000, 0.0f);
    g.process (quiet.data(), (int) quiet.size(), 1);
    EXPECT_NEAR (g.gain[1], std::pow (g.decay, 1000.0), 1e-12);
    EXPECT_EQ (g.gain[0], 1.0);
    std::vector<float> more (48000, 0.0f);
    g.process (more.data(), (int) more.size(), 1);
    EXPECT_EQ (g.gain[1], g.floor);

    std::vector<float> tail (64, 0.5f);
    g.process (tail.data(), (int) tail.size(), 1);
    EXPECT_GT (tail[0], 0.5 * g.floor);
    auto burst = sine (64, 1000.0, rate, 0.5, 0.7);
    g.process (burst.data(), (int) burst.size(), 1);
    EXPECT_EQ (g.gain[1], 1.0);

    // A NaN sample must not leave the detector stuck.
    std::vector<float> bad (4, std::numeric_limits<float>::quiet_NaN());
    g.process (bad.data(), (int) bad.size(), 1);
    auto after = sine (256, 1000.0, rate, 0.1, 0.7);
    g.process (after.data(), (int) after.size(), 1);
    EXPECT_EQ (g.gain[1], 1.0);
    EXPECT_TRUE (std::isfinite (after.back()));

    // Disabled: the signal is left alone.
    noisegate disabled;
    disabled.setAmount (0.0f, rate);
    std::vector<float> y (16, 0.0f);
    disabled.process (y.data(), (int) y.size(), 0);
    EXPECT_EQ (disabled.getOpening(), 1.0);
}

//==============================================================================
TEST (ChainDelay, ZeroMillisecondsDelaysTwoSamplesOnBothChannels)
{
    chaindelay d;
    EXPECT_EQ (d.getSampleRate(), 44100.0);
    EXPECT_EQ (d.getLength(), 529); // 12 ms at 44100 Hz
    EXPECT_EQ (d.getTarget(), 1);

    d.prepare (48000.0, 50, 0.0);
    EXPECT_EQ (d.getLength(), 2880);
    EXPECT_EQ (d.getTarget(), 1);

    // The current delay first slews from 0 to 1.
    std::vector<float> left (64, 0.0f), right (64, 0.0f);
    left[20] = 1.0f;
    right[30] = -0.5f;
    d.processStereo (left.data(), right.data(), (int) left.size());
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (left[i], i == 22 ? 1.0f : 0.0f) << i;
        EXPECT_EQ (right[i], i == 32 ? -0.5f : 0.0f) << i;
    }

    std::vector<float> mono (16, 0.0f);
    mono[5] = 2.0f;
    d.processMono (mono.data(), (int) mono.size());
    EXPECT_EQ (mono[7], 2.0f);

    // A prepare clears what the line held.
    std::vector<float> ones (8, 1.0f);
    d.processMono (ones.data(), (int) ones.size());
    d.prepare (48000.0, 50, 0.0);
    std::vector<float> zeros (8, 0.0f);
    d.processMono (zeros.data(), (int) zeros.size());
    for (float v : zeros)
        EXPECT_EQ (v, 0.0f);
}

TEST (ChainDelay, ClampsTheTargetToTheLine)
{
    chaindelay d;
    d.prepare (48000.0, 50, 1000.0);
    EXPECT_EQ (d.getTarget(), 2879);

    const std::pair<double, int> cases[] = {
        { 10.0, 480 },  { 10.01, 480 }, { 0.0, 1 },       { -5.0, 1 },  { 0.01, 1 },
        { 59.98, 2879 }, { 1e300, 2879 }, { std::nan (""), 1 },
    };
    for (const auto& [ms, samples] : cases)
    {
        d.setDelayMs (ms);
        EXPECT_EQ (d.getTarget(), samples) << ms;
    }

    // A rate that is not a rate keeps the previous one.
    d.prepare (-1.0, 50, 0.0);
    EXPECT_EQ (d.getSampleRate(), 48000.0);
    EXPECT_EQ (d.getLength(), 2880);
}

TEST (ChainDelay, SlewsTowardsANewTargetAtFifteenHundredthsOfASamplePerSample)
{
    chaindelay d;
    d.prepare (48000.0, 50, 0.0);

    // A ramp input turns the delay into an offset: y = x - 1 - delay, exact
    // under linear interpolation.
    int n = 0;
    auto run = [&] (int count) {
        std::vector<float> x (count);
        for (int i = 0; i < count; ++i)
            x[i] = (float) (n + i);
        d.processMono (x.data(), count);
        std::vector<double> delays (count);
        for (int i = 0; i < count; ++i)
            delays[i] = (n + i) - 1.0 - x[i];
        n += count;
        return delays;
    };

    run (100);
    d.setDelayMs (1.0); // 48 samples
    auto up = run (400);
    for (int i = 0; i < 400; ++i)
        ASSERT_NEAR (up[i], std::min (1.0 + 0.15 * (i + 1), 48.0), 5e-3) << i;

    d.setDelayMs (0.0);
    auto down = run (400);
    for (int i = 0; i < 400; ++i)
        ASSERT_NEAR (down[i], std::max (48.0 - 0.15 * (i + 1), 1.0), 5e-3) << i;
}

//==============================================================================
struct FilterBankFixture : ::testing::Test
{
    static constexpr double kRate = 48000.0;
    double hz[7] { 25, 180, 300, 600, 1000, 4000, 19000 };
    double db[7] {};

    // The bank's gain at a frequency, measured on a settled sine.
    double gainAt (double freq)
    {
        outputfilterbank bank;
        bank.design (kRate, hz, db);
        bank.enabled = true;
        auto x = sine (48000, freq, kRate, 0.25);
        bank.process (x.data(), nullptr, (int) x.size(), 1);
        return amplitudeAt (x, 24000, 24000, freq, kRate) / 0.25;
    }
};

// Magnitude of the cookbook peaking filter (A = 10^(dB/40)).
double peakMagnitude (double f0, double dB, double q, double f, double rate)
{
    const double A = std::pow (10.0, dB / 40.0);
    const double w0 = 2.0 * kPi * f0 / rate;
    const double alpha = std::sin (w0) / (2.0 * q);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * kPi * f / rate);
    const auto num = (1.0 + alpha * A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha * A) * z1 * z1;
    const auto den = (1.0 + alpha / A) - 2.0 * std::cos (w0) * z1 + (1.0 - alpha / A) * z1 * z1;
    return std::abs (num / den);
}

TEST_F (FilterBankFixture, DisabledLeavesSignalAndHistoriesAlone)
{
    outputfilterbank bank;
    db[1] = 6.0;
    db[3] = -9.0;
    bank.design (kRate, hz, db);
    auto left = sine (256, 440.0, kRate, 0.5);
    auto right = sine (256, 880.0, kRate, 0.5);
    const auto l0 = left, r0 = right;
    bank.process (left.data(), right.data(), 256, 2);
    EXPECT_EQ (left, l0);
    EXPECT_EQ (right, r0);
    for (int s = 0; s < 7; ++s)
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (bank.firstOrderX[s][ch], 0.0f);
            EXPECT_EQ (bank.stage[s].y1[ch], 0.0f);
        }
}

TEST_F (FilterBankFixture, FlatBankIsUnityAndAPeakStageFollowsTheCookbook)
{
    const double flat = gainAt (1000.0);
    EXPECT_NEAR (toDb (flat), 0.0, 0.05);

    // +6 dB on the 1 kHz peak: at its centre the gain is A^2 = 10^(6/20); off
    // centre the cookbook magnitude. Dividing by the flat bank takes the
    // other stages out.
    const double flat3k = gainAt (3000.0);
    db[4] = 6.0;
    EXPECT_NEAR (gainAt (1000.0) / flat, std::pow (10.0, 6.0 / 20.0), 2e-3);
    EXPECT_NEAR (gainAt (3000.0) / flat3k, peakMagnitude (1000.0, 6.0, 0.33, 3000.0, kRate), 2e-3);
}

TEST_F (FilterBankFixture, FiltersBothChannelsAlikeAndOnlyTheLeftInMono)
{
    db[2] = 4.0;
    db[5] = -3.0;
    outputfilterbank bank;
    bank.design (kRate, hz, db);
    bank.enabled = true;
    auto left = sine (512, 700.0, kRate, 0.5);
    auto right = left;
    bank.process (left.data(), right.data(), 512, 2);
    EXPECT_EQ (left, right);
    EXPECT_NE (left, sine (512, 700.0, kRate, 0.5));

    outputfilterbank mono;
    mono.design (kRate, hz, db);
    mono.enabled = true;
    auto l = sine (512, 700.0, kRate, 0.5);
    auto r = l;
    mono.process (l.data(), r.data(), 512, 1);
    EXPECT_EQ (l, left);
    EXPECT_EQ (r, sine (512, 700.0, kRate, 0.5));
}

//==============================================================================
// The output's high-pass: a second-order Butterworth at 5 Hz against its
// closed form, |H (f)| = (f/5)^2 / sqrt (1 + (f/5)^4), at every rate the
// engine runs at; a constant level gone within a second; the same samples
// whatever the blocks; a new rate starts it clean.
TEST (DcBlocker, PassesTheLowestNotesAndTakesOutAConstantLevel)
{
    for (const double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 })
    {
        for (const double hz : { 27.5, 30.0, 30.87, 41.2 })
        {
            dcblocker f;
            f.prepare (rate);
            const int n = (int) (2.0 * rate);
            auto x = sine (n, hz, rate, 0.5);
            f.process (x.data(), nullptr, n, 1);
            const int whole = (int) (std::floor (hz) / hz * rate);
            const double lossDb = toDb (amplitudeAt (x, n - whole, whole, hz, rate) / 0.5);
            const double r = std::pow (hz / dcblocker::kCornerHz, 2.0);
            EXPECT_NEAR (lossDb, toDb (r / std::sqrt (1.0 + r * r)), 2e-3) << hz << " Hz at " << rate;
            EXPECT_GT (lossDb, -0.01) << hz << " Hz at " << rate;
        }

        // Full-scale DC, and one that grows without end, on both channels.
        dcblocker f;
        f.prepare (rate);
        const int n = (int) rate;
        std::vector<float> left (n, 0.75f), right (n);
        for (int i = 0; i < n; ++i)
            right[i] = -(float) (i / rate);
        EXPECT_LE (f.process (left.data(), right.data(), n, 2), 0.75f) << rate;
        EXPECT_LT (std::abs (left.back()), 1e-6f) << rate;
        EXPECT_LT (std::abs (right.back()), 1e-6f) << rate;

        // Across a rate change: as new.
        f.prepare (rate == 8000.0 ? 48000.0 : 8000.0);
        f.prepare (rate);
        std::vector<float> again (n, 0.75f);
        f.process (again.data(), nullptr, n, 1);
        EXPECT_EQ (again, std::vector<float> (left)) << rate;
    }

    std::vector<float> reference;
    for (int block : { 1, 7, 512, 48000 })
    {
        dcblocker f;
        f.prepare (48000.0);
        auto x = sine (48000, 30.87, 48000.0, 0.5);
        for (int i = 0; i < 48000; ++i)
            x[i] += 0.2f;
        for (int at = 0; at < 48000; at += block)
            f.process (x.data() + at, nullptr, std::min (block, 48000 - at), 1);
        if (reference.empty())
            reference = x;
        EXPECT_EQ (x, reference) << block;
    }

    // One sample at the largest float, or NaN, leaves no tail to speak of.
    for (const float huge : { FLT_MAX, -FLT_MAX, std::numeric_limits<float>::quiet_NaN() })
    {
        dcblocker f;
        std::vector<float> x (48000, 0.0f);
        x[0] = huge;
        f.process (x.data(), nullptr, 48000, 1);
        for (float v : x)
            ASSERT_TRUE (std::isfinite (v));
        EXPECT_LE (std::abs (x[0]), dcblocker::kInputBound);
        for (int i = 12000; i < 48000; ++i)
            ASSERT_LT (std::abs (x[i]), 1e-2f) << huge << " at " << i;
    }
}

//==============================================================================
struct LimiterFixture : ::testing::Test
{
    static constexpr float kThreshold = 0.75f;
    const float d = 0.99f * 0.99f; // levelDecay for 64-sample blocks
    outputlimiter limiter;

    static float peakOf (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::abs (v));
        return p;
    }
};

TEST_F (LimiterFixture, LeavesBlocksAtOrBelowTheThresholdAlone)
{
    limiter.amount = 0.5f;
    for (float peak : { 0.5f, 0.75f })
    {
        std::vector<float> x (64, 0.1f);
        x[10] = peak;
        const auto in = x;
        limiter.process (x.data(), nullptr, 64, 1, kThreshold, peakOf (x), d);
        EXPECT_EQ (x, in) << peak;
        EXPECT_EQ (limiter.gain, 1.0f);
    }
    EXPECT_FLOAT_EQ (limiter.amount, 0.5f * d * d);
}

// Runs x through the limiter in blocks of the given size (the last one shorter).
void limitInBlocks (outputlimiter& limiter, std::vector<float>& x, int block, float threshold, float decay)
{
    const int n = (int) x.size();
    for (int start = 0; start < n; start += block)
    {
        const int count = std::min (block, n - start);
        float peak = 0.0f;
        for (int i = start; i < start + count; ++i)
            peak = std::max (peak, std::abs (x[i]));
        limiter.process (x.data() + start, nullptr, count, 1, threshold, peak, decay);
    }
}

// What is left of x[start, start + n) once the best sine at hz (and any DC)
// is taken out, relative to that sine: the distortion and noise, as a ratio.
double distortionOf (const std::vector<float>& x, int start, int n, double hz, double rate)
{
    // Least squares on sin, cos and 1 (normal equations, solved exactly).
    double m[3][4] = {};
    for (int i = start; i < start + n; ++i)
    {
        const double w = 2.0 * kPi * hz * i / rate;
        const double f[3] = { std::sin (w), std::cos (w), 1.0 };
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += f[r] * f[c];
            m[r][3] += f[r] * x[i];
        }
    }
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 3; ++r)
            if (r != p)
            {
                const double k = m[r][p] / m[p][p];
                for (int c = 0; c < 4; ++c)
                    m[r][c] -= k * m[p][c];
            }
    const double a = m[0][3] / m[0][0], b = m[1][3] / m[1][1], dc = m[2][3] / m[2][2];
    double residual = 0.0;
    for (int i = start; i < start + n; ++i)
    {
        const double w = 2.0 * kPi * hz * i / rate;
        const double e = x[i] - (a * std::sin (w) + b * std::cos (w) + dc);
        residual += e * e;
    }
    return std::sqrt (residual / n) / std::sqrt ((a * a + b * b) / 2.0);
}

TEST_F (LimiterFixture, MeetsTheThresholdAtTheSampleThatWouldPassIt)
{
    for (int channels : { 1, 2 })
    {
        limiter.reset();
        std::vector<float> left (64, 0.5f), right (64, 0.25f);
        const int loudest = 40;
        (channels == 1 ? left : right)[loudest] = -0.8f;
        const float peak = std::max (peakOf (left), channels == 2 ? peakOf (right) : 0.0f);
        limiter.process (left.data(), right.data(), 64, channels, kThreshold, peak, d);

        EXPECT_EQ (limiter.amount, 1.0f);
        // Before it, nothing is touched; from it on, the gain it needed.
        const float gain = 0.75f / 0.8f;
        EXPECT_FLOAT_EQ ((channels == 1 ? left : right)[loudest], -0.75f);
        for (int i = 0; i < 64; ++i)
        {
            if (i == loudest)
                continue;
            EXPECT_EQ (left[i], i < loudest ? 0.5f : 0.5f * gain) << channels << " " << i;
            EXPECT_EQ (right[i], i < loudest || channels == 1 ? 0.25f : 0.25f * gain) << channels << " " << i;
        }
        EXPECT_EQ (limiter.gain, gain);
    }
}

// A steady tone that the limiter brings down plays at one gain once that
// gain is found: no harmonic of its own, at every block size and rate, and
// the same samples whatever the blocks.
TEST_F (LimiterFixture, SteadyTonesPlayUndistortedAtEveryBlockSizeAndRate)
{
    struct Tone
    {
        double hz, rate;
    };
    const Tone tones[] = { { 41.2, 48000.0 }, { 82.4, 48000.0 }, { 220.0, 48000.0 }, { 997.0, 44100.0 },
                           { 41.2, 8000.0 },  { 220.0, 8000.0 }, { 997.0, 8000.0 }, { 41.2, 384000.0 }, { 3000.0, 384000.0 } };
    for (const auto& tone : tones)
    {
        limiter.prepare (tone.rate);
        const int n = (int) (1.5 * tone.rate);
        const int analysed = (int) tone.rate;
        std::vector<float> reference;
        for (int block : { 1, 7, 64, 512, 8192 })
        {
            limiter.prepare (tone.rate);
            // 0.5 at +12 dB: four times the threshold's worth of 0.5.
            auto x = sine (n, tone.hz, tone.rate, 2.0);
            limitInBlocks (limiter, x, block, kThreshold, d);
            const double thd = distortionOf (x, n - analysed, analysed, tone.hz, tone.rate);
            EXPECT_LT (thd, 1e-4) << tone.hz << " Hz at " << tone.rate << ", block " << block;
            EXPECT_LE (peakOf (x), kThreshold);
            if (reference.empty())
                reference = x;
            else
                EXPECT_EQ (x, reference) << tone.hz << " Hz at " << tone.rate << ", block " << block;
        }
    }
}

// Only where no gain can be in time, at a loud onset out of silence, does a
// sample sit at the threshold for more than an instant: the rise of the
// first quarter-period.
TEST_F (LimiterFixture, AnOnsetHoldsAtMostTheRiseOfItsFirstQuarterPeriod)
{
    struct Onset
    {
        double hz, rate;
        int block;
    };
    const Onset onsets[] = { { 220.0, 48000.0, 64 }, { 82.4, 48000.0, 1 }, { 997.0, 44100.0, 4096 }, { 41.2, 48000.0, 8192 } };
    for (const auto& o : onsets)
    {
        limiter.prepare (o.rate);
        const int silence = 1000;
        const int period = (int) std::ceil (o.rate / o.hz);
        auto tone = sine (8192, o.hz, o.rate, 3.0);
        std::vector<float> x (silence, 0.0f);
        x.insert (x.end(), tone.begin(), tone.end());
        limitInBlocks (limiter, x, o.block, kThreshold, d);

        int heldFirstPeriod = 0, heldAfter = 0;
        for (int i = silence; i < (int) x.size(); ++i)
            if (std::abs (x[i]) >= kThreshold * (1.0f - 1e-6f))
                ++(i < silence + period ? heldFirstPeriod : heldAfter);
        EXPECT_LE (heldFirstPeriod, period / 4) << o.hz << " Hz, block " << o.block;
        // Later, a peak touches the threshold only where it is a sample
        // nearer the true peak than any before.
        EXPECT_LE (heldAfter, (int) (x.size() - silence) / period) << o.hz << " Hz, block " << o.block;
        EXPECT_LE (peakOf (x), kThreshold);
    }
}

// After a loud passage the gain rises back smoothly, without a step down
// on the way, and 90 % of the way (in dB) within 230 to 480 ms, whatever
// the block size.
TEST_F (LimiterFixture, RecoversMonotonicallyAfterALoudPassage)
{
    const double rate = 48000.0;
    for (double over : { 2.0, 4.0, 16.0 })
        for (int block : { 1, 64, 512, 8192 })
        {
            limiter.prepare (rate);
            const int loud = 48000, after = 48000;
            auto x = sine (loud + after, 220.0, rate, 0.7);
            for (int i = 0; i < loud; ++i)
                x[i] *= (float) over;
            const auto in = x;
            limitInBlocks (limiter, x, block, kThreshold, d);

            const double lowest = toDb (0.75 / (0.7 * over));
            double previous = -1e9;
            int reached = -1;
            for (int i = loud; i < loud + after; ++i)
            {
                if (std::abs (in[i]) < 0.1f)
                    continue;
                const double g = toDb (x[i] / in[i]);
                ASSERT_GE (g, previous - 1e-4) << over << " block " << block << " at " << i;
                previous = g;
                if (reached < 0 && g >= 0.1 * lowest)
                    reached = i - loud;
            }
            const double ms = reached * 1000.0 / rate;
            EXPECT_GT (ms, 230.0) << over << " block " << block;
            EXPECT_LT (ms, 480.0) << over << " block " << block;
            // And it ends, at unity, with the samples left alone.
            EXPECT_EQ (x.back(), in.back()) << over << " block " << block;
        }
}

// Whatever the overload, one sample or a burst, 40 dB over or 400, the gain
// is back at unity within half a second of its end: the rise used to glide
// in 1/gain, about 87 dB a second, so one sample of 1e30 kept the output
// down for seconds (0.70 s after +40 dB, 1.16 s after +80 dB, 4.8 s after
// +400 dB).
TEST_F (LimiterFixture, IsBackWithinHalfASecondOfAnyOverload)
{
    const double rate = 48000.0;
    struct Overload
    {
        const char* what;
        float factor;
        int samples;
    };
    const Overload overloads[] = {
        { "+40 dB, one sample", 1e2f, 1 },     { "+80 dB, one sample", 1e4f, 1 },
        { "+400 dB, one sample", 1e20f, 1 },   { "the largest float", FLT_MAX, 1 },
        { "+40 dB for 100 ms", 1e2f, 4800 },   { "+400 dB for 100 ms", 1e20f, 4800 },
    };
    for (const auto& o : overloads)
        for (int block : { 1, 64, 8192 })
        {
            limiter.prepare (rate);
            const int start = 12000, n = 72000;
            const auto in = sine (n, 220.0, rate, 0.5);
            auto x = in;
            for (int i = start; i < start + o.samples; ++i)
                x[i] = o.factor == FLT_MAX ? FLT_MAX : x[i] * o.factor + (x[i] >= 0.0f ? 1.0f : -1.0f);
            limitInBlocks (limiter, x, block, kThreshold, d);
            ASSERT_LE (peakOf (x), kThreshold) << o.what;
            const int back = start + o.samples + (int) (0.5 * rate);
            for (int i = 0; i < start; ++i)
                ASSERT_EQ (x[i], in[i]) << o.what << ", block " << block << " at " << i;
            int differing = 0;
            for (int i = back; i < n; ++i)
                differing += x[i] != in[i];
            EXPECT_EQ (differing, 0) << o.what << ", block " << block;
        }
}

// A bass DI's wave has one tall crest a period. The gain must not rise
// between two crests: a window shorter than the period (it was 25 to 50 ms)
// let it, and each crest then brought it down again at its own sample, held
// flat there (25 Hz: 760 samples at the threshold in 2 s, 31 Hz 200). The
// notes are a five-string bass's low B, one tuned down to A, and 25 Hz.
TEST_F (LimiterFixture, ABassNoteWithOneTallCrestPlaysAtOneGain)
{
    for (const double rate : { 44100.0, 48000.0 })
        for (const double hz : { 25.0, 27.5, 30.87, 41.2 })
            for (int block : { 1, 512 })
            {
                limiter.prepare (rate);
                const int n = (int) (3.0 * rate);
                std::vector<float> in (n);
                // Crest 1.3, trough -0.7 (before the scale): four and about
                // two times the threshold.
                for (int i = 0; i < n; ++i)
                {
                    const double w = 2.0 * kPi * hz * i / rate;
                    in[i] = (float) (3.0 / 1.3 * (std::sin (w) - 0.3 * std::cos (2.0 * w)));
                }
                auto x = in;
                limitInBlocks (limiter, x, block, kThreshold, d);
                double lowest = 1e9, highest = 0.0;
                int atThreshold = 0;
                for (int i = n - (int) (2.0 * rate); i < n; ++i)
                {
                    atThreshold += std::abs (x[i]) >= kThreshold * (1.0f - 1e-6f);
                    if (std::abs (in[i]) > 0.1f)
                    {
                        lowest = std::min (lowest, (double) x[i] / in[i]);
                        highest = std::max (highest, (double) x[i] / in[i]);
                    }
                }
                EXPECT_LT (highest / lowest - 1.0, 1e-5) << hz << " Hz at " << rate << ", block " << block;
                EXPECT_LE (atThreshold, (int) (2.0 * hz) + 1) << hz << " Hz at " << rate << ", block " << block;
                EXPECT_LE (peakOf (x), kThreshold);
            }
}

// Whatever the history and the block, no finite sample leaves above the
// threshold: the glide alone lets through the samples before an onset's
// loudest one (at gain 1 after quiet) and samples whose gain would have to
// fall below the smallest normal float.
TEST_F (LimiterFixture, IsACeilingForEveryFiniteSample)
{
    struct Case
    {
        const char* what;
        std::function<float (int block, int i)> sample;
    };
    const Case cases[] = {
        { "3.4e38", [] (int, int) { return 3.4e38f; } },
        { "-3.4e38", [] (int, int) { return -3.4e38f; } },
        { "1e38", [] (int, int) { return 1e38f; } },
        { "FLT_MAX alternating", [] (int, int i) { return i % 2 == 0 ? FLT_MAX : -FLT_MAX; } },
        { "1e38 alternating", [] (int, int i) { return i % 2 == 0 ? 1e38f : -1e38f; } },
        { "onset after silence", [] (int block, int i) { return block < 3 ? 0.0f : 2.0f + 0.01f * (float) i; } },
        { "step to 1000", [] (int block, int i) { return block < 2 ? 0.1f : (i < 40 ? 900.0f : 1000.0f); } },
        { "quiet, 3.4e38, quiet, 1000", [] (int block, int i) {
              const float level[] = { 0.1f, 3.4e38f, 0.1f, 1000.0f, 0.5f, 1e-30f };
              return (i % 3 == 0 ? -1.0f : 1.0f) * level[block % 6];
          } },
    };
    for (const auto& c : cases)
        for (int channels : { 1, 2 })
        {
            limiter.reset();
            for (int block = 0; block < 12; ++block)
            {
                std::vector<float> left (64), right (64);
                for (int i = 0; i < 64; ++i)
                {
                    left[i] = c.sample (block, i);
                    right[i] = -0.5f * c.sample (block, 63 - i);
                }
                const float peak = std::max (peakOf (left), channels == 2 ? peakOf (right) : 0.0f);
                limiter.process (left.data(), right.data(), 64, channels, kThreshold, peak, d);
                ASSERT_LE (peakOf (left), kThreshold) << c.what << ", " << channels << " channels, block " << block;
                if (channels == 2)
                {
                    ASSERT_LE (peakOf (right), kThreshold) << c.what << ", block " << block;
                }
                ASSERT_TRUE (std::isfinite (limiter.gain) && limiter.gain > 0.0f) << c.what;
            }
        }
}

TEST_F (LimiterFixture, NonFiniteBlocksDoNotStick)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, float> blocks[] = { { nan, nan }, { inf, inf }, { nan, inf }, { inf, nan }, { 1e38f, inf } };
    for (const auto& [sample, peak] : blocks)
    {
        limiter.reset();
        std::vector<float> x (64, sample);
        x[3] = -sample;
        limiter.process (x.data(), x.data() + 32, 32, 2, kThreshold, peak, d);
        EXPECT_TRUE (std::isfinite (limiter.gain)) << sample << " " << peak;
        EXPECT_GT (limiter.gain, 0.0f);
        EXPECT_TRUE (std::isfinite (limiter.amount));

        std::vector<float> y (64, 0.1f);
        y[20] = 0.8f;
        limiter.process (y.data(), nullptr, 64, 1, kThreshold, 0.8f, d);
        EXPECT_TRUE (std::isfinite (limiter.gain));
        EXPECT_LE (peakOf (y), 0.75f * 1.0001f);
    }

    // A corrupted gain starts over.
    limiter.gain = nan;
    std::vector<float> y (64, 0.1f);
    y[20] = 0.8f;
    limiter.process (y.data(), nullptr, 64, 1, kThreshold, 0.8f, d);
    EXPECT_FLOAT_EQ (y[20], 0.75f);
}

//==============================================================================
TEST (ScrubNonFinite, ZeroesNaNAndInfinityOnly)
{
    const float inf = std::numeric_limits<float>::infinity();
    float x[] = { 1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf, -2.0f, FLT_MAX, 1e-40f };
    EXPECT_TRUE (qv::scrubNonFinite (x, 7));
    const float expected[] = { 1.0f, 0.0f, 0.0f, 0.0f, -2.0f, FLT_MAX, 1e-40f };
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (x[i], expected[i]) << i;

    EXPECT_FALSE (qv::scrubNonFinite (x, 7));
    EXPECT_FALSE (qv::scrubNonFinite (nullptr, 4));
    EXPECT_FALSE (qv::scrubNonFinite (x, 0));
}
} // namespace
} // namespace
} // namespace enginestages_tests
