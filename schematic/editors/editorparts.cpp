/*
 * Applies the shared font and behaviour to the labels and text fields of the editors.
 */
#include "schematic/editors/editorparts.h"

namespace qv::schematic
{
void setUpEditorLabel (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (editorFontHeight));
    label.setEditable (false, false, false);
    label.setJustificationType (juce::Justification::centredLeft);
}

void setUpEditorField (juce::TextEditor& editor)
{
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setReadOnly (false);
    editor.setScrollbarsShown (true);
    editor.setCaretVisible (true);
    editor.setPopupMenuEnabled (true);
    // A text editor's font applies to text inserted later, so callers fill the field after this
    // call, which also empties it.
    editor.setFont (juce::Font (editorFontHeight));
    editor.clear();
}
} // namespace qv::schematic
