#pragma once

#include "circuits/netlist/componentcode.h"
#include "schematic/editors/tweakeditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor of a capacitor: an E24 value, a unit from 1 pF to 100 uF and a
// random deviation of up to 5 %. The value is stored as a 32-bit integer
// holding the component code.
class tweak_capacitor : public tweakeditor,
                        private juce::ComboBox::Listener,
                        private juce::Slider::Listener,
                        private juce::Button::Listener
{
public:
    tweak_capacitor (II_circuit* circuit, const juce::String& componentName, juce::Component* host,
                     genericlistener* listener);
    ~tweak_capacitor() override;

    void resized() override;

    // The unit list's text of decades 0..8 ("nF x 10"), empty otherwise.
    static juce::String unitText (int decade);

    const componentcode& getCode() const noexcept { return code; }
    juce::String getResultText() const { return result.getText(); }

    juce::ComboBox& getValueList() noexcept { return values; }
    juce::ComboBox& getUnitList() noexcept { return units; }
    juce::Slider& getDeviationSlider() noexcept { return deviation; }
    juce::Button& getZeroButton() noexcept { return zero; }
    juce::Button& getRandomButton() noexcept { return randomize; }

private:
    void writeBack (II_circuit& target) override;
    juce::String getReportName() const override { return "tweak_capacitor"; }

    void comboBoxChanged (juce::ComboBox* box) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void buttonClicked (juce::Button* button) override;

    void updateResult();

    componentcode code;

    juce::Label valueLabel, timesLabel, deviationLabel;
    juce::ComboBox values, units;
    juce::Slider deviation;
    juce::TextButton zero { "0" }, randomize { "!?" };
    juce::GroupComponent resultGroup { {}, "Actual value" };
    juce::Label result;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (tweak_capacitor)
};
