#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "gui/controls/base/notificationdialog.h"

#include <cstdlib>

// JUCE wants its message manager and leak detectors set up before any of its
// objects are made; this scope holds them for the whole test run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        // The engine and the store tell the player things through the GUI's
        // dialog, as in the programs.
        qv::installNotificationDialogs();
        result = RUN_ALL_TESTS();
    }
    // ctest runs several tests in one process and tells a run whose every
    // test skipped itself (and none failed) by the exit code it names here;
    // run by hand, such a run passes.
    const auto& unit = *::testing::UnitTest::GetInstance();
    if (const char* skipped = std::getenv ("QV_TEST_SKIPPED_EXIT");
        skipped != nullptr && result == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0)
        return std::atoi (skipped);
    return result;
}
