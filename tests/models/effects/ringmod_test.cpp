// The ring modulator: the carrier's pitch at every rate (2 fRate Hz), the
// dry path's converter gain, the carrier's shapes, tone at once against the
// mix glide, negative and huge rates, the mono sum and a module run.
#include "models/effects/modulation/ringmod.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ringmod_tests
{
namespace
{

namespace
{
template <typename T>
class RingmodTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (RingmodTest, SampleTypes);

// A core at `rate` with the knobs set, past the mix glide of construction.
template <typename T>
void settle (ZEPH_GonkRingmod<T>& core, double rate, double fRate, double mix, double tone)
{
    core.setParameter ("fRate", T (fRate));
    core.setParameter ("fMix", T (mix));
    core.setParameter ("fTone", T (tone));
    core.prepare (T (rate));
    fxsignals::settle (core, std::size_t (rate * 0.8));
}
} // namespace

TEST (Ringmod, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("GonkRingmod_circuit", "GonkRingmod_circuit Zadizurazu RingMod",
                                                 "Zadizurazu RingMod Circuit", "220816"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<GonkRingmod_circuit> ("GonkRingmod_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("GonkRingmod_circuit",
                                                     { { "fRate", 500.0 }, { "fMix", 0.5 }, { "fTone", 0.5 } });
}

// A DC input at full mix plays the carrier itself: its fundamental is
// 2 fRate Hz at every rate, oversampled four times, twice or not at all.
TYPED_TEST (RingmodTest, CarrierIsTwiceTheRateAtEveryRate)
{
    using T = TypeParam;
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        ZEPH_GonkRingmod<T> core;
        settle (core, rate, 300.0, 1.0, 0.0);
        const std::vector<double> dc (std::size_t (rate * 0.5), 0.5);
        const auto y = fxsignals::runMono (core, dc);
        const double f = fxsignals::peakFrequency (y, y.size() / 4, y.size() / 2, rate, 100.0, 2000.0);
        EXPECT_NEAR (f, 600.0, 1.0);
    }
}

// With the mix at 0 the output is the input times the sum over the
// converter's phases of up-tap sum times down-tap sum; exactly the input
// where the loop is not oversampled.
TYPED_TEST (RingmodTest, DryPathCarriesTheConverterGain)
{
    using T = TypeParam;
    const double up44[4] = { 0.983525, 0.997205, 1.004911, 0.991232 };
    const double down44[4] = { 0.247808, 0.251228, 0.249301, 0.245881 };
    const double up48[4] = { 0.986636, 0.994995, 1.001404, 0.993045 };
    const double down48[4] = { 0.248261, 0.250351, 0.248749, 0.246659 };
    double g44 = 0.0, g48 = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        g44 += up44[i] * down44[i];
        g48 += up48[i] * down48[i];
    }
    const struct
    {
        double rate, gain, tolerance;
    } rows[] = { { 44100.0, g44, 1e-5 }, { 48000.0, g48, 1e-5 }, { 192000.0, 1.0, 0.0 }, { 176400.0, 1.0, 0.0 } };
    EXPECT_NEAR (g44, 0.9885, 1e-4);
    EXPECT_NEAR (g48, 0.9881, 1e-4);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        ZEPH_GonkRingmod<T> core;
        settle (core, row.rate, 500.0, 0.0, 0.5);
        const auto x = fxsignals::sine (440.0, row.rate, 256, 0.5);
        const auto y = fxsignals::runMono (core, x);
        for (std::size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], static_cast<double> (static_cast<T> (x[i])) * row.gain,
                         row.tolerance + 4.0 * double (std::numeric_limits<T>::epsilon()))
                << i;
    }
}

// At tone 1 the carrier is exactly 0 or 1; at tone 0 a smooth wave within
// [0, 1] that reaches both ends.
TYPED_TEST (RingmodTest, CarrierShapes)
{
    using T = TypeParam;
    T lo = T (1), hi = T (0);
    for (int i = -1000; i <= 1000; ++i)
    {
        const T phase = T (i) / T (1000);
        const T square = GonkRingmodChannel<T>::carrier (phase, T (1));
        ASSERT_TRUE (square == T (0) || square == T (1)) << phase;
        const T smooth = GonkRingmodChannel<T>::carrier (phase, T (0));
        ASSERT_GE (smooth, T (0));
        ASSERT_LE (smooth, T (1));
        lo = std::min (lo, smooth);
        hi = std::max (hi, smooth);
    }
    EXPECT_EQ (lo, T (0));
    EXPECT_EQ (hi, T (1));
}

// fTone lands at the next control tick (and moves the low-pass corner with
// it); fMix glides over ceil (44100 0.125 / 4) = 1379 ticks.
TYPED_TEST (RingmodTest, ToneAtOnceMixGlides)
{
    using T = TypeParam;
    ZEPH_GonkRingmod<T> core;
    settle (core, 44100.0, 500.0, 0.5, 0.5);
    core.setParameter ("fTone", T (1));
    core.setParameter ("fMix", T (1));
    fxsignals::settle (core, 4);
    EXPECT_EQ (core.getChannel().tone, T (1));
    EXPECT_EQ (core.getSettings().lowpass.frequency.applied, T (14000));
    EXPECT_GT (core.getChannel().mix, T (0.5));
    EXPECT_LT (core.getChannel().mix, T (0.51));
    int ticks = 1;
    while (core.getSettings().mix.moving && ticks < 5000)
    {
        fxsignals::settle (core, 4);
        ++ticks;
    }
    EXPECT_EQ (ticks, 1379);
    EXPECT_EQ (core.getChannel().mix, T (1));
}

// A negative rate plays the carrier of its magnitude; a huge one keeps the
// phase in (-1, 1] and the output finite.
TYPED_TEST (RingmodTest, NegativeAndHugeRatesStayBounded)
{
    using T = TypeParam;
    const auto x = fxsignals::sine (220.0, 48000.0, 4800, 0.5);
    ZEPH_GonkRingmod<T> positive, negative;
    settle (positive, 48000.0, 300.0, 1.0, 0.3);
    settle (negative, 48000.0, -300.0, 1.0, 0.3);
    EXPECT_EQ (fxsignals::runMono (negative, x), fxsignals::runMono (positive, x));

    for (double rate : { -1e30, 1e30, 1e9, -7.5e4 })
    {
        SCOPED_TRACE (rate);
        ZEPH_GonkRingmod<T> core;
        settle (core, 48000.0, rate, 1.0, 0.5);
        EXPECT_GE (core.getChannel().increment, T (0));
        EXPECT_LT (core.getChannel().increment, T (1));
        for (double v : fxsignals::runMono (core, x))
        {
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_GT (core.getChannel().phase, T (-1));
            ASSERT_LE (core.getChannel().phase, T (1));
        }
    }
}

TYPED_TEST (RingmodTest, StereoIsTheMonoOfTheAverage)
{
    using T = TypeParam;
    ZEPH_GonkRingmod<T> stereo, mono;
    settle (stereo, 44100.0, 700.0, 0.7, 0.3);
    settle (mono, 44100.0, 700.0, 0.7, 0.3);
    const auto l = fxsignals::sine (330.0, 44100.0, 4000, 0.4);
    const auto r = fxsignals::sine (523.0, 44100.0, 4000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);
}

class RingmodNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (RingmodNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.4 * std::sin (2.0 * fxsignals::kPi * 196.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_GonkRingmod<float>> (in, rate, { { "fRate", 250.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_GonkRingmod<double>> (in, rate, { { "fRate", 250.0 } });
    expectPlaysAsTheCore (single ("GonkRingmod_circuit"), { "2:fRate=250" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace ringmod_tests
