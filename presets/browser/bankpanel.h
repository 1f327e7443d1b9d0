#pragma once

#include "circuits/framework/genericlistener.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "presets/store/presetmanager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class bankbackgroundpanel;
class bankstrip;
class jPresetBrowserEngine;
class jSimpleArchive;
class presetstrip;
class preset_metainfo;
class touchScreenViewport;

namespace qv::browser
{
// Components that were taken out of the browser while one of them (or a
// child) may still be running the handler that caused it: a strip's button
// whose click rebuilds the list, a strip whose double-click refreshes its
// bank. They are hidden and detached at once and deleted on the next turn of
// the message loop, or when the holder goes.
// The store the browser lists and edits: the engine's.
jPresetManager& storeOf (jPresetBrowserEngine* engine);

class RetiredComponents : private juce::AsyncUpdater
{
public:
    RetiredComponents() = default;
    ~RetiredComponents() override;

    void retire (std::unique_ptr<juce::Component> component);
    // Deletes everything retired so far.
    void deleteAll();
    int size() const noexcept { return (int) retired.size(); }

private:
    void handleAsyncUpdate() override;

    std::vector<std::unique_ptr<juce::Component>> retired;

    JUCE_DECLARE_NON_COPYABLE (RetiredComponents)
};
} // namespace qv::browser

//==============================================================================
// One bank in the browser's list: the bank's strip and, while the bank is
// unfolded or a search is active, one strip per preset (after a first row
// for saving and importing) and the information panel of at most one opened
// preset. The new-bank row holds only the new-bank strip.
//
// The row is the listener of its strips. It handles loading, opening and
// folding, drags that start in it and the hover tests of drags over it;
// everything else goes unchanged to its listener, the bank list.
//
// Message thread only.
class bankwithpresetspanel : public juce::Component, public genericlistener
{
public:
    static constexpr int refreshCommand = 1;

    // The listener (the list), the engine, the archive, the parent and the
    // loader listener are not owned; the loader listener (the dialog's
    // listener) may be null, and then loading goes to the engine.
    bankwithpresetspanel (const bankinfo& bank, genericlistener* listener, jPresetBrowserEngine* engine,
                          jSimpleArchive* archive, int width, bool newBankRow, bool loadOnly,
                          const juce::String& searchText, juce::Component* parentComponent, bool reservedFlag,
                          bool vexilMode, genericlistener* loaderListener);
    ~bankwithpresetspanel() override;

    // ---- juce::Component ----
    void paint (juce::Graphics& g) override;
    // Command 1 becomes "refreshstrip".
    void handleCommandMessage (int commandId) override;

    // ---- genericlistener: the messages of the bank row ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // Rebuilds the preset rows and the information panel; the row whose
    // preset UUID equals renameUuid opens its rename editor.
    void rebuildPresetStrips (const juce::String& renameUuid);

    // Makes the row the source of a drag of a preset (isPreset) or of its
    // bank; an empty id clears the row's drag state and highlight.
    void setDragSource (bool isPreset, const juce::String& id);

    // Commits and closes the rename editors of the bank strip and the preset
    // strips.
    void commitAllEditors();

    //==========================================================================
    const bankinfo& getBank() const noexcept { return bank; }
    // The file name of the bank's file: the identifier in messages.
    juce::String getBankId() const { return bank.getIdentifier(); }
    bankstrip* getBankStrip() const noexcept { return bankStrip.get(); }
    // The preset rows in display order (a copy: a row's handler may rebuild them).
    std::vector<presetstrip*> getPresetStrips() const;
    // The strip of the preset with that UUID (ignoring case), else null.
    presetstrip* findPresetStrip (const juce::String& uuid) const;
    preset_metainfo* getInfoPanel() const noexcept { return infoPanel.get(); }
    const juce::String& getUnfoldedPreset() const noexcept { return unfoldedPreset; }
    bool isNewBankRow() const noexcept { return newBankRow; }
    bool isLoadOnly() const noexcept { return loadOnly; }
    bool isVexilMode() const noexcept { return vexilMode; }
    bool getReservedFlag() const noexcept { return reservedFlag; }
    const juce::String& getSearchText() const noexcept { return searchText; }
    genericlistener* getLoaderListener() const noexcept { return loaderListener; }
    // Whether the bank strip's "unfold" control is 1.
    bool isUnfolded() const;
    // Whether this bank holds the engine's current preset (its strip's mark).
    bool isCurrentBank() const;

    // Drag and drop state (the results of the last hover test in this row).
    bool isDragPreset() const noexcept { return dragIsPreset; }
    int getDragMoved() const noexcept { return dragMoved; }
    juce::Rectangle<int> getDragSourceRect() const noexcept { return dragSourceRect; }
    const juce::String& getDragSourceId() const noexcept { return dragSourceId; }
    bool isDropHighlighted() const noexcept { return dropHighlight; }
    juce::Point<int> getDropPoint() const noexcept { return dropPoint; }
    bool isDropOnBankStrip() const noexcept { return dropOnBankStrip; }
    const juce::String& getDropTargetPreset() const noexcept { return dropTargetPreset; }
    juce::Rectangle<int> getDropTargetRect() const noexcept { return dropTargetRect; }
    bool isDropCopy() const noexcept { return dropCopy; }

private:
    // Drag and drop (browserdragdrop.cpp).
    void dragMessageMoved (const juce::String& message);
    void hoverTest (bool presetDrag, int x, int y, bool copy);
    void dropPreset();
    void dropBank();
    void paintDragAndDrop (juce::Graphics& g);

    void loadPreset (const juce::String& bankId, const juce::String& presetUuid);
    bool presetMatchesSearch (const presetinfo& preset, const jSimpleArchive* library) const;
    std::vector<presetinfo> listPresets (std::unique_ptr<jSimpleArchive>& library) const;
    bool isPresetCurrent (const juce::String& uuid) const;
    void sizeToVisibleChildren();

    bankinfo bank;
    int width = 0;
    genericlistener* listener = nullptr;
    genericlistener* loaderListener = nullptr;
    jPresetBrowserEngine* engine = nullptr;
    std::unique_ptr<bankstrip> bankStrip;
    std::vector<std::unique_ptr<presetstrip>> presetStrips;
    std::unique_ptr<preset_metainfo> infoPanel;
    bool newBankRow = false;
    bool loadOnly = false;
    bool vexilMode = false;
    bool reservedFlag = false;
    juce::String searchText;
    juce::Component* parentComponent = nullptr;
    jSimpleArchive* archive = nullptr;
    juce::String unfoldedPreset;

    bool dragIsPreset = false;
    int dragMoved = 0;
    juce::Rectangle<int> dragSourceRect;
    juce::String dragSourceId;
    bool dropHighlight = false;
    juce::Point<int> dropPoint;
    bool dropOnBankStrip = false;
    juce::String dropTargetPreset;
    juce::Rectangle<int> dropTargetRect;
    bool dropCopy = false;
    // Whether the drag of the last hover test here was a preset's.
    bool hoverOfPreset = false;

    qv::browser::RetiredComponents retired;

    JUCE_DECLARE_NON_COPYABLE (bankwithpresetspanel)
};

//==============================================================================
// The scrolling content of the browser dialogs: the new-bank row (unless
// searching or load-only) and one bank row per bank, one below the other. It
// decides what is shown, rebuilds itself after every change the browser
// makes, and routes the browser's messages between the rows, the store, the
// engine and its listener (the dialog's listener, may be null).
//
// Message thread only.
class bankbackgroundpanel : public juce::Component, public genericlistener
{
public:
    static constexpr int recreateCommand = 1;
    static constexpr int dialogShownCommand = 252525;

    // Nothing is owned but the rows. Load-only when there is a listener or a
    // profile folder. The file pattern is kept and not used.
    bankbackgroundpanel (juce::Component* parentComponent, jPresetBrowserEngine* engine, genericlistener* listener,
                         int width, int minHeight, const juce::String& profileFolder,
                         const juce::String& filePattern, bool showFlag);
    ~bankbackgroundpanel() override;

    // Command 1 becomes "recreatebanks", 252525 "refresh_unfolded_strips".
    void handleCommandMessage (int commandId) override;

    // ---- genericlistener: the messages of the bank list ----
    void say (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
              const juce::var& value3 = {}) override;
    juce::var ask (const juce::String& message, const juce::var& value1 = {}, const juce::var& value2 = {},
                   const juce::var& value3 = {}) override;

    // The banks to list, in order.
    virtual void fillBankList (std::vector<bankinfo>& banks) = 0;

    // Rebuilds every row; the bank with that identifier opens its rename and
    // is scrolled into view.
    void recreateBanks (const juce::String& focusBankId);
    // Stacks the rows and sizes the list (at least minHeight + 1 high).
    void layoutBanks();

    // The dialog's viewport (not owned), for scrolling into view and while
    // dragging.
    void setViewport (touchScreenViewport* newViewport) { viewport = newViewport; }
    touchScreenViewport* getViewport() const noexcept { return viewport; }

    //==========================================================================
    // The bank rows in list order (a copy: a row's handler may rebuild them).
    std::vector<bankwithpresetspanel*> getPanels() const;
    // The row of that bank identifier (exactly), else null; never the
    // new-bank row.
    bankwithpresetspanel* findPanel (const juce::String& bankId) const;
    jPresetBrowserEngine* getEngine() const noexcept { return engine; }
    genericlistener* getListener() const noexcept { return listener; }
    juce::Component* getParentComponentOfList() const noexcept { return parentComponent; }
    const juce::String& getSearchText() const noexcept { return searchText; }
    bool isLoadOnly() const noexcept { return loadOnly; }
    bool getShowFlag() const noexcept { return showFlag; }
    int getListWidth() const noexcept { return width; }
    int getMinHeight() const noexcept { return minHeight; }
    const juce::String& getProfileFolder() const noexcept { return profileFolder; }
    const juce::String& getFilePattern() const noexcept { return filePattern; }

protected:
    jPresetBrowserEngine* engine = nullptr;
    genericlistener* listener = nullptr;
    juce::Component* parentComponent = nullptr;

private:
    friend class bankwithpresetspanel;

    // The hover pass of a drag (browserdragdrop.cpp).
    void hoverPass (bool presetDrag);
    void refreshUnfoldedStrips (const juce::String& bankId);
    void importBank (const juce::String& path);
    void importPreset (const juce::String& bankId, const juce::String& path);
    // Imports at once when the store has no question (asks false); else asks
    // it and imports with the player's answer, nothing on a cancel. After an
    // import the list says refreshMessage to itself.
    using Importer = std::function<void (jPresetBrowserEngine& engine, jPresetManager::ImportAnswer answer)>;
    void importAnswering (bool asks, const jPresetManager::Question& question, Importer import,
                          const juce::String& refreshMessage);
    void cancelAllEditors();

    std::vector<std::unique_ptr<bankwithpresetspanel>> panels;
    int width = 0;
    int minHeight = 0;
    bool loadOnly = false;
    juce::String profileFolder, filePattern;
    touchScreenViewport* viewport = nullptr;
    bool showFlag = false;
    juce::String searchText;

    qv::browser::RetiredComponents retired;

    JUCE_DECLARE_NON_COPYABLE (bankbackgroundpanel)
};

// The preset manager's list: the banks of the engine's store.
class bankbackgroundpanelPRESETS : public bankbackgroundpanel
{
public:
    using bankbackgroundpanel::bankbackgroundpanel;
    void fillBankList (std::vector<bankinfo>& banks) override;
};

// The profile browser's list: the sample libraries ("*.sa" files, then
// folders) of <shared data folder>/<profile folder> that open and have a
// non-empty "meta.xml".
class bankbackgroundpanelVexil : public bankbackgroundpanel
{
public:
    using bankbackgroundpanel::bankbackgroundpanel;
    void fillBankList (std::vector<bankinfo>& banks) override;
};

//==============================================================================
// The question an import puts to the user when what it brings in clashes
// with what is there: the store's text with its two or three buttons. The
// answer arrives when the dialog closes (no modal loop): the index of the
// pressed button, or -1 when it was closed without a choice.
class importQuestionDialog : public jpseudomodaldialog
{
public:
    using Answer = std::function<void (int buttonIndex)>;

    importQuestionDialog (juce::Component* parent, jSimpleArchive* archive, const jPresetManager::Question& question,
                          Answer answer);
    ~importQuestionDialog() override;

    void paint (juce::Graphics& g) override;
    void afterClose (const juce::String& message, const juce::var& value1, const juce::var& value2,
                     const juce::var& value3) override;

    const jPresetManager::Question& getQuestion() const noexcept { return question; }
    // The command of the button at that index ("import_answer_<index>").
    static juce::String commandFor (int buttonIndex);

private:
    jPresetManager::Question question;
    Answer answer;
    double textScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE (importQuestionDialog)
};
