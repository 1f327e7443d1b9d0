// The amp filter's designs against JUCE's filters of the same maths and
// against closed forms (shelf weights, gains at the centre, the -3 and -6 dB
// points of the higher orders), its two sections and the switch between
// them, and every design held stable for corners, qualities and gains that
// no block should give it.
#include "models/amps/frame/audiofilter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <vector>

namespace audiofilter_tests
{
namespace
{
using kvtPX::AudioFilter;

template <typename T>
class AudioFilterTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AudioFilterTest, SampleTypes);

template <typename T>
void design (AudioFilter<T>& f, int type, double fc, double q, double gainDb, double fs)
{
    auto& p = f.settings();
    p.filterType = type;
    p.frequency = static_cast<T> (fc);
    p.q = static_cast<T> (q);
    p.gainDb = static_cast<T> (gainDb);
    f.prepare (static_cast<T> (fs));
}

// |H| at hz from the filter's own coefficients.
template <typename T>
double magnitude (const AudioFilter<T>& f, double hz, double fs)
{
    const std::complex<double> z1 = std::polar (1.0, -2.0 * M_PI * hz / fs);
    if (f.useFourthOrder)
    {
        const auto& c = f.coefficients4;
        std::complex<double> num = 0.0, den = 1.0, zk = 1.0;
        for (int k = 0; k <= 4; ++k, zk *= z1)
        {
            num += double (c[size_t (k)]) * zk;
            if (k > 0)
                den += double (c[size_t (4 + k)]) * zk;
        }
        return std::abs (num / den);
    }
    const auto& c = f.coefficients;
    const auto num = double (c[0]) + double (c[1]) * z1 + double (c[2]) * z1 * z1;
    const auto den = 1.0 + double (c[3]) * z1 + double (c[4]) * z1 * z1;
    return std::abs (double (c[5]) * num / den + double (c[6]));
}

// The gain a sine of hz comes out with once the filter has settled.
template <typename T>
double measuredGain (AudioFilter<T>& f, double hz, double fs)
{
    f.clearState();
    const size_t n = 16384, from = 8192;
    double in = 0.0, out = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double x = std::sin (2.0 * M_PI * hz * double (i) / fs);
        const double y = double (f.processSample (static_cast<T> (x)));
        if (i >= from)
        {
            in += x * x;
            out += y * y;
        }
    }
    return std::sqrt (out / in);
}

TYPED_TEST (AudioFilterTest, DesignsMatchJuceFiltersOfTheSameMaths)
{
    using T = TypeParam;
    using J = juce::dsp::IIR::Coefficients<double>;
    const double fs = 48000.0;
    const struct
    {
        int type;
        double fc, q, gainDb;
        J::Ptr reference;
    } cases[] = {
        { 1, 800.0, 0.707, 0.0, J::makeFirstOrderLowPass (fs, 800.0) },
        { 2, 800.0, 0.707, 0.0, J::makeFirstOrderHighPass (fs, 800.0) },
        { 3, 1200.0, 2.5, 0.0, J::makeLowPass (fs, 1200.0, 2.5) },
        { 4, 1200.0, 0.6, 0.0, J::makeHighPass (fs, 1200.0, 0.6) },
        { 5, 700.0, 3.0, 0.0, J::makeBandPass (fs, 700.0, 3.0) },
        { 6, 700.0, 3.0, 0.0, J::makeNotch (fs, 700.0, 3.0) },
        { 7, 5000.0, 0.707, 0.0, J::makeLowPass (fs, 5000.0) },
        { 8, 90.0, 0.707, 0.0, J::makeHighPass (fs, 90.0) },
        { 15, 250.0, 0.8, 9.0, J::makeLowShelf (fs, 250.0, 0.8, std::pow (10.0, 9.0 / 20.0)) },
        { 16, 3000.0, 0.5, -7.0, J::makeHighShelf (fs, 3000.0, 0.5, std::pow (10.0, -7.0 / 20.0)) },
        { 21, 1500.0, 0.707, 0.0, J::makeFirstOrderAllPass (fs, 1500.0) },
    };
    AudioFilter<T> f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        design (f, c.type, c.fc, c.q, c.gainDb, fs);
        for (double hz : { 20.0, 100.0, 440.0, 1000.0, 3000.0, 9000.0, 18000.0, 23000.0 })
        {
            const double ours = magnitude (f, hz, fs), theirs = c.reference->getMagnitudeForFrequency (hz, fs);
            EXPECT_NEAR (ours / theirs, 1.0, (std::is_same_v<T, float> ? 1e-3 : 1e-9)) << hz;
        }
    }
    // The sections run what the coefficients say.
    design (f, 15, 250.0, 0.8, 9.0, fs);
    EXPECT_NEAR (measuredGain (f, 100.0, fs) / magnitude (f, 100.0, fs), 1.0, 1e-3);
}

TYPED_TEST (AudioFilterTest, ShelvesAndPeaksByHand)
{
    using T = TypeParam;
    AudioFilter<T> f;

    // A first-order low shelf of 0 dB adds nothing: the input passes as it is.
    design (f, 13, 300.0, 0.707, 0.0, 44100.0);
    EXPECT_EQ (f.coefficients[AudioFilter<T>::c0], T (0));
    EXPECT_EQ (f.coefficients[AudioFilter<T>::d0], T (1));
    std::mt19937 rng (3);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    for (int i = 0; i < 1000; ++i)
    {
        const T x = static_cast<T> (u (rng));
        ASSERT_EQ (f.processSample (x), x);
    }

    // The high shelf at 16 kHz, -10 dB, 44.1 kHz: a first-order high-pass
    // added to the input with weight 10^-0.5 - 1.
    design (f, 14, 16000.0, 0.707, -10.0, 44100.0);
    const double mu = std::pow (10.0, -0.5);
    const double delta = (1.0 + mu) / 4.0 * std::tan (M_PI * 16000.0 / 44100.0);
    const double g = (1.0 - delta) / (1.0 + delta);
    EXPECT_EQ (f.coefficients[AudioFilter<T>::c0], static_cast<T> (mu - 1.0));
    EXPECT_EQ (f.coefficients[AudioFilter<T>::d0], T (1));
    EXPECT_NEAR (double (f.coefficients[AudioFilter<T>::a0]), (1.0 + g) / 2.0, 1e-6);
    EXPECT_NEAR (double (f.coefficients[AudioFilter<T>::b1]), -g, 1e-6);
    EXPECT_NEAR (magnitude (f, 22050.0, 44100.0), mu, 1e-6);
    EXPECT_NEAR (magnitude (f, 0.0, 44100.0), 1.0, 1e-6);

    // The constant-Q peak gives exactly its gain at the centre, cut or boost.
    for (double dB : { 12.0, -12.0, 3.0 })
    {
        design (f, 18, 1000.0, 1.4, dB, 48000.0);
        EXPECT_NEAR (20.0 * std::log10 (magnitude (f, 1000.0, 48000.0)), dB, 1e-4) << dB;
        EXPECT_NEAR (magnitude (f, 5.0, 48000.0), 1.0, 1e-3) << dB;
    }
    // The gain-dependent peak likewise: c0 = mu - 1 on a band-pass of unit
    // peak.
    design (f, 17, 2000.0, 0.9, 6.0, 48000.0);
    EXPECT_NEAR (20.0 * std::log10 (magnitude (f, 2000.0, 48000.0)), 6.0, 1e-3);

    // Without resonance the level-compensated low-pass is the plain one.
    AudioFilter<T> plain;
    design (f, 11, 900.0, 0.6, 0.0, 44100.0);
    design (plain, 12, 900.0, 0.6, 0.0, 44100.0);
    EXPECT_EQ (f.coefficients, plain.coefficients);
    // With it, the compensation is 10^(-r/40) on the numerator.
    design (f, 11, 900.0, 4.0, 0.0, 44100.0);
    design (plain, 12, 900.0, 4.0, 0.0, 44100.0);
    const double r = 20.0 * std::log10 (16.0 / std::sqrt (16.0 - 0.25));
    EXPECT_NEAR (double (f.coefficients[0] / plain.coefficients[0]), std::pow (10.0, -r / 40.0), 1e-6);
}

TYPED_TEST (AudioFilterTest, HigherOrdersMeetTheirCornersAndSwitchBackToTheSecondOrderSection)
{
    using T = TypeParam;
    const double fs = 44100.0, fc = 1000.0;
    const struct
    {
        int type;
        double atCorner, atDc, atNyquist;
    } cases[] = {
        { 31, M_SQRT1_2, 1.0, 0.0 }, { 32, M_SQRT1_2, 0.0, 1.0 }, { 33, M_SQRT1_2, 1.0, 0.0 },
        { 34, M_SQRT1_2, 0.0, 1.0 }, { 35, 0.5, 1.0, 0.0 },       { 36, 0.5, 0.0, 1.0 },
        { 19, 0.5, 1.0, 0.0 },       { 20, 0.5, 0.0, 1.0 },
    };
    AudioFilter<T> f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        design (f, c.type, fc, 0.707, 0.0, fs);
        EXPECT_EQ (f.useFourthOrder, c.type >= 31);
        const double tolerance = c.type >= 31 ? 1e-9 : (std::is_same_v<T, float> ? 1e-5 : 1e-9);
        EXPECT_NEAR (magnitude (f, fc, fs), c.atCorner, tolerance);
        EXPECT_NEAR (magnitude (f, 0.0, fs), c.atDc, tolerance);
        EXPECT_NEAR (magnitude (f, fs / 2, fs), c.atNyquist, tolerance);
    }
    // The fourth-order Butterworth of the prewarped frequency axis:
    // 1 / sqrt (1 + (tan (pi f / fs) / tan (pi fc / fs))^8); the run matches.
    design (f, 33, fc, 0.707, 0.0, fs);
    for (double hz : { 500.0, 2000.0, 4000.0 })
    {
        const double ratio = std::tan (M_PI * hz / fs) / std::tan (M_PI * fc / fs);
        EXPECT_NEAR (magnitude (f, hz, fs), 1.0 / std::sqrt (1.0 + std::pow (ratio, 8.0)), 1e-6) << hz;
    }
    EXPECT_NEAR (measuredGain (f, 2000.0, fs) / magnitude (f, 2000.0, fs), 1.0, 1e-3);

    // Back to a second-order design: the second section again, newly designed.
    f.settings().filterType = 4;
    f.updateCoefficients();
    EXPECT_FALSE (f.useFourthOrder);
    AudioFilter<T> fresh;
    design (fresh, 4, fc, 0.707, 0.0, fs);
    EXPECT_EQ (f.secondOrder.coefficients, fresh.secondOrder.coefficients);
    EXPECT_NEAR (measuredGain (f, 8000.0, fs), 1.0, 1e-2);
}

TYPED_TEST (AudioFilterTest, UnpreparedOutputsSilenceAndQOfZeroBecomesTheDefault)
{
    using T = TypeParam;
    AudioFilter<T> f;
    EXPECT_EQ (f.processSample (T (1)), T (0));
    f.settings().q = T (0);
    f.settings().filterType = 3;
    f.prepare (T (44100));
    EXPECT_EQ (f.settings().q, T (0.707));
    EXPECT_NEAR (magnitude (f, 100.0, 44100.0), 0.707, 1e-4);
}

// Every design, also for corners at and past half the rate, zero, negative
// or NaN, qualities and gains far outside anything a block sets, at low and
// high rates: finite coefficients and an impulse response that stays
// bounded and finite.
TYPED_TEST (AudioFilterTest, EveryDesignStaysStableForHostileSettings)
{
    using T = TypeParam;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    AudioFilter<T> f;
    for (int type = 0; type <= 37; ++type)
        for (double fs : { 11025.0, 44100.0, 384000.0 })
            for (double fcShare : { -1.0, 0.0, 1e-9, 0.001, 0.2, 0.5, 0.9, 3.0, nan, inf })
                for (double q : { 0.0, -2.0, 1e-9, 0.3, 0.707, 30.0, 1e9, nan })
                    for (double dB : { -1e30, -30.0, 0.0, 40.0, nan })
                    {
                        design (f, type, fcShare * fs, q, dB, fs);
                        double worst = 0.0;
                        T x = T (1);
                        for (int i = 0; i < 2000; ++i, x = T (0))
                        {
                            const double y = double (f.processSample (x));
                            if (! std::isfinite (y))
                            {
                                worst = inf;
                                break;
                            }
                            worst = std::max (worst, std::abs (y));
                        }
                        ASSERT_LT (worst, 1e7) << "type " << type << " fs " << fs << " fc " << fcShare * fs << " q " << q
                                               << " dB " << dB;
                    }
}
} // namespace
} // namespace audiofilter_tests
