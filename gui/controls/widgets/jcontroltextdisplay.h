#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A one-line display of binding 0's value on a screen-like background. An
// integer value may pick one of a list of texts; file paths inside ".sa"
// libraries are shortened to "library: name"; a text too wide for the
// display rests a second, then glides once to its end. With a command the
// display is a button: a click (or double-click) says the command to the
// listener.
class jControlTextDisplay : public jControl
{
public:
    static constexpr int scrollTimerId = 7444;

    jControlTextDisplay();
    ~jControlTextDisplay() override;

    // The display text (forTip false) or the tip text (forTip true) of a raw
    // value text.
    static juce::String formatText (const juce::String& text, bool forTip);

    // ---- set-up ----
    void setBackgroundImage (const juce::Image& image);
    void setTextColour (juce::Colour colour);
    void setBackgroundColour (juce::Colour colour);
    void setBorderColour (juce::Colour colour);
    // Height size x the GUI scale; lays the text out again.
    void setFont (double size, juce::Typeface::Ptr typeface, float horizontalScale);
    void setCornerRadius (double radius);
    void setCentred (bool centred);
    // An empty text makes the display display-only again.
    void setCommand (const juce::String& commandText, bool onDoubleClick);
    // One text per integer value; binding 0 becomes an integer range 0 ..
    // count - 1 with value 0.
    void setItems (const juce::StringArray& texts);

    // ---- jControl ----
    void resized() override;
    void renderImage() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;
    bool followsSiblingChanges (jControl* askedControl) override;
    void valueChanged() override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseDoubleClick (const juce::MouseEvent& e) override;

    // ---- state, for the owner and for tests ----
    const juce::String& getShownText() const noexcept { return shownText; }
    bool isScrolling() const noexcept { return scrolling; }
    float getScrollOffset() const noexcept { return scrollOffset; }
    int getTextWidth() const noexcept { return textWidth; }
    int getAvailableWidth() const noexcept { return availableWidth; }
    juce::uint32 getScrollStart() const noexcept { return scrollStart; }
    const juce::String& getCommand() const noexcept { return command; }
    const juce::StringArray& getItems() const noexcept { return items; }
    const juce::Font& getFont() const noexcept { return font; }

private:
    juce::String rawText() const;
    // Lays the text out; force also when the text did not change (new size
    // or font).
    void layoutText (bool force);
    void updateScroll();

    juce::Image backgroundImage;
    juce::Image preparedBackground;
    juce::StringArray items;
    juce::Colour textColour { 0xff000000u };
    juce::Colour backgroundColour { 0xaa000000u };
    juce::Colour borderColour { 0x00000000u };
    double fontSize = 12.0;
    juce::Typeface::Ptr typeface;
    float horizontalScale = 1.0f;
    juce::Font font;
    double cornerRadius = 1.0;
    juce::String command;
    bool doubleClickCommand = true;
    juce::String shownText, previousText;
    int textWidth = 0;
    int availableWidth = 0;
    float margin = 6.0f;
    bool scrolling = false;
    juce::uint32 scrollStart = 0;
    float scrollOffset = 0.0f;
    juce::Rectangle<float> textArea, clipArea;

    JUCE_DECLARE_NON_COPYABLE (jControlTextDisplay)
};

// Makes the W x H screen picture of a display: the background image resized
// when one is given, else the glassy display panel (rounded by cornerRadius).
juce::Image makeDisplayBackground (juce::Component* control, const juce::Image& backgroundImage, int width,
                                   int height, double cornerRadius);
