#pragma once

#include "circuits/framework/circuitlifetime.h"
#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

class II_circuit;

// Value transformations come with a module and are written in the
// module-building tool; the schematic only shows them. Both pieces here are
// therefore read-only: the transformation button is a hint beside a value,
// and the transformation dialog shows the equation a circuit applies to one
// of its parameters without letting anything typed reach the circuit.

//==============================================================================
// The 24 x 24 hint icon of a "Value transformation:" row, drawn faded.
class parametertransformation_popup_button : public juce::Component,
                                             public juce::TooltipClient
{
public:
    static constexpr const char* tooltipText = "Internal value transformations can only be programmed from Rigsmith.";
    static constexpr const char* iconEntry = "parametertransformation.png";
    static constexpr int size = 24;

    // The icon comes from the circuit's archive; a missing picture leaves the
    // button blank.
    parametertransformation_popup_button (II_circuit* circuit, const juce::String& parameterName,
                                          juce::Component* parent, genericlistener* listener);
    ~parametertransformation_popup_button() override;

    void paint (juce::Graphics& g) override;
    // Nothing opens: there is nothing to edit here.
    void mouseDown (const juce::MouseEvent& event) override;
    juce::String getTooltip() override;

    const juce::Image& getIcon() const noexcept { return icon; }
    const juce::String& getParameterName() const noexcept { return parameterName; }

private:
    // The circuit is read once, for its archive's icon, and not kept.
    juce::String parameterName;
    juce::Component::SafePointer<juce::Component> parent;
    genericlistener* listener = nullptr;
    juce::Image icon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (parametertransformation_popup_button)
};

//==============================================================================
// The equation "output parameter = statement" of a transformation element of
// a schematic. The element's name is the circuit parameter the statement
// feeds; both fields show what the circuit holds and cannot be edited, and a
// note says where transformations are written. Closing stores nothing. The
// dialog closes by itself when its circuit goes.
class tweak_parameter_transformation : public jpseudomodaldialog,
                                       public genericlistener
{
public:
    static constexpr const char* noteText =
        "Value transformations are programmed in the module-building tool (Rigsmith); "
        "the schematic shows them read-only.";
    static constexpr const char* noneText = "(no transformation)";

    // The caption the circuit panel hands over is not shown.
    tweak_parameter_transformation (II_circuit* circuit, const juce::String& elementName,
                                    juce::Component* parent, genericlistener* listener,
                                    const juce::String& caption = {});
    ~tweak_parameter_transformation() override;

    void resized() override;

    juce::TextEditor& getOutputNameEditor() noexcept { return outputNameEditor; }
    juce::TextEditor& getStatementEditor() noexcept { return statementEditor; }
    juce::Label& getNoteLabel() noexcept { return note; }

private:
    qv::CircuitWatch circuit;
    juce::String elementName;
    juce::TextEditor outputNameEditor;
    juce::Label outputNameCaption;
    juce::Label statementCaption;
    juce::Label equalsLabel;
    juce::TextEditor statementEditor;
    juce::Label note;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_parameter_transformation)
};
