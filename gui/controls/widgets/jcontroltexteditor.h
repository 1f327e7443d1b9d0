#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A text (an entry of the panel's archive, or one given by the description)
// in an embedded multi-line editor, read-only or editable. What the user
// types becomes binding 0's value without being sent: the owner reads it
// through the panel.
class jcontroltexteditor : public jControl,
                           public juce::TextEditor::Listener
{
public:
    jcontroltexteditor();
    ~jcontroltexteditor() override;

    // The text is the archive entry's content when entryName is not empty,
    // else text; the hint shows while the editor is empty.
    void setContent (const juce::String& entryName, const juce::String& text, const juce::String& hint,
                     bool readOnly);

    void resized() override;
    void renderImage() override;
    bool isDisplayOnly() override;
    void valueChanged() override;

    void textEditorTextChanged (juce::TextEditor& editor) override;

    juce::TextEditor& getEditor() noexcept { return *editor; }

private:
    void showBindingText();

    std::unique_ptr<juce::TextEditor> editor;

    JUCE_DECLARE_NON_COPYABLE (jcontroltexteditor)
};
