#pragma once

#include "circuits/framework/genericlistener.h"
#include "clones/clonelibrary.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/widgets/searchtexteditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class jcModule;
class jcEngineModuleServices;
class jSimpleArchive;

// The clone manager: the dialog in which the player chooses the clone that a
// clone-player module plays. A single click on a row previews the clone in
// the player, a double click loads it and closes; closing any other way puts
// back what the player had before the first preview. The rows' action
// buttons (CloneFunctionsColumn) edit, delete and export clones; the title
// bar imports clone files into the clones folder. Message thread only.

//==============================================================================
// A text button with an icon in its left part, drawn in white.
class AuxButton : public juce::TextButton
{
public:
    class AuxButtonLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    };

    // The icon may be null: the button then shows its background only.
    AuxButton (const juce::String& text, std::unique_ptr<juce::Drawable> icon);
    ~AuxButton() override;

    const juce::Drawable* getIcon() const noexcept { return icon.get(); }

private:
    std::unique_ptr<juce::Drawable> icon;
    AuxButtonLookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (AuxButton)
};

// A tab-like toggle: its text, and a strip along the bottom while it is on.
class CategoryButton : public juce::ToggleButton
{
public:
    class CategoryButtonLAF : public lookAndFeelQuorvane
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    explicit CategoryButton (const juce::String& text);
    ~CategoryButton() override;

private:
    CategoryButtonLAF lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (CategoryButton)
};

//==============================================================================
// The table's rows: the library's clones for the player's place, filtered by
// the search text and sorted by a column.
class ClonesTableListBoxModel : public juce::TableListBoxModel,
                                private juce::Timer
{
public:
    enum Columns
    {
        nameColumn = 1,
        typeColumn,
        stompColumn,
        ampColumn,
        cabColumn,
        actionsColumn
    };

    // Loads the list at once.
    ClonesTableListBoxModel (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                             bool includeStacks, bool includeStomps, bool includePreamps);
    ~ClonesTableListBoxModel() override;

    // The library's list again, then the stored search and sort.
    void reloadClones();
    // Rows in library order that hold the text (ignoring case) in a shown
    // column; an empty text passes every clone. Does not sort.
    void applySearchFilter (const juce::String& text);

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;
    void cellDoubleClicked (int row, int column, const juce::MouseEvent&) override;
    void sortOrderChanged (int columnId, bool forwards) override;

    // The double-click time plus 100 ms: a preview waits this long after a
    // click, so that a double click loads without previewing first.
    static constexpr int previewDelayMs = 500;

    // ---- inspection ----
    std::vector<kvtTG::cloneCacheContents> getShownClones() const;
    size_t getNumAllClones() const;
    // Replaces the rows without the library (the benchmark's long lists).
    void setClonesForTesting (std::vector<kvtTG::cloneCacheContents> clones);
    bool isPreviewPending() const { return isTimerRunning(); }

private:
    void timerCallback() override;
    void applySearchLocked();
    void sortLocked();
    static juce::String columnText (const kvtTG::cloneCacheContents& clone, int columnId);
    // The row's picture, side pixels high.
    juce::Image thumbnailLocked (const kvtTG::cloneCacheContents& clone, int side);

    int clickedRow = -1;
    juce::Component* parent = nullptr;
    genericlistener* listener = nullptr;
    jSimpleArchive* archive = nullptr;
    bool includeStacks = false, includeStomps = false, includePreamps = false;
    std::vector<kvtTG::cloneCacheContents> allClones;
    std::vector<kvtTG::cloneCacheContents> shownClones;
    juce::CriticalSection listLock;
    juce::String searchText;
    std::map<juce::String, juce::Image> thumbnails;
    float scale = 1.0f;
    int sortColumn = -1;
    bool sortForwards = true;

    JUCE_DECLARE_NON_COPYABLE (ClonesTableListBoxModel)
};

//==============================================================================
class ClonesBrowser : public juce::Component
{
public:
    class HeaderLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        HeaderLookAndFeel();
        void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
        void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                    int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                    int columnFlags) override;
    };

    ClonesBrowser (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                   bool includeStacks, bool includeStomps, bool includePreamps);
    ~ClonesBrowser() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The library's list again, shown.
    void refreshClones();

    juce::TableListBox& getTable() noexcept { return table; }
    ClonesTableListBoxModel& getModel() noexcept { return model; }

private:
    HeaderLookAndFeel headerLookAndFeel;
    ClonesTableListBoxModel model;
    juce::TableListBox table;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (ClonesBrowser)
};

//==============================================================================
// The clone manager's title bar: the "Clones" category, the search field and
// "Import Clone". The cloning program's library page adds the "Presets"
// category beside it: its two category buttons then tell the listener which
// one was chosen ("preset_category_selected", "clones_category_selected"),
// and the Import button shows only with the clones.
class Q5TonegraftPresetManagerTitleBar : public juce::Component,
                                         private juce::Button::Listener
{
public:
    Q5TonegraftPresetManagerTitleBar (genericlistener* listener, jSimpleArchive* archive, bool withPresets = false);
    ~Q5TonegraftPresetManagerTitleBar() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    PresetSearchTextEditor& getSearchField() noexcept { return searchField; }
    AuxButton& getImportButton() noexcept { return *importButton; }
    CategoryButton& getClonesButton() noexcept { return clonesButton; }
    // Null without the presets category.
    CategoryButton* getPresetsButton() noexcept { return presetsButton.get(); }

private:
    void buttonClicked (juce::Button*) override;

    genericlistener* listener = nullptr;
    std::unique_ptr<AuxButton> importButton;
    std::unique_ptr<CategoryButton> presetsButton;
    CategoryButton clonesButton { "Clones" };
    PresetSearchTextEditor searchField;
    float scale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (Q5TonegraftPresetManagerTitleBar)
};

//==============================================================================
// The choosers of import and export. The dialog is JUCE's asynchronous one,
// so no modal loop runs; tests install a launcher that answers at once.
namespace qv::clonecloud
{
struct CloneChooserRequest
{
    juce::String title;
    juce::File start;          // a folder, or a file to propose
    juce::String patterns;     // "*.tg;*.sc"
    juce::String extension;    // save mode: appended when the name lacks it
    bool saveMode = false;
};

// The chosen files: none when cancelled; at most one in save mode.
using CloneChooserAnswer = std::function<void (const juce::Array<juce::File>& chosen)>;
// Answers the request (now or later, on the message thread).
using CloneChooserLauncher = std::function<void (const CloneChooserRequest& request, CloneChooserAnswer answer)>;
// An empty launcher restores the dialog; the previous one is returned.
CloneChooserLauncher setCloneChooserLauncher (CloneChooserLauncher launcher);

// What the choosers' answers become: in save mode the extension is added
// when the name does not end with it (ignoring case); in open mode only
// existing files pass. Folders never do.
juce::Array<juce::File> completeChosenFiles (const juce::Array<juce::File>& results, const CloneChooserRequest& request);

// A name for a copy beside the existing file: "name (2).tg", "name (3).tg"...
juce::File freeNameBeside (const juce::File& taken);

// What the clone list's pages do to clone files: export through a save
// chooser, import chosen files into the clones folder (asking what to do when
// a clone of that name is there), delete a clone of the clones folder. Every
// change to the folder ends with listChanged. The parent holds the choosers
// and the dialogs; it, the archive and the owner outlive this object.
// Message thread only.
class CloneFileActions : public genericlistener
{
public:
    CloneFileActions (juce::Component* parent, jSimpleArchive* archive, std::function<void()> listChanged);
    ~CloneFileActions() override;

    // While this answers false a chooser's answer is dropped (the owner is
    // closing).
    void setAnswerGate (std::function<bool()> gate) { answerGate = std::move (gate); }

    // A save chooser in the last folder proposing the clone's own file name
    // with ".sc" for a super clone, else ".tg"; the clone is copied there.
    void exportClone (const juce::String& clonePath, bool superClone);
    // A chooser of several "*.tg;*.sc" files in the last folder, then the
    // import of what was chosen.
    void chooseImports();
    // Copies each valid file into the clones folder, then the list changes.
    void importCloneFiles (const juce::Array<juce::File>& files);
    // Deletes a plain file of the clones folder (nothing else, whatever the
    // path says), then the list changes.
    void deleteClone (const juce::String& clonePath);
    // The library is read again from disk, then the list changes.
    void libraryChanged();

    // The answers of the import question.
    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var& value3) override;

    static constexpr const char* invalidImportText = "The clone file appears to be invalid. Cannot import clone.";
    static constexpr const char* importQuestionTitle = "Import clone";

    const juce::File& getLastFolder() const noexcept { return lastFolder; }
    // Clone files copied by imports so far.
    int getNumImported() const noexcept { return importsDone; }
    // True while an import waits for the answer to the name question.
    bool isImportQuestionOpen() const noexcept { return questionedImport != juce::File(); }

private:
    void launchChooser (const CloneChooserRequest& request, std::function<void (const juce::Array<juce::File>&)> answer);
    void continueImport();
    void answerImportQuestion (const juce::String& command);
    void copyIntoClones (const juce::File& file, const juce::File& destination);

    juce::Component* parent = nullptr;
    jSimpleArchive* archive = nullptr;
    std::function<void()> listChanged;
    std::function<bool()> answerGate;
    std::unique_ptr<juce::FileChooser> fileChooser;
    juce::File lastFolder;
    // The files of a running import still to copy, and the one waiting for
    // the player's answer to the name question.
    juce::Array<juce::File> pendingImports;
    juce::File questionedImport;
    int importsDone = 0;
    // Tells a chooser's late answer that this object has gone.
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    JUCE_DECLARE_NON_COPYABLE (CloneFileActions)
};
} // namespace qv::clonecloud

//==============================================================================
class Q5TonegraftPresetManager : public jpseudomodaldialog,
                                 private juce::Timer,
                                 public genericlistener
{
public:
    // The player is not owned; the dialog reaches it only while its engine
    // still holds it. The parent, listener and archive are not owned either.
    Q5TonegraftPresetManager (juce::Component* parent, genericlistener* listener, jSimpleArchive* archive,
                              jcModule* player);
    ~Q5TonegraftPresetManager() override;

    void paint (juce::Graphics&) override;
    void closeWithDone() override;
    void say (const juce::String& message, const juce::var& value1, const juce::var& value2,
              const juce::var& value3) override;

    // Copies each valid file into the clones folder (asking what to do when
    // a clone of that name is there), then reloads the list.
    void importCloneFiles (const juce::Array<juce::File>& files);

    // The player's clone parameter: its current clone path, and a new path
    // loads that clone.
    static constexpr const char* cloneParameter = "cCloneFile";

    static constexpr const char* invalidImportText = qv::clonecloud::CloneFileActions::invalidImportText;
    static constexpr const char* importQuestionTitle = qv::clonecloud::CloneFileActions::importQuestionTitle;

    // ---- inspection ----
    ClonesBrowser* getBrowser() const noexcept { return browser.get(); }
    Q5TonegraftPresetManagerTitleBar& getCloneTitleBar() noexcept { return *cloneTitleBar; }
    bool listsStacks() const noexcept { return includeStacks; }
    bool listsStomps() const noexcept { return includeStomps; }
    // What Close would put back; nullopt while nothing is remembered.
    const std::optional<juce::String>& getRememberedClone() const noexcept { return rememberedClone; }
    const juce::File& getLastFolder() const noexcept { return actions.getLastFolder(); }

private:
    void timerCallback() override;
    jcModule* livePlayer() const;
    void sendToPlayer (const juce::String& clonePath);
    void previewClone (const juce::String& clonePath);
    void loadClone (const juce::String& clonePath);
    void metadataSaved (const juce::String& oldPath, const juce::String& newPath);

    juce::Component* parentComponent = nullptr;
    bool includeStacks = false;
    bool includeStomps = false;
    bool includePreamps = false;
    std::unique_ptr<Q5TonegraftPresetManagerTitleBar> cloneTitleBar;
    std::unique_ptr<ClonesBrowser> browser;
    qv::clonecloud::CloneFileActions actions;
    // Set by the first preview: the clone to put back on Close, which may be
    // the empty path of a player without a clone.
    std::optional<juce::String> rememberedClone;
    jcModule* player = nullptr;
    jcEngineModuleServices* playerEngine = nullptr;
    float dialogScale = 1.0f;

public:
    // Clone files copied by imports so far.
    int getNumImported() const noexcept { return actions.getNumImported(); }
    // True while an import waits for the answer to the name question.
    bool isImportQuestionOpen() const noexcept { return actions.isImportQuestionOpen(); }

    JUCE_DECLARE_NON_COPYABLE (Q5TonegraftPresetManager)
};
