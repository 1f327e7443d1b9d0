#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

class jSimpleArchive;

//==============================================================================
// The palette, parsed once per process. Inline variables are initialised
// before any later static of a file that includes this header, so statics
// elsewhere may use them.
inline const juce::Colour paletteText = juce::Colour::fromString ("FFB7B7B7");          // labels, menus, lists
inline const juce::Colour paletteAccent = juce::Colour::fromString ("FF08D8B0");        // "on" text, arrows
inline const juce::Colour paletteFocusOutline = juce::Colour::fromString ("FF06725C");  // focused outlines
inline const juce::Colour paletteRaised = juce::Colour::fromString ("FF393B40");        // editors, "on" buttons
inline const juce::Colour paletteButton = juce::Colour::fromString ("FF222226");        // buttons, alerts
inline const juce::Colour paletteBackground = juce::Colour::fromString ("FF13131C");    // lists, menus, combos
inline const juce::Colour paletteAccentHalf = paletteAccent.withMultipliedAlpha (0.5f); // text selection

// The desktop's global scale factor as it was when a lookAndFeelQuorvane was
// last constructed (1.0 before). The look-and-feel forces the desktop scale
// to 1.0 because the program scales its GUI itself.
extern float startupDesktopScale;
float getOriginalDesktopScale();

//==============================================================================
// The text box of sliders: wheel events over it go nowhere, and it fades
// with its enablement.
class SliderLabelCompQuorvane : public juce::Label
{
public:
    SliderLabelCompQuorvane();

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
};

//==============================================================================
// The application look-and-feel of every window: dark palette, the embedded
// Inter typefaces and a user-interface scale (uiScale) for fonts and
// spacings. Everything not overridden is LookAndFeel_V4's.
class lookAndFeelQuorvane : public juce::LookAndFeel_V4
{
public:
    lookAndFeelQuorvane();
    ~lookAndFeelQuorvane() override;

    //==========================================================================
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;

    int getDefaultScrollbarWidth() override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    void drawFileBrowserRow (juce::Graphics&, int width, int height, const juce::File& file,
                             const juce::String& filename, juce::Image* icon,
                             const juce::String& fileSizeDescription, const juce::String& fileTimeDescription,
                             bool isDirectory, bool isItemSelected, int itemIndex,
                             juce::DirectoryContentsDisplayComponent&) override;
    void layoutFileBrowserComponent (juce::FileBrowserComponent&, juce::DirectoryContentsDisplayComponent*,
                                     juce::FilePreviewComponent*, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;
    int getSliderThumbRadius (juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    juce::Button* createDocumentWindowButton (int buttonType) override;

    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;

    //==========================================================================
    // Drawing that other controls call directly.

    // A downward triangle with a vertical gradient in the component's
    // ComboBox::textColourId (the default look-and-feel's without one). The
    // vertical positions are not offset by y.
    static void drawDropDownArrow (juce::Graphics&, juce::Component* component, float x, float y, float width,
                                   float height);
    // Fills with panelColour; with bottomShade the last two rows are shaded
    // (the last one twice).
    virtual void paintPanelBackground (juce::Graphics&, int width, int height, bool bottomShade);
    // Keeps one width x height panel background image in holder (an invalid
    // image is an empty holder; one of another size is replaced).
    virtual void createPanelBackground (juce::Image& holder, juce::Component* panel, jSimpleArchive* archive,
                                        int width, int height, bool bottomShade);
    // The slider ball: a gradient circle with a white outline.
    void drawThumbBall (juce::Graphics&, float x, float y, float diameter, juce::Colour colour,
                        float outlineThickness);
    // A tip "title^body" laid out as a bold title, an empty line and the body
    // at three-quarter alpha, at most 400 x uiScale wide.
    juce::TextLayout layoutTooltipText (const juce::String& text, juce::Colour colour) const;

    //==========================================================================
    float uiScale = 1.0f;
    juce::Colour baseAccent { 0xFFFEBF3A };
    juce::Colour knobColour;
    juce::Colour knobColourHalf;
    juce::Colour selectedTextColour { 0xFFFFFFFF };
    juce::Colour panelColour { 0xFF191615 };

    juce::Typeface::Ptr typefaceRegular;
    juce::Typeface::Ptr typefaceBold;
    juce::Typeface::Ptr typefaceItalic;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (lookAndFeelQuorvane)
};

namespace qv
{
// Makes a lookAndFeelQuorvane the desktop's default unless the default is
// one already; the instance lives until the process ends. Returns the
// default. Message thread only.
lookAndFeelQuorvane& installQuorvaneLookAndFeel();

// The default look-and-feel when it is a lookAndFeelQuorvane, else null.
lookAndFeelQuorvane* getQuorvaneLookAndFeel();

// The GUI scale from the "gui_scaling" option: the option clamped to 0.5..2
// times the original desktop scale, a product within 0.99..1.01 made 1.0.
float guiScaleFromOption (double guiScalingOption, float desktopScale);
}
