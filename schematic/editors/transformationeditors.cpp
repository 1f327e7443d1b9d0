/*
 * Shows a circuit's value transformations without offering a way to change them. The button takes
 * a scaled icon from the circuit's archive once and afterwards only paints it and supplies a
 * tooltip. The dialog copies the element's name and its statement into two read-only fields while
 * it is constructed, so a later change in the circuit does not appear in an open dialog. It also
 * watches the circuit and closes when that goes.
 */
#include "schematic/editors/transformationeditors.h"

#include "circuits/framework/circuit.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"
#include "schematic/editors/editorparts.h"

//==============================================================================
parametertransformation_popup_button::parametertransformation_popup_button (II_circuit* c, const juce::String& name,
                                                                            juce::Component* parentComponent,
                                                                            genericlistener* l)
    : parameterName (name), parent (parentComponent), listener (l)
{
    // The icon stays null without a circuit, an archive or a valid picture, and paint then draws
    // nothing.
    if (c != nullptr)
        if (auto* archive = c->getArchive())
        {
            const auto picture = archive->getImage (iconEntry, true);
            if (picture.isValid())
                icon = resizeImageAreaAverage (picture, size, size);
        }
    setSize (size, size);
}

parametertransformation_popup_button::~parametertransformation_popup_button() = default;

void parametertransformation_popup_button::paint (juce::Graphics& g)
{
    if (! icon.isValid())
        return;
    g.setOpacity (0.33f);
    // Centres the icon with whole pixels: at the default size the offset is 12 - 12 = 0, in a
    // button 30 pixels wide it is 15 - 12 = 3.
    g.drawImageAt (icon, getWidth() / 2 - icon.getWidth() / 2, getHeight() / 2 - icon.getHeight() / 2);
}

void parametertransformation_popup_button::mouseDown (const juce::MouseEvent&)
{
}

juce::String parametertransformation_popup_button::getTooltip()
{
    return tooltipText;
}

//==============================================================================
tweak_parameter_transformation::tweak_parameter_transformation (II_circuit* c, const juce::String& name,
                                                                juce::Component* parent, genericlistener* l,
                                                                const juce::String&)
    : jpseudomodaldialog (parent, l, c != nullptr ? c->getArchive() : nullptr, qv::schematic::editorTitle,
                          {}, {}, {}, {}, {}, {}, 1),
      circuit (c), elementName (name)
{
    using namespace qv::schematic;
    // The callback holds a SafePointer and not this, so it finds null instead of a dangling
    // pointer if it runs after the dialog was deleted.
    juce::Component::SafePointer<tweak_parameter_transformation> self (this);
    circuit.setOnGone ([self] {
        // A dialog that is already closing is left alone, so the circuit's end does not close it a
        // second time.
        if (self != nullptr && ! self->isClosing())
            self->close ({});
    });

    setUpEditorLabel (outputNameCaption, "Output parameter name");
    setUpEditorLabel (statementCaption, "Transformation statement");
    setUpEditorLabel (equalsLabel, "=");
    setUpEditorLabel (note, noteText);
    note.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 forbids squeezing the letters, so the long note wraps within its 40 pixel
    // height instead.
    note.setMinimumHorizontalScale (1.0f);

    // What the circuit applies, shown as it stands: the output parameter is
    // the element's name, the statement the one the module brought for it.
    // The fields stay selectable so the equation can be copied.
    setUpEditorField (outputNameEditor);
    setUpEditorField (statementEditor);
    outputNameEditor.setText (elementName, false);
    // A null circuit gives an empty statement. The field then shows noneText as a grey
    // placeholder, which is not part of its text, so getText still returns an empty string.
    statementEditor.setText (c != nullptr ? c->findTransformation (elementName) : juce::String(), false);
    statementEditor.setTextToShowWhenEmpty (noneText, juce::Colours::grey);
    for (auto* field : { &outputNameEditor, &statementEditor })
    {
        // Read-only blocks typing and pasting but not setText, so code can still change the
        // fields.
        field->setReadOnly (true);
        field->setCaretVisible (false);
    }

    // The casts give the braced list a single element type; labels and text editors mixed as they
    // are would not compile.
    for (juce::Component* child : { (juce::Component*) &outputNameCaption, (juce::Component*) &statementCaption,
                                    (juce::Component*) &outputNameEditor, (juce::Component*) &equalsLabel,
                                    (juce::Component*) &statementEditor, (juce::Component*) &note })
        addAndMakeVisible (child);

    // Gives the children their bounds before the dialog is fitted to them.
    resized();
    fitToChildren (true, false);
}

tweak_parameter_transformation::~tweak_parameter_transformation() = default;

void tweak_parameter_transformation::resized()
{
    outputNameCaption.setBounds (12, 8, 176, 24);
    statementCaption.setBounds (200, 8, 368, 24);
    outputNameEditor.setBounds (16, 40, 160, 24);
    // The sign fills the gap between the fields: the name ends at x = 176, the sign spans 183 to
    // 206 and the statement starts at 208.
    equalsLabel.setBounds (183, 40, 23, 24);
    statementEditor.setBounds (208, 40, 360, 24);
    note.setBounds (12, 72, 556, 40);
    jpseudomodaldialog::resized();
}
