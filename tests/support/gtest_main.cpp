#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE wants its message manager and leak detectors set up before any of its
// objects are made; this scope holds them for the whole test run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInit;
    return RUN_ALL_TESTS();
}
