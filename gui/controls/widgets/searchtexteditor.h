#pragma once

#include "gui/controls/base/lookandfeelquorvane.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class jSimpleArchive;

namespace qv
{
// A drawable from an SVG entry of the archive; null without an archive, when
// the entry is missing or when it is not an SVG document.
std::unique_ptr<juce::Drawable> readArchiveSvg (const jSimpleArchive* archive, const juce::String& name);
} // namespace qv

//==============================================================================
// The browser's search field: a black pill with a magnifier at the left and
// a cancel button at the right, at most 28 characters.
// (juce::TextEditor is a juce::SettableTooltipClient already.)
class PresetSearchTextEditor : public juce::TextEditor
{
public:
    class EditorLookAndFeel : public lookAndFeelQuorvane
    {
    public:
        explicit EditorLookAndFeel (jSimpleArchive* archive);
        ~EditorLookAndFeel() override;

        void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;

        bool hasSearchIcon() const { return searchIcon != nullptr; }

    private:
        std::unique_ptr<juce::Drawable> searchIcon;

        JUCE_DECLARE_NON_COPYABLE (EditorLookAndFeel)
    };

    static constexpr int maximumLength = 28;

    // The archive is not owned and may be null.
    explicit PresetSearchTextEditor (jSimpleArchive* archive);
    ~PresetSearchTextEditor() override;

    void resized() override;

    juce::DrawableButton& getCancelButton() { return *cancelButton; }
    EditorLookAndFeel& getEditorLookAndFeel() { return *lookAndFeel; }

private:
    std::unique_ptr<EditorLookAndFeel> lookAndFeel;
    std::unique_ptr<juce::DrawableButton> cancelButton;

    JUCE_DECLARE_NON_COPYABLE (PresetSearchTextEditor)
};

