#pragma once

#include <juce_graphics/juce_graphics.h>

// The text of a control that shows one line of text (the text button and the
// text label): what it says, how it is set, and the size it measures. The
// panel's readers fill it; the control redraws in textPropertiesChanged.
class textproperties_jcontrol
{
public:
    textproperties_jcontrol() = default;
    virtual ~textproperties_jcontrol() = default;

    // Called after setTextProperties stored and measured a new text.
    virtual void textPropertiesChanged() {}

    // Stores all six, builds the font (the typeface, else the default font;
    // height fontSize x scale, the horizontal scale given) and measures: the
    // fixed width and height win when they are at least 1, else the text's
    // width in the font and the font's height. Then textPropertiesChanged().
    void setTextProperties (const juce::String& text, double fontSize, juce::Colour colour,
                            juce::Typeface::Ptr typeface, double horizontalScale, double scale);

    // Only the colour changes; the text is measured again all the same.
    void setTextColour (juce::Colour colour);

    // 0 measures the text (width) or the font (height).
    void setFixedSize (int width, int height) noexcept
    {
        fixedWidth = width;
        fixedHeight = height;
    }

    juce::String text;
    double fontSize = 0.0;
    juce::Colour textColour;
    juce::Typeface::Ptr textTypeface;
    double horizontalScale = 1.0;
    double scale = 1.0;
    juce::Font textFont;
    float textWidth = 0.0f;
    float textHeight = 0.0f;
    juce::int32 fixedWidth = 0;
    juce::int32 fixedHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (textproperties_jcontrol)
};
