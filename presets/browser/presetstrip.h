#pragma once

#include "gui/controls/base/touchresponse.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/browser/stripparts.h"
#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FileBrowser;
class jControl;
class jSimpleArchive;
class jTextEditor;
class PresetOrBankButton;
class mindlessQuestionDialog;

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
    bool isRenaming() const noexcept { return nameEditor.isOpen(); }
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
    mindlessQuestionDialog* getConfirmation() const { return confirmation.get(); }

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
    qv::browser::StripNameEditor nameEditor;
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

    qv::browser::StripConfirmation confirmation;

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
