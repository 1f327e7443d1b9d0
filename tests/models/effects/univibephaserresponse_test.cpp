#include "models/effects/modulation/univibephaser.h"
#include "tests/models/effects/fxlinearresponse.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace univibephaserresponse_tests
{
namespace
{

// The UniVibe phaser as heard: with depth 0 the lamp rests at its offset and
// the core is a fixed linear filter whose response is the closed form of the
// input sections and the four coupled all-pass stages; the oscillator's
// period and rising share in samples; the stability of its fixed corners at
// every rate; mono against stereo, float against double and a module run.
namespace
{
using fxresponse::cplx;
constexpr double kPi = 3.141592653589793;

template <typename T>
cplx onePole (const FxOnePoleFilter<T>& f, double w)
{
    const cplx z1 = std::polar (1.0, -w);
    return (double (f.b0) + double (f.b1) * z1) / (1.0 + double (f.a1) * z1);
}

// The pole of a bilinear first-order design at f: (1 - tan w) / (1 + tan w).
double bilinearPole (double f, double fs)
{
    const double t = std::tan (kPi * f / fs);
    return (1.0 - t) / (1.0 + t);
}
} // namespace

// At 8.6 Hz and depth 0 the lamp rests at 1 + 9.8 = 10.8, a stored row: the
// stages take its coefficients c (poles 1 - c), each passing its all-pass
// less 0.05 of its input, after the shelves and the 10 Hz high-pass; the
// dry path takes the raw input.
TEST (UniVibePhaserResponse, HeldLampPlaysTheClosedForm)
{
    const double coefficients[4] = { 0.0036902, 0.085047, 0.15905, 1.0420 };
    for (const double fs : { 44100.0, 96000.0 })
        for (const double mode : { 0.0, 1.0 })
        {
            SCOPED_TRACE (testing::Message() << fs << " Hz, mode " << mode);
            ZEPH_UniVibePhaser<double> core;
            core.setParameter ("fLFORate", 8.6);
            core.setParameter ("fDepth", 0.0);
            core.setParameter ("iMode", mode);
            core.setParameter ("fVolume", 0.8);
            core.prepare (fs);
            double x = 0.0;
            for (int i = 0; i < int (fs); ++i) // the lamp, levels and volume settle
                core.processMono (x = 0.0);
            const auto& ch = core.getChannel();
            EXPECT_NEAR (ch.lampOffset, 10.8, 1e-12);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR (ch.stages[i].coefficient, coefficients[i], 1e-9) << i;

            // The designs at the host rate.
            const double p10 = bilinearPole (10.0, fs);
            EXPECT_NEAR (ch.dcBlock.a1, -p10, 1e-12);
            EXPECT_NEAR (ch.dcBlock.b0, (1.0 + p10) / 2.0, 1e-12);
            EXPECT_NEAR (ch.bassShelf.a1, -bilinearPole (120.0, fs), 1e-12);
            EXPECT_NEAR (ch.lampFilter.a1, -bilinearPole (15.0, fs), 1e-12);
            EXPECT_NEAR (std::abs (onePole (ch.bassShelf, 0.0)), 0.70794576, 1e-7);   // the bass shelf at DC
            EXPECT_NEAR (std::abs (onePole (ch.inputShelf, kPi)), 0.5, 1e-7);         // the treble shelf at Nyquist

            const double dry = mode == 0.0 ? 0.63095737 : 0.0;
            const double wet = mode == 0.0 ? 0.5139187 : 0.6469853;
            for (const double hz : { 40.0, 200.0, 700.0, 2500.0, 9000.0 })
            {
                SCOPED_TRACE (hz);
                const double w = 2.0 * kPi * hz / fs;
                const cplx z1 = std::polar (1.0, -w);
                cplx u = onePole (ch.inputShelf, w) * onePole (ch.bassShelf, w) * onePole (ch.dcBlock, w);
                for (const double c : coefficients)
                {
                    const double p = 1.0 - c;
                    u = u * ((z1 - p) / (1.0 - p * z1) - 0.05);
                }
                const cplx expected = 0.8 * (wet * u + dry);
                const cplx measured = fxresponse::measure (core, fs, hz, 0.25, 0.5, 1.0);
                EXPECT_LT (std::abs (measured - expected), 2e-4 * std::max (1.0, std::abs (expected)));
            }
        }
}

// One cycle lasts fs / rate samples and rises for the symmetry's share of
// it (0.4558 at the defaults, 0.44 at 1 Hz where the oscillator runs
// between 0 and 1).
TEST (UniVibePhaserResponse, OscillatorPeriodAndRisingShare)
{
    struct Case
    {
        double fs, rate, share;
    };
    for (const auto& c : { Case { 48000, 3.5, 0.4557551 }, Case { 44100, 1.0, 0.44 }, Case { 96000, 8.6, 0.36 } })
    {
        SCOPED_TRACE (testing::Message() << c.fs << " Hz, " << c.rate << " Hz");
        ZEPH_UniVibePhaser<float> core;
        core.setParameter ("fLFORate", float (c.rate));
        core.setParameter ("fDepth", c.rate > 8 ? 1.0f : 0.5f);
        core.prepare (float (c.fs));
        long rising = 0, total = 0, risingSoFar = 0, totalSoFar = 0, first = -1, last = -1, cycles = 0;
        bool wasRising = false;
        double lo = 1e9, hi = -1e9;
        const long n = long (c.fs * 12.0 / c.rate);
        for (long i = 0; i < n; ++i)
        {
            float x = 0.0f;
            core.processMono (x);
            const auto& o = core.getChannel().oscillator;
            const bool up = o.step > 0.0f;
            if (up && ! wasRising && i > 8)
            {
                if (first < 0)
                    first = i;
                last = i;
                ++cycles;
                // Whole cycles only.
                total = totalSoFar;
                rising = risingSoFar;
            }
            if (first >= 0)
            {
                ++totalSoFar;
                risingSoFar += up ? 1 : 0;
                lo = std::min (lo, double (o.value));
                hi = std::max (hi, double (o.value));
            }
            wasRising = up;
        }
        ASSERT_GT (cycles, 5);
        const double period = double (last - first) / double (cycles - 1);
        EXPECT_NEAR (period / (c.fs / c.rate), 1.0, 1e-3);
        EXPECT_NEAR (double (rising) / double (total), c.share, 2e-3);
        const auto& o = core.getChannel().oscillator;
        EXPECT_NEAR (lo, o.lower, 1e-3);
        EXPECT_NEAR (hi, o.upper, 1e-3);
    }
}

// Every fixed corner is designed below half the rate, so the four sections
// keep their poles inside the unit circle at every rate (the 15 kHz shelf
// at 22.05 kHz too); the sweep stays finite and bounded.
TEST (UniVibePhaserResponse, StableAtEveryRate)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    for (const double fs : { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 192000.0, 384000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_UniVibePhaser<float> core;
        core.setParameter ("fDepth", 1.0f);
        core.setParameter ("fLFORate", 8.6f);
        core.prepare (float (fs));
        float top = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            float x = uniform (random);
            core.processMono (x);
            ASSERT_TRUE (std::isfinite (x)) << i;
            top = std::max (top, std::abs (x));
        }
        const auto& ch = core.getChannel();
        for (const auto* f : { &ch.inputShelf, &ch.bassShelf, &ch.dcBlock, &ch.lampFilter })
            EXPECT_LT (std::abs (f->a1), 1.0f);
        EXPECT_LT (top, 4.0f);
    }
}

TEST (UniVibePhaserResponse, StereoIsMonoOfTheMeanAndFloatMatchesDouble)
{
    std::mt19937 random (17);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    std::vector<double> l (12000), r (12000);
    for (size_t i = 0; i < l.size(); ++i)
    {
        l[i] = uniform (random);
        r[i] = uniform (random);
    }
    ZEPH_UniVibePhaser<float> stereo, mono;
    stereo.prepare (48000.0f);
    mono.prepare (48000.0f);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    std::vector<double> x (48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = 0.3 * std::sin (2.0 * kPi * 220.0 * double (i) / 48000.0) + 0.1 * std::sin (2.0 * kPi * 1717.0 * double (i) / 48000.0);
    // The oscillator turns at a bound one sample apart where float and
    // double round the crossing differently; the sweeps then differ by a
    // fraction of a sample.
    EXPECT_LT (fxmodelchecks::floatAgainstDouble<ZEPH_UniVibePhaser> (
                   48000.0, { { "fDepth", 0.9 }, { "fLFORate", 5.0 }, { "iMode", 1 } }, x),
               5e-3);
}

class UniVibePhaserNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (UniVibePhaserNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (static_cast<size_t> (0.5 * rate));
    std::mt19937 random (19);
    std::uniform_real_distribution<float> uniform (-0.3f, 0.3f);
    for (auto& v : in)
        v = uniform (random);
    writeInput (in, rate);
    const auto expected = fxmodelchecks::coreOutput<ZEPH_UniVibePhaser<float>> (
        in, rate, { { "fDepth", 0.8 }, { "fLFORate", 6.0 }, { "fVolume", 0.9 } });
    expectPlaysAsTheCore (single ("univibe_phaser_ZEPH_circuit"), { "2:fDepth=0.8", "2:fLFORate=6", "2:fVolume=0.9" },
                          expected, 1e-4, 1.0);
}
} // namespace
} // namespace univibephaserresponse_tests
