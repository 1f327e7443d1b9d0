/*
 * Keeps a copy of each trace's samples and draws them as curves over a cached grid, with a mouse
 * readout and zooming by dragging. Curves, grid labels, readout and zoom all go through the same
 * mapping functions, which take their range from xView and yView, where a zoom replaces the full
 * range. Two caches hang on those mappings: the background image and each trace's pixel points.
 * Code that changes a range, margin or zoom has to invalidate what depends on it, and renderImage
 * then rebuilds what is missing.
 */
#include "gui/controls/widgets/jgraph.h"

#include "presets/imageeffects.h"
#include "presets/hostservices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const juce::Colour gridColour { 0x20ffffffu };
const juce::Colour axisColour { 0x80ffffffu };
const juce::Colour labelColour { 0xc0ffffffu };
const juce::Colour zoomColour { 0xc0aaaaffu };
const juce::Colour firstTraceColour { 0xff22ff44u };
const juce::Colour secondTraceColour { 0xffff4422u };

// Truncation toward zero of a value that may lie far outside int's range.
int truncatedClamped (double v, int lo, int hi)
{
    // A NaN is not above 0, so it gives lo, as minus infinity does.
    if (! std::isfinite (v))
        return v > 0 ? hi : lo;
    // Converting a double outside int's range is undefined, so the value is limited before the
    // cast as well as after: 7.9 gives 7 and 1e12 gives hi.
    return juce::jlimit (lo, hi, static_cast<int> (juce::jlimit (-2.0e9, 2.0e9, v)));
}

juce::String formatted (const char* format, float v)
{
    return juce::String::formatted (format, static_cast<double> (v));
}
} // namespace

jGraph::jGraph()
{
    // The readout bubble is this control's own; the value tip would delete
    // it on every move.
    tipsEnabled = false;
}

jGraph::~jGraph()
{
    for (auto& t : slots)
    {
        t.samples.clear();
        t.points.clear();
    }
    background = {};
}

//==============================================================================
// Settings

void jGraph::setMargins (int left, int right, int top, int bottom)
{
    marginLeft = left;
    marginRight = right;
    marginTop = top;
    marginBottom = bottom;
    backgroundStale = true;
    dropPoints();
    refresh();
}

void jGraph::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    // The points need no separate reset here, because renderImage drops them whenever it rebuilds
    // the background.
    backgroundStale = true;
    refresh();
}

void jGraph::setXRange (double minimum, double maximum, bool logarithmic)
{
    xMin = minimum;
    xMax = maximum;
    logX = logarithmic;
    // The grid labels are frequencies, so a new x range outdates the background as well as the
    // points.
    backgroundStale = true;
    dropPoints();
}

void jGraph::setYRange (int axis, double minimum, double maximum)
{
    // An axis number other than 1 means axis 0, here and in the other functions that take one.
    auto& a = axes[axis == 1 ? 1 : 0];
    a.minimum = minimum;
    a.maximum = maximum;
    // The background carries no y labels, so only the points depend on this range.
    dropPoints();
}

void jGraph::setAutoscale (int axis, bool on)
{
    // Takes effect when the next trace is stored on this axis; the current range stays until then.
    axes[axis == 1 ? 1 : 0].autoscale = on;
}

//==============================================================================
// Traces

template <typename T>
void jGraph::storeTrace (const T* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis)
{
    if (slot < 0 || slot >= slotCount)
        return;
    axis = axis == 1 ? 1 : 0;
    auto& t = slots[(size_t) slot];

    // Null or empty input only hides the slot; its samples and count stay stored.
    if (samples != nullptr && count > 0)
    {
        // A trace of the same length reuses the buffer, since the loop below overwrites every
        // element.
        if (t.count != count)
            t.samples.assign ((size_t) count, 0.0);
        t.colour = colour;
        t.count = count;
        t.axis = axis;
        t.shown = true;
        t.points.clear();

        double largest = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double v = static_cast<double> (samples[i]);
            t.samples[(size_t) i] = v;
            if (std::isfinite (v))
                largest = std::max (largest, std::abs (v));
        }
        // A trace of zeros gets 1, which keeps the reciprocal finite; a peak of 4 gives 0.25.
        t.largest = largest > 0.0 ? largest : 1.0;
        t.reciprocal = 1.0 / t.largest;
    }
    else
    {
        t.shown = false;
    }

    // Has to follow the copy above, because autoscaleAxis measures the stored samples.
    if (axes[(size_t) axis].autoscale)
    {
        autoscaleAxis (axis);
        backgroundStale = true;
    }
    if (refreshNow)
        refresh();
}

void jGraph::setTrace (const float* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis)
{
    storeTrace (samples, count, refreshNow, slot, colour, axis);
}

void jGraph::setTrace (const double* samples, int count, bool refreshNow, int slot, juce::Colour colour, int axis)
{
    storeTrace (samples, count, refreshNow, slot, colour, axis);
}

void jGraph::autoscaleAxis (int axis)
{
    axis = axis == 1 ? 1 : 0;
    // Low above high means that no finite sample has been found yet; the test after the loop
    // relies on it.
    double low = 1.0, high = -1.0;
    bool taken = false;
    const double span = xMax - xMin;

    for (const auto& t : slots)
    {
        if (t.axis != axis || t.count < 1)
            continue;
        const int n = t.count;
        int first = 0, end = n - 1;
        if (span != 0.0)
        {
            // Turns the frequency window into sample indices, limited to the trace. With a range
            // of 0 to 20000, a window of 5000 to 10000 and 400 samples, first is 100 and end is
            // 200, so samples 100 to 199 are measured.
            first = truncatedClamped ((windowLow - xMin) / span * n, 0, n - 1);
            end = truncatedClamped (n * (windowHigh - xMin) / span, 0, n - 1);
        }
        for (int i = first; i < end; ++i)
        {
            const double v = t.samples[(size_t) i];
            if (! std::isfinite (v))
                continue;
            if (! taken)
            {
                low = high = v;
                taken = true;
            }
            low = std::min (low, v);
            high = std::max (high, v);
        }
    }

    auto& a = axes[(size_t) axis];
    // Without a finite sample the axis falls back to -6 to 6. A constant trace does not come here:
    // it gives a range of zero height, which valueToPixel handles.
    if (low > high)
    {
        a.minimum = -6.0;
        a.maximum = 6.0;
    }
    else
    {
        a.minimum = low;
        a.maximum = high;
    }

    // The traces of an axis share its range, so all of them have to be mapped again, not just the
    // new one.
    for (auto& t : slots)
        if (t.axis == axis)
            t.points.clear();
}

void jGraph::takeBoundTraces()
{
    const auto take = [this] (const juce::var& value, int slot, juce::Colour colour) {
        // A value that holds no binary data leaves the slot as it was.
        if (const auto* block = value.getBinaryData())
        {
            // Counts whole floats: a block of 10 bytes gives 2, and the rest is ignored.
            const int count = static_cast<int> (block->getSize() / sizeof (float));
            std::vector<float> samples ((size_t) juce::jmax (count, 0));
            if (count > 0)
                std::memcpy (samples.data(), block->getData(), (size_t) count * sizeof (float));
            // The poll that brought the data has refreshed the control already.
            storeTrace (samples.data(), count, false, slot, colour, 0);
        }
    };

    if (! bindings.empty())
        take (bindings[0].value, 0, firstTraceColour);
    // A second binding without a map name is not taken as a trace.
    if (bindings.size() > 1 && bindings[1].mapName.isNotEmpty())
        take (bindings[1].value, 1, secondTraceColour);
}

void jGraph::dropPoints()
{
    for (auto& t : slots)
        t.points.clear();
}

//==============================================================================
// Mappings

int jGraph::getPlotWidth() const
{
    // Zero or negative when the margins take up the whole control, so callers test it before
    // dividing by it.
    return getWidth() - marginLeft - marginRight;
}

int jGraph::getPlotHeight() const
{
    return getHeight() - marginTop - marginBottom;
}

jGraph::span jGraph::xView() const
{
    // Equal ends mean no zoom, which is how zoomOutFull can reset it with zeros.
    if (xZoomLow != xZoomHigh)
        return { xZoomLow, xZoomHigh };
    return { xMin, xMax };
}

jGraph::span jGraph::yView (int axis) const
{
    const auto& a = axes[axis == 1 ? 1 : 0];
    if (a.zoomLow != a.zoomHigh)
        return { a.zoomLow, a.zoomHigh };
    return { a.minimum, a.maximum };
}

bool jGraph::useLog (span view) const
{
    // A logarithmic scale needs a range above zero; anything else is drawn
    // linearly.
    return logX && view.lo > 0.0 && view.hi > 0.0;
}

double jGraph::pixelToFrequency (double x) const
{
    const auto view = xView();
    const int w = getPlotWidth();
    // Without a plot there is no position to convert, and the division below would fail.
    if (w <= 0)
        return view.lo;
    const double p = x / w;
    // Equal steps in pixels are equal ratios here. Halfway across 20 to 20000 lies about 632,
    // where the linear scale gives 10010.
    if (useLog (view))
        return view.lo * std::pow (view.hi / view.lo, p);
    return view.lo + p * (view.hi - view.lo);
}

double jGraph::frequencyToPixel (double f) const
{
    const auto view = xView();
    const int w = getPlotWidth();
    if (w <= 0 || view.hi == view.lo)
        return 0.0;
    if (useLog (view))
    {
        if (f <= 0.0)
            return -static_cast<double> (w);   // off the plot's left edge
        // The inverse of pixelToFrequency: in a view of 20 to 20000 that is 300 pixels wide, 200
        // lands a third of the way along, at 100.
        return std::log (f / view.lo) / std::log (view.hi / view.lo) * w;
    }
    return (f - view.lo) / (view.hi - view.lo) * w;
}

double jGraph::pixelToValue (double y, int axis) const
{
    const auto view = yView (axis);
    const int h = getPlotHeight();
    if (h <= 0)
        return view.lo;
    // Pixels count downwards and values upwards, hence h - y. With h = 200 and a view of -6 to 6,
    // y = 50 gives 0.75 * 12 - 6 = 3.
    return (h - y) / h * (view.hi - view.lo) + view.lo;
}

double jGraph::valueToPixel (double v, int axis) const
{
    const auto view = yView (axis);
    const double h = getPlotHeight();
    const double range = view.hi - view.lo;
    if (range == 0.0)
    {
        // A flat range: its value on the middle line, others off either edge.
        if (v == view.lo)
            return h * 0.5;
        return v < view.lo ? h : 0.0;
    }
    return h - (v - view.lo) / range * h;
}

int jGraph::sampleIndexFor (double f, int n) const
{
    if (n < 1)
        return 0;
    const double span = xMax - xMin;
    if (span == 0.0)
        return 0;
    // Uses the full x range and not the zoomed view, because the samples are spread evenly over
    // xMin to xMax. For 0 to 24000 and 480 samples, 1000 gives index 20.
    return truncatedClamped ((f - xMin) / span * n, 0, n - 1);
}

//==============================================================================
// Formats

juce::String jGraph::formatFrequencyLabel (float v)
{
    // The size without its sign picks the unit, while the printed number keeps the sign: -2500
    // gives "-2.5k" and 0.25 gives "250.0m".
    const float r = std::abs (v);
    if (v == 0.0f)
        return "0.0";
    if (r < 1.0f)
        return formatted ("%.1fm", v * 1000.0f);
    if (r < 1000.0f)
        return formatted ("%.1f", v);
    if (r < 1000000.0f)
        return formatted ("%.1fk", v * 0.001f);
    if (r < 1000000000.0f)
        return formatted ("%.1fM", v * 0.000001f);
    return formatted ("%.1fG", v * 0.000000001f);
}

juce::String jGraph::formatReadout (float v)
{
    // Finer than the axis labels, with three decimals and a step for millionths: 0.0005 gives
    // "500.000u" and 1500 gives "1.500k".
    const float r = std::abs (v);
    if (v == 0.0f)
        return "0.0";
    if (r < 0.001f)
        return formatted ("%.3fu", v * 1000000.0f);
    if (r < 1.0f)
        return formatted ("%.3fm", v * 1000.0f);
    if (r < 1000.0f)
        return formatted ("%.3f", v);
    if (r < 1000000.0f)
        return formatted ("%.3fk", v * 0.001f);
    if (r >= 1000000000.0f)
        return formatted ("%.3fG", v * 0.000000001f);
    return formatted ("%.3fM", v * 0.000001f);
}

//==============================================================================
// Drawing

void jGraph::rebuildBackground()
{
    const int width = getWidth(), height = getHeight();
    background = createSoftwareImage (width, height, true);
    juce::Graphics g (background);
    g.fillAll (backgroundColour);

    const juce::Font font (10.5f);
    g.setFont (font);

    const int pw = getPlotWidth();
    const float bottomY = static_cast<float> (height - marginBottom);
    if (pw > 0)
    {
        // About one division per 40 pixels. A plot 300 wide gives k = 7, so 8 divisions of 37.5
        // pixels and 9 lines; k + 1 is at least 1, so a narrow plot still divides cleanly.
        const int k = static_cast<int> (std::floor (pw * 0.025));
        const double s = static_cast<double> (pw) / (k + 1);
        for (int i = 0; i <= k + 1; ++i)
        {
            const float x = static_cast<float> (marginLeft + i * s);
            g.setColour (gridColour);
            g.drawLine (x, static_cast<float> (marginTop), x, bottomY + 5.0f, 1.0f);
            g.setColour (axisColour);
            g.drawLine (x, bottomY, x, bottomY + 5.0f, 1.0f);

            // The lines stand at fixed pixel distances and the label is looked up for each, so
            // zooming or a logarithmic scale changes the labels and not the grid.
            const auto label = formatFrequencyLabel (static_cast<float> (pixelToFrequency (i * s)));
            const int textWidth = font.getStringWidth (label);
            g.setColour (labelColour);
            g.drawText (label, juce::Rectangle<float> (x - textWidth * 0.5f + 3.0f, bottomY + 5.0f,
                                                       static_cast<float> (textWidth), 12.0f),
                        juce::Justification::bottomLeft, false);
        }
    }

    // Once per y axis, so the line shows at about three quarters.
    g.setColour (axisColour);
    for (int axis = 0; axis < 2; ++axis)
        g.drawLine (static_cast<float> (marginLeft), bottomY, static_cast<float> (width - marginRight), bottomY, 1.0f);
}

void jGraph::buildPoints (trace& t)
{
    t.points.clear();
    const int w = getPlotWidth();
    const double ph = getPlotHeight();
    const int n = t.count;
    if (w <= 0 || n < 1)
        return;

    const auto pointFor = [&] (double x, double v) {
        // Limits y at the bottom edge only: a value below the view is drawn along that edge, while
        // one above it keeps a negative y.
        const double y = std::min (ph, valueToPixel (v, t.axis));
        if (std::isfinite (x) && std::isfinite (y))
            t.points.push_back ({ static_cast<float> (x), static_cast<float> (y) });
    };

    // With fewer samples than columns, each sample becomes one point. Four samples over 0 to 400
    // stand at 0, 100, 200 and 300.
    if (n < w)
    {
        for (int i = 0; i < n; ++i)
        {
            const double f = xMin + static_cast<double> (i) / n * (xMax - xMin);
            pointFor (frequencyToPixel (f), t.samples[(size_t) i]);
        }
        return;
    }

    // Otherwise each column picks the sample at its frequency. 1000 samples on 250 columns use
    // about every fourth one in a full linear view, and those between are not drawn.
    int previous = -1;
    for (int c = 0; c < w; ++c)
    {
        const double f = pixelToFrequency (c);
        if (f < windowLow || f > windowHigh)
            continue;
        const int index = sampleIndexFor (f, n);
        // When zoomed in, neighbouring columns can fall on the same sample. Only the first makes a
        // point, so the curve slopes from sample to sample instead of forming steps.
        if (index == previous)
            continue;
        previous = index;
        pointFor (c, t.samples[(size_t) index]);
    }
}

void jGraph::renderImage()
{
    if (background.getWidth() != controlImage.getWidth() || background.getHeight() != controlImage.getHeight())
        backgroundStale = true;
    // Comes before the background test, because storing a trace on an autoscaled axis marks the
    // background stale.
    takeBoundTraces();

    if (! background.isValid() || backgroundStale)
    {
        rebuildBackground();
        backgroundStale = false;
        // The plot may have changed size or range along with the background, so points from before
        // would no longer fit the grid.
        dropPoints();
    }
    copyImagePixels (controlImage, background);

    juce::Graphics g (controlImage);
    const float left = static_cast<float> (marginLeft), top = static_cast<float> (marginTop);
    for (int axis = 0; axis < 2; ++axis)
    {
        // Counts down so that slot 0 is drawn last and lies on top of the others on its axis.
        // Traces on axis 1 lie over those on axis 0.
        for (int slot = slotCount - 1; slot >= 0; --slot)
        {
            auto& t = slots[(size_t) slot];
            if (t.count < 1 || ! t.shown || t.axis != axis)
                continue;
            // Built on first use and kept until something clears them.
            if (t.points.empty())
                buildPoints (t);
            if (t.points.size() < 2)
                continue;
            g.setColour (t.colour);
            for (size_t i = 1; i < t.points.size(); ++i)
                g.drawLine (t.points[i - 1].x + left, t.points[i - 1].y + top, t.points[i].x + left,
                            t.points[i].y + top, 0.5f);
        }
    }
}

void jGraph::paintOverlay (juce::Graphics& g)
{
    // Equal corners are the idle state, and a rectangle without width or height is not drawn
    // either.
    if (selectionStart.x == selectionEnd.x || selectionStart.y == selectionEnd.y)
        return;

    // Built from two opposite corners, so the drag may run in any direction.
    const auto area = juce::Rectangle<float> (selectionStart.toFloat(), selectionEnd.toFloat());
    const float dashes[] = { 4.0f, 4.0f };
    g.setColour (zoomColour);
    const juce::Line<float> sides[] = {
        { area.getTopLeft(), area.getTopRight() },
        { area.getTopRight(), area.getBottomRight() },
        { area.getBottomRight(), area.getBottomLeft() },
        { area.getBottomLeft(), area.getTopLeft() },
    };
    for (const auto& side : sides)
        g.drawDashedLine (side, dashes, 2, 1.0f);
}

//==============================================================================
// Mouse

juce::String jGraph::readoutAt (juce::Point<int> p) const
{
    const int x = p.x - marginLeft, y = p.y - marginTop;
    const auto& t = slots[0];
    // The empty text tells controlMouseMove to take the bubble away. The readout covers slot 0 and
    // the scale of axis 0 only.
    if (x < 0 || y < 0 || x >= getPlotWidth() || y >= getPlotHeight() || t.count < 1)
        return {};

    const double f = pixelToFrequency (x);
    const double curve = t.samples[(size_t) sampleIndexFor (f, t.count)];
    const double cursor = pixelToValue (y, 0);
    const auto fText = formatReadout (static_cast<float> (f));
    return "Cursor position: " + fText + " = " + formatReadout (static_cast<float> (cursor)) + "\n\n"
         + "Graph values: " + fText + " = " + formatReadout (static_cast<float> (curve));
}

void jGraph::controlMouseMove (const juce::MouseEvent& e)
{
    const auto text = readoutAt (e.getPosition());
    if (text.isEmpty())
        deleteTipBubble();
    else
        showMessageBubble (text, e.getPosition());
}

void jGraph::controlMouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        juce::PopupMenu menu;
        menu.addItem (zoomOutFullItem, "Zoom out full");
        // The menu answers later, when the graph may already be gone; the safe pointer is then
        // null and the result is dropped.
        juce::Component::SafePointer<jGraph> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                { localPointToGlobal (e.getPosition()), { 1, 1 } }),
                            [safe] (int result) {
                                if (safe != nullptr)
                                    safe->handleMenuResult (result);
                            });
        return;
    }
    if (e.mods.isLeftButtonDown())
    {
        // Both corners start equal, so a click without a drag leaves nothing for controlMouseUp to
        // zoom to.
        selectionStart = selectionEnd = e.getPosition();
        repaint();
    }
}

void jGraph::controlMouseDrag (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    selectionEnd = e.getPosition();
    deleteTipBubble();
    repaint();
}

void jGraph::controlMouseUp (const juce::MouseEvent&)
{
    if (selectionStart == selectionEnd)
        return;
    zoomTo (selectionStart, selectionEnd);
}

void jGraph::handleMenuResult (int result)
{
    if (result == zoomOutFullItem)
        zoomOutFull();
}

void jGraph::zoomOutFull()
{
    xZoomLow = xZoomHigh = 0.0;
    for (auto& a : axes)
        a.zoomLow = a.zoomHigh = 0.0;
    // Ends a selection that may still be on screen.
    selectionEnd = selectionStart;
    backgroundStale = true;
    dropPoints();
    refresh();
}

void jGraph::zoomTo (juce::Point<int> a, juce::Point<int> b)
{
    // Both ends are read through the current view, so this has to happen before the zoom fields
    // change. That also lets a second drag zoom further into the first.
    const double f1 = pixelToFrequency (std::min (a.x, b.x) - marginLeft);
    const double f2 = pixelToFrequency (std::max (a.x, b.x) - marginLeft);
    const int smallerY = std::min (a.y, b.y), largerY = std::max (a.y, b.y);

    selectionEnd = selectionStart;
    refresh();

    const double lo = std::min (xMin, xMax), hi = std::max (xMin, xMax);
    // A selection wholly to one side of the data range leaves the zoom as it is.
    if ((f1 < lo && f2 < lo) || (f1 > hi && f2 > hi))
        return;
    // The part of a drag that reaches into the margins is cut back to the full range.
    xZoomLow = std::max (f1, lo);
    xZoomHigh = std::min (f2, hi);

    const double ph = getPlotHeight();
    if (ph > 0.0)
    {
        // Heights as fractions from the bottom of the plot. With a plot of 200, a top margin of 10
        // and a drag from y = 60 to 110, a1 is 0.5 and a2 is 0.75; an axis showing -6 to 6 then
        // zooms to 0 to 3.
        const double a1 = (ph - (largerY - marginTop)) / ph;
        const double a2 = (ph - (smallerY - marginTop)) / ph;
        for (int axis = 0; axis < 2; ++axis)
        {
            // A copy of the view before this zoom, so both new ends come from the same old range.
            // Each axis applies the same fractions to its own scale.
            const auto view = yView (axis);
            auto& y = axes[(size_t) axis];
            const double newLow = view.lo + a1 * (view.hi - view.lo);
            const double newHigh = view.lo + a2 * (view.hi - view.lo);
            y.zoomLow = newLow;
            y.zoomHigh = newHigh;
        }
    }

    backgroundStale = true;
    dropPoints();
}
