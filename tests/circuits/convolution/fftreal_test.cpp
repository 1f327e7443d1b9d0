/*
 * Checks the real FFT against answers obtained another way: a direct DFT in long double, closed
 * forms for tiny sizes, JUCE's FFT and the fixed-size variant. The checks rely on one packed
 * layout of N reals: f[0] to f[N/2] hold real parts, and f[N/2 + k] holds the negated imaginary
 * part of bin k for 0 < k < N/2. The inverse is unscaled, so a round trip is expected to return N
 * times the input. Random signals come from fixed seeds, so a failure can be repeated.
 */
#include "circuits/convolution/fftreal.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace fftreal_tests
{
namespace
{

namespace
{
using cld = std::complex<long double>;

// exp(-2 pi i m / N) for m = 0 .. N-1, in long double.
std::vector<cld> kernelTable(long n)
{
    std::vector<cld> table(static_cast<size_t>(n));
    const long double step = -2.0L * 3.14159265358979323846264338327950288L / (long double) n;
    // Each angle is computed afresh from m, so rounding errors do not pile up along the table.
    for (long m = 0; m < n; ++m)
        table[size_t(m)] = cld(std::cos(step * m), std::sin(step * m));
    return table;
}

// Bin k of X_k = sum x_n exp(-2 pi i k n / N).
cld directBin(const std::vector<long double>& x, const std::vector<cld>& table, long k)
{
    const long n = long(x.size());
    cld sum = 0.0L;
    // The kernel repeats every N steps, so k * i wraps into the table: for N = 8, k = 3, i = 5,
    // entry 15 % 8 = 7. At N = 65536 the largest product, 32768 * 65535, just fits a 32-bit long;
    // larger sizes need a wider type there.
    for (long i = 0; i < n; ++i)
        sum += x[size_t(i)] * table[size_t((k * i) % n)];
    return sum;
}

// Builds a new table on every call, which is fine for a few small bins; loops over large N should
// share one table.
cld directBin(const std::vector<long double>& x, long k)
{
    return directBin(x, kernelTable(long(x.size())), k);
}

template <typename T>
std::vector<T> randomSignal(long n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<T> x(static_cast<size_t>(n));
    for (auto& v : x)
        v = T(noise(rng));
    return x;
}

// Rounding grows with log2 N and the spectrum's size with sqrt N.
template <typename T>
double tolerance(long n)
{
    // For float and N = 1024 this gives 4 * 1.19e-7 * 10 * 32, about 1.5e-4. The lower bound of 1
    // keeps the limit above zero at N = 1, where log2 is 0.
    return 4.0 * double(std::numeric_limits<T>::epsilon()) * std::max(1.0, std::log2(double(n))) * std::sqrt(double(n));
}

template <typename T>
void checkAgainstDirectDft(long n)
{
    SCOPED_TRACE("N = " + std::to_string(n));
    ffft::FFTReal<T> fft(n);
    ASSERT_EQ(fft.get_length(), n);
    const std::vector<T> x = randomSignal<T>(n, unsigned(n));
    std::vector<T> f(static_cast<size_t>(n)), back(static_cast<size_t>(n));
    fft.do_fft(f.data(), x.data());

    const std::vector<long double> xl(x.begin(), x.end());
    const std::vector<cld> table = kernelTable(n);
    std::vector<long> bins;
    // One direct bin costs N products, so larger sizes check the edge bins plus 24 random ones
    // instead of all N/2 + 1.
    if (n <= 1024)
        for (long k = 0; k <= n / 2; ++k)
            bins.push_back(k);
    else
    {
        std::mt19937 rng(unsigned(n) + 1);
        std::uniform_int_distribution<long> pick(1, n / 2 - 1);
        bins = {0, 1, 2, n / 4, n / 2 - 1, n / 2};
        for (int i = 0; i < 24; ++i)
            bins.push_back(pick(rng));
    }
    const double tol = tolerance<T>(n);
    for (long k : bins)
    {
        const cld X = directBin(xl, table, k);
        EXPECT_NEAR(double(f[size_t(k)]), double(X.real()), tol) << "re " << k;
        // Bins 0 and N/2 of a real signal have no imaginary part. Their index would also be wrong:
        // N/2 + 0 is the real part of bin N/2, and N/2 + N/2 lies past the end.
        if (k > 0 && k < n / 2)
        {
            EXPECT_NEAR(double(f[size_t(n / 2 + k)]), -double(X.imag()), tol) << "im " << k;
        }
    }

    fft.do_ifft(f.data(), back.data());
    double worst = 0.0;
    for (long i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(double(back[size_t(i)]) - double(n) * double(x[size_t(i)])));
    // The limit grows by N because the values compared are N times the input.
    EXPECT_LT(worst, double(n) * tol) << "round trip";
}
} // namespace

TEST(FFTReal, SmallSizesUseTheClosedForms)
{
    ffft::FFTReal<float> one(1), two(2), four(4);
    float x1[1] = {3.0f}, f1[1];
    one.do_fft(f1, x1);
    EXPECT_EQ(f1[0], 3.0f);

    float x2[2] = {1.5f, -0.5f}, f2[2], b2[2];
    two.do_fft(f2, x2);
    EXPECT_EQ(f2[0], 1.0f);
    EXPECT_EQ(f2[1], 2.0f);
    two.do_ifft(f2, b2);
    EXPECT_EQ(b2[0], 3.0f);
    EXPECT_EQ(b2[1], -1.0f);

    // These inputs and their sums are exact in float, so equality is fair: X1 = 4 - 1.5i is stored
    // as f4[1] = 4 and f4[3] = 1.5.
    float x4[4] = {1.0f, 2.0f, -3.0f, 0.5f}, f4[4], b4[4];
    four.do_fft(f4, x4);
    EXPECT_EQ(f4[0], (1.0f - 3.0f) + (2.0f + 0.5f));
    EXPECT_EQ(f4[2], (1.0f - 3.0f) - (2.0f + 0.5f));
    EXPECT_EQ(f4[1], 1.0f + 3.0f);
    EXPECT_EQ(f4[3], 2.0f - 0.5f);
    four.do_ifft(f4, b4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b4[i], 4.0f * x4[i]);
}

TEST(FFTReal, EightPointLayout)
{
    ffft::FFTReal<double> fft(8);
    const double x[8] = {0.3, -1.0, 2.5, 0.25, -0.75, 1.5, 0.0, -2.0};
    double f[8], back[8];
    fft.do_fft(f, x);
    const std::vector<long double> xl(x, x + 8);
    for (long k = 0; k <= 4; ++k)
        EXPECT_NEAR(f[k], double(directBin(xl, k).real()), 1e-14) << k;
    for (long k = 1; k <= 3; ++k)
        EXPECT_NEAR(f[4 + k], -double(directBin(xl, k).imag()), 1e-14) << k;
    fft.do_ifft(f, back);
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(back[i], 8.0 * x[i], 1e-13);
}

TEST(FFTReal, MatchesTheDirectTransformAtEverySize)
{
    for (long n = 2; n <= 65536; n *= 2)
    {
        checkAgainstDirectDft<float>(n);
        checkAgainstDirectDft<double>(n);
    }
}

TEST(FFTReal, MatchesJuceFFT)
{
    for (int order = 3; order <= 16; ++order)
    {
        const long n = 1L << order;
        SCOPED_TRACE("N = " + std::to_string(n));
        ffft::FFTReal<float> fft(n);
        juce::dsp::FFT reference(order);
        const std::vector<float> x = randomSignal<float>(n, unsigned(order) * 31u);
        // JUCE transforms in place and needs 2N floats, returning interleaved real and imaginary
        // parts: bin k sits at 2k and 2k + 1.
        std::vector<float> f(static_cast<size_t>(n)), j(static_cast<size_t>(2 * n), 0.0f);
        std::copy(x.begin(), x.end(), j.begin());
        fft.do_fft(f.data(), x.data());
        reference.performRealOnlyForwardTransform(j.data(), true);
        // Doubled because both transforms carry rounding errors.
        const double tol = 2.0 * tolerance<float>(n);
        for (long k = 0; k <= n / 2; ++k)
        {
            ASSERT_NEAR(f[size_t(k)], j[size_t(2 * k)], tol) << k;
            if (k > 0 && k < n / 2)
            {
                ASSERT_NEAR(f[size_t(n / 2 + k)], -j[size_t(2 * k + 1)], tol) << k;
            }
        }
    }
}

TEST(FFTReal, ImpulseAndLengthRounding)
{
    ffft::FFTReal<float> fft(1024);
    std::vector<float> x(1024, 0.0f), f(1024);
    x[0] = 1.0f;
    fft.do_fft(f.data(), x.data());
    for (int k = 0; k <= 512; ++k)
        EXPECT_EQ(f[size_t(k)], 1.0f);
    for (int k = 513; k < 1024; ++k)
        EXPECT_EQ(f[size_t(k)], 0.0f);

    // Lengths round up to the next power of two, and 0 becomes 1.
    EXPECT_EQ(ffft::FFTReal<double>(1000).get_length(), 1024);
    EXPECT_EQ(ffft::FFTReal<double>(4097).get_length(), 8192);
    EXPECT_EQ(ffft::FFTReal<double>(0).get_length(), 1);
}

TEST(FFTReal, FixedSizeVariantIsTheSameTransform)
{
    ffft::FFTRealFixed<float, 14> fixed;
    ffft::FFTReal<float> general(16384);
    ASSERT_EQ(fixed.get_length(), 16384);
    const std::vector<float> x = randomSignal<float>(16384, 77u);
    std::vector<float> a(16384), b(16384);
    fixed.do_fft(a.data(), x.data());
    general.do_fft(b.data(), x.data());
    // Exact equality, without a tolerance: both variants must round identically, so a change to
    // the arithmetic order in only one can fail here.
    EXPECT_EQ(a, b);
    // Overwrites the general transform's spectrum in b, so this must follow the comparison.
    fixed.do_ifft(a.data(), b.data());
    for (size_t i = 0; i < x.size(); i += 97)
        EXPECT_NEAR(b[i], 16384.0f * x[i], 0.05f);
}
} // namespace
} // namespace fftreal_tests
