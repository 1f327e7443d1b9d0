/*
 * Wraps a multi-line text editor as a control and keeps its text and binding 0 in step.
 * setContent() fills both from a given text or an archive entry and sets the editor up for reading
 * or typing. After that, typing flows into the binding through textEditorTextChanged(), and
 * binding changes flow back through showBindingText(), on a value change and at each render.
 */
#include "gui/controls/widgets/jcontroltexteditor.h"

#include "presets/imageeffects.h"
#include "presets/archivepathpolicy.h"
#include "presets/simplearchive.h"

namespace
{
// The alpha byte is zero, so a selection in read-only text is not highlighted.
constexpr juce::uint32 readOnlyHighlight = 0x001111EEu;

void applyColours (juce::TextEditor& editor, bool readOnly)
{
    if (readOnly)
    {
        editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (readOnlyHighlight));
        editor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        return;
    }
    // Colours set on the editor override its look-and-feel, so the transparent ones from a
    // read-only phase must be overwritten with the look-and-feel's own.
    auto& laf = editor.getLookAndFeel();
    for (auto id : { juce::TextEditor::highlightColourId, juce::TextEditor::shadowColourId,
                     juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId })
        editor.setColour (id, laf.findColour (id));
}
} // namespace

jcontroltexteditor::jcontroltexteditor()
{
    editor = std::make_unique<juce::TextEditor>();
    editor->setMultiLine (true, true);
    editor->setReadOnly (true);
    editor->setCaretVisible (false);
    editor->setScrollbarsShown (true);
    editor->setScrollBarThickness (10);
    editor->setEscapeAndReturnKeysConsumed (false);
    editor->setColour (juce::TextEditor::textColourId,
                       editor->getLookAndFeel().findColour (juce::ComboBox::textColourId));
    applyColours (*editor, true);
    editor->addListener (this);
    editor->setFont (juce::Font (15.0f).withHorizontalScale (0.85f));
    addAndMakeVisible (*editor);
}

jcontroltexteditor::~jcontroltexteditor()
{
    // Must happen while the editor still exists; the member is destroyed after this body.
    editor->removeListener (this);
}

void jcontroltexteditor::setContent (const juce::String& entryName, const juce::String& text,
                                     const juce::String& hint, bool readOnly)
{
    juce::String content = text;
    // An entry name takes precedence over the text. If there is no archive or the name is refused,
    // the content is empty and the text is not used instead.
    if (entryName.isNotEmpty())
    {
        content = {};
        auto* archive = getArchive();
        // The entry name comes from a description: it names an entry of the
        // panel's archive, never a path that climbs out of it.
        if (archive != nullptr && qv::isContainedEntryName (entryName))
            content = archive->readEntryAsString (entryName);
    }

    bindings[0].value = content;

    editor->setReadOnly (readOnly);
    editor->setCaretVisible (! readOnly);
    const auto hintColour = editor->getLookAndFeel().findColour (juce::ComboBox::textColourId);
    editor->setTextToShowWhenEmpty (hint, hintColour.withMultipliedAlpha (0.33f));
    applyColours (*editor, readOnly);
    // Without a notification, textEditorTextChanged() does not write the text back into the
    // binding, which already holds it.
    editor->setText (content, juce::dontSendNotification);

    markImageStale();
    const juce::Font font ((float) (14.0 * getGUIScaling (this)));
    editor->setFont (font);
    // setFont() applies to text added later, so the text already set needs this call as well.
    editor->applyFontToAllText (font);
}

void jcontroltexteditor::resized()
{
    editor->setBounds (getLocalBounds());
    jControl::resized();
}

void jcontroltexteditor::showBindingText()
{
    const auto text = bindings[0].value.toString();
    // While the user types, the binding already equals the editor's text. Skipping the call then
    // avoids replacing the text and disturbing the caret.
    if (editor->getText() != text)
        editor->setText (text, juce::dontSendNotification);
}

void jcontroltexteditor::renderImage()
{
    // The editor is a child component and paints the text itself, so the control's own picture
    // stays empty beneath it.
    clearImageRect (controlImage, 0, 0, -1, -1);
    showBindingText();
}

bool jcontroltexteditor::isDisplayOnly()
{
    return editor->isReadOnly() || ! editor->isEnabled();
}

void jcontroltexteditor::valueChanged()
{
    showBindingText();
}

void jcontroltexteditor::textEditorTextChanged (juce::TextEditor& changed)
{
    // Covers the direction from editor to binding and leaves the editor alone, so it cannot set
    // off another change.
    if (&changed == editor.get())
        bindings[0].value = editor->getText();
}
