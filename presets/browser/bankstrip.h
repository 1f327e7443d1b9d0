#pragma once

#include "gui/controls/base/touchresponse.h"
#include "gui/controls/panel/jcontrolpanel.h"
#include "presets/browser/presetstrip.h"
#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class FileBrowser;
class jSimpleArchive;
class jTextEditor;
class PresetOrBankButton;
class mindlessQuestionDialog;

//==============================================================================
// The header row of one bank in the preset browser. It shows the bank's
// name, folds and unfolds the bank on a double-click (and through its
// "unfold" control), renames the bank after a slow second press, starts a
// drag of the whole bank when a press is held, and carries the bank's
// delete, export and import buttons from its GUI description. It reports to
// its listener, the bank row:
//   "refreshfoldupbank" (bank id, unfolded)   after a fold or unfold
//   "cancel all editors"                     before a rename
//   "dnd_bank_begin" / "dnd_bank_drag" / "dnd_bank_execute"
//   "export_bank" (bank id, path), "import_bank" (path)
//   "recreatebanks async"                    after the bank was deleted
//
// Renaming and deleting go to the store directly. Message thread only.
class bankstrip : public jControlPanel,
                  public juce::TextEditor::Listener,
                  public juce::TooltipClient,
                  public touchResponse,
                  public juce::MultiTimer
{
public:
    static constexpr int renameTimerId = 1;
    static constexpr int dragTimerId = 3;
    static constexpr int renameDelayMs = 600;
    static constexpr int dragDelayMs = 444;
    static constexpr juce::int64 slowPressMinMs = 600;
    static constexpr juce::int64 slowPressMaxMs = 2000;

    // The listener, the parent and the archive are not owned; the store
    // outlives the strip. The Vexil flag is kept for the bank row.
    bankstrip (const bankinfo& bank, int width, genericlistener* listener, bool loadOnly, bool searchMode,
               juce::Component* parentComponent, jSimpleArchive* archive, jPresetManager& store, bool vexilFlag,
               bool current);
    ~bankstrip() override;

    // ---- juce::Component ----
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void handleCommandMessage (int commandId) override;

    // ---- genericlistener: "jControl" with a command in value1 (unfold,
    // delete, delete_confirm, export_bank, import_bank) ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;

    // ---- juce::TextEditor::Listener ----
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;

    // ---- juce::TooltipClient: the strip itself shows no tip ----
    juce::String getTooltip() override;

    // ---- juce::MultiTimer ----
    void timerCallback (int timerId) override;

    //==========================================================================
    // Steps the bank list and the bank row also use.

    // Tells the listener "cancel all editors", then (for a writable folder
    // bank outside load-only mode) opens the rename editor over the name.
    void startRename();
    // Starts (true) or ends (false) a drag of the bank; nothing for a bank
    // that is not a folder or a load-only strip.
    void setDragging (bool shouldDrag);
    // Stores the editor's text as the bank's name (as Return does) and
    // closes it; nothing when no editor is open.
    void commitAndCloseEditor();
    // Closes the editor without storing; nothing when none is open.
    void closeEditor();

    // Marks the bank as holding the engine's current preset; repaints when
    // the mark changes.
    void setCurrent (bool isCurrentBank);
    bool isCurrent() const noexcept { return current; }

    // The value of the "unfold" control (1 unfolded, 0 folded; 0 without
    // such a control). The bank row reads it before it rebuilds.
    int getUnfoldValue();
    bool isUnfolded() { return getUnfoldValue() == 1; }

    //==========================================================================
    const bankinfo& getBank() const noexcept { return bank; }
    // The bank identifier used in messages: the file name of the bank.
    juce::String getBankId() const { return bank.getIdentifier(); }
    // The name as shown (after the ".sa" clean-up).
    const juce::String& getShownName() const noexcept { return shownName; }
    jTextEditor* getNameEditor() const noexcept { return nameEditor.get(); }
    bool isRenaming() const noexcept { return nameEditor.isOpen(); }
    juce::Component* getNameLabel() const noexcept { return nameLabel; }
    juce::Component* getNameCatcher() const noexcept { return nameCatcher.get(); }
    bool isDragging() const noexcept { return dragging; }
    bool isHovered() const noexcept { return hovered; }
    bool isLoadOnly() const noexcept { return loadOnly; }
    bool isSearchMode() const noexcept { return searchMode; }
    bool getVexilFlag() const noexcept { return vexilFlag; }
    float getStripScale() const noexcept { return scale; }
    // The delete confirmation while it is open, else null.
    mindlessQuestionDialog* getConfirmation() const { return confirmation.get(); }

    // The shown form of a bank's name: "Unnamed bank" for none; a name ending
    // in ".sa" (any case) loses every ".sa" (this case) it holds.
    static juce::String cleanBankName (const juce::String& name);

protected:
    // The new-bank row: a strip without a bank or a GUI description.
    struct noDescription
    {
    };
    bankstrip (noDescription, int width, genericlistener* listener, juce::Component* parentComponent,
               jSimpleArchive* archive, jPresetManager& store);

    bool mayDrag() const;

    // Fields, in the order of the strip record.
    bankinfo bank;
    int width = 0;
    genericlistener* listener = nullptr;
    juce::Component* parentComponent = nullptr;
    bool hovered = false;
    juce::Component* nameLabel = nullptr;
    qv::browser::StripNameEditor nameEditor;
    std::unique_ptr<juce::Component> nameCatcher;
    juce::int64 lastPressTime = 0;
    bool loadOnly = false;
    bool searchMode = false;
    bool current = false;
    bool dragging = false;
    float scale = 1.0f;
    std::unique_ptr<FileBrowser> fileChooser;

    jPresetManager& store;
    bool vexilFlag = false;
    juce::String shownName;

private:
    void showNameLabel();
    void confirmDelete();
    void exportBank();
    void importBank();

    qv::browser::StripConfirmation confirmation;

    JUCE_DECLARE_NON_COPYABLE (bankstrip)
};

//==============================================================================
// The first row of the bank list: "Create new bank" makes a bank named
// "Empty bank" and says "recreatebanks" with its identifier (the list then
// opens its rename); "Import bank" imports one.
class newbankstrip : public bankstrip
{
public:
    newbankstrip (int width, genericlistener* listener, juce::Component* parentComponent, jSimpleArchive* archive,
                  jPresetManager& store);
    ~newbankstrip() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    PresetOrBankButton& getCreateButton() { return *createButton; }
    PresetOrBankButton& getImportButton() { return *importButton; }

private:
    std::unique_ptr<PresetOrBankButton> createButton;
    std::unique_ptr<PresetOrBankButton> importButton;

    JUCE_DECLARE_NON_COPYABLE (newbankstrip)
};
