/*
 * Drives a jGraph through its XML attributes, its polled data and simulated mouse input, and
 * checks the result in screenshots and through its getters. Curves are blocks of floats placed in
 * panel->answers under the graph's MapName, and the graph picks them up while the message loop is
 * pumped. A test therefore loads the graph, sets an answer, shows the panel and pumps before it
 * looks. Expected pixels are worked out from the plot's margins and its logarithmic frequency
 * axis. One test calls the number formatting directly, and a bare graph without a panel covers
 * unusable input.
 */
#include "gui/controls/widgets/jgraph.h"

#include "tests/gui/controls/controltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace graph_tests
{
namespace
{

namespace
{
// n samples evenly over 5 .. 22050 Hz: low below the edge, high from it on.
juce::MemoryBlock stepResponse (int n, double edgeHz, float low, float high)
{
    // Sample i stands for 5 + i / n * 22045 Hz, so the last one lies one step short of 22050. With
    // n = 1024 and an edge of 1000 Hz, sample 46 (995.3 Hz) is still low and sample 47 (1016.8 Hz)
    // is the first high one.
    std::vector<float> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = 5.0 + (double) i / n * 22045.0 < edgeHz ? low : high;
    // MemoryBlock copies the bytes, so the vector may go out of scope on return. Its size is
    // counted in bytes, hence the sizeof.
    return juce::MemoryBlock (v.data(), v.size() * sizeof (float));
}

juce::MemoryBlock flat (int n, float value)
{
    std::vector<float> v ((size_t) n, value);
    return juce::MemoryBlock (v.data(), v.size() * sizeof (float));
}

// The greenest pixel of a column around a row (the curve is 0.5 pixels thin).
int greenAround (const juce::Image& image, int x, int y)
{
    // Green minus red leaves grey and white pixels, such as grid lines, at about 0 and lets only
    // the coloured curve score. Starting from 0 means the result is not negative even if every
    // pixel is redder than green.
    int best = 0;
    for (int dy = -2; dy <= 2; ++dy)
    {
        const auto c = qvtest::pixel (image, x, y + dy);
        best = std::max (best, c.getGreen() - c.getRed());
    }
    return best;
}

// Loads one graph under the map name RESPONSE into a panel slightly larger than it. Tests feed it
// by assigning panel->answers["RESPONSE"].
class ResponseGraph : public qvtest::sharedFolderPanelTest<>
{
protected:
    void SetUp() override
    {
        sharedFolderPanelTest::SetUp();
        makePanel (340, 220);
    }

    // 320 x 200 with the factory's margins 40, 22, 14, 24: a 258 x 162 plot.
    jGraph* loadGraph (const juce::String& extra)
    {
        return load<jGraph> ("<jGraph MapName=\"RESPONSE\" x=\"0\" y=\"0\" cx=\"320\" cy=\"200\" " + extra + "/>");
    }

    void show()
    {
        // The pump after showing leaves room for several polls at the graph's iTimer of 100, so
        // answers set before show() have been fetched and painted when it returns.
        sharedFolderPanelTest::show();
        qvtest::pump (300);
    }
};
} // namespace

TEST (ResponseGraphFormats, EngineeringUnits)
{
    // Axis labels carry one decimal and readouts three. The two also differ in prefixes: 0.0002
    // stays in milli as a label, "0.2m", but becomes "200.000u" in the readout. Zero is a case of
    // its own, since its readout is "0.0" and not "0.000".
    struct formatCase
    {
        float value;
        const char* label;
        const char* readout;
    };
    const formatCase cases[] = {
        { 0.0f, "0.0", "0.0" },          { 5.0f, "5.0", "5.000" },          { 1500.0f, "1.5k", "1.500k" },
        { 22050.0f, "22.1k", "22.050k" }, { 0.25f, "250.0m", "250.000m" }, { 0.0002f, "0.2m", "200.000u" },
        { -3.0e6f, "-3.0M", "-3.000M" },  { 2.5e9f, "2.5G", "2.500G" },    { -0.5f, "-500.0m", "-500.000m" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (jGraph::formatFrequencyLabel (c.value), c.label) << c.value;
        EXPECT_EQ (jGraph::formatReadout (c.value), c.readout) << c.value;
    }
}

TEST_F (ResponseGraph, PlotsABoundResponseAtItsFrequencyAndLevel)
{
    auto* graph = loadGraph ("fMin=\"-20\" fMax=\"20\" bUseInfo1=\"0\"");
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getPlotWidth(), 258);
    EXPECT_EQ (graph->getPlotHeight(), 162);
    EXPECT_EQ (graph->iTimer, 100);
    // The middle pixel of a logarithmic axis is the geometric mean of its ends: sqrt(5 * 22050) is
    // about 332 Hz, where a linear axis would give 11027.5.
    EXPECT_NEAR (graph->pixelToFrequency (129), 332.0, 0.5);
    EXPECT_EQ (jGraph::formatFrequencyLabel ((float) graph->pixelToFrequency (258)), "22.1k");

    panel->answers["RESPONSE"] = stepResponse (1024, 1000.0, -10.0f, 10.0f);
    show();
    ASSERT_TRUE (graph->getTrace (0).shown);
    EXPECT_EQ (graph->getTrace (0).count, 1024);
    EXPECT_EQ (graph->getAxis (0).minimum, -20.0);   // fixed, not autoscaled

    const auto shot = qvtest::snapshot (*graph);
    qvtest::savePng (shot, qvtest::screenshotFile ("graph_step_response"));
    // +10 of -20..20 is a quarter down the plot, -10 three quarters.
    const int x5k = 40 + (int) std::round (std::log (5000.0 / 5.0) / std::log (22050.0 / 5.0) * 258);
    // For 200 Hz this is ln 40 / ln 4410 = 0.44 of 258 pixels, so column 40 + 113 = 153. The 5 kHz
    // column is 40 + 212 = 252. The rows are 162 / 4 = 40 and 3 * 162 / 4 = 121 below the top
    // margin of 14.
    const int x200 = 40 + (int) std::round (std::log (200.0 / 5.0) / std::log (22050.0 / 5.0) * 258);
    EXPECT_GT (greenAround (shot, x5k, 14 + 40), 60);
    EXPECT_LT (greenAround (shot, x5k, 14 + 121), 20);
    EXPECT_GT (greenAround (shot, x200, 14 + 121), 60);
    EXPECT_LT (greenAround (shot, x200, 14 + 40), 20);

    // Eight grid lines (k = 6) 258 / 7 apart; the bottom axis line below.
    for (int i = 0; i <= 7; ++i)
    {
        const double x = 40 + i * 258.0 / 7.0;
        // Line positions are fractional, for example 76.86 for i = 1, so the line may light either
        // of two neighbouring columns and the brighter one counts. The comparison point 18 pixels
        // on is about half the 36.86 spacing.
        const float onLine = std::max (qvtest::brightness (shot, (int) x, 100), qvtest::brightness (shot, (int) x + 1, 100));
        const float between = qvtest::brightness (shot, (int) (x + 18), 100);
        if (i < 7)
        {
            EXPECT_GT (onLine, between + 0.03f) << "line " << i;
        }
    }
    EXPECT_GT (qvtest::brightness (shot, 150, 176), 0.4f);

    // Levels below the range lie on the bottom edge.
    panel->answers["RESPONSE"] = flat (1024, -50.0f);
    qvtest::pump (300);
    EXPECT_GT (greenAround (qvtest::snapshot (*graph), 150, 14 + 162), 30);
}

TEST_F (ResponseGraph, AutoscaleOfAFlatOrMissingCurve)
{
    auto* graph = loadGraph ("");
    ASSERT_NE (graph, nullptr);
    EXPECT_TRUE (graph->getAxis (0).autoscale);

    // No data: the grid only, no readout.
    show();
    EXPECT_FALSE (graph->getTrace (0).shown);
    qvtest::mouseMove (*graph, { 150.0f, 80.0f });
    EXPECT_EQ (graph->getTipBubble(), nullptr);
    EXPECT_TRUE (graph->readoutAt ({ 150, 80 }).isEmpty());

    // A flat curve has a zero-height range and runs along the middle.
    panel->answers["RESPONSE"] = flat (100, 3.0f);
    qvtest::pump (300);
    // Both limits equal the data, so a level-to-row mapping that divided by their difference would
    // fail. The curve is expected at row 81, half of 162.
    EXPECT_EQ (graph->getAxis (0).minimum, 3.0);
    EXPECT_EQ (graph->getAxis (0).maximum, 3.0);
    EXPECT_GT (greenAround (qvtest::snapshot (*graph), 150, 14 + 81), 60);

    // Nothing on the axis: -6 .. 6.
    jGraph bare;
    bare.setTrace (static_cast<const float*> (nullptr), 0, false, 0, juce::Colours::green, 0);
    EXPECT_EQ (bare.getAxis (0).minimum, -6.0);
    EXPECT_EQ (bare.getAxis (0).maximum, 6.0);
    const float broken[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.0f };
    bare.setTrace (broken, 3, false, 0, juce::Colours::green, 0);
    // The finite 0.0 at the end of the samples does not give the axis a range of its own: beside a
    // NaN and an infinity the minimum is still the -6 of an empty axis.
    EXPECT_EQ (bare.getAxis (0).minimum, -6.0);
}

TEST_F (ResponseGraph, DraggedRectangleZoomsAndTheMenuZoomsOut)
{
    auto* graph = loadGraph ("fMin=\"-20\" fMax=\"20\" bUseInfo1=\"0\"");
    ASSERT_NE (graph, nullptr);
    panel->answers["RESPONSE"] = stepResponse (1024, 1000.0, -10.0f, 10.0f);
    show();

    // A rectangle wholly left of the x minimum does not zoom.
    qvtest::drag (*graph, { 2.0f, 50.0f }, { 30.0f, 120.0f });
    EXPECT_TRUE (graph->getXZoom().isEmpty());
    EXPECT_EQ (graph->getAxis (0).zoomLow, 0.0);

    // Both frequencies are read before the drag, because zooming changes what pixelToFrequency
    // returns. The 40 is the left margin, which turns graph columns into plot columns.
    const double f1 = graph->pixelToFrequency (100 - 40), f2 = graph->pixelToFrequency (200 - 40);
    qvtest::drag (*graph, { 100.0f, 50.0f }, { 200.0f, 120.0f });
    EXPECT_NEAR (graph->getXZoom().getStart(), f1, 1e-6);
    EXPECT_NEAR (graph->getXZoom().getEnd(), f2, 1e-6);
    // Rows 36 .. 106 of the 162-row plot, from the bottom: 56/162 .. 126/162.
    EXPECT_NEAR (graph->getAxis (0).zoomLow, -20.0 + 40.0 * 56.0 / 162.0, 1e-9);
    EXPECT_NEAR (graph->getAxis (0).zoomHigh, -20.0 + 40.0 * 126.0 / 162.0, 1e-9);
    // Equal start and end mean the selection rectangle is gone once the button is released.
    EXPECT_EQ (graph->getSelectionStart(), graph->getSelectionEnd());
    EXPECT_NEAR (graph->pixelToFrequency (0), f1, 1e-6);
    qvtest::pump (300);
    qvtest::savePng (qvtest::snapshot (*graph), qvtest::screenshotFile ("graph_zoomed"));

    // A click (a rectangle without area) changes nothing.
    const auto zoomed = graph->getXZoom();
    qvtest::click (*graph, { 150.0f, 80.0f });
    EXPECT_EQ (graph->getXZoom(), zoomed);

    // The readout names the cursor and the curve under it.
    qvtest::mouseMove (*graph, { 150.0f, 80.0f });
    ASSERT_NE (graph->getTipBubble(), nullptr);
    const auto text = graph->getTipBubble()->getText().getText();
    EXPECT_TRUE (text.startsWith ("Cursor position: "));
    EXPECT_TRUE (text.contains ("\n\nGraph values: "));
    EXPECT_EQ (text, graph->readoutAt ({ 150, 80 }));

    // The context menu's only item resets every zoom.
    ASSERT_TRUE (window->takeFocus());
    qvtest::rightClick (*graph, { 150.0f, 80.0f });
    ASSERT_TRUE (qvtest::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }, 2000));
    auto* menu = juce::Component::getCurrentlyModalComponent();
    // The down key highlights the menu's first item and return chooses it. The choice is carried
    // out later by the message loop, so the next step waits for the zoom to clear instead of
    // testing it at once.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (qvtest::pumpUntil ([graph] { return graph->getXZoom().isEmpty(); }, 2000));
    EXPECT_EQ (graph->getAxis (0).zoomLow, 0.0);
    EXPECT_EQ (graph->getAxis (0).zoomHigh, 0.0);
    EXPECT_NEAR (graph->pixelToFrequency (0), 5.0, 1e-9);
}

TEST_F (ResponseGraph, DegenerateRangesAndSizesDrawWithoutFault)
{
    auto* graph = loadGraph ("");
    ASSERT_NE (graph, nullptr);
    panel->answers["RESPONSE"] = stepResponse (500, 1000.0, -1.0f, 1.0f);
    show();

    // A logarithmic axis that starts at 0 is drawn linearly.
    graph->setXRange (0.0, 22050.0, true);
    // The logarithm of 0 is not finite, so the axis falls back to a linear one: half of 258 pixels
    // is half of 22050 Hz. Both directions of the mapping have to agree on that.
    EXPECT_NEAR (graph->pixelToFrequency (129), 11025.0, 1e-9);
    EXPECT_NEAR (graph->frequencyToPixel (11025.0), 129.0, 1e-9);
    graph->refresh();
    qvtest::pump (200);

    // An empty x range and an empty y range.
    graph->setXRange (100.0, 100.0, true);
    graph->setAutoscale (0, false);
    graph->setYRange (0, 1.0, 1.0);
    EXPECT_EQ (graph->frequencyToPixel (50.0), 0.0);
    // With an empty range of 1 to 1 the value itself maps to the middle row, 81, and a value below
    // it to the bottom row, 162. Autoscale is switched off first because an autoscaled axis takes
    // its limits from the data.
    EXPECT_EQ (graph->valueToPixel (1.0, 0), 81.0);
    EXPECT_EQ (graph->valueToPixel (0.0, 0), 162.0);
    graph->refresh();
    qvtest::pump (200);
    EXPECT_FALSE (graph->readoutAt ({ 150, 80 }).isEmpty());

    // Smaller than its margins: no plot, no readout.
    graph->setSize (30, 20);
    qvtest::pump (200);
    // 30 pixels less the margins of 40 and 22 give a width of -32. The zoom and the repaint that
    // follow only have to get through with such a plot.
    EXPECT_LT (graph->getPlotWidth(), 0);
    EXPECT_TRUE (graph->readoutAt ({ 10, 10 }).isEmpty());
    graph->zoomTo ({ 1, 1 }, { 20, 15 });
    qvtest::pump (200);
    EXPECT_EQ (qvtest::snapshot (*graph).getWidth(), 30);
}
} // namespace
} // namespace graph_tests
