#pragma once

#include "circuits/framework/circuit.h"
#include "schematic/circuitpanel.h"
#include "schematic/symbolcache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

class SchematicWorkarea;

// One wire of the schematic: a cubic curve in canvas coordinates from an
// output pin to the input pin it feeds.
struct SchematicWire
{
    juce::Path curve;
    juce::Point<float> start;
    juce::Point<float> end;
};

// The schematic's canvas: white, holding the circuit panels as children and
// drawing the wires between them. It starts at a quarter of its natural
// size; the mouse wheel zooms between 1/8 and 1, a drag pans the view.
class hugeschematicbackground : public juce::Component,
                                public genericlistener
{
public:
    static constexpr float minScale = 0.125f;
    static constexpr float maxScale = 1.0f;
    static constexpr float initialScale = 0.25f;

    hugeschematicbackground();
    ~hugeschematicbackground() override;

    // Both anchors in screen coordinates.
    void addWire (const PinAnchor& from, const PinAnchor& to);
    const std::vector<SchematicWire>& getWires() const noexcept { return wires; }

    // The canvas's uniform scale (its transform).
    float getScale() const noexcept { return scale; }
    void setScale (float newScale);
    // A wheel step: 1.2 to the power of the (reversed when asked) delta.
    void zoomBy (float wheelDelta, bool reversed);

    void setViewOwner (SchematicWorkarea* owner) noexcept { viewOwner = owner; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // The alpha of a wire of this length: 1 up to 400 canvas units, falling
    // as e^(-(L - 400) / 600), never below 0.075.
    static float wireAlpha (float length);

private:
    std::vector<SchematicWire> wires;
    SchematicWorkarea* viewOwner = nullptr;
    float scale = initialScale;
    juce::Point<int> lastDragPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (hugeschematicbackground)
};

// What owns the canvas for the tweak page: the work area fills it, the page
// deletes it after its children.
struct SchematicCanvasHolder
{
    std::unique_ptr<hugeschematicbackground> canvas;
};

// The wrapper between the viewport and the canvas: it carries the page's GUI
// scale and follows the canvas's scaled size.
class ComponentWrapper : public juce::Component
{
public:
    void childBoundsChanged (juce::Component* child) override;
    void followCanvas();
};

// The module's circuits as one large schematic: a circuit panel per circuit
// at the position the module's circuit network gives it, and a wire for
// every connected input pin, from the output that feeds it. The view is
// live: the panels stand for the module's own circuit objects.
class SchematicWorkarea : public juce::Viewport
{
public:
    SchematicWorkarea (juce::Component* host, std::vector<II_circuit*> circuits, SchematicCanvasHolder* holder,
                       float guiScale);
    ~SchematicWorkarea() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Grows the canvas to cover the visible area (in canvas units) and every
    // panel.
    void fitCanvas();

    hugeschematicbackground* getCanvas() const noexcept { return holder != nullptr ? holder->canvas.get() : nullptr; }
    const std::vector<std::pair<II_circuit*, circuitpanel*>>& getPanels() const noexcept { return panels; }
    const qv::SymbolDrawableCache& getSymbolCache() const noexcept { return symbolCache; }
    const int* getDesignatorCounters() const noexcept { return designatorCounters; }
    float getGuiScale() const noexcept { return guiScale; }

    // Room between panels that had to be spread apart.
    static constexpr int panelGap = 60;

private:
    // Panels placed where the network puts them but overlapping are laid out
    // again in the same reading order, column by column.
    void spreadOverlappingPanels();

    std::vector<std::pair<II_circuit*, circuitpanel*>> panels;
    qv::SymbolDrawableCache symbolCache;
    // Capacitors, resistors, transistors, tubes and op-amps, inductors, diodes.
    int designatorCounters[6] {};
    float guiScale = 1.0f;
    SchematicCanvasHolder* holder = nullptr;
    std::unique_ptr<ComponentWrapper> wrapper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SchematicWorkarea)
};
