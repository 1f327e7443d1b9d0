// What every registered amplifier model must do, whatever it models: the
// sweep of the effect models (every rate, hostile values, no allocation on
// the audio thread) over the amplifier types, the test amp registered after
// the program's own so the table runs before any model exists.

#include "engine/circuitregistryfill.h"
#include "models/amps/frame/ampregistration.h"
#include "tests/models/amps/amptestcore.h"
#include "tests/models/effects/fxmodelsweep.h"

#include <gtest/gtest.h>

#include <vector>

namespace ampmodels_all_tests
{
namespace
{
using fxsweep::ModelCase;

std::vector<ModelCase> allAmps()
{
    fillCircuitRegistry();
    amptest::registerTestAmp();
    std::vector<ModelCase> cases;
    for (const auto& type : qv::amps::registeredAmpTypes())
        for (bool is64 : { false, true })
            cases.push_back ({ type, is64 });
    return cases;
}

class AmpEveryModel : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P (AmpEveryModel, PlaysAtEveryRate)
{
    fxsweep::checkPlaysAtEveryRate (GetParam(), true);
}

TEST_P (AmpEveryModel, SurvivesHostileParameterValues)
{
    fxsweep::checkSurvivesHostileParameterValues (GetParam());
}

TEST_P (AmpEveryModel, AudioThreadNeverAllocates)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    fxsweep::checkAudioThreadNeverAllocates (GetParam());
}

TEST_P (AmpEveryModel, NothingHeavyUnderTheAudioLock)
{
    if (! qvtest::HeldLockWatch::watching())
        GTEST_SKIP() << "this build does not watch locks";
    fxsweep::checkNothingHeavyUnderTheAudioLock (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Registered, AmpEveryModel, ::testing::ValuesIn (allAmps()), fxsweep::caseName);
} // namespace
} // namespace ampmodels_all_tests
