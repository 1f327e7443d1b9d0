#include "gui/controls/widgets/jcontrolstatus.h"

#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace status_tests
{
namespace
{

namespace
{
// Answers the gauge's load polls from a function.
class cpuPanel : public qvtest::recordingPanel
{
public:
    using recordingPanel::recordingPanel;

    // Only the CPU usage question is diverted, and only once a test has set the function.
    // Everything else, including that question while the function is empty, falls through to the
    // recording panel and its table of answers.
    juce::var ask (const juce::String& message, const juce::var& v1, const juce::var& v2, const juce::var& v3) override
    {
        if (message == "jControl" && v1.toString() == "cpuusage" && cpu)
            return cpu();
        return recordingPanel::ask (message, v1, v2, v3);
    }

    // Called anew on each poll, so a function that captures a variable by reference lets a test
    // change the load while the gauge is running.
    std::function<juce::var()> cpu;
};

// Packs the samples as raw floats, the form in which the gauge takes its load. The block copies
// the bytes, so the local vector may go away.
juce::var loadBlock (std::initializer_list<float> samples)
{
    std::vector<float> v (samples);
    return juce::MemoryBlock (v.data(), v.size() * sizeof (float));
}

// For example, a load of 0.25 and a count of 10 give a block of 40 bytes holding ten equal floats.
juce::var steadyLoad (float load, int count)
{
    std::vector<float> v ((size_t) count, load);
    return juce::MemoryBlock (v.data(), v.size() * sizeof (float));
}

// Each colour channel may differ by up to the tolerance, inclusive. Alpha is not compared, so
// tests that care about transparency check it themselves.
bool near (juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

class StatusDisplays : public qvtest::sharedFolderPanelTest<cpuPanel>
{
protected:
    void SetUp() override
    {
        sharedFolderPanelTest::SetUp();
        makePanel (260, 160);
    }
};
} // namespace

TEST_F (StatusDisplays, CpuGaugeAverageOfASteadyLoadConvergesToIt)
{
    auto* gauge = load<jControlCPUguage> ("<jControlCPUguage x=\"0\" y=\"0\" cx=\"20\" cy=\"102\"/>");
    ASSERT_NE (gauge, nullptr);
    EXPECT_EQ (gauge->bindings[0].fMax, 100.0);
    EXPECT_EQ (gauge->tipformat, jControlCPUguage::currentTipFormat);
    EXPECT_EQ (gauge->getTipDelayMs(), 250);

    panel->cpu = [] { return steadyLoad (0.25f, 10); };
    // One sample block per call: a hundred calls fill the hundred history entries expected below.
    // The root of 0.25 is 0.5, which times 99 is 49.5 and lands in bin 49; squared back that reads
    // about 24.5, hence the tolerance of 1.
    for (int i = 0; i < 100; ++i)
        gauge->updateLoad();
    ASSERT_EQ (gauge->getHistory().size(), 100u);
    // The square-root bins and the squared read-back cancel: 49² / 99².
    EXPECT_NEAR ((double) gauge->bindings[0].value, 25.0, 1.0);
    EXPECT_FLOAT_EQ (gauge->getCurrentSample(), 0.25f);

    // Answers that carry no samples change nothing.
    const auto before = gauge->getHistory();
    // A plain number, an empty block, a text and a void value: none of them holds a float. The
    // lambda copies the answer because the panel keeps the function after the loop variable is
    // gone.
    for (auto answer : { juce::var (0.5), juce::var (juce::MemoryBlock()), juce::var ("busy"), juce::var() })
    {
        panel->cpu = [answer] { return answer; };
        gauge->updateLoad();
    }
    EXPECT_EQ (gauge->getHistory(), before);
    EXPECT_FLOAT_EQ (gauge->getCurrentSample(), 0.25f);

    // Out-of-range and broken samples are taken as the nearest load.
    panel->cpu = [] { return loadBlock ({ 7.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() }); };
    gauge->updateLoad();
    EXPECT_TRUE (std::isfinite ((double) gauge->bindings[0].value));

    // Too small for a single bin: no average, no crash.
    gauge->setSize (20, 2);
    panel->cpu = [] { return steadyLoad (0.5f, 4); };
    gauge->updateLoad();
    EXPECT_TRUE (gauge->getHistory().empty());
    EXPECT_EQ ((double) gauge->bindings[0].value, 0.0);
}

TEST_F (StatusDisplays, CpuGaugeBarAndHeldAverage)
{
    auto* gauge = load<jControlCPUguage> ("<jControlCPUguage x=\"10\" y=\"10\" cx=\"20\" cy=\"102\"/>");
    ASSERT_NE (gauge, nullptr);
    float load = 0.25f;
    panel->cpu = [&load] { return steadyLoad (load, 10); };

    qvtest::TestWindow window (*panel);
    qvtest::pump (1200);   // the gauge renders every 100 ms

    struct barCase
    {
        float load;
        juce::Colour colour;
    };
    // One load for each colour of the bar: red at 0.9, yellow at 0.7 and the normal green-blue at
    // 0.3.
    for (const auto& c : { barCase { 0.9f, juce::Colour (0xffff0000u) }, barCase { 0.7f, juce::Colour (0xffffff00u) },
                           barCase { 0.3f, juce::Colour (0xff08d8b0u) } })
    {
        load = c.load;
        qvtest::pump (250);
        const auto shot = qvtest::snapshot (*gauge);
        // The bar grows from the bottom of the 102 pixel height. A load of 0.9 leaves 10.2 pixels
        // free, so its first full row is 11; the checks stay two rows away from that edge, where a
        // partly covered row would blend both colours.
        const int top = (int) std::ceil (102.0f * (1.0f - c.load));
        EXPECT_TRUE (near (qvtest::pixel (shot, 10, 100), c.colour)) << c.load;
        EXPECT_TRUE (near (qvtest::pixel (shot, 10, top + 2), c.colour)) << c.load;
        EXPECT_TRUE (near (qvtest::pixel (shot, 10, top - 2), juce::Colour (0xff808080u))) << c.load;
    }

    // Holding the button averages the samples from the press on.
    load = 0.64f;
    // The new load is set before the press, so the held average starts with it. Its root is 0.8,
    // which times 99 is 79.2 and so falls in bin 79, reading back as about 63.7.
    qvtest::mouseDown (*gauge, { 10.0f, 50.0f });
    EXPECT_TRUE (gauge->isHolding());
    EXPECT_EQ (gauge->tipformat, jControlCPUguage::averageTipFormat);
    qvtest::pump (400);
    // Bin 79 of 99 (the step up from the last load adds a little below).
    EXPECT_NEAR ((double) gauge->bindings[0].value, 100.0 * 79.0 * 79.0 / (99.0 * 99.0), 0.6);
    EXPECT_TRUE (gauge->makeTipText().startsWith ("Average CPU usage: 63."));

    qvtest::mouseUp (*gauge, { 10.0f, 50.0f });
    EXPECT_FALSE (gauge->isHolding());
    EXPECT_EQ (gauge->tipformat, jControlCPUguage::currentTipFormat);
    qvtest::pump (250);
    EXPECT_TRUE (gauge->makeTipText().startsWith ("Current CPU usage: "));
    EXPECT_TRUE (gauge->makeTipText().contains (" %\n\nClick and hold"));
}

TEST_F (StatusDisplays, DiscreteMeterLightsSegmentsUpToTheValue)
{
    EXPECT_EQ (jControlDiscreteMeter::litSegments (0.0), 0);
    EXPECT_EQ (jControlDiscreteMeter::litSegments (0.05), 1);
    EXPECT_EQ (jControlDiscreteMeter::litSegments (0.5), 10);
    EXPECT_EQ (jControlDiscreteMeter::litSegments (1.0), 20);

    // 210 wide: margin 5, pitch 10, segment i centred at 10 + 10 i.
    auto* meter = load<jControlDiscreteMeter> (
        "<jControlMetersStandard MapName=\"level\" fMin=\"0\" fMax=\"2\" fInitialValue=\"0\" x=\"0\" y=\"0\" "
        "cx=\"210\" cy=\"20\"/>");
    ASSERT_NE (meter, nullptr);
    EXPECT_EQ (meter->iTimer, 25);
    qvtest::TestWindow window (*panel);

    const juce::Colour lit (0xff08d8b0u), unlit (0xff6a6a6cu);
    struct meterCase
    {
        double value;
        int litCount;
    };
    // The range is 0 to 2, so 1.0 is half and lights 10 of 20 segments, and 0.1 is a twentieth and
    // lights one. The last two lie outside the range and must light all or none.
    for (const auto& c : { meterCase { 1.0, 10 }, meterCase { 0.1, 1 }, meterCase { 5.0, 20 }, meterCase { -1.0, 0 } })
    {
        panel->answers["level"] = c.value;   // reaches the meter by its 25 ms poll
        qvtest::pump (150);
        const auto shot = qvtest::snapshot (*meter);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE (near (qvtest::pixel (shot, 10 + 10 * i, 10), i < c.litCount ? lit : unlit, 16))
                << "value " << c.value << " segment " << i;
    }
    // Display only: the poll stores values beyond the range unclamped.
    EXPECT_EQ ((double) meter->bindings[0].value, -1.0);
    panel->answers["level"] = 1.0;
    qvtest::pump (150);
    qvtest::savePng (qvtest::snapshot (*meter), qvtest::screenshotFile ("discrete_meter_half"));

    // An unknown value lights nothing; an empty range sits at the middle.
    jControlDiscreteMeter bare;
    EXPECT_EQ (bare.getMeterValue(), 0.0);
    bare.bindings[0].value = 3.0;
    EXPECT_EQ (bare.getMeterValue(), 0.5);
}

TEST_F (StatusDisplays, NumberBadgeShowsTheCountAndTogglesAllModules)
{
    auto* badge = load<jControlNumberNotification> (
        "<jControlNumberNotification MapName=\"view_all_enabled\" cMapNameNotifications=\"view_count\" "
        "colLabel=\"ffff0000\" x=\"100\" y=\"40\" cx=\"24\" cy=\"24\"/>");
    ASSERT_NE (badge, nullptr);
    EXPECT_EQ (badge->getMapName (0), "view_all_enabled");
    EXPECT_EQ (badge->getMapName (1), "view_count");
    EXPECT_EQ (badge->getValueKind(), jControl::valueKindToggle);
    panel->answers["view_all_enabled"] = 1;
    panel->answers["view_count"] = 0;

    qvtest::TestWindow window (*panel);
    qvtest::pump (500);
    EXPECT_EQ (badge->moduleCount, 0);
    EXPECT_EQ (qvtest::pixel (qvtest::snapshot (*badge), 12, 12).getAlpha(), 0);
    // The point is the badge's centre in panel coordinates, 100 + 12 and 40 + 12. With a count of
    // zero the badge is both invisible and missed by the hit test.
    EXPECT_NE (panel->getComponentAt (112, 52), badge);   // takes no clicks

    panel->answers["view_count"] = 3;
    qvtest::pump (500);
    EXPECT_EQ (badge->moduleCount, 3);
    EXPECT_TRUE (badge->tipformat.startsWith ("Disable modules^"));
    EXPECT_TRUE (badge->tipformat.contains ("There are currently 3 module(s) here."));
    auto shot = qvtest::snapshot (*badge);
    EXPECT_GT (qvtest::pixel (shot, 12, 3).getRed(), 200);
    EXPECT_GT (qvtest::pixel (shot, 12, 3).getAlpha(), 200);
    EXPECT_EQ (panel->getComponentAt (112, 52), badge);

    qvtest::click (*badge, { 12.0f, 12.0f });
    // Fatal on purpose, since reading the last entry of an empty list would be undefined. The
    // expected 0 is the toggle of the 1 answered so far.
    ASSERT_FALSE (panel->said.empty());
    EXPECT_EQ (panel->said.back().first, "view_all_enabled");
    EXPECT_EQ ((int) panel->said.back().second, 0);

    // Not all enabled: the badge fades, the tip offers to enable.
    panel->answers["view_all_enabled"] = 0;
    // Takes the pointer off the badge, which starts at x 100, before its faded look is
    // photographed.
    qvtest::mouseMove (*panel, { 5.0f, 5.0f });
    qvtest::pump (500);
    EXPECT_FALSE (badge->allEnabled);
    EXPECT_TRUE (badge->tipformat.startsWith ("Enable modules^"));
    const auto faded = qvtest::snapshot (*badge);
    EXPECT_LT (qvtest::pixel (faded, 12, 3).getAlpha(), 128);
}

TEST_F (StatusDisplays, BuildInfoPrintsThreeLinesAndLetsClicksThrough)
{
    const auto lines = jControlBuildInfo::getBuildLines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_TRUE (lines[0].startsWith ("Quorvane"));
    EXPECT_TRUE (lines[1].startsWith (juce::SystemStats::getJUCEVersion() + ", Release build ("));
    EXPECT_TRUE (lines[0].contains ("GNU GPL")) << lines[0];
    EXPECT_FALSE (lines[0].contains ("All rights reserved")) << lines[0];
    EXPECT_TRUE (lines[2].startsWith ("64 bit build, version ")) << lines[2];

    auto* info = load<jControlBuildInfo> ("<jControlBuildInfo x=\"0\" y=\"0\" cx=\"250\" cy=\"71\"/>");
    ASSERT_NE (info, nullptr);
    qvtest::TestWindow window (*panel);
    qvtest::pump (100);
    const auto shot = qvtest::snapshot (*info);
    EXPECT_GT (qvtest::pixel (shot, 5, 35).getAlpha(), 0);    // the frame
    EXPECT_EQ (qvtest::pixel (shot, 2, 35).getAlpha(), 0);
    EXPECT_GT (qvtest::meanBrightness (shot, { 10, 12, 200, 45 }), 0.0f);
    // The hit test returns the panel itself although the point lies within the text's bounds, so a
    // click there goes to what is beneath.
    EXPECT_EQ (panel->getComponentAt (100, 30), panel.get());
    // The snapshot is transparent outside the frame, so it is laid over a dark fill for the saved
    // picture. The inner scope ends the drawing before the image is written.
    juce::Image onDark (juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true);
    {
        juce::Graphics g (onDark);
        g.fillAll (juce::Colour (0xff191615u));
        g.drawImageAt (shot, 0, 0);
    }
    qvtest::savePng (onDark, qvtest::screenshotFile ("build_info"));
}
} // namespace
} // namespace status_tests
