#pragma once

#include "circuits/framework/circuit.h"
#include "circuits/framework/circuitlifetime.h"
#include "schematic/schematicelement.h"
#include "schematic/symbolcache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

class SchematicWorkarea;
class jSimpleArchive;

// Where a pin sits on screen and which way its wire leaves it: the stub is
// 25 screen pixels to the right for a pin in the right half of its panel,
// to the left otherwise.
struct PinAnchor
{
    juce::Point<int> point;
    juce::Point<int> stub;
};

// The picture of one circuit on the tweak page, drawn from the circuit
// type's LTspice drawing ("<circuit name>.asc" in the shared data folder's
// gui/circuits, a folder or a .sa archive): wires, pins, grounds and the
// component symbols, each named after the circuit parameter it stands for
// and labelled with its current value. Pointing at a component says what it
// is; clicking it opens its editor; dragging pans the view.
//
// Message thread only. The panel watches its circuit: once the circuit is
// destroyed it draws what it had read and opens nothing.
class circuitpanel : public juce::Component,
                     public genericlistener,
                     public juce::TooltipClient
{
public:
    // Drawings are read with their coordinates clamped to this range, and a
    // panel is never larger than maxPanelSize on either side, whatever a
    // damaged or hostile drawing holds.
    static constexpr int maxCoordinate = 100000;
    static constexpr int maxPanelSize = 16384;

    circuitpanel (const juce::String& circuitName, II_circuit* circuit, juce::Component* host,
                  SchematicWorkarea* workArea, genericlistener* openListener, int section,
                  int* designatorCounters, bool liveView, qv::SymbolDrawableCache* symbolCache);
    ~circuitpanel() override;

    // juce::Component / TooltipClient
    juce::String getTooltip() override { return hoverText; }
    bool hitTest (int, int) override { return true; }
    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

    // The editors' reports (genericlistener): value1 names the component.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    // The first element named exactly pinName, as a screen anchor; false
    // when the drawing has none.
    bool findPinAnchor (const juce::String& pinName, PinAnchor& anchor) const;
    PinAnchor pinAnchorAt (juce::Point<float> panelPoint) const;

    std::shared_ptr<juce::Drawable> getSymbolDrawable (const juce::String& name);
    void drawSymbol (juce::Graphics& g, const juce::String& name, const SchematicElement& element, float opacity);

    struct PictureSet
    {
        juce::Image loaded;
        juce::Image variants[8]; // orientations 4..11, made when first drawn
        bool tried = false;
    };
    void drawPicture (juce::Graphics& g, PictureSet& set, const SchematicElement& element);

    // The circuit hides its components (its bObfuscatedUI option) and the
    // panel is in the live view.
    bool isObfuscatedView() const;

    // Rebuilds the hover texts and flags for a point in panel coordinates, as
    // a mouse move there does.
    void updateHover (juce::Point<float> position, bool altDown);

    // Opens the editor of the first element under the point (panel
    // coordinates), as a click there does; true when one was opened.
    bool openEditorAt (juce::Point<float> position);

    // Read-outs.
    II_circuit* getCircuit() const noexcept { return circuit.get(); }
    juce::Component* getHostComponent() const noexcept { return host.getComponent(); }
    const juce::String& getCircuitName() const noexcept { return circuitName; }
    const std::vector<SchematicElement>& getElements() const noexcept { return elements; }
    std::vector<SchematicElement>& getElements() noexcept { return elements; }
    const juce::String& getHoverText() const noexcept { return hoverText; }
    bool isDigitalPanel() const noexcept { return isDigital; }
    bool isModuleIoPanel() const noexcept { return isModuleIo; }
    bool isSectionPanel() const noexcept { return isSection; }
    bool isEditorOpening() const noexcept { return editorOpening; }
    bool isAltHeld() const noexcept { return altHeld; }
    const juce::Image& getExposedValueIcon() const noexcept { return exposedValueIcon; }
    // The opacity a dimmable component is drawn with (0.125 while Alt is held
    // over a named, valued component the circuit does not use).
    float dimmingOpacity (const SchematicElement& element) const;

    // The text of a circuit's stored value for an element of this kind, as
    // the panel shows it (shared by the reader and the editors' reports).
    static juce::String valueTextFor (int kind, const juce::var& stored);

private:
    void readDrawing (const juce::StringArray& lines);
    void commit (SchematicElement& element);
    void layOut();
    void loadPanelPicture();
    juce::Image loadPicture (const juce::String& file, bool fromCircuitArchive);
    PictureSet& pictureSetFor (int key);
    void ensurePictureLoaded (int key, const juce::String& file, bool fromCircuitArchive);
    juce::Point<float> symbolSize (const SchematicElement& element);
    juce::var readStored (const juce::String& name) const;
    void refreshTextReports();

    qv::CircuitWatch circuit;
    juce::Component::SafePointer<juce::Component> host;
    SchematicWorkarea* workArea = nullptr;
    genericlistener* openListener = nullptr;
    int section = -1;
    int* designatorCounters = nullptr;
    bool liveView = false;
    qv::SymbolDrawableCache* symbolCache = nullptr;
    // A panel made without a work area still caches its own symbols.
    qv::SymbolDrawableCache ownSymbolCache;
    std::unique_ptr<jSimpleArchive> circuitsFolder;
    juce::String circuitName;
    std::vector<SchematicElement> elements;
    std::map<int, PictureSet> pictures;
    juce::Image exposedValueIcon;
    juce::Image moduleInputIcon;
    juce::Image moduleOutputIcon;
    juce::Image picture;
    bool isDigital = false;
    bool isModuleIo = false;
    bool isSection = false;
    bool obfuscated = false;

    juce::String hoverText;
    bool mouseInside = false;
    bool altHeld = false;
    bool editorOpening = false;
    juce::Point<float> downPosition;
    juce::Point<float> lastScreenPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (circuitpanel)
};
