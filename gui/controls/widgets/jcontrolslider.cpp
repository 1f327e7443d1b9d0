/*
 * Implements faders whose thumb is dragged by relative mouse movement and whose position maps to
 * binding 0 through an optional logarithmic taper. The free functions convert between value and
 * position, and both fader classes draw, drag and reset through them. A press records the mouse
 * point and the current position; each drag then turns the pixels moved into a new position,
 * stores the value, refreshes and sends it. Sending can run outside code that deletes the control,
 * so members are brought up to date before that call. The filmstrip fader also needs resized() to
 * have set its travel before it can be dragged.
 */
#include "gui/controls/widgets/jcontrolslider.h"

#include "presets/imageeffects.h"
#include "presets/hostservices.h"
#include "presets/simplearchive.h"

#include <cmath>

namespace
{
bool isIntegerBound (const jControl& control)
{
    return ! control.bindings.empty() && control.bindings[0].isInteger;
}

// Without a binding this gives -1, which is below the 0.01 threshold and so selects the linear
// path.
double taperOf (const jControl& control)
{
    return control.bindings.empty() ? -1.0 : control.bindings[0].fLog;
}

// The accumulated drag position of an integer fader: its value moves in
// whole steps, so the fraction of a step the mouse has travelled is kept
// here rather than lost to rounding on every drag event.
void dragSlider (jControl& control, double travel, double delta, double& dragPosition)
{
    // Written as a negated test so that a NaN travel is turned away along with zero and negative
    // ones, all of which would spoil the division below.
    if (! (travel > 0.0) || control.bindings.empty())
        return;

    // A float fader starts again from its value at each event and so picks up changes made
    // elsewhere. An integer fader continues from the kept fraction: over 0 to 4 with 100 pixels of
    // travel, steps of 5 pixels give 0.05, 0.10 and 0.15, and the third one reaches 0.6, which
    // rounds to 1.
    const double p = isIntegerBound (control) ? dragPosition : sliderPosition (control);
    const double q = juce::jlimit (0.0, 1.0, (travel * p + delta) / travel);
    // dragPosition refers to a member of the control, so it has to be written before updateValue,
    // after which the control may be gone.
    dragPosition = q;

    // updateValue may lead to the control being deleted; the safe pointer then turns null and
    // nothing more is touched.
    juce::Component::SafePointer<juce::Component> alive (&control);
    control.updateValue (control.getMapName (0), sliderValueAt (control, q));
    if (alive == nullptr)
        return;
    control.refresh();
    control.sendValue (true, 0);
}

void resetToCentre (jControl& control)
{
    if (control.bindings.empty())
        return;
    control.buttonHeld = false;
    juce::Component::SafePointer<juce::Component> alive (&control);
    control.updateValue (control.getMapName (0), sliderCentreValue (control));
    if (alive == nullptr)
        return;
    // The same order as in dragSlider: redraw first and send last, because nothing here may use
    // the control after sendValue.
    control.refresh();
    control.sendValue (true, 0);
}
} // namespace

double sliderPosition (const jControl& control)
{
    // With no binding the thumb is drawn at mid-travel.
    if (control.bindings.empty())
        return 0.5;
    const auto& b = control.bindings[0];
    if (b.isInteger)
        return control.getNormalisedIntValue ((double) b.value, 0);

    // Inverts the curve in sliderValueAt. With fLog 2 a normalised value of 0.5 gives ln (6.389 x
    // 0.5 + 1) / 2, about 0.717, so the lower half of the range takes up almost 72 percent of the
    // travel. A change to one formula must be made in the other too, or the thumb would jump
    // during a drag.
    const double v = control.getNormalisedValueClamped (0);
    if (b.fLog >= 0.01)
        return std::log ((std::exp (b.fLog) - 1.0) * v + 1.0) / b.fLog;
    return v;
}

juce::var sliderValueAt (const jControl& control, double position)
{
    position = juce::jlimit (0.0, 1.0, position);
    if (isIntegerBound (control))
        return (int) std::nearbyint (control.denormaliseInt (position, 0));

    const double fLog = taperOf (control);
    double v = position;
    // Below 0.01 the curve is nearly a straight line and its divisor nears zero, so position is
    // used as it is. With fLog 2, position 0.5 gives 1.718 / 6.389, about 0.269.
    if (fLog >= 0.01)
        v = juce::jlimit (0.0, 1.0, (std::exp (fLog * position) - 1.0) / (std::exp (fLog) - 1.0));
    return control.denormalise (v, 0);
}

juce::var sliderCentreValue (const jControl& control)
{
    // An exact half rounds to the even neighbour in the default rounding mode, so 2.5 becomes 2
    // and 3.5 becomes 4.
    if (isIntegerBound (control))
        return (int) std::nearbyint (control.denormaliseInt (0.5, 0));

    const double fLog = taperOf (control);
    double v = 0.5;
    // This is the curve of sliderValueAt taken at position 0.5, so after a reset the thumb stands
    // in the middle although the value may not be the middle of the range.
    if (fLog >= 0.01)
        v = juce::jlimit (0.0, 1.0, (std::exp (fLog / 2.0) - 1.0) / (std::exp (fLog) - 1.0));
    return control.denormalise (v, 0);
}

//==============================================================================
// jControlHSlider

jControlHSlider::jControlHSlider() = default;

jControlHSlider::~jControlHSlider() = default;

void jControlHSlider::setFilmstrip (const juce::Image& image, int newFrameCount, int newFrameWidth,
                                    int newFrameHeight)
{
    thumbStrip = image.isValid() && image.getFormat() != juce::Image::ARGB ? image.convertedToFormat (juce::Image::ARGB)
                                                                          : image;
    frameCount = newFrameCount;
    frameWidth = newFrameWidth;
    frameHeight = newFrameHeight;
    // hitTest reads this frame index before the next render has chosen one, so it must not point
    // into the previous strip.
    currentFrame = 0;
    refresh();
}

void jControlHSlider::setTopLabel (const juce::String& text, float fontSize, juce::Colour colour,
                                   juce::Typeface::Ptr typeface)
{
    captionText = text;
    captionFontSize = fontSize;
    captionColour = colour;
    captionTypeface = typeface;
    captionShown = captionText.isNotEmpty();
    captionBoxHeight = captionShown ? (int) captionFontSize : 0;
    travel = getWidth() - frameWidth;
    refresh();
}

void jControlHSlider::resized()
{
    // The default strip is loaded only when none has been set, and any failed lookup leaves the
    // fader without a thumb. Loading comes first because the sizes below depend on the frame size.
    if (! thumbStrip.isValid())
    {
        if (auto* archive = getArchive())
        {
            int count = 0, w = 0, h = 0;
            auto strip = archive->loadFilmstrip (horizontal ? "horizdefaultfader_E.h.filmstrip"
                                                            : "vertdefaultfader_E.v.filmstrip",
                                                 count, w, h, 1.0);
            if (strip != nullptr && count > 0 && w > 0 && h > 0)
                setFilmstrip (*strip, count, w, h);
        }
    }

    // The fader is as thick as its thumb; the resize comes back here.
    if (horizontal)
    {
        if (frameHeight > 0 && frameHeight != getHeight())
        {
            // setSize calls resized() again with the corrected height. That inner call passes the
            // test and does the rest, so this outer one must stop here.
            setSize (getWidth(), frameHeight);
            return;
        }
        captionShown = captionText.isNotEmpty();
        captionBoxHeight = captionShown ? (int) captionFontSize : 0;
        travel = getWidth() - frameWidth;
    }
    else
    {
        if (frameWidth > 0 && frameWidth != getWidth())
        {
            setSize (frameWidth, getHeight());
            return;
        }
        travel = getHeight() - frameHeight;
    }

    markImageStale();
    jControl::resized();
}

int jControlHSlider::getThumbOffset() const
{
    // The offset is cut to whole pixels: travel 181 at position 0.5 gives 90. A fader shorter than
    // its thumb has negative travel and keeps the thumb at 0.
    return (int) ((double) std::max (0, travel) * sliderPosition (*this));
}

void jControlHSlider::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    const int W = getWidth(), H = getHeight();

    if (horizontal && captionText.isNotEmpty() && ! bindings.empty())
    {
        juce::Graphics g (controlImage);
        juce::Font font = captionTypeface != nullptr ? juce::Font (captionTypeface) : juce::Font();
        font.setHeight (captionFontSize);
        g.setFont (font);
        g.setColour (captionColour);
        const auto caption = captionText.replace ("%1", juce::String ((double) bindings[0].value, 2));
        g.drawText (caption, 0, 0, W, captionBoxHeight, juce::Justification::bottomLeft, false);
    }

    if (! thumbStrip.isValid() || frameCount <= 0 || frameWidth <= 0 || frameHeight <= 0)
        return;

    {
        juce::Graphics g (controlImage);
        g.setColour (juce::Colour (0x99000000u));
        // The groove runs from the thumb's centre at one end of its travel to its centre at the
        // other.
        g.drawLine ((float) (frameWidth / 2), (float) (frameHeight / 2), (float) (W - frameWidth / 2),
                    (float) (H - frameHeight / 2), 1.0f);
    }

    const double p = sliderPosition (*this);
    // Short vertical faders use only the first part of their strip.
    const float span = horizontal ? 1.0f : juce::jlimit (0.0f, 1.0f, (float) travel * (1.0f / 70.0f));
    // The position picks a fractional frame and two neighbours are mixed. With 61 frames at
    // position 0.505 x is 30.3, so k is 30, k2 is 31 and weight is 0.7. A vertical fader with 35
    // pixels of travel has a span of 0.5 and gets no further than the middle of its strip.
    const float x = (float) (frameCount - 1) * (float) p * span;
    const float fl = std::floor (x);
    const int k = juce::jlimit (0, frameCount - 1, (int) fl);
    // At the last frame k + 1 would lie past the strip, so both indices name the same frame.
    const int k2 = juce::jlimit (0, frameCount - 1, k + 1);
    const float weight = 1.0f - (x - fl);

    const int offset = getThumbOffset();
    const int tx = horizontal ? offset : 0;
    const int ty = horizontal ? 0 : offset;
    crossfadeImagesOver (controlImage, thumbStrip, thumbStrip, weight, tx, ty, frameWidth, frameHeight, 0,
                         k * frameHeight, 0, k2 * frameHeight);
    // Kept for hitTest, which has to look at the alpha of the frame on screen.
    currentFrame = k;
}

bool jControlHSlider::hitTest (int x, int y)
{
    if (! thumbStrip.isValid() || frameWidth <= 0 || frameHeight <= 0)
        return false;

    // Only the thumb's painted pixels take clicks; the rest of the fader lets
    // them through to what lies behind.
    const int offset = getThumbOffset();
    const int lx = horizontal ? x - offset : x;
    const int ly = horizontal ? y : y - offset;
    if (lx < 0 || ly < 0 || lx >= frameWidth || ly >= frameHeight)
        return false;
    // The point is moved into the strip: with frames 20 high and frame 3 showing, a point 5 rows
    // into the thumb is read at row 65.
    const int sy = ly + currentFrame * frameHeight;
    if (lx >= thumbStrip.getWidth() || sy >= thumbStrip.getHeight())
        return false;
    const juce::Image::BitmapData data (thumbStrip, lx, sy, 1, 1);
    return data.getPixelColour (0, 0).getAlpha() > 0xA0;
}

bool jControlHSlider::allowsTypedEntry()
{
    return true;
}

int jControlHSlider::getTipDelayMs()
{
    return 250;
}

void jControlHSlider::controlMouseDown (const juce::MouseEvent& e)
{
    lastDragPosition = e.getPosition();
    // Sampled anew on each press, so an integer fader starts from its present value and not from a
    // fraction left by an earlier drag.
    dragPosition = sliderPosition (*this);
}

void jControlHSlider::controlMouseDrag (const juce::MouseEvent& e)
{
    double delta = horizontal ? e.getPosition().x - lastDragPosition.x : e.getPosition().y - lastDragPosition.y;
    if (shiftHeld)
        delta *= 0.05;
    // Stored before dragSlider, since the control may no longer exist when that returns. Updating
    // it each time also makes delta the movement since the last event, so pressing Shift midway
    // does not make the value jump.
    lastDragPosition = e.getPosition();
    dragSlider (*this, (double) travel, delta, dragPosition);
}

void jControlHSlider::controlMouseDoubleClick (const juce::MouseEvent&)
{
    resetToCentre (*this);
}

//==============================================================================
// jControlVSlider

jControlVSlider::jControlVSlider()
{
    horizontal = false;
}

jControlVSlider::~jControlVSlider() = default;

//==============================================================================
// jControlImageSlider

jControlImageSlider::jControlImageSlider() = default;

jControlImageSlider::~jControlImageSlider() = default;

void jControlImageSlider::setThumb (const juce::Image& image, int newOrientation, float newLength)
{
    // The thumb must be settled first, as its width or height becomes one side of the component
    // below.
    if (image.isValid())
        thumb = image.getFormat() == juce::Image::ARGB ? image : image.convertedToFormat (juce::Image::ARGB);
    else
        thumb = createSoftwareImage (20, 20, true);
    orientation = juce::jlimit (0, 2, newOrientation);
    // A negative, infinite or NaN length becomes 0, which also stops dragging because dragSlider
    // needs positive travel.
    length = std::isfinite (newLength) ? std::max (0.0f, newLength) : 0.0f;

    const int l = (int) length;
    switch (orientation)
    {
        case orientationHorizontal: sliderWidth = l; sliderHeight = thumb.getHeight(); break;
        case orientationVertical:   sliderWidth = thumb.getWidth(); sliderHeight = l; break;
        default:                    sliderWidth = l; sliderHeight = l; break;
    }
    setSize (sliderWidth, sliderHeight);
    refresh();
}

void jControlImageSlider::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    const int W = getWidth(), H = getHeight();

    {
        juce::Graphics g (controlImage);
        g.setColour (juce::Colour (0x99000000u));
        if (orientation == orientationHorizontal)
            g.fillRoundedRectangle (0.0f, (float) ((H - 2) / 2), (float) W, 2.0f, 1.0f);
        else if (orientation == orientationVertical)
            g.fillRoundedRectangle ((float) ((W - 2) / 2), 0.0f, 2.0f, (float) H, 1.0f);
    }

    if (! thumb.isValid())
        return;
    const double p = sliderPosition (*this);
    // The thumb's far edge stops at the end of the groove: length 100 with a thumb 20 wide at
    // position 0.5 puts it at x = 40. The third orientation draws neither groove nor thumb.
    if (orientation == orientationHorizontal)
        blendImageOverAt (controlImage, thumb, (int) ((length - (float) thumb.getWidth()) * (float) p), 0);
    else if (orientation == orientationVertical)
        blendImageOverAt (controlImage, thumb, 0, (int) ((length - (float) thumb.getHeight()) * (float) p));
}

bool jControlImageSlider::allowsTypedEntry()
{
    return true;
}

int jControlImageSlider::getTipDelayMs()
{
    return 250;
}

void jControlImageSlider::controlMouseDown (const juce::MouseEvent& e)
{
    lastDragPosition = e.getPosition();
    dragPosition = sliderPosition (*this);
}

void jControlImageSlider::controlMouseDrag (const juce::MouseEvent& e)
{
    // Both other orientations follow vertical movement.
    double delta = orientation == orientationHorizontal ? e.getPosition().x - lastDragPosition.x
                                                        : e.getPosition().y - lastDragPosition.y;
    if (shiftHeld)
        delta *= 0.05;
    lastDragPosition = e.getPosition();
    dragSlider (*this, (double) length, delta, dragPosition);
}

void jControlImageSlider::controlMouseDoubleClick (const juce::MouseEvent&)
{
    resetToCentre (*this);
}
