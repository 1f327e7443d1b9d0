/*
 * Draws one line of text from binding 0 over a cached background picture. A changed value passes
 * through rawText() and formatText() into layoutText(), which measures it and decides whether it
 * fits or has to glide. While it glides, a timer moves it through updateScroll(), and
 * renderImage() paints what the last layout or step left in textArea. Setters that affect the
 * layout end in a forced layout, the colour setters in a plain refresh. The mouse handlers build
 * the tip and send the command to the listener.
 */
#include "gui/controls/widgets/jcontroltextdisplay.h"

#include "presets/imageeffects.h"

#include <cmath>

namespace
{
juce::String cutBeforeLastIgnoringCase (const juce::String& text, const char* ending)
{
    // Cuts from the last match to the end, wherever the match stands: "kick.WAV" becomes "kick",
    // and so does "kick.wav (2)". Text without a match comes back whole.
    const auto index = text.lastIndexOfIgnoreCase (ending);
    return index >= 0 ? text.substring (0, index) : text;
}

juce::String withoutAudioExtension (juce::String text)
{
    text = cutBeforeLastIgnoringCase (text, ".ogg");
    text = cutBeforeLastIgnoringCase (text, ".opus");
    return cutBeforeLastIgnoringCase (text, ".wav");
}
} // namespace

juce::Image makeDisplayBackground (juce::Component* control, const juce::Image& backgroundImage, int width,
                                   int height, double cornerRadius)
{
    if (width < 1 || height < 1)
        return {};

    if (backgroundImage.isValid())
        return backgroundImage.rescaled (width, height, juce::Graphics::mediumResamplingQuality)
            .convertedToFormat (juce::Image::ARGB);

    auto image = createSoftwareImage (width, height, true);
    juce::Graphics g (image);
    // The clip has to be set before the panel is painted, so that the corners outside the rounded
    // path are left untouched. A supplied background image has returned above and ignores the
    // radius.
    if (cornerRadius > 0.5)
    {
        juce::Path rounded;
        rounded.addRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, (float) cornerRadius);
        g.reduceClipRegion (rounded);
    }
    paintDisplayPanel (g, control, 0, width, height, false, false, 1.0f, -100.0f, 1.0f);
    return image;
}

//==============================================================================
jControlTextDisplay::jControlTextDisplay()
{
    bindings[0].value = "Please wait...";
    font = juce::Font ((float) fontSize);
}

jControlTextDisplay::~jControlTextDisplay() = default;

juce::String jControlTextDisplay::formatText (const juce::String& text, bool forTip)
{
    const auto path = text.replaceCharacter ('\\', '/');
    juce::String result;

    // "C:\libs\Piano.sa\soft\C3.wav" gives library "Piano" and rest "soft/C3", shown as "Piano:
    // soft/C3". In nested libraries the last ".sa/" decides. The 4 added below skips ".sa/"
    // itself.
    const auto libraryEnd = path.lastIndexOf (".sa/");
    if (libraryEnd >= 0)
    {
        const auto library = path.substring (0, libraryEnd).fromLastOccurrenceOf ("/", false, false);
        const auto rest = withoutAudioExtension (path.substring (libraryEnd + 4));
        if (forTip)
            result = rest + "^Part of the \"" + library + "\" library.";
        else
            result = library + ": " + rest;
    }
    else
    {
        result = withoutAudioExtension (path);
    }

    // The display keeps what stands before the first "^", while a tip keeps all parts.
    if (! forTip)
        result = result.upToFirstOccurrenceOf ("^", false, false);
    return result;
}

//==============================================================================
void jControlTextDisplay::setBackgroundImage (const juce::Image& image)
{
    backgroundImage = image;
    preparedBackground = {};
    // The screen picture is made at the control's size; without a size yet
    // the first resize makes it.
    if (! getLocalBounds().isEmpty())
        resized();
    else
        refresh();
}

void jControlTextDisplay::setTextColour (juce::Colour colour)
{
    textColour = colour;
    refresh();
}

void jControlTextDisplay::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    refresh();
}

void jControlTextDisplay::setBorderColour (juce::Colour colour)
{
    borderColour = colour;
    refresh();
}

void jControlTextDisplay::setFont (double size, juce::Typeface::Ptr newTypeface, float newHorizontalScale)
{
    fontSize = size;
    typeface = newTypeface;
    horizontalScale = newHorizontalScale;

    const auto height = (float) (size * getGUIScaling (this));
    // A null typeface falls back to the default font. The height is held at 1 or more, and the
    // forced layout must follow because textWidth was measured with the old font.
    font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    font = font.withHeight (juce::jmax (1.0f, height)).withHorizontalScale (horizontalScale);
    layoutText (true);
    refresh();
}

void jControlTextDisplay::setCornerRadius (double radius)
{
    cornerRadius = radius;
    preparedBackground = {};
    resized();
}

void jControlTextDisplay::setCentred (bool centred)
{
    bCentreText = centred;
    resized();
}

void jControlTextDisplay::setCommand (const juce::String& commandText, bool onDoubleClick)
{
    command = commandText;
    doubleClickCommand = onDoubleClick;
}

void jControlTextDisplay::setItems (const juce::StringArray& texts)
{
    items = texts;
    auto& b = bindings[0];
    b.isInteger = true;
    b.iMin = 0;
    // An empty list gives iMax 0 rather than -1, and rawText() then shows the value itself, "0".
    b.iMax = juce::jmax (0, items.size() - 1);
    b.value = 0;
    layoutText (true);
    refresh();
}

//==============================================================================
void jControlTextDisplay::resized()
{
    // A valid picture is kept here even if the size has changed; renderImage() notices the
    // mismatch and drops it. Setters that alter the picture must therefore empty
    // preparedBackground before calling this. At zero size the picture stays invalid and the next
    // call tries again.
    if (! preparedBackground.isValid())
        preparedBackground = makeDisplayBackground (this, backgroundImage, getWidth(), getHeight(), cornerRadius);
    markImageStale();
    jControl::resized();
    layoutText (true);
}

juce::String jControlTextDisplay::rawText() const
{
    const auto& value = bindings[0].value;
    // Integer values pick an item, and an index outside the list shows "...", as 3 does with three
    // items. A double is shown as its own text even when there are items.
    if ((value.isInt() || value.isInt64()) && ! items.isEmpty())
    {
        const auto index = (int) value;
        return juce::isPositiveAndBelow (index, items.size()) ? items[index] : juce::String ("...");
    }
    return value.toString();
}

void jControlTextDisplay::valueChanged()
{
    layoutText (false);
}

void jControlTextDisplay::layoutText (bool force)
{
    const auto result = formatText (rawText(), false);
    // An unchanged text leaves a running scroll alone. Callers that changed the size, font or
    // items pass force, since the measurements below are then out of date.
    if (result == shownText && ! force)
        return;

    shownText = result;
    textWidth = (int) std::ceil (font.getStringWidthFloat (shownText));
    margin = (float) (6.0 * getGUIScaling (this));
    availableWidth = (int) ((float) getWidth() - 2.0f * margin);
    scrollOffset = 0.0f;
    textArea = clipArea = { margin, 0.0f, (float) juce::jmax (0, availableWidth), (float) getHeight() };

    scrolling = textWidth >= 1 && availableWidth >= 1 && availableWidth < textWidth;
    if (scrolling)
    {
        // Where the new text first differs from the old one, as a fraction
        // of the old text: a change inside the visible part starts the
        // scroll over, one beyond it lets the running scroll go on.
        const auto shorter = juce::jmin (shownText.length(), previousText.length());
        // Stays 1 when one text merely extends or shortens the other, which cannot pass the test
        // below because the width ratio is under 1 while scrolling. With 100 of 200 pixels visible
        // the limit is 0.5: a first difference at character 5 of 20 gives 0.25 and restarts, one
        // at 15 gives 0.75 and does not.
        double l = 1.0;
        for (int i = 0; i < shorter; ++i)
        {
            if (shownText[i] != previousText[i])
            {
                l = (double) i / (double) previousText.length();
                break;
            }
        }
        if (force || l <= (double) availableWidth / (double) textWidth)
            scrollStart = juce::Time::getMillisecondCounter();
        // The timer must start before updateScroll(), which stops it again if the kept scrollStart
        // is already past the end of the glide. The text then stays at its end position.
        startTimer (scrollTimerId, 20);
        updateScroll();
    }
    else
    {
        stopTimer (scrollTimerId);
    }

    previousText = shownText;
    refresh();
}

void jControlTextDisplay::updateScroll()
{
    const auto now = juce::Time::getMillisecondCounter();
    // The first 1000 ms give t = 0, 2500 ms gives 0.5 and 4000 ms gives 1.
    auto t = ((double) now - (double) scrollStart - 1000.0) / 3000.0;
    if (t < 0.0)
        t = 0.0;
    if (t > 1.0)
    {
        stopTimer (scrollTimerId);
        t = 1.0;
    }
    // The cosine eases the movement in and out, running from 0 to about minus the overflow. With
    // 100 pixels too many, the offset is 0, about -50 and about -100 at t = 0, 0.5 and 1.
    scrollOffset = (float) ((std::cos (3.14 * t) * 0.5 - 0.5) * (double) (textWidth - availableWidth));
    textArea = { margin + scrollOffset, 0.0f, (float) (textWidth + 42), (float) getHeight() };
}

void jControlTextDisplay::timerHook (int timerId)
{
    if (timerId != scrollTimerId)
        return;
    updateScroll();
    refresh();
}

//==============================================================================
void jControlTextDisplay::renderImage()
{
    const auto w = controlImage.getWidth();
    const auto h = controlImage.getHeight();

    // Rebuilds a picture left over from another size, as resized() replaces it once it is invalid.
    if (preparedBackground.isValid()
        && (preparedBackground.getWidth() != getWidth() || preparedBackground.getHeight() != getHeight()))
    {
        preparedBackground = {};
        resized();
    }

    if (! preparedBackground.isValid())
    {
        clearImageRect (controlImage, 0, 0, -1, -1);
    }
    else
    {
        // backgroundColour lies under the drawn panel and has no effect with a supplied image,
        // which goes onto a cleared picture.
        if (! backgroundImage.isValid())
            fillImagePremultiplied (controlImage, backgroundColour);
        else
            clearImageRect (controlImage, 0, 0, -1, -1);
        blendImageOverAt (controlImage, preparedBackground, 0, 0);
    }

    juce::Graphics g (controlImage);
    g.setColour (borderColour);
    g.drawRect (1, 1, w >= 3 ? w - 2 : 0, h >= 3 ? h - 2 : 0, 1);

    // Keeps gliding text out of the side margins. It comes after the border, which reaches into
    // them and would be clipped too.
    if (scrolling)
        g.reduceClipRegion (clipArea.getSmallestIntegerContainer());

    g.setFont (font);
    g.setColour (textColour);
    g.drawText (shownText, textArea, bCentreText ? juce::Justification::centred : juce::Justification::centredLeft,
                false);
}

bool jControlTextDisplay::isDisplayOnly()
{
    return command.isEmpty();
}

bool jControlTextDisplay::followsSiblingChanges (jControl*)
{
    return true;
}

void jControlTextDisplay::controlMouseMove (const juce::MouseEvent&)
{
    auto tip = formatText (bindings[0].value.toString(), true);
    // The hint is added when there is both a tip text and a command, and names the click that
    // triggers it.
    if (tip.isNotEmpty() && command.isNotEmpty())
        tip << (doubleClickCommand ? "^Double click for more" : "^Click for more");
    tipformat = tip;
}

void jControlTextDisplay::controlMouseDown (const juce::MouseEvent&)
{
    // The listener must not destroy this display while handling the command, because pullValue()
    // still runs on it afterwards. That call happens on each press, with or without a command.
    if (command.isNotEmpty() && ! doubleClickCommand && listener != nullptr)
        listener->say ("jControl", command, {}, {});
    pullValue();
}

void jControlTextDisplay::controlMouseDoubleClick (const juce::MouseEvent&)
{
    if (command.isNotEmpty() && doubleClickCommand && listener != nullptr)
        listener->say ("jControl", command, {}, {});
}
