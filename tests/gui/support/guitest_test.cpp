#include "tests/support/guitest.h"

#include <gtest/gtest.h>

namespace guitest_tests
{
namespace
{

namespace
{
// Paints one colour and records what the mouse did to it.
struct Recorder : juce::Component
{
    juce::Colour colour { juce::Colours::red };
    int downs = 0, ups = 0, drags = 0, doubles = 0, wheels = 0, enters = 0;
    int lastClickCount = 0;
    float wheelY = 0.0f;
    juce::Point<float> lastDown, lastDrag;

    void paint (juce::Graphics& g) override { g.fillAll (colour); }
    void mouseDown (const juce::MouseEvent& e) override
    {
        ++downs;
        lastDown = e.position;
        lastClickCount = e.getNumberOfClicks();
    }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        ++drags;
        lastDrag = e.position;
    }
    void mouseDoubleClick (const juce::MouseEvent&) override { ++doubles; }
    void mouseEnter (const juce::MouseEvent&) override { ++enters; }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& w) override
    {
        ++wheels;
        wheelY += w.deltaY;
    }
};

struct GuiTestSupport : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE (qvtest::ensureGui()); }
};
} // namespace

// The support every GUI test stands on: a real window on the virtual display,
// input through its peer, and pixels read back both from JUCE and from the
// X server.
TEST_F (GuiTestSupport, WindowReceivesInputAndShowsItsPixels)
{
    Recorder r;
    r.setSize (120, 80);
    qvtest::TestWindow window (r);
    ASSERT_NE (window.peer(), nullptr);

    qvtest::click (r, { 30.0f, 20.0f });
    EXPECT_EQ (r.downs, 1);
    EXPECT_EQ (r.ups, 1);
    EXPECT_GE (r.enters, 1);
    EXPECT_FLOAT_EQ (r.lastDown.x, 30.0f);
    EXPECT_FLOAT_EQ (r.lastDown.y, 20.0f);

    qvtest::pump (500); // past the double-click time
    qvtest::doubleClick (r, { 60.0f, 40.0f });
    EXPECT_EQ (r.doubles, 1);
    EXPECT_EQ (r.lastClickCount, 2);

    qvtest::pump (500);
    qvtest::drag (r, { 10.0f, 10.0f }, { 90.0f, 70.0f }, 4);
    EXPECT_GE (r.drags, 3);
    EXPECT_FLOAT_EQ (r.lastDrag.x, 90.0f);

    qvtest::wheel (r, { 50.0f, 50.0f }, 0.0f, 0.25f);
    EXPECT_EQ (r.wheels, 1);
    EXPECT_FLOAT_EQ (r.wheelY, 0.25f);

    const auto snap = qvtest::snapshot (r);
    EXPECT_EQ (qvtest::pixel (snap, 5, 5), juce::Colours::red);

    r.colour = juce::Colours::blue;
    r.repaint();
    qvtest::pump (100);
    const auto grabbed = qvtest::screenGrab (r);
    ASSERT_FALSE (grabbed.isNull());
    EXPECT_EQ (grabbed.getWidth(), 120);
    const auto c = qvtest::pixel (grabbed, 60, 40);
    EXPECT_LT (c.getRed(), 30);
    EXPECT_GT (c.getBlue(), 220);
}
} // namespace
} // namespace guitest_tests
