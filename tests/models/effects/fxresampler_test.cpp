#include "models/effects/core/fxresampler.h"
#include "tests/support/alloccount.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace fxresampler_tests
{
namespace
{

namespace
{
constexpr double pi = 3.141592653589793;

template <typename T>
FxResampler<T> configured (double from, double to)
{
    FxResamplerSettings<T> s;
    s.fromRate.set (static_cast<T> (from));
    s.toRate.set (static_cast<T> (to));
    FxResampler<T> r;
    r.configure (s);
    return r;
}

// The phase sums of the coefficient sets, as listed with them.
struct SetSums
{
    double up[4];
    double down[4];
    int phases;
};

// Host rate to internal rate, with the sums of its up and down sets.
struct Pair
{
    double from, to;
    SetSums sums;
};

const Pair pairs[] = {
    { 44100, 88200, { { 1.014558156, 1.00823225 }, { 0.5044187549, 0.5075812451 }, 2 } },              // A, C
    { 48000, 96000, { { 1.01516249, 1.00883751 }, { 0.5044187549, 0.5075812451 }, 2 } },               // B, C
    { 88200, 176400, { { 0.9975973582, 0.9975973582 }, { 0.4987986791, 0.4987986791 }, 2 } },          // D, E
    { 96000, 192000, { { 0.9975973582, 0.9975973582 }, { 0.4987986791, 0.4987986791 }, 2 } },          // D, E
    { 44100, 176400, { { 0.9835249965, 0.997204567, 1.004911427, 0.9912318562 },
                       { 0.2478079641, 0.2512278567, 0.2493011417, 0.2458812491 }, 4 } },              // F, G
    { 48000, 192000, { { 0.986635818, 0.9949948406, 1.001404445, 0.9930454226 },
                       { 0.2482613556, 0.2503511113, 0.2487487101, 0.2466589545 }, 4 } },              // H, I
};

// The gain of a linear stage through the converter: the sum over the phases
// of up sum times down sum.
double linearGain (const SetSums& s)
{
    double g = 0.0;
    for (int i = 0; i < s.phases; ++i)
        g += s.up[i] * s.down[i];
    return g;
}

// The magnitude spectrum of x (a power-of-two length), rectangular window.
std::vector<double> spectrum (const std::vector<double>& x)
{
    int order = 0;
    while ((std::size_t (1) << order) < x.size())
        ++order;
    juce::dsp::FFT fft (order);
    std::vector<float> buf (2 * x.size(), 0.0f);
    for (std::size_t i = 0; i < x.size(); ++i)
        buf[i] = static_cast<float> (x[i]);
    fft.performFrequencyOnlyForwardTransform (buf.data());
    std::vector<double> mag (x.size() / 2);
    for (std::size_t i = 0; i < mag.size(); ++i)
        mag[i] = buf[i];
    return mag;
}

template <typename T>
class Resampler : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (Resampler, SampleTypes);

TYPED_TEST (Resampler, EqualRatesRunTheStageOnce)
{
    using T = TypeParam;
    auto r = configured<T> (44100, 44100);
    ASSERT_EQ (r.phases(), 1u);
    int runs = 0;
    auto stage = [&] (T u) { ++runs; return u * u * T (3) - u; };
    const T out = r.process (T (0.3), stage);
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (out, stage (T (0.3)));
}

TYPED_TEST (Resampler, FeedsEachPhaseItsUpSumInOrderAndWeightsByTheDownSums)
{
    using T = TypeParam;
    const T tol = std::is_same_v<T, float> ? T (1e-6) : T (1e-9);
    for (const auto& p : pairs)
    {
        auto r = configured<T> (p.from, p.to);
        ASSERT_EQ (r.phases(), std::size_t (p.sums.phases)) << p.from << " -> " << p.to;
        std::vector<T> seen;
        const T out = r.process (T (1), [&] (T u) { seen.push_back (u); return u * u; });
        ASSERT_EQ (seen.size(), std::size_t (p.sums.phases));
        double expected = 0.0;
        for (int i = 0; i < p.sums.phases; ++i)
        {
            EXPECT_NEAR (seen[std::size_t (i)], p.sums.up[i], tol) << p.from << " phase " << i;
            expected += p.sums.up[i] * p.sums.up[i] * p.sums.down[i];
        }
        EXPECT_NEAR (out, expected, tol) << p.from << " -> " << p.to;
    }
}

// The stage keeps its state from phase to phase, so a filter designed for
// the internal rate has its corner where it was designed: a one-pole
// low-pass at 2 kHz for 176.4 kHz, played at 44.1 kHz, is 3 dB down there.
TYPED_TEST (Resampler, StageStateCarriesOverFromPhaseToPhase)
{
    using T = TypeParam;
    auto r = configured<T> (44100, 176400);
    const double a = std::exp (-2.0 * pi * 2000.0 / 176400.0);
    double z = 0.0;
    auto lowpass = [&] (T u) { z = (1.0 - a) * double (u) + a * z; return static_cast<T> (z); };
    const double gain = linearGain (pairs[4].sums);
    const int n = 44100;
    double re = 0.0, im = 0.0;
    for (int i = 0; i < 2 * n; ++i)
    {
        const double y = double (r.process (static_cast<T> (std::sin (2.0 * pi * 2000.0 * i / 44100.0)), lowpass));
        if (i >= n)
        {
            re += y * std::cos (2.0 * pi * 2000.0 * i / 44100.0);
            im += y * std::sin (2.0 * pi * 2000.0 * i / 44100.0);
        }
    }
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / n;
    // The one-pole's own response at its corner, slightly above -3 dB.
    const double w = 2.0 * pi * 2000.0 / 176400.0;
    const double expected = (1.0 - a) / std::abs (std::complex<double> (1.0 - a * std::cos (w), a * std::sin (w)));
    EXPECT_NEAR (20.0 * std::log10 (amplitude / gain), 20.0 * std::log10 (expected), 0.2);
}

// Passband gain and round trip: through a linear stage a sine comes back at
// the same frequency with the amplitude the phase sums give, flat up to the
// top of the band, with nothing else in its spectrum (no images, no
// aliases) and no delay.
TYPED_TEST (Resampler, LinearStageGainIsFlatWithoutImagesAliasesOrLatency)
{
    using T = TypeParam;
    const std::size_t n = 8192;
    for (const auto& p : pairs)
    {
        const double gain = linearGain (p.sums);
        EXPECT_LT (std::abs (20.0 * std::log10 (gain)), 0.25) << p.from;
        for (const int bin : { 19, 371, 1901, 3701 }) // up to 0.45 of the host rate
        {
            auto r = configured<T> (p.from, p.to);
            std::vector<double> in (n), out (n);
            for (std::size_t i = 0; i < n; ++i)
            {
                in[i] = 0.5 * std::sin (2.0 * pi * bin * double (i) / double (n));
                out[i] = double (r.process (static_cast<T> (in[i]), [] (T u) { return u; }));
            }
            const auto mi = spectrum (in);
            const auto mo = spectrum (out);
            EXPECT_NEAR (mo[std::size_t (bin)] / mi[std::size_t (bin)], gain, 1e-5) << p.from << " bin " << bin;
            double spurious = 0.0;
            for (std::size_t k = 1; k < mo.size(); ++k)
                if (k != std::size_t (bin))
                    spurious = std::max (spurious, mo[k]);
            EXPECT_LT (20.0 * std::log10 (spurious / mo[std::size_t (bin)] + 1e-300), -100.0) << p.from << " bin " << bin;
        }
        // An impulse comes out at once and only then.
        auto r = configured<T> (p.from, p.to);
        EXPECT_NEAR (double (r.process (T (1), [] (T u) { return u; })), gain, 1e-6);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (r.process (T (0), [] (T u) { return u; }), T (0));
    }
}

TEST (ResamplerRates, InternalRateRule)
{
    struct Case
    {
        double host;
        unsigned factor;
        double internal;
        std::size_t phases;
    };
    const Case cases[] = {
        { 44100, 4, 176400, 4 }, { 48000, 4, 192000, 4 }, { 88200, 4, 176400, 2 }, { 96000, 4, 192000, 2 },
        { 176400, 4, 176400, 1 }, { 192000, 4, 192000, 1 }, { 44100, 2, 88200, 2 }, { 48000, 2, 96000, 2 },
        { 88200, 2, 176400, 2 }, { 96000, 2, 192000, 2 }, { 176400, 2, 176400, 1 }, { 192000, 2, 192000, 1 },
        // No banks for these pairs: the stage runs at the host rate.
        { 32000, 4, 32000, 1 }, { 22050, 4, 22050, 1 }, { 22050, 2, 22050, 1 }, { 64000, 4, 64000, 1 },
        { 11025, 4, 11025, 1 }, { 16000, 2, 16000, 1 }, { 24000, 4, 24000, 1 }, { 384000, 4, 384000, 1 },
        { 352800, 2, 352800, 1 },
    };
    for (const auto& c : cases)
    {
        const double internal = fxInternalRate (c.host, c.factor);
        EXPECT_EQ (internal, c.internal) << c.host << " x" << c.factor;
        EXPECT_EQ (configured<float> (c.host, internal).phases(), c.phases) << c.host << " x" << c.factor;
        EXPECT_EQ (configured<double> (c.host, internal).phases(), c.phases) << c.host << " x" << c.factor;
    }
    EXPECT_TRUE (FxResampler<double>::hasCoefficients (44100, 176400));
    EXPECT_TRUE (FxResampler<double>::hasCoefficients (48000, 48000));
    EXPECT_FALSE (FxResampler<double>::hasCoefficients (32000, 128000));
    EXPECT_FALSE (FxResampler<double>::hasCoefficients (44100, 192000));
}

// Where the converter has no banks, configuring the pair anyway passes the
// stage through rather than silencing it; hostile rates do the same.
TYPED_TEST (Resampler, PairsWithoutBanksPassTheStageThrough)
{
    using T = TypeParam;
    const double inf = std::numeric_limits<double>::infinity();
    const double pairsWithout[][2] = { { 32000, 128000 }, { 44100, 192000 }, { 0, 0 }, { -44100, -88200 },
                                       { std::nan (""), 88200 }, { inf, 88200 }, { 1e30, 2e30 } };
    for (const auto& p : pairsWithout)
    {
        auto r = configured<T> (p[0], p[1]);
        EXPECT_EQ (r.phases(), 1u) << p[0];
        EXPECT_EQ (r.process (T (0.25), [] (T u) { return u * T (2); }), T (0.5)) << p[0];
    }
}

// Every host rate a model plays at, with both oversampling factors: the
// stage gives finite, audible output.
TYPED_TEST (Resampler, EveryHostRatePlays)
{
    using T = TypeParam;
    const double base[] = { 22050, 32000, 44100, 48000, 88200, 96000, 192000 };
    for (const double b : base)
        for (const double host : { b / 2, b, b * 2 })
            for (const unsigned factor : { 2u, 4u })
            {
                const double internal = fxInternalRate (host, factor);
                auto r = configured<T> (host, internal);
                ASSERT_GE (r.phases(), 1u);
                // A one-pole low-pass at 5 kHz for the stage's rate, then a
                // soft clip.
                const double a = std::exp (-2.0 * pi * 5000.0 / internal);
                double z = 0.0;
                auto stage = [&] (T u) { z = (1.0 - a) * double (u) + a * z; return static_cast<T> (std::tanh (2.0 * z)); };
                double energy = 0.0;
                bool finite = true;
                const int n = 4096;
                for (int i = 0; i < n; ++i)
                {
                    const T y = r.process (static_cast<T> (0.8 * std::sin (2.0 * pi * 440.0 * i / host)), stage);
                    finite = finite && std::isfinite (y);
                    energy += double (y) * double (y);
                }
                EXPECT_TRUE (finite) << host << " x" << factor;
                EXPECT_GT (std::sqrt (energy / n), 0.3) << host << " x" << factor;
            }
}

TYPED_TEST (Resampler, ConfiguringAndProcessingNeverAllocate)
{
    using T = TypeParam;
    FxResampler<T> r;
    FxResamplerSettings<T> s;
    T sink = T (0);
    {
        qvtest::AllocationCount count;
        for (const double host : { 44100.0, 48000.0, 96000.0, 32000.0, 192000.0, 44100.0 })
        {
            s.fromRate.set (static_cast<T> (host));
            s.toRate.set (static_cast<T> (fxInternalRate (host, 4)));
            r.configure (s);
            for (int i = 0; i < 64; ++i)
                sink += r.process (static_cast<T> (i) * T (0.01), [] (T u) { return u; });
            FxResampler<T> moved = std::move (r);
            r = moved;
        }
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (qvtest::AllocationCount::allocations(), 0);
        }
    }
    EXPECT_TRUE (std::isfinite (sink));
    EXPECT_FALSE (s.fromRate.changed);
    EXPECT_FALSE (s.toRate.changed);
    EXPECT_EQ (s.toRate.applied, T (176400));
}

TEST (ResamplerBanks, FloatBanksAreTheDoubleBanksRounded)
{
    for (const auto& p : pairs)
    {
        const auto f = configured<float> (p.from, p.to);
        const auto d = configured<double> (p.from, p.to);
        ASSERT_EQ (f.upBank.taps, d.upBank.taps);
        EXPECT_EQ (f.upBank.taps, p.sums.phases == 4 || p.from >= 88200 ? 6u : 8u);
        for (std::size_t i = 0; i < d.phases(); ++i)
            for (std::size_t j = 0; j < d.upBank.taps; ++j)
            {
                EXPECT_EQ (f.upBank.coefficients[i][j], static_cast<float> (d.upBank.coefficients[i][j]));
                EXPECT_EQ (f.downBank.coefficients[i][j], static_cast<float> (d.downBank.coefficients[i][j]));
            }
    }
    // The down set of the base rates is the up set of 48 kHz halved, its
    // phases swapped.
    const auto b = configured<double> (48000, 96000);
    for (std::size_t j = 0; j < 8; ++j)
    {
        EXPECT_NEAR (b.downBank.coefficients[0][j], b.upBank.coefficients[1][j] / 2, 1e-10);
        EXPECT_NEAR (b.downBank.coefficients[1][j], b.upBank.coefficients[0][j] / 2, 1e-10);
    }
}
} // namespace
} // namespace
} // namespace fxresampler_tests
