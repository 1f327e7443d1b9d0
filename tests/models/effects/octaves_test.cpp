// The octaves (down) model: the partials at f/2 and f/4, the dry path exact
// at mix 0, silence with both levels at 0, unclamped levels, names it does
// not know, the mono sum (an opposite pair feeds silence) and a module run.
#include "models/effects/pitch/octaves.h"
#include "tests/models/effects/fxmodelchecks.h"
#include "tests/models/effects/octavevoicechecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace octaves_tests
{
namespace
{

namespace
{
template <typename T>
class OctavesTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (OctavesTest, SampleTypes);

template <typename T>
void setKnobs (ZEPH_Octaves<T>& core, double a, double b, double mix)
{
    core.setParameter ("fOct1", T (a));
    core.setParameter ("fOct2", T (b));
    core.setParameter ("fMix", T (mix));
}
} // namespace

TEST (Octaves, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("Octaves_circuit", "Octaves_circuit Octaves Effect", "Octaves Circuit",
                                                 "220709"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<Octaves_circuit> ("Octaves_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("Octaves_circuit",
                                                     { { "fOct1", 0.5 }, { "fOct2", 0.5 }, { "fMix", 0.5 } });
}

// Each voice alone at full mix puts its partial at f/2 or f/4 (within the
// shifter's 1 %), well above what is left at f.
TYPED_TEST (OctavesTest, VoicesAtHalfAndAQuarterOfTheInput)
{
    octavechecks::expectVoicesAtTheirRatios<ZEPH_Octaves<TypeParam>> ("fOct1", "fOct2", 880.0, 0.8, 0.3, 0.45, 0.5, 0.25,
                                                                    10.0);
}

// Mix 0 passes the input bit for bit whatever the levels; mix 1 with both
// levels at 0 is silent; levels of 2 and -1 are taken as they are and
// a name of the octaves-up model changes nothing.
TYPED_TEST (OctavesTest, MixEndsAndUnclampedLevels)
{
    using T = TypeParam;
    // A new rate lands every glide at once.
    constexpr double rate = 48000.0;
    const auto x = fxsignals::sine (330.0, rate, 8000, 0.5);

    ZEPH_Octaves<T> dry;
    setKnobs (dry, 2.0, -1.0, 0.0);
    dry.prepare (T (rate));
    fxsignals::settle (dry, 4);
    EXPECT_EQ (dry.getEngine().gainA, T (2));
    EXPECT_EQ (dry.getEngine().gainB, T (-1));
    const auto y = fxsignals::runMono (dry, x);
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (y[i], double (T (x[i]))) << i;

    ZEPH_Octaves<T> mute;
    setKnobs (mute, 0.0, 0.0, 1.0);
    mute.prepare (T (rate));
    fxsignals::settle (mute, 4);
    for (double v : fxsignals::runMono (mute, x))
        ASSERT_LE (std::abs (v), 1e-7);

    mute.setParameter ("fWidth", T (0.9));
    mute.setParameter ("fOctaveA", T (0.9));
    const auto& s = mute.getSettings();
    EXPECT_FALSE (s.levelA.moving || s.levelB.moving || s.mix.moving);
    EXPECT_FALSE (s.up.value);
}

// Opposite sides sum to silence: the outputs are equal and carry only what
// the voices still hold.
TYPED_TEST (OctavesTest, StereoIsTheMonoOfTheAverage)
{
    using T = TypeParam;
    ZEPH_Octaves<T> stereo, mono;
    stereo.prepare (T (44100));
    mono.prepare (T (44100));
    const auto l = fxsignals::sine (196.0, 44100.0, 8000, 0.4);
    const auto r = fxsignals::sine (247.0, 44100.0, 8000, 0.3);
    fxmodelchecks::expectStereoIsMonoOfAverage (stereo, mono, l, r);

    ZEPH_Octaves<T> opposite;
    opposite.prepare (T (44100));
    for (double v : l)
    {
        T a = T (v), b = T (-v);
        opposite.processStereo (a, b);
        ASSERT_EQ (a, b);
        ASSERT_EQ (a, T (0));
    }

    // A new rate clears what the voices hold: silence in, silence out.
    stereo.prepare (T (96000));
    for (int i = 0; i < 4000; ++i)
    {
        T a = T (0), b = T (0);
        stereo.processStereo (a, b);
        ASSERT_EQ (a, T (0)) << i;
    }
}

class OctavesNetrun : public fxmodelchecks::ModelNetrun
{
};

TEST_F (OctavesNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.4 * std::sin (2.0 * fxsignals::kPi * 330.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_Octaves<float>> (in, rate, { { "fOct2", 0.8 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_Octaves<double>> (in, rate, { { "fOct2", 0.8 } });
    expectPlaysAsTheCore (single ("Octaves_circuit"), { "2:fOct2=0.8" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace octaves_tests
