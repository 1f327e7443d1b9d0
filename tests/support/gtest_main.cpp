#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include "gui/controls/base/notificationdialog.h"

// JUCE wants its message manager and leak detectors set up before any of its
// objects are made; this scope holds them for the whole test run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    // The engine and the store tell the player things through the GUI's
    // dialog, as in the programs.
    qv::installNotificationDialogs();
    return RUN_ALL_TESTS();
}
