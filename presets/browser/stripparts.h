#pragma once

#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FileBrowser;
class genericlistener;
class jSimpleArchive;
class jTextEditor;
class mindlessQuestionDialog;
class PresetOrBankButton;

//==============================================================================
// What the bank strips and the preset strips share: the file choosers of
// their export and import buttons and the names they propose, the rename
// editor over the name, the delete question, the drag messages and the
// layout of the two buttons of a bank's or the list's first row.
namespace qv::browser
{
// One file chooser a strip wants to open.
struct ChooserRequest
{
    juce::String title;
    juce::String extension;   // appended to a saved name that lacks it
    juce::String patterns;    // loading only
    bool saveMode = false;
    juce::File initialFile;   // a folder, or a file in it to propose
};

// A save chooser in the user's documents folder proposing the file name.
ChooserRequest exportRequest (const juce::String& title, const juce::String& extension,
                              const juce::String& proposedFileName);
// A load chooser of the patterns in the user's documents folder.
ChooserRequest importRequest (const juce::String& title, const juce::String& patterns);

// Tests answer the strips' choosers without a native dialog: while a hook is
// installed it is called instead of the chooser and its answer (a path, or
// empty text for a cancelled chooser) is taken as the chooser's. An empty
// function restores the native chooser.
using ChooserHook = std::function<juce::String (const ChooserRequest& request)>;
void setChooserHookForTests (ChooserHook hook);

// Opens the chooser through the holder (or asks the hook) and hands a
// non-empty answer to the callback; nothing is called for a cancel.
void browseForFile (FileBrowser& holder, juce::Component* parent, const ChooserRequest& request,
                    std::function<void (const juce::String& path)> callback);

// browseForFile over the strip; the answer is dropped when the strip is gone
// by the time the chooser returns.
void browseForStrip (FileBrowser& holder, juce::Component& strip, const ChooserRequest& request,
                     std::function<void (const juce::String& path)> callback);

// A name a user typed, made fit to propose as a file name: no path
// separators or characters that file systems refuse, no leading dots, no
// surrounding blanks; the fallback when nothing is left.
juce::String legalExportName (const juce::String& name, const juce::String& fallback);

// A record's name: its own name when set, else the "name" of its meta data.
juce::String displayNameOf (const presetinfo& preset);
juce::String displayNameOf (const bankinfo& bank);

// A library example's file name without its extension: the library keeps
// the example's text and picture under that name.
juce::String profileBaseName (const juce::String& exampleUuid);

// Whether the bank is a folder on disk (and not a packed archive or a file).
bool isFolderBank (const bankinfo& bank);

// Whether a press on this component belongs to a button of a strip's
// description (such presses never start a drag).
bool isButtonControl (const juce::Component* component);

// The archive's scale; 1 without an archive or for a scale that is not a
// positive number.
double archiveScaleOf (jSimpleArchive* archive);

// Starts (shouldDrag) or ends a strip's drag: the listener hears
// "<prefix>_begin" with the dragged id when it starts, and
// "<prefix>_execute" when a running drag ends.
void changeDrag (bool& dragging, bool shouldDrag, genericlistener* listener, const juce::String& prefix,
                 const juce::String& draggedId);

// One of the two buttons of a bank's or the list's first row, shown on the
// row and heard by its listener.
std::unique_ptr<PresetOrBankButton> makeRowButton (juce::Component& row, juce::Button::Listener& listener,
                                                   const juce::String& text, int icon, jSimpleArchive* archive,
                                                   juce::Colour fill);

// The first row's two buttons side by side: the left one int(0.5 × width)
// wide, each less 2 pixels on every side (never below nothing).
void layoutButtonHalves (juce::Rectangle<int> area, int width, juce::Component& left, juce::Component& right);

//==============================================================================
// The rename editor a strip opens over its name label. It belongs to the
// strip: the strip is the editor's parent and listener while it is open.
class StripNameEditor
{
public:
    StripNameEditor() = default;
    ~StripNameEditor();

    // Hides the label and opens a fresh editor (an open one is dropped) on
    // the strip at the label's place: 2 pixels higher, int(350 × scale) wide,
    // 4 pixels taller, with a plain font of 14 × scale, the text selected
    // and the given highlight. Posts command 1 to the strip, which then calls
    // handleFocusCommand.
    void open (juce::Component& strip, juce::TextEditor::Listener& listener, juce::Component* label, float scale,
               const juce::String& text, juce::Colour highlight);
    // Drops the editor without storing anything; the label stays as it is.
    void close();

    bool isOpen() const noexcept { return editor != nullptr; }
    jTextEditor* get() const noexcept { return editor.get(); }
    bool isEditor (const juce::TextEditor& e) const noexcept;

    // Commands 1 and 2 of the strip: a showing editor takes the keyboard
    // focus; one that is not on screen yet gets one more try (command 2)
    // after command 1. Other commands do nothing.
    void handleFocusCommand (juce::Component& strip, int commandId);

private:
    std::unique_ptr<jTextEditor> editor;
    juce::TextEditor::Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE (StripNameEditor)
};

//==============================================================================
// A strip's delete question while it is open.
class StripConfirmation
{
public:
    // Asks "Delete" or "Cancel" over the parent; the dialog owns itself and
    // answers the listener with say("jControl", "delete_confirm") or an empty
    // command. Only on the message thread and with a parent.
    void open (juce::Component* parent, genericlistener* answerTo, jSimpleArchive* archive,
               const juce::String& question, const juce::String& title);
    // The question while it is open, else null.
    mindlessQuestionDialog* get() const;
    // Closes an open question without an answer (its strip goes away).
    void dismiss();

private:
    juce::Component::SafePointer<mindlessQuestionDialog> dialog;
};
} // namespace qv::browser
