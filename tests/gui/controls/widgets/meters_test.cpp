// Bar meters and the needle display, polled through their panel in real
// windows.

#include "gui/controls/widgets/jcontrolmeters.h"
#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace meters_tests
{
namespace
{

namespace
{
using qvtest::onlyControl;
using qvtest::solid;
using qvtest::writePng;

// Supplies plain white and black pictures for both bar directions, so that a brightness reading
// says directly which picture is drawn at a pixel.
class MetersTest : public qvtest::archivePanelTest<>
{
protected:
    void SetUp() override
    {
        archivePanelTest::SetUp();
        if (HasFatalFailure())
            return;
        // Lit part white, unlit part black: the level is where brightness changes.
        writePng (files, "vbar_min.png", solid (10, 100, juce::Colours::white));
        writePng (files, "vbar_max.png", solid (10, 100, juce::Colours::black));
        writePng (files, "hbar_min.png", solid (100, 10, juce::Colours::white));
        writePng (files, "hbar_max.png", solid (100, 10, juce::Colours::black));
    }

    // Sets the answer and waits until the control has polled it and painted.
    juce::Image levelImage (jControl& control, double level)
    {
        // The level travels the normal way: it is placed as the panel's answer, the control polls
        // it into its binding, and the repaint gets 60 more to happen. The result of the wait is
        // not checked, so a control that does not poll shows up as a wrong picture in the caller.
        // The binding must hold exactly the level given, even one outside the range, or the wait
        // runs its full 2000.
        panel->answers[control.getMapName (0)] = level;
        qvtest::pumpUntil ([&] { return control.bindings[0].value == juce::var (level); }, 2000);
        qvtest::pump (60);
        return qvtest::snapshot (control);
    }
};

TEST_F (MetersTest, VerticalBarSplitsAtTheLevelWithAMixedRow)
{
    auto& p = makePanel ("<jControlMeters bg=\"vbar\" MapName=\"level\" fMin=\"0\" fMax=\"1\"/>");
    auto* meter = onlyControl<jControlMeters> (p);
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->getBounds(), juce::Rectangle<int> (0, 0, 10, 100));   // from the "_min" picture
    EXPECT_EQ (meter->getTipDelayMs(), 250);
    show();

    // The level is chosen so that the edge falls inside a row. Row 48 is expected half lit and row
    // 49 fully, which makes 51.5 lit rows counted from the bottom, one more than 0.505 * 100 =
    // 50.5.
    const auto image = levelImage (*meter, 0.505);
    qvtest::savePng (image, qvtest::screenshotFile ("MeterVertical"));
    EXPECT_LT (qvtest::brightness (image, 5, 0), 0.01f);
    EXPECT_LT (qvtest::brightness (image, 5, 47), 0.01f);
    EXPECT_NEAR (qvtest::brightness (image, 5, 48), 0.5f, 0.03f);
    EXPECT_GT (qvtest::brightness (image, 5, 49), 0.99f);
    EXPECT_GT (qvtest::brightness (image, 5, 99), 0.99f);

    // The ends have to be exact: no lit row remains at 0 and no dark one at 1.
    EXPECT_LT (qvtest::meanBrightness (levelImage (*meter, 0.0), { 0, 0, 10, 100 }), 0.01f);
    EXPECT_GT (qvtest::meanBrightness (levelImage (*meter, 1.0), { 0, 0, 10, 100 }), 0.99f);
    // Beyond the range: a display-only control stores the value, the level clamps.
    EXPECT_GT (qvtest::meanBrightness (levelImage (*meter, 7.0), { 0, 0, 10, 100 }), 0.99f);
    EXPECT_EQ ((double) meter->bindings[0].value, 7.0);
}

TEST_F (MetersTest, HorizontalBarFillsFromTheLeft)
{
    auto& p = makePanel ("<jControlMeters bg=\"hbar\" MapName=\"level\" fMin=\"0\" fMax=\"1\"/>");
    auto* meter = onlyControl<jControlMeters> (p);
    ASSERT_NE (meter, nullptr);
    show();

    // 0.3 of 100 columns is a whole number, so columns 0 to 29 are lit, column 30 is dark and
    // there is no mixed column between them.
    const auto image = levelImage (*meter, 0.3);
    EXPECT_GT (qvtest::brightness (image, 0, 5), 0.99f);
    EXPECT_GT (qvtest::brightness (image, 29, 5), 0.99f);
    EXPECT_LT (qvtest::brightness (image, 30, 5), 0.01f);
    EXPECT_LT (qvtest::brightness (image, 99, 5), 0.01f);

    EXPECT_LT (qvtest::meanBrightness (levelImage (*meter, 0.0), { 0, 0, 100, 10 }), 0.01f);
    EXPECT_GT (qvtest::meanBrightness (levelImage (*meter, 1.0), { 0, 0, 100, 10 }), 0.99f);
}

TEST_F (MetersTest, FaderModeCrossFadesThePictures)
{
    auto& p = makePanel ("<jControlMeters bg=\"vbar\" MapName=\"level\" fMin=\"0\" fMax=\"1\" bFader=\"1\"/>");
    auto* meter = onlyControl<jControlMeters> (p);
    ASSERT_NE (meter, nullptr);
    show();
    // maxImage (black) at weight 0.25 over minImage (white) at 0.75.
    const auto image = levelImage (*meter, 0.25);
    // White at 0.75 plus black at 0.25 gives 0.75. Equal readings near the top and near the bottom
    // show that the whole picture is blended and not split at the level.
    EXPECT_NEAR (qvtest::brightness (image, 5, 10), 0.75f, 0.02f);
    EXPECT_NEAR (qvtest::brightness (image, 5, 90), 0.75f, 0.02f);
}

TEST_F (MetersTest, MissingPicturesEmptyRangesAndZeroSizesDrawNothing)
{
    auto& p = makePanel ("<jControlMeters bg=\"nothing\" MapName=\"level\" cx=\"20\" cy=\"20\"/>");
    auto* meter = onlyControl<jControlMeters> (p);
    ASSERT_NE (meter, nullptr);
    show();
    const auto image = levelImage (*meter, 0.5);
    // Full transparency means that nothing was painted, not even a background.
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0);

    // fMin == fMax (no range given): the level is the middle, nothing divides by zero.
    auto* bar = new jControlMeters();
    p.applyCommonAttributes (bar, nullptr);
    bar->setImages (solid (10, 100, juce::Colours::white), solid (10, 100, juce::Colours::black), false);
    bar->setMapName ("level", 0);
    bar->setBounds (30, 0, 10, 100);
    // Before the first poll the binding is void, and that counts as level 0 even though the range
    // is empty.
    EXPECT_DOUBLE_EQ (bar->getLevel(), 0.0);   // void value
    const auto middle = levelImage (*bar, 3.0);
    // The value 3.0 has no place in a range of zero width, so the level becomes 0.5: row 40 shows
    // the dark picture and row 60 the lit one.
    EXPECT_DOUBLE_EQ (bar->getLevel(), 0.5);
    EXPECT_LT (qvtest::brightness (middle, 5, 40), 0.01f);
    EXPECT_GT (qvtest::brightness (middle, 5, 60), 0.99f);

    // An image of zero width and height cannot be created, so rendering has to get by without one.
    // Nothing is checked afterwards; the calls only have to return.
    bar->setBounds (30, 0, 0, 0);
    bar->renderImage();
    qvtest::pump (60);
}

//==============================================================================
class NeedleTest : public MetersTest
{
protected:
    void SetUp() override
    {
        MetersTest::SetUp();
        // The white background makes the needle the only dark thing in the picture, so a dark
        // pixel tells where it points.
        writePng (files, "vu_0.png", solid (100, 100, juce::Colours::white));
    }

    // The needle end at a position, for the geometry of these tests.
    static juce::Point<float> pointAlong (float degrees, float fraction)
    {
        // Angles count from straight up and grow clockwise, and y grows downwards. For -60 degrees
        // and a fraction of 0.75 the point is 50 - 26 = 24 across and 80 - 15 = 65 down. The pivot
        // (50, 80) and the length 40 repeat the attributes of the spring test and must change with
        // them.
        const auto theta = degrees * juce::MathConstants<float>::pi / 180.0f;
        return { 50.0f + std::sin (theta) * 40.0f * fraction, 80.0f - std::cos (theta) * 40.0f * fraction };
    }
};

TEST_F (NeedleTest, SpringMovesTheNeedleToTheLevel)
{
    auto& p = makePanel ("<jControlNeedleDisplay bg=\"vu\" MapName=\"vu\" fMin=\"0\" fMax=\"1\" origox=\"50\" "
                         "origoy=\"80\" needlelength=\"40\" mindegree=\"-60\" maxdegree=\"60\"/>");
    auto* needle = onlyControl<jControlNeedleDisplay> (p);
    ASSERT_NE (needle, nullptr);
    EXPECT_EQ (needle->getBounds(), juce::Rectangle<int> (0, 0, 100, 100));
    EXPECT_FLOAT_EQ (needle->getDamping(), 0.99f);
    p.answers["vu"] = 0.0;
    show();

    // A position of 0 may also be the starting value, so the second condition waits until a needle
    // has actually been drawn.
    qvtest::pumpUntil ([&] { return needle->getPosition() == 0.0f && needle->getLastNeedleEnd() != juce::Point<float>(); },
                       2000);
    qvtest::pump (100);
    auto image = qvtest::snapshot (*needle);
    const auto low = pointAlong (-60.0f, 0.75f);
    const auto high = pointAlong (60.0f, 0.75f);
    EXPECT_LT (qvtest::brightness (image, (int) low.x, (int) low.y), 0.5f);
    EXPECT_GT (qvtest::brightness (image, (int) high.x, (int) high.y), 0.95f);

    // The level jumps: the needle moves over several frames, not at once,
    // and ends at the top of the scale. Once the level has arrived the test
    // draws each frame itself: frames drawn by the message loop on a busy
    // machine come several to one look, and the steps between go unseen.
    p.answers["vu"] = 1.0;
    ASSERT_TRUE (qvtest::pumpUntil ([&] { return needle->getTarget() == 1.0f; }, 5000));
    std::vector<float> positions { needle->getPosition() };
    // The loop ends when the needle reaches exactly 1, or after 200 frames if it does not, so a
    // stuck needle fails the check below instead of hanging the test. The sleep gives each frame
    // some elapsed time to move by.
    for (int i = 0; i < 200 && positions.back() < 1.0f; ++i)
    {
        juce::Thread::sleep (10);
        needle->renderImage();
        positions.push_back (needle->getPosition());
    }
    ASSERT_FALSE (positions.empty());
    EXPECT_EQ (positions.back(), 1.0f);
    int between = 0;
    for (size_t i = 1; i < positions.size(); ++i)
    {
        // The needle must not swing back on its way up. Frames that did not move it are allowed
        // here but are left out of the count of positions between the ends.
        EXPECT_GE (positions[i], positions[i - 1]);
        if (positions[i] > 0.05f && positions[i] < 0.95f && positions[i] != positions[i - 1])
            ++between;
    }
    EXPECT_GE (between, 2);

    qvtest::pump (300);
    image = qvtest::snapshot (*needle);
    qvtest::savePng (image, qvtest::screenshotFile ("NeedleAtTop"));
    EXPECT_GT (qvtest::brightness (image, (int) low.x, (int) low.y), 0.95f);
    EXPECT_LT (qvtest::brightness (image, (int) high.x, (int) high.y), 0.5f);
}

TEST_F (NeedleTest, HeavyDampingMovesSlowlyAndSteadily)
{
    auto& p = makePanel ("<jControlNeedleDisplay bg=\"vu\" MapName=\"vu\" fMin=\"0\" fMax=\"1\" fAmount2=\"0.5\"/>");
    auto* needle = onlyControl<jControlNeedleDisplay> (p);
    ASSERT_NE (needle, nullptr);
    EXPECT_FLOAT_EQ (needle->getDamping(), 0.9f);   // clamped up from 0.5
    p.answers["vu"] = 1.0;
    show();

    // The needle has to advance in each of the five intervals and still be short of 0.6 after all
    // of them. Starting from 0 makes the first comparison demand movement as well.
    float previous = 0.0f;
    for (int i = 0; i < 5; ++i)
    {
        qvtest::pump (100);
        const auto now = needle->getPosition();
        EXPECT_GT (now, previous);
        previous = now;
    }
    EXPECT_LT (previous, 0.6f);
}

TEST (NeedleSpring, FirstFrameAdvancesOneMillisecondAndDampingDecidesTheSettling)
{
    jControlNeedleDisplay needle;
    needle.setDynamics (1.0f, 0.99f);
    needle.stepSpring (1.0f, 1.0);
    // One step of 1 ms from rest towards 1 covers a hundredth of the distance, reduced by the
    // damping: 0.01 * 0.99 = 0.0099.
    EXPECT_NEAR (needle.getPosition(), 0.01f * 0.99f, 1e-6f);

    needle.setDynamics (20.0f, 0.1f);
    // Both settings are clamped, the speed of 20 down to 10 and the damping of 0.1 up to 0.9.
    EXPECT_FLOAT_EQ (needle.getSpeed(), 10.0f);
    EXPECT_FLOAT_EQ (needle.getDamping(), 0.9f);

    // Frames of 25 ms towards the middle of the scale: damping 0.9 comes to
    // rest sooner than 0.999, which swings about the level for long.
    const auto framesToSettle = [] (float damping) {
        jControlNeedleDisplay n;
        n.setDynamics (1.0f, damping);
        std::vector<float> track;
        for (int i = 0; i < 2000; ++i)
        {
            n.stepSpring (0.5f, 25.0);
            track.push_back (n.getPosition());
        }
        // Searching backwards from the end finds the frame after which the needle stays within
        // 0.01 of the target. A forward search would stop at the first swing through 0.5. A needle
        // still outside at the last frame gives 2000.
        int settled = (int) track.size();
        while (settled > 0 && std::abs (track[(size_t) settled - 1] - 0.5f) < 0.01f)
            --settled;
        return settled;
    };
    EXPECT_LT (framesToSettle (0.9f), framesToSettle (0.999f));
}

TEST (NeedleSpring, GlassIsStrongestInTheMiddleOfThePanel)
{
    // The argument is a place across the panel in percent: full strength at 50, about 0.707 at 25
    // and nothing at the edge. A value beyond the panel, such as 120, gives 0 and not a negative
    // or undefined opacity.
    EXPECT_FLOAT_EQ (jControlNeedleDisplay::glassOpacityFor (50.0), 1.0f);
    EXPECT_NEAR (jControlNeedleDisplay::glassOpacityFor (25.0), std::sqrt (0.5f), 1e-6f);
    EXPECT_FLOAT_EQ (jControlNeedleDisplay::glassOpacityFor (0.0), 0.0f);
    EXPECT_FLOAT_EQ (jControlNeedleDisplay::glassOpacityFor (120.0), 0.0f);
}

TEST_F (NeedleTest, GlassFollowsThePlaceOnThePanelAndTheReflectionTheBackground)
{
    writePng (files, "vu_2.png", solid (100, 100, juce::Colours::white.withAlpha (0.5f)));
    auto& p = makePanel ("<jControlNeedleDisplay bg=\"vu\" MapName=\"vu\" fMin=\"0\" fMax=\"1\"/>");
    auto* needle = onlyControl<jControlNeedleDisplay> (p);
    ASSERT_NE (needle, nullptr);
    p.setSize (400, 100);
    p.answers["vu"] = 0.0;

    // Centre at a quarter of the panel's width.
    needle->setTopLeftPosition (50, 0);
    show();
    // The opacity depends on where the needle sits, so a snapshot is taken to force a fresh
    // painting before it is read. The picture itself is not needed.
    qvtest::pump (100);
    (void) qvtest::snapshot (*needle);
    // The needle is 100 wide and starts at 50, so its centre is at 100 of 400, or 25 percent.
    // Moved to 150 its centre is at 200, the middle, where the opacity is 1.
    EXPECT_NEAR (needle->getGlassOpacity(), std::sqrt (0.5f), 1e-4f);

    needle->setTopLeftPosition (150, 0);
    qvtest::pump (100);
    (void) qvtest::snapshot (*needle);
    EXPECT_NEAR (needle->getGlassOpacity(), 1.0f, 1e-4f);

    // Every poll re-renders, so the polling goes on at 25 ms.
    p.asked.clear();
    qvtest::pump (300);
    // At 25 ms there is room for twelve polls in 300, and the lower bound leaves slack for a busy
    // machine. The list was cleared just before, so earlier requests do not count.
    EXPECT_GE (p.asked.size(), 6);
    EXPECT_TRUE (p.asked.contains ("jControl|vu_visibility"));
}
} // namespace
} // namespace
} // namespace meters_tests
