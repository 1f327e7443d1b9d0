// The clone model's radix-2 transform against FFTW in both precisions, its
// block statistics, windows (against JUCE's where JUCE has the same window)
// and the single-sided spectrum, and the streaming record's set-up.
#include "clones/fourieranalyser.h"

#include <fftw3.h>
#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <vector>

namespace fourieranalyser_tests
{
namespace
{
using kvtTG::FourierAnalyser;

// FFTW's unscaled complex transform of (re, im) in double precision.
std::vector<std::complex<double>> fftwReference (const std::vector<double>& re, const std::vector<double>& im,
                                                 bool inverse)
{
    const int n = int (re.size());
    std::vector<std::complex<double>> in (static_cast<size_t> (n)), out (static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        in[size_t (i)] = { re[size_t (i)], im[size_t (i)] };
    fftw_plan plan = fftw_plan_dft_1d (n, reinterpret_cast<fftw_complex*> (in.data()),
                                       reinterpret_cast<fftw_complex*> (out.data()),
                                       inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
    fftw_execute (plan);
    fftw_destroy_plan (plan);
    return out;
}

template <typename T>
class FourierAnalyserTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (FourierAnalyserTest, SampleTypes);

// Both directions at small and design sizes, with and without an imaginary
// input, relative to the spectrum's RMS: the float form stays at its own
// rounding (its twiddles are held in double), the double form within the
// recurrence's drift (4.4e-9 at 65536 points); the inverse divides by n and
// the scale factor applies once.
TYPED_TEST (FourierAnalyserTest, MatchesFftwInBothDirections)
{
    using T = TypeParam;
    // The twiddle recurrence drifts by about 1e-18 n^2 in double; the float
    // form keeps its twiddles in double and only rounds its data.
    auto tolerance = [] (double n) { return std::is_same_v<T, float> ? 2e-6 * std::log2 (n) : 1e-14 + 2e-18 * n * n; };
    std::mt19937 rng (7);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (std::uint32_t n : { 2u, 8u, 64u, 4096u, 65536u })
        for (bool inverse : { false, true })
            for (bool withImaginary : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "n " << n << " inverse " << inverse << " im " << withImaginary);
                std::vector<double> re (n), im (n, 0.0);
                for (auto& v : re)
                    v = T (u (rng));
                if (withImaginary)
                    for (auto& v : im)
                        v = T (u (rng));
                const auto ref = fftwReference (re, im, inverse);

                std::vector<T> inRe (re.begin(), re.end()), inIm (im.begin(), im.end()), outRe (n), outIm (n);
                FourierAnalyser<T> fa;
                fa.setup (T (48000), n, 7, false);
                const T scale = T (0.5);
                fa.transform (inverse, inRe.data(), withImaginary ? inIm.data() : nullptr, outRe.data(),
                              outIm.data(), scale);

                double err = 0.0, power = 0.0;
                const double norm = inverse ? 0.5 / n : 0.5;
                for (std::uint32_t k = 0; k < n; ++k)
                {
                    const std::complex<double> got (outRe[k], outIm[k]);
                    err += std::norm (got - ref[k] * norm);
                    power += std::norm (ref[k] * norm);
                }
                EXPECT_LT (std::sqrt (err / power), tolerance (double (n)));
            }
}

TYPED_TEST (FourierAnalyserTest, ForwardThenInverseGivesTheInputBack)
{
    using T = TypeParam;
    const std::uint32_t n = 1024;
    std::vector<T> x (n), zero (n, T (0)), re (n), im (n), back (n), backIm (n);
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = T (std::sin (0.01 * i * i) + 0.25);
    auto input = x;
    FourierAnalyser<T> fa;
    fa.setup (T (44100), n, 7, false);
    fa.transform (false, input.data(), nullptr, re.data(), im.data(), T (1));
    fa.transform (true, re.data(), im.data(), back.data(), backIm.data(), T (1));
    for (std::uint32_t i = 0; i < n; ++i)
    {
        ASSERT_NEAR (back[i], x[i], (std::is_same_v<T, float> ? 2e-5 : 1e-11)) << i;
        ASSERT_NEAR (backIm[i], 0.0, (std::is_same_v<T, float> ? 2e-5 : 1e-11)) << i;
    }
}

// A block that is not a power of two, a size below 2 or a missing array
// leaves every output and every statistic as it was.
TYPED_TEST (FourierAnalyserTest, RefusesSizesAndArraysItCannotTransform)
{
    using T = TypeParam;
    std::vector<T> in (8, T (1)), re (8, T (42)), im (8, T (42));
    FourierAnalyser<T> fa;
    for (std::uint32_t n : { 0u, 1u, 6u })
    {
        fa.setup (T (48000), n, 7, false);
        fa.peak = T (-3);
        fa.transform (false, in.data(), nullptr, re.data(), im.data(), T (1));
        EXPECT_EQ (re, std::vector<T> (8, T (42))) << n;
        EXPECT_EQ (fa.peak, T (-3)) << n;
    }
    fa.setup (T (48000), 8, 7, false);
    fa.peak = T (-3);
    fa.transform (false, nullptr, nullptr, re.data(), im.data(), T (1));
    fa.transform (false, in.data(), nullptr, re.data(), nullptr, T (1));
    fa.transform (false, in.data(), nullptr, nullptr, im.data(), T (1));
    EXPECT_EQ (re, std::vector<T> (8, T (42)));
    EXPECT_EQ (fa.peak, T (-3));
}

// Statistics describe the block before windowing; maximum and minimum start
// from 0, so a positive block has minimum 0. With a window the caller's
// block is windowed in place and windowSum adds the window values.
TYPED_TEST (FourierAnalyserTest, MeasuresTheBlockBeforeTheWindow)
{
    using T = TypeParam;
    std::vector<T> re (8), im (8);
    FourierAnalyser<T> fa;
    fa.setup (T (8000), 8, 7, false);
    std::vector<T> constant (8, T (0.5));
    fa.transform (false, constant.data(), nullptr, re.data(), im.data(), T (1));
    EXPECT_FLOAT_EQ (fa.mean, 0.5);
    EXPECT_FLOAT_EQ (fa.rms, 0.5);
    EXPECT_FLOAT_EQ (fa.maximum, 0.5);
    EXPECT_FLOAT_EQ (fa.minimum, 0.0);
    EXPECT_FLOAT_EQ (fa.peak, 0.5);
    EXPECT_FLOAT_EQ (fa.windowSum, 8.0);

    fa.setup (T (8000), 8, 2, true); // Hann, analysis on
    std::vector<T> block { T (1), T (-3), T (2), T (0), T (-1), T (4), T (1), T (0) };
    const auto original = block;
    fa.transform (false, block.data(), nullptr, re.data(), im.data(), T (1));
    EXPECT_FLOAT_EQ (fa.mean, 0.5);
    EXPECT_FLOAT_EQ (fa.rms, std::sqrt (32.0 / 8.0));
    EXPECT_FLOAT_EQ (fa.maximum, 4.0);
    EXPECT_FLOAT_EQ (fa.minimum, -3.0);
    EXPECT_FLOAT_EQ (fa.peak, 4.0);
    double windowSum = 0.0;
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_FLOAT_EQ (block[size_t (i)], original[size_t (i)] * fa.window[i]);
        windowSum += fa.window[i];
    }
    EXPECT_FLOAT_EQ (fa.windowSum, windowSum);
}

// Each window against its closed form; the four that JUCE also offers
// (triangle, Hann, Hamming, Blackman) are checked against JUCE's values too.
TYPED_TEST (FourierAnalyserTest, WindowsFollowTheirClosedFormsAndEndPoints)
{
    using T = TypeParam;
    constexpr std::uint32_t N = 17;
    const double D = N - 1, pi = 3.14159265358979323846;
    auto closed = [&] (int type, int i) -> double {
        const double c1 = std::cos (2 * pi * i / D), c2 = std::cos (4 * pi * i / D);
        switch (type)
        {
            case 1: return 1 - std::abs (1 - 2 * i / D);
            case 2: return 0.5 * (1 - c1);
            case 3: return 0.54 - 0.46 * c1;
            case 4: return 0.42 - 0.5 * c1 + 0.08 * c2;
            case 5: return 0.42323 - 0.49755 * c1 + 0.07922 * c2;
            case 6: return 1 - std::pow ((i - D / 2) / ((N + 1) / 2.0), 2);
            default: return 1;
        }
    };
    using JW = juce::dsp::WindowingFunction<double>;
    const std::map<int, JW::WindowingMethod> juceKind { { 1, JW::triangular }, { 2, JW::hann },
                                                         { 3, JW::hamming }, { 4, JW::blackman } };
    for (int type : { 0, 1, 2, 3, 4, 5, 6, 7, 42 })
    {
        SCOPED_TRACE (type);
        FourierAnalyser<T> fa;
        fa.setup (T (48000), N, type, true);
        ASSERT_NE (fa.window, nullptr);
        std::vector<double> juceValues (N, 0.0);
        if (juceKind.count (type))
            JW::fillWindowingTables (juceValues.data(), N, juceKind.at (type), false);
        for (std::uint32_t i = 0; i < N; ++i)
        {
            const bool zeroed = type != 7 && (i == 0 || i == N - 1 || (type == 0 && i == N - 2));
            const double expected = zeroed ? 0.0 : closed (type, int (i));
            EXPECT_NEAR (fa.window[i], expected, 1e-7) << i;
            if (juceKind.count (type) && ! zeroed)
            {
                EXPECT_NEAR (fa.window[i], juceValues[i], 1e-7) << i;
            }
        }
    }
}

// A sine on bin 10 under the rectangular window: amplitude A at bin 10
// (2|X|/windowSum), its phase, the bin frequencies, the normalised forms and
// the power sums over bins 1 and up.
TYPED_TEST (FourierAnalyserTest, SpectrumOfASineReadsItsAmplitudeAndPhase)
{
    using T = TypeParam;
    const std::uint32_t n = 256;
    const double pi = 3.14159265358979323846, amplitude = 0.75, phi = 0.3;
    FourierAnalyser<T> fa;
    fa.keepOutput = true;
    fa.setup (T (25600), n, 7, true);
    std::vector<T> x (n), re (n), im (n);
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = T (amplitude * std::cos (2 * pi * 10 * i / n + phi));
    fa.transform (false, x.data(), nullptr, re.data(), im.data(), T (1));

    ASSERT_EQ (fa.magnitude.size(), 128u);
    const double tol = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    EXPECT_NEAR (fa.magnitude[10], amplitude, tol);
    EXPECT_NEAR (fa.phase[10], std::atan2 (-std::sin (phi), std::cos (phi)), 1e-4);
    EXPECT_NEAR (fa.magnitudeDb[10], 20 * std::log10 (amplitude), 1e-4);
    EXPECT_NEAR (fa.normalisedMagnitude[10], 1.0, tol);
    EXPECT_NEAR (fa.normalisedMagnitudeDb[10], 0.0, 1e-4);
    EXPECT_NEAR (fa.binFrequency[10], 1000.0, 1e-9);
    EXPECT_NEAR (fa.binWidth, 100.0, 1e-9);
    EXPECT_NEAR (fa.powerSum, amplitude * amplitude, 1e-4);
    EXPECT_NEAR (fa.powerMean, amplitude * amplitude / 127, 1e-6);
    EXPECT_NEAR (fa.normalisedPowerSum, 1.0, 1e-4);
    EXPECT_NEAR (fa.magnitude[11], 0.0, 1e-4);
    ASSERT_EQ (fa.outputReCopy.size(), n);
    EXPECT_EQ (fa.outputReCopy[10], re[10]);
    EXPECT_EQ (fa.outputImCopy[10], im[10]);
}

// A silent block has no largest magnitude: its normalised spectrum is zero
// rather than 0/0. A window of zero sum (type 0 over two points) reads as a
// silent spectrum instead of dividing by zero.
TYPED_TEST (FourierAnalyserTest, SilentBlocksAndEmptyWindowsGiveNoNaN)
{
    using T = TypeParam;
    FourierAnalyser<T> fa;
    fa.setup (T (48000), 64, 2, true);
    std::vector<T> x (64, T (0)), re (64), im (64);
    fa.transform (false, x.data(), nullptr, re.data(), im.data(), T (1));
    for (std::uint32_t k = 0; k < fa.binCount; ++k)
    {
        EXPECT_EQ (fa.normalisedMagnitude[k], T (0));
        EXPECT_FALSE (std::isnan (fa.normalisedMagnitude[k]));
    }
    EXPECT_EQ (fa.normalisedPowerSum, T (0));

    fa.setup (T (48000), 2, 0, true);
    std::vector<T> two { T (1), T (1) };
    fa.transform (false, two.data(), nullptr, re.data(), im.data(), T (1));
    EXPECT_EQ (fa.windowSum, T (0));
    EXPECT_EQ (fa.magnitude[0], T (0));
}

// The default double analyser asks for a copy of the input it has no room
// for; a transform before setup must not write past the empty copy.
TEST (FourierAnalyserDefaults, ATransformBeforeSetupWritesNoCopy)
{
    FourierAnalyser<double> fa;
    EXPECT_EQ (fa.size, 4096u);
    EXPECT_EQ (fa.binCount, 2048u);
    EXPECT_EQ (fa.windowType, 7);
    EXPECT_EQ (fa.windowSum, 4096.0);
    EXPECT_TRUE (fa.keepInput);
    std::vector<double> x (4096, 1.0), re (4096), im (4096);
    fa.transform (false, x.data(), nullptr, re.data(), im.data(), 1.0);
    EXPECT_NEAR (re[0], 4096.0, 1e-9);
    EXPECT_TRUE (fa.inputCopy.empty());
}

// Streaming: frames and spectrum at n, a ring of the next power of two kept
// across set-ups of the same ring size; the model's record streams both
// analysers at 1024 points with window 5 and resets its tracking values.
TEST (SpectrumAnalysisRecord, PreparesBothAnalysersAndResets)
{
    FourierAnalyser<double> fa;
    fa.streamSampleRate = 48000;
    ASSERT_TRUE (fa.setupStreaming (1000, 3));
    EXPECT_EQ (fa.ringSize, 1024u);
    EXPECT_EQ (fa.ringMask, 1023u);
    EXPECT_EQ (fa.frameSize, 1000u);
    EXPECT_EQ (fa.frameA.size(), 1000u);
    EXPECT_DOUBLE_EQ (fa.streamBinWidth, 48.0);
    EXPECT_EQ (fa.magnitude.size(), 500u);
    EXPECT_EQ (fa.inputCopy.size(), 1000u);
    fa.inputRing[5] = 3.0;
    ASSERT_TRUE (fa.setupStreaming (1024, 3));
    EXPECT_EQ (fa.inputRing[5], 3.0); // same ring size: kept

    kvtTG::SpectrumAnalysis sa;
    sa.prepare (44100.0);
    for (const auto* a : { &sa.analyserA, &sa.analyserB })
    {
        EXPECT_EQ (a->size, 1024u);
        EXPECT_EQ (a->windowType, 5);
        EXPECT_EQ (a->ringSize, 1024u);
        EXPECT_DOUBLE_EQ (a->sampleRate, 44100.0);
        EXPECT_EQ (a->window[0], 0.0);
    }
    EXPECT_EQ (sa.bufferA.size(), 1024u);
    EXPECT_EQ (sa.bufferB.size(), 1024u);
    EXPECT_EQ (sa.bufferSize, 1024u);
    EXPECT_DOUBLE_EQ (sa.floorValue, 1e-5);
    sa.bufferA[3] = 1.0;
    sa.fillIndex = 9;
    sa.tracking[0] = 5.0;
    sa.reset();
    EXPECT_EQ (sa.bufferA[3], 0.0);
    EXPECT_EQ (sa.fillIndex, 0u);
    const std::array<double, 7> expected { -100000.0, -100000.0, 1.0, -1.0, 0.0, 10.0, 0.0 };
    EXPECT_EQ (sa.tracking, expected);
}
} // namespace
} // namespace fourieranalyser_tests
