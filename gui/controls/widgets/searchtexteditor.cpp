/*
 * Builds a JUCE text field with its own drawing and a button that empties it. The constructor sets
 * up the nested look and feel, which loads the icon once and paints the pill and icon on each
 * background fill, and the button, whose click clears the text through the editor. resized()
 * places that button and the look and feel places the icon, each in its own tenth of the width.
 * The archive is used only during construction, and without one the field still works, without
 * pictures and at scale 1.
 */
#include "gui/controls/widgets/searchtexteditor.h"

#include "presets/boundedsvg.h"
#include "presets/simplearchive.h"

#include <algorithm>

namespace qv
{
std::unique_ptr<juce::Drawable> readArchiveSvg (const jSimpleArchive* archive, const juce::String& name)
{
    if (archive == nullptr || name.isEmpty())
        return {};
    return qv::readBoundedSvg (*archive, name);
}
} // namespace qv

namespace
{
double scaleOf (const jSimpleArchive* archive)
{
    return archive != nullptr ? archive->getScale() : 1.0;
}
} // namespace

//==============================================================================
PresetSearchTextEditor::EditorLookAndFeel::EditorLookAndFeel (jSimpleArchive* archive)
{
    searchIcon = qv::readArchiveSvg (archive, "ImageButton/ImageButton_SearchIcon.svg");
    // The icon may be null. Its black parts turn grey because the pill behind them is black too.
    if (searchIcon != nullptr)
        searchIcon->replaceColour (juce::Colour (0xFF000000u), juce::Colour (0xFF808080u));
}

PresetSearchTextEditor::EditorLookAndFeel::~EditorLookAndFeel() = default;

void PresetSearchTextEditor::EditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                         juce::TextEditor&)
{
    const auto w = (float) width;
    const auto h = (float) height;
    g.setColour (juce::Colour (0xFF000000u));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    if (searchIcon == nullptr)
        return;

    // A square of h/2, centred in the left tenth of the field.
    const auto side = h / 2.0f;
    // At 200 x 24 the side is 12 and the tenth is 20 wide, so the square starts at x = (20 - 12) /
    // 2 = 4 and y = 6.
    const juce::Rectangle<float> square ((std::max (0.0f, w - 0.9f * w) - side) / 2.0f, (h - side) / 2.0f,
                                         side, side);
    searchIcon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
}

//==============================================================================
PresetSearchTextEditor::PresetSearchTextEditor (jSimpleArchive* archive)
    : lookAndFeel (std::make_unique<EditorLookAndFeel> (archive)),
      cancelButton (std::make_unique<juce::DrawableButton> ("cancelSearch", juce::DrawableButton::ImageFitted))
{
    const auto a = (float) scaleOf (archive);

    setTextToShowWhenEmpty ("Search", juce::Colour (0xFFB7B7B7u));
    setFont (juce::Font (14.0f * a, juce::Font::plain));
    setIndents ((int) (24.0f * a), (int) (4.0f * a));

    // These colours go on the look and feel, not the editor, so they count once setLookAndFeel()
    // installs it below. Alpha 0 keeps a rectangular outline from showing around the pill.
    lookAndFeel->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000u));
    lookAndFeel->setColour (juce::TextEditor::textColourId, juce::Colour (0xFF08D8B0u));

    setInputRestrictions (maximumLength);

    cancelButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);

    // A missing image leaves that state blank.
    auto image = [archive] (const juce::String& name) -> std::unique_ptr<juce::Drawable>
    {
        if (archive == nullptr)
            return {};
        const auto picture = archive->getImage (name, false, 1.0f);
        if (! picture.isValid())
            return {};
        auto drawable = std::make_unique<juce::DrawableImage>();
        drawable->setImage (picture);
        return drawable;
    };
    const auto normal = image ("ImageButton/ImageButton_Cancel.png");
    const auto over = image ("ImageButton/ImageButton_Cancel_Hover.png");
    const auto down = image ("ImageButton/ImageButton_Cancel_Focused.png");
    // JUCE copies the drawables, so the local ones may die with the constructor. The disabled
    // state reuses the normal picture.
    cancelButton->setImages (normal.get(), over.get(), down.get(), normal.get(), normal.get(), over.get(),
                             down.get(), nullptr);
    // The button is only half the field's height: JUCE's default indent of
    // 3 pixels would shrink the cross to a dot.
    cancelButton->setEdgeIndent (0);
    addAndMakeVisible (*cancelButton);
    // Passing true sends a text change, so listeners learn that the search was cleared.
    cancelButton->onClick = [this] { setText ({}, true); };

    setLookAndFeel (lookAndFeel.get());
}

PresetSearchTextEditor::~PresetSearchTextEditor()
{
    // The look and feel is a member and dies before the TextEditor base, so it must be detached
    // first.
    setLookAndFeel (nullptr);
    removeChildComponent (cancelButton.get());
    cancelButton.reset();
}

void PresetSearchTextEditor::resized()
{
    juce::TextEditor::resized();

    // Null only after the destructor has reset the button.
    if (cancelButton == nullptr)
        return;

    // Centred in the right tenth of the field.
    const auto w = getWidth();
    const auto h = getHeight();
    const auto c = std::max (12, (int) (0.5 * h));
    const auto left = (int) (0.9 * w);
    const auto free = w - left;
    // At 200 x 24, c is 12 and left is 180, so x = 180 + (20 - 12) / 2 = 184.
    const auto x = left + (free > 0 ? (free - c) / 2 : -c / 2);
    cancelButton->setBounds (x, (h - c) / 2, c, c);
}

