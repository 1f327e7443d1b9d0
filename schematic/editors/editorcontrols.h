#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The controls the component editors are built from, set up alike in all of
// them.
namespace editorcontrols
{
// Left-aligned, black, not editable; 15 points unless told.
void setUpLabel (juce::Label& label, const juce::String& text, float points = 15.0f,
                 juce::Justification justification = juce::Justification::centredLeft);
// Not editable, "(no choices)" when empty, nothing shown without a selection.
void setUpList (juce::ComboBox& list, juce::ComboBox::Listener* listener);
// Horizontal, -100 to 100 in whole steps, a read-only 40 x 20 value box on the left.
void setUpDeviationSlider (juce::Slider& slider, juce::Slider::Listener* listener);
// 18-point bold, centred.
void setUpResultLabel (juce::Label& label);
} // namespace editorcontrols
