/*
 * Works on its own copy of a capacitor's component code. The constructor decodes the stored value
 * into that copy and sets the controls from it without notifications. After that the handlers
 * change single fields of the copy, and updateResult() shows the capacitance it now stands for.
 * The circuit sees none of this until writeBack() encodes the copy at the close. List positions
 * double as the code's decade and E24 index, so the order of the items must match the code.
 */
#include "schematic/editors/tweakcapacitor.h"

#include "schematic/editors/editorcontrols.h"
#include "schematic/valuetexts.h"

namespace
{
// Written as they stand: the lower-case "x" only in the two "x 10" units.
const char* const unitTexts[] = { "pF", "pF x 10", "pF X 100", "nF", "nF x 10", "nF X 100",
                                  "uF", "uF X 10", "uF X 100" };
} // namespace

tweak_capacitor::tweak_capacitor (II_circuit* circuit, const juce::String& name, juce::Component* host,
                                  genericlistener* listener)
    : tweakeditor (circuit, name, host, listener)
{
    using namespace editorcontrols;

    // A 32-bit integer is the code; a number of farads is encoded (NaN and
    // infinities give 1 nF); anything else is 1 nF.
    code = schematic::capacitorCodeFromVar (circuit != nullptr ? circuit->getStoredValue (name) : juce::var());

    setUpLabel (valueLabel, "Value");
    setUpLabel (timesLabel, "X");
    setUpLabel (deviationLabel, "Randomness (percent)");
    setUpList (values, this);
    setUpList (units, this);
    setUpDeviationSlider (deviation, this);
    setUpResultLabel (result);

    // Item ids are the position plus one, since a ComboBox keeps id 0 for "nothing selected": "nF"
    // is decade 3 and has id 4.
    for (int d = 0; d < 9; ++d)
        units.addItem (unitTexts[d], d + 1);
    int entries = 0;
    const double* e24 = componentcode::getSeriesTable (componentcode::E24, entries);
    // The last table entry, the closing 10.0, is left out because it equals 1.00 in the next unit.
    for (int i = 0; i < entries - 1; ++i)
        values.addItem (juce::String (e24[i], 2), i + 1);

    // The lists have to be filled before this point, as a selection by index needs an existing
    // item.
    units.setSelectedItemIndex (code.decade, juce::dontSendNotification);
    deviation.setValue (code.deviation, juce::dontSendNotification);
    values.setSelectedItemIndex (code.index, juce::dontSendNotification);

    zero.setTooltip ("Set randomness to zero");
    randomize.setTooltip ("Randomize!");
    zero.addListener (this);
    randomize.addListener (this);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &valueLabel, &values, &timesLabel, &units, &deviationLabel, &deviation, &zero, &randomize,
             &resultGroup, &result })
        addAndMakeVisible (c);

    updateResult();
    // Gives the children their bounds, which fitToChildren() below depends on.
    resized();
    centreInParent (600, 400);
    fitToChildren (true, false);
}

tweak_capacitor::~tweak_capacitor() = default;

juce::String tweak_capacitor::unitText (int decade)
{
    return decade >= 0 && decade < 9 ? juce::String (unitTexts[decade]) : juce::String();
}

void tweak_capacitor::resized()
{
    tweakeditor::resized();
    valueLabel.setBounds (16, 16, 150, 24);
    values.setBounds (16, 40, 95, 24);
    timesLabel.setBounds (112, 40, 23, 24);
    units.setBounds (136, 40, 104, 24);
    deviationLabel.setBounds (16, 72, 160, 24);
    deviation.setBounds (16, 104, 168, 24);
    zero.setBounds (184, 104, 23, 24);
    randomize.setBounds (216, 104, 23, 24);
    resultGroup.setBounds (16, 136, 224, 64);
    result.setBounds (32, 160, 192, 24);
}

void tweak_capacitor::updateResult()
{
    result.setText (schematic::formatCapacitance (code), juce::dontSendNotification);
}

void tweak_capacitor::comboBoxChanged (juce::ComboBox* box)
{
    // With nothing selected the index is -1, which would turn into 255 in the unsigned field, so
    // the old value is kept.
    if (box == &values && values.getSelectedItemIndex() >= 0)
        code.index = (std::uint8_t) values.getSelectedItemIndex();
    else if (box == &units && units.getSelectedItemIndex() >= 0)
        code.decade = (std::uint8_t) units.getSelectedItemIndex();
    updateResult();
}

void tweak_capacitor::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &deviation)
        return;
    // The limit comes before the narrowing so that the number fits the signed 8-bit field; the
    // inner cast drops any fraction.
    code.deviation = (std::int8_t) juce::jlimit (-100, 100, (int) deviation.getValue());
    updateResult();
}

void tweak_capacitor::buttonClicked (juce::Button* button)
{
    if (button == &zero)
        code.deviation = 0;
    else if (button == &randomize)
        code.deviation = (std::int8_t) schematic::randomDeviation();
    else
        return;
    // Moved silently, because the code already holds this deviation and a notification would only
    // send it through sliderValueChanged() again.
    deviation.setValue (code.deviation, juce::dontSendNotification);
    updateResult();
}

void tweak_capacitor::writeBack (II_circuit& target)
{
    target.storeAndApplyParameter (getComponentName(), code.toCapacitorVar(), false, false);
}
