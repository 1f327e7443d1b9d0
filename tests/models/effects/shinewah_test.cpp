#include "models/effects/wah/shinewah.h"
#include "tests/models/effects/wahmodelchecks.h"

#include <gtest/gtest.h>

namespace shinewah_tests
{
namespace
{

// The Shine wah: the filter its pedal sets (by hand from the voicing-0
// table), its output level in dB, the pedal glide from a stored position,
// the mono sum, and the model as registry and qv-netrun see it.
namespace
{
template <typename T>
class ShineWahTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (ShineWahTest, SampleTypes);
} // namespace

// Centre, damping, mix and gain at a pedal position once the glide has
// landed: the table's points, a halfway value and the held ends.
TYPED_TEST (ShineWahTest, PedalSetsTheCentreFrequency)
{
    wahchecks::expectPedalSetsTheFilter<ZEPH_Vox_Wah<TypeParam>> ({
        { 0.0, 438, 0.086956523, 0.26, 0.009, 0.414 },
        { 1.0, 2225, 0.45454544, 0.065, 0.02, 1.78 },
        { 0.25, 456.5075006240, 0.088333078, 0.255, 0.01065, 0.454 },
        { 0.7, 1002.65055142, 0.2266521, 0.162, 0.0268, 0.79 },
        { -0.5, 438, 0.086956523, 0.26, 0.009, 0.414 },
        { 1.7, 2225, 0.45454544, 0.065, 0.02, 1.78 },
    });
}

TYPED_TEST (ShineWahTest, OutputLevelInDb)
{
    wahchecks::expectOutputLevelInDb<ZEPH_Vox_Wah<TypeParam>>();
}

TYPED_TEST (ShineWahTest, StoredPedalPositionPlaysFromTheStart)
{
    wahchecks::expectStoredPedalPlaysFromTheStart<ZEPH_Vox_Wah<TypeParam>> (1379.15676097);
}

TYPED_TEST (ShineWahTest, StereoIsTheMonoSum)
{
    wahchecks::expectStereoIsTheMonoSum<ZEPH_Vox_Wah<TypeParam>>();
}

TEST (ShineWah, FloatAndDoubleAgree)
{
    wahchecks::expectFloatAndDoubleAgree<ZEPH_Vox_Wah>();
}

TEST (ShineWah, RegistryRowAndParameters)
{
    wahchecks::expectRegistryRowAndParameters<ZEPH_Vox_Wah, VoxWah_circuit> ("VoxWah_circuit", "VoxWah_circuit Shine Wah", "Shine Wah Circuit", "220706");
}

class ShineWahNetrun : public wahchecks::WahNetrun
{
};

TEST_F (ShineWahNetrun, PlaysInAModuleAsTheCoreDoes)
{
    expectPlaysAsTheCoreDoes<ZEPH_Vox_Wah> ("VoxWah_circuit");
}
} // namespace
} // namespace shinewah_tests
