/*
 * Builds the dialogs that pick a diode, triode, tetrode or op-amp model. The base constructor
 * loads the stored name into modelName, and each derived constructor then fills the list, lays out
 * its children and selects the matching entry. A user's choice arrives in comboBoxChanged, which
 * updates modelName and the texts; the tube choosers also refresh their picture. The circuit is
 * untouched until writeBack stores modelName. A stored name that matches no entry leaves the list
 * unselected and is kept as it is.
 */
#include "schematic/editors/modelchoosers.h"

#include "circuits/netlist/stockmodels.h"
#include "gui/controls/widgets/jcontrolbutton.h"
#include "presets/imageresample.h"
#include "presets/simplearchive.h"
#include "schematic/editors/editorcontrols.h"
#include "schematic/valuetexts.h"

namespace
{
// Shared by the resampling in showPicture and by the control's bounds, so the image and the
// control that shows it keep the same size.
constexpr int pictureWidth = 125;
constexpr int pictureHeight = 200;
} // namespace

//==============================================================================
modelchooser::modelchooser (II_circuit* circuit, const juce::String& name, juce::Component* host,
                            genericlistener* listener)
    : tweakeditor (circuit, name, host, listener)
{
    // The stock table has to be built before the derived constructors walk it in addStockModels.
    buildStockModels();
    // Without a circuit the working name is empty. The list is still filled, but a selection then
    // depends on a table entry matching the empty name.
    modelName = circuit != nullptr ? circuit->getStoredValue (name).toString() : juce::String();
    editorcontrols::setUpList (models, this);
    addAndMakeVisible (title);
    addAndMakeVisible (models);
    addAndMakeVisible (info);
}

modelchooser::~modelchooser() = default;

// The dialog's component name doubles as the parameter name: the constructor read the value under
// the same name that is written here.
void modelchooser::writeBack (II_circuit& target)
{
    target.storeAndApplyParameter (getComponentName(), juce::var (modelName), false, false);
}

// Only returns the id of the match and leaves the selecting to the caller, because some choosers
// want comboBoxChanged to run for it and others do not.
int modelchooser::addStockModels (const juce::String& kind, bool showAlias)
{
    int selected = 0;
    // The table has no count; a null record ends it.
    for (int i = 0; const stockmodel* m = getStockModel (i); ++i)
    {
        if (! m->kind.equalsIgnoreCase (kind) || ! m->variant.equalsIgnoreCase ("dc"))
            continue;
        // Ids start at 1 because a ComboBox reserves 0 for "nothing selected". They follow the
        // library index and not the list position: if the first matching record is at index 4, it
        // is the first entry but has id 5.
        models.addItem (showAlias ? getStockModelAlias (m->name) : m->name, i + 1);
        // With several equal names the first record wins, since selected is no longer 0
        // afterwards.
        if (selected == 0 && m->name.equalsIgnoreCase (modelName))
            selected = i + 1;
    }
    return selected;
}

//==============================================================================
tweak_diode::tweak_diode (II_circuit* circuit, const juce::String& name, juce::Component* host,
                          genericlistener* listener)
    : modelchooser (circuit, name, host, listener)
{
    editorcontrols::setUpLabel (title, "Diode model");
    editorcontrols::setUpLabel (info, "label text", 15.0f, juce::Justification::topLeft);
    models.setTextWhenNothingSelected ("Please select a diode!");
    for (int i = 0; const diodemodel* d = schematic::diodeModelByIndex (i); ++i)
        models.addItem (d->displayName, i + 1);

    // The stored name in any letter case, or the 1N4148 that shares the
    // 1N914's row, selects its row. The simulator deck names the model
    // exactly, so a name the netlist engine would refuse ("redled1") goes
    // back in the table's spelling: closing keeps the diode that was shown.
    if (const diodemodel* d = schematic::findDiodeModelByName (modelName))
    {
        // Every table row was added in order, so a row's offset from row 0 is also its item index;
        // this relies on the rows lying in one array. No notification is sent, because
        // comboBoxChanged would overwrite the stored name even where the netlist engine already
        // knows it.
        models.setSelectedItemIndex ((int) (d - schematic::diodeModelByIndex (0)), juce::dontSendNotification);
        if (::findDiodeModelByName (modelName) == nullptr)
            modelName = d->modelName;
    }

    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);
}

void tweak_diode::resized()
{
    modelchooser::resized();
    title.setBounds (16, 16, 150, 24);
    models.setBounds (16, 40, 216, 24);
    info.setBounds (16, 72, 216, 104);
}

void tweak_diode::comboBoxChanged (juce::ComboBox*)
{
    // When the index yields no row, modelName keeps its last value.
    if (const diodemodel* d = schematic::diodeModelByIndex (models.getSelectedItemIndex()))
        modelName = d->modelName;
    info.setText ("Meta information here...", juce::dontSendNotification);
}

//==============================================================================
tubechooser::tubechooser (II_circuit* circuit, const juce::String& name, juce::Component* host,
                          genericlistener* listener)
    : modelchooser (circuit, name, host, listener), picture (std::make_unique<jControlDecoration>())
{
    picture->setSize (pictureWidth, pictureHeight);
    addAndMakeVisible (*picture);
}

// The header only forward-declares jControlDecoration, so the destructor that deletes picture must
// be defined where the type is complete.
tubechooser::~tubechooser() = default;

// Reads modelName, so callers must update that first. For a model named "12AX7" the archive entry
// is "subcircuit_12AX7.png".
void tubechooser::showPicture()
{
    juce::Image image;
    if (const jSimpleArchive* a = getArchive())
        image = a->getImage ("subcircuit_" + modelName + ".png");
    // Only a found picture is resampled; a missing archive or entry leaves the image null, and it
    // is still handed on so the previous model's picture does not stay.
    if (image.isValid())
        image = resizeImageAreaAverage (image, pictureWidth, pictureHeight);
    // Without a picture the control shows a cleared one of its size.
    picture->setImage (image);
}

//==============================================================================
tweak_triode::tweak_triode (II_circuit* circuit, const juce::String& name, juce::Component* host,
                            genericlistener* listener)
    : tubechooser (circuit, name, host, listener)
{
    editorcontrols::setUpLabel (title, "Triode model");
    editorcontrols::setUpLabel (info, "No description available for this subcomponent.", 12.0f,
                                juce::Justification::topLeft);
    // The list shows the record names themselves, which lets comboBoxChanged take the list's text
    // directly as the model name.
    const int selected = addStockModels ("triode", false);

    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);

    // Selecting the stored model takes the library's spelling of its name
    // and shows its picture and description.
    if (selected != 0)
        models.setSelectedId (selected, juce::sendNotificationSync);
}

void tweak_triode::resized()
{
    tubechooser::resized();
    title.setBounds (16, 16, 256, 24);
    models.setBounds (16, 40, 312, 24);
    // The description ends at x = 16 + 176 = 192, which leaves 8 pixels before the picture at 200.
    info.setBounds (16, 80, 176, 312);
    picture->setBounds (200, 80, pictureWidth, pictureHeight);
}

// Matches anywhere in the name and in any letter case, so "12AX7A" also gets the 12AX7 text. Each
// match replaces the one before, so a name holding several types gets the last one tested; other
// names get an empty prefix.
juce::String tweak_triode::descriptionPrefix (const juce::String& name)
{
    juce::String prefix;
    if (name.containsIgnoreCase ("12ax7"))
        prefix = "The 12AX7 is interchangable with ECC83. It's a very high gain preamp tube. ";
    if (name.containsIgnoreCase ("12at7"))
        prefix = "The 12AT7 is interchangable with ECC81. It's a medium gain preamp tube. ";
    if (name.containsIgnoreCase ("12au7"))
        prefix = "The 12AU7 is interchangable with ECC82. It's a medium gain preamp tube. ";
    return prefix;
}

void tweak_triode::comboBoxChanged (juce::ComboBox*)
{
    // An empty selection must not replace modelName, since that name is written back on closing.
    if (models.getSelectedId() == 0)
        return;
    modelName = models.getText();
    showPicture();
    info.setText (descriptionPrefix (modelName) + getStockModelDescription (modelName), juce::dontSendNotification);
}

//==============================================================================
tweak_tetrode::tweak_tetrode (II_circuit* circuit, const juce::String& name, juce::Component* host,
                              genericlistener* listener)
    : tubechooser (circuit, name, host, listener)
{
    editorcontrols::setUpLabel (title, "Tetrode/pentode model");
    editorcontrols::setUpLabel (info, "No description \nfor this component", 12.0f, juce::Justification::topLeft);
    // Here the list shows aliases, so its text is not a model name and comboBoxChanged has to look
    // the record up again.
    const int selected = addStockModels ("tetrode", true);

    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);

    // Notifies synchronously, so the picture and description are in place when the constructor
    // returns. The call reaches this class's comboBoxChanged because the base constructors have
    // already finished.
    if (selected != 0)
        models.setSelectedId (selected, juce::sendNotificationSync);
}

void tweak_tetrode::resized()
{
    tubechooser::resized();
    title.setBounds (16, 16, 150, 24);
    models.setBounds (16, 40, 312, 24);
    info.setBounds (16, 80, 176, 296);
    picture->setBounds (200, 80, pictureWidth, pictureHeight);
}

void tweak_tetrode::comboBoxChanged (juce::ComboBox*)
{
    // The list shows tube types; the stored value is always the record's name.
    const stockmodel* m = findStockModelByAlias (models.getText());
    if (models.getSelectedId() == 0 || m == nullptr)
        return;
    modelName = m->name;
    showPicture();
    info.setText (getStockModelDescription (modelName)
                      + "\n Low and high power tubes are generally *not* interchangable.",
                  juce::dontSendNotification);
}

//==============================================================================
tweak_opamp::tweak_opamp (II_circuit* circuit, const juce::String& name, juce::Component* host,
                          genericlistener* listener)
    : modelchooser (circuit, name, host, listener)
{
    editorcontrols::setUpLabel (title, "Opamp model");
    editorcontrols::setUpLabel (info, "Description", 15.0f, juce::Justification::topLeft);
    // Lets long descriptions be squeezed to 95 % of their width at most before they are cut short.
    info.setMinimumHorizontalScale (0.95f);
    editorcontrols::setUpLabel (about,
                                "An operational amp (op-amp) is a small transistor-based device with hi-fi "
                                "audio qualities.",
                                15.0f, juce::Justification::topLeft);
    addAndMakeVisible (about);

    // Selects silently, unlike the tube choosers, so modelName keeps its stored spelling. That is
    // why the description is fetched separately below, also when nothing matched.
    if (const int selected = addStockModels ("opamp", false); selected != 0)
        models.setSelectedId (selected, juce::dontSendNotification);
    info.setText (getStockModelDescription (modelName), juce::dontSendNotification);

    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);
}

void tweak_opamp::resized()
{
    modelchooser::resized();
    title.setBounds (16, 16, 150, 24);
    models.setBounds (16, 40, 256, 24);
    about.setBounds (16, 72, 192, 72);
    info.setBounds (16, 152, 256, 112);
}

void tweak_opamp::paint (juce::Graphics& g)
{
    modelchooser::paint (g);
    // Images are drawn with the context's current opacity, so it is reset after the base class has
    // painted.
    g.setOpacity (1.0f);
    // The 96 x 93 symbol is scaled by 80 / 96 to 80 x 77.5 and centred in the box, which ends at y
    // = 148, just above the description at 152.
    g.drawImageWithin (opampPicture(), 196, 68, 80, 80,
                       juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
}

void tweak_opamp::comboBoxChanged (juce::ComboBox*)
{
    if (models.getSelectedId() == 0)
        return;
    modelName = models.getText();
    info.setText (getStockModelDescription (modelName), juce::dontSendNotification);
}

const juce::Image& tweak_opamp::opampPicture()
{
    // The schematic triangle with its inverting and non-inverting inputs
    // and the output: light leads that read on the dialog's dark body, the
    // signs in the triangle's own ink.
    static const juce::Image picture = [] {
        // Cleared to transparent, so the dialog's body shows around the symbol.
        juce::Image image (juce::Image::ARGB, 96, 93, true);
        juce::Graphics g (image);
        const juce::Colour lead (0xffc8c8c8);
        const juce::Colour ink (0xff202020);

        juce::Path body;
        // The tip lies at y = 46.5, half of the image's 93 rows and midway between the corners at
        // 8 and 85. The input leads at 29 and 64 sit 17.5 above and below it, so moving one point
        // means moving its counterpart.
        body.startNewSubPath (22.0f, 8.0f);
        body.lineTo (80.0f, 46.5f);
        body.lineTo (22.0f, 85.0f);
        body.closeSubPath();
        g.setColour (juce::Colour (0xfff4f1e8));
        g.fillPath (body);
        // The outline goes over the fill, whose edge would otherwise cover the inner half of the
        // stroke.
        g.setColour (lead);
        g.strokePath (body, juce::PathStrokeType (2.5f, juce::PathStrokeType::mitered));
        g.drawLine (2.0f, 29.0f, 22.0f, 29.0f, 2.0f);
        g.drawLine (2.0f, 64.0f, 22.0f, 64.0f, 2.0f);
        g.drawLine (80.0f, 46.5f, 94.0f, 46.5f, 2.0f);

        g.setColour (ink);
        g.drawLine (27.0f, 29.0f, 35.0f, 29.0f, 2.0f);             // minus
        g.drawLine (27.0f, 64.0f, 35.0f, 64.0f, 2.0f);             // plus
        // The upright stroke crosses the bar at its middle: x = 31 lies halfway between 27 and 35,
        // y = 64 halfway between 60 and 68.
        g.drawLine (31.0f, 60.0f, 31.0f, 68.0f, 2.0f);
        return image;
    }();
    return picture;
}
