#pragma once

#include "gui/controls/base/pseudomodaldialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

class jControlComboBoxText;

// The two questions about the instrument ("input") profile that the engine
// puts over its editor. Neither decides anything: each turns the player's
// choice into a named message to its listener (the editor), which passes it
// on to the engine or to the open input mixer.
//
// Message thread only.

//==============================================================================
// "Save Vexil profile": offered after the instrument has been analysed. The
// name typed (possibly empty) is reported on every close, whatever closed
// the dialog, before the close itself ("Done").
class vexil_description_entry : public jpseudomodaldialog,
                                public juce::TextEditor::Listener
{
public:
    vexil_description_entry (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive);
    ~vexil_description_entry() override;

    void resized() override;
    void aboutToClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                       const juce::var& value3) override;

    juce::TextEditor& getNameEditor() { return nameEditor; }

    static constexpr const char* titleText = "Save Vexil profile";
    static constexpr const char* analysedText =
        "Your instrument has been analyzed.\nYou may save it for later use, or go directly and select a target sound.";
    static constexpr const char* nameHintText = "Provide a name if you wish to save to disk. (Optional)";

private:
    juce::Label explanation, hint;
    juce::TextEditor nameEditor;

    JUCE_DECLARE_NON_COPYABLE (vexil_description_entry)
};

//==============================================================================
// "Apply Vexil profile to preset": a loaded preset was made with an
// instrument profile; the player picks one of their pre-recorded profiles,
// records a new one, or ignores the question (and may keep it from being
// asked again for this preset).
class input_vexil_reset_ir : public jpseudomodaldialog,
                             public juce::TextEditor::Listener,
                             public genericlistener,
                             public juce::Button::Listener
{
public:
    // The listener is required (the engine always gives the editor's).
    input_vexil_reset_ir (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive);
    ~input_vexil_reset_ir() override;

    void resized() override;
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    void buttonClicked (juce::Button* button) override;

    jControlComboBoxText& getProfileList() { return *profiles; }
    juce::TextButton& getRecordButton() { return recordButton; }
    juce::ToggleButton& getAskToggle() { return askToggle; }
    juce::HyperlinkButton& getTutorialLink() { return tutorialLink; }

    // The pre-recorded profiles: "*.vexilprofile" directly in
    // "profiles/input_options" of the shared data folder, by name without the
    // extension, in the order the folder lists them (empty names left out).
    static juce::StringArray listPrerecordedProfiles();

    static constexpr const char* titleText = "Apply Vexil profile to preset";
    static constexpr const char* explanationText =
        "This preset utilizes Input Vexil modeling which requires you to profile the guitar you are currently using. "
        "Please pick any of your own pre-recorded profiles to continue, or record a new profile of your instrument.";
    static constexpr const char* notAskedAgainText =
        "If you save this preset, this question will not be asked again. You may change your instrument profile at "
        "any time in the Input Vexil GUI.";
    // The page of the installed documentation on input and output profiles.
    static constexpr const char* guidePage = "docs/programs.md";

private:
    // Opens the guide through the program's opener, never a shell.
    class tutorialButton : public juce::HyperlinkButton
    {
    public:
        tutorialButton();
        void clicked() override;
    };

    juce::Label explanation;
    tutorialButton tutorialLink;
    juce::TextButton recordButton { "Record..." };
    jControlComboBoxText* profiles = nullptr;   // a child; deleted with the children
    juce::Label listCaption, recordCaption;
    juce::ToggleButton askToggle { "Ask question next time" };

    JUCE_DECLARE_NON_COPYABLE (input_vexil_reset_ir)
};

namespace qv
{
// What the engine opens over its editor (installed with the editor views):
// both only when the parent is the program's editor.
void openProfileDescriptionEntry (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive);
void openInputProfileQuestion (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive);
} // namespace qv
