/*
 * Gives the labels, lists and sliders of the editors a common look by setting properties on
 * controls the caller owns; the only thing kept from a call is the listener registration.
 */
#include "schematic/editors/editorcontrols.h"

namespace editorcontrols
{
void setUpLabel (juce::Label& label, const juce::String& text, float points, juce::Justification justification)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (points));
    label.setJustificationType (justification);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colours::black);
}

void setUpList (juce::ComboBox& list, juce::ComboBox::Listener* listener)
{
    list.setEditableText (false);
    list.setTextWhenNoChoicesAvailable ("(no choices)");
    list.setTextWhenNothingSelected ({});
    // A null listener is allowed. The list stores a bare pointer, so the listener must outlive it
    // or be removed first.
    if (listener != nullptr)
        list.addListener (listener);
}

void setUpDeviationSlider (juce::Slider& slider, juce::Slider::Listener* listener)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (-100.0, 100.0, 1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, true, 40, 20);
    // Registered last, so the set-up above cannot reach the listener; the same lifetime rule holds
    // as for lists.
    if (listener != nullptr)
        slider.addListener (listener);
}

void setUpResultLabel (juce::Label& label)
{
    label.setFont (juce::Font (18.0f, juce::Font::bold));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
}
} // namespace editorcontrols
