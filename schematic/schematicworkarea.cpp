#include "schematic/schematicworkarea.h"

#include <algorithm>
#include <cmath>

//==============================================================================
hugeschematicbackground::hugeschematicbackground()
{
    setBounds (0, 0, 600, 500);
    setOpaque (true);
    setTransform (juce::AffineTransform::scale (scale));
}

hugeschematicbackground::~hugeschematicbackground()
{
    // The panels are the canvas's: they go with it.
    deleteAllChildren();
}

void hugeschematicbackground::addWire (const PinAnchor& from, const PinAnchor& to)
{
    const auto toCanvas = [this] (juce::Point<int> screen) { return getLocalPoint (nullptr, screen).toFloat(); };
    const auto p0 = toCanvas (from.point);
    auto p1 = toCanvas (from.point + from.stub);
    auto p2 = toCanvas (to.point + to.stub);
    const auto p3 = toCanvas (to.point);

    const float dy = p0.y - p3.y;
    const float dx = p0.x - p3.x;

    float f = 1.0f;
    if (p3.x < p0.x)
    {
        // A backward wire bows out vertically so that it does not run back
        // over the panels it joins.
        f = juce::jlimit (0.1f, 1.0f, 1.0f - dx * 0.04f);
        const float shift = std::trunc ((1.0f - f) * dy);
        p1.y -= shift;
        p2.y += shift;
    }

    const float d = std::sqrt (dx * dx + dy * dy);
    if (d > 100.0f)
    {
        const float g = juce::jlimit (0.1f, 1.0f, 1.0f - (d - 200.0f) * 0.01f);
        p1.x += std::abs (std::trunc ((1.0f - g) * dx * (f + 0.2f)));
    }

    SchematicWire wire;
    wire.curve.startNewSubPath (p0);
    wire.curve.cubicTo (p1, p2, p3);
    wire.start = p0;
    wire.end = p3;
    wires.push_back (std::move (wire));
    repaint();
}

float hugeschematicbackground::wireAlpha (float length)
{
    return juce::jlimit (0.075f, 1.0f, std::exp (-std::max (0.0f, length - 400.0f) * 0.0016666667f));
}

void hugeschematicbackground::setScale (float newScale)
{
    scale = juce::jlimit (minScale, maxScale, newScale);
    setTransform (juce::AffineTransform::scale (scale));
    if (auto* wrapper = dynamic_cast<ComponentWrapper*> (getParentComponent()))
        wrapper->followCanvas();
    repaint();
}

void hugeschematicbackground::zoomBy (float wheelDelta, bool reversed)
{
    setScale (scale * std::pow (1.2f, reversed ? -wheelDelta : wheelDelta));
}

void hugeschematicbackground::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
    for (const auto& wire : wires)
    {
        g.setColour (juce::Colours::black.withAlpha (wireAlpha (wire.start.getDistanceFrom (wire.end))));
        g.strokePath (wire.curve, juce::PathStrokeType (2.0f));
    }
}

void hugeschematicbackground::mouseDown (const juce::MouseEvent& event)
{
    lastDragPosition = event.getScreenPosition();
}

void hugeschematicbackground::mouseDrag (const juce::MouseEvent& event)
{
    if (viewOwner == nullptr)
        return;
    const auto screen = event.getScreenPosition();
    const auto view = viewOwner->getViewPosition();
    viewOwner->setViewPosition (view + (lastDragPosition - screen));
    lastDragPosition = screen;
}

void hugeschematicbackground::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    zoomBy (wheel.deltaY, wheel.isReversed);
}

//==============================================================================
void ComponentWrapper::childBoundsChanged (juce::Component*)
{
    followCanvas();
}

void ComponentWrapper::followCanvas()
{
    auto* canvas = getNumChildComponents() > 0 ? getChildComponent (0) : nullptr;
    if (canvas == nullptr)
        return;
    // Moving the canvas calls back here; the second call finds it in place.
    if (canvas->getPosition() != juce::Point<int>())
        canvas->setTopLeftPosition (0, 0);
    const float k = std::sqrt (std::abs (canvas->getTransform().getDeterminant()));
    setSize (static_cast<int> (canvas->getWidth() * k), static_cast<int> (canvas->getHeight() * k));
}

//==============================================================================
SchematicWorkarea::SchematicWorkarea (juce::Component* host, std::vector<II_circuit*> circuits,
                                      SchematicCanvasHolder* canvasHolder, float scale)
    : juce::Viewport (juce::String()), guiScale (scale), holder (canvasHolder)
{
    setOpaque (true);

    if (holder != nullptr && holder->canvas == nullptr)
    {
        holder->canvas = std::make_unique<hugeschematicbackground>();
        holder->canvas->setVisible (true);
    }
    auto* canvas = getCanvas();

    wrapper = std::make_unique<ComponentWrapper>();
    if (canvas != nullptr)
        wrapper->addAndMakeVisible (canvas);
    wrapper->setVisible (true);
    wrapper->followCanvas();
    wrapper->setTransform (juce::AffineTransform::scale (guiScale));
    setViewedComponent (wrapper.get(), false);
    setViewPosition (0, 0);
    fitCanvas();

    setScrollBarsShown (false, false, false, false);
    if (canvas == nullptr)
        return;
    canvas->setViewOwner (this);

    for (auto* circuit : circuits)
    {
        if (circuit == nullptr)
            continue;
        auto* panel = circuit->createPanel (host, this, canvas, -1, designatorCounters, true, &symbolCache);
        if (panel == nullptr)
            continue;
        panels.emplace_back (circuit, panel);
        const auto position = circuit->getSchematicPosition();
        // Positions come from the module's network file: keep them on the
        // same scale as the drawings' coordinates.
        const auto clampPosition = [] (float v) {
            return std::isfinite (v) ? static_cast<int> (juce::jlimit (-100000.0f, 100000.0f, v)) : 0;
        };
        panel->setTopLeftPosition (clampPosition (position.x), clampPosition (position.y));
        canvas->addAndMakeVisible (panel);
    }

    spreadOverlappingPanels();

    for (const auto& [circuit, panel] : panels)
    {
        for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
        {
            const auto pinName = circuit->getInputPinName (pin);
            if (pinName.isEmpty())
                continue;
            II_circuit* source = nullptr;
            juce::String outputName;
            if (! circuit->getInputSource (pin, source, outputName) || source == nullptr)
                continue;
            const auto from = std::find_if (panels.begin(), panels.end(),
                                            [source] (const auto& entry) { return entry.first == source; });
            if (from == panels.end())
                continue;
            // A drawing without the pin would put that end at the screen
            // origin: such a wire is left out.
            PinAnchor start, end;
            if (! from->second->findPinAnchor (outputName, start) || ! panel->findPinAnchor (pinName, end))
                continue;
            canvas->addWire (start, end);
        }
    }
}

void SchematicWorkarea::spreadOverlappingPanels()
{
    bool overlap = false;
    for (size_t i = 0; i < panels.size() && ! overlap; ++i)
        for (size_t j = i + 1; j < panels.size() && ! overlap; ++j)
            overlap = panels[i].second->getBounds().intersects (panels[j].second->getBounds());
    if (! overlap)
        return;

    // The network's positions give the reading order (columns left to
    // right, top to bottom within a column) on a grid much finer than the
    // drawings are large: keep that order and give every panel room.
    std::vector<circuitpanel*> order;
    for (const auto& entry : panels)
        order.push_back (entry.second);
    std::stable_sort (order.begin(), order.end(), [] (const circuitpanel* a, const circuitpanel* b) {
        return a->getX() != b->getX() ? a->getX() < b->getX() : a->getY() < b->getY();
    });

    int left = order.front()->getX();
    int top = order.front()->getY();
    for (auto* panel : order)
        top = std::min (top, panel->getY());

    size_t i = 0;
    while (i < order.size())
    {
        const int columnX = order[i]->getX();
        int y = top;
        int width = 0;
        for (; i < order.size() && order[i]->getX() == columnX; ++i)
        {
            order[i]->setTopLeftPosition (left, y);
            y += order[i]->getHeight() + panelGap;
            width = std::max (width, order[i]->getWidth());
        }
        left += width + 2 * panelGap;
    }
}

SchematicWorkarea::~SchematicWorkarea()
{
    panels.clear();
    setViewedComponent (nullptr, false);
    // The canvas stays with its holder; it must not be left inside the
    // wrapper that goes now.
    if (auto* canvas = getCanvas())
    {
        canvas->setViewOwner (nullptr);
        if (wrapper != nullptr)
            wrapper->removeChildComponent (canvas);
    }
    wrapper.reset();
}

void SchematicWorkarea::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::white);
}

void SchematicWorkarea::resized()
{
    fitCanvas();
    juce::Viewport::resized();
}

void SchematicWorkarea::fitCanvas()
{
    auto* canvas = getCanvas();
    if (canvas == nullptr)
        return;
    const float s = 1.0f / canvas->getScale();
    int width = static_cast<int> (getWidth() * s);
    int height = static_cast<int> (getHeight() * s);
    for (auto* child : canvas->getChildren())
    {
        width = std::max (width, child->getRight());
        height = std::max (height, child->getBottom());
    }
    canvas->setSize (width, height);
}
