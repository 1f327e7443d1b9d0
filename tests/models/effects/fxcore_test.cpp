#include "models/effects/core/fxregistration.h"
#include "tests/models/effects/fxtestcore.h"

#include <gtest/gtest.h>

TEST (FxCore, Compiles)
{
    fxtest::fxtestcore_circuit<double> c ("t", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    fxtest::fxtestcorefloat_circuit<double> d ("t", 1, juce::ValueTree ("circuit"), nullptr, nullptr);
    c.declareParameters();
    EXPECT_EQ (c.getCore().getSampleRate(), 44100.0);
}
