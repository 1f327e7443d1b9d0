#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// Up to eight curves of values sampled evenly over a frequency range, on two
// y axes, over a cached grid with engineering-unit labels. The first binding
// (and the second, when named) carry blocks of 32-bit floats that become
// traces 0 and 1. A dragged rectangle zooms, "Zoom out full" in the context
// menu resets, and a bubble reads out the cursor and the curve under it.
class jGraph : public jControl
{
public:
    static constexpr int slotCount = 8;
    static constexpr int zoomOutFullItem = 1;

    struct trace
    {
        std::vector<double> samples;
        int count = 0;
        juce::Colour colour;
        int axis = 0;
        bool shown = false;
        std::vector<juce::Point<float>> points;   // plot coordinates; empty = not built
        double largest = 1.0;
        double reciprocal = 1.0;
    };

    struct yAxis
    {
        double minimum = 0.0, maximum = 1.0;
        bool autoscale = true;
        double zoomLow = 0.0, zoomHigh = 0.0;
    };

    jGraph();
    ~jGraph() override;

    void renderImage() override;
    void paintOverlay (juce::Graphics& g) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseDrag (const juce::MouseEvent& e) override;
    void controlMouseUp (const juce::MouseEvent& e) override;

    void setTrace (const float* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis);
    void setTrace (const double* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis);
    void setMargins (int left, int right, int top, int bottom);
    void setBackgroundColour (juce::Colour colour);
    void setXRange (double minimum, double maximum, bool logarithmic);
    void setYRange (int axis, double minimum, double maximum);
    void setAutoscale (int axis, bool on);
    void autoscaleAxis (int axis);

    // The context menu's answer; "Zoom out full" resets every zoom.
    void handleMenuResult (int result);
    void zoomOutFull();
    // The zoom of a rectangle between two points in control pixels.
    void zoomTo (juce::Point<int> a, juce::Point<int> b);

    int getPlotWidth() const;
    int getPlotHeight() const;
    double pixelToFrequency (double x) const;
    double frequencyToPixel (double f) const;
    double pixelToValue (double y, int axis) const;
    double valueToPixel (double v, int axis) const;
    // The readout text for a point in control pixels; empty off the plot or
    // without data.
    juce::String readoutAt (juce::Point<int> p) const;

    static juce::String formatFrequencyLabel (float v);
    static juce::String formatReadout (float v);

    const trace& getTrace (int slot) const { return slots[(size_t) juce::jlimit (0, slotCount - 1, slot)]; }
    const yAxis& getAxis (int axis) const { return axes[axis == 1 ? 1 : 0]; }
    juce::Range<double> getXZoom() const { return { xZoomLow, xZoomHigh }; }
    juce::Point<int> getSelectionStart() const { return selectionStart; }
    juce::Point<int> getSelectionEnd() const { return selectionEnd; }
    const juce::Image& getBackgroundImage() const { return background; }

    int marginLeft = 55, marginRight = 55, marginTop = 45, marginBottom = 45;
    double xMin = 0.0, xMax = 1.0;
    bool logX = false;
    double windowLow = -1000000.0, windowHigh = 1000000.0;

private:
    template <typename T>
    void storeTrace (const T* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis);
    void takeBoundTraces();
    void rebuildBackground();
    void buildPoints (trace& t);
    void dropPoints();
    struct span
    {
        double lo = 0.0, hi = 0.0;
    };
    span xView() const;
    span yView (int axis) const;
    bool useLog (span view) const;
    int sampleIndexFor (double f, int n) const;

    juce::Image background;
    bool backgroundStale = true;
    juce::Colour backgroundColour { 0xff0a141eu };
    double xZoomLow = 0.0, xZoomHigh = 0.0;
    std::array<yAxis, 2> axes;
    std::array<trace, slotCount> slots;
    juce::Point<int> selectionStart, selectionEnd;

    JUCE_DECLARE_NON_COPYABLE (jGraph)
};
