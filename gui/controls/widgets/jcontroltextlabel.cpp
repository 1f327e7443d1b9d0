/*
 * Draws one line of text into the control's image along one of two paths, chosen when the text
 * properties change. With the timer off, the text comes from a cached picture that is redrawn when
 * its text, colour, font height or size no longer matches; with the timer on, it is drawn directly
 * at each render. The cached fields serve as the picture's key, so they have to change together
 * with it.
 */
#include "gui/controls/widgets/jcontroltextlabel.h"

#include "presets/imageeffects.h"
#include "presets/hostservices.h"
#include "presets/imageresample.h"

#include <cmath>

jControlTextLabel::jControlTextLabel() = default;

jControlTextLabel::~jControlTextLabel() = default;

bool jControlTextLabel::hitTest (int, int)
{
    return false;
}

bool jControlTextLabel::isDisplayOnly()
{
    return true;
}

juce::String jControlTextLabel::getShownText() const
{
    // With polling on, a value of "440 Hz^x" shows as "440 Hz"; a value without "^" shows whole.
    if (iTimer <= 0 || bindings.empty())
        return text;
    return bindings[0].value.toString().upToFirstOccurrenceOf ("^", false, false);
}

void jControlTextLabel::valueChanged()
{
    if (bindings.empty())
        return;
    setTextProperties (bindings[0].value.toString(), fontSize, textColour, textTypeface, horizontalScale, scale);
}

void jControlTextLabel::textPropertiesChanged()
{
    markImageStale();
    // Rounded up so that a fraction of a pixel is not cut off: a width of 41.2 gives 42.
    setSize ((int) std::ceil (textWidth), (int) std::ceil (textHeight));
    // Resetting the key makes the next updateCachedImage draw again, as no usable font has a
    // height of 0.
    cachedText.clear();
    cachedColour = juce::Colour (0x00000000u);
    cachedFontHeight = 0.0f;
    useCachedImage = iTimer < 1;
    refresh();
    if (iTimer >= 1)
        tipformat = "%s";
}

void jControlTextLabel::updateCachedImage (const juce::String& shown)
{
    const int W = std::max (1, getWidth()), H = std::max (1, getHeight());
    const float fontHeight = textFont.getHeight();
    const bool sizeFits = cachedTextImage.isValid() && cachedTextImage.getWidth() == W
                          && cachedTextImage.getHeight() == H;
    if (sizeFits && shown == cachedText && textColour == cachedColour && fontHeight == cachedFontHeight)
        return;

    if (bOversample)
    {
        // Drawn at double size and halved: smoother edges for small text.
        auto big = createSoftwareImage (2 * W, 2 * H, true);
        {
            // This Graphics ends with the inner block, so its drawing is complete before the big
            // image is reduced.
            juce::Graphics g (big);
            g.setFont (textFont.withHeight (fontHeight * 2.0f));
            g.setColour (textColour);
            g.drawText (shown, 0, 0, 2 * W, 2 * H, juce::Justification::topLeft, true);
        }
        cachedTextImage = resizeImageAreaAverage (big, W, H);
    }
    else
    {
        cachedTextImage = createSoftwareImage (W, H, true);
        juce::Graphics g (cachedTextImage);
        g.setFont (textFont);
        g.setColour (textColour);
        g.drawText (shown, 0, 0, W, H, juce::Justification::topLeft, true);
    }
    cachedText = shown;
    cachedColour = textColour;
    cachedFontHeight = fontHeight;
}

void jControlTextLabel::renderImage()
{
    // Both paths draw over what is there, so the previous text has to go first.
    controlImage.clear (controlImage.getBounds());
    const auto shown = getShownText();

    if (useCachedImage)
    {
        updateCachedImage (shown);
        blendImageOverAt (controlImage, cachedTextImage, 0, 0);
        return;
    }

    juce::Graphics g (controlImage);
    g.setFont (textFont);
    g.setColour (textColour);
    g.drawText (shown, 0, 0, getWidth(), getHeight(), juce::Justification::topLeft, true);
}
