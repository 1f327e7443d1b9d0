/*
 * Edits the global name and default value of one circuit parameter, and supplies the small button
 * that opens this dialog. The button derives the value type from what the circuit stores at the
 * moment of the click. That type then stays fixed for the dialog and decides the description, the
 * characters accepted, the controls shown and the type written back. The constructor fills the
 * fields from the circuit and writeBack reads them again; nothing is stored while the user types.
 */
#include "schematic/editors/exposedvalueeditor.h"

#include "circuits/framework/circuit.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"
#include "schematic/editors/editorparts.h"
#include "schematic/editors/transformationeditors.h"

#include <algorithm>
#include <cstdint>

namespace qv::schematic
{
// Stops at the first character that is not a digit, so "-12abc" gives -12, "1-2" gives 1, and an
// empty text or a lone sign gives 0.
int parseClampedInteger (const juce::String& text)
{
    auto p = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }

    // The magnitude stops growing at the limit, so any number of digits
    // reads without overflow.
    const int64_t limit = negative ? int64_t (2147483648LL) : int64_t (2147483647LL);
    int64_t magnitude = 0;
    // The product is formed in 64 bits and capped at each step. For "3000000000" the first nine
    // digits give 300000000, the tenth makes 3000000000, and the cap brings that down to
    // 2147483647; further digits leave it there.
    for (; *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min (limit, magnitude * 10 + int64_t (*p - '0'));

    // Negating while still in 64 bits matters for -2147483648, whose magnitude does not fit a
    // 32-bit int.
    return static_cast<int> (negative ? -magnitude : magnitude);
}
} // namespace qv::schematic

namespace
{
struct ValueTypeRow
{
    const char* description;
    const char* thumbnail;
    const char* allowedCharacters; // null: unrestricted
};

// Indexed directly by the value type, so the rows must stay in the order of the ValueType enum:
// integer, float, text, memory block.
const ValueTypeRow valueTypeRows[] = {
    { "The parameter is of an \"integer\" type and is commonly used with switches & selectors, and appropriate displays.",
      "typethumbnail_int.png", "-0123456789" },
    { "The parameter is of a \"floating point\" type and is commonly used with rotating & sliding controllers, and "
      "appropriate displays.",
      "typethumbnail_float.png", "-0123456789." },
    { "The parameter is of a \"textual\" type and is commonly used with controllers & displays passing text "
      "information such as names and filenames.",
      "typethumbnail_text.png", nullptr },
    { "The parameter is of a Read-Only \"MemoryBlock\" type and is commonly used to move large amounts of data to "
      "the GUI.",
      "typethumbnail_memoryblock.png", nullptr },
};

constexpr int numericFieldLength = 20;
constexpr int thumbnailSize = 48;

// Guards each use of valueTypeRows, because the type code comes from the caller and may lie
// outside the table.
bool isKnownType (int type)
{
    return type >= 0 && type < (int) std::size (valueTypeRows);
}
} // namespace

//==============================================================================
exposedvalue_popup_expanded::exposedvalue_popup_expanded (II_circuit* c, const juce::String& name,
                                                          juce::Component* parent, genericlistener* l, int type,
                                                          const juce::String&)
    : tweakeditor (c, name, parent, l), valueType (type)
{
    const auto& parameterName = getComponentName();
    // May be null. The dialog is then still built, but its fields stay empty, so each use below
    // tests it.
    auto* circuit = getCircuit();
    using namespace qv::schematic;

    setUpEditorLabel (notApplicable, "N/A");
    typeGroup.setText ("Parameter type information");
    setUpEditorLabel (nameCaption, "Parameter name:");
    setUpEditorLabel (nameLabel, parameterName);
    setUpEditorLabel (globalNameCaption, "Assigned global name:");
    setUpEditorField (globalNameEditor);
    setUpEditorLabel (defaultValueCaption, "Assigned default value:");
    setUpEditorField (defaultValueEditor);
    setUpEditorLabel (description, "Unknown value type.");
    description.setJustificationType (juce::Justification::centred);
    description.setMinimumHorizontalScale (1.0f);
    setUpEditorLabel (transformationCaption, "Value transformation:");
    transformationButton = std::make_unique<parametertransformation_popup_button> (circuit, parameterName, parent, l);

    // The casts give the braced list a single element type, which the loop needs to deduce it. The
    // transformation button must exist by now, as its pointer is read here.
    for (juce::Component* child :
         { (juce::Component*) &notApplicable, (juce::Component*) &typeGroup, (juce::Component*) &nameCaption,
           (juce::Component*) &nameLabel, (juce::Component*) &globalNameCaption, (juce::Component*) &globalNameEditor,
           (juce::Component*) &defaultValueCaption, (juce::Component*) &defaultValueEditor,
           (juce::Component*) &description, (juce::Component*) transformationButton.get(),
           (juce::Component*) &transformationCaption, (juce::Component*) &thumbnail })
        addAndMakeVisible (child);

    if (circuit != nullptr)
        globalNameEditor.setText (circuit->findParameterMapEntry (parameterName), false);

    if (isKnownType (valueType))
    {
        const auto& row = valueTypeRows[valueType];
        description.setText (row.description, juce::dontSendNotification);

        juce::Image picture;
        if (circuit != nullptr)
            if (auto* archive = circuit->getArchive())
                picture = archive->getImage (row.thumbnail, true);
        thumbnail.setBounds (303, 150, thumbnailSize, thumbnailSize);
        // Only a valid picture of another size is resampled; with no circuit, archive or image the
        // thumbnail is handed an invalid image and the dialog works without it.
        if (picture.isValid() && (picture.getWidth() != thumbnailSize || picture.getHeight() != thumbnailSize))
            picture = resizeImageAreaAverage (picture, thumbnailSize, thumbnailSize);
        thumbnail.setImage (picture);

        // This filters characters, not their order, so "1-2" can still be typed into an integer
        // field; writeBack copes with whatever the field holds.
        if (row.allowedCharacters != nullptr)
            defaultValueEditor.setInputRestrictions (numericFieldLength, row.allowedCharacters);
    }

    // The "N/A" label and the transformation button share one spot in the layout, so exactly one
    // of them is visible.
    const bool numeric = valueType == integerValue || valueType == floatValue;
    notApplicable.setVisible (! numeric);
    transformationButton->setVisible (numeric);

    // A MemoryBlock (and a type this editor does not know) is never written,
    // so its value is neither shown nor editable.
    const bool valueEditable = isKnownType (valueType) && valueType != memoryBlockValue;
    defaultValueEditor.setVisible (valueEditable);
    if (valueEditable && circuit != nullptr)
        defaultValueEditor.setText (circuit->getStoredValue (parameterName).toString(), false);

    // The children need their bounds before the dialog can be fitted around them.
    resized();
    fitToChildren (true, false);
}

exposedvalue_popup_expanded::~exposedvalue_popup_expanded() = default;

// A parameter with nothing stored therefore opens as an integer with an empty field, and closing
// the dialog stores 0 for it.
int exposedvalue_popup_expanded::valueTypeOf (const juce::var& stored)
{
    if (stored.isInt())
        return integerValue;
    if (stored.isDouble())
        return floatValue;
    if (stored.isString())
        return textValue;
    return integerValue;
}

void exposedvalue_popup_expanded::resized()
{
    nameCaption.setBounds (7, 7, 152, 24);
    nameLabel.setBounds (159, 7, 184, 24);
    globalNameCaption.setBounds (7, 31, 150, 24);
    globalNameEditor.setBounds (159, 31, 190, 24);
    defaultValueCaption.setBounds (7, 59, 150, 24);
    defaultValueEditor.setBounds (159, 58, 190, 24);
    transformationCaption.setBounds (7, 86, 152, 24);
    // The only child held by pointer, and created in the constructor's body, so a layout that runs
    // before that finds null.
    if (transformationButton != nullptr)
        transformationButton->setBounds (159, 86, 24, 24);
    notApplicable.setBounds (160, 86, 150, 24);
    typeGroup.setBounds (7, 119, 360, 103);
    description.setBounds (16, 137, 280, 72);
    thumbnail.setBounds (303, 150, thumbnailSize, thumbnailSize);
    jpseudomodaldialog::resized();
}

void exposedvalue_popup_expanded::writeBack (II_circuit& target)
{
    const auto& parameterName = getComponentName();

    // An empty name removes the pairing: the module's control no longer
    // reaches this parameter.
    target.setParameterMapEntry (parameterName, globalNameEditor.getText(), true);

    const auto text = defaultValueEditor.getText();
    // The type the dialog was opened with picks the type stored, not the look of the text. "3" in
    // a float field is stored as the double 3.0, so valueTypeOf still reports a float the next
    // time.
    switch (valueType)
    {
        case integerValue:
            target.addParameter (parameterName, qv::schematic::parseClampedInteger (text), true);
            break;
        case floatValue:
            // Text with no leading number reads as 0.
            target.addParameter (parameterName, text.getDoubleValue(), true);
            break;
        case textValue:
            target.addParameter (parameterName, text, true);
            break;
        // A memory block or an unknown type keeps its stored value, since its field was hidden and
        // never filled.
        default:
            break;
    }
}

//==============================================================================
parametermap_popup_button::parametermap_popup_button (II_circuit* c, const juce::String& name,
                                                      juce::Component* parentComponent, genericlistener* l,
                                                      const juce::Image& iconImage)
    : circuit (c), parameterName (name), parent (parentComponent), listener (l), icon (iconImage)
{
    setSize (size, size);
}

parametermap_popup_button::~parametermap_popup_button() = default;

// Asks the circuit watch anew at each click, so a button that outlives its circuit opens nothing.
// The type is also read afresh, and so follows a value whose type has changed since the button was
// made.
exposedvalue_popup_expanded* parametermap_popup_button::openEditor()
{
    auto* target = circuit.get();
    if (target == nullptr)
        return nullptr;
    const int type = exposedvalue_popup_expanded::valueTypeOf (target->getStoredValue (parameterName));
    // The dialog belongs to its overlay over the parent from here on.
    return new exposedvalue_popup_expanded (target, parameterName, parent.getComponent(), listener, type);
}

void parametermap_popup_button::mouseDown (const juce::MouseEvent&)
{
    // JUCE delivers mouse clicks to disabled components as well, so the enabled state has to be
    // tested here.
    if (isEnabled())
        openEditor();
}

void parametermap_popup_button::paint (juce::Graphics& g)
{
    if (icon.isValid())
    {
        // Centres the icon without scaling it: in the 24-pixel button a 16-pixel icon starts at 12
        // - 8 = 4, and a 32-pixel one at -4, so its edges are cut off.
        g.drawImageAt (icon, getWidth() / 2 - icon.getWidth() / 2, getHeight() / 2 - icon.getHeight() / 2);
        return;
    }
    // Without the panel's icon the button still shows where to click: a
    // tag, as a global name labels the value for the front panel.
    const auto area = getLocalBounds().toFloat().reduced (5.0f);
    juce::Path tag;
    // For the 24 x 24 button the area is 14 x 14 at (5, 5), so the outline runs from (5, 8) to
    // (12.7, 8), to the tip at (19, 12), then back through (12.7, 16) and (5, 16).
    tag.startNewSubPath (area.getX(), area.getY() + 3.0f);
    tag.lineTo (area.getX() + area.getWidth() * 0.55f, area.getY() + 3.0f);
    tag.lineTo (area.getRight(), area.getCentreY());
    tag.lineTo (area.getX() + area.getWidth() * 0.55f, area.getBottom() - 3.0f);
    tag.lineTo (area.getX(), area.getBottom() - 3.0f);
    tag.closeSubPath();
    const auto colour = findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (isEnabled() ? 0.8f : 0.3f);
    g.setColour (colour);
    g.strokePath (tag, juce::PathStrokeType (1.3f));
    // The hole of the tag, a 3-pixel dot centred on (9, 12) at the button's normal size.
    g.fillEllipse (area.getX() + 2.5f, area.getCentreY() - 1.5f, 3.0f, 3.0f);
}

juce::String parametermap_popup_button::getTooltip()
{
    return tooltipText;
}
