// What every registered effect model must do, whatever it models: play at
// every rate a module can give it, survive hostile parameter values, and
// never allocate on the audio thread. The list of models is the frame's own
// (qv::fx::registeredModelTypes), with the test cores registered after the
// program's types, so the table runs before any model exists.

#include "engine/circuitregistryfill.h"
#include "models/effects/core/fxregistration.h"
#include "tests/models/effects/fxmodelsweep.h"
#include "tests/models/effects/fxtestcore.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace fxmodels_all_tests
{
namespace
{
using fxsweep::ModelCase;

std::vector<ModelCase> allModels()
{
    fillCircuitRegistry();
    fxtest::registerTestCores();
    std::vector<ModelCase> cases;
    for (const auto& type : qv::fx::registeredModelTypes())
        for (bool is64 : { false, true })
            cases.push_back ({ type, is64 });
    return cases;
}

// Models that are silent at their defaults by design (none so far); every
// other model passes a sine at its default mix and level.
const std::set<juce::String>& silentAtDefaults()
{
    static const std::set<juce::String> names {};
    return names;
}

class FxEveryModel : public ::testing::TestWithParam<ModelCase>
{
};

// Every rate: finite output, signal at the defaults, and no growth.
TEST_P (FxEveryModel, PlaysAtEveryRate)
{
    fxsweep::checkPlaysAtEveryRate (GetParam(), silentAtDefaults().count (GetParam().type) == 0);
}

// Hostile values for every declared parameter: ignored when non-finite,
// survived when finite, the other stored values kept.
TEST_P (FxEveryModel, SurvivesHostileParameterValues)
{
    fxsweep::checkSurvivesHostileParameterValues (GetParam());
}

// The audio thread never allocates, also after a rate, mode or preset change.
TEST_P (FxEveryModel, AudioThreadNeverAllocates)
{
    if (! qvtest::AllocationCount::counting())
        GTEST_SKIP() << "this build does not count allocations";
    fxsweep::checkAudioThreadNeverAllocates (GetParam());
}

TEST_P (FxEveryModel, NothingHeavyUnderTheAudioLock)
{
    if (! qvtest::HeldLockWatch::watching())
        GTEST_SKIP() << "this build does not watch locks";
    fxsweep::checkNothingHeavyUnderTheAudioLock (GetParam());
}

INSTANTIATE_TEST_SUITE_P (Registered, FxEveryModel, ::testing::ValuesIn (allModels()), fxsweep::caseName);
} // namespace
} // namespace fxmodels_all_tests
