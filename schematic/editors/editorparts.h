#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the value, filter and transformation editors share: their title and
// how their labels and text fields look.
namespace qv::schematic
{
constexpr const char* editorTitle = "Parameters";
constexpr float editorFontHeight = 15.0f;

// Not editable, font height 15, left-aligned and vertically centred.
void setUpEditorLabel (juce::Label& label, const juce::String& text);

// Single-line, return does not start a new line, editable, scroll bars,
// caret and pop-up menu shown, empty.
void setUpEditorField (juce::TextEditor& editor);
} // namespace qv::schematic
