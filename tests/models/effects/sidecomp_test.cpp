// The side-chain compressor: the right channel keys the left and passes
// untouched, mono averages the dry and compressed sample, the switch off is
// the Dyn III compressor, and any non-zero switch value is on.
#include "models/effects/dynamics/dyniiicomp.h"
#include "models/effects/dynamics/sidecomp.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sidecomp_tests
{
namespace
{

namespace
{
template <typename T>
class SideCompTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (SideCompTest, SampleTypes);
} // namespace

TEST (SideComp, RegistryRowCircuitAndParameters)
{
    ASSERT_GE (fxmodelchecks::expectRegistryRow ("SideComp_circuit", "SideComp_circuit Side-chain Compressor",
                                                 "Side-chain Compressor Circuit", "220913"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<SideComp_circuit> ("SideComp_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("SideComp_circuit", { { "fThreshold", -21.6 },
                                                                           { "fAttack", 150.0 },
                                                                           { "fRelease", 2002.5 },
                                                                           { "fRatio", 4.0 },
                                                                           { "fKnee", 15.0 },
                                                                           { "fGain", 0.0 },
                                                                           { "iSwitchIndex", 1 } });
}

// Keyed: a loud key (1.0, 16.2 dB of reduction at the defaults) ducks the
// left channel and comes out unchanged; a silent key leaves the left alone.
TYPED_TEST (SideCompTest, RightChannelKeysTheLeft)
{
    using T = TypeParam;
    for (const double key : { 1.0, 0.0 })
    {
        SCOPED_TRACE (key);
        ZEPH_SideComp<T> core;
        core.setParameter ("fAttack", T (0.01));
        core.prepare (T (48000));
        T l = T (0), r = T (0);
        for (int i = 0; i < 4800; ++i)
        {
            l = T (0.01);
            r = T (key);
            core.processStereo (l, r);
            ASSERT_EQ (r, T (key));
        }
        EXPECT_NEAR (20.0 * std::log10 (double (l) / 0.01), key > 0 ? -16.2 : 0.0, 0.01);
    }
}

// Mono keyed gives (x + g x) / 2 with the Dyn III gain g; switch off (and
// only 0 is off) matches the Dyn III compressor sample for sample.
TYPED_TEST (SideCompTest, MonoAndSwitchAgainstTheDynIII)
{
    using T = TypeParam;
    ZEPH_DynIIIComp<T> plain, plainStereo;
    ZEPH_SideComp<T> keyed, off, offStereo, half, negative;
    off.setParameter ("iSwitchIndex", T (0));
    offStereo.setParameter ("iSwitchIndex", T (0));
    half.setParameter ("iSwitchIndex", T (0.5));
    negative.setParameter ("iSwitchIndex", T (-1));
    EXPECT_FALSE (off.keyed());
    EXPECT_TRUE (half.keyed());
    EXPECT_TRUE (negative.keyed());
    for (auto* c : { static_cast<ZEPH_DynIIIComp<T>*> (&plain), static_cast<ZEPH_DynIIIComp<T>*> (&keyed),
                     static_cast<ZEPH_DynIIIComp<T>*> (&off),
                     static_cast<ZEPH_DynIIIComp<T>*> (&plainStereo), static_cast<ZEPH_DynIIIComp<T>*> (&offStereo) })
        c->prepare (T (48000));
    for (int i = 0; i < 9600; ++i)
    {
        const T x = T (0.8 * std::sin (0.03 * i));
        T a = x, b = x, c = x, l = x, r = T (0.3) * x, l2 = x, r2 = T (0.3) * x;
        plain.processMono (a);
        keyed.processMono (b);
        off.processMono (c);
        ASSERT_EQ (c, a);
        ASSERT_NEAR (double (b), (double (x) + double (a)) * 0.5, 1e-6);
        plainStereo.processStereo (l, r);
        offStereo.processStereo (l2, r2);
        ASSERT_EQ (l2, l);
        ASSERT_EQ (r2, r);
    }
}

class SideCompNetrun : public fxmodelchecks::ModelNetrun
{
};

// Unkeyed, since the module's stereo run feeds both sides the same signal
// and a keyed right channel would pass dry.
TEST_F (SideCompNetrun, PlaysAsTheCoreInAModule)
{
    constexpr double rate = 48000.0;
    std::vector<float> in (std::size_t (0.5 * rate));
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = float (0.5 * std::sin (2.0 * fxsignals::kPi * 220.0 * double (i) / rate));
    writeInput (in, rate);
    const auto f = fxmodelchecks::coreOutput<ZEPH_SideComp<float>> (in, rate, { { "fAttack", 5.0 }, { "iSwitchIndex", 0.0 } });
    const auto d = fxmodelchecks::coreOutput<ZEPH_SideComp<double>> (in, rate, { { "fAttack", 5.0 }, { "iSwitchIndex", 0.0 } });
    expectPlaysAsTheCore (single ("SideComp_circuit"), { "2:fAttack=5", "2:iSwitchIndex=0" }, f, d, 1e-4, 1.0);
}
} // namespace
} // namespace sidecomp_tests
