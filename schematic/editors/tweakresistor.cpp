/*
 * Edits a working copy of a resistor's component code and, when that copy has a taper, the wiper
 * settings that belong to it. The constructor decodes the stored value, fills the lists and shows
 * the taper controls only for a potentiometer. The handlers then change the copy and refresh the
 * result text or the taper curve; a new tolerance class also moves the value to the nearest entry
 * of the new series and rebuilds the value list. The global name and the wiper position live only
 * in their controls until writeBack() reads them at the close.
 */
#include "schematic/editors/tweakresistor.h"

#include "circuits/framework/pottaper.h"
#include "schematic/editors/editorcontrols.h"
#include "schematic/editors/transformationeditors.h"
#include "schematic/valuetexts.h"

namespace
{
const char* const toleranceTexts[] = { "20% (EIA 6)", "10% (EIA 12)", "5% (EIA 24)", "2% (EIA 48)" };
const char* const decadeTexts[] = { "1", "10", "100", "1k", "10k", "100k", "1Meg", "10Meg", "100Meg" };

juce::String positionParameter (const juce::String& name)
{
    // The wiper is a parameter of its own beside the resistor: for "R5" its stored position, map
    // entry and transformation all go under "POSITION_R5".
    return "POSITION_" + name;
}

// The index of the series entry nearest to a mantissa (1 to 10): ties go to
// the larger entry, above the last standard entry to the closing 10.0.
int nearestIndex (int series, double mantissa)
{
    int entries = 0;
    if (componentcode::getSeriesTable (series, entries) == nullptr)
        return 0;
    // Written as a negation so that NaN ends here too. A mantissa of 10 must stay the closing
    // entry: below, only the index of the returned code is used, so a step up to 1.0 in the next
    // decade would lose its factor of ten.
    if (! (mantissa < 10.0))
        return entries - 1;
    return componentcode::fromValue (series, mantissa).index;
}
} // namespace

tweak_resistor::tweak_resistor (II_circuit* circuit, const juce::String& name, juce::Component* host,
                                genericlistener* listener)
    : tweakeditor (circuit, name, host, listener)
{
    using namespace editorcontrols;

    // A 64-bit integer is the value bit for bit; a number is the nearest E24
    // value (NaN and infinities give 1 kOhm); anything else is 1 kOhm fixed.
    value = componentcode::fromVar (circuit != nullptr ? circuit->getStoredValue (name) : juce::var());

    setUpLabel (toleranceLabel, "Tolerance");
    setUpLabel (valueLabel, "Value");
    setUpLabel (timesLabel, "X");
    setUpLabel (deviationLabel, "Randomness (percent)");
    setUpList (tolerance, this);
    setUpList (values, this);
    setUpList (decades, this);
    setUpList (tapers, this);
    setUpDeviationSlider (deviation, this);
    setUpResultLabel (result);

    for (int s = 0; s < 4; ++s)
        tolerance.addItem (toleranceTexts[s], s + 1);
    for (int d = 0; d < 9; ++d)
        decades.addItem (decadeTexts[d], d + 1);
    tolerance.setSelectedItemIndex (value.series, juce::dontSendNotification);
    decades.setSelectedItemIndex (value.decade, juce::dontSendNotification);
    deviation.setValue (value.deviation, juce::dontSendNotification);
    // Fills and selects by value.series and value.index, so it has to follow the decoding above.
    fillValueList();

    zero.setTooltip ("Set randomness to zero");
    randomize.setTooltip ("Randomize according to tolerance.");
    zero.addListener (this);
    randomize.addListener (this);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &toleranceLabel, &tolerance, &valueLabel, &values, &timesLabel, &decades, &deviationLabel,
             &deviation, &zero, &randomize, &resultGroup, &result })
        addAndMakeVisible (c);

    // The potentiometer's own controls exist for every resistor but show
    // only for one with a taper.
    setUpLabel (globalNameLabel, "Global map name");
    setUpLabel (positionLabel, "Default position");
    setUpLabel (transformationLabel, "Value transformation:");
    // Built for fixed resistors as well, because resized() places it without a null check.
    transformation = std::make_unique<parametertransformation_popup_button> (circuit, positionParameter (name), host,
                                                                             listener);
    globalName.setMultiLine (false);
    globalName.setFont (juce::Font (15.0f));
    position.setSliderStyle (juce::Slider::LinearHorizontal);
    // The slider snaps to steps of 0.01 within 0 to 1: a stored 0.337 shows as 0.34, and that is
    // the number written at the close.
    position.setRange (0.0, 1.0, 0.01);
    position.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 44, 20);
    preview.addListener (this);

    // Decided once, here. It stays true for the dialog's life because comboBoxChanged() never sets
    // the taper to 0.
    const bool pot = value.taper != 0;
    if (pot && circuit != nullptr)
    {
        globalName.setText (circuit->findParameterMapEntry (positionParameter (name)), false);
        const juce::var stored = circuit->getStoredValue (positionParameter (name));
        // A position that was never stored starts at 0, and NaN or an infinity is replaced by 0
        // before it can reach the slider.
        const double p = stored.isVoid() ? 0.0 : (double) stored;
        position.setValue (std::isfinite (p) ? p : 0.0, juce::dontSendNotification);
        // Here the item id is the taper number itself, not a position plus one. Numbering starts
        // at 1, as 0 means no taper, and the first empty name ends the list.
        for (int t = 1; juce::String (qv::getPotTaperName (t)).isNotEmpty(); ++t)
            tapers.addItem (qv::getPotTaperName (t), t);
        tapers.setSelectedId (value.taper, juce::dontSendNotification);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &taperGroup, &preview, &tapers, &globalNameLabel, &globalName, &positionLabel, &position,
             &transformationLabel, transformation.get() })
    {
        addChildComponent (c);
        c->setVisible (pot);
    }

    updateResult();
    // Must follow the filling of the taper list, since it also draws the preview, and come before
    // fitToChildren(), which needs the children's bounds.
    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);
}

tweak_resistor::~tweak_resistor() = default;

juce::String tweak_resistor::toleranceText (int series)
{
    return series >= 0 && series < 4 ? juce::String (toleranceTexts[series]) : juce::String();
}

juce::String tweak_resistor::decadeText (int decade)
{
    return decade >= 0 && decade < 9 ? juce::String (decadeTexts[decade]) : juce::String();
}

void tweak_resistor::resized()
{
    tweakeditor::resized();
    toleranceLabel.setBounds (10, 8, 150, 24);
    tolerance.setBounds (10, 32, 224, 24);
    valueLabel.setBounds (10, 59, 150, 24);
    values.setBounds (10, 83, 95, 24);
    timesLabel.setBounds (106, 83, 23, 24);
    decades.setBounds (130, 83, 104, 24);
    deviationLabel.setBounds (10, 110, 160, 24);
    deviation.setBounds (10, 142, 168, 24);
    zero.setBounds (178, 142, 23, 24);
    randomize.setBounds (210, 142, 23, 24);
    resultGroup.setBounds (10, 170, 224, 64);
    result.setBounds (26, 194, 192, 24);
    taperGroup.setBounds (10, 236, 224, 356);
    preview.setBounds (46, 257, 150, 150);
    tapers.setBounds (26, 416, 192, 24);
    globalNameLabel.setBounds (26, 444, 150, 24);
    globalName.setBounds (26, 468, 192, 24);
    positionLabel.setBounds (26, 496, 150, 24);
    position.setBounds (26, 520, 190, 24);
    transformationLabel.setBounds (28, 550, 152, 24);
    transformation->setBounds (193, 550, 24, 24);
    updatePreview();
}

void tweak_resistor::fillValueList()
{
    // Cleared without a notification, so that comboBoxChanged() does not run while the list is
    // being rebuilt.
    values.clear (juce::dontSendNotification);
    int entries = 0;
    const double* table = componentcode::getSeriesTable (value.series, entries);
    // The closing 10.0 is the next decade's 1.0: not offered, though a code
    // may point at it (the list then shows no selection).
    for (int i = 0; table != nullptr && i < entries - 1; ++i)
        values.addItem (juce::String (table[i], 2), i + 1);
    values.setSelectedItemIndex (value.index, juce::dontSendNotification);
}

void tweak_resistor::updateResult()
{
    result.setText (schematic::formatResistance (value), juce::dontSendNotification);
}

void tweak_resistor::updatePreview()
{
    // A fixed resistor has no curve, and an image cannot be drawn at zero width or height.
    if (value.taper == 0 || preview.getWidth() <= 0 || preview.getHeight() <= 0)
        return;
    // A taper number without an item in the list leaves nothing selected (id 0); the curve then
    // comes from the number in the value.
    const int shown = tapers.getSelectedId();
    const juce::Image curve = getPotTaper (shown != 0 ? shown : value.taper)
                                  .renderCurve (preview.getWidth(), preview.getHeight(), 0.0f, 1.0f, true,
                                                juce::Colours::black);
    // The same image serves the normal, hover and pressed states. It is rendered at the button's
    // own size, so neither the button nor the image needs scaling.
    preview.setImages (false, false, true, curve, 1.0f, {}, curve, 1.0f, {}, curve, 1.0f, {});
}

void tweak_resistor::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &tolerance)
    {
        const int s = tolerance.getSelectedItemIndex();
        // Choosing the current class again keeps the index as it is.
        if (s < 0 || s == value.series)
            return;
        int entries = 0;
        const double* old = componentcode::getSeriesTable (value.series, entries);
        // Read from the old table before the series changes, since an index means nothing without
        // its series. The limit keeps the lookup inside the table whatever index the code carries.
        const double mantissa = old != nullptr ? old[juce::jlimit (0, entries - 1, (int) value.index)] : 1.0;
        value.series = (std::uint8_t) s;
        // The decade stays. From E24 to E6, 5.1 becomes 4.7 (index 4), while 9.1 is nearer to the
        // closing 10.0 than to 6.8: 9.1k then turns into 10k, and the value list shows no
        // selection.
        value.index = (std::uint8_t) nearestIndex (s, mantissa);
        fillValueList();
        updateResult();
    }
    else if (box == &values)
    {
        // An empty selection gives -1, which must not be narrowed into the unsigned index. This
        // also keeps a code that points at the closing 10.0.
        if (values.getSelectedItemIndex() >= 0)
            value.index = (std::uint8_t) values.getSelectedItemIndex();
        updateResult();
    }
    else if (box == &decades)
    {
        if (decades.getSelectedItemIndex() >= 0)
            value.decade = (std::uint8_t) decades.getSelectedItemIndex();
        updateResult();
    }
    else if (box == &tapers)
    {
        // Id 0 means nothing is selected; storing it would turn the potentiometer into a fixed
        // resistor.
        if (tapers.getSelectedId() != 0)
            value.taper = tapers.getSelectedId();
        updatePreview();
    }
}

void tweak_resistor::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &deviation)
        return;
    // Limited to a range that fits the signed 8-bit field; fractions are cut towards zero, so 2.7
    // gives 2.
    value.deviation = (std::int8_t) juce::jlimit (-100, 100, (int) deviation.getValue());
    updateResult();
}

void tweak_resistor::buttonClicked (juce::Button* button)
{
    if (button == &zero)
        value.deviation = 0;
    else if (button == &randomize)
        value.deviation = (std::int8_t) schematic::randomDeviation();
    else
        return;
    // The slider follows the value silently, so sliderValueChanged() is not called back.
    deviation.setValue (value.deviation, juce::dontSendNotification);
    updateResult();
}

void tweak_resistor::writeBack (II_circuit& target)
{
    // Carries code and taper together in one 64-bit value. A fixed resistor is finished after this
    // and leaves no position parameter behind.
    target.storeAndApplyParameter (getComponentName(), value.toResistorVar(), false, false);
    if (value.taper == 0)
        return;
    const juce::String p = positionParameter (getComponentName());
    // The map entry names the module parameter that moves the wiper; the position stored next is
    // the wiper's default.
    target.setParameterMapEntry (p, globalName.getText(), true);
    target.storeAndApplyParameter (p, juce::var (position.getValue()), false, false);
}
