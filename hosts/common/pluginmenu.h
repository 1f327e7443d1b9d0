#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"
#include "engine/modulelibrary.h"

#include <memory>
#include <vector>

// The entries of the plug-in menu that jKnownPluginList::addPluginsToMenu
// builds: a search field on top, then one header per manufacturer whose
// sub-menu lists that manufacturer's plug-ins. Typing in the field fades and
// collapses the headers and plug-ins whose names do not contain the text.
// None of them is triggered by the menu itself: only a press on a visible
// plug-in item chooses it.

//==============================================================================
class jKnownPluginList::customMenuFilter : public juce::PopupMenu::CustomComponent
{
public:
    class SearchBar : public juce::TextEditor
    {
    public:
        class SearchBarLookAndFeel : public lookAndFeelQuorvane
        {
        public:
            explicit SearchBarLookAndFeel (jSimpleArchive* archive);
            ~SearchBarLookAndFeel() override;

            void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&) override;

            const juce::Drawable* getIcon() const noexcept { return icon.get(); }

        private:
            std::unique_ptr<juce::Drawable> icon;
        };

        SearchBar (jSimpleArchive* archive, float scale);
        ~SearchBar() override;

        void resized() override;

        juce::DrawableButton& getClearButton() noexcept { return clearButton; }

    private:
        SearchBarLookAndFeel lookAndFeel;
        juce::DrawableButton clearButton;
    };

    explicit customMenuFilter (jSimpleArchive* archive);
    ~customMenuFilter() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void resized() override;

    SearchBar& getSearchBar() noexcept { return searchBar; }
    float getScale() const noexcept { return scale; }

private:
    float scale = 1.0f;
    SearchBar searchBar;
};

//==============================================================================
// A manufacturer's header (with the search field and its items) or one
// plug-in item (neither).
class jKnownPluginList::customMenuText : public juce::PopupMenu::CustomComponent,
                                         public juce::TextEditor::Listener
{
public:
    // Headers listen to the field for as long as both exist.
    customMenuText (const juce::String& text, customMenuFilter::SearchBar* searchField,
                    std::vector<customMenuText*> items);
    ~customMenuText() override;

    void getIdealSize (int& idealWidth, int& idealHeight) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    // Shows what matches the text (see textEditorTextChanged).
    void applyFilter (const juce::String& searchText);

    const juce::String& getText() const noexcept { return text; }
    bool isHeader() const noexcept { return header; }
    bool isShown() const noexcept { return visibleFlag; }
    const std::vector<customMenuText*>& getItems() const noexcept { return items; }

private:
    void setShown (bool shouldShow);

    juce::String text;
    juce::Component::SafePointer<customMenuFilter::SearchBar> searchField;
    std::vector<customMenuText*> items;
    bool header = false;
    bool visibleFlag = true;
};
