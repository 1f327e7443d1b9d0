/*
 * Stores a control's text settings, builds the font from them, measures the text and then calls
 * textPropertiesChanged. The members keep the numbers as given; only the font gets the corrected
 * ones.
 */
#include "gui/controls/base/textproperties.h"

#include <cmath>

void textproperties_jcontrol::setTextProperties (const juce::String& newText, double newFontSize, juce::Colour colour,
                                                 juce::Typeface::Ptr typeface, double newHorizontalScale,
                                                 double newScale)
{
    text = newText;
    fontSize = newFontSize;
    textColour = colour;
    textTypeface = typeface;
    horizontalScale = newHorizontalScale;
    scale = newScale;

    // A description's numbers may be anything; a zero or negative horizontal
    // scale would collapse or mirror the glyphs, and JUCE limits the height.
    const double height = std::isfinite (fontSize * scale) ? fontSize * scale : 0.0;
    const double stretch = std::isfinite (horizontalScale) && horizontalScale > 0.0 ? horizontalScale : 1.0;

    juce::Font font = textTypeface != nullptr ? juce::Font (textTypeface) : juce::Font();
    font.setHeight ((float) height);
    font.setHorizontalScale ((float) stretch);
    textFont = font;

    // A fixed size of 1 or more replaces the measured one and is not multiplied by scale.
    textWidth = fixedWidth >= 1 ? (float) fixedWidth : textFont.getStringWidthFloat (text);
    textHeight = fixedHeight >= 1 ? (float) fixedHeight : textFont.getHeight();

    // Comes last, so that it finds the new font and size in place.
    textPropertiesChanged();
}

void textproperties_jcontrol::setTextColour (juce::Colour colour)
{
    // Passes the members back in; assigning text to itself leaves it unchanged.
    setTextProperties (text, fontSize, colour, textTypeface, horizontalScale, scale);
}
