/*
 * Checks a pitch shifter built on a delay line, reading both its output and its own fields. A read
 * head drifts through the line by ratio - 1 samples per sample; at a limit it jumps to another
 * delay while the old position fades out. The fixture holds the shifter and its settings, hands
 * the settings over through updateSettings, then feeds samples one by one. Sizes follow the rate
 * and the lowest frequency, and a changed frequency waits until the rate is flagged as changed.
 */
#include "models/effects/core/fxpitchshifter.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

namespace fxpitchshifter_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;

template <typename T>
class FxPitchShifterTest : public ::testing::Test
{
protected:
    FxPitchShifter<T> shifter;
    FxPitchShifterSettings<T> settings;

    // Initialising the settings makes the following update rebuild the lines and put the heads
    // back at their start, so one test can call this several times and begin afresh each time.
    void build (double fs, double ratio, double minFrequency = 60, double coarseness = 0)
    {
        settings.init (T (fs), T (ratio), T (minFrequency), T (coarseness));
        shifter.updateSettings (settings, 4);
    }

    // Writes the ratio alone, so the rate is not flagged and the heads carry on from where they
    // stand.
    void setRatio (double ratio)
    {
        settings.ratio.set (T (ratio));
        shifter.updateSettings (settings, 4);
    }

    // The sine starts at phase zero on each call, while the shifter keeps the state earlier calls
    // left in it.
    std::vector<double> playSine (double fs, double hz, size_t samples)
    {
        std::vector<double> out (samples);
        for (size_t i = 0; i < samples; ++i)
            out[i] = double (shifter.process (T (0.5 * std::sin (2 * kPi * hz * double (i) / fs))));
        return out;
    }
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FxPitchShifterTest, SampleTypes);

// The frequency of the strongest component between lo and hi (Hann-windowed
// DFT scanned at 0.25 Hz).
double peakFrequency (const std::vector<double>& x, double fs, double lo, double hi)
{
    // Silence never beats a best of 0 and returns lo. The caller scans 20 % either side of its
    // target, so that answer falls outside its 1 % tolerance.
    double best = 0, bestHz = lo;
    const size_t n = x.size();
    for (double hz = lo; hz <= hi; hz += 0.25)
    {
        double re = 0, im = 0;
        const double step = 2 * kPi * hz / fs;
        for (size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2 * kPi * double (i) / double (n - 1));
            re += w * x[i] * std::cos (step * double (i));
            im += w * x[i] * std::sin (step * double (i));
        }
        // Power ranks the bins as magnitude would, without a square root.
        const double m = re * re + im * im;
        if (m > best)
        {
            best = m;
            bestHz = hz;
        }
    }
    return bestHz;
}

TYPED_TEST (FxPitchShifterTest, RebuildGeometry)
{
    using T = TypeParam;
    struct Case
    {
        double fs, f, c;
        size_t line, n;
        int32_t lower, search, compare, upper;
        double firstRead, farTarget;
        size_t step;
    };
    // The rows hang together. At 44100 Hz and 60 Hz a period is 735 samples: n is half of it
    // (367), the line eight of them plus one (5881), lower is n + 1 (368), upper is lower + search
    // (368 + 459 = 827), the first read is lower + 1 (369) and farTarget lower + one period
    // (1103). The last row has a period of 4410 samples, yet its search and compare spans stay
    // short.
    for (const Case& c : { Case { 44100, 60, 0, 5881, 367, 368, 459, 275, 827, 369, 1103, 11 },
                          Case { 48000, 60, 0, 6401, 400, 401, 500, 300, 901, 402, 1201, 12 },
                          Case { 96000, 60, 0, 12801, 800, 801, 1000, 600, 1801, 802, 2401, 24 },
                          Case { 44100, 10, 0.5, 35281, 2205, 2206, 501, 300, 2707, 2207, 6616, 19 } })
    {
        this->build (c.fs, 1.0, c.f, c.c);
        const auto& s = this->shifter;
        EXPECT_EQ (s.signalLine.size(), c.line) << c.fs;
        EXPECT_EQ (s.analysisLine.size(), c.line);
        EXPECT_EQ (s.crossfadeWindow.table.size(), c.n);
        EXPECT_EQ (s.crossfadeTable.size(), c.n + 1);
        EXPECT_EQ (s.lowerLimit, c.lower);
        EXPECT_EQ (s.searchSpan, c.search);
        EXPECT_EQ (s.compareSpan, c.compare);
        EXPECT_EQ (s.upperLimit, c.upper);
        EXPECT_EQ (s.readDelay, T (c.firstRead));
        EXPECT_EQ (s.fadingDelay, T (c.firstRead));
        EXPECT_NEAR (double (s.farTarget), c.farTarget, 1e-3);
        EXPECT_EQ (s.searchStep, c.step);
        // The filter has the same length in each row: 21 stored coefficients serve 41 samples, as
        // a symmetric kernel shares all but its centre one.
        EXPECT_EQ (s.analysisFilter.halfKernel.size(), 21u);
        EXPECT_EQ (s.analysisFilter.ring.size(), 41u);
        EXPECT_EQ (s.follower.scale, T (1));

        // The crossfade curve: C(0) = 0, C(k) = w[k - 1], C(n) = 1, linear between.
        const auto& w = s.crossfadeWindow.table;
        EXPECT_EQ (s.crossfadeTable.read (T (0)), T (0));
        EXPECT_EQ (s.crossfadeTable.read (T (c.n)), T (1));
        // k stops at n - 1 because the end of the curve is exactly 1, not w[n - 1].
        for (size_t k : { size_t (1), size_t (2), c.n / 2, c.n - 1 })
            EXPECT_EQ (s.crossfadeTable.read (T (k)), w[k - 1]) << k;
        // Halfway between C(2) = w[1] and C(3) = w[2]: the table runs one index ahead of the
        // window.
        EXPECT_NEAR (double (s.crossfadeTable.read (T (2.5))), 0.5 * double (w[1] + w[2]), 1e-7);
        EXPECT_NEAR (double (w[1]), (1 - std::cos (2 * kPi / double (2 * c.n - 1))) / 2, 1e-7);
    }
}

TYPED_TEST (FxPitchShifterTest, UnityRatioIsTheFilteredInputDelayed)
{
    using T = TypeParam;
    this->build (44100, 1.0);
    // With a step of 0 the head rests at 369, one above the lower limit, so no splice occurs and
    // the output can be compared sample by sample.
    EXPECT_EQ (this->shifter.delayStep, T (0));
    // The reference: two 10 kHz Butterworth sections and a 369-sample delay.
    FxBiquadSettings<T> ref;
    ref.initLowpass (T (44100), T (10000), T (0.70710677f), T (1));
    FxBiquad<T> a, b;
    a.init (ref);
    b.copyCoefficients (a);
    std::vector<double> filtered;
    juce::Random random (3);
    for (int i = 0; i < 5000; ++i)
    {
        const T x = T (random.nextFloat() * 2 - 1);
        filtered.push_back (double (b.process (a.process (x))));
        const double y = double (this->shifter.process (x));
        EXPECT_NEAR (y, i >= 369 ? filtered[size_t (i - 369)] : 0.0, 1e-5) << i;
    }
    EXPECT_EQ (this->shifter.readDelay, T (369));
}

TYPED_TEST (FxPitchShifterTest, ShiftsASineByTheRatio)
{
    const double fs = 44100, hz = 220;
    for (const double ratio : { 0.5, std::pow (2.0, -2.0 / 12.0), std::pow (2.0, 7.0 / 12.0), 2.0 })
    {
        this->build (fs, ratio);
        const auto out = this->playSine (fs, hz, 44100 + 16384);
        const std::vector<double> tail (out.end() - 16384, out.end());
        // For the ratio 0.891 the target is about 196 Hz and the scan reaches 235 Hz, so an
        // unshifted 220 Hz would be found and fail the tolerance.
        const double expected = hz * ratio;
        // The splice lands on a candidate grid of searchStep samples, which
        // leaves a bias of well under a percent.
        const double measured = peakFrequency (tail, fs, expected * 0.8, expected * 1.2);
        EXPECT_NEAR (measured, expected, expected * 0.01) << ratio;
        std::printf ("ratio %.4f: %.2f Hz for %.2f Hz\n", ratio, measured, expected);
        // The peak search ignores level, so the level is checked separately.
        double rms = 0;
        for (double v : tail)
            rms += v * v;
        EXPECT_GT (std::sqrt (rms / double (tail.size())), 0.2) << ratio; // a 0.5 sine is about 0.35 rms
    }
}

TYPED_TEST (FxPitchShifterTest, SilenceSplicesToTheNearestCandidate)
{
    using T = TypeParam;
    // Rising: the first sample takes the head to lowerLimit, the splice to
    // farTarget - searchSpan.
    this->build (44100, 2.0);
    this->shifter.process (T (0));
    // Silence matches equally well everywhere, so the landing point shows which candidate wins a
    // tie: 1103 - 459 = 644, the one closest to the head at 368.
    EXPECT_EQ (this->shifter.readDelay, T (1103 - 459));
    EXPECT_EQ (this->shifter.fadingDelay, T (368));
    EXPECT_EQ (this->shifter.spliceJump, T (1103 - 459 - 368));
    EXPECT_EQ (this->shifter.crossfadePosition, T (0));

    // Two octaves up: the fade is shortened to spliceJump / 3 samples.
    this->build (44100, 4.0);
    this->shifter.process (T (0));
    const T jump = this->shifter.spliceJump;
    // The rebuilt head starts at 369 and falls 3 per sample, so it splices from 366 and jumps 278.
    EXPECT_EQ (jump, T (1103 - 459 - 366));
    this->shifter.process (T (0));
    // The new head uses up its jump of 278 in about 93 samples at 3 per sample. A fade over 367
    // samples would outlast that, so the step rises to about 3.96.
    EXPECT_NEAR (double (this->shifter.crossfadeStep), 367.0 / (double (jump) / 3.0), 1e-4);

    // Falling: the head climbs past upperLimit, then lands at
    // searchSpan + compareSpan + 1.
    this->build (44100, 0.5);
    T previous = this->shifter.readDelay;
    int samples = 0;
    // The delay grows by 0.5 per sample, from 369 to past 827 in 917 samples. Its first drop marks
    // the splice, and 5000 is only a bound.
    for (; samples < 5000; ++samples)
    {
        this->shifter.process (T (0));
        if (this->shifter.readDelay < previous)
            break;
        previous = this->shifter.readDelay;
    }
    EXPECT_EQ (this->shifter.readDelay, T (459 + 275 + 1));
    EXPECT_GT (this->shifter.fadingDelay, T (827));
    // Within [0.95, 1.1] every fade runs over n samples.
    this->setRatio (0.97);
    this->shifter.process (T (0));
    EXPECT_EQ (this->shifter.crossfadeStep, T (1));
}

TYPED_TEST (FxPitchShifterTest, RebuildsOnlyOnARateFlagAndResetKeepsHeads)
{
    using T = TypeParam;
    this->build (44100, 1.5);
    this->playSine (44100, 220, 3000);
    // By now the head has spliced and moved off its start of 369, so a rebuild would show.
    const T head = this->shifter.readDelay;
    // A new lowest frequency alone changes nothing.
    this->settings.minFrequency.set (T (10));
    this->shifter.updateSettings (this->settings, 4);
    EXPECT_EQ (this->shifter.signalLine.size(), 5881u);
    EXPECT_EQ (this->shifter.readDelay, head);
    EXPECT_EQ (this->shifter.delayStep, T (0.5));

    // Clears the sound, the follower and the fade, but not the head position.
    this->shifter.resetFrom (this->shifter);
    EXPECT_EQ (this->shifter.readDelay, head);
    EXPECT_EQ (this->shifter.follower.level, T (0));
    EXPECT_EQ (this->shifter.crossfadePosition, T (0));
    EXPECT_EQ (this->shifter.signalLine.writeIndex, 0u);
    for (T x : this->shifter.signalLine.buffer)
        ASSERT_EQ (x, T (0));

    // The flag rebuilds with the new frequency, heads back at the start.
    this->settings.sampleRate.changed = true;
    this->shifter.updateSettings (this->settings, 4);
    EXPECT_EQ (this->shifter.signalLine.size(), 35281u);
    EXPECT_EQ (this->shifter.readDelay, T (2207));
}

TYPED_TEST (FxPitchShifterTest, EveryRateAndHostileRatiosStayFiniteWithoutAllocating)
{
    using T = TypeParam;
    // Reserves for the highest rate and the lowest frequency used here, before counting starts, so
    // later rebuilds must fit in that memory.
    this->shifter.reserve (fxMaxSampleRate<T>, T (10));
    this->settings.init (T (44100), T (1), T (10), T (0));
    const T inf = std::numeric_limits<T>::infinity(), nan = std::numeric_limits<T>::quiet_NaN();
    qvtest::AllocationCount count;
    // The low rate comes last so that shrinking after the largest size is covered too.
    for (const double fs : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0, 11025.0 })
    {
        for (const double ratio : { 0.5, 2.0 })
        {
            this->settings.sampleRate.set (T (fs));
            this->settings.ratio.set (T (ratio));
            this->shifter.updateSettings (this->settings, 4);
            // Long enough for the slow head to reach the signal at the
            // highest rate (its start delay is half a period of 10 Hz).
            const int samples = int (fs * 0.3);
            // Only the second half counts. At ratio 0.5 the delay starts near 0.05 s and grows
            // half as fast as time, so the head meets the signal by about 0.1 s, before the half
            // at 0.15 s.
            double energy = 0;
            for (int i = 0; i < samples; ++i)
            {
                const T y = this->shifter.process (T (0.5 * std::sin (2 * kPi * 330 * i / fs)));
                ASSERT_TRUE (std::isfinite (y)) << fs;
                if (i > samples / 2)
                    energy += double (y) * double (y);
            }
            EXPECT_GT (energy / (samples / 2), 0.05) << fs << " " << ratio; // a 0.5 sine has 0.125
        }
        // Each ratio takes over the heads as the one before left them, so a NaN that got into a
        // delay would show in the later rounds as well.
        for (const T ratio : { nan, inf, -inf, T (1e30), T (-1e30), T (0), T (-3), T (4) })
        {
            this->settings.ratio.set (ratio);
            this->shifter.updateSettings (this->settings, 4);
            for (int i = 0; i < 3000; ++i)
            {
                const T y = this->shifter.process (T (0.5 * std::sin (2 * kPi * 330 * i / fs)));
                ASSERT_TRUE (std::isfinite (y)) << fs << " " << ratio;
                // A NaN delay fails these comparisons too, as it compares false with everything.
                ASSERT_GE (this->shifter.readDelay, T (0));
                ASSERT_GE (this->shifter.fadingDelay, T (0));
                ASSERT_LT (this->shifter.readDelay, T (this->shifter.signalLine.size()));
            }
        }
    }
    EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
}
} // namespace
} // namespace
} // namespace fxpitchshifter_tests
