#pragma once

#include "circuits/netlist/componentcode.h"
#include "schematic/editors/tweakeditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class parametertransformation_popup_button;

// The editor of a resistor, adjustable resistor or potentiometer: its E-series
// tolerance class, a value of that series, a decade and a random deviation
// within the tolerance, and for a potentiometer its taper, the module
// parameter that moves its wiper, the wiper's default position and (shown,
// not edited) the transformation of that parameter. The value is
// stored as a 64-bit integer: the component code in the low 32 bits, the
// taper (0 for a fixed resistor) in bits 32 to 39.
class tweak_resistor : public tweakeditor,
                       private juce::ComboBox::Listener,
                       private juce::Slider::Listener,
                       private juce::Button::Listener
{
public:
    tweak_resistor (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                    genericlistener* listener);
    ~tweak_resistor() override;

    void resized() override;

    // The tolerance class's list text ("5% (EIA 24)"), empty outside 0..3.
    static juce::String toleranceText (int series);
    // The decade list's text of decades 0..8 ("1k"), empty otherwise.
    static juce::String decadeText (int decade);

    // The working copy (what closing writes).
    const componentcode& getValue() const noexcept { return value; }
    juce::String getResultText() const { return result.getText(); }
    bool isPotentiometer() const noexcept { return value.taper != 0; }

    // The controls, for tests that drive the dialog as a player would.
    juce::ComboBox& getToleranceList() noexcept { return tolerance; }
    juce::ComboBox& getValueList() noexcept { return values; }
    juce::ComboBox& getDecadeList() noexcept { return decades; }
    juce::ComboBox& getTaperList() noexcept { return tapers; }
    juce::Slider& getDeviationSlider() noexcept { return deviation; }
    juce::Slider& getPositionSlider() noexcept { return position; }
    juce::TextEditor& getGlobalNameField() noexcept { return globalName; }
    juce::Button& getZeroButton() noexcept { return zero; }
    juce::Button& getRandomButton() noexcept { return randomize; }
    juce::Component& getTaperGroup() noexcept { return taperGroup; }
    juce::ImageButton& getTaperPreview() noexcept { return preview; }
    parametertransformation_popup_button& getTransformationButton() noexcept { return *transformation; }

private:
    void writeBack (II_circuit& target) override;
    juce::String getReportName() const override { return "tweak_resistor"; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    void fillValueList();
    void updateResult();
    void updatePreview();

    componentcode value;

    juce::Label toleranceLabel, valueLabel, timesLabel, deviationLabel;
    juce::ComboBox tolerance, values, decades;
    juce::Slider deviation;
    juce::TextButton zero { "0" }, randomize { "!?" };
    juce::GroupComponent resultGroup { {}, "Actual value" };
    juce::Label result;

    juce::GroupComponent taperGroup { {}, "Taper" };
    juce::ImageButton preview;
    juce::ComboBox tapers;
    juce::Label globalNameLabel, positionLabel, transformationLabel;
    juce::TextEditor globalName;
    juce::Slider position;
    std::unique_ptr<parametertransformation_popup_button> transformation;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_resistor)
};
