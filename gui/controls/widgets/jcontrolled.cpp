/*
 * Draws the panel's passive pieces: lamps and decals that follow a parameter, titled frames,
 * colour fields and cross-fading slideshows. Lamps and decals start a poll timer when they get an
 * image; each tick asks the listener for the value, turns it into a level from 0 to 1 and requests
 * a repaint where needed. Painting happens in renderImage, which fills the control's image from
 * cached state, so setters have to drop the caches their change makes stale. The slideshow runs
 * the other way round: its timers only set request flags, and the next paint starts the timer that
 * was asked for.
 */
#include "gui/controls/widgets/jcontrolled.h"

#include "presets/imageeffects.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
// An image that is already ARGB comes back sharing its pixels with the argument, so a caller that
// wants to change them has to copy first.
juce::Image asARGB (const juce::Image& image)
{
    if (! image.isValid())
        return {};
    return image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
}

// A Gaussian blur of source into destination (both of one size); the
// kernel size and radius come from the LED's width.
void blurInto (juce::Image& destination, const juce::Image& source, float kernelSize, float radius)
{
    // The size is cut to an integer, and a very narrow LED would reach 0: at 2 pixels wide, 2 / 33
    // * 15 is about 0.9. The kernel needs at least one cell.
    const auto size = juce::jmax (1, (int) kernelSize);
    if (radius <= 0.0f || ! source.isValid())
        return;
    juce::ImageConvolutionKernel kernel (size);
    kernel.createGaussianBlur (radius);
    // The kernel reads its source while it writes, so an in-place blur works
    // from a copy.
    const auto from = source.createCopy();
    kernel.applyToImage (destination, from, destination.getBounds());
}

// A point outside the image counts as transparent, so hit tests may pass coordinates that are
// negative or too large.
bool alphaAbove (const juce::Image& image, int x, int y, float threshold)
{
    if (! image.isValid() || ! image.getBounds().contains (x, y))
        return false;
    return image.getPixelAt (x, y).getFloatAlpha() > threshold;
}

// An integer already in the binding survives a change of condition; any other type is replaced by
// the middle of the range.
void makeConditionBinding (controlBinding& b)
{
    const auto hadInteger = b.value.isInt() || b.value.isInt64();
    b.isInteger = true;
    b.iMin = 0;
    b.iMax = 1000000;
    if (! hadInteger)
        b.value = 500000;
}

// Unlike the condition binding, this one drops the earlier value. In expression mode readIndicator
// hands the answer straight to the formula and does not store it here.
void makeExpressionBinding (controlBinding& b)
{
    b.isInteger = false;
    b.fMin = -1000000.0;
    b.fMax = 100000.0;
    b.value = 0.0;
}
} // namespace

double evaluateIndicatorExpression (const juce::String& expression, double x)
{
    // The parentheses keep the sign and the precedence right: "1-x" with x = -0.25 becomes
    // "1-(-0.250000000)", which is 1.25 and is then clamped to 1.
    const auto text = expression.replace ("x", "(" + juce::String (x, 9) + ")", true);
    juce::String error;
    const juce::Expression parsed (text, error);
    if (error.isNotEmpty())
        return 0.0;
    juce::String evaluationError;
    const auto result = parsed.evaluate (juce::Expression::Scope(), evaluationError);
    // Infinity has to be caught before the clamp, which would turn it into full brightness: "1/x"
    // at x = 0 gives 0 here, not 1.
    if (evaluationError.isNotEmpty() || ! std::isfinite (result))
        return 0.0;
    return juce::jlimit (0.0, 1.0, result);
}

//==============================================================================
void jIndicatorControl::chooseCondition (int value)
{
    mode = indicatorMode::condition;
    conditionValue = value;
    makeConditionBinding (bindings[0]);
}

void jIndicatorControl::chooseExpression (const juce::String& text)
{
    mode = indicatorMode::expression;
    expression = text;
    makeExpressionBinding (bindings[0]);
}

// level is written only when the result is true, so callers must leave their state alone on false.
bool jIndicatorControl::readIndicator (double& level)
{
    if (listener == nullptr)
        return false;

    const auto name = getMapName (0);
    const auto answer = listener->ask ("jControl", name, {}, {});

    if (mode == indicatorMode::condition)
    {
        // The comparison below reads the binding, not the raw answer, so the binding has to be
        // updated first.
        updateValue (name, answer);
        const auto& value = bindings[0].value;
        // A void value converts to 0 and would light a lamp whose condition is 0, hence the
        // separate test.
        level = (! value.isVoid() && (int) value == conditionValue) ? 1.0 : 0.0;
    }
    else
    {
        // No answer counts as x = 0, so a formula such as "1-x" shows full level then.
        level = evaluateIndicatorExpression (expression, answer.isVoid() ? 0.0 : (double) answer);
    }
    return true;
}

//==============================================================================
jControlLED::jControlLED() = default;

jControlLED::~jControlLED() = default;

void jControlLED::setImages (const juce::Image& newLamp, const juce::Image& newBackdrop, double newAmount)
{
    tipformat = {};
    tipformat_integer.clear();

    if (! newLamp.isValid())
        return;

    fAmount = newAmount;
    backdrop = asARGB (newBackdrop);
    // The copy gives the LED pixels of its own, since asARGB may return the caller's image.
    lamp = asARGB (newLamp).createCopy();
    brightLamp = duplicateImage (lamp);
    multiplyImageSaturation (brightLamp, (float) (fAmount * 3.0));
    brightenImageByValue (brightLamp, (float) (fAmount * 4.0));
    // The glows are made from the lamp, so a new lamp invalidates them as well as the composites.
    innerGlow = outerGlow = {};
    dropComposites();
    // The LED starts fully lit and keeps that look until a poll brings another level.
    brightness = 1.0;
    setSize (lamp.getWidth(), lamp.getHeight());
    refresh();
    startTimer (pollTimerId, 98);
}

// The amounts are applied only when the composites are built, so the blurred glow images can stay.
void jControlLED::setGlowAmounts (double inner, double outer)
{
    innerAmount = inner;
    outerAmount = outer;
    dropComposites();
    refresh();
}

void jControlLED::setCondition (int value)
{
    chooseCondition (value);
    dropComposites();
}

void jControlLED::setExpression (const juce::String& text)
{
    chooseExpression (text);
    dropComposites();
}

void jControlLED::setBlinkRate (double hz)
{
    // Rates below 0.01 Hz, negative ones included, mean steady light. The factor has to return to
    // 1, or the lamp would freeze at whatever point of the blink it had reached.
    fHz = hz;
    if (fHz >= 0.01)
    {
        startTimer (blinkTimerId, 25);
    }
    else
    {
        stopTimer (blinkTimerId);
        blinkFactor = 1.0;
    }
    refresh();
}

void jControlLED::dropComposites()
{
    litComposite = unlitComposite = {};
}

// Centres an image in the LED. The offset is negative for an image larger than the control: a
// width of 60 in an LED of 40 gives -10.
juce::Point<int> jControlLED::lampOffset (const juce::Image& image) const
{
    return { (getWidth() - image.getWidth()) / 2, (getHeight() - image.getHeight()) / 2 };
}

// Only nearly opaque lamp pixels take the mouse; glow, backdrop and soft edges let it through to
// what lies below.
bool jControlLED::hitTest (int x, int y)
{
    const auto o = lampOffset (lamp);
    return alphaAbove (lamp, x - o.x, y - o.y, 0.9f);
}

// The composites contain the panel background from the old position.
void jControlLED::moved()
{
    dropComposites();
    jControl::moved();
}

bool jControlLED::isDisplayOnly()
{
    return true;
}

bool jControlLED::poll()
{
    double level = 0.0;
    if (! readIndicator (level))
        return false;

    if (mode == indicatorMode::condition)
    {
        // The level is 0 or 1 here, so an unchanged state costs no repaint.
        if (std::abs (brightness - level) < 0.01)
            return false;
        brightness = level;
        // Brightness is not part of the composites; dropping them makes the next paint capture the
        // panel behind the LED afresh.
        dropComposites();
    }
    else
    {
        // A formula may change the level at each poll, so the composites are kept and only the
        // blend weight in renderImage follows.
        brightness = level;
    }

    refresh();
    return true;
}

void jControlLED::timerHook (int timerId)
{
    if (timerId == pollTimerId)
    {
        poll();
    }
    else if (timerId == blinkTimerId)
    {
        // Runs from 0 at phase 0 to 1 at phase pi and back, a soft pulse instead of hard
        // switching.
        blinkFactor = 0.5 - 0.5 * std::cos (blinkPhase);
        // 0.157 is 2 pi times the 25 ms tick in seconds: at 1 Hz, 40 ticks add up to 6.28, one
        // full cycle per second. The two numbers must change together.
        blinkPhase += fHz * 0.157;
        refresh();
    }
}

// Builds the two end states that renderImage mixes. Both glow images must exist at the LED's size
// before this runs.
void jControlLED::buildComposites()
{
    const auto w = juce::jmax (1, getWidth());
    const auto h = juce::jmax (1, getHeight());
    unlitComposite = createSoftwareImage (w, h, true);

    // What lies behind the LED: the parent's own painting, the children
    // before the LED and those after it that are no controls, clipped to
    // the LED. Painted here rather than through a snapshot that hid the
    // later controls: each hide and show repainted the whole panel, and a
    // panel of many LEDs opened in the square of their number.
    if (auto* parent = getParentComponent())
    {
        juce::Graphics g (unlitComposite);
        // From here on drawing uses the parent's coordinates: for an LED at (100, 40), that point
        // of the parent lands on pixel (0, 0). The clip on the next line is given in the same
        // coordinates.
        g.setOrigin (-getPosition());
        g.reduceClipRegion (getBounds());
        parent->paint (g);
        const auto own = parent->getIndexOfChildComponent (this);
        for (int i = 0; i < parent->getNumChildComponents(); ++i)
        {
            auto* child = parent->getChildComponent (i);
            if (child == nullptr || child == this || ! child->getBounds().intersects (getBounds()) || ! child->isVisible()
                || child->isTransformed() || (i > own && dynamic_cast<jControl*> (child) != nullptr))
                continue;
            // Clip and origin are changed for each child and must be restored before the next one.
            const juce::Graphics::ScopedSaveState saved (g);
            g.reduceClipRegion (child->getBounds());
            g.setOrigin (child->getPosition());
            child->paintEntireComponent (g, false);
        }
        parent->paintOverChildren (g);
    }

    const auto b = lampOffset (backdrop);
    blendImageOverAt (unlitComposite, backdrop, b.x, b.y);

    const auto o = lampOffset (lamp);
    // The copy is taken after the backdrop and before the plain lamp, so the lit version gets the
    // bright lamp in its place.
    litComposite = duplicateImage (unlitComposite);
    blendImageOverAt (litComposite, brightLamp, o.x, o.y);
    blendImageAdd (litComposite, outerGlow, (float) outerAmount, 0, 0);
    blendImageAdd (litComposite, innerGlow, (float) innerAmount, 0, 0);

    blendImageOverAt (unlitComposite, lamp, o.x, o.y);
}

void jControlLED::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    if (! lamp.isValid() || getWidth() < 1 || getHeight() < 1)
        return;

    const auto w = getWidth();
    const auto h = getHeight();
    // Blur sizes scale with the LED: at 33 pixels wide the unit is 1, giving a kernel of 15 with
    // radius 3 for the inner glow and 7 for the outer.
    const auto b = (float) w / 33.0f;

    // Both glows go together, because the outer one is blurred from the inner one.
    if (innerGlow.isValid() && (innerGlow.getWidth() != w || innerGlow.getHeight() != h))
        innerGlow = outerGlow = {};

    if (! innerGlow.isValid())
    {
        innerGlow = createSoftwareImage (w, h, true);
        auto coloured = duplicateImage (lamp);
        multiplyImageSaturation (coloured, (float) (fAmount * 10.0));
        scaleImageColour (coloured, (float) (fAmount * 2.0));
        const auto o = lampOffset (coloured);
        blendImageOverAt (innerGlow, coloured, o.x, o.y);
        blurInto (innerGlow, innerGlow, b * 15.0f, b * 3.0f);
    }

    if (! outerGlow.isValid())
    {
        outerGlow = createSoftwareImage (w, h, true);
        blurInto (outerGlow, innerGlow, b * 15.0f, b * 7.0f);
    }

    if (! litComposite.isValid() || ! unlitComposite.isValid()
        || litComposite.getWidth() != w || litComposite.getHeight() != h)
        buildComposites();

    // A disabled LED shows its unlit state. Blink and level multiply: a blink factor of 0.5 at
    // brightness 0.6 gives a weight of 0.3.
    const auto weight = isEnabled() ? blinkFactor * brightness : 0.0;
    crossfadeImagesOver (controlImage, litComposite, unlitComposite, (float) juce::jlimit (0.0, 1.0, weight), 0, 0,
                         w, h, 0, 0, 0, 0);
}

//==============================================================================
jControlDecal::jControlDecal()
{
    image = createSoftwareImage (24, 24, true);
}

jControlDecal::~jControlDecal() = default;

void jControlDecal::setImage (const juce::Image& newImage)
{
    image = newImage.isValid() ? asARGB (newImage) : createSoftwareImage (24, 24, true);
    // Shown until a poll says otherwise.
    shown = true;
    setSize (image.getWidth(), image.getHeight());
    refresh();
    startTimer (pollTimerId, 98);
}

void jControlDecal::setCondition (int value)
{
    chooseCondition (value);
    refresh();
}

void jControlDecal::setExpression (const juce::String& text)
{
    chooseExpression (text);
    refresh();
}

// A decal that is hidden or faded does not take the mouse. In expression mode the opacity counts
// too: an opaque pixel at opacity 0.95 is hit, at 0.85 it is not.
bool jControlDecal::hitTest (int x, int y)
{
    if (! image.getBounds().contains (x, y))
        return false;
    const auto alpha = image.getPixelAt (x, y).getFloatAlpha();
    if (mode == indicatorMode::condition)
        return shown && alpha > 0.9f;
    return alpha * opacity > 0.9f;
}

void jControlDecal::moved()
{
    refresh();
    jControl::moved();
}

bool jControlDecal::isDisplayOnly()
{
    return true;
}

bool jControlDecal::poll()
{
    double level = 0.0;
    if (! readIndicator (level))
        return false;

    if (mode == indicatorMode::condition)
    {
        // Condition mode yields exactly 0 or 1, so the threshold just turns the level into a flag.
        const bool nowShown = level > 0.5;
        if (nowShown == shown)
            return false;
        shown = nowShown;
    }
    else
    {
        opacity = (float) level;
    }

    refresh();
    return true;
}

void jControlDecal::timerHook (int timerId)
{
    if (timerId == pollTimerId)
        poll();
}

void jControlDecal::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    if (! image.isValid())
        return;

    if (mode == indicatorMode::expression)
    {
        // Expression mode stretches the image over the whole control, while condition mode below
        // places it at the top left corner without scaling.
        juce::Graphics g (controlImage);
        g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
        g.drawImage (image, 0, 0, controlImage.getWidth(), controlImage.getHeight(), 0, 0, image.getWidth(),
                     image.getHeight());
    }
    else if (shown)
    {
        copyImageAt (controlImage, image, 0, 0);
    }
}

//==============================================================================
jControlGroup::jControlGroup() = default;

jControlGroup::~jControlGroup() = default;

void jControlGroup::setStyle (juce::Colour newColour, double newThickness, double newCornerSize,
                              const juce::String& newTitle, juce::Typeface::Ptr newTypeface, double newFontSize)
{
    // The scale is read only in this call; the stored sizes stay as they are until setStyle is
    // called again.
    const auto s = getGUIScaling (this);
    colour = newColour;
    thickness = (float) (newThickness * s);
    cornerSize = (float) (newCornerSize * s);
    title = newTitle;
    typeface = newTypeface;
    fontSize = (float) (newFontSize * s);
    refresh();
}

// Mouse events pass through the whole group, title included, to the components it frames.
bool jControlGroup::hitTest (int, int)
{
    return false;
}

bool jControlGroup::isDisplayOnly()
{
    return true;
}

juce::Rectangle<int> jControlGroup::getTitleBox() const
{
    if (title.isEmpty())
        return {};
    auto font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    // renderImage must draw with this same font, or the gap in the frame will not fit the text.
    font = font.withHeight (juce::jmax (0.1f, fontSize)).boldened();
    // With thickness 2, corner 5 and font size 12, x is 4 + 5 + 12 - 5 = 16. The 5 subtracted here
    // and the 10 added to the width leave 5 pixels on each side of the text.
    const auto x = (int) (2.0f * thickness + cornerSize + fontSize) - 5;
    return { x, 0, (int) std::ceil (font.getStringWidthFloat (title)) + 10, (int) (fontSize + 5.0f) };
}

void jControlGroup::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    juce::Graphics g (controlImage);
    g.setColour (colour);

    if (title.isNotEmpty())
    {
        auto font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
        g.setFont (font.withHeight (juce::jmax (0.1f, fontSize)).boldened());
        const auto box = getTitleBox();
        g.drawText (title, box, juce::Justification::centredTop, false);
        // Excluding the box has to follow drawing the title, which would otherwise be clipped
        // away; the frame drawn next then leaves a gap there.
        g.excludeClipRegion (box);
    }

    // The top edge lies at half the font size, so it runs level with the middle of the title. For
    // a 200 x 100 control with thickness 2 and font size 12 the frame measures 196 x 90.
    const auto w = (float) controlImage.getWidth() - 2.0f * thickness;
    const auto h = (float) controlImage.getHeight() - fontSize / 2.0f - 2.0f * thickness;
    if (w > 0.0f && h > 0.0f)
        g.drawRoundedRectangle (thickness, fontSize / 2.0f, w, h, cornerSize, thickness);
}

//==============================================================================
jControlColouredField::jControlColouredField() = default;

jControlColouredField::~jControlColouredField() = default;

void jControlColouredField::setColour (juce::Colour newColour)
{
    colour = newColour;
    refresh();
}

void jControlColouredField::setCornerSize (float newCornerSize)
{
    cornerSize = newCornerSize;
    refresh();
}

bool jControlColouredField::isDisplayOnly()
{
    return true;
}

void jControlColouredField::renderImage()
{
    // A square field covers every pixel, whereas a rounded one has to clear first so its corners
    // stay transparent.
    if (cornerSize < 0.1f)
    {
        fillImagePremultiplied (controlImage, colour);
        return;
    }
    clearImageRect (controlImage, 0, 0, -1, -1);
    juce::Graphics g (controlImage);
    g.setColour (colour);
    g.fillRoundedRectangle (controlImage.getBounds().toFloat(), cornerSize);
}

//==============================================================================
jControlSlideshow::jControlSlideshow() = default;

jControlSlideshow::~jControlSlideshow() = default;

bool jControlSlideshow::isDisplayOnly()
{
    return true;
}

// Restarts from nothing, so it can be called again at any time. The archive pointer is kept,
// because advance loads later slides from it, and must stay valid as long as the slideshow runs.
void jControlSlideshow::setSlideshow (jSimpleArchive* newArchive, const juce::String& descriptionEntry)
{
    slides.clear();
    stopTimer (displayTimerId);
    stopTimer (fadeTimerId);
    currentImage = nextImage = {};
    index = -1;
    progress = 0.0f;
    displayTimerRequested = fadeTimerRequested = false;
    archive = newArchive;

    if (archive != nullptr && descriptionEntry.isNotEmpty())
    {
        if (auto xml = archive->readXml (descriptionEntry, true))
        {
            if (xml->getTagName().equalsIgnoreCase ("slideshow"))
            {
                fadeType = xml->getIntAttribute ("fade_type", 0);
                for (auto* child : xml->getChildIterator())
                {
                    if (! child->getTagName().equalsIgnoreCase ("slide"))
                        continue;
                    slide s;
                    s.filename = child->getStringAttribute ("filename");
                    s.displayMs = child->getIntAttribute ("display_ms", 1000);
                    s.fadeMs = child->getIntAttribute ("fade_away_ms", 500);
                    slides.push_back (s);
                }
            }
        }
    }

    if (! slides.empty())
    {
        // Called twice: the first slide is loaded and moved to current, then the second is
        // preloaded. With a single slide the index wraps and it fades into itself.
        advance();
        currentImage = nextImage;
        currentDisplayMs = nextDisplayMs;
        currentFadeMs = nextFadeMs;
        progress = 0.0f;
        advance();
        startTimer (displayTimerId, juce::jmax (1, currentDisplayMs));
        stopTimer (fadeTimerId);
    }
    refresh();
}

void jControlSlideshow::advance()
{
    if (slides.empty())
        return;
    // From the initial -1 this gives 0; with three slides, 2 is followed by 0.
    index = (index + 1) % (int) slides.size();
    const auto& s = slides[(size_t) index];
    // A slide whose image cannot be loaded stays null but keeps its times, so the sequence goes on
    // and the current image fades to nothing.
    nextImage = {};
    // Slide names come from the archive's own description and are looked up
    // in that archive only.
    if (archive != nullptr && s.filename.isNotEmpty())
        nextImage = asARGB (archive->getImage (s.filename, false, 1.0f));
    nextDisplayMs = s.displayMs;
    nextFadeMs = s.fadeMs;
}

void jControlSlideshow::timerHook (int timerId)
{
    if (timerId == displayTimerId)
    {
        // Both timers act as one-shots: stopped here and started again only from renderImage.
        // Without paints the show therefore pauses.
        stopTimer (displayTimerId);
        progress = 0.0f;
        const auto fade = juce::jmax (1, currentFadeMs);
        // The share of the fade covered by one frame: 33 ms of a 500 ms fade is 0.066, so 16 ticks
        // reach the end.
        step = (float) (((double) frameInterval * 0.001) / ((double) fade * 0.001));
        fadeTimerRequested = true;
        refresh();
    }
    else if (timerId == fadeTimerId)
    {
        stopTimer (fadeTimerId);
        progress += step;
        if (progress >= 1.0f)
        {
            // The preloaded image and its times must move to current before advance overwrites
            // them.
            currentImage = nextImage;
            currentDisplayMs = nextDisplayMs;
            currentFadeMs = nextFadeMs;
            // The preloaded slide would otherwise show at full weight until
            // the next display time is over.
            progress = 0.0f;
            advance();
            displayTimerRequested = true;
        }
        else
        {
            fadeTimerRequested = true;
        }
        refresh();
    }
}

void jControlSlideshow::renderImage()
{
    clearImageRect (controlImage, 0, 0, -1, -1);
    const auto w = controlImage.getWidth();
    const auto h = controlImage.getHeight();

    auto weight = juce::jlimit (0.0f, 1.0f, progress);
    // Type 1 starts fast and type 2 starts slowly: a progress of 0.25 becomes 0.5 or 0.0625. Both
    // leave 0 and 1 unchanged, so a fade still begins and ends cleanly.
    if (fadeType == 1)
        weight = std::sqrt (weight);
    else if (fadeType == 2)
        weight = weight * weight;

    // When one image is missing, the other fades alone against transparency.
    if (nextImage.isValid() && currentImage.isValid())
        crossfadeImagesOver (controlImage, nextImage, currentImage, weight, 0, 0, w, h, 0, 0, 0, 0);
    else if (currentImage.isValid())
        blendImageWithOpacity (controlImage, currentImage, 0, 0, w, h, 0, 0, 1.0f - weight);
    else if (nextImage.isValid())
        blendImageWithOpacity (controlImage, nextImage, 0, 0, w, h, 0, 0, weight);

    // Large areas get fewer frames: 249 x 200 is 49800 pixels and uses 33 ms, 250 x 200 is 50000
    // and uses 66. The next fade step is computed from this value.
    frameInterval = (getWidth() * getHeight() < 50000) ? 33 : 66;

    if (displayTimerRequested)
    {
        displayTimerRequested = false;
        startTimer (displayTimerId, juce::jmax (1, currentDisplayMs));
    }
    if (fadeTimerRequested)
    {
        fadeTimerRequested = false;
        startTimer (fadeTimerId, frameInterval);
    }
}
