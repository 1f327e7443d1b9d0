// The noise filter: its three fits at their end points, the open and closed
// states for loud playing and silence, the hiss cut-off by the four one-pole
// closed form at 44.1 and 96 kHz (the same corner at both), the mains
// notches on a quiet hum, the mono sum of the two channels, and a module
// run.
#include "models/effects/dynamics/noisefilter.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace noisefilter_tests
{
namespace
{

namespace
{
template <typename T>
class NoiseFilterTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (NoiseFilterTest, SampleTypes);

// Peak of the output's last half of `seconds` for a sine of amplitude a.
template <typename T>
double peakOut (ZEPH_NoiseFilter<T>& core, double rate, double hz, double a, double seconds)
{
    const int n = int (seconds * rate);
    double peak = 0.0;
    for (int i = 0; i < n; ++i)
    {
        T v = T (a * std::sin (2.0 * fxsignals::kPi * hz * i / rate));
        core.processMono (v);
        if (i > n / 2)
            peak = std::max (peak, std::abs (double (v)));
    }
    return peak;
}

// Four one-pole stages s = (1 - p) x + p s at f.
double fourPoles (double p, double hz, double rate)
{
    const std::complex<double> z = std::polar (1.0, -2.0 * fxsignals::kPi * hz / rate);
    return std::pow (std::abs ((1.0 - p) / (1.0 - p * z)), 4.0);
}
} // namespace

TEST (NoiseFilter, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("NoiseFilter_circuit", "NoiseFilter_circuit Noise Filter",
                                                 "Noise Filter Circuit", "220913"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<NoiseFilter_circuit> ("NoiseFilter_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters (
        "NoiseFilter_circuit",
        { { "fHiThreshold", -20.0 }, { "fLoThreshold", -20.0 }, { "fAttack", 1.0 }, { "fRelease", 100.0 } });
}

TYPED_TEST (NoiseFilterTest, FitsAtTheirEnds)
{
    using E = NoiseFilterEngine<TypeParam>;
    EXPECT_NEAR (E::cutoffFor (0), 674.864975, 1e-3);
    EXPECT_NEAR (E::cutoffFor (30), 19574.06, 0.05);
    EXPECT_NEAR (E::poleFor (TypeParam (674.864975)), 0.9067, 1e-4);
    EXPECT_NEAR (E::poleFor (TypeParam (19574.06)), 0.0884, 1e-4);
    EXPECT_NEAR (E::dryFor (0), 0.980338454, 1e-7);
    EXPECT_EQ (E::dryFor (-40), TypeParam (0));
    EXPECT_NEAR (E::dryFor (-20), std::pow (10.0, -1.0), 0.03);
}

// Loud playing opens the hiss filter and bypasses 98 % of the notches;
// silence closes it and notches everything, and stays silent.
TYPED_TEST (NoiseFilterTest, OpenWhenLoudClosedInSilence)
{
    using T = TypeParam;
    ZEPH_NoiseFilter<T> core;
    core.prepare (T (44100));
    peakOut (core, 44100.0, 440.0, 0.5, 0.1);
    EXPECT_NEAR (core.getEngine().cutoff, 19574.06, 0.05);
    EXPECT_NEAR (core.getEngine().pole, 0.0884, 1e-4);
    EXPECT_NEAR (core.getEngine().dry, 0.980338454, 1e-6);
    // The notches ring out slowly at Q 20.
    EXPECT_LT (peakOut (core, 44100.0, 440.0, 0.0, 4.0), 1e-5);
    EXPECT_NEAR (core.getEngine().cutoff, 674.864975, 1e-3);
    EXPECT_EQ (core.getEngine().dry, T (0));
}

// A quiet 1 kHz tone (-80 dB, fully closed): the four poles take what their
// closed form says. The fit's pole is taken at the cut-off scaled to 44.1
// kHz, so 96 kHz keeps the corner near the 44.1 kHz one (within 25 %, where
// the fit runs past its low end) instead of 2.2 times as high.
TYPED_TEST (NoiseFilterTest, HissCutoffAtTwoRates)
{
    using T = TypeParam;
    double gains[2] {}, corners[2] {};
    const double rates[2] = { 44100.0, 96000.0 };
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE (rates[k]);
        ZEPH_NoiseFilter<T> core;
        core.prepare (T (rates[k]));
        const double a = 1e-4;
        gains[k] = 20.0 * std::log10 (peakOut (core, rates[k], 1000.0, a, 1.0) / a);
        const double p = NoiseFilterEngine<double>::poleFor (674.864975 * 44100.0 / rates[k]);
        EXPECT_NEAR (core.getEngine().pole, p, 1e-5);
        corners[k] = -std::log (p) * rates[k] / (2.0 * fxsignals::kPi);
        EXPECT_NEAR (gains[k], 20.0 * std::log10 (fourPoles (p, 1000.0, rates[k])), 0.3);
    }
    EXPECT_NEAR (gains[0], -19.7, 0.5);
    EXPECT_NEAR (corners[0], 687.0, 2.0);
    EXPECT_LT (corners[1] / corners[0], 1.25);
    EXPECT_GT (corners[1] / corners[0], 1.0);
}

// A quiet mains hum meets two notches at its frequency at every rate (at
// least 20 dB down, single precision at 96 kHz being the shallowest).
TYPED_TEST (NoiseFilterTest, NotchesQuietHum)
{
    using T = TypeParam;
    for (const double rate : { 22050.0, 44100.0, 96000.0 })
        for (const double hz : { 50.0, 60.0, 120.0 })
        {
            SCOPED_TRACE (rate);
            SCOPED_TRACE (hz);
            ZEPH_NoiseFilter<T> core;
            core.prepare (T (rate));
            EXPECT_LT (peakOut (core, rate, hz, 1e-4, 3.0), 1e-5);
        }
}

// A mono sample is the mean of both channels fed it, bit for bit: from a
// reset, where only one channel runs, through a stereo stretch that sets the
// channels apart, and after a rate change and a reset. A quiet hum keeps the
// notches and the hiss low-pass at work, a loud pluck the open state.
TYPED_TEST (NoiseFilterTest, MonoIsTheMeanOfTheChannels)
{
    using T = TypeParam;
    ZEPH_NoiseFilter<T> mono, pair;
    mono.prepare (T (48000));
    pair.prepare (T (48000));
    int n = 0;
    const auto both = [&] (int count, double a, bool stereoStretch)
    {
        for (int i = 0; i < count; ++i, ++n)
        {
            const double e = a * std::exp (-4.0 * (i % 6000) / 48000.0);
            const T x = T (e * std::sin (2.0 * fxsignals::kPi * 60.0 * n / 48000.0));
            const T other = T (0.5 * e * std::sin (2.0 * fxsignals::kPi * 410.0 * n / 48000.0));
            if (stereoStretch && i < count / 2)
            {
                T l = x, r = other, l2 = x, r2 = other;
                mono.processStereo (l, r);
                pair.processStereo (l2, r2);
                continue;
            }
            T m = x, l = x, r = x;
            mono.processMono (m);
            pair.processStereo (l, r);
            ASSERT_EQ (m, (l + r) * T (0.5)) << "sample " << n;
        }
    };
    for (const double a : { 0.5, 1e-3 })
    {
        SCOPED_TRACE (a);
        both (12000, a, false);
        both (12000, a, true);
        mono.prepare (T (96000));
        pair.prepare (T (96000));
        both (6000, a, false);
        mono.reset();
        pair.reset();
        both (6000, a, false);
    }
}

class NoiseFilterNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (NoiseFilterNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float ((i < in.size() / 2 ? 0.4 : 0.001) * std::sin (2.0 * fxsignals::kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_NoiseFilter<float>> (in, rate, { { "fRelease", 50.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_NoiseFilter<double>> (in, rate, { { "fRelease", 50.0 } });
    expectPlaysAsTheCore (single ("NoiseFilter_circuit"), { "2:fRelease=50" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace noisefilter_tests
