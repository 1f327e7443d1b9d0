#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"
#include "gui/controls/base/pseudomodaldialog.h"
#include "gui/controls/base/touchresponse.h"
#include "engine/modulelibrary.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

class jSimpleArchive;
class touchScreenViewport;

// The dialog in which the user picks a module for the sub-chain the editor
// shows: tiles with thumbnail, name and description, grouped by module type
// and narrowed by a search field. Message thread only.

//==============================================================================
// What a tile reports when it is pressed.
class moduleunitcallback
{
public:
    virtual ~moduleunitcallback() = default;
    virtual void moduleSelected (const juce::String& name, const juce::String& archivePath) = 0;
};

//==============================================================================
// One module of the picker. It keeps the module's archive open for its whole
// life, so the thumbnail is read once.
class moduleunit : public juce::Component,
                   public touchResponse
{
public:
    // view: 0 pedal, 1 amps, 2 effects. moduleArchive may be null (an archive
    // that could not be opened): the tile then shows only the name.
    moduleunit (moduleunitcallback* callback, std::unique_ptr<jSimpleArchive> moduleArchive,
                jSimpleArchive* resourceArchive, const juce::String& name, int view);
    ~moduleunit() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    // The press, passed on by the picker's viewport: the tile is chosen at once.
    void touchBegan (juce::Point<float> position) override;
    bool acceptsTouchGestures() override { return true; }

    const juce::String& getModuleName() const noexcept { return name; }
    const juce::String& getDescription() const noexcept { return description; }
    const juce::Image& getThumbnail() const noexcept { return thumbnail; }
    juce::String getArchivePath() const;
    bool isHovered() const noexcept { return hovered; }
    int getView() const noexcept { return view; }

    // A description broken into at most maxLines lines of the font no wider
    // than width, between words (a single word wider than a line is cut
    // where it must be); when the text needs more lines, the last one ends
    // in an ellipsis.
    static juce::StringArray wrapDescription (const juce::String& text, const juce::Font& font, float width,
                                              int maxLines);

private:
    moduleunitcallback* callback = nullptr;
    std::unique_ptr<jSimpleArchive> archive;
    juce::String name;
    juce::String description;
    juce::Image thumbnail;
    int view = 0;
    double scale = 1.0;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (moduleunit)
};

//==============================================================================
// The header of a type group in the pedal view, with a toggle that folds the
// group's tiles away. The tiles belong to the picker.
class TypeSeparator : public juce::Component
{
public:
    // Draws the fold toggle as an open or closed triangle.
    class ButtonLAF : public juce::LookAndFeel_V4
    {
    public:
        explicit ButtonLAF (double scale);
        void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down) override;

    private:
        double scale = 1.0;
    };

    TypeSeparator (const juce::String& type, double scale, const std::vector<moduleunit*>& tiles);
    ~TypeSeparator() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    // The header height, int (30 s).
    int getHeaderHeight() const noexcept;
    // Header plus, when the group is unfolded, the tiles' heights.
    int getPreferredHeight() const;

    juce::ToggleButton& getToggle() noexcept { return toggle; }
    const juce::String& getType() const noexcept { return type; }
    const std::vector<moduleunit*>& getTiles() const noexcept { return tiles; }

private:
    juce::String type;
    double scale = 1.0;
    ButtonLAF laf;
    juce::ToggleButton toggle;
    std::vector<moduleunit*> tiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TypeSeparator)
};

//==============================================================================
// The search field: a rounded black pill with a magnifier on the left and a
// cancel button on the right.
class ModuleSearchTextEditor : public juce::TextEditor
{
public:
    class EditorLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        explicit EditorLookAndFeel (jSimpleArchive* resourceArchive);
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

        bool hasSearchIcon() const noexcept { return icon != nullptr; }

    private:
        std::unique_ptr<juce::Drawable> icon;
    };

    ModuleSearchTextEditor (jSimpleArchive* resourceArchive, double scale);
    ~ModuleSearchTextEditor() override;

    void resized() override;

    juce::DrawableButton& getCancelButton() noexcept { return cancel; }

private:
    double scale = 1.0;
    EditorLookAndFeel laf;
    juce::DrawableButton cancel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleSearchTextEditor)
};

class ModuleSearchComponent : public juce::Component
{
public:
    ModuleSearchComponent (jSimpleArchive* resourceArchive, double scale);
    ~ModuleSearchComponent() override;

    void resized() override;

    ModuleSearchTextEditor& getField() noexcept { return field; }

private:
    ModuleSearchTextEditor field;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleSearchComponent)
};

//==============================================================================
struct ModulePickerItem
{
    std::unique_ptr<moduleunit> tile;
    juce::String name;
    juce::String description;
    juce::StringArray categories;
    juce::String type;
};

class moduleselect : public jpseudomodaldialog,
                     public moduleunitcallback,
                     public juce::Button::Listener
{
public:
    // view: 0 stomps, 1 amps, 2 effects. replacePosition -1 for none. The
    // library is the process-wide one unless a test passes its own.
    moduleselect (juce::Component* owner, genericlistener* listener, jSimpleArchive* resourceArchive, int view,
                  bool subChainEmpty, int replacePosition,
                  const qv::ModuleLibrary& library = qv::processModuleLibrary());
    ~moduleselect() override;

    void setReplacePosition (int position, bool subChainEmpty);

    // Closes with "Insert UUID" (empty sub-chain), "Select a module" (no
    // replace position) or "Replace module".
    void moduleSelected (const juce::String& name, const juce::String& archivePath) override;
    // A group's fold toggle.
    void buttonClicked (juce::Button* button) override;
    // Rebuilds what the content shows; the search field calls it on every change.
    void filterModules (const juce::String& searchText);

    // The group-state key of a type.
    static juce::String groupKey (const juce::String& type);
    // "Uncategorized" for an empty type.
    static juce::String groupName (const juce::String& type);

    int getView() const noexcept { return view; }
    bool isSubChainEmpty() const noexcept { return subChainEmpty; }
    int getReplacePosition() const noexcept { return replacePosition; }
    double getGuiScale() const noexcept { return guiScale; }
    const std::vector<ModulePickerItem>& getItems() const noexcept { return items; }
    const juce::StringArray& getViewCategories() const noexcept { return viewCategories; }
    juce::PropertiesFile& getGroupStates() noexcept { return *groupStates; }
    ModuleSearchComponent& getSearchComponent() noexcept { return *search; }
    touchScreenViewport& getViewport() noexcept { return *viewport; }
    juce::Component& getContent() noexcept { return *content; }
    const std::vector<std::unique_ptr<TypeSeparator>>& getTypeSeparators() const noexcept { return separators; }
    // The tiles shown, top to bottom (inside unfolded groups too).
    std::vector<moduleunit*> getShownTiles() const;

private:
    void buildList();
    void saveGroupStates();
    bool groupExpanded (const juce::String& type) const;

    int view = 0;
    bool subChainEmpty = false;
    int replacePosition = -1;
    double guiScale = 1.0;
    jSimpleArchive* resourceArchive = nullptr;
    const qv::ModuleLibrary& library;
    std::unique_ptr<juce::PropertiesFile> groupStates;
    std::vector<ModulePickerItem> items;
    juce::StringArray viewCategories;
    std::unique_ptr<ModuleSearchComponent> search;
    juce::Component* content = nullptr;   // owned by the viewport
    std::unique_ptr<touchScreenViewport> viewport;
    std::vector<std::unique_ptr<TypeSeparator>> separators;
    std::vector<moduleunit*> shownTiles;
    juce::String currentSearch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (moduleselect)
};
