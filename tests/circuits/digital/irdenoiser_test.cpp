/*
 * Drives the ir_denoiser circuit, which gathers input in chunks of N samples, derives a gain per
 * frequency bin and turns the gains into a minimum-phase kernel for filtering the signal. The
 * Denoiser helper stores chunk length and depth limit, prepares the circuit at 48 kHz and feeds it
 * one sample at a time; the tests then read gains, kernel taps or output. The kernel is silent
 * until a first chunk is complete, so tests that want a working one run at least N samples first.
 * Most tests run in both float and double.
 */
#include "circuits/digital/irdenoiser.h"
#include "circuits/framework/dbgain.h"
#include "tests/support/testcircuits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace irdenoiser_tests
{
namespace
{

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <typename T>
struct Denoiser
{
    explicit Denoiser (int chunk, double limitDb = 32.0)
        : circuit ("ir_denoiser", 1, juce::ValueTree ("circuit"), nullptr, nullptr)
    {
        // Both values are stored before declareParameters(), so the defaults do not replace them.
        // Rate, updateModel() and reset() then follow in that order, as the model is built for the
        // rate and the stored values.
        circuit.addParameter ("iFFTchunk", chunk, true);
        circuit.addParameter ("fDenoiseLimitDb", limitDb, true);
        circuit.declareParameters();
        circuit.getInputPin (0)->value = input;
        circuit.sampleRate = 48000.0;
        circuit.updateModel();
        circuit.reset();
    }

    void set (const char* name, const juce::var& value) { circuit.storeAndApplyParameter (name, value, false, true); }

    // Feeds one sample and checks that both output channels carry the same value. As NaN is not
    // equal to itself, a NaN in the output fails here too.
    float mono (float x)
    {
        input[0] = x;
        input[1] = 0.0f;
        circuit.processMono();
        EXPECT_EQ (circuit.getOutputPin (0)->value[0], circuit.getOutputPin (0)->value[1]);
        return circuit.getOutputPin (0)->value[0];
    }

    std::vector<float> run (const std::vector<float>& x)
    {
        std::vector<float> y;
        for (float v : x)
            y.push_back (mono (v));
        return y;
    }

    // The current taps as double, so that one set of checks serves both precisions.
    std::vector<double> kernel() const
    {
        std::vector<double> h;
        for (int m = 0; m < circuit.getChunkLength(); ++m)
            h.push_back (double (circuit.getCurrentKernelTap (m)));
        return h;
    }

    float input[2] {};
    ir_denoiser<T> circuit;
};

// Two sines plus a repeating pattern of integer remainders, so the signal is the same on each run
// and stays within 0.85. The product n * 7919 must fit an int: the longest call, 32775 samples,
// reaches about 2.6e8, and a length beyond about 271000 would overflow.
std::vector<float> testSignal (int length)
{
    std::vector<float> x;
    for (int n = 0; n < length; ++n)
        x.push_back (static_cast<float> (0.5 * std::sin (0.3 * n) + 0.25 * std::sin (2.1 * n + 1.0)
                                         + 0.1 * ((n * 7919) % 13 - 6) / 6.0));
    return x;
}

// Plain DFT magnitudes of bins 0 .. N/2 of h.
std::vector<double> dftMagnitudes (const std::vector<double>& h)
{
    const size_t n = h.size();
    std::vector<double> out;
    for (size_t k = 0; k <= n / 2; ++k)
    {
        std::complex<double> sum;
        // Reducing k * m modulo n leaves the phase factor unchanged, since whole turns drop out,
        // and keeps the angle small enough for full accuracy.
        for (size_t m = 0; m < n; ++m)
            sum += h[m] * std::polar (1.0, -2.0 * kPi * double (k * m % n) / double (n));
        out.push_back (std::abs (sum));
    }
    return out;
}

template <typename T>
class IrDenoiser : public ::testing::Test
{
};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE (IrDenoiser, Precisions);

TEST (IrDenoiserChunk, RoundsToAPowerOfTwoWithinTheRange)
{
    struct Row
    {
        double asked;
        int used;
    };
    // The nearest power of two wins and a tie goes up: 96 lies midway between 64 and 128 and gives
    // 128, while 95 gives 64. Results stay within 64 to 16384, infinities go to the nearer end,
    // and NaN gives 1024.
    const Row rows[] = {
        { 1024, 1024 }, { 64, 64 }, { 16384, 16384 }, { 1000, 1024 }, { 100, 128 }, { 96, 128 }, { 95, 64 },
        { 3000, 2048 }, { 3072, 4096 }, { 0, 64 }, { 1, 64 }, { 4, 64 }, { -5, 64 }, { -1e30, 64 },
        { 20000, 16384 }, { 1e9, 16384 }, { 3e12, 16384 }, { kInf, 16384 }, { -kInf, 64 }, { kNaN, 1024 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (ir_denoiser<float>::roundChunkLength (row.asked), row.used) << row.asked;
}

TYPED_TEST (IrDenoiser, HostileChunkSizesRunSafely)
{
    // Through the stored parameter (integers, doubles, texts), each followed
    // by audio across two chunk boundaries.
    const juce::var values[] = { juce::var (0), juce::var (-1), juce::var (3), juce::var (1000),
                                 juce::var (std::numeric_limits<int>::max()), juce::var (1.0e300),
                                 juce::var (kNaN), juce::var ("lots"), juce::var ("300") };
    // Entry by entry the length expected for the values above. The text "lots" ends at the minimum
    // as 0 does, and "300" is read as a number and gives 256, because the midpoint to 512 is 384.
    const int used[] = { 64, 64, 64, 1024, 16384, 16384, 1024, 64, 256 };
    // One circuit takes the values in turn, so its length also grows and shrinks between runs, for
    // example from 1024 to 16384 and back.
    Denoiser<TypeParam> d (1024);
    for (size_t i = 0; i < std::size (values); ++i)
    {
        d.set ("iFFTchunk", values[i]);
        ASSERT_EQ (d.circuit.getChunkLength(), used[i]) << values[i].toString();
        const auto y = d.run (testSignal (2 * used[i] + 7));
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << values[i].toString();
    }
}

TYPED_TEST (IrDenoiser, UnityFloorPassesAllButNyquistAfterStartup)
{
    // A limit of 0 dB makes every gain 1: the kernel is an impulse minus
    // (-1)^m / N, the first N samples are silent and the kernel fades in over
    // the next N.
    constexpr int n = 64;
    Denoiser<TypeParam> d (n, 0.0);
    const auto x = testSignal (4 * n);
    const auto y = d.run (x);

    const auto h = d.kernel();
    const double tolerance = std::is_same_v<TypeParam, float> ? 2e-6 : 1e-13;
    // Bin N/2 has gain 0, and taking it out of an impulse subtracts (-1)^m / N from every tap. For
    // N = 64 this gives h[0] = 1 - 1/64 = 0.984375 and h[1] = 1/64 = 0.015625.
    for (int m = 0; m < n; ++m)
        EXPECT_NEAR (h[m], (m == 0 ? 1.0 : 0.0) - (m % 2 == 0 ? 1.0 : -1.0) / n, tolerance) << m;

    for (int i = 0; i < n; ++i)
        EXPECT_EQ (y[i], 0.0f) << i;

    // Direct convolution with the kernel just read; input before the first sample counts as 0,
    // hence the limit m <= i.
    auto convolved = [&] (int i) {
        double sum = 0;
        for (int m = 0; m <= i && m < n; ++m)
            sum += h[m] * x[i - m];
        return sum;
    };
    // The fade: the share of the new kernel grows by 1/N per sample.
    for (int i = n; i < 2 * n - 1; ++i)
        EXPECT_NEAR (y[i], double (i - n + 1) / n * convolved (i), 1e-5) << i;
    // The fade weight is 1/64 at i = 64 and 63/64 at i = 126, so from i = 127 on the new kernel
    // works alone. With all gains at 1 later chunks yield the same kernel, and their fades leave
    // no trace.
    for (int i = 2 * n - 1; i < 4 * n; ++i)
        EXPECT_NEAR (y[i], convolved (i), 1e-5) << i;
}

TYPED_TEST (IrDenoiser, OfflineModeDelaysByOneChunkLessOne)
{
    constexpr int n = 64;
    Denoiser<TypeParam> d (n, 0.0);
    d.set ("iRealTime", 0);
    const auto x = testSignal (5 * n);
    const auto y = d.run (x);
    const auto h = d.kernel();
    // Starts at 3N to be past the silent start and the fade. The lowest index read is 192 - 63 -
    // 63 = 66, so x is not read before its beginning.
    for (int i = 3 * n; i < 5 * n; ++i)
    {
        double sum = 0;
        for (int m = 0; m < n; ++m)
            sum += h[m] * x[i - (n - 1) - m];
        EXPECT_NEAR (y[i], sum, 1e-5) << i;
    }

    // Values other than 1 count as off, as for the recovery switch.
    Denoiser<TypeParam> two (n, 0.0);
    two.set ("iRealTime", 2);
    const auto y2 = two.run (x);
    EXPECT_EQ (y2[4 * n], y[4 * n]);
}

TYPED_TEST (IrDenoiser, KernelIsMinimumPhaseWithTheGainsAsMagnitude)
{
    // Two gain curves over a noise floor: a narrow band around a tone (a
    // long, ringing kernel) and the broad low-pass of a short decay.
    constexpr int n = 512;
    auto noise = [] (int i) { return 1e-3 * ((i * 7919) % 101 - 50) / 50.0; };
    struct Case
    {
        const char* name;
        // A plain function pointer, so the lambdas assigned to it cannot capture; they can still
        // use n and kPi because both are constants.
        double (*signal) (int);
        double frontShare; // least share of the energy in the first N/16 samples
    };
    // The strong tone sits at 20.5, midway between two bins, so it spreads over its neighbours;
    // the weak one falls exactly on bin 97. The decay peaks in the middle of the chunk and falls
    // off to both sides.
    const Case cases[] = {
        { "tone", [] (int i) { return std::sin (2 * kPi * 20.5 * i / n) + 0.05 * std::sin (2 * kPi * 97.0 * i / n); }, 0.03 },
        { "decay", [] (int i) { return std::exp (-std::abs (i - n / 2) / 3.0); }, 0.95 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Denoiser<TypeParam> d (n);
        // Decibel settings become factors by exp (x / 8.656), so this asks for a linear threshold
        // of 2.
        d.set ("fDenoiseThresholdDb", 8.656 * std::log (2.0));
        std::vector<float> x;
        for (int i = 0; i < n; ++i)
            x.push_back (static_cast<float> (c.signal (i) + noise (i)));
        // Exactly one chunk, which completes one analysis; the gains and the kernel read below
        // belong to it.
        d.run (x);

        std::vector<double> gains;
        for (int k = 0; k < n / 2; ++k)
            gains.push_back (double (d.circuit.getGain (k)));
        // Both curves reach the floor and come near 1.
        EXPECT_NEAR (*std::min_element (gains.begin(), gains.end()), std::exp (-32.0 / 8.656), 1e-6);
        EXPECT_GT (*std::max_element (gains.begin(), gains.end()), 0.75);

        const auto h = d.kernel();
        const auto magnitude = dftMagnitudes (h);
        const double tolerance = std::is_same_v<TypeParam, float> ? 1e-4 : 1e-10;
        for (int k = 0; k < n / 2; ++k)
            EXPECT_NEAR (magnitude[k], gains[k], tolerance) << k;
        EXPECT_NEAR (magnitude[n / 2], 0.0, tolerance);

        // The linear-phase kernel of the same gains: zero phase, centred.
        std::vector<double> linear (n, 0.0);
        // Inverse transform of the real gains, moved by N/2 so that the peak lies mid-kernel. Bins
        // k and N - k are paired into one cosine, hence the factor 2; bin 0 has no partner, and
        // bin N/2 is left out because its gain is 0.
        for (int m = 0; m < n; ++m)
        {
            double sum = gains[0];
            for (int k = 1; k < n / 2; ++k)
                sum += 2.0 * gains[k] * std::cos (2 * kPi * k * (m - n / 2) / n);
            linear[m] = sum / n;
        }

        auto energy = [] (const std::vector<double>& v, int count) {
            double e = 0;
            for (int i = 0; i < count; ++i)
                e += v[i] * v[i];
            return e;
        };
        const double total = energy (h, n);
        EXPECT_NEAR (total, energy (linear, n), total * 1e-3); // same magnitudes, same energy
        // Minimum phase: every leading stretch holds more energy than the
        // linear-phase kernel's (a maximum-phase one would hold least).
        for (const int count : { 1, 4, n / 16, n / 8, n / 4, n / 2 })
            EXPECT_GT (energy (h, count), energy (linear, count) + 1e-3 * total) << count;
        // The first N/16 are 32 samples. The ringing tone kernel needs to hold just over 3% of its
        // energy there and the short one 95%, while the linear-phase kernel, centred on sample
        // 256, has less than 1%.
        EXPECT_GT (energy (h, n / 16) / total, c.frontShare);
        EXPECT_LT (energy (linear, n / 16) / total, 0.01);
    }
}

TYPED_TEST (IrDenoiser, GainsFollowSubtractionAndOctaveRecovery)
{
    // A sine centred on bin 8 of a Hann-windowed chunk reads A*N/4 there,
    // A*N/8 in bins 7 and 9 and nothing elsewhere. A threshold of A*N/16:
    constexpr int n = 256;
    const double threshold = 1.0 * n / 16.0;
    const double floor = std::exp (-32.0 / 8.656);
    std::vector<float> x;
    for (int i = 0; i < n; ++i)
        x.push_back (static_cast<float> (std::sin (2 * kPi * 8.0 * i / n)));

    struct Row
    {
        int bin;
        double withRecovery, without;
    };
    // The gains follow 1 - threshold / magnitude with a threshold of 16. Bin 8 reads 64 and gives
    // 0.75; bins 7 and 9 read 32 and give 0.5. With recovery, bin 16 takes half of bin 8, 32, and
    // gives 0.5, while bin 14 takes half of bin 7, 16, which leaves 0 and so the floor.
    const Row rows[] = {
        { 8, 0.75, 0.75 },    { 7, 0.5, 0.5 },     { 9, 0.5, 0.5 },     { 6, floor, floor },
        { 16, 0.5, floor },   // one octave above the tone: 0.5 * A*N/4
        { 14, floor, floor }, // 0.5 * A*N/8 is just at the threshold
        { 40, floor, floor }, { 0, floor, floor },
    };
    // The value 2 stands for recovery being off, since only 1 turns it on.
    for (const int recover : { 1, 2 })
    {
        Denoiser<TypeParam> d (n);
        d.set ("fDenoiseThresholdDb", 8.656 * std::log (threshold));
        d.set ("iRecoverSpectrum", recover);
        d.run (x);
        for (const auto& row : rows)
            EXPECT_NEAR (double (d.circuit.getGain (row.bin)), recover == 1 ? row.withRecovery : row.without, 1e-4)
                << "bin " << row.bin << " recover " << recover;
    }
}

TYPED_TEST (IrDenoiser, GainFloorStaysPositiveAndFinite)
{
    struct Row
    {
        double limitDb, floor;
    };
    const double smallest = double (std::numeric_limits<TypeParam>::min());
    // The floor is exp (-limit / 8.656), kept from reaching 0: for a limit of 1e4 the exponent is
    // about -1155, which underflows even in double, so the smallest normal number of the type is
    // used. NaN gives the same floor as 32, and minus infinity stops at 1e6.
    const Row rows[] = {
        { 32.0, std::exp (-32.0 / 8.656) },
        { -6.0, std::exp (6.0 / 8.656) }, // a negative depth amplifies, about 2.0
        { 0.0, 1.0 },
        { 1.0e4, smallest },
        { 3.4028234663852886e38, smallest },
        { kInf, smallest },
        { kNaN, std::exp (-32.0 / 8.656) },
        { -kInf, 1.0e6 },
    };
    for (const auto& row : rows)
    {
        Denoiser<TypeParam> d (64, row.limitDb);
        // The tolerance is relative because the floors range from the smallest normal number up to
        // 1e6.
        EXPECT_NEAR (double (d.circuit.getGainFloor()), row.floor, row.floor * 1e-6) << row.limitDb;
        // Silence, then a tone: every bin of the first chunk is on the floor.
        std::vector<float> x (64, 0.0f);
        for (int i = 0; i < 256; ++i)
            x.push_back (static_cast<float> (std::sin (0.7 * i)));
        const auto y = d.run (x);
        for (int m = 0; m < 64; ++m)
            ASSERT_TRUE (std::isfinite (d.circuit.getCurrentKernelTap (m))) << row.limitDb;
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v)) << row.limitDb;
    }
}

TYPED_TEST (IrDenoiser, ThresholdOfMinusInfinityKeepsEveryBin)
{
    Denoiser<TypeParam> d (64);
    d.set ("fDenoiseThresholdDb", qv::kMinusInfinityDB);
    // Minus infinity on the decibel scale has to become a threshold of exactly 0. Nothing is then
    // subtracted, and the gains read below are exactly 1, not merely close to it.
    EXPECT_EQ (d.circuit.getThreshold(), TypeParam (0));
    d.run (testSignal (64));
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ (d.circuit.getGain (k), TypeParam (1)) << k;
}

TYPED_TEST (IrDenoiser, StereoPassesThroughWithoutAnalysis)
{
    Denoiser<TypeParam> d (64, 0.0);
    for (int i = 0; i < 200; ++i)
    {
        d.input[0] = 0.25f * i;
        d.input[1] = -0.5f * i;
        d.circuit.processStereo();
        ASSERT_EQ (d.circuit.getOutputPin (0)->value[0], 0.25f * i);
        ASSERT_EQ (d.circuit.getOutputPin (0)->value[1], -0.5f * i);
    }
    // No chunk completed: the kernel is still the silent one.
    EXPECT_EQ (d.circuit.getCurrentKernelTap (0), TypeParam (0));
}

TYPED_TEST (IrDenoiser, ParameterChangeRestartsFromSilence)
{
    constexpr int n = 64;
    Denoiser<TypeParam> d (n, 0.0);
    d.run (testSignal (3 * n));
    // With a limit of 0 dB the gains are 1 whatever the threshold, so the new value alone would
    // yield the same kernel. The silent tap and the silent chunk that follow can come only from a
    // restart.
    d.set ("fDenoiseThresholdDb", -70.0);
    EXPECT_EQ (d.circuit.getCurrentKernelTap (0), TypeParam (0));
    const auto y = d.run (testSignal (n));
    for (float v : y)
        EXPECT_EQ (v, 0.0f);
}

TYPED_TEST (IrDenoiser, PassesTheImpedanceNoticeDownstream)
{
    Denoiser<TypeParam> d (64);
    qvtest::probe<float> next ("qvtest probe", 2, juce::ValueTree ("circuit"), nullptr, nullptr);
    d.circuit.setPinLabel ("Out", "net");
    next.setPinLabel ("In", "net");
    next.connectInput (d.circuit.getOutputPin (0), "net");
    // As with the filter chains, the notice is reported as not taken and still has to reach the
    // next circuit exactly once.
    EXPECT_FALSE (d.circuit.setParameter ("<meta>", "outz"));
    ASSERT_EQ (next.calls.size(), 1u);
    EXPECT_EQ (next.calls[0].value.toString(), "outz");
}
} // namespace
} // namespace
} // namespace irdenoiser_tests
