#pragma once

#include "circuits/framework/genericlistener.h"
#include "circuits/framework/circuitlifetime.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "schematic/editors/tweakeditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class II_circuit;
class parametertransformation_popup_button;

namespace qv::schematic
{
// The value text of a MemoryBlock element in a schematic: what clicking it
// edits is the global name, since the block itself is read-only.
constexpr const char* globalNameMapHint = "Click to edit global name map...";

// The leading decimal integer of a text as the C library's atol reads it
// (white space, an optional sign, digits; none gives 0), saturated to the
// 32-bit range rather than overflowing: the field takes up to 20 digits.
int parseClampedInteger (const juce::String& text);
} // namespace qv::schematic

//==============================================================================
// The exposed value editor: one circuit parameter's global name (the module
// parameter its front-panel control binds to) and its stored default value.
// Closing writes both back to the circuit; there is no cancel. The value is
// only stored, not sent to the running circuit. The editor closes by itself,
// writing nothing, when its circuit goes.
class exposedvalue_popup_expanded : public tweakeditor
{
public:
    enum ValueType
    {
        integerValue = 0,
        floatValue = 1,
        textValue = 2,
        memoryBlockValue = 3
    };

    static constexpr const char* reportMessage = "tweak_exposed_value";

    // The caption the circuit panel hands over is not shown. A type code
    // outside 0..3 keeps "Unknown value type." and writes only the global name.
    exposedvalue_popup_expanded (II_circuit* circuit, const juce::String& parameterName, juce::Component* parent,
                                 genericlistener* listener, int valueType, const juce::String& caption = {});
    ~exposedvalue_popup_expanded() override;

    void resized() override;

    // The type the global name button opens for a stored value: an integer
    // is 0, a double 1, a string 2, anything else (void, bool, 64-bit
    // integer, memory block) 0.
    static int valueTypeOf (const juce::var& stored);

    int getValueType() const noexcept { return valueType; }
    const juce::String& getParameterName() const noexcept { return getComponentName(); }
    juce::Label& getNameLabel() noexcept { return nameLabel; }
    juce::TextEditor& getGlobalNameEditor() noexcept { return globalNameEditor; }
    juce::TextEditor& getDefaultValueEditor() noexcept { return defaultValueEditor; }
    juce::Label& getDescriptionLabel() noexcept { return description; }
    juce::Label& getNotApplicableLabel() noexcept { return notApplicable; }
    parametertransformation_popup_button* getTransformationButton() const noexcept { return transformationButton.get(); }
    jControlDecoration& getThumbnail() noexcept { return thumbnail; }

protected:
    // The global name, then the default value by type.
    void writeBack (II_circuit& target) override;
    juce::String getReportName() const override { return reportMessage; }
    // The panel shows the new global name at once.
    juce::var getReportValue2() const override { return globalNameEditor.getText(); }

private:
    juce::Label notApplicable;
    juce::GroupComponent typeGroup;
    juce::Label nameCaption;
    juce::Label nameLabel;
    juce::Label globalNameCaption;
    juce::TextEditor globalNameEditor;
    juce::Label defaultValueCaption;
    juce::TextEditor defaultValueEditor;
    juce::Label description;
    std::unique_ptr<parametertransformation_popup_button> transformationButton;
    juce::Label transformationCaption;
    jControlDecoration thumbnail;

    int valueType = integerValue;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (exposedvalue_popup_expanded)
};

//==============================================================================
// The 24 x 24 global name button beside a value of another editor: a click
// opens the exposed value editor for the circuit parameter it stands for.
class parametermap_popup_button : public juce::Component,
                                  public juce::TooltipClient
{
public:
    static constexpr const char* tooltipText =
        "This parameter can optionally be controlled at the front GUI. Please click here to give it a global name.";
    static constexpr int size = 24;

    parametermap_popup_button (II_circuit* circuit, const juce::String& parameterName, juce::Component* parent,
                               genericlistener* listener, const juce::Image& icon);
    ~parametermap_popup_button() override;

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;

    // What a click does; the editor it opened (owned by its overlay), or
    // null without a circuit (or once it has gone).
    exposedvalue_popup_expanded* openEditor();

    const juce::String& getParameterName() const noexcept { return parameterName; }

private:
    qv::CircuitWatch circuit;
    juce::String parameterName;
    juce::Component::SafePointer<juce::Component> parent;
    genericlistener* listener = nullptr;
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (parametermap_popup_button)
};
