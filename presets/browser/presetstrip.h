#pragma once

#include "gui/controls/base/touchresponse.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FileBrowser;
class jControl;
class jSimpleArchive;
class jTextEditor;
class PresetOrBankButton;
class mindlessQuestionDialog;

//==============================================================================
// What the bank strips and the preset strips share: the file choosers of
// their export and import buttons and the names they propose.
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

// A name a user typed, made fit to propose as a file name: no path
// separators or characters that file systems refuse, no leading dots, no
// surrounding blanks; the fallback when nothing is left.
juce::String legalExportName (const juce::String& name, const juce::String& fallback);

// A record's name: its own name when set, else the "name" of its meta data.
juce::String displayNameOf (const presetinfo& preset);
juce::String displayNameOf (const bankinfo& bank);

// Whether the bank is a folder on disk (and not a packed archive or a file).
bool isFolderBank (const bankinfo& bank);

// Whether a press on this component belongs to a button of a strip's
// description (such presses never start a drag).
bool isButtonControl (const juce::Component* component);
} // namespace qv::browser

//==============================================================================
// One row of the preset browser: one preset of an unfolded bank, or one
// example of a sample library. It turns clicks, double-clicks, slow second
// clicks, held presses and the buttons of its GUI description into named
// messages for its listener, the bank row that made it:
//   double-click              "load preset" (a library example: "quick compute")
//   slow second press         "cancel all editors", then a rename editor
//   press held 444 ms         "dnd_preset_begin", then "dnd_preset_drag" per
//                             mouse drag and "dnd_preset_execute" on release
//   its controls              say("jControl", command, value) as tabulated in say()
//
// The store is only used to rename presets; everything else goes through the
// listener. Message thread only.
class presetstrip : public jControlPanel,
                    public juce::TextEditor::Listener,
                    public juce::MultiTimer,
                    public touchResponse
{
public:
    // Timer ids.
    static constexpr int renameTimerId = 2;
    static constexpr int dragTimerId = 3;
    static constexpr int renameDelayMs = 600;
    static constexpr int dragDelayMs = 444;
    // A second press counts as "slow" from 600 ms to 2000 ms after the first.
    static constexpr juce::int64 slowPressMinMs = 600;
    static constexpr juce::int64 slowPressMaxMs = 2000;

    // The listener, the parent and the archive are not owned; the store
    // outlives the strip. reservedFlag is kept for the bank row and has no
    // effect here.
    presetstrip (const bankinfo& bank, const presetinfo& preset, int width, genericlistener* listener,
                 bool loadOnly, bool unfolded, juce::Component* parentComponent, jSimpleArchive* archive,
                 jPresetManager& store, bool reservedFlag, bool current);
    ~presetstrip() override;

    // ---- juce::Component ----
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void handleCommandMessage (int commandId) override;

    // ---- genericlistener ----
    // "jControl" with a command in value1 (export_preset, import_preset,
    // delete, delete_confirm, load, load preset, file, compute, quick
    // compute, audition_absolute_path, audition_gain, vexil_quality, unfold,
    // Vexil_BYPASS_PRESET); every call first cancels a pending drag start.
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    // "jControl" questions go to the listener; anything else is void.
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // ---- juce::TextEditor::Listener ----
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;

    // ---- juce::MultiTimer ----
    void timerCallback (int timerId) override;

    //==========================================================================
    // Steps the bank row also uses.

    // Tells the listener "cancel all editors", then (unless load-only) opens
    // the rename editor over the name.
    void startRename();
    // Starts (true) or ends (false) a drag of this preset; nothing for a
    // read-only preset or a load-only strip.
    void setDragging (bool shouldDrag);
    // Stores the editor's text as the new name (as Return does) and closes
    // it; nothing when no editor is open.
    void commitAndCloseEditor();
    // Closes the editor without storing; nothing when none is open.
    void closeEditor();

    //==========================================================================
    // State for the bank row and tests.
    const bankinfo& getBank() const noexcept { return bank; }
    const presetinfo& getPreset() const noexcept { return preset; }
    // The bank identifier used in messages: the file name of the bank.
    juce::String getBankId() const { return bank.getIdentifier(); }
    jTextEditor* getNameEditor() const noexcept { return nameEditor.get(); }
    bool isRenaming() const noexcept { return nameEditor != nullptr; }
    juce::Component* getNameLabel() const noexcept { return nameLabel; }
    jControl* getUnfoldControl() const noexcept { return unfoldControl; }
    bool isDragging() const noexcept { return dragging; }
    bool isHovered() const noexcept { return hovered; }
    bool isLoadOnly() const noexcept { return loadOnly; }
    bool isUnfolded() const noexcept { return unfolded; }
    bool isCurrent() const noexcept { return current; }
    bool getReservedFlag() const noexcept { return reservedFlag; }
    // Marks the preset as the one the engine plays; repaints on a change.
    void setCurrent (bool isCurrentPreset);
    float getStripScale() const noexcept { return scale; }
    // The delete confirmation while it is open, else null.
    mindlessQuestionDialog* getConfirmation() const;

protected:
    // The first rows of a bank (newpresetstrip, newpresetstrip_read_only):
    // a strip without a GUI description.
    struct noDescription
    {
    };
    presetstrip (noDescription, const bankinfo& bank, int width, genericlistener* listener,
                 juce::Component* parentComponent, jSimpleArchive* archive, jPresetManager& store);

    // The rounded field every strip fills: the local bounds less 2 pixels.
    juce::Rectangle<float> fieldBounds() const;

    // Fields, in the order of the strip record.
    bankinfo bank;
    presetinfo preset;
    int width = 0;
    juce::Component* nameLabel = nullptr;
    genericlistener* listener = nullptr;
    bool hovered = false;
    std::unique_ptr<jTextEditor> nameEditor;
    juce::Point<int> lastMousePosition { -1, -1 };
    juce::int64 lastPressTime = 0;
    bool loadOnly = false;
    jControl* unfoldControl = nullptr;
    bool unfolded = false;
    bool packedBank = false;
    bool dragging = false;
    bool current = false;
    float scale = 1.0f;
    std::unique_ptr<FileBrowser> fileChooser;

    juce::Component* parentComponent = nullptr;
    jPresetManager& store;
    bool reservedFlag = false;

private:
    void addAsMouseListenerOfChildren();
    void showNameLabel();
    void setNameAlpha (const juce::String& name);
    bool isOnDesktopPlatform();
    void exportPreset();
    void importPreset();
    void confirmDelete();

    juce::Component::SafePointer<mindlessQuestionDialog> confirmation;

    JUCE_DECLARE_NON_COPYABLE (presetstrip)
};

//==============================================================================
// The first row of a writable bank: "Save as new preset" asks the listener
// for a "new preset" of the bank and opens it; "Import preset" imports one.
class newpresetstrip : public presetstrip
{
public:
    newpresetstrip (const bankinfo& bank, int width, genericlistener* listener, juce::Component* parentComponent,
                    jSimpleArchive* archive, jPresetManager& store);
    ~newpresetstrip() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    PresetOrBankButton& getSaveButton() { return *saveButton; }
    PresetOrBankButton& getImportButton() { return *importButton; }

private:
    std::unique_ptr<PresetOrBankButton> saveButton;
    std::unique_ptr<PresetOrBankButton> importButton;

    JUCE_DECLARE_NON_COPYABLE (newpresetstrip)
};

//==============================================================================
// The first row of a bank that is not a folder: only a notice.
class newpresetstrip_read_only : public presetstrip
{
public:
    static constexpr const char* noticeText = "This Factory Bank is Read-Only";

    newpresetstrip_read_only (const bankinfo& bank, int width, genericlistener* listener,
                              juce::Component* parentComponent, jSimpleArchive* archive, jPresetManager& store);
    ~newpresetstrip_read_only() override;

    void paint (juce::Graphics& g) override;

    JUCE_DECLARE_NON_COPYABLE (newpresetstrip_read_only)
};
