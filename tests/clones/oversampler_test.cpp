#include "clones/oversampler.h"

#include "tests/clones/clonetestsignals.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace oversampler_tests
{
namespace
{
using clonetest::kPi;
using clonetest::toDb;
using cd = std::complex<double>;

template <typename T>
class OversamplerTypes : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (OversamplerTypes, SampleTypes);

std::vector<double> prototype (int factor, uint32_t rate)
{
    const float* h = kvtTG::polyphasePrototype (factor, rate);
    return std::vector<double> (h, h + kvtTG::kPolyphasePrototypeLength);
}

// The high-rate impulse response both resamplers apply: the prototype one
// base sample late, with its last `factor` taps moved to the front.
std::vector<double> rotated (const std::vector<double>& h, int factor)
{
    std::vector<double> r (h.size());
    for (std::size_t m = 0; m < h.size(); ++m)
        r[m] = m < std::size_t (factor) ? h[m + h.size() - std::size_t (factor)] : h[m - std::size_t (factor)];
    return r;
}

cd dtft (const std::vector<double>& h, double theta)
{
    cd acc (0.0, 0.0);
    for (std::size_t m = 0; m < h.size(); ++m)
        acc += h[m] * std::polar (1.0, -theta * double (m));
    return acc;
}

// Up, then down, for a base-rate tone at w rad/sample: the response at every
// alias theta_k = (w + 2 pi k) / F of the zero-stuffed input, each through
// both filters, read at the last of the F samples.
cd polyphaseChain (const std::vector<double>& h, int factor, double upLevel, double downLevel, double w)
{
    cd sum (0.0, 0.0);
    for (int k = 0; k < factor; ++k)
    {
        const double theta = (w + 2.0 * kPi * k) / factor;
        const cd hr = dtft (h, theta);
        sum += hr * hr * std::polar (1.0, (factor - 1) * theta);
    }
    return sum * (upLevel * downLevel / factor);
}

cd classicalResponse (const kvtTG::ClassicalFilter& f, double theta)
{
    const cd z1 = std::polar (1.0, -theta);
    cd h (1.0, 0.0);
    for (int i = 0; i < 4; ++i)
    {
        const auto& k = f.sections[static_cast<size_t> (i)].coefficients;
        h *= (k[0] + k[1] * z1 + k[2] * z1 * z1) / (1.0 + k[3] * z1 + k[4] * z1 * z1);
    }
    return h;
}

// The delay in base samples of a response that turns by `dPhase` over `dw`.
double delayOf (cd a, cd b, double dw)
{
    return -std::arg (b / a) / dw;
}

TYPED_TEST (OversamplerTypes, ConfigurationSettlesModeFactorAndLevels)
{
    using T = TypeParam;
    struct Case
    {
        uint32_t rate, length;
        int32_t requested, mode;
        double up, down;
        uint64_t branch;
    };
    const Case cases[] = {
        { 44100, 16, 1, 1, 5.645835267898598, 1.441614906832298, 4 },
        { 48000, 16, 1, 1, 4.0, 1.0, 4 },
        { 88200, 16, 0, 0, 3.3287852112676055, 1.6886140414696253, 8 },
        { 96000, 16, 0, 0, 3.3287852112676055, 1.6886140414696253, 8 },
        { 96000, 16, 1, 0, 3.3287852112676055, 1.6886140414696253, 8 }, // above 48 kHz: twice at most
        { 176400, 16, 2, 2, 1.5126, 1.53, 0 },
        { 192000, 16, 2, 2, 1.5126, 1.53, 0 },
        { 32000, 16, 1, 2, 4.0, 1.0, 0 },                                 // no table: once, its own levels
        { 64000, 16, 1, 2, 3.3287852112676055, 1.6886140414696253, 0 },
        { 44100, 32, 1, 2, 5.645835267898598, 1.441614906832298, 0 },     // no prototype of that length
        { 44100, 16, 7, 2, 1.5126, 2.321, 0 },                            // unknown mode
        { 48000, 16, 0, 0, 3.3287852112676055, 1.6886140414696253, 8 },
    };
    for (const Case& c : cases)
    {
        kvtTG::PolyphaseUpsampler<T> up;
        kvtTG::PolyphaseDownsampler<T> down;
        up.configure (c.length, c.requested, c.rate);
        down.configure (c.length, c.requested, c.rate);
        EXPECT_EQ (up.mode, c.mode) << c.rate << " " << c.requested;
        EXPECT_EQ (down.mode, c.mode) << c.rate << " " << c.requested;
        EXPECT_EQ (up.levelGain, T (c.up)) << c.rate;
        EXPECT_EQ (down.levelGain, T (c.down)) << c.rate;
        EXPECT_EQ (up.factor(), kvtTG::polyphaseFactor (c.mode));
        if (c.branch > 0)
            for (int p = 0; p < up.factor(); ++p)
            {
                EXPECT_EQ (up.phases[size_t (p)].count, c.branch);
                EXPECT_EQ (down.phases[size_t (p)].count, c.branch);
            }
        // Once: the input times the level, one sample.
        if (up.factor() == 1)
        {
            const auto block = up.process (T (0.5));
            EXPECT_EQ (block.count, 1);
            EXPECT_EQ (block.samples[0], T (0.5) * up.levelGain);
            EXPECT_EQ (block.samples[1], T (0));
            const T s[4] = { T (0.25), T (9), T (9), T (9) };
            EXPECT_EQ (down.process (s), T (0.25) * down.levelGain);
        }
    }
}

TYPED_TEST (OversamplerTypes, ImpulsesMeetTheBranchesLastCoefficientFirst)
{
    using T = TypeParam;
    for (uint32_t rate : { 44100u, 96000u })
    {
        kvtTG::PolyphaseUpsampler<T> up;
        kvtTG::PolyphaseDownsampler<T> down;
        const int32_t mode = rate == 44100 ? 1 : 0;
        up.configure (16, mode, rate);
        down.configure (16, mode, rate);
        const int F = up.factor();
        const int branch = 16 / F;
        const std::vector<double> h = prototype (F, rate);

        // Call 0 gives each output o the last coefficient of its branch,
        // h[o + 16 - F]; call j gives h[o + F (j - 1)]; then nothing.
        for (int call = 0; call < branch + 2; ++call)
        {
            const auto block = up.process (call == 0 ? T (1) : T (0));
            ASSERT_EQ (block.count, F);
            for (int o = 0; o < F; ++o)
            {
                double expected = 0.0;
                if (call == 0)
                    expected = h[size_t (o + 16 - F)];
                else if (call <= branch - 1)
                    expected = h[size_t (o + F * (call - 1))];
                EXPECT_EQ (block.samples[size_t (o)], T (expected) * up.levelGain) << rate << " call " << call << " out " << o;
            }
        }

        // An impulse in slot k (0 the earliest) reaches phase k, which holds
        // h[(F - 1 - k) + F i]: newest with its last coefficient again.
        for (int k = 0; k < F; ++k)
        {
            kvtTG::PolyphaseDownsampler<T> d = down;
            d.configure (16, mode, rate);
            for (int call = 0; call < branch + 1; ++call)
            {
                T s[4] = {};
                if (call == 0)
                    s[k] = T (1);
                const size_t first = size_t (F - 1 - k);
                double expected = 0.0;
                if (call == 0)
                    expected = h[first + size_t (16 - F)];
                else if (call <= branch - 1)
                    expected = h[first + size_t (F * (call - 1))];
                EXPECT_EQ (d.process (s), T (expected) * d.levelGain) << rate << " slot " << k << " call " << call;
            }
        }
    }

    // The split itself: phase j takes h[(P - 1 - j) + i P].
    std::vector<double> ramp (16);
    for (int i = 0; i < 16; ++i)
        ramp[size_t (i)] = i;
    std::array<std::array<double, 16>, 4> phases {};
    kvtTG::splitPolyphase (ramp.data(), 16, 4, phases);
    EXPECT_EQ (phases[3][0], 0.0);
    EXPECT_EQ (phases[3][1], 4.0);
    EXPECT_EQ (phases[0][0], 3.0);
    EXPECT_EQ (phases[0][3], 15.0);
    EXPECT_EQ (phases[1][2], 10.0);
}

// The whole polyphase path, up and straight down again, against its closed
// form (every alias of the zero-stuffed tone through both rotated filters),
// in magnitude and phase; the images of the upsampled stream against the
// rotated filter's response there.
TYPED_TEST (OversamplerTypes, PolyphaseChainMatchesItsClosedForm)
{
    using T = TypeParam;
    const double tolerance = std::is_same_v<T, float> ? 1e-5 : 1e-12;
    for (uint32_t rate : { 44100u, 48000u, 88200u })
    {
        kvtTG::PolyphaseUpsampler<T> up;
        kvtTG::PolyphaseDownsampler<T> down;
        const int32_t mode = rate < 88200 ? 1 : 0;
        up.configure (16, mode, rate);
        down.configure (16, mode, rate);
        const int F = up.factor();
        const std::vector<double> hr = rotated (prototype (F, rate), F);
        const double fs = rate;

        double worstDb = 1e9, bestDb = -1e9;
        for (double f : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 20000.0 })
        {
            const double w = 2.0 * kPi * f / fs;
            const cd measured = clonetest::toneGain ([&] (double x) {
                const auto block = up.process (T (x));
                return down.process (block.samples.data());
            }, f, fs, 200, int (rate / 10) * 10);
            const cd expected = polyphaseChain (hr, F, double (up.levelGain), double (down.levelGain), w);
            EXPECT_NEAR (std::abs (measured - expected), 0.0, tolerance * std::abs (expected)) << rate << " " << f;
            if (f <= 15000.0)
            {
                worstDb = std::min (worstDb, toDb (std::abs (expected)));
                bestDb = std::max (bestDb, toDb (std::abs (expected)));
            }
        }
        const double dw = 2.0 * kPi * 10.0 / fs;
        const double w1k = 2.0 * kPi * 1000.0 / fs;
        const double delay = delayOf (polyphaseChain (hr, F, 1, 1, w1k), polyphaseChain (hr, F, 1, 1, w1k + dw), dw);
        std::printf ("polyphase x%d at %u Hz: gain %.2f .. %.2f dB up to 15 kHz, delay %.3f samples at 1 kHz\n", F, rate,
                     worstDb, bestDb, delay);

        // The upsampled stream of a 1 kHz tone: base and images at the
        // rotated filter's response, each a quarter (1 / F) of the tone.
        kvtTG::PolyphaseUpsampler<T> u2;
        u2.configure (16, mode, rate);
        std::vector<double> stream;
        const int settle = 64, count = int (rate / 10);
        for (int n = 0; n < settle + count; ++n)
        {
            const auto block = u2.process (T (std::cos (2.0 * kPi * 1000.0 * n / fs)));
            if (n >= settle)
                for (int o = 0; o < F; ++o)
                    stream.push_back (double (block.samples[size_t (o)]));
        }
        const double high = fs * F;
        const double base = std::abs (clonetest::componentAt (stream, 1000.0, high));
        EXPECT_NEAR (base, double (u2.levelGain) * std::abs (dtft (hr, 2.0 * kPi * 1000.0 / high)) / F, 1e-4);
        double rejection = -1e9;
        for (double image : { fs - 1000.0, fs + 1000.0 })
        {
            const double level = std::abs (clonetest::componentAt (stream, image, high));
            EXPECT_NEAR (level, double (u2.levelGain) * std::abs (dtft (hr, 2.0 * kPi * image / high)) / F, 1e-4) << image;
            rejection = std::max (rejection, toDb (level / base));
        }
        std::printf ("polyphase x%d at %u Hz: first images of 1 kHz %.1f dB below it\n", F, rate, -rejection);
        EXPECT_LT (rejection, -20.0);
    }
}

// The IIR path: both elliptic filters at four times the rate; up and down
// again matches the closed form (every alias through both filters, read at
// the first sample of each group), stays flat within the two ripples and
// keeps the images of the upsampled stream 100 dB down.
TYPED_TEST (OversamplerTypes, IirOversamplerIsFlatRejectsImagesAndHasItsDelay)
{
    using T = TypeParam;
    for (double fs : { 44100.0, 48000.0 })
    {
        kvtTG::Oversampler<T> os;
        os.prepare (T (fs), 4);
        ASSERT_EQ (os.factor, 4);
        ASSERT_EQ (os.upFilter.sampleRate, 4.0 * fs);
        const kvtTG::ClassicalFilter reference = os.upFilter;
        auto chain = [&] (double w) {
            cd sum (0.0, 0.0);
            for (int k = 0; k < 4; ++k)
            {
                const cd h = classicalResponse (reference, (w + 2.0 * kPi * k) / 4.0);
                sum += h * h;
            }
            return sum;
        };

        double buffer[4];
        for (double f : { 20.0, 1000.0, 10000.0, 18000.0, 19000.0, 20000.0 })
        {
            os.prepare (T (fs), 4);
            const cd measured = clonetest::toneGain ([&] (double x) {
                os.upsample (T (x), buffer);
                return os.downsample (buffer);
            }, f, fs, 20000, int (fs / 10) * (f == 20.0 ? 10 : 1));
            const cd expected = chain (2.0 * kPi * f / fs);
            EXPECT_NEAR (std::abs (measured - expected), 0.0, 1e-6) << f;
            // Up to 18 kHz the aliases are far enough down: the two ripples
            // alone, 0 to +0.2 dB. Above, the alias at fs - f is still in the
            // transition band.
            const double db = toDb (std::abs (measured));
            if (f <= 18000.0)
            {
                EXPECT_GE (db, -1e-3) << f;
                EXPECT_LE (db, 0.2 + 1e-3) << f;
            }
        }
        const double w = 2.0 * kPi * 1000.0 / fs, dw = 2.0 * kPi * 10.0 / fs;
        std::printf ("IIR x4 at %.0f Hz: delay %.3f samples at 1 kHz\n", fs, delayOf (chain (w), chain (w + dw), dw));

        os.prepare (T (fs), 4);
        std::vector<double> stream;
        const int settle = 20000, count = int (fs / 10);
        for (int n = 0; n < settle + count; ++n)
        {
            os.upsample (T (std::cos (2.0 * kPi * 1000.0 * n / fs)), buffer);
            if (n >= settle)
                stream.insert (stream.end(), buffer, buffer + 4);
        }
        const double base = std::abs (clonetest::componentAt (stream, 1000.0, 4.0 * fs));
        EXPECT_NEAR (toDb (base), 0.0, 0.11);
        for (double image : { fs - 1000.0, fs + 1000.0, 2.0 * fs - 1000.0 })
            EXPECT_LE (toDb (std::abs (clonetest::componentAt (stream, image, 4.0 * fs)) / base), -99.8) << image;
    }
}
} // namespace
} // namespace oversampler_tests
