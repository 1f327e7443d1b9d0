#include "gui/controls/widgets/jcontroltuner.h"

#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace tuner_tests
{
namespace
{

namespace
{
constexpr const char* guitar = "Guitar standard: E2 A2 D3 G3 B3 E4";

class TunerDisplay : public qvtest::sharedFolderPanelTest<>
{
protected:
    void SetUp() override
    {
        sharedFolderPanelTest::SetUp();
        if (HasFatalFailure())
            return;
        makePanel (360, 80);
        panel->answers = { { "a_reference", 440.0 }, { "tuner_standard", guitar }, { "tuner_frequency", 83.0 },
                           { "tuner_lock", 1.0 } };

        tuner = load<jControlTunerUI> ("<jControlTunerUI x=\"0\" y=\"0\" cx=\"360\" cy=\"80\"/>");
        ASSERT_NE (tuner, nullptr);
        show();
        qvtest::pump (300);
    }

    void answer (const juce::String& name, const juce::var& value)
    {
        panel->answers[name] = value;
        qvtest::pump (250);
        shot = qvtest::snapshot (*tuner);
    }

    // Layout of six strings in 360 x 80: diameter 48.33, gaps of 10.
    static float centreX (int i) { return 10.0f + i * (290.0f / 6.0f + 10.0f) + 145.0f / 6.0f; }

    juce::Colour inCircle (int i) const { return qvtest::pixel (shot, (int) centreX (i), 57); }

    jControlTunerUI* tuner = nullptr;
    juce::Image shot;
};
} // namespace

TEST_F (TunerDisplay, StandardBecomesStringsAtTheReferencePitch)
{
    EXPECT_TRUE (tuner->isDisplayOnly());
    EXPECT_GE (panel->asks["tuner_lock"], 2);   // polled ten times a second

    const auto& table = tuner->getNoteTable();
    EXPECT_EQ (table[0].name, "C0");
    EXPECT_NEAR (table[0].frequency, 16.35, 0.01);
    EXPECT_EQ (table[57].name, "A4");
    EXPECT_NEAR (table[57].frequency, 440.0, 1e-9);
    EXPECT_EQ (table[61].name, "C#5");
    EXPECT_EQ (table[97].name, "60Hz");

    const double expected[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63 };
    const auto& strings = tuner->getStrings();
    ASSERT_EQ (strings.size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR (strings[i].frequency, expected[i], 0.01) << i;
    EXPECT_EQ (strings[2].name, "D3");

    // A new reference moves every string.
    answer ("a_reference", 432.0);
    ASSERT_EQ (tuner->getStrings().size(), 6);
    EXPECT_NEAR (tuner->getStrings()[1].frequency, 108.0, 1e-9);

    answer ("tuner_standard", "Hum: 50Hz 60Hz 60Hz");
    ASSERT_EQ (tuner->getStrings().size(), 3);
    EXPECT_EQ (tuner->getStrings()[0].frequency, 50.0);
    EXPECT_EQ (tuner->getStrings()[2].frequency, 60.0);

    // Unknown names add nothing; without a colon there are no strings.
    answer ("tuner_standard", "Odd: E2 H2 e4");
    EXPECT_EQ (tuner->getStrings().size(), 1);
    answer ("tuner_standard", "E2 A2 D3");
    EXPECT_EQ (tuner->getStrings().size(), 0);
    const auto empty = qvtest::pixel (shot, 180, 57);
    EXPECT_LT (empty.getBrightness(), 0.35f);   // only the frame over the dark fill

    // Answers of the wrong kind leave everything as it was.
    answer ("tuner_standard", guitar);
    answer ("a_reference", "loud");
    answer ("tuner_standard", 12);
    EXPECT_EQ (tuner->getStrings().size(), 6);
    EXPECT_NEAR (tuner->getStrings()[1].frequency, 108.0, 1e-9);
}

TEST_F (TunerDisplay, DetectedNoteLightsItsStringWithTheLock)
{
    EXPECT_EQ (tuner->findLitString (83.0), 0);   // 80.09 .. 84.80 Hz
    EXPECT_EQ (tuner->findLitString (85.0), -1);
    EXPECT_EQ (tuner->findLitString (329.0), 5);

    answer ("tuner_frequency", 83.0);
    qvtest::savePng (shot, qvtest::screenshotFile ("tuner_e2_locked"));
    const auto lit = inCircle (0), other = inCircle (1);
    EXPECT_GT (lit.getGreen(), lit.getRed() + 80);
    EXPECT_GT (other.getRed(), other.getGreen());
    EXPECT_EQ (tuner->getPhase(), 0.0);

    // No lock: the string shows the unlit look; half a lock is half green.
    answer ("tuner_lock", 0.0);
    EXPECT_NEAR (inCircle (0).getGreen(), inCircle (1).getGreen(), 3);
    EXPECT_NEAR (inCircle (0).getRed(), inCircle (1).getRed(), 3);
    answer ("tuner_lock", 0.25);
    const auto half = inCircle (0);
    EXPECT_GT (half.getGreen(), inCircle (1).getGreen() + 30);
    EXPECT_LT (half.getGreen(), lit.getGreen() - 30);

    // Locks beyond 1 count as 1.
    answer ("tuner_lock", 4.0);
    EXPECT_EQ (tuner->getLock(), 1.0);
}

TEST_F (TunerDisplay, UnmatchedFrequencyShowsTheSearchingDotBetweenTheCircles)
{
    // 85 Hz lies just above the first string's window: the dot sits in the
    // gap before the second circle.
    const float x = tuner->positionOf (85.0, 360, 80);
    const float firstRight = 10.0f + 290.0f / 6.0f;
    EXPECT_GT (x, firstRight);
    EXPECT_LT (x, firstRight + 10.0f);

    answer ("tuner_frequency", 85.0);
    EXPECT_GT (tuner->getPhase(), 0.0);
    const auto dot = qvtest::pixel (shot, (int) std::round (x), 40);
    EXPECT_GT (dot.getRed(), 120);
    EXPECT_GT (dot.getRed(), dot.getGreen() + 50);
    qvtest::savePng (shot, qvtest::screenshotFile ("tuner_searching"));

    // Outside the row the position is held at the ends.
    EXPECT_FLOAT_EQ (tuner->positionOf (10.0, 360, 80), 6.0f);
    EXPECT_FLOAT_EQ (tuner->positionOf (5000.0, 360, 80), 354.0f);
    EXPECT_FLOAT_EQ (tuner->positionOf (110.0, 360, 80), centreX (1));

    // The dot fades with the lock: only the grey joining line is left.
    answer ("tuner_lock", 0.0);
    const auto gone = qvtest::pixel (shot, (int) std::round (x), 40);
    EXPECT_LT (std::abs (gone.getRed() - gone.getGreen()), 20);
}

TEST_F (TunerDisplay, TinyControlDrawsOnlyItsFrame)
{
    tuner->setSize (40, 10);
    qvtest::pump (250);
    EXPECT_LE (tuner->computeLayout (40, 10).diameter, 0.0f);
    const auto tiny = qvtest::snapshot (*tuner);
    EXPECT_EQ (tiny.getWidth(), 40);
}
} // namespace
} // namespace tuner_tests
