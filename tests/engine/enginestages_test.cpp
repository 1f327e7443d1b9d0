#include "engine/enginestages.h"

#include <gtest/gtest.h>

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

TEST_F (LimiterFixture, GlidesOnARaisedCosineToTheLoudestSample)
{
    for (int channels : { 1, 2 })
    {
        limiter.reset();
        std::vector<float> left (64, 0.5f), right (64, 0.25f);
        const int loudest = 40;
        (channels == 1 ? left : right)[loudest] = -0.8f;
        const auto l0 = left, r0 = right;
        const float peak = std::max (peakOf (left), channels == 2 ? peakOf (right) : 0.0f);
        limiter.process (left.data(), right.data(), 64, channels, kThreshold, peak, d);

        EXPECT_EQ (limiter.amount, 1.0f);
        const double target = 0.75 / 0.8;
        EXPECT_FLOAT_EQ ((channels == 1 ? left : right)[loudest], -0.75f);
        const double step = (double) (3.1415f / (float) loudest);
        for (int i = 0; i < 64; ++i)
        {
            const double t = i < loudest ? (std::cos (i * step) + 1.0) * 0.5 : 0.0;
            const double gain = (1.0 - t) * target + t;
            EXPECT_NEAR (left[i], l0[i] * gain, 1e-6) << channels << " " << i;
            EXPECT_NEAR (right[i], channels == 2 ? r0[i] * gain : r0[i], 1e-6) << channels << " " << i;
        }
        EXPECT_FLOAT_EQ (limiter.gain, (float) target);
    }
}

TEST_F (LimiterFixture, RecoversTowardsUnityUnderTheThreshold)
{
    std::vector<float> loud (64, 0.1f);
    loud[63] = 1.5f;
    limiter.process (loud.data(), nullptr, 64, 1, kThreshold, 1.5f, d);
    double g = limiter.gain;
    EXPECT_FLOAT_EQ ((float) g, 0.5f);

    // Under the threshold each block moves 1/g a share d of the way from
    // 1/g to 1/0.99, so the gain overshoots 1 and is capped there.
    int blocks = 0;
    while (limiter.gain < 1.0f && blocks < 1000)
    {
        std::vector<float> quiet (64, 0.2f);
        limiter.process (quiet.data(), nullptr, 64, 1, kThreshold, 0.2f, d);
        const double expected = std::min (1.0 / ((1.0 - d) * 0.99 + d / g), 1.0);
        ASSERT_NEAR (limiter.gain, expected, 1e-5) << blocks;
        EXPECT_NEAR (quiet[0], 0.2 * g, 1e-6);
        EXPECT_NEAR (quiet[63], 0.2 * expected, 1e-6);
        g = limiter.gain;
        ++blocks;
    }
    EXPECT_EQ (limiter.gain, 1.0f);
    EXPECT_GT (blocks, 10);
    EXPECT_NEAR (limiter.amount, std::pow ((double) d, blocks), 1e-5);

    std::vector<float> after (64, 0.3f);
    limiter.process (after.data(), nullptr, 64, 1, kThreshold, 0.3f, d);
    EXPECT_EQ (after, std::vector<float> (64, 0.3f));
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
