#include "models/effects/wah/blackwah.h"
#include "tests/models/effects/wahmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

namespace blackwah_tests
{
namespace
{

// The Black wah: the filter its pedal sets (by hand from the voicing-1
// table), its output level in dB, the pedal glide from a stored position,
// sound at rates the converter has no coefficients for, the mono sum, and
// the model as registry and qv-netrun see it.
namespace
{
template <typename T>
class BlackWahTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (BlackWahTest, SampleTypes);
} // namespace

// Centre, damping, mix and gain at a pedal position once the glide has
// landed: the table's points, a halfway value and the held ends.
TYPED_TEST (BlackWahTest, PedalSetsTheCentreFrequency)
{
    wahchecks::expectPedalSetsTheFilter<ZEPH_Crybaby_Wah<TypeParam>> ({
        { 0.0, 456, 0.11764706, 0.27, 0.007, 0.374 },
        { 0.5, 1060, 0.22727272, 0.155, 0.0323, 0.713 },
        { 1.0, 2150, 0.37735847, 0.11, 0.044, 1.8 },
        // Between points every curve is read linearly: the gain is halfway
        // up its step.
        { 0.75, 1579.597038065, 0.32487369, 0.1195, 0.0415, 1.2675 },
        { -0.5, 456, 0.11764706, 0.27, 0.007, 0.374 },
        { 1.7, 2150, 0.37735847, 0.11, 0.044, 1.8 },
    });
}

TYPED_TEST (BlackWahTest, OutputLevelInDb)
{
    wahchecks::expectOutputLevelInDb<ZEPH_Crybaby_Wah<TypeParam>>();
}

TYPED_TEST (BlackWahTest, StoredPedalPositionPlaysFromTheStart)
{
    wahchecks::expectStoredPedalPlaysFromTheStart<ZEPH_Crybaby_Wah<TypeParam>> (1866.66661425);
}

// At rates the converter has no coefficients for the shaper runs at the
// host rate: a tone at the heel's centre still comes out, near the curve's
// gain times the peak's.
TYPED_TEST (BlackWahTest, PlaysWhereTheConverterHasNoCoefficients)
{
    using T = TypeParam;
    for (const double fs : { 22050.0, 32000.0 })
    {
        SCOPED_TRACE (fs);
        ZEPH_Crybaby_Wah<T> core;
        core.prepare (T (fs));
        double energy = 0.0;
        const auto n = std::size_t (0.5 * fs);
        for (std::size_t i = 0; i < n; ++i)
        {
            T x = T (0.05 * std::sin (2.0 * wahchecks::kPi * 456.0 * double (i) / fs));
            core.processMono (x);
            ASSERT_TRUE (std::isfinite (double (x)));
            if (i >= n / 2)
                energy += double (x) * double (x);
        }
        EXPECT_GT (std::sqrt (energy / double (n / 2)) / (0.05 / std::sqrt (2.0)), 0.5);
    }
}

TYPED_TEST (BlackWahTest, StereoIsTheMonoSum)
{
    wahchecks::expectStereoIsTheMonoSum<ZEPH_Crybaby_Wah<TypeParam>>();
}

TEST (BlackWah, FloatAndDoubleAgree)
{
    wahchecks::expectFloatAndDoubleAgree<ZEPH_Crybaby_Wah>();
}

TEST (BlackWah, RegistryRowAndParameters)
{
    wahchecks::expectRegistryRowAndParameters<ZEPH_Crybaby_Wah, CrybabyWah_circuit> ("CrybabyWah_circuit", "CrybabyWah_circuit Black Wah", "Black Wah Circuit", "221110");
}

class BlackWahNetrun : public wahchecks::WahNetrun
{
};

TEST_F (BlackWahNetrun, PlaysInAModuleAsTheCoreDoes)
{
    expectPlaysAsTheCoreDoes<ZEPH_Crybaby_Wah> ("CrybabyWah_circuit");
}
} // namespace
} // namespace blackwah_tests
