/*
 * Draws JUCE widgets, menus, tooltips, alerts and title-bar buttons in one common style, and
 * installs that style as the process-wide default. The constructor records and resets the desktop
 * scale, fills the colour table and loads the three built-in typefaces; JUCE then calls the
 * drawing and font methods whenever a component needs them. Those methods share the palette
 * colours, knobColour and two separate scales: uiScale for menus, tooltips and alerts, and
 * getGUIScaling for single components such as sliders and group boxes. Methods that measure and
 * methods that draw depend on the same helpers, so a change to one side must be matched on the
 * other. installQuorvaneLookAndFeel owns the single shared instance and keeps it alive until
 * static destruction.
 */
#include "gui/controls/base/lookandfeelquorvane.h"

#include "presets/imageeffects.h"
#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/laf_interfonts.h"
#include "presets/sharedfolder.h"

#include <algorithm>
#include <cmath>

// Stays at 1 until the look-and-feel constructor has run, which stores the desktop's factor here
// before resetting it.
float startupDesktopScale = 1.0f;

// Gives the scale the desktop had before the look-and-feel forced it to 1. A second instance
// constructed later would read the already reset factor and overwrite this value, one reason for
// keeping to a single instance.
float getOriginalDesktopScale()
{
    return startupDesktopScale;
}

namespace
{
using juce::Colour;
using juce::Font;

// Unpacks one built-in typeface. The CustomTypeface constructor reads everything it needs from the
// stream, so the stream may be a local that dies on return; the result is reference counted.
juce::Typeface::Ptr readEmbeddedTypeface (const qv::interfonts::EmbeddedTypeface& embedded)
{
    // The false makes the stream read the embedded bytes in place instead of copying them first;
    // they are static data and outlive it.
    juce::MemoryInputStream stream (embedded.data, embedded.size, false);
    return new juce::CustomTypeface (stream);
}

// A title-bar button drawn as a glass sphere with a symbol on it. JUCE keeps
// its own such button private, so the look-and-feel draws it itself.
class GlassTitleButton : public juce::Button
{
public:
    // Both paths are copied into members, so callers can pass temporaries. Pass the same path
    // twice for a button whose symbol does not change with its toggle state.
    GlassTitleButton (const juce::String& name, Colour buttonColour, const juce::Path& normal,
                       const juce::Path& toggled)
        : juce::Button (name), colour (buttonColour), normalShape (normal), toggledShape (toggled)
    {
    }

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override
    {
        // Opacity shows the state: 0.55 at rest, 0.8 under the pointer, 1.0 when also pressed.
        // Being pressed without being highlighted still gives 0.55, and a disabled button gets
        // half of whatever was chosen.
        float alpha = highlighted ? (down ? 1.0f : 0.8f) : 0.55f;
        if (! isEnabled())
            alpha *= 0.5f;

        // The sphere is centred in the button's longer direction.
        float x = 0.0f, y = 0.0f, diameter;
        // A button 40 wide and 30 high gives a diameter of 30 at x = 5, y = 0. The 5% margin below
        // then turns that into a diameter of 27 at x = 6.5, y = 1.5.
        if (getWidth() < getHeight())
        {
            diameter = (float) getWidth();
            y = (float) (getHeight() - getWidth()) * 0.5f;
        }
        else
        {
            diameter = (float) getHeight();
            x = (float) (getWidth() - getHeight()) * 0.5f;
        }
        x += diameter * 0.05f;
        y += diameter * 0.05f;
        diameter *= 0.9f;

        // This grey disc, lighter at the bottom than at the top, is the rim. The coloured sphere
        // is painted over it 2 pixels further in on each side, so only a ring of the disc stays
        // visible.
        g.setGradientFill (juce::ColourGradient (Colour::greyLevel (0.9f).withAlpha (alpha), 0.0f, y + diameter,
                                                 Colour::greyLevel (0.6f).withAlpha (alpha), 0.0f, y, false));
        g.fillEllipse (x, y, diameter, diameter);

        x += 2.0f;
        y += 2.0f;
        diameter -= 4.0f;
        juce::LookAndFeel_V2::drawGlassSphere (g, x, y, diameter, colour.withAlpha (alpha), 1.0f);

        const juce::Path& shape = getToggleState() ? toggledShape : normalShape;
        // The symbol fills the middle 40% of the sphere with its proportions kept. Because it is
        // always fitted, a path may use any units: createDocumentWindowButton mixes paths in a 0
        // to 1 square with one drawn on a scale of about 100.
        const auto fit = shape.getTransformToScaleToFit (x + diameter * 0.3f, y + diameter * 0.3f, diameter * 0.4f,
                                                         diameter * 0.4f, true);
        g.setColour (juce::Colours::black.withAlpha (alpha * 0.6f));
        g.fillPath (shape, fit);
    }

private:
    // Shown at the opacity worked out in paintButton, so the alpha given here is replaced when the
    // sphere is drawn.
    Colour colour;
    juce::Path normalShape, toggledShape;
};

// Tells whether some pointer is pressing the component or one of its children. All of the
// desktop's input sources are examined, since with touch several can be active at once.
bool isDraggedOn (juce::Component& component)
{
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
    {
        auto* under = source.getComponentUnderMouse();
        if (under == nullptr || (under != &component && ! component.isParentOf (under)))
            continue;
        // A mouse counts only while a button is held, because it can hover. A source that is not a
        // mouse counts as soon as it is over the component.
        if (source.isDragging() || ! source.isMouse())
            return true;
    }
    return false;
}

// Removes the marker wherever it occurs, ignoring case. getTooltipBounds and drawTooltip both go
// through here; if only one did, the box would be sized for a different text than the one drawn.
juce::String withoutBetaMarkers (const juce::String& text)
{
    return text.replace ("<BETA>", "", true);
}
} // namespace

//==============================================================================
SliderLabelCompQuorvane::SliderLabelCompQuorvane() : juce::Label ({}, {}) {}

void SliderLabelCompQuorvane::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&)
{
    // Deliberately empty: the wheel over a slider's text box must not scroll
    // what lies behind the slider.
}

void SliderLabelCompQuorvane::enablementChanged()
{
    // Fading the whole component dims text, background and outline together, without touching the
    // colours createSliderTextBox has set on the label.
    setAlpha (isEnabled() ? 1.0f : 0.33f);
}

//==============================================================================
lookAndFeelQuorvane::lookAndFeelQuorvane()
{
    auto& desktop = juce::Desktop::getInstance();
    // Must be read before the reset below, otherwise the user's original factor is lost. After the
    // reset JUCE no longer enlarges everything itself, and sizes are scaled here through uiScale
    // and getGUIScaling.
    startupDesktopScale = desktop.getGlobalScaleFactor();
    if (! juce::approximatelyEqual (startupDesktopScale, 1.0f))
        desktop.setGlobalScaleFactor (1.0f);

    // Multiplies the sizes of menus, tooltips, alert windows and button text. Setting it to 1
    // keeps them at their nominal size until another value is assigned.
    uiScale = 1.0f;
    // knobColour is a slightly greyer accent. Slider thumbs and the scrollbar thumb are tinted
    // with it, so changing it affects both.
    knobColour = baseAccent.withMultipliedSaturation (0.8f);
    knobColourHalf = knobColour.withMultipliedAlpha (0.5f);
    selectedTextColour = Colour (0xFFFFFFFFu);

    const Colour transparent (0x00000000u);
    // Each colour id appears once, so the order of the rows does not matter; with a duplicate the
    // later row would win. Ids that are not listed keep the colours of the JUCE base class, as
    // TooltipWindow::outlineColourId does, which drawTooltip uses.
    const struct
    {
        int id;
        Colour colour;
    } table[] = {
        { juce::ComboBox::textColourId, paletteText },
        { juce::ComboBox::backgroundColourId, paletteBackground },
        { juce::ComboBox::arrowColourId, paletteAccent },
        { juce::ComboBox::outlineColourId, transparent },
        { juce::ComboBox::focusedOutlineColourId, paletteFocusOutline },
        { juce::GroupComponent::outlineColourId, paletteAccent },
        { juce::GroupComponent::textColourId, paletteText },
        { juce::TextButton::buttonColourId, paletteButton },
        { juce::TextButton::buttonOnColourId, paletteRaised },
        { juce::TextButton::textColourOffId, paletteText },
        { juce::TextButton::textColourOnId, paletteAccent },
        { juce::TooltipWindow::textColourId, paletteText.withMultipliedBrightness (1.2f) },
        { juce::TooltipWindow::backgroundColourId, paletteRaised.withMultipliedBrightness (1.5f) },
        { juce::ProgressBar::foregroundColourId,
          paletteAccent.withMultipliedBrightness (0.75f).withMultipliedSaturation (0.75f).withMultipliedAlpha (0.75f) },
        { juce::ProgressBar::backgroundColourId, panelColour.withMultipliedAlpha (0.5f) },
        { juce::FileSearchPathListComponent::backgroundColourId, paletteBackground.withMultipliedAlpha (0.5f) },
        { juce::ListBox::backgroundColourId, paletteBackground },
        { juce::ListBox::textColourId, paletteText },
        { juce::ToggleButton::textColourId, paletteText },
        { juce::TextEditor::backgroundColourId, paletteRaised },
        { juce::TextEditor::textColourId, paletteText },
        { juce::TextEditor::highlightColourId, paletteAccentHalf },
        { juce::TextEditor::highlightedTextColourId, paletteBackground },
        { juce::TextEditor::outlineColourId, transparent },
        { juce::TextEditor::focusedOutlineColourId, paletteFocusOutline },
        { juce::TextEditor::shadowColourId, paletteBackground.withMultipliedBrightness (0.33f) },
        { juce::FileChooserDialogBox::titleTextColourId, paletteAccent },
        { juce::TabbedComponent::backgroundColourId, paletteBackground },
        { juce::AlertWindow::backgroundColourId, paletteButton },
        { juce::AlertWindow::outlineColourId, paletteText.darker (0.4f).withAlpha (0.4f) },
        { juce::AlertWindow::textColourId, paletteText },
        { juce::Label::textColourId, paletteText },
        { juce::TreeView::backgroundColourId, paletteBackground },
        { juce::TreeView::linesColourId, juce::Colours::white },
        { juce::DirectoryContentsDisplayComponent::textColourId, paletteText },
        { juce::PopupMenu::backgroundColourId, paletteBackground },
        { juce::PopupMenu::textColourId, paletteText },
        { juce::PopupMenu::highlightedBackgroundColourId, paletteAccent.withMultipliedAlpha (0.5f) },
        { juce::PopupMenu::highlightedTextColourId, paletteBackground },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, paletteBackground },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, paletteText },
        { juce::FileBrowserComponent::currentPathBoxArrowColourId, paletteText },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, paletteRaised },
        { juce::FileBrowserComponent::filenameBoxTextColourId, paletteText },
    };
    // Colours set on the look-and-feel are fallbacks: a component that has its own colour for an
    // id still gets that one when it is asked through its own findColour.
    for (const auto& entry : table)
        setColour (entry.id, entry.colour);

    // The typefaces have to be loaded before the regular one is registered as default sans-serif
    // below. getTypefaceForFont also hands them out by style.
    typefaceRegular = readEmbeddedTypeface (qv::interfonts::regular);
    typefaceBold = readEmbeddedTypeface (qv::interfonts::bold);
    typefaceItalic = readEmbeddedTypeface (qv::interfonts::italic);
    // Covers sans-serif requests that reach the base class's own lookup, so they end up with the
    // same regular typeface.
    setDefaultSansSerifTypeface (typefaceRegular);
}

lookAndFeelQuorvane::~lookAndFeelQuorvane()
{
    // Gives up this object's references only. The typefaces are reference counted, so a font that
    // still holds one keeps it alive.
    typefaceRegular = nullptr;
    typefaceBold = nullptr;
    typefaceItalic = nullptr;
}

//==============================================================================
juce::Typeface::Ptr lookAndFeelQuorvane::getTypefaceForFont (const juce::Font& font)
{
    // Only fonts asking for JUCE's default sans-serif name are mapped to the built-in typefaces; a
    // font naming another family goes to the base class.
    if (font.getTypefaceName() == Font::getDefaultSansSerifFontName())
    {
        // Bold is tested before italic, so a font that is both comes out bold and upright. A
        // typeface that is null is passed over, down to the regular one and finally the base
        // class.
        if (font.isBold() && typefaceBold != nullptr)
            return typefaceBold;
        if (font.isItalic() && typefaceItalic != nullptr)
            return typefaceItalic;
        if (typefaceRegular != nullptr)
            return typefaceRegular;
    }
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
void lookAndFeelQuorvane::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool down)
{
    // The background colour passed in by JUCE is ignored. Fill and outline come from this
    // look-and-feel's own table, whereas drawButtonText asks the button, so a colour set on a
    // single button changes its text but not its background.
    const float w = (float) button.getWidth();
    const float h = (float) button.getHeight();
    const bool on = highlighted || down || button.getToggleState();

    g.setColour (findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId));
    // A corner radius of half the height turns the button into a pill with semicircular ends.
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, h / 2.0f);

    Colour outline = findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    // Being disabled overrides the highlighted or toggled outline: the normal text colour at about
    // half opacity is used whatever the state.
    if (! button.isEnabled())
        outline = findColour (juce::TextButton::textColourOffId).withAlpha ((juce::uint8) 128);
    g.setColour (outline);
    // Moved in by one pixel on every side so the stroke is not cut off at the component's edge.
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, h / 2.0f, 1.0f);
}

juce::Font lookAndFeelQuorvane::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // The limit of 16 applies before scaling. A button 20 high gets 12; one 40 high would get 24
    // but is held to 16, and with uiScale at 1.5 that becomes 24 after all.
    float height = std::min (16.0f, 0.6f * (float) buttonHeight);
    // A transformed button is scaled by its transform already.
    if (! hasTransformedAncestor (&button))
        height *= uiScale;
    return Font (height);
}

void lookAndFeelQuorvane::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    // Calls the same font method JUCE uses for measuring, so the drawn text matches the width JUCE
    // calculated for the button.
    g.setFont (getTextButtonFont (button, button.getHeight()));
    Colour colour = button.findColour (juce::TextButton::textColourOffId);
    // Disabled is checked first, so a toggled button that is disabled shows dimmed text and not
    // the white of an active one.
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    else if (button.getToggleState() || highlighted || down)
        colour = juce::Colours::white;
    g.setColour (colour);
    // Allows two lines, and the scale of 1.0 forbids squeezing the letters horizontally to make a
    // long caption fit.
    g.drawFittedText (button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(),
                      juce::Justification::centred, 2, 1.0f);
}

void lookAndFeelQuorvane::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                            bool down)
{
    // With a size of 100 by 25, d is 2 and m is 25: the tick box is 21 by 21 at (2, 2), the gap is
    // 10, and the caption starts at 35 with 65 pixels left. The std::max calls keep the box from
    // getting a negative size in a tiny button.
    const int w = button.getWidth();
    const int h = button.getHeight();
    const int d = (int) (0.08f * (float) h);
    const int m = std::min (w, h);

    drawTickBox (g, button, (float) d, (float) d, (float) std::max (0, m - 2 * d), (float) std::max (0, h - 2 * d),
                 button.getToggleState(), button.isEnabled(), highlighted, down);

    // The caption follows the Label text colour id, not the ToggleButton one, so that is the id to
    // set on a button to recolour its caption.
    Colour colour = button.findColour (juce::Label::textColourId);
    if (button.hasKeyboardFocus (true) || button.isMouseOver (true))
        colour = colour.brighter (0.4f);
    g.setColour (colour);
    g.setFont (0.7f * (float) h);
    // When the button is no wider than it is high, m equals the width, so the gap and the caption
    // width both come out as 0 and never negative.
    const int gap = std::min (10, w - m);
    g.drawFittedText (button.getButtonText(), m + gap, 0, w - m - gap, h, juce::Justification::centredLeft, 1);
}

void lookAndFeelQuorvane::drawTickBox (juce::Graphics& g, juce::Component&, float x, float y, float w, float h,
                                       bool ticked, bool isEnabled, bool highlighted, bool down)
{
    // Without an archive, or when the picture cannot be loaded, no box is drawn. drawToggleButton
    // still paints the caption, so the control stays readable.
    if (guiArchive == nullptr)
        return;
    juce::Image image = guiArchive->getImage (ticked ? "SVG/ToggleButtonGreenOn.png" : "SVG/ToggleButtonGreenOff.png",
                                              false, 1.0f);
    if (! image.isValid())
        return;
    // The archive reads a fresh image every call, so changing it here never
    // touches another caller's pixels.
    if (highlighted || down)
        image.multiplyAllAlphas (1.5f);
    // Only the two colour formats can lose their colour; a single-channel image has none to
    // remove.
    if (! isEnabled && (image.getFormat() == juce::Image::RGB || image.getFormat() == juce::Image::ARGB))
        image.desaturate();
    // The whole picture is stretched to the box without keeping its proportions, and the box is
    // cut to whole pixels.
    g.drawImage (image, (int) x, (int) y, (int) w, (int) h, 0, 0, image.getWidth(), image.getHeight());
}

//==============================================================================
void lookAndFeelQuorvane::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    // Only the size of textArea is used, not its position: the text block is centred in the whole
    // window. In a window of 400 by 200, a text area of 300 by 80 is drawn at (50, 60).
    const int w = alert.getWidth();
    const int h = alert.getHeight();
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (0.0f, 0.0f, (float) w, (float) h, 1.0f);

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    const float tw = (float) textArea.getWidth();
    const float th = (float) textArea.getHeight();
    layout.draw (g, { ((float) w - tw) / 2.0f, ((float) h - th) / 2.0f, tw, th });
}

int lookAndFeelQuorvane::getAlertWindowButtonHeight()
{
    // Truncated to whole pixels: 40 at a scale of 1, 50 at 1.25.
    return (int) (40.0f * uiScale);
}

juce::Font lookAndFeelQuorvane::getAlertWindowTitleFont()
{
    // Derived from the message font so the two keep their ratio at every uiScale: 16 and 20 at a
    // scale of 1, 24 and 30 at 1.5.
    Font font = getAlertWindowMessageFont();
    font.setHeight (font.getHeight() * 1.25f);
    font.setBold (true);
    return font;
}

juce::Font lookAndFeelQuorvane::getAlertWindowMessageFont()
{
    return Font (16.0f * uiScale);
}

//==============================================================================
int lookAndFeelQuorvane::getDefaultScrollbarWidth()
{
    // A fixed width that does not follow uiScale. drawScrollbar takes 4 pixels off it, which
    // leaves a thumb 8 pixels across.
    return 12;
}

void lookAndFeelQuorvane::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool vertical, int thumbStart, int thumbSize, bool isMouseOver,
                                         bool isMouseDown)
{
    const bool active = isMouseOver || isMouseDown;
    // The track gets a little less bright while the pointer is on the bar, as the thumb becomes
    // more opaque, so the thumb stands out more.
    g.setColour (panelColour.withMultipliedBrightness (active ? 1.35f : 1.5f));
    g.fillAll();

    // thumbStart and thumbSize run along the bar, so they fill y and height for a vertical bar and
    // x and width for a horizontal one. The other two values come from the bar's own area.
    juce::Rectangle<float> thumb = vertical
                                       ? juce::Rectangle<float> ((float) x + 2.0f, (float) thumbStart + 2.0f,
                                                                 (float) width - 4.0f, (float) thumbSize - 4.0f)
                                       : juce::Rectangle<float> ((float) thumbStart + 2.0f, (float) y + 2.0f,
                                                                 (float) thumbSize - 4.0f, (float) height - 4.0f);
    // A thumb of 4 pixels or less has nothing left after the 2 pixel margin on each side, and then
    // only the track is visible.
    if (thumb.getWidth() <= 0.0f || thumb.getHeight() <= 0.0f)
        return;
    const Colour colour = paletteButton.contrasting (1.0f)
                              .interpolatedWith (knobColour, active ? 0.08f : 0.05f)
                              .withMultipliedAlpha (active ? 0.95f : 0.75f);
    g.setColour (colour);
    g.fillRoundedRectangle (thumb, std::min (thumb.getWidth(), thumb.getHeight()) / 2.0f);
}

//==============================================================================
void lookAndFeelQuorvane::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                              const juce::String& filename, juce::Image* icon,
                                              const juce::String& fileSizeDescription, const juce::String&,
                                              bool isDirectory, bool isItemSelected, int,
                                              juce::DirectoryContentsDisplayComponent& dcc)
{
    // DirectoryContentsDisplayComponent is not itself a Component, so the list has to be found by
    // a cast. Its own colours take precedence, with this look-and-feel as the fallback. The
    // extensions taken out below are removed anywhere in the name and in any case, so "Take.WAV"
    // is shown as "Take".
    auto* list = dynamic_cast<juce::Component*> (&dcc);
    auto colourOf = [this, list] (int id) { return list != nullptr ? list->findColour (id) : findColour (id); };

    // Audio files are listed by name alone.
    const juce::String shown = filename.replace (".opus", "", true).replace (".wav", "", true).replace (".ogg", "", true);

    if (isItemSelected)
        g.fillAll (colourOf (juce::DirectoryContentsDisplayComponent::highlightColourId));

    if (icon != nullptr && icon->isValid())
    {
        // The icon column covers x = 2 to 30 and the name starts at 32. Larger icons are reduced
        // to fit, but small ones are not enlarged and so stay sharp.
        g.drawImageWithin (*icon, 2, 2, 28, height - 4,
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    }
    else if (auto* drawable = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
    {
        // Stands in when the row has no usable icon. The default images may be null, in which case
        // the column simply stays empty.
        drawable->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, 28.0f, (float) height - 4.0f),
                              juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
    }

    const Colour textColour = isItemSelected ? selectedTextColour
                                             : colourOf (juce::DirectoryContentsDisplayComponent::textColourId);
    g.setColour (textColour);
    g.setFont ((float) height * 0.7f);

    // Narrow lists and folders give the name the full row; a file size is shown only where there
    // is room for it.
    if (width <= 450 || isDirectory)
    {
        g.drawFittedText (shown, 32, 0, width - 32, height, juce::Justification::centredLeft, 1);
        return;
    }
    // At a width of 600 the name ends at x1 = 510, and the size takes 82 pixels from there,
    // right-aligned with 8 pixels left at the edge. The size is smaller and fainter, so the name
    // remains the main text.
    const int x1 = juce::roundToInt (0.85f * (float) width);
    g.drawFittedText (shown, 32, 0, x1 - 32, height, juce::Justification::centredLeft, 1);
    g.setFont ((float) height * 0.5f);
    g.setColour (textColour.withMultipliedAlpha (0.66f));
    g.drawFittedText (fileSizeDescription, x1, 0, width - x1 - 8, height, juce::Justification::centredRight, 1);
}

void lookAndFeelQuorvane::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                      juce::DirectoryContentsDisplayComponent* fileListComponent,
                                                      juce::FilePreviewComponent* previewComp,
                                                      juce::ComboBox* currentPathBox, juce::TextEditor* filenameBox,
                                                      juce::Button* goUpButton)
{
    // Every part except the browser may be null and is then left out. At a width of 616, b is 600;
    // a preview takes 200 pixels at x = 408 and leaves c = 396 for the path box and the button,
    // which end at 348 and 404. Without a preview c stays 600.
    const int width = browser.getWidth();
    const int b = width - 16;
    int c = b;
    if (previewComp != nullptr)
    {
        previewComp->setBounds (width - b / 3 - 8, 0, b / 3, previewComp->getHeight());
        c = b - b / 3 - 4;
    }
    if (currentPathBox != nullptr)
        currentPathBox->setBounds (8, 4, c - 56, 22);
    if (goUpButton != nullptr)
        goUpButton->setBounds (c - 42, 4, 50, 22);

    // Used when there is no list component: the file name box then moves up to where the list
    // would start.
    int filenameY = 34;
    if (auto* listComponent = dynamic_cast<juce::Component*> (fileListComponent))
    {
        // In a browser 400 high the list runs from 34 to 362. The file name box follows at 370 and
        // ends at 392, which leaves a margin of 8 at the bottom.
        listComponent->setBounds (8, 34, b, browser.getHeight() - 72);
        filenameY = listComponent->getBottom() + 8;
    }
    if (filenameBox != nullptr)
        filenameBox->setBounds (58, filenameY, width - 66, 22);
}

//==============================================================================
void lookAndFeelQuorvane::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Starts from the ordinary panel and darkens it by a third, so a menu stands apart from the
    // panel it opens over. The thin, partly transparent white frame marks its edge.
    paintPanelBackground (g, width, height, true);
    g.fillAll (Colour (0x55000000u));
    g.setColour (Colour (0x55FFFFFFu));
    g.drawRect (0, 0, width, height, 1);
}

void lookAndFeelQuorvane::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String& shortcutKeyText,
                                             const juce::Drawable* icon, const juce::Colour* textColour)
{
    const float s = uiScale;
    const int w = area.getWidth();
    const int h = area.getHeight();
    // Restores the origin on every way out, including the early return for separators. With the
    // origin moved to the item, all coordinates below are relative to its top left corner.
    juce::Graphics::ScopedSaveState state (g);
    g.setOrigin (area.getPosition());

    if (isSeparator)
    {
        g.setColour (findColour (juce::PopupMenu::textColourId).withMultipliedAlpha (0.5f));
        g.drawLine (5.5f * s, (float) h / 2.0f, (float) w - 5.5f * s, (float) h / 2.0f + 1.0f);
        return;
    }

    Colour colour;
    // The highlight colour wins over an item's own textColour, which is used only when the item is
    // not highlighted.
    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (1, 1, w - 2, h - 2);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }
    else
    {
        colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    }
    // One opacity for text, shortcut, tick, arrow and icon, so an inactive item fades evenly. The
    // highlight bar has been painted by now and keeps its strength.
    const float opacity = isActive ? 1.0f : 0.3f;
    colour = colour.withMultipliedAlpha (opacity);
    g.setColour (colour);

    Font font = getPopupMenuFont();
    // Keeps the text within its row; 0.7692308 is 1 / 1.3. With uiScale at 1.5 the menu font is 21
    // high, and in a row of 20 it is reduced to about 15.4.
    if (font.getHeight() > (float) h / 1.3f)
        font.setHeight (0.7692308f * (float) h);
    g.setFont (font);

    // The left column is reserved even for items with neither icon nor tick, so that all texts in
    // a menu line up. A row of 20 gives a column of 25.
    const int iconWidth = h * 5 / 4;
    if (icon != nullptr)
    {
        // An icon takes the place of the tick, so a ticked item that has an icon shows only the
        // icon. In a row of 20 the area works out as 16 by 12.
        auto iconArea = juce::Rectangle<int> (0, 0, w, h).reduced (1).removeFromLeft ((h - 2) * 5 / 4).reduced (3);
        icon->drawWithin (g, iconArea.toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, opacity);
    }
    else if (isTicked)
    {
        const float fh = font.getHeight();
        const juce::Rectangle<float> tickArea (2.0f * s, (float) h / 2.0f - fh / 2.0f,
                                               (float) iconWidth - 4.0f * s, fh);
        // The tick shape is fitted into the column with its proportions kept, at the height of the
        // possibly reduced font.
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (tickArea, true, juce::Justification::centred));
    }

    g.drawFittedText (text, juce::Rectangle<int> (iconWidth, 0, w - iconWidth - (int) (4.0f * s), h),
                      juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        Font small = font;
        small.setHeight (font.getHeight() * 0.75f);
        small.setHorizontalScale (0.95f);
        g.setFont (small);
        // This is a width, not a coordinate. With w = 200, h = 20 and a scale of 1 it is 167, so
        // the shortcut area runs from 25 to 192 and its text ends 8 pixels before the edge.
        const float right = (float) w - ((float) iconWidth + (float) (int) (4.0f * s) + 4.0f * s);
        g.drawText (shortcutKeyText, juce::Rectangle<float> ((float) iconWidth, 0.0f, right, (float) h),
                    juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // Based on the full menu font and not on the copy that may have been reduced, so the arrow
        // keeps its size in low rows.
        const float arrowH = 0.6f * getPopupMenuFont().getAscent();
        const float ax = (float) w - 0.6f * (float) h;
        const float cy = (float) h / 2.0f;
        juce::Path arrow;
        // Two corners on the left and one on the right at mid-height: the arrow points towards the
        // submenu.
        arrow.addTriangle (ax, cy - arrowH / 2.0f, ax, cy + arrowH / 2.0f, ax + 0.6f * arrowH, cy);
        g.fillPath (arrow);
    }
}

juce::Font lookAndFeelQuorvane::getPopupMenuFont()
{
    // The starting size for every menu item; drawPopupMenuItem reduces it in rows that are too
    // low.
    return Font (14.0f * uiScale);
}

juce::Font lookAndFeelQuorvane::getComboBoxFont (juce::ComboBox& box)
{
    // Follows the height of the box alone. uiScale is left out because a box laid out larger
    // already gets larger text.
    return Font (0.5f * (float) box.getHeight());
}

juce::Font lookAndFeelQuorvane::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
void lookAndFeelQuorvane::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                                 float sliderPos, float minSliderPos, float maxSliderPos,
                                                 const juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // The radius already includes the component's GUI scaling, so it is not multiplied again
    // below. Only the line thickness t needs the factor.
    const float r = (float) getSliderThumbRadius (slider);
    const float scaling = (float) getGUIScaling (&slider);
    const bool enabled = slider.isEnabled();
    const Colour colour = enabled ? knobColour : knobColour.withMultipliedAlpha (0.33f);
    // Thickness also expresses state: at a scaling of 1 it is 0.8 at rest, 1.2 while dragged and
    // 0.3 when disabled. drawThumbBall derives both the line width and its opacity from it.
    float t = scaling * (enabled ? 0.8f : 0.3f);
    const float fx = (float) x, fy = (float) y, w = (float) width, h = (float) height;

    using S = juce::Slider;
    if (style == S::LinearHorizontal || style == S::LinearVertical)
    {
        if (isDraggedOn (slider))
            t += 0.4f;
        // sliderPos is the position along the slider's own direction; in the other direction the
        // thumb is centred in the given area.
        const float cx = style == S::LinearHorizontal ? sliderPos : fx + w / 2.0f;
        const float cy = style == S::LinearHorizontal ? fy + h / 2.0f : sliderPos;
        drawThumbBall (g, cx - r, cy - r, 2.0f * r, colour, t);
        return;
    }
    // No return here on purpose: a three-value slider draws the ball for its current value and
    // then goes on to the two pointers for minimum and maximum.
    if (style == S::ThreeValueHorizontal)
        drawThumbBall (g, sliderPos - r, fy + h / 2.0f - r, 2.0f * r, colour, t);
    if (style == S::ThreeValueHorizontal || style == S::TwoValueHorizontal)
    {
        // The last argument counts quarter turns clockwise from pointing up. The minimum pointer
        // therefore sits above the middle and points down (2), and the maximum pointer sits below
        // it and points up (4).
        juce::LookAndFeel_V2::drawGlassPointer (g, minSliderPos - std::min (0.4f * h, r),
                                                std::max (0.0f, fy + h / 2.0f - 2.0f * r), 2.0f * r, colour, t, 2);
        juce::LookAndFeel_V2::drawGlassPointer (g, maxSliderPos - r, std::min (fy + h - 2.0f * r, fy + h / 2.0f),
                                                2.0f * r, colour, t, 4);
        return;
    }
    if (style == S::ThreeValueVertical)
        drawThumbBall (g, fx + w / 2.0f - r, sliderPos - r, 2.0f * r, colour, t);
    if (style == S::ThreeValueVertical || style == S::TwoValueVertical)
    {
        // The same arrangement turned on its side: the minimum pointer is on the left pointing
        // right (1), the maximum on the right pointing left (3). Slider styles that match none of
        // these branches get no thumb.
        juce::LookAndFeel_V2::drawGlassPointer (g, std::max (0.0f, fx + w / 2.0f - 2.0f * r), minSliderPos - r,
                                                2.0f * r, colour, t, 1);
        juce::LookAndFeel_V2::drawGlassPointer (g, std::min (fx + w - 2.0f * r, fx + w / 2.0f),
                                                maxSliderPos - std::min (0.4f * w, r), 2.0f * r, colour, t, 3);
    }
}

int lookAndFeelQuorvane::getSliderThumbRadius (juce::Slider& slider)
{
    // A slider of 200 by 20 gives 7 + 2 = 9, or 13 at a scaling of 1.5; one only 8 high gives 4 +
    // 2 = 6. The limit of 7 keeps thumbs from growing with large sliders.
    const int half = std::min ({ slider.getWidth() / 2, slider.getHeight() / 2, 7 });
    return (int) ((double) (half + 2) * getGUIScaling (&slider));
}

juce::Label* lookAndFeelQuorvane::createSliderTextBox (juce::Slider& slider)
{
    // JUCE's slider takes ownership of the returned label, so it must be a new object on each
    // call.
    auto* label = new SliderLabelCompQuorvane();
    const double scaling = getGUIScaling (&slider);
    // Passes the slider's scaling on to the label as a property. At exactly 1.0 the property is
    // left out.
    if (scaling != 1.0)
        label->getProperties().set ("GUISCALING", scaling);
    label->setJustificationType (juce::Justification::centred);

    // In the two bar styles the text lies on top of the bar itself, so the label's background has
    // to be transparent or it would hide the value display.
    const bool bar = slider.getSliderStyle() == juce::Slider::LinearBar
                     || slider.getSliderStyle() == juce::Slider::LinearBarVertical;
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::Label::backgroundColourId,
                      bar ? Colour (0x00000000u) : slider.findColour (juce::Slider::textBoxBackgroundColourId));
    label->setColour (juce::Label::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    // The TextEditor ids take effect while the value is being typed. On a bar the editor's
    // background is about 70% opaque (178 of 255), so the digits stay legible while the bar still
    // shows through.
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::backgroundColourId,
                      slider.findColour (juce::Slider::textBoxBackgroundColourId).withAlpha ((juce::uint8) (bar ? 178 : 255)));
    label->setColour (juce::TextEditor::outlineColourId, slider.findColour (juce::Slider::textBoxOutlineColourId));
    return label;
}

// Only the alpha of the colour argument is used, to fade the outline of a disabled slider. The
// body is always tinted with knobColour, so passing another hue changes nothing.
void lookAndFeelQuorvane::drawThumbBall (juce::Graphics& g, float x, float y, float diameter, juce::Colour colour,
                                         float outlineThickness)
{
    // A ball no larger than its outline would be nothing but line, so it is left out; this also
    // catches zero and negative diameters.
    if (diameter <= outlineThickness)
        return;
    g.setGradientFill (juce::ColourGradient (
        juce::Colours::white.interpolatedWith (knobColour, 0.5f).withMultipliedAlpha (0.25f), 0.0f, y,
        juce::Colours::black.interpolatedWith (knobColour, 0.5f).withMultipliedAlpha (0.25f), 0.0f, y + diameter,
        false));
    g.fillEllipse (x, y, diameter, diameter);

    // A thickness of 0.8 gives 166 and 1.2 gives 217, so a dragged thumb has a brighter ring.
    // Above 1.5 the result would exceed 255 and wrap round in the cast to uint8, hence the limit.
    const int outlineAlpha = std::min (255, juce::roundToInt (255.0f * (outlineThickness / 2.0f + 0.25f)));
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) outlineAlpha).withMultipliedAlpha (colour.getFloatAlpha()));
    g.drawEllipse (x, y, diameter, diameter, outlineThickness / 2.0f + 1.0f);
}

//==============================================================================
juce::TextLayout lookAndFeelQuorvane::layoutTooltipText (const juce::String& text, juce::Colour colour) const
{
    // Tooltip texts may carry a title and a body separated by "^". Without that character the
    // whole text becomes the title and the body is empty.
    const float s = uiScale;
    const juce::String title = text.upToFirstOccurrenceOf ("^", false, false);
    const juce::String body = text.fromFirstOccurrenceOf ("^", false, false);
    // The limits keep the font height in a valid range even for an extreme uiScale.
    const float height = juce::jlimit (0.1f, 10000.0f, 13.0f * s);

    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::left);
    attributed.setWordWrap (juce::AttributedString::byWord);
    // Asking for the default sans-serif name with the bold style makes getTypefaceForFont choose
    // the built-in bold typeface.
    attributed.append (title, Font (Font::getDefaultSansSerifFontName(), height, Font::bold), colour);
    if (body.isNotEmpty())
        attributed.append ("\n\n" + body, Font (height), colour.withMultipliedAlpha (0.75f));

    juce::TextLayout layout;
    // Lines wrap at 400 scaled pixels, but the layout reports the size it really used, so a short
    // tooltip gets a narrow box.
    layout.createLayout (attributed, 400.0f * s);
    return layout;
}

juce::Rectangle<int> lookAndFeelQuorvane::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    const float s = uiScale;
    // The layout is made only to be measured, so the colour has no influence on the result.
    const auto layout = layoutTooltipText (withoutBetaMarkers (tipText), juce::Colours::black);
    // The added 14 and 8 belong together with the offsets in drawTooltip: text placed at (7, 3)
    // leaves 7 on both sides, 3 above and 5 below. Change them together.
    const int w = (int) (layout.getWidth() + 14.0f * s);
    const int h = (int) (layout.getHeight() + 8.0f * s);
    // The tooltip opens towards the middle of the area. With the pointer at x = 1500 in an area
    // 1920 wide, a box 200 wide goes to 1288, left of the pointer; in the left half it starts 24
    // pixels to the right.
    const int x = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const int y = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;
    // Moves the box back inside when the offsets would push it over an edge, and shrinks it if it
    // is larger than the area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void lookAndFeelQuorvane::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const float s = uiScale;
    const float opacity = 0.95f;
    const auto shown = withoutBetaMarkers (text);

    g.setColour (findColour (juce::TooltipWindow::backgroundColourId).withMultipliedAlpha (opacity));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId).withMultipliedAlpha (opacity));
    g.drawRect (0, 0, width, height, 1);

    // Laid out again with the real colour. Text and uiScale have to be the same as in
    // getTooltipBounds, or the lines would wrap differently and no longer fit the box.
    const auto layout = layoutTooltipText (shown, findColour (juce::TooltipWindow::textColourId).withMultipliedAlpha (opacity));
    layout.draw (g, { 7.0f * s, 3.0f * s, layout.getWidth(), layout.getHeight() });
}

//==============================================================================
juce::Button* lookAndFeelQuorvane::createDocumentWindowButton (int buttonType)
{
    // The caller takes ownership of the button. Symbols are drawn in whatever units are
    // convenient, since GlassTitleButton fits them to the sphere.
    juce::Path shape;
    if (buttonType == juce::DocumentWindow::closeButton)
    {
        shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.35f);
        shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.35f);
        // The same shape serves both toggle states, so this button looks alike in either.
        return new GlassTitleButton ("close", Colour (0xFF660000u), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::minimiseButton)
    {
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);
        return new GlassTitleButton ("minimise", Colour (0xFFAA8811u), shape, shape);
    }
    if (buttonType == juce::DocumentWindow::maximiseButton)
    {
        shape.addLineSegment ({ 0.5f, 0.0f, 0.5f, 1.0f }, 0.25f);
        shape.addLineSegment ({ 0.0f, 0.5f, 1.0f, 0.5f }, 0.25f);

        juce::Path fullscreen;
        // An open corner with a square in front of it, shown in place of the plus sign while the
        // button is toggled on.
        fullscreen.startNewSubPath (45.0f, 100.0f);
        fullscreen.lineTo (0.0f, 100.0f);
        fullscreen.lineTo (0.0f, 0.0f);
        fullscreen.lineTo (100.0f, 0.0f);
        fullscreen.lineTo (100.0f, 45.0f);
        fullscreen.addRectangle (45.0f, 45.0f, 100.0f, 100.0f);
        juce::PathStrokeType (30.0f).createStrokedPath (fullscreen, fullscreen);
        return new GlassTitleButton ("maximise", Colour (0xFF119911u), shape, fullscreen);
    }
    // Any other button type gets no button, so callers have to be ready for null.
    return nullptr;
}

//==============================================================================
void lookAndFeelQuorvane::drawGroupComponentOutline (juce::Graphics& g, int width, int height,
                                                     const juce::String& text, const juce::Justification& position,
                                                     juce::GroupComponent& group)
{
    const float textH = 15.0f;
    const float indent = 3.0f;
    const float textEdgeGap = 4.0f;
    float cs = 5.0f;
    const Font f (textH);

    const float x = indent;
    // Puts the top line at about the middle of the caption's letters, so that it appears to run
    // into the text on both sides.
    const float y = f.getAscent() - 3.0f;
    const float w = std::max (0.0f, (float) width - x * 2.0f);
    const float h = std::max (0.0f, (float) height - y - indent);
    // In a very small box the corners shrink to half its width or height. At a width of 12, w is 6
    // and the radius 3; a radius of 5 would make the arcs overlap.
    cs = std::min ({ cs, w * 0.5f, h * 0.5f });
    const float cs2 = 2.0f * cs;

    // The caption's space includes 4 pixels on either side and is capped by the straight part of
    // the top line. An empty caption takes no space, so the outline closes without a gap.
    const float textW = text.isEmpty() ? 0.0f
                                       : juce::jlimit (0.0f, std::max (0.0f, w - cs2 - textEdgeGap * 2.0f),
                                                       (float) f.getStringWidth (text) + textEdgeGap * 2.0f);
    // With a width of 200 and a textW of 68, textX is 9 for a left-aligned caption, 63 when
    // centred and 117 on the right. Any position with neither of the two tested flags counts as
    // left.
    float textX = cs + textEdgeGap;
    if (position.testFlags (juce::Justification::horizontallyCentred))
        textX = cs + (w - cs2 - textW) * 0.5f;
    else if (position.testFlags (juce::Justification::right))
        textX = w - cs - textW - textEdgeGap;

    const float pi = juce::MathConstants<float>::pi;
    juce::Path p;
    // Starts at the right end of the caption, goes clockwise round the box and stops at the
    // caption's left end. The path is deliberately not closed, as closing it would draw a line
    // through the text.
    p.startNewSubPath (x + textX + textW, y);
    p.lineTo (x + w - cs, y);
    p.addArc (x + w - cs2, y, cs2, cs2, 0.0f, pi * 0.5f);
    p.lineTo (x + w, y + h - cs);
    p.addArc (x + w - cs2, y + h - cs2, cs2, cs2, pi * 0.5f, pi);
    p.lineTo (x + cs, y + h);
    p.addArc (x, y + h - cs2, cs2, cs2, pi, pi * 1.5f);
    p.lineTo (x, y + cs);
    p.addArc (x, y, cs2, cs2, pi * 1.5f, pi * 2.0f);
    p.lineTo (x + textX, y);

    const float alpha = group.isEnabled() ? 1.0f : 0.5f;
    g.setColour (group.findColour (juce::GroupComponent::outlineColourId).withMultipliedAlpha (alpha));
    // The outline grows with the GUI scale instead of JUCE's fixed 2 pixels.
    g.strokePath (p, juce::PathStrokeType ((float) getGUIScaling (&group)));

    g.setColour (group.findColour (juce::GroupComponent::textColourId).withMultipliedAlpha (alpha));
    g.setFont (f);
    g.drawText (text, juce::roundToInt (x + textX), 0, juce::roundToInt (textW), juce::roundToInt (textH),
                juce::Justification::centred, true);
}

//==============================================================================
void lookAndFeelQuorvane::drawDropDownArrow (juce::Graphics& g, juce::Component* component, float x, float,
                                             float width, float height)
{
    // Without a component the process-wide default look-and-feel supplies the colour, so the arrow
    // can be drawn on its own.
    const Colour colour = component != nullptr
                              ? component->findColour (juce::ComboBox::textColourId)
                              : juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ComboBox::textColourId);
    const float h = height;
    const float cx = x + width / 2.0f;
    juce::Path arrow;
    // The point is at two thirds of the height and the base at one third: at a height of 24 the
    // arrow spans y = 8 to 16 and is 8 wide. The y argument is ignored, so the area is taken to
    // start at 0.
    arrow.addTriangle (cx, 2.0f * h / 3.0f, cx - h / 6.0f, h / 3.0f, cx + h / 6.0f, h / 3.0f);
    g.setGradientFill (juce::ColourGradient (colour, cx, h / 3.0f, colour.withMultipliedAlpha (0.5f), cx, h / 2.0f,
                                             false));
    g.fillPath (arrow);
}

void lookAndFeelQuorvane::paintPanelBackground (juce::Graphics& g, int width, int height, bool bottomShade)
{
    // Callers go on drawing with the same Graphics, as drawPopupMenuBackground does, so the colour
    // set here is put back on return.
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (panelColour);
    g.fillRect (0, 0, width, height);
    if (bottomShade)
    {
        g.setColour (Colour (0x55000000u));
        // The two fills overlap on the last row, which is therefore darkened twice, by about 56%
        // in all against 33% for the row above. That gives a small graded shadow.
        g.fillRect (0, height - 2, width, 2);
        g.fillRect (0, height - 1, width, 1);
    }
}

void lookAndFeelQuorvane::createPanelBackground (juce::Image& holder, juce::Component*, jSimpleArchive*, int width,
                                                 int height, bool bottomShade)
{
    // The image acts as a cache keyed on size alone. A caller that changes panelColour or
    // bottomShade while the size stays the same must clear the holder itself to get a new picture.
    if (holder.isValid() && (holder.getWidth() != width || holder.getHeight() != height))
        holder = juce::Image();
    // A matching image is reused as it is. For an empty size the holder ends up null, so callers
    // should check it before drawing.
    if (holder.isValid() || width <= 0 || height <= 0)
        return;
    holder = createSoftwareImage (width, height, true);
    juce::Graphics g (holder);
    paintPanelBackground (g, width, height, bottomShade);
}

//==============================================================================
namespace qv
{
// Null when some other look-and-feel is the current default, even if the shared instance exists.
lookAndFeelQuorvane* getQuorvaneLookAndFeel()
{
    return dynamic_cast<lookAndFeelQuorvane*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

lookAndFeelQuorvane& installQuorvaneLookAndFeel()
{
    // Makes repeated calls harmless. If another look-and-feel has become the default in the
    // meantime, the code below puts the held instance back instead of building a second one, so
    // the recorded desktop scale survives.
    if (auto* existing = getQuorvaneLookAndFeel())
        return *existing;
    // Never removed while JUCE runs: components anywhere in the process may
    // refer to the default look-and-feel until the program (or the plug-in's
    // module) shuts JUCE down. It goes with the library's own statics, after
    // that shutdown, so a plug-in unloaded by its host leaves nothing behind.
    struct holder
    {
        std::unique_ptr<lookAndFeelQuorvane> instance;
        // This body runs before the instance member is destroyed, so the desktop drops its pointer
        // while the object still exists. The message manager is tested first because asking for
        // the default look-and-feel would otherwise create a new Desktop during shutdown.
        ~holder()
        {
            // JUCE still running (it is shut down with its message manager):
            // hand the desktop back its own look-and-feel first.
            if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
                && &juce::LookAndFeel::getDefaultLookAndFeel() == instance.get())
                juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
        }
    };
    // Created on the first call and destroyed with the module's statics, which is what triggers
    // the clean-up above.
    static holder held;
    if (held.instance == nullptr)
        held.instance = std::make_unique<lookAndFeelQuorvane>();
    // JUCE keeps only a plain pointer and does not take ownership, so the holder must keep the
    // object alive for as long as it is installed.
    juce::Desktop::getInstance().setDefaultLookAndFeel (held.instance.get());
    return *held.instance;
}

float guiScaleFromOption (double guiScalingOption, float desktopScale)
{
    // NaN would pass through std::clamp unchanged and spoil every size derived from it, so any
    // non-finite option is replaced by 1.5 first.
    if (! std::isfinite (guiScalingOption))
        guiScalingOption = 1.5;
    // Only the option is limited to the range 0.5 to 2. The desktop factor comes on top, so a
    // desktop at 1.5 with an option of 2 gives 3.
    const float scale = desktopScale * (float) std::clamp (guiScalingOption, 0.5, 2.0);
    // Results within one percent of 1 become exactly 1. A desktop at 1.25 with an option of 0.8,
    // for example, then gives a clean 1 whatever the rounding.
    if (scale >= 0.99f && scale <= 1.01f)
        return 1.0f;
    return scale;
}
} // namespace qv
