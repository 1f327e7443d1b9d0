// The oversampler: the factor each rate gets (down to 1 above 192 kHz, never
// 0), its buffers kept across equal configurations, impulses that read the
// tables back in the order the polyphase sums take them, the up-and-down
// chain's passband, image rejection and latency against the response of
// the tables' prototype filters, silence after a clear, and no allocation
// while running.
#include "models/amps/ampsim/updownresampler.h"
#include "tests/support/alloccount.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace ampsim_resampler_test_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;

TEST (UpDownResampler, FactorByRate)
{
    const struct
    {
        int rate, factor, taps, rateClass;
    } rows[] = {
        { 22050, 4, 6, 0 },  { 32000, 4, 6, 0 },  { 44100, 4, 6, 0 }, { 48000, 4, 6, 1 },
        { 64000, 2, 8, 0 },  { 88200, 2, 6, 2 },  { 96000, 2, 6, 2 }, { 176400, 1, -1, 0 },
        { 192000, 1, -1, 0 }, { 384000, 1, -1, 0 }, { 768000, 1, -1, 0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.rate);
        UpDownResampler up, down;
        int factor = 4;
        up.configure (r.rate, 16, factor);
        EXPECT_EQ (factor, r.factor);
        EXPECT_EQ (up.outputLength(), 16 * r.factor);
        EXPECT_EQ (up.tapsPerPhase(), r.taps);
        int back = -factor;
        down.configure (r.rate, 16, back);
        EXPECT_EQ (back, -r.factor);
        EXPECT_EQ (down.factorMagnitude(), r.factor);
        EXPECT_EQ (down.outputLength(), 16);
        if (r.taps > 0)
        {
            EXPECT_EQ (down.rateClass(), r.rateClass);
        }
        // A block through both comes back with its length.
        std::vector<float> in (16, 0.25f), mid (static_cast<size_t> (up.outputLength())), out (16);
        up.process (in.data(), mid.data());
        down.process (mid.data(), out.data());
        for (float v : out)
            EXPECT_TRUE (std::isfinite (v));
    }

    // Factors without a kernel, and 0, copy.
    for (int asked : { 0, 3, -3, -7 })
    {
        UpDownResampler r;
        int factor = asked;
        r.configure (44100, 8, factor);
        EXPECT_EQ (std::abs (factor), 1) << asked;
        EXPECT_EQ (r.outputLength(), 8);
    }
}

TEST (UpDownResampler, KeepsBuffersAndCopiesAtFactorOne)
{
    UpDownResampler r;
    int factor = 4;
    r.configure (44100, 16, factor);
    const float* history = r.historyStorage();
    factor = 4;
    r.configure (44100, 16, factor);
    EXPECT_EQ (r.historyStorage(), history);

    int one = 4;
    r.configure (192000, 5, one);
    const float in[5] = { 1.0f, -2.0f, 3.0f, 0.5f, 0.0f };
    float out[5] = {};
    r.process (in, out);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out[i], in[i]);
}

// Interpolating, an impulse at input j gives out[F (j + k) + p] = c[p][k];
// decimating, an impulse at input F j + p gives out[j + k] = c[p][k].
TEST (UpDownResampler, ImpulsesReadTheTablesBack)
{
    for (int rate : { 44100, 48000, 96000, 64000 })
        for (int asked : { 4, 2, -2, -4 })
        {
            UpDownResampler r;
            int factor = asked;
            r.configure (rate, 32, factor);
            if (std::abs (factor) != std::abs (asked))
                continue;
            SCOPED_TRACE (::testing::Message() << rate << " Hz, factor " << factor);
            const int F = r.factorMagnitude(), taps = r.tapsPerPhase();
            const float* c = r.coefficients();
            ASSERT_NE (c, nullptr);
            const int inLength = factor > 0 ? 32 : 32 * F;
            for (int p = 0; p < (factor > 0 ? 1 : F); ++p)
            {
                r.clear();
                std::vector<float> in (static_cast<size_t> (inLength), 0.0f), out (static_cast<size_t> (r.outputLength()));
                const int j = 3;
                in[static_cast<size_t> (factor > 0 ? j : F * j + p)] = 1.0f;
                r.process (in.data(), out.data());
                for (int i = 0; i < r.outputLength(); ++i)
                {
                    float expected = 0.0f;
                    if (factor > 0)
                    {
                        const int k = i / F - j, phase = i % F;
                        if (k >= 0 && k < taps)
                            expected = c[phase * taps + k];
                    }
                    else if (i - j >= 0 && i - j < taps)
                        expected = c[p * taps + (i - j)];
                    EXPECT_EQ (out[static_cast<size_t> (i)], expected) << "output " << i << ", phase " << p;
                }
            }
        }
}

// The prototype filters at the high rate: h[p + F k] = c[p][k] for
// interpolation, g[F k + F - 1 - p] = c[p][k] for decimation.
struct Chain
{
    std::vector<double> up, down;
    int F;

    Chain (int rate)
    {
        UpDownResampler u, d;
        int factor = 4;
        u.configure (rate, 1, factor);
        int back = -factor;
        d.configure (rate, 1, back);
        F = factor;
        const int taps = u.tapsPerPhase();
        up.assign (static_cast<size_t> (F * taps), 0.0);
        down.assign (static_cast<size_t> (F * taps), 0.0);
        for (int p = 0; p < F; ++p)
            for (int k = 0; k < taps; ++k)
            {
                up[static_cast<size_t> (p + F * k)] = u.coefficients()[p * taps + k];
                down[static_cast<size_t> (F * k + F - 1 - p)] = d.coefficients()[p * taps + k];
            }
    }

    static cd response (const std::vector<double>& h, double w)
    {
        cd sum = 0.0;
        for (size_t n = 0; n < h.size(); ++n)
            sum += h[n] * std::exp (cd (0.0, -w * static_cast<double> (n)));
        return sum;
    }
};

// The prototypes in series, as the chain reads them at the base rate:
// output i of the decimator sits at high-rate index F i + F - 1.
std::vector<double> chainImpulse (const Chain& chain)
{
    std::vector<double> series (chain.up.size() + chain.down.size() - 1, 0.0);
    for (size_t i = 0; i < chain.up.size(); ++i)
        for (size_t j = 0; j < chain.down.size(); ++j)
            series[i + j] += chain.up[i] * chain.down[j];
    std::vector<double> base;
    for (size_t m = static_cast<size_t> (chain.F - 1); m < series.size(); m += static_cast<size_t> (chain.F))
        base.push_back (series[m]);
    return base;
}

constexpr int analysedBlocks = 392, blockLength = 64;
constexpr int analysed = analysedBlocks * blockLength;

// A frequency near f with a whole number of periods in the analysed span,
// so the correlation below has no leakage.
double onBin (double f, double rate, int n)
{
    return std::round (f * n / rate) * rate / n;
}

// The gain of a sine through interpolation and decimation after it settles.
cd chainResponse (int rate, double f)
{
    UpDownResampler u, d;
    int factor = 4;
    u.configure (rate, blockLength, factor);
    int back = -factor;
    d.configure (rate, blockLength, back);
    std::vector<float> in (blockLength), mid (static_cast<size_t> (u.outputLength())), out (blockLength);
    cd sum = 0.0;
    for (int block = -8; block < analysedBlocks; ++block)
    {
        for (int i = 0; i < blockLength; ++i)
            in[static_cast<size_t> (i)] = static_cast<float> (std::cos (2.0 * pi * f * (block * blockLength + i) / rate));
        u.process (in.data(), mid.data());
        d.process (mid.data(), out.data());
        if (block < 0)
            continue;
        for (int i = 0; i < blockLength; ++i)
            sum += static_cast<double> (out[static_cast<size_t> (i)])
                   * std::exp (cd (0.0, -2.0 * pi * f * (block * blockLength + i) / rate));
    }
    return 2.0 * sum / static_cast<double> (analysed);
}

TEST (UpDownResampler, PassbandImagesAndLatency)
{
    for (int rate : { 44100, 48000, 96000 })
    {
        SCOPED_TRACE (rate);
        const Chain chain (rate);
        const double high = static_cast<double> (rate) * chain.F;
        const std::vector<double> impulse = chainImpulse (chain);
        // The measured chain is the prototypes in series, and flat within a
        // quarter dB to 15 kHz.
        for (double f0 : { 100.0, 1000.0, 5000.0, 10000.0, 15000.0, 18000.0 })
        {
            const double f = onBin (f0, rate, analysed);
            const cd closed = Chain::response (impulse, 2.0 * pi * f / rate);
            const cd got = chainResponse (rate, f);
            EXPECT_LT (std::abs (got - closed), 1e-5) << f;
            if (f <= 15000.0)
            {
                EXPECT_NEAR (20.0 * std::log10 (std::abs (got)), 0.0, 0.25) << f;
            }
        }

        // The interpolator's image of a 1 kHz and a 5 kHz tone at fs - f is
        // the prototype's response there: at least 40 dB down.
        constexpr int imageBlocks = 62, imageLength = 256;
        for (double f0 : { 1000.0, 5000.0 })
        {
            const double f = onBin (f0, rate, imageBlocks * imageLength);
            UpDownResampler u;
            int factor = 4;
            u.configure (rate, imageLength, factor);
            std::vector<float> in (imageLength), out (static_cast<size_t> (u.outputLength()));
            cd image = 0.0, tone = 0.0;
            const double imageF = rate - f;
            for (int block = -2; block < imageBlocks; ++block)
            {
                for (int i = 0; i < imageLength; ++i)
                    in[static_cast<size_t> (i)] = static_cast<float> (std::cos (2.0 * pi * f * (block * imageLength + i) / rate));
                u.process (in.data(), out.data());
                if (block < 0)
                    continue;
                for (size_t i = 0; i < out.size(); ++i)
                {
                    const double t = static_cast<double> (block) * static_cast<double> (out.size()) + static_cast<double> (i);
                    image += static_cast<double> (out[i]) * std::exp (cd (0.0, -2.0 * pi * imageF * t / high));
                    tone += static_cast<double> (out[i]) * std::exp (cd (0.0, -2.0 * pi * f * t / high));
                }
            }
            const double imageDb = 20.0 * std::log10 (std::abs (image) / std::abs (tone));
            const cd hImage = Chain::response (chain.up, 2.0 * pi * imageF / high);
            const cd hTone = Chain::response (chain.up, 2.0 * pi * f / high);
            EXPECT_NEAR (imageDb, 20.0 * std::log10 (std::abs (hImage) / std::abs (hTone)), 0.1) << f;
            EXPECT_LT (imageDb, -40.0) << f;
        }

        // Latency: an impulse comes back at the peak of the series.
        int expectedPeak = 0;
        for (size_t i = 1; i < impulse.size(); ++i)
            if (std::abs (impulse[i]) > std::abs (impulse[static_cast<size_t> (expectedPeak)]))
                expectedPeak = static_cast<int> (i);
        UpDownResampler u, d;
        int factor = 4;
        u.configure (rate, 16, factor);
        int back = -factor;
        d.configure (rate, 16, back);
        std::vector<float> in (16, 0.0f), mid (static_cast<size_t> (u.outputLength())), out (16);
        in[0] = 1.0f;
        u.process (in.data(), mid.data());
        d.process (mid.data(), out.data());
        int peak = 0;
        for (int i = 1; i < 16; ++i)
            if (std::abs (out[static_cast<size_t> (i)]) > std::abs (out[static_cast<size_t> (peak)]))
                peak = i;
        EXPECT_EQ (peak, expectedPeak);
        EXPECT_EQ (peak, chain.F == 4 ? 1 : 3); // base-rate samples
        EXPECT_NEAR (out[static_cast<size_t> (peak)], impulse[static_cast<size_t> (peak)], 1e-6);
    }
}

TEST (UpDownResampler, ClearedGivesSilenceAndRunningNeverAllocates)
{
    UpDownResampler u, d;
    int factor = 4;
    u.configure (48000, 16, factor);
    int back = -factor;
    d.configure (48000, 16, back);
    std::vector<float> in (16, 0.7f), mid (64), out (16);
    u.process (in.data(), mid.data());
    d.process (mid.data(), out.data());
    u.clear();
    d.clear();
    std::fill (in.begin(), in.end(), 0.0f);
    long allocations = 0;
    {
        qvtest::AllocationCount count;
        for (int i = 0; i < 100; ++i)
        {
            u.process (in.data(), mid.data());
            d.process (mid.data(), out.data());
        }
        allocations = qvtest::AllocationCount::allocations();
    }
    for (float v : mid)
        EXPECT_EQ (v, 0.0f);
    for (float v : out)
        EXPECT_EQ (v, 0.0f);
    if (qvtest::AllocationCount::counting())
    {
        EXPECT_EQ (allocations, 0);
    }
}
} // namespace
} // namespace ampsim_resampler_test_tests
