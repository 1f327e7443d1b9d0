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

// Two tape echoes hiss, two doublers drift and two holds switched on at once
// freeze the noise that keeps their snapshots from silence, each their own
// way: a player who runs two of them hears two machines, not one twice. A
// twin built after rewinding the seeds plays exactly as the first (what the
// sweeps' twins rely on).
TEST (FxInstanceSeeds, TwoInstancesOfANoisyModelPlayTheirOwnNoise)
{
    fillCircuitRegistry();
    const struct
    {
        const char* type;
        std::vector<std::pair<const char*, double>> settings;
    } models[] = { { "TapeDelayZEPH_circuit", { { "iHiss", 1.0 }, { "fMix", 1.0 } } },
                   { "StDoubler_circuit", {} },
                   // Only the held sound: what it holds is the noise, taken
                   // before the sine reached the history.
                   { "hold_ZEPH_circuit", { { "iSwitchOn", 1.0 }, { "fMix", 1.0 } } } };
    for (const auto& m : models)
    {
        for (const bool is64 : { false, true })
        {
            SCOPED_TRACE (juce::String (m.type) + (is64 ? " double" : " float"));
            const fxsweep::ModelCase model { m.type, is64 };
            const auto seeds = fxInstanceSeedPosition();
            fxsweep::ModelRig first (model), second (model);
            fxRewindInstanceSeeds (seeds);
            fxsweep::ModelRig twin (model);
            ASSERT_NE (first.circuit, nullptr);
            std::vector<float> outputs[3];
            fxsweep::ModelRig* rigs[] = { &first, &second, &twin };
            for (int r = 0; r < 3; ++r)
            {
                rigs[r]->prepare (48000.0);
                for (const auto& [name, value] : m.settings)
                    rigs[r]->set (name, value);
                rigs[r]->play (48000.0, 48000, false, outputs[r]);
            }
            double apart = 0.0, fromTwin = 0.0, level = 0.0;
            for (size_t i = 0; i < outputs[0].size(); ++i)
            {
                apart += std::pow (double (outputs[0][i] - outputs[1][i]), 2.0);
                fromTwin += std::pow (double (outputs[0][i] - outputs[2][i]), 2.0);
                level += std::pow (double (outputs[0][i]), 2.0);
            }
            ASSERT_GT (level, 0.0);
            // The hiss alone, about -70 dB under the echo, already sets them apart.
            EXPECT_GT (apart / level, 1e-9) << "two instances play the same noise";
            EXPECT_EQ (fromTwin, 0.0);
        }
    }
}
} // namespace
} // namespace fxmodels_all_tests
