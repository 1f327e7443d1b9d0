#pragma once

// The editing surface of a super clone: the clone library of one device
// category on the left (sorted by name, narrowed by a search field), the
// members of the super clone on the right in their morph order. Add moves
// library clones across (at most ten members), two arrows reorder a member,
// a member's delete icon puts it back. A single click on a row previews the
// clone in the clone player; stopPreview() gives the player back the clone
// it held before the first preview. Every change of the member list is
// announced with a change message, so the hosting page can follow it.
//
// Message thread only.

#include "clones/clonelibrary.h"
#include "clones/whmodelparameters.h"
#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/widgets/searchtexteditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class jcEngine;
class jSimpleArchive;
class SuperCloneAssemblerComponent;

//==============================================================================
// The rows of one of the assembler's tables. The library model keeps its
// visible rows sorted by name; the members model keeps insertion order and
// draws a delete icon at the right of each row.
class ClonesModel : public juce::TableListBoxModel,
                    public juce::ChangeBroadcaster
{
public:
    static constexpr int nameColumn = 1;
    static constexpr float deleteIconWidth = 13.0f;

    ClonesModel() = default;
    ~ClonesModel() override = default;

    // A copy of the list, filtered and sorted by name.
    void setClones (const juce::Array<kvtTG::cloneCacheContents>& list);
    // Visible rows: every clone whose name holds the filter text, ignoring
    // case, in the order of all clones.
    void applyFilter();
    // By lower-cased name, code point by code point; all clones keep their
    // order.
    void sortRows();
    // Appended to all clones and to the visible rows, whatever the filter.
    // With a delete icon, the icon is read from the owner's archive.
    void addClone (const kvtTG::cloneCacheContents& clone, bool withDeleteIcon, SuperCloneAssemblerComponent* owner);
    // The first record with the same path, from both lists.
    void removeClone (const kvtTG::cloneCacheContents& clone);
    // One place up or down, clamped to the list; the row's new index. An
    // index outside the visible rows comes back unchanged.
    int moveRow (int index, bool up);

    void setFilterText (const juce::String& text) { filterText = text; }
    const juce::String& getFilterText() const noexcept { return filterText; }
    void setSorted (bool shouldSort) { sorted = shouldSort; }
    bool isSorted() const noexcept { return sorted; }

    juce::Array<kvtTG::cloneCacheContents> getVisibleRows() const;
    juce::Array<kvtTG::cloneCacheContents> getAllClones() const;
    bool showsDeleteIcon() const noexcept { return showDeleteIcon; }
    const juce::Drawable* getDeleteIcon() const noexcept { return deleteIcon.get(); }
    juce::Rectangle<float> getDeleteIconArea() const noexcept { return deleteIconArea; }

    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int column, int width, int height, bool selected) override;
    void cellClicked (int row, int column, const juce::MouseEvent&) override;

private:
    void sortLocked();
    float guiScale() const;

    bool showDeleteIcon = false;
    std::unique_ptr<juce::Drawable> deleteIcon;
    juce::Rectangle<float> deleteIconArea { 0.0f, 0.0f, deleteIconWidth, 24.0f };
    SuperCloneAssemblerComponent* owner = nullptr;
    juce::Array<kvtTG::cloneCacheContents> visibleRows;
    juce::Array<kvtTG::cloneCacheContents> allClones;
    juce::CriticalSection lock;
    juce::String filterText;
    bool sorted = false;

    JUCE_DECLARE_NON_COPYABLE (ClonesModel)
};

//==============================================================================
// The library's search field: a grey pill with a magnifier at the left and
// a cancel cross in the right tenth, at most 30 characters.
class ClonesSearchBar : public PresetSearchTextEditor
{
public:
    class SearchBarLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        explicit SearchBarLookAndFeel (jSimpleArchive* archive);
        ~SearchBarLookAndFeel() override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        bool hasSearchIcon() const noexcept { return searchIcon != nullptr; }

    private:
        std::unique_ptr<juce::Drawable> searchIcon;

        JUCE_DECLARE_NON_COPYABLE (SearchBarLookAndFeel)
    };

    static constexpr int maximumLength = 30;

    // The archive is not owned and may be null (no icon, blank cancel
    // button).
    explicit ClonesSearchBar (jSimpleArchive* archive);
    ~ClonesSearchBar() override;

    SearchBarLookAndFeel& getSearchBarLookAndFeel() noexcept { return searchLookAndFeel; }

private:
    SearchBarLookAndFeel searchLookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (ClonesSearchBar)
};

//==============================================================================
// A chevron button that moves the selected member up or down.
class UpDownButton : public juce::TextButton
{
public:
    class LookAndFeel : public lookAndFeelQuorvane
    {
    public:
        explicit LookAndFeel (bool up) : up (up) {}

        void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                                   bool highlighted, bool down) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}

    private:
        bool up;
    };

    explicit UpDownButton (bool up);
    ~UpDownButton() override;

    bool pointsUp() const noexcept { return up; }

protected:
    void enablementChanged() override;

private:
    bool up;
    LookAndFeel lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE (UpDownButton)
};

//==============================================================================
class SuperCloneAssemblerComponent : public juce::Component,
                                     public juce::Button::Listener,
                                     public juce::ChangeBroadcaster,
                                     public juce::ChangeListener
{
public:
    // Shown over the members table while it is empty. It owns the look-and-
    // feel of both tables.
    class InstructionOverlay : public juce::Component
    {
    public:
        InstructionOverlay();
        void paint (juce::Graphics&) override;
        lookAndFeelQuorvane& getTableLookAndFeel() noexcept { return tableLookAndFeel; }

    private:
        lookAndFeelQuorvane tableLookAndFeel;
    };

    // The category toggles: a tab's text, lit and underlined while on.
    class CategoryLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    };

    static constexpr int memberLimit = 10;
    static_assert (memberLimit <= (int) kvtTG::maxMorphEntries, "the player must read every super clone made here");
    static constexpr int rowHeight = 35;
    static constexpr int scrollBarThickness = 7;

    // Parent: where the clone-limit notice opens (may be null). Archive: the
    // skin archive of the icons (may be null). Engine: the clone player's,
    // for previews (may be null: no previews). Existing: a super clone to
    // edit, or null for a new one.
    SuperCloneAssemblerComponent (juce::Component* parent, jSimpleArchive* archive, jcEngine* engine,
                                  const kvtTG::cloneCacheContents* existing);
    ~SuperCloneAssemblerComponent() override;

    // The members in their order.
    juce::Array<kvtTG::cloneCacheContents> getMembers() const;
    // The library of the current category again, no members.
    void reset();
    // Deselects both tables and gives the player back the clone it held
    // before the first preview.
    void stopPreview();

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Called by the members model when a row's delete icon is clicked.
    void removeSelectedMembers();

    jSimpleArchive* getArchive() const noexcept { return archive; }
    float getGuiScale() const;

    // ---- for the hosting page and tests ----
    juce::ToggleButton& getCategoryButton (int deviceType) { return *categoryButtons[(size_t) deviceType]; }
    juce::TableListBox& getLibraryTable() noexcept { return libraryTable; }
    juce::TableListBox& getMembersTable() noexcept { return membersTable; }
    ClonesModel& getLibraryModel() noexcept { return libraryModel; }
    ClonesModel& getMembersModel() noexcept { return membersModel; }
    ClonesSearchBar& getSearchBar() noexcept { return searchBar; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    UpDownButton& getUpButton() noexcept { return upButton; }
    UpDownButton& getDownButton() noexcept { return downButton; }
    juce::Label& getHintLabel() noexcept { return hintLabel; }
    InstructionOverlay& getOverlay() noexcept { return overlay; }
    const juce::String& getRememberedPlayerClone() const noexcept { return rememberedPlayerClone; }

private:
    juce::Array<kvtTG::cloneCacheContents> buildLibraryList() const;
    void refreshLibrary();
    void searchChanged();
    void addSelectedClones();
    void moveSelectedMember (bool up);
    void categoryChanged();
    void updateInstructions();
    void setUpTable (juce::TableListBox&);
    void layOutColumn (juce::TableListBox&);
    bool isCategoryOn (int deviceType) const;

    jcEngine* engine = nullptr;
    juce::String rememberedPlayerClone;
    int previewVisit = 0;
    juce::Component* parent = nullptr;
    jSimpleArchive* archive = nullptr;
    CategoryLookAndFeel categoryLookAndFeel;
    std::vector<std::unique_ptr<juce::ToggleButton>> categoryButtons;
    // Declared before the tables, so the tables' look-and-feel outlives them.
    InstructionOverlay overlay;
    juce::TableListBox libraryTable, membersTable;
    ClonesModel libraryModel, membersModel;
    juce::Label hintLabel;
    ClonesSearchBar searchBar;
    juce::TextButton addButton { "Add" };
    UpDownButton upButton { true }, downButton { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperCloneAssemblerComponent)
};
