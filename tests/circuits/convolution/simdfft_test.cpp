// The convolver's FFT: accepted sizes, round trip, the spectrum against a
// double-precision DFT (read out of the private order through the public
// functions alone), the multiply-accumulate, convolution through the
// spectrum, the aligned allocator and allocation-free transforms.

#include "circuits/convolution/simdfft.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace simdfft_tests
{
namespace
{


namespace
{

// Lets unique_ptr release a setup through destroyFftSetup instead of delete. unique_ptr skips its
// deleter for a null pointer, so the tests must call destroyFftSetup (nullptr) themselves to cover
// that case.
struct SetupDeleter
{
    void operator() (SimdFftSetup* s) const { destroyFftSetup (s); }
};
using SetupPtr = std::unique_ptr<SimdFftSetup, SetupDeleter>;

// Returns an empty pointer when createFftSetup refuses the size, which is how the tests tell an
// accepted size from a rejected one.
SetupPtr makeSetup (int n)
{
    return SetupPtr (createFftSetup (n, FftKind::real));
}

// N floats from the aligned allocator.
struct AlignedFloats
{
    // The buffer starts out as zeros, and callers rely on it: impulses set a single sample, and
    // accumulators can be added to without clearing them first.
    explicit AlignedFloats (int n) : size (n), data (static_cast<float*> (fftAlignedAlloc (sizeof (float) * size_t (n))))
    {
        std::fill (data, data + n, 0.0f);
    }
    // The destructor frees data, so a copy would free the same block twice.
    AlignedFloats (const AlignedFloats&) = delete;
    AlignedFloats& operator= (const AlignedFloats&) = delete;
    ~AlignedFloats() { fftAlignedFree (data); }
    float& operator[] (int i) { return data[i]; }
    float operator[] (int i) const { return data[i]; }
    int size;
    float* data;
};

// Fills the first count samples with values between -1 and 1 and the rest with zeros; a negative
// count means the whole buffer. Numbers are drawn only for the filled part, so a seed gives the
// same leading samples whatever the count.
void fillRandom (AlignedFloats& x, unsigned seed, int count = -1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    const int n = count < 0 ? x.size : count;
    for (int i = 0; i < x.size; ++i)
        x[i] = i < n ? dist (rng) : 0.0f;
}

using cd = std::complex<double>;

// Evaluates one DFT bin directly from its defining sum, so it shares no code with the transform it
// is compared with.
cd dftBin (const AlignedFloats& x, int k)
{
    const int n = x.size;
    cd sum = 0.0;
    for (int t = 0; t < n; ++t)
    {
        // The product k * t is reduced modulo n before it becomes an angle, which keeps the phase
        // within one turn and the sine and cosine accurate for large products. With n = 32, k = 5
        // and t = 20, 100 % 32 = 4 gives a phase of -pi / 4.
        const double phase = -2.0 * M_PI * double ((long long) k * t % n) / double (n);
        sum += double (x[t]) * cd (std::cos (phase), std::sin (phase));
    }
    return sum;
}

// Where each bin of the private order lives, found through the public
// functions: multiply-accumulate of unit vectors pairs real and imaginary
// slots (i * i = -1 lands on the partner's real slot), and the forward
// transform of a unit impulse at sample 1 names each slot's bin by its
// phase exp(-2 pi i k / N).
struct SpectrumLayout
{
    struct Slot
    {
        int re = -1;
        int im = -1; // -1 for the real DC and Nyquist slots
    };
    std::map<int, Slot> bins; // bin number 0 .. N/2

    // Reads a bin as a complex number, with 0 as the imaginary part where the bin has no imaginary
    // slot. An unknown bin number makes at() throw, so callers check the layout first.
    cd value (const AlignedFloats& spectrum, int k) const
    {
        const Slot& s = bins.at (k);
        return { double (spectrum[s.re]), s.im >= 0 ? double (spectrum[s.im]) : 0.0 };
    }
};

// Works in two passes: the first classifies each slot as real or imaginary and pairs them, the
// second gives each real slot its bin number. The forward call passes no scratch buffer, so the
// setup must not be larger than SimdFft::stackThreshold.
SpectrumLayout findLayout (const SimdFftSetup* setup)
{
    const int n = getFftSize (setup);
    AlignedFloats unit (n), acc (n);
    // -2 marks a slot that has shown no partner; valid partners are slot indices from 0 up.
    std::vector<int> partner (size_t (n), -2);
    std::vector<bool> isReal (size_t (n), false);
    for (int p = 0; p < n; ++p)
    {
        // Both buffers are cleared for each slot because the call adds to acc; a leftover from the
        // slot before would be counted as a hit.
        std::fill (unit.data, unit.data + n, 0.0f);
        std::fill (acc.data, acc.data + n, 0.0f);
        unit[p] = 1.0f;
        fftMultiplyAccumulate (setup, unit.data, unit.data, acc.data, 1.0f);
        int hits = 0;
        for (int q = 0; q < n; ++q)
        {
            if (acc[q] == 0.0f)
                continue;
            ++hits;
            // A real slot squared gives +1 in the same slot. An imaginary slot squared gives -1 in
            // the real slot of its bin, so q is then the real half and p the imaginary half.
            if (q == p && acc[q] == 1.0f)
                isReal[size_t (p)] = true;
            else if (q != p && acc[q] == -1.0f)
                partner[size_t (p)] = q;
        }
        // The pairing only makes sense if each unit vector touches exactly one slot.
        EXPECT_EQ (hits, 1) << "slot " << p;
    }

    AlignedFloats impulse (n), phases (n);
    impulse[1] = 1.0f;
    fftTransform (setup, impulse.data, phases.data, nullptr, FftDirection::forward);

    SpectrumLayout layout;
    // partner leads from an imaginary slot to its real slot; imOf is the reverse. Real slots that
    // nobody names as partner keep -1, which is how DC and Nyquist are recognised.
    std::vector<int> imOf (size_t (n), -1);
    for (int q = 0; q < n; ++q)
        if (partner[size_t (q)] >= 0)
            imOf[size_t (partner[size_t (q)])] = q;
    for (int p = 0; p < n; ++p)
    {
        if (! isReal[size_t (p)])
            continue;
        const double angle = std::atan2 (imOf[size_t (p)] >= 0 ? phases[imOf[size_t (p)]] : 0.0f, phases[p]);
        // Undoes the phase of the impulse at sample 1. With n = 32, bin 3 has the angle -2 pi * 3
        // / 32 and gives 3. Nyquist has the value -1 and no imaginary part, so atan2 returns +pi,
        // k becomes -16, and adding 32 makes it 16.
        int k = int (std::lround (-angle * n / (2.0 * M_PI)));
        if (k < 0)
            k += n;
        // Checked before the assignment, which would silently replace the earlier slot pair.
        EXPECT_EQ (layout.bins.count (k), 0u) << "bin " << k << " twice";
        layout.bins[k] = { p, imOf[size_t (p)] };
    }
    return layout;
}

// Linear convolution in double precision.
std::vector<double> convolve (const AlignedFloats& a, int la, const AlignedFloats& b, int lb)
{
    // The full result has la + lb - 1 samples: lengths 16 and 17 give 32, which just fills a
    // transform of 32.
    std::vector<double> y (size_t (la + lb - 1), 0.0);
    for (int i = 0; i < la; ++i)
        for (int j = 0; j < lb; ++j)
            y[size_t (i + j)] += double (a[i]) * double (b[j]);
    return y;
}

TEST (SimdFftSetupTest, AcceptsOnlyMultiplesOf32WithQuarterOf2x3x5)
{
    EXPECT_EQ (minimumFftSize (FftKind::real), 32);
    EXPECT_EQ (minimumFftSize (FftKind::complex), 16);
    // Each quarter has no prime factor above 5: 480 / 4 = 120 = 8 x 3 x 5, and 24000 / 4 = 6000 =
    // 16 x 3 x 125.
    for (int n : { 32, 64, 96, 160, 512, 480, 1920, 4096, 8192, 24000 })
    {
        SetupPtr s = makeSetup (n);
        ASSERT_NE (s, nullptr) << n;
        EXPECT_EQ (getFftSize (s.get()), n);
    }
    // 224 / 4 = 56 = 8 x 7; 48 and 100 are no multiples of 32; 32 x 7 x 11.
    for (int n : { 16, 48, 100, 224, 0, -32, 2464, 31 })
        EXPECT_EQ (makeSetup (n), nullptr) << n;
    destroyFftSetup (nullptr);
    EXPECT_EQ (getFftSize (nullptr), 0);

    // A holder whose prepare fails from the start reports size 0 and no setup. The same holder is
    // then prepared for 8192 and for 96, so a second success has to replace the first.
    SimdFft fft;
    EXPECT_FALSE (fft.prepare (16));
    EXPECT_EQ (fft.setup(), nullptr);
    EXPECT_FALSE (fft.prepare (224));
    EXPECT_EQ (fft.size(), 0);
    EXPECT_TRUE (fft.prepare (8192));
    EXPECT_EQ (fft.size(), 8192);
    EXPECT_EQ (getFftSize (fft.setup()), 8192);
    EXPECT_TRUE (fft.prepare (96));
    EXPECT_EQ (fft.size(), 96);
}

TEST (SimdFftTransformTest, ForwardThenBackwardGivesNTimesTheInput)
{
    // The sizes lie on both sides of the stack threshold and include factors of 3 and 5 as well as
    // pure powers of two.
    for (int n : { 32, 64, 96, 160, 480, 512, 1024, 2400, 4096, 8192, 15360 })
    {
        SetupPtr s = makeSetup (n);
        ASSERT_NE (s, nullptr);
        AlignedFloats x (n), spectrum (n), back (n), scratch (n);
        fillRandom (x, unsigned (n));
        // Up to the threshold a null scratch pointer is allowed; above it the transform needs a
        // buffer from the caller.
        float* sc = n > SimdFft::stackThreshold ? scratch.data : nullptr;
        fftTransform (s.get(), x.data, spectrum.data, sc, FftDirection::forward);
        fftTransform (s.get(), spectrum.data, back.data, sc, FftDirection::backward);
        double worst = 0.0;
        for (int i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (double (back[i]) - double (n) * double (x[i])));
        // Dividing by n brings the error back to the scale of the input. The bound grows with the
        // number of butterfly stages: 1e-5 for n = 32 and 2.6e-5 for n = 8192.
        EXPECT_LT (worst / n, 2e-6 * std::log2 (double (n))) << n;

        // In place, through the holder (scratch of its own above 4096).
        SimdFft fft;
        ASSERT_TRUE (fft.prepare (n));
        AlignedFloats y (n);
        // The in-place calls overwrite their input, so they work on a copy. The comparisons are
        // exact: in place and out of place must give the same bits, not merely close values.
        std::copy (x.data, x.data + n, y.data);
        fft.forward (y.data, y.data);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (y[i], spectrum[i]) << n << " slot " << i;
        fft.backward (y.data, y.data);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (y[i], back[i]) << n << " sample " << i;
    }
}

TEST (SimdFftTransformTest, SpectrumMatchesDoublePrecisionDft)
{
    for (int n : { 32, 96, 160, 512, 1920 })
    {
        SetupPtr s = makeSetup (n);
        ASSERT_NE (s, nullptr);
        const SpectrumLayout layout = findLayout (s.get());
        ASSERT_EQ (layout.bins.size(), size_t (n / 2 + 1)) << n;
        // With n / 2 + 1 distinct bin numbers running from 0 to n / 2, no bin can be absent, so
        // the lookups below cannot throw.
        ASSERT_EQ (layout.bins.begin()->first, 0);
        ASSERT_EQ (layout.bins.rbegin()->first, n / 2);
        EXPECT_EQ (layout.bins.at (0).im, -1);
        EXPECT_EQ (layout.bins.at (n / 2).im, -1);

        AlignedFloats x (n), spectrum (n);
        fillRandom (x, 7u + unsigned (n));
        fftTransform (s.get(), x.data, spectrum.data, nullptr, FftDirection::forward);
        double worst = 0.0;
        // Bins up to n / 2 are enough, since the upper half of a real signal's spectrum is the
        // conjugate of the lower.
        for (int k = 0; k <= n / 2; ++k)
            worst = std::max (worst, std::abs (layout.value (spectrum, k) - dftBin (x, k)));
        EXPECT_LT (worst, 1e-6 * n) << n;
    }
}

TEST (SimdFftMultiplyAccumulateTest, ScalingZeroAndUnitImpulse)
{
    const int n = 512;
    SetupPtr s = makeSetup (n);
    ASSERT_NE (s, nullptr);
    AlignedFloats x (n), y (n), a (n), b (n), acc (n), before (n), impulse (n), unitSpectrum (n);
    fillRandom (x, 1u);
    fillRandom (y, 2u);
    fftTransform (s.get(), x.data, a.data, nullptr, FftDirection::forward);
    fftTransform (s.get(), y.data, b.data, nullptr, FftDirection::forward);
    fillRandom (acc, 3u);
    std::copy (acc.data, acc.data + n, before.data);

    // A scaling of 0 must leave the accumulator exactly as it was, so the second half can still
    // use before as its starting point.
    fftMultiplyAccumulate (s.get(), a.data, b.data, acc.data, 0.0f);
    for (int i = 0; i < n; ++i)
        ASSERT_EQ (acc[i], before[i]) << i;

    // An impulse at sample 0 has the value 1 in each bin, so multiplying by its spectrum returns
    // the other factor. This checks the product without knowing the slot order.
    impulse[0] = 1.0f;
    fftTransform (s.get(), impulse.data, unitSpectrum.data, nullptr, FftDirection::forward);
    const float scaling = 0.375f;
    fftMultiplyAccumulate (s.get(), a.data, unitSpectrum.data, acc.data, scaling);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (acc[i], before[i] + a[i] * scaling, 1e-5f * (1.0f + std::abs (a[i]))) << i;
}

// backward(sum of scaled spectrum products) = N x the sum of the scaled
// linear convolutions, as long as each pair's lengths add up to N + 1 at most.
TEST (SimdFftMultiplyAccumulateTest, AccumulatedProductsConvolve)
{
    struct Case
    {
        int n, la, lb, lc, ld;
    };
    // Most pairs use the limit exactly, such as 16 + 17 = 33 and 4000 + 4193 = 8193. One sample
    // more would wrap round onto sample 0, because the product of spectra is a circular
    // convolution.
    for (const Case c : { Case { 32, 16, 17, 1, 32 }, Case { 96, 40, 57, 96, 1 }, Case { 512, 300, 213, 256, 257 },
                          Case { 8192, 4000, 4193, 100, 8000 } })
    {
        SimdFft fft;
        ASSERT_TRUE (fft.prepare (c.n));
        AlignedFloats a (c.n), b (c.n), cc (c.n), d (c.n), fa (c.n), fb (c.n), fc (c.n), fd (c.n), acc (c.n);
        fillRandom (a, 11u, c.la);
        fillRandom (b, 12u, c.lb);
        fillRandom (cc, 13u, c.lc);
        fillRandom (d, 14u, c.ld);
        fft.forward (a.data, fa.data);
        fft.forward (b.data, fb.data);
        fft.forward (cc.data, fc.data);
        fft.forward (d.data, fd.data);
        // acc starts at zero, and both products are summed in the spectrum, so a single backward
        // transform yields both convolutions at once.
        fft.multiplyAccumulate (fa.data, fb.data, acc.data, 1.0f);
        fft.multiplyAccumulate (fc.data, fd.data, acc.data, -0.5f);
        fft.backward (acc.data, acc.data);

        const std::vector<double> ab = convolve (a, c.la, b, c.lb);
        const std::vector<double> cdv = convolve (cc, c.lc, d, c.ld);
        double worst = 0.0;
        for (int i = 0; i < c.n; ++i)
        {
            // Past the end of a convolution the expected value is 0: lengths 100 and 8000 give
            // 8099 samples, so that pair adds nothing from index 8099 on.
            const double want = (size_t (i) < ab.size() ? ab[size_t (i)] : 0.0)
                                - 0.5 * (size_t (i) < cdv.size() ? cdv[size_t (i)] : 0.0);
            worst = std::max (worst, std::abs (double (acc[i]) / c.n - want));
        }
        EXPECT_LT (worst, 2e-5 * std::sqrt (double (c.n))) << c.n;
    }
}

TEST (SimdFftAllocTest, SixtyFourByteAlignmentAndNullFree)
{
    std::vector<void*> blocks;
    bool sawAlignedRaw = false;
    // Includes 0 bytes, which must still give a non-null block, and sizes that are not multiples
    // of 64.
    for (size_t bytes : { size_t (0), size_t (1), size_t (7), size_t (48), size_t (64), size_t (1000), size_t (65536) })
    {
        for (int repeat = 0; repeat < 40; ++repeat)
        {
            void* p = fftAlignedAlloc (bytes);
            ASSERT_NE (p, nullptr);
            const auto address = reinterpret_cast<std::uintptr_t> (p);
            EXPECT_EQ (address % 64, 0u);
            std::uintptr_t raw = 0;
            // The eight bytes in front of a block hold the address it was carved from, 1 to 64
            // bytes lower. A raw address 16 past a multiple of 64 means a gap of 48; one already
            // on a multiple means the full 64, which leaves room for the stored address.
            std::memcpy (&raw, static_cast<char*> (p) - 8, 8);
            EXPECT_GT (address, raw);
            EXPECT_LE (address - raw, 64u);
            sawAlignedRaw = sawAlignedRaw || raw % 64 == 0;
            std::memset (p, 0x5a, bytes);
            blocks.push_back (p);
        }
    }
    // Blocks stay alive until all are made, so the allocations cannot keep reusing one address.
    for (void* p : blocks)
        fftAlignedFree (p);
    fftAlignedFree (nullptr);
    // Adding 64 bytes of room to this size wraps round to 53, so the allocator has to refuse
    // instead of returning a tiny block.
    EXPECT_EQ (fftAlignedAlloc (SIZE_MAX - 10), nullptr);
    (void) sawAlignedRaw; // the raw block's own alignment is the C library's affair
}

TEST (SimdFftTransformTest, TransformsDoNotAllocate)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "a sanitizer owns the allocator in this build; the release build counts";
    // One size on each side of the stack threshold. For 8192 the scratch memory must already exist
    // after prepare, or the count would not be zero.
    for (int n : { 512, 8192 })
    {
        SimdFft fft;
        ASSERT_TRUE (fft.prepare (n));
        AlignedFloats x (n), f (n), acc (n);
        fillRandom (x, 5u);
        long calls = 0;
        {
            const qvtest::AllocationCount probe;
            fft.forward (x.data, f.data);
            fft.multiplyAccumulate (f.data, f.data, acc.data, 1.0f);
            fft.backward (acc.data, x.data);
            // The count is taken before the expectation runs, so that allocations made by the test
            // framework stay out of it.
            calls = probe.allocations() + probe.frees();
        }
        EXPECT_EQ (calls, 0) << n;
        {
            // the probe itself sees a set-up being made
            long made = 0;
            {
                const qvtest::AllocationCount probe;
                SetupPtr s = makeSetup (n);
                made = probe.allocations();
            }
            EXPECT_GT (made, 0);
        }
    }
}

TEST (SimdFftTransformTest, BadCallsAreRefused)
{
    SetupPtr big = makeSetup (8192);
    ASSERT_NE (big, nullptr);
    AlignedFloats x (8192);
    EXPECT_THROW (fftTransform (big.get(), x.data, x.data, nullptr, FftDirection::forward), std::invalid_argument);
    EXPECT_THROW (fftTransform (nullptr, x.data, x.data, x.data, FftDirection::forward), std::invalid_argument);
    EXPECT_THROW (fftMultiplyAccumulate (nullptr, x.data, x.data, x.data, 1.0f), std::invalid_argument);

    // Unlike the free functions, which throw on a null setup, a holder that was never prepared
    // returns quietly.
    SimdFft empty;
    empty.forward (x.data, x.data); // no set-up: nothing happens
    empty.backward (x.data, x.data);
    empty.multiplyAccumulate (x.data, x.data, x.data, 1.0f);
    EXPECT_EQ (x[0], 0.0f);
}
} // namespace
} // namespace
} // namespace simdfft_tests
