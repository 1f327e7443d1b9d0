/*
 * Checks block-based and head-plus-tail convolution by feeding known signals one sample at a time
 * and comparing the output with the impulse response itself or with a direct convolution summed in
 * double. Most tests build an IR from seeded noise, hand it to a set-up call, run a signal through
 * the object and bound the largest error relative to the reference's peak. The objects keep their
 * input history between runs, so the order of set-ups, runs and resets within a test is part of
 * what it checks. The last part covers loading from files: wrong length claims, very long files,
 * very wide frames, and memory use while loading and processing. The IR-normalisation option is
 * global state, which the irconvolver fixture turns on for the length of each test.
 */
#include "circuits/convolution/convolver.h"
#include "tests/support/alloccount.h"

#include "circuits/convolution/audiofileloading.h"
#include "circuits/framework/qualitymode.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace convolver_tests
{
namespace
{

namespace
{
using Signal = std::vector<float>;

// The seed fixes the signal within one build, but the standard leaves the distribution's algorithm
// open, so another standard library may give other values. The tests therefore compute their
// references from the returned signal and store no expected samples.
Signal noise (int n, unsigned seed, float amplitude = 1.0f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    Signal x (static_cast<size_t> (n));
    for (auto& v : x)
        v = dist (rng);
    return x;
}

// A cabinet-like IR: noise under an exponential decay.
Signal decayingIR (int n, unsigned seed, double tau = 300.0)
{
    Signal h = noise (n, seed);
    // tau counts samples: with the default 300, tap 300 is scaled by exp(-1), about 0.37, and tap
    // 3000 by about 4.5e-5. The division is in double because tau is one; with two integers it
    // would step.
    for (int k = 0; k < n; ++k)
        h[size_t (k)] *= float (std::exp (-k / tau));
    return h;
}

// The index is not checked, so n must be at least 1 and 'at' must lie in 0 .. n - 1.
Signal impulse (int n, int at = 0)
{
    Signal x (size_t (n), 0.0f);
    x[size_t (at)] = 1.0f;
    return x;
}

// y[n] = sum h[k] x[n - k] for n below x's length, in double.
std::vector<double> directConvolution (const Signal& x, const Signal& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
    {
        double s = 0.0;
        // Holding k to n keeps the unsigned n - k from wrapping and treats the input before sample
        // 0 as silence. For n = 2 and a long h the sum is h[0]x[2] + h[1]x[1] + h[2]x[0].
        const size_t kmax = std::min (n + 1, h.size());
        for (size_t k = 0; k < kmax; ++k)
            s += double (h[k]) * double (x[n - k]);
        y[n] = s;
    }
    return y;
}

jbuffer<float> toBuffer (const Signal& x)
{
    jbuffer<float> b (int (x.size()));
    b.copyFrom (x.data(), int (x.size()));
    return b;
}

// The output is as long as the input, so whatever the convolver still holds at the end is not
// returned; callers who want the whole IR pad the input by its length and the latency. State stays
// in c, so two runs in a row act as one longer signal.
Signal run (flipconvolver::Convolver& c, const Signal& x)
{
    Signal y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = c.processSample (x[i]);
    return y;
}

// Only the given channel is fed. Tests run channel 0 to its end and then channel 1 on the same
// object and expect the second result to be free of the first, so the channels must keep separate
// histories.
Signal run (irconvolver& c, const Signal& x, int channel)
{
    Signal y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = c.processSample (x[i], channel);
    return y;
}

// Largest |y[n + delay] - factor * ref[n]| over the samples both cover.
double maxError (const Signal& y, const std::vector<double>& ref, double factor, int delay, size_t from = 0)
{
    double worst = 0.0;
    // The loop ends with the shorter side, which leaves the last 'delay' reference samples
    // uncompared. With 6000 outputs and a delay of 15, n runs to 5984.
    for (size_t n = from; n + size_t (delay) < y.size() && n < ref.size(); ++n)
        worst = std::max (worst, std::abs (double (y[n + size_t (delay)]) - factor * ref[n]));
    return worst;
}

// Turns the relative tolerance into an absolute bound: a reference peaking at 3.0 allows an error
// of 6e-5. An empty vector gives 0.
double peakOf (const std::vector<double>& v)
{
    double p = 0.0;
    for (double x : v)
        p = std::max (p, std::abs (x));
    return p;
}

// Single-precision FFT and FIR rounding relative to the signal's level.
constexpr double relativeTolerance = 2e-5;

// The IR-normalisation option is process-wide; tests that change it put it
// back.
struct IRNormalizationOption
{
    // The old value is read in the initialiser, before the body overwrites it. Objects may nest,
    // as they do when a test case sets its own value inside the fixture's: the inner one ends
    // first and puts the outer one's value back.
    explicit IRNormalizationOption (bool on) : saved (getIRNormalization()) { setIRNormalization (on); }
    ~IRNormalizationOption() { setIRNormalization (saved); }
    bool saved;
};

TEST (NextPowerOfTwo, RoundsPositiveValuesUpAndKeepsTheRest)
{
    // Pairs of input and expected result. Zero and negative values come back unchanged, so a
    // caller that needs a positive size has to check or clamp it itself. 8193 giving 16384 shows
    // that the 8192 limit on block sizes is not applied here.
    const int cases[][2] = { { 1, 1 }, { 2, 2 }, { 3, 4 }, { 100, 128 }, { 256, 256 }, { 257, 512 },
                             { 0, 0 }, { -5, -5 }, { 8193, 16384 } };
    for (const auto& c : cases)
        EXPECT_EQ (nextPowerOfTwo (c[0]), c[1]) << c[0];
}

// ---------------------------------------------------------------------------
// Convolver

TEST (Convolver, ImpulseGivesTwiceScaleTimesIRAfterBMinusOne)
{
    struct Case
    {
        // block is the size asked for, b the size expected to be used and p the expected partition
        // count. A request of 100 with 300 taps becomes b = 128 and p = 3, since 300 / 128 is
        // 2.34; a request of 100000 is cut to 8192, and 9000 taps then need 2 partitions.
        int block, length, b, p;
    };
    // Rounded up, held to 16 .. 8192, and P = ceil(length / B).
    const Case cases[] = { { 100, 300, 128, 3 }, { 128, 256, 128, 2 }, { 128, 100, 128, 1 }, { 64, 257, 64, 5 },
                           { 1, 40, 16, 3 },     { 16, 16, 16, 1 },    { 100000, 9000, 8192, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "block " << c.block << " length " << c.length);
        const Signal h = decayingIR (c.length, 7);
        flipconvolver::Convolver conv;
        ASSERT_TRUE (conv.setup (c.block, h.data(), c.length, 0.75f, true));
        EXPECT_EQ (conv.getBlockSize(), c.b);
        EXPECT_EQ (conv.getPartitionCount(), c.p);

        // The input is long enough for the latency of b - 1, the whole IR and b further outputs,
        // so a stray repeat of a partition after the IR's end would be seen.
        const Signal y = run (conv, impulse (c.length + 2 * c.b + 10));
        // A block can only be transformed once its last sample is in, so the response to sample 0
        // starts at index b - 1. The outputs before it must be exactly zero, not just small: for b
        // = 128 those are y[0] to y[126].
        for (int n = 0; n < c.b - 1; ++n)
            ASSERT_EQ (y[size_t (n)], 0.0f) << n;
        for (int k = 0; k < c.length + c.b; ++k)
        {
            // The convolver delivers twice the scale it is given, so 0.75 yields 1.5 times each
            // tap.
            const double want = k < c.length ? 1.5 * h[size_t (k)] : 0.0;
            ASSERT_NEAR (y[size_t (c.b - 1 + k)], want, 1e-5) << k;
        }
    }
}

TEST (Convolver, RandomSignalMatchesDirectConvolution)
{
    const Signal h = decayingIR (1500, 3, 600.0);
    const Signal x = noise (6000, 4);
    const std::vector<double> ref = directConvolution (x, h);
    // The 1500 taps take 94 partitions at block 16 and a single one at 2048, so both extremes of
    // the partitioning run against the same reference. The scale of 0.5 cancels the built-in
    // factor of two, which is why the error is taken with factor 1.
    for (int block : { 16, 64, 256, 2048 })
    {
        flipconvolver::Convolver conv;
        ASSERT_TRUE (conv.setup (block, h.data(), int (h.size()), 0.5f, true));
        EXPECT_LE (maxError (run (conv, x), ref, 1.0, block - 1), relativeTolerance * peakOf (ref)) << block;
    }
}

TEST (Convolver, RefusedOrEmptySetupsOutputZeros)
{
    const Signal h = decayingIR (300, 1);
    const Signal x = noise (600, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        int block;
        const float* ir;
        int length;
        float scale;
        bool accepted;
    };
    // Length 0 is the one set-up here that is accepted although it leaves no IR; the others return
    // false. Both outcomes must end in the same state, with the earlier IR gone and zeros at the
    // output.
    const Case cases[] = { { "length 0", 128, h.data(), 0, 1.0f, true },     { "block 0", 0, h.data(), 300, 1.0f, false },
                           { "block -64", -64, h.data(), 300, 1.0f, false }, { "length -1", 128, h.data(), -1, 1.0f, false },
                           { "no IR", 128, nullptr, 300, 1.0f, false },      { "NaN scale", 128, h.data(), 300, nan, false } };
    for (const auto& c : cases)
    {
        flipconvolver::Convolver conv;
        // A working IR first, so that a refused set-up must also drop it.
        ASSERT_TRUE (conv.setup (128, h.data(), 300, 1.0f, true));
        run (conv, x);
        EXPECT_EQ (conv.setup (c.block, c.ir, c.length, c.scale, true), c.accepted) << c.what;
        EXPECT_FALSE (conv.hasImpulseResponse()) << c.what;
        for (float v : run (conv, x))
            ASSERT_EQ (v, 0.0f) << c.what;
        float out[128];
        // The buffer starts at ones, so a processBlock that returned without writing would leave a
        // maximum of 1 and fail.
        std::fill (out, out + 128, 1.0f);
        conv.processBlock (x.data(), out, 128);
        EXPECT_EQ (*std::max_element (out, out + 128), 0.0f) << c.what;
    }
}

// A change of level at a block boundary, without full reset: blocks computed
// afterwards use the new IR on the whole input history; only the first such
// block still carries the old IR's overlap.
TEST (Convolver, SetupWithoutFullResetKeepsTheHistory)
{
    const int b = 64;
    const Signal h = decayingIR (500, 5, 150.0);
    const Signal x = noise (2000, 6);
    const std::vector<double> ref = directConvolution (x, h);
    // Sample 640 is a multiple of the block size, so no half-filled block is pending when the
    // set-up changes. The expected ranges below depend on that alignment.
    const int switchAt = 10 * b;

    for (const bool full : { false, true })
    {
        flipconvolver::Convolver conv;
        ASSERT_TRUE (conv.setup (b, h.data(), int (h.size()), 1.0f, true));
        Signal y (x.size());
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (int (i) == switchAt)
            {
                ASSERT_TRUE (conv.setup (b, h.data(), int (h.size()), 0.25f, full));
            }
            y[i] = conv.processSample (x[i]);
        }
        const double tol = relativeTolerance * peakOf (ref);
        // Old level up to the last output of the old IR's blocks (which a
        // full reset drops at once).
        double before = 0.0;
        // The last block under the old IR takes in samples 576 to 639 and is heard at outputs 639
        // to 702, so the old level of 2 x 1.0 holds up to and including 702. A full reset cuts
        // this off, and the check then stops at 639.
        for (int n = b - 1; n < switchAt + (full ? 0 : b - 1); ++n)
            before = std::max (before, std::abs (y[size_t (n)] - 2.0 * ref[size_t (n - b + 1)]));
        EXPECT_LE (before, tol) << (full ? "full reset" : "seamless");

        double after = 0.0;
        // The first block under the new IR completes at sample 703 and is heard up to 766 with the
        // old overlap mixed in. Output 767 is the first that depends on the new level of 2 x 0.25
        // alone.
        for (size_t n = size_t (switchAt + 2 * b - 1); n < x.size(); ++n)
        {
            // m is the input sample that output n answers, 63 samples earlier.
            const size_t m = n - size_t (b - 1);
            if (full)
            {
                // Only the input since the switch counts.
                double s = 0.0;
                // The second condition keeps m - k at 640 or above, so input from before the
                // switch adds nothing. At the first output checked, m is 704 and the sum covers 65
                // taps.
                for (size_t k = 0; k < h.size() && k <= m - size_t (switchAt); ++k)
                    s += double (h[k]) * x[m - k];
                after = std::max (after, std::abs (y[n] - 0.5 * s));
            }
            else
                after = std::max (after, std::abs (y[n] - 0.5 * ref[m]));
        }
        EXPECT_LE (after, tol) << (full ? "full reset" : "seamless");
    }
}

// 300 taps need 3 partitions of 128 and 500 need 4. The stored history is tied to that count, so
// the second set-up must start from silence although its last argument asks for no full reset. The
// reference accordingly uses only the input after the switch.
TEST (Convolver, NewPartitionCountClearsTheHistoryWithoutFullReset)
{
    const int b = 128;
    const Signal h300 = decayingIR (300, 8, 100.0), h500 = decayingIR (500, 9, 100.0);
    const Signal x = noise (1536, 10);
    flipconvolver::Convolver conv;
    ASSERT_TRUE (conv.setup (b, h300.data(), 300, 0.5f, true));
    run (conv, Signal (x.begin(), x.begin() + 4 * b));
    ASSERT_TRUE (conv.setup (b, h500.data(), 500, 0.5f, false));
    EXPECT_EQ (conv.getPartitionCount(), 4);

    const Signal rest (x.begin() + 4 * b, x.end());
    const std::vector<double> ref = directConvolution (rest, h500);
    EXPECT_LE (maxError (run (conv, rest), ref, 1.0, b - 1), relativeTolerance * peakOf (ref));
}

TEST (Convolver, ClearHistorySilencesAtOnceAndKeepsTheIR)
{
    const Signal h = decayingIR (700, 11);
    flipconvolver::Convolver conv;
    ASSERT_TRUE (conv.setup (128, h.data(), 700, 1.0f, true));
    // 1000 samples are 7 blocks of 128 and 104 samples of an eighth, so there is a partly filled
    // block to discard as well as the finished ones.
    run (conv, noise (1000, 12)); // ends mid-block
    conv.clearHistory();
    // 1200 zeros outlast the 700 taps plus a block, so any remnant of the noise would have reached
    // the output by the end.
    for (float v : run (conv, Signal (1200, 0.0f)))
        ASSERT_EQ (v, 0.0f);
    const Signal y = run (conv, impulse (1000));
    EXPECT_NEAR (y[127], 2.0 * h[0], 1e-5);
    // Tap 500 lies in the fourth partition, which shows that the clearing kept more of the IR than
    // its first block.
    EXPECT_NEAR (y[127 + 500], 2.0 * h[500], 1e-5);
}

// ---------------------------------------------------------------------------
// irconvolver

class IRConvolverTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so the option is on before the body runs and
    // is restored afterwards even when an assertion ends the test early. Expected levels of 44100
    // / rate in these tests rely on it being on.
    IRNormalizationOption option { true };
};

TEST_F (IRConvolverTest, ImpulseReproducesTheIRWithoutLatencyAcrossTheJunction)
{
    struct Case
    {
        // head is the number of taps expected in the direct part and p the partitions of the
        // remainder. 513 taps split into 256 and 257, which makes 2 partitions of 256; 24000 leave
        // 23744, which makes 93. These counts fit a tail block as long as the head, so the 1024
        // passed in below does not set the block size when there is a head.
        int length, head, p;
        bool tail;
    };
    // Head request 256: up to 512 taps all in the head.
    const Case cases[] = { { 1, 1, 0, false },        { 300, 300, 0, false },   { 512, 512, 0, false },
                           { 513, 256, 2, true },      { 768, 256, 2, true },    { 769, 256, 3, true },
                           { 24000, 256, 93, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "length " << c.length);
        const Signal h = decayingIR (c.length, 13, 2000.0);
        const auto buffer = toBuffer (h);
        irconvolver conv;
        ASSERT_TRUE (conv.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
        EXPECT_TRUE (conv.isLoaded());
        EXPECT_EQ (conv.getHeadLength(), c.head);
        EXPECT_EQ (conv.hasTail(), c.tail);
        if (c.tail)
        {
            // The tail of channel 1 is queried although only a left IR was given: a mono IR has to
            // serve both channels.
            EXPECT_EQ (conv.getTail (1).getPartitionCount(), c.p);
        }
        // No normalisation is asked for and 44100 / 44100 is 1, so the output can be compared with
        // the taps directly.
        EXPECT_EQ (conv.getLevelFactor(), 1.0f);

        for (int channel : { 0, 1 })
        {
            const Signal y = run (conv, impulse (c.length + 600), channel);
            double worst = 0.0;
            for (int n = 0; n < int (y.size()); ++n)
                worst = std::max (worst, std::abs (y[size_t (n)] - (n < c.length ? h[size_t (n)] : 0.0)));
            EXPECT_LE (worst, 2e-6) << channel;
            if (c.tail) // no gap, doubled sample or step at the junction
            {
                // The head covers taps 0 to 255 and the tail starts at tap 256. A tail block of
                // 256 answers 255 samples late, a delay that the head's taps span. Were the two
                // parts misaligned by one sample, the error would show around index 256.
                for (int n = 250; n < 262; ++n)
                    ASSERT_NEAR (y[size_t (n)], h[size_t (n)], 2e-6) << n;
            }
        }
    }
}

TEST_F (IRConvolverTest, StereoAndMonoSignalsMatchDirectConvolution)
{
    const Signal hl = decayingIR (3000, 14, 500.0), hr = decayingIR (3000, 15, 400.0);
    const auto bl = toBuffer (hl), br = toBuffer (hr);
    const Signal xl = noise (8000, 16), xr = noise (8000, 17);
    const double rate = 48000.0;
    const double g = 44100.0 / rate;

    irconvolver stereo;
    ASSERT_TRUE (stereo.setImpulseResponse (&bl, &br, rate, false, 1024, false, true));
    EXPECT_FLOAT_EQ (stereo.getLevelFactor(), float (g));
    const auto refL = directConvolution (xl, hl), refR = directConvolution (xr, hr);
    // Interleaved, as the circuits run it.
    Signal yl (xl.size()), yr (xr.size());
    // Alternating the channels sample by sample would expose any block position or buffer that
    // they shared, which running one after the other could miss.
    for (size_t i = 0; i < xl.size(); ++i)
    {
        yl[i] = stereo.processSample (xl[i], 0);
        yr[i] = stereo.processSample (xr[i], 1);
    }
    EXPECT_LE (maxError (yl, refL, g, 0), relativeTolerance * peakOf (refL));
    EXPECT_LE (maxError (yr, refR, g, 0), relativeTolerance * peakOf (refR));

    Signal average (hl.size());
    // The mono setting is expected to use the mean of left and right, not their sum. The same
    // input then gives the same output on either channel.
    for (size_t i = 0; i < hl.size(); ++i)
        average[i] = (hl[i] + hr[i]) / 2.0f;
    irconvolver mono;
    ASSERT_TRUE (mono.setImpulseResponse (&bl, &br, rate, true, 1024, false, true));
    const auto refM = directConvolution (xr, average);
    for (int channel : { 0, 1 })
        EXPECT_LE (maxError (run (mono, xr, channel), refM, g, 0), relativeTolerance * peakOf (refM)) << channel;
}

// Without a head the tail Convolver carries the whole IR at g and delivers
// 2g with its block latency; block requests are held to 16 .. 8192.
TEST_F (IRConvolverTest, HeadRequestsAndTailBlocksAreHeldToTheRange)
{
    struct Case
    {
        // request is the wanted head length and tailBlock the block size used when there is no
        // head; head and block are the values expected. Without a head 300 becomes 512, and 0 or
        // -5 becomes 16. With one, a request of 100 gives 128 for both, whatever the tail block
        // argument says.
        int request, tailBlock, head, block;
    };
    const Case cases[] = { { 0, 1024, 0, 1024 }, { 0, 300, 0, 512 },    { 0, 0, 0, 16 },        { 0, -5, 0, 16 },
                           { 8, 0, 16, 16 },     { 100, 0, 128, 128 }, { 100000, 0, 8192, 8192 } };
    const Signal h = decayingIR (20000, 18, 3000.0);
    const auto buffer = toBuffer (h);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "request " << c.request << " tail block " << c.tailBlock);
        irconvolver conv;
        conv.setHeadRequest (c.request);
        ASSERT_TRUE (conv.setImpulseResponse (&buffer, nullptr, 44100.0, false, c.tailBlock, false, true));
        EXPECT_EQ (conv.getHeadLength(), c.head);
        EXPECT_EQ (conv.getTail (0).getBlockSize(), c.block);
        const Signal y = run (conv, impulse (24000), 0);
        // With a tail block of 512 and no head, tap k appears at y[511 + k] as 2h[k]. With a head
        // it appears at y[k] as h[k].
        const int latency = c.head == 0 ? c.block - 1 : 0;
        const double level = c.head == 0 ? 2.0 : 1.0;
        double worst = 0.0;
        for (int k = 0; k + latency < 24000; ++k)
            worst = std::max (worst, std::abs (y[size_t (k + latency)] - (k < 20000 ? level * h[size_t (k)] : 0.0)));
        EXPECT_LE (worst, 4e-6);
    }

    irconvolver whole;
    // A negative request puts all taps into the head however many there are, so there is neither a
    // tail nor the 8192 limit that holds for a positive request.
    whole.setHeadRequest (-1);
    ASSERT_TRUE (whole.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
    EXPECT_EQ (whole.getHeadLength(), 20000);
    EXPECT_FALSE (whole.hasTail());
}

TEST_F (IRConvolverTest, NormalisationLevelFactor)
{
    const double ref = irconvolver::normalisationReference;
    // Computes the expected gain on its own: the reference level over the RMS of samples 'from' up
    // to but not including 'to'. Both channels share one sum and one count, so two channels over 0
    // .. 500 are averaged over 1000 samples and get a single common gain. b may be null.
    auto rmsGain = [ref] (const Signal& a, const Signal* b, int from, int to) {
        double s = 0.0;
        int count = 0;
        for (const Signal* x : { &a, b })
            if (x != nullptr)
                for (int i = from; i < to; ++i, ++count)
                    s += double ((*x)[size_t (i)]) * (*x)[size_t (i)];
        // The RMS is rounded to float before the division and the quotient again after it.
        return float (ref / double (float (std::sqrt (s / count))));
    };

    const Signal random = decayingIR (1000, 19), other = decayingIR (1000, 20);
    Signal lateHalf (1000, 0.0f); // silent first half
    for (int i = 600; i < 1000; ++i)
        lateHalf[size_t (i)] = random[size_t (i - 600)];
    const Signal tiny (1000, 1e-9f); // RMS -180 dB: the gain would be 8.7e5
    // The square of 1e-30 is far below float's range. This IR is expected to keep a gain of 1,
    // like an all-zero one, whereas the 1e-9 signal above is still measured and gets the maximum
    // gain.
    const Signal denormal (1000, 1e-30f);

    struct Case
    {
        const char* what;
        const Signal* left;
        const Signal* right;
        double rate;
        bool option;
        float g;
    };
    const Signal one { 0.5f };
    const Signal zero (1000, 0.0f);
    // The level is normally measured on the first half of the IR and on all of it when that half
    // is silent; a single sample gets 1. The sample rate brings a further factor of 44100 / rate,
    // 0.5 at 88200, which drops out when the option is off or the rate is zero or negative.
    const Case cases[] = {
        { "one sample", &one, nullptr, 44100.0, true, 1.0f },
        { "first half", &random, nullptr, 44100.0, true, rmsGain (random, nullptr, 0, 500) },
        { "both channels", &random, &other, 44100.0, true, rmsGain (random, &other, 0, 500) },
        { "rate factor", &random, nullptr, 88200.0, true, rmsGain (random, nullptr, 0, 500) * 0.5f },
        { "option off", &random, nullptr, 88200.0, false, rmsGain (random, nullptr, 0, 500) },
        { "rate 0", &random, nullptr, 0.0, true, rmsGain (random, nullptr, 0, 500) },
        { "rate -48000", &one, nullptr, -48000.0, true, 1.0f },
        { "silent first half", &lateHalf, nullptr, 44100.0, true, rmsGain (lateHalf, nullptr, 0, 1000) },
        { "zero IR", &zero, nullptr, 44100.0, true, 1.0f },
        { "denormal IR", &denormal, nullptr, 44100.0, true, 1.0f },
        { "near-silent IR", &tiny, nullptr, 44100.0, true, irconvolver::maximumNormalisationGain },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Hides the fixture's member of the same name and ends with the iteration, so the next
        // case starts with the option on again.
        IRNormalizationOption option (c.option);
        const auto l = toBuffer (*c.left);
        const auto r = c.right != nullptr ? toBuffer (*c.right) : jbuffer<float>();
        irconvolver conv;
        ASSERT_TRUE (conv.setImpulseResponse (&l, c.right != nullptr ? &r : nullptr, c.rate, false, 1024, true, true));
        EXPECT_TRUE (std::isfinite (conv.getLevelFactor()));
        EXPECT_NEAR (conv.getLevelFactor(), c.g, 1e-6 * c.g);
        // The level reaches the output: an impulse gives g x IR.
        const Signal y = run (conv, impulse (int (c.left->size()) + 8), 0);
        float peak = 0.0f;
        for (float v : *c.left)
            peak = std::max (peak, std::abs (v));
        // The tolerance follows the IR's own peak, so the near-silent cases are held to the same
        // relative accuracy as the loud ones. For the zero IR it is 0, and the output must be
        // exactly zero.
        for (size_t n = 0; n < c.left->size(); n += 7)
            ASSERT_NEAR (y[n], c.g * (*c.left)[n], 1e-5 * c.g * peak) << n;
    }
}

TEST_F (IRConvolverTest, RefusedIRsLeaveAnIdentity)
{
    const Signal h = decayingIR (2000, 21);
    const Signal shorter = decayingIR (1999, 22);
    Signal withNaN = h;
    // Sample 1500 lies beyond both the head and the first half that the normalisation measures, so
    // only a check of the entire IR finds it. The infinity at sample 10 is passed as the right
    // channel, so that channel has to be checked too.
    withNaN[1500] = std::numeric_limits<float>::quiet_NaN();
    Signal withInf = h;
    withInf[10] = std::numeric_limits<float>::infinity();
    const auto good = toBuffer (h), other = toBuffer (shorter), nan = toBuffer (withNaN), inf = toBuffer (withInf);
    const jbuffer<float> empty;
    const Signal x = noise (3000, 23);

    struct Case
    {
        const char* what;
        const jbuffer<float>* left;
        const jbuffer<float>* right;
    };
    const Case cases[] = { { "right of another length", &good, &other },
                           { "no left", nullptr, &good },
                           { "empty left", &empty, nullptr },
                           { "NaN sample", &nan, nullptr },
                           { "infinite right", &good, &inf } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        irconvolver conv;
        // A valid IR is loaded and run first, so a refusal has something to discard: neither the
        // old IR nor its history may be heard afterwards.
        ASSERT_TRUE (conv.setImpulseResponse (&good, nullptr, 44100.0, false, 1024, true, true));
        run (conv, x, 0);
        EXPECT_FALSE (conv.setImpulseResponse (c.left, c.right, 44100.0, false, 1024, true, true));
        EXPECT_FALSE (conv.isLoaded());
        EXPECT_FALSE (conv.hasTail());
        for (int channel : { 0, 1 })
            EXPECT_EQ (run (conv, x, channel), x);
    }

    irconvolver conv;
    EXPECT_FALSE (conv.isLoaded());
    EXPECT_EQ (run (conv, x, 1), x); // identity before any IR as well
    ASSERT_TRUE (conv.setImpulseResponse (&good, nullptr, 44100.0, false, 1024, true, true));
    conv.unload();
    EXPECT_FALSE (conv.isLoaded());
    Signal block = x;
    conv.processBlock (block.data(), int (block.size()), 0);
    EXPECT_EQ (block, x);
}

TEST_F (IRConvolverTest, ResetAndSeamlessChanges)
{
    const Signal h = decayingIR (5000, 24, 1500.0);
    const auto buffer = toBuffer (h);
    const Signal x = noise (9000, 25);
    // 4000 is 15 blocks of 256 and 160 samples more, so the repeated set-up falls inside a tail
    // block and has to leave the partly filled block and its pending output alone.
    const int switchAt = 4000;

    // Reference: one uninterrupted run.
    irconvolver plain;
    ASSERT_TRUE (plain.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
    const Signal whole = run (plain, x, 0);

    // The same IR set again without reset changes nothing.
    irconvolver seamless;
    ASSERT_TRUE (seamless.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
    Signal y = run (seamless, Signal (x.begin(), x.begin() + switchAt), 0);
    ASSERT_TRUE (seamless.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, false));
    const Signal rest (x.begin() + switchAt, x.end());
    const Signal y2 = run (seamless, rest, 0);
    y.insert (y.end(), y2.begin(), y2.end());
    // Bit-for-bit equality is expected because head length and partition count stay the same, so
    // every later sample goes through the same arithmetic.
    EXPECT_EQ (y, whole);

    // With reset the new IR starts from silence: only the input since.
    irconvolver restarted;
    ASSERT_TRUE (restarted.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
    run (restarted, Signal (x.begin(), x.begin() + switchAt), 0);
    ASSERT_TRUE (restarted.setImpulseResponse (&buffer, nullptr, 44100.0, false, 1024, false, true));
    const auto ref = directConvolution (rest, h);
    EXPECT_LE (maxError (run (restarted, rest, 0), ref, 1.0, 0), relativeTolerance * peakOf (ref));

    // A new head length clears the history even when no reset is asked for.
    const Signal shortIR = decayingIR (400, 26, 100.0);
    const auto shortBuffer = toBuffer (shortIR);
    // 400 taps fit entirely into the head, which grows from 256 to 400 while the tail disappears.
    // The old history no longer fits that layout, so the result must match a start from silence
    // although the last argument is false.
    ASSERT_TRUE (restarted.setImpulseResponse (&shortBuffer, nullptr, 44100.0, false, 1024, false, false));
    EXPECT_EQ (restarted.getHeadLength(), 400);
    const auto refShort = directConvolution (rest, shortIR);
    EXPECT_LE (maxError (run (restarted, rest, 0), refShort, 1.0, 0), relativeTolerance * peakOf (refShort));

    // reset: silence in, silence out at once.
    run (plain, x, 0);
    // Both channels are filled before the reset, and the 6000 zeros that follow outlast the 5000
    // taps, so leftovers in either channel would be heard.
    run (plain, x, 1);
    plain.reset();
    for (int channel : { 0, 1 })
    {
        for (float v : run (plain, Signal (6000, 0.0f), channel))
            ASSERT_EQ (v, 0.0f);
    }
}

TEST_F (IRConvolverTest, LongIRsAreCutAtTenSeconds)
{
    // At 1000 Hz ten seconds are 10000 samples.
    Signal h (12000, 0.0f);
    h[0] = 1.0f;
    // Samples 9999 and 10000 sit on either side of the cut: the first is the last one kept, the
    // second the first one dropped. At g = 44.1 an uncut tap 10000 would come out at about 11, far
    // above the tolerance.
    h[9999] = 0.5f;
    h[10000] = 0.25f;
    const auto buffer = toBuffer (h);
    irconvolver conv;
    ASSERT_TRUE (conv.setImpulseResponse (&buffer, nullptr, 1000.0, false, 1024, false, true));
    const Signal y = run (conv, impulse (12500), 0);
    const float g = 44100.0f / 1000.0f;
    EXPECT_NEAR (y[0], g, 1e-3);
    EXPECT_NEAR (y[9999], 0.5f * g, 1e-3);
    for (size_t n = 10000; n < y.size(); ++n)
        ASSERT_NEAR (y[n], 0.0f, 1e-3) << n;
}

// A 32-bit float WAV of the given channels.
void writeWav (const juce::File& file, const std::vector<Signal>& channels, double rate)
{
    juce::AudioBuffer<float> buffer (int (channels.size()), int (channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom (int (c), 0, channels[c].data(), int (channels[c].size()));
    // A JUCE file output stream continues at the end of an existing file, so an old one has to go
    // first or the new WAV would be appended to it.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, unsigned (channels.size()), 32, {}, 0));
    // A fatal assertion leaves only this helper; the calling test carries on.
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

// loadFile hands over exactly what the engine's loader reads (the loader's
// own resampling and filtering are its tests' business).
TEST_F (IRConvolverTest, LoadFileSetsWhatTheLoaderReads)
{
    // createTempFile only picks an unused name and creates nothing, which is why the same path can
    // then become a directory.
    const juce::File folder = juce::File::createTempFile ("convolver_test");
    ASSERT_TRUE (folder.createDirectory());
    const juce::File file = folder.getChildFile ("stereo.wav");
    writeWav (file, { decayingIR (2000, 29), decayingIR (2000, 30) }, 48000.0);

    struct Case
    {
        bool mono;
        int maxMs;
        int length;
        bool tail;
    };
    // 10 ms at 48000 Hz are 480 samples. That is within the 512 taps that fit in the head alone,
    // so this case has no tail, while -1 leaves the 2000 samples uncut.
    const Case cases[] = { { false, -1, 2000, true }, { true, -1, 2000, true }, { false, 10, 480, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mono " << c.mono << " maxMs " << c.maxMs);
        jbuffer<float> left, right;
        ASSERT_EQ (loadAudioFileToBuffers (file.getFullPathName(), left, right, 48000.0, c.mono, c.maxMs, nullptr,
                                           true, true),
                   c.length);
        irconvolver conv;
        ASSERT_TRUE (conv.loadFile (file, 48000.0, c.mono, c.maxMs, nullptr, 1024, false));
        EXPECT_EQ (conv.hasTail(), c.tail);
        const float g = 44100.0f / 48000.0f;
        for (int channel : { 0, 1 })
        {
            // The right buffer is the reference only for channel 1 of a stereo load; after a mono
            // load both channels must play the left one.
            const jbuffer<float>& want = (channel == 1 && ! c.mono) ? right : left;
            const Signal y = run (conv, impulse (c.length + 100), channel);
            for (int n = 0; n < c.length + 100; ++n)
                ASSERT_NEAR (y[size_t (n)], n < c.length ? g * want[n] : 0.0f, 2e-6) << channel << " " << n;
        }
    }

    // Failures leave the identity; the loader tells the user why.
    juce::StringArray reports;
    // Collects the loader's messages for as long as it lives. The successful load that follows
    // adds none, so the single report expected further down belongs to the missing file.
    const qv::AudioLoadReportScope scope ([&] (const juce::String& text, const juce::String&) { reports.add (text); });
    const Signal x = noise (500, 31);
    irconvolver conv;
    ASSERT_TRUE (conv.loadFile (file, 48000.0, false, -1, nullptr, 1024, true));
    EXPECT_FALSE (conv.loadFile (folder.getChildFile ("missing.wav"), 48000.0, false, -1, nullptr, 1024, true));
    EXPECT_FALSE (conv.isLoaded());
    EXPECT_EQ (run (conv, x, 0), x);
    ASSERT_EQ (reports.size(), 1);
    EXPECT_TRUE (reports[0].startsWith ("Could not load file ")) << reports[0];

    ASSERT_TRUE (conv.loadFile (file.getFullPathName(), 48000.0, false, -1, nullptr, 1024, true));
    // The file is readable, but a rate of 0 is refused, and the refusal must also drop the IR
    // loaded just before.
    EXPECT_FALSE (conv.loadFile (file, 0.0, false, -1, nullptr, 1024, true));
    EXPECT_FALSE (conv.isLoaded());
    EXPECT_EQ (run (conv, x, 1), x);
    folder.deleteRecursively();
}

// WAV bytes of a signal at the given sample size (JUCE's writer).
juce::MemoryBlock wavBytes (const std::vector<Signal>& channels, double rate, int bits)
{
    juce::MemoryBlock bytes;
    juce::AudioBuffer<float> buffer (int (channels.size()), int (channels[0].size()));
    for (size_t c = 0; c < channels.size(); ++c)
        buffer.copyFrom (int (c), 0, channels[c].data(), int (channels[c].size()));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate, unsigned (channels.size()), bits, {}, 0));
    // A function that returns a value cannot use the ASSERT macros, so the null case is reported
    // here and skipped below.
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return bytes;
}

// The length fields of a WAV made to claim a data chunk of 'claimed' bytes.
void claimDataBytes (juce::MemoryBlock& bytes, uint32_t claimed)
{
    auto* b = static_cast<uint8_t*> (bytes.getData());
    const std::string text (reinterpret_cast<const char*> (b), bytes.getSize());
    const size_t data = text.find ("data");
    ASSERT_NE (data, std::string::npos);
    // The RIFF size counts everything after its own first 8 bytes, which comes to the offset of
    // the data tag plus the claimed bytes: 36 and 0x40000000 give 0x40000024. The sum is made in
    // 64 bits and capped, since 0xfffffff0 + 36 would wrap to 20 in 32 bits.
    const uint32_t riff = uint32_t (std::min<uint64_t> (uint64_t (claimed) + data, 0xffffffffu));
    std::memcpy (b + 4, &riff, 4);
    std::memcpy (b + data + 4, &claimed, 4);
}

// A header's length is a claim: a small WAV or AIFF file declaring a data
// chunk of up to 4 GB yields the frames it holds, and no buffer of the
// claimed size is made.
TEST_F (IRConvolverTest, AHeaderCannotClaimMoreThanTheFileHolds)
{
    struct Case
    {
        int channels;
        int bits;
        uint32_t claimed;
    };
    const Case cases[] = { { 1, 16, 0xfffffff0u }, { 2, 16, 0xfffffff0u }, { 1, 8, 0x7ffffff0u },
                           { 2, 24, 0xfffffff0u }, { 1, 32, 0x40000000u } };
    const juce::File folder = juce::File::createTempFile ("convolver_test");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels of " << c.bits << " bits, " << c.claimed
                                         << " bytes claimed");
        const int frames = 1000;
        std::vector<Signal> signal;
        for (int ch = 0; ch < c.channels; ++ch)
            signal.push_back (noise (frames, 40u + unsigned (ch), 0.5f));
        auto bytes = wavBytes (signal, 48000.0, c.bits);
        claimDataBytes (bytes, c.claimed);
        const juce::File file = folder.getChildFile ("claims.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        jbuffer<float> left, right;
        size_t largest = 0;
        int got = 0;
        {
            // The scope holds the load alone, so the allocations made while building the test file
            // do not count, and the maximum is read before the counter goes.
            const qvtest::AllocationCount count;
            got = loadAudioFileToBuffers (file.getFullPathName(), left, right, 48000.0, false, 0, nullptr, true,
                                          false);
            largest = qvtest::AllocationCount::largestAllocation();
        }
        // The samples held and no more (past the end an 8-bit file would
        // read as full-scale DC).
        EXPECT_EQ (got, frames);
        ASSERT_EQ (left.getSize(), got);
        // One quantisation step of the stored format is the allowed error: 1/128 for 8 bits, and
        // the 16-bit step for all wider formats.
        const float step = c.bits == 8 ? 1.0f / 128.0f : 1.0f / 32768.0f;
        for (int i = 0; i < std::min (got, frames); ++i)
            ASSERT_NEAR (left[i], signal[0][size_t (i)], step) << i;
        if (qvtest::AllocationCount::counting())
        {
            // 1000 frames need far less than 1 MiB, while the smallest claim in the table is 1
            // GiB, so a buffer sized from the header could not stay below this limit.
            EXPECT_LT (largest, size_t (1) << 20);
        }
    }

    // An AIFF file claims its length twice, in its sound data chunk and in
    // its frame count: both are only claims.
    juce::MemoryBlock aiff;
    {
        const Signal signal = noise (1000, 42u, 0.5f);
        juce::AudioBuffer<float> buffer (1, int (signal.size()));
        buffer.copyFrom (0, 0, signal.data(), int (signal.size()));
        juce::AiffAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (new juce::MemoryOutputStream (aiff, false), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    auto* b = static_cast<uint8_t*> (aiff.getData());
    const std::string text (reinterpret_cast<const char*> (b), aiff.getSize());
    const size_t comm = text.find ("COMM"), ssnd = text.find ("SSND");
    ASSERT_NE (comm, std::string::npos);
    ASSERT_NE (ssnd, std::string::npos);
    // Offset 4 is the size of the outer FORM chunk and ssnd + 4 that of the sound data. The bytes
    // are spelled out in file order, so the host's byte order does not matter.
    for (size_t at : { size_t (4), ssnd + 4 })
        std::memcpy (b + at, "\x7f\xff\xff\xf0", 4); // big-endian sizes
    // The frame count follows the 4-byte tag, the 4-byte chunk size and the 2-byte channel count,
    // hence the offset of 10.
    std::memcpy (b + comm + 10, "\x7f\xff\xff\xf0", 4);  // frames
    const juce::File file = folder.getChildFile ("claims.aiff");
    ASSERT_TRUE (file.replaceWithData (aiff.getData(), aiff.getSize()));
    jbuffer<float> left, right;
    EXPECT_EQ (loadAudioFileToBuffers (file.getFullPathName(), left, right, 48000.0, false, 0, nullptr, true, false),
               1000);
    folder.deleteRecursively();
}

// A one-hour IR is read as far as the convolver keeps it (ten seconds and
// the resampler's look-ahead): it costs what an eleven-second one does and
// plays the same.
TEST_F (IRConvolverTest, ALongIRFileIsReadOnlyAsFarAsItIsKept)
{
    const juce::File folder = juce::File::createTempFile ("convolver_test");
    ASSERT_TRUE (folder.createDirectory());
    constexpr double rate = 8000.0;
    const Signal second = decayingIR (int (rate), 41, 2000.0);
    auto writeSeconds = [&] (const juce::File& file, int seconds) {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (file.createOutputStream().release(), rate, 1, 8, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> block (1, int (second.size()));
        for (int s = 0; s < seconds; ++s)
        {
            // The level changes from second to second, from 1.0 for s = 0 to 0.93 for s = 1 and
            // 0.57 for s = 6, and starts again at s = 7. Neighbouring seconds therefore differ,
            // and reading from the wrong place would alter the output.
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (0, i, second[size_t (i)] * (1.0f - 0.5f * float (s % 7) / 7.0f));
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()));
        }
    };
    const juce::File hour = folder.getChildFile ("hour.wav"), eleven = folder.getChildFile ("eleven.wav");
    writeSeconds (hour, 3600);
    writeSeconds (eleven, 11);
    // One byte per sample at 8000 Hz for 3600 seconds gives 28.8 million bytes. This confirms that
    // the long file was really written in full before the memory figures are compared.
    ASSERT_GT (hour.getSize(), juce::int64 (28000000));

    auto load = [] (irconvolver& conv, const juce::File& file, size_t& largest) {
        const qvtest::AllocationCount count;
        const bool ok = conv.loadFile (file, 48000.0, true, -1, nullptr, 1024, false);
        largest = qvtest::AllocationCount::largestAllocation();
        return ok;
    };
    irconvolver fromHour, fromEleven;
    size_t hourLargest = 0, elevenLargest = 0;
    ASSERT_TRUE (load (fromHour, hour, hourLargest));
    ASSERT_TRUE (load (fromEleven, eleven, elevenLargest));
    if (qvtest::AllocationCount::counting())
    {
        // Ten percent is the margin between the two largest allocations; a buffer sized by the
        // long file would be hundreds of times larger.
        EXPECT_LE (hourLargest, elevenLargest * 11 / 10) << hourLargest << " bytes against " << elevenLargest;
    }

    const int kept = int (irconvolver::maximumSeconds * 48000.0);
    // The 200 extra samples extend the comparison past the end of the kept IR, where both objects
    // must also agree.
    const Signal x = impulse (kept + 200);
    EXPECT_EQ (run (fromHour, x, 0), run (fromEleven, x, 0));
    folder.deleteRecursively();
}

// A WAV (little-endian, PCM) or AIFF (big-endian) file of 'frames' frames
// of 'channels' 16- or 32-bit channels, every sample a quarter of full scale
// (no samples when the header's channels or bits are negative).
juce::MemoryBlock wideFrameFile (bool aiff, int channels, int bits, int frames)
{
    juce::MemoryOutputStream out;
    const int bytes = bits / 8;
    // Negative header values give no sample data, so the sample writer below is never called with
    // a negative shift count.
    const int dataBytes = channels > 0 && bits > 0 ? channels * bytes * frames : 0;
    const auto sample = [&] {
        // Full scale is 2^(bits - 1), so a quarter is 2^(bits - 3): 8192 for 16 bits. That goes
        // out as 00 20 in a WAV file and as 20 00 in an AIFF file.
        const juce::int64 quarter = juce::int64 (1) << (bits - 3);
        for (int b = 0; b < bytes; ++b)
            out.writeByte (char ((quarter >> (8 * (aiff ? bytes - 1 - b : b))) & 0xff));
    };
    if (aiff)
    {
        out.write ("FORM", 4);
        // The parts are the AIFF tag (4), the COMM chunk with its header (8 + 18), the SSND header
        // (8), its offset and block size fields (8) and the samples. The RIFF size below is built
        // the same way from 4 + 8 + 16 + 8.
        out.writeIntBigEndian (4 + 8 + 18 + 8 + 8 + dataBytes);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (short (channels));
        out.writeIntBigEndian (frames);
        out.writeShortBigEndian (short (bits));
        out.write ("\x40\x0e\xbb\x80\0\0\0\0\0\0", 10); // 48000 as an 80-bit float
        out.write ("SSND", 4);
        out.writeIntBigEndian (8 + dataBytes);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
    }
    else
    {
        out.write ("RIFF", 4);
        out.writeInt (4 + 8 + 16 + 8 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (short (channels));
        out.writeInt (48000);
        out.writeInt (48000 * channels * bytes);
        out.writeShort (short (channels * bytes));
        out.writeShort (short (bits));
        out.write ("data", 4);
        out.writeInt (dataBytes);
    }
    // A negative bit depth makes 'bytes' negative, so the divisor is held to at least 1; dataBytes
    // is 0 in that case and the loop does not run.
    for (int i = 0; i < dataBytes / std::max (bytes, 1); ++i)
        sample();
    return out.getMemoryBlock();
}

// JUCE's WAV and AIFF readers copy whole frames through a 5760-byte block and
// never advance on a wider frame: such a file is refused with its channel
// count instead of hanging the loader, and one that fits loads. An AIFF
// file's negative channel count and sample width read as huge ones, whose
// product must not overflow.
TEST_F (IRConvolverTest, AFrameWiderThanTheReadersBlockIsRefused)
{
    struct Case
    {
        bool aiff;
        int channels, bits;
        bool loads;
    };
    // The cases sit on both sides of 5760 bytes per frame: 1440 channels of 4 bytes or 2880 of 2
    // fill the block exactly and load, and one channel more is refused in either format.
    const Case cases[] = { { false, 1441, 32, false }, { false, 1440, 32, true }, { false, 4000, 16, false },
                           { true, 2881, 16, false },  { true, 2880, 16, true },  { true, 1441, 32, false },
                           { true, -256, -240, false } };
    const juce::File folder = juce::File::createTempFile ("convolver_test");
    ASSERT_TRUE (folder.createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << (c.aiff ? "AIFF, " : "WAV, ") << c.channels << " channels of "
                                         << c.bits << " bits");
        const auto bytes = wideFrameFile (c.aiff, c.channels, c.bits, 3);
        const juce::File file = folder.getChildFile (c.aiff ? "wide.aiff" : "wide.wav");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // The load runs apart so that a hang fails the test (the thread is
        // then left behind) rather than stalling the run.
        struct Result
        {
            int frames = -1;
            float first = 0.0f;
            juce::StringArray messages;
            juce::WaitableEvent done;
        };
        // The test and the thread share ownership, and the lambda captures only copies. If the
        // wait below times out and the test moves on, the thread still writes to memory that
        // exists.
        auto result = std::make_shared<Result>();
        std::thread ([result, path = file.getFullPathName()] {
            const qv::AudioLoadReportScope scope (
                [result] (const juce::String& text, const juce::String&) { result->messages.add (text); });
            jbuffer<float> left, right;
            result->frames = loadAudioFileToBuffers (path, left, right, 48000.0, false, 0, nullptr, true, false);
            result->first = left.getSize() > 0 ? left[0] : 0.0f;
            // Must stay the last step: once the wait returns, the test reads the other fields
            // without any further lock.
            result->done.signal();
        }).detach();
        ASSERT_TRUE (result->done.wait (30000)) << "the loader did not return";

        if (c.loads)
        {
            EXPECT_EQ (result->frames, 3);
            EXPECT_FLOAT_EQ (result->first, 0.25f);
            EXPECT_TRUE (result->messages.isEmpty()) << result->messages.joinIntoString ("\n");
        }
        else
        {
            EXPECT_EQ (result->frames, 0);
            ASSERT_EQ (result->messages.size(), 1);
            // The channel count is reported as unsigned, so the header's -256 appears in the
            // message as 4294967040.
            EXPECT_EQ (result->messages[0], "Too many channels (" + juce::String (juce::uint32 (c.channels))
                                                + ") in " + file.getFullPathName());
        }
    }
    folder.deleteRecursively();
}

TEST_F (IRConvolverTest, ProcessingAllocatesNothing)
{
    const Signal h = decayingIR (30000, 27, 8000.0);
    const auto buffer = toBuffer (h);
    const Signal x = noise (20000, 28);
    irconvolver conv;
    ASSERT_TRUE (conv.setImpulseResponse (&buffer, &buffer, 48000.0, false, 1024, true, true));
    flipconvolver::Convolver large; // above the FFT's stack scratch
    ASSERT_TRUE (large.setup (4096, h.data(), int (h.size()), 1.0f, true));
    Signal block = x;

    // Placed after the set-ups, so a build that cannot count still checks that both of them
    // succeed.
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build; the release build counts";
    long calls = 0;
    float sink = 0.0f;
    {
        // Covers only the processing and clearing calls. The assertions stay outside the scope, as
        // they may allocate on their own account.
        const qvtest::AllocationCount counter;
        // Summing the outputs gives the calls a result that is used. 20000 samples complete many
        // tail blocks and four of the large convolver's 4096-sample blocks, so the transforms run
        // inside the counted scope too.
        for (float v : x)
            sink += conv.processSample (v, 0) + conv.processSample (v, 1) + large.processSample (v);
        conv.processBlock (block.data(), int (block.size()), 1);
        conv.reset();
        large.clearHistory();
        calls = counter.allocations() + counter.frees();
    }
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
} // namespace
} // namespace convolver_tests
