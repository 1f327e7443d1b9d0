/*
 * Draws binding 0 as one frame of a vertical strip and turns clicks, drags, double-clicks and
 * wheel moves into new values that are stored and then sent. A press starts the drag timer; on
 * each tick timerHook calls dragStep, which reads how far the mouse moved since the previous tick.
 * After release the same timer lets a continuous knob glide out, while a switch snaps to its
 * detent. switchPosition holds the fractional place of an integer binding between ticks and has to
 * be brought back to the value whenever that changes elsewhere. renderImage records the frame it
 * drew in currentFrame, and hitTest reads the alpha of that frame.
 */
#include "gui/controls/widgets/jcontrolfilmstrip.h"

#include "presets/imageeffects.h"
#include "presets/hostservices.h"
#include "presets/imageresample.h"

#include <cmath>

jControlFilmstrip::jControlFilmstrip() = default;

jControlFilmstrip::~jControlFilmstrip()
{
    stopTimer (dragTimerId);
}

//==============================================================================
// Set-up

void jControlFilmstrip::setFilmstrip (const juce::Image& newStrip, int newFrameCount)
{
    // Own the pixels: the colour adjustment works in place.
    strip = duplicateImage (newStrip);
    if (strip.isValid())
        adjustImageColours (strip, getWidth(), newFrameCount * getHeight());
    // A negative count becomes 0, and renderImage then stops before the strip is drawn.
    frameCount = std::max (0, newFrameCount);
    currentFrame = 0;
    if (isIntegerBinding())
        switchPosition = getIntValue();
    refresh();
}

// The picture is sized from the control's bounds at the time of the call, so the bounds have to be
// set first. For example, 80 percent of a 50 x 50 control gives 40 x 40, and neither side falls
// below 1.
void jControlFilmstrip::setBackgroundImage (const juce::Image& image, float percent)
{
    if (! image.isValid())
    {
        backgroundImage = {};
        refresh();
        return;
    }

    const int w = std::max (1, (int) ((float) getWidth() * percent * 0.01f));
    const int h = std::max (1, (int) ((float) getHeight() * percent * 0.01f));
    // Converting an image that is already ARGB shares its pixels, so the matching size still needs
    // a copy: the tint below would otherwise recolour the caller's image.
    if (image.getWidth() == w && image.getHeight() == h)
        backgroundImage = duplicateImage (image.convertedToFormat (juce::Image::ARGB));
    else
        backgroundImage = resizeImageAreaAverage (image.convertedToFormat (juce::Image::ARGB), w, h);

    tintImageKeepingAlpha (backgroundImage, labelColour);
    refresh();
}

void jControlFilmstrip::setReversed (bool shouldBeReversed)
{
    reversed = shouldBeReversed;
    refresh();
}

void jControlFilmstrip::setSensitivity (float newSensitivity)
{
    if (! (newSensitivity > 0.1f))   // NaN too
        newSensitivity = 0.1f;
    sensitivity = std::min (newSensitivity, 10.0f);
}

//==============================================================================
// Positions

double jControlFilmstrip::getKnobPosition() const
{
    // The taper bends the value into knob travel: with fLog 2 a value of 0.5 sits at ln(1 + 6.389
    // * 0.5) / 2, about 0.72. Below 0.01 the travel is linear, which also keeps the division away
    // from zero. fromPosition and renderImage use the same threshold and have to stay in step with
    // it.
    const double v = getNormalisedValueClamped (0);
    const double fLog = bindings.empty() ? -1.0 : bindings[0].fLog;
    if (fLog >= 0.01)
        return std::log (1.0 + (std::exp (fLog) - 1.0) * v) / fLog;
    return v;
}

// Undoes getKnobPosition: with fLog 2 the position 0.5 gives (e - 1) / (e^2 - 1), about 0.27. Just
// the tapered branch limits its result to 0..1; the linear one hands the position back as it came.
double jControlFilmstrip::fromPosition (double position) const
{
    const double fLog = bindings.empty() ? -1.0 : bindings[0].fLog;
    if (fLog >= 0.01)
        return juce::jlimit (0.0, 1.0, (std::exp (fLog * position) - 1.0) / (std::exp (fLog) - 1.0));
    return position;
}

//==============================================================================
// Drawing

void jControlFilmstrip::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    const int W = controlImage.getWidth();
    const int H = getHeight();

    if (backgroundImage.isValid())
    {
        const int bw = backgroundImage.getWidth(), bh = backgroundImage.getHeight();
        copyImageWithOpacity (controlImage, backgroundImage, (float) labelColour.getAlpha() / 255.0f,
                              W / 2 - bw / 2, H / 2 - bh / 2);
    }

    if (topLabelImage.isValid())
        blendImageOverAt (controlImage, topLabelImage, W / 2 - topLabelImage.getWidth() / 2, 0);
    if (bottomLabelImage.isValid())
        blendImageOverAt (controlImage, bottomLabelImage, W / 2 - bottomLabelImage.getWidth() / 2,
                          H - bottomLabelImage.getHeight());

    // Without a strip or a binding the background and captions drawn so far remain the whole
    // picture, and currentFrame keeps its previous number.
    if (! strip.isValid() || frameCount <= 0 || H <= 0 || bindings.empty())
        return;

    const auto& b = bindings[0];
    double a;
    if (b.isInteger)
    {
        // While dragged the picture leans a third of the way towards the
        // next detent; at rest it sits exactly on one.
        if (b.iMax == b.iMin)
        {
            // A range with equal ends has no span to divide by, so the first frame position is
            // used.
            a = 0.0;
        }
        else
        {
            // The limits are sorted for the clamp alone. The span keeps its sign, so a range
            // running from 4 down to 0 still maps onto 0..1: detent 3 gives -1 / -4 = 0.25.
            const double lo = std::min (b.iMin, b.iMax), hi = std::max (b.iMin, b.iMax);
            const double x = juce::jlimit (lo, hi, switchPosition);
            const double span = (double) (b.iMax - b.iMin);
            // With a range of 0..4 and switchPosition 1.3 this gives 0.108 + 0.167 = 0.275, a
            // little past the resting 0.25 of detent 1. When x is a whole number both terms agree
            // and the picture is exactly on the detent.
            a = (1.0 / 3.0) * (x - b.iMin) / span + (2.0 / 3.0) * (std::round (x) - b.iMin) / span;
        }
    }
    else
    {
        a = getNormalisedValueClamped (0);
    }
    if (b.fLog >= 0.01)
        a = std::log (1.0 + (std::exp (b.fLog) - 1.0) * a) / b.fLog;

    // With 64 frames and a = 0.5, d is 31.5, so frames 31 and 32 are mixed half and half. At a = 1
    // both indices are 63, because k2 is held at the last frame instead of reading past the strip.
    const float d = (float) (frameCount - 1) * (float) (reversed ? 1.0 - a : a);
    const float fl = std::floor (d);
    const int k = juce::jlimit (0, frameCount - 1, (int) fl);
    const int k2 = std::min (k + 1, frameCount - 1);
    const float f = d - fl;

    crossfadeImagesOver (controlImage, strip, strip, 1.0f - f, 0, 0, W, H, 0, k * H, 0, k2 * H);
    // hitTest looks up this frame, so it has to be the one just drawn.
    currentFrame = k;
}

bool jControlFilmstrip::hitTest (int x, int y)
{
    if (! strip.isValid())
        return false;
    // With hover emphasis on, the whole rectangle takes the mouse, painted or not.
    if (fHoverEmphasis > 0.01)
        return true;

    // Only the painted part of the frame takes clicks, so the transparent
    // corners of a round knob let clicks through to what lies behind.
    const int sy = y + currentFrame * getHeight();
    // The pixel has to lie inside the strip before it is read; a strip shorter than its frame
    // count promises simply gives no hit there.
    if (x < 0 || y < 0 || x >= strip.getWidth() || sy >= strip.getHeight())
        return false;
    const juce::Image::BitmapData data (strip, x, sy, 1, 1);
    return data.getPixelColour (0, 0).getAlpha() > 160;
}

juce::Image jControlFilmstrip::renderCaption (const juce::String& caption) const
{
    // Drawn at double size and halved, for smoother edges at small sizes.
    const int w = 2 * getWidth();
    const int h = (int) std::ceil (2.0 * labelFontHeight);
    auto image = createSoftwareImage (w, h, true);
    {
        juce::Graphics g (image);
        g.setFont (labelFont.withHeight (labelFont.getHeight() * 2.0f));
        g.setColour (labelColour);
        // The caption stays on one line; a long one is squeezed to no less than 60 percent of its
        // width.
        g.drawFittedText (caption, 0, 0, w, h, juce::Justification::centred, 1, 0.6f);
    }
    return rescaleImage (image, 0.5f, false);
}

void jControlFilmstrip::fontChanged()
{
    topLabelImage = {};
    bottomLabelImage = {};

    const auto& top = description.cTopLabel;
    const auto& bottom = description.cBottomLabel;
    if (top.isEmpty() && bottom.isEmpty())
        return;

    // Both captions were cleared above, so without a width or a ready font they stay absent until
    // the next call.
    if (getWidth() != 0 && labelFontReady)
    {
        if (top.isNotEmpty())
            topLabelImage = renderCaption (top);
        if (bottom.isNotEmpty())
            bottomLabelImage = renderCaption (bottom);
    }

    if (backgroundImage.isValid())
        tintImageKeepingAlpha (backgroundImage, labelColour);
    refresh();
}

//==============================================================================
// Kinds and hooks

bool jControlFilmstrip::usesSingleTipLine (int)
{
    return true;
}

bool jControlFilmstrip::allowsTypedEntry()
{
    return true;
}

int jControlFilmstrip::getValueKind()
{
    if (bindings.empty())
        return valueKindNotMappable;
    // An int held in the value counts as stepped even when the binding itself is not marked as
    // integer.
    if (bindings[0].isInteger || bindings[0].value.isInt())
        return valueKindStepped;
    return valueKindContinuous;
}

int jControlFilmstrip::getTipDelayMs()
{
    return 250;
}

bool jControlFilmstrip::followsSiblingChanges (jControl*)
{
    return isIntegerBinding();
}

void jControlFilmstrip::valueChanged()
{
    // Moves the fractional position onto the new value's detent, so the picture does not keep
    // leaning from an earlier drag.
    if (isIntegerBinding())
        switchPosition = getIntValue();
}

void jControlFilmstrip::applyAndSend (const juce::var& value)
{
    updateValue (getMapName (0), value);
    sendValue (true, 0);
}

//==============================================================================
// Mouse

void jControlFilmstrip::controlMouseDown (const juce::MouseEvent& e)
{
    showTipNow();

    if (clickToActivate)
    {
        // Each click advances one detent and wraps: a range of 0..2 runs 0, 1, 2, 0. The return
        // below leaves the drag timer unstarted, so such a control is not dragged.
        int v = getIntValue() + 1;
        if (! bindings.empty() && v > bindings[0].iMax)
            v = bindings[0].iMin;
        applyAndSend (v);
        showTip();
        return;
    }

    if (buttonHeld)
    {
        // A drag starts from the detent shown, wherever the value came from.
        if (isIntegerBinding())
            switchPosition = getIntValue();
        // The press position itself: the base keeps the last move's, which
        // is the same point whenever the mouse reached the control normally.
        lastMousePosition = e.getPosition();
        // Equal positions make the first tick read no movement, so the value does not jump on the
        // press.
        previousMousePosition = lastMousePosition;
        startTimer (dragTimerId, dragTickMs);
    }
}

void jControlFilmstrip::timerHook (int timerId)
{
    if (timerId != dragTimerId)
        return;

    // The timer runs one shot at a time: it is stopped here and started again at the end only if
    // the drag or glide goes on.
    stopTimer (dragTimerId);
    // dragStep sends the value, and a listener may delete this control in response, so no member
    // is touched until the pointer has been checked.
    juce::Component::SafePointer<jControlFilmstrip> self (this);
    dragStep();
    if (self == nullptr)
        return;

    // While the button is held the countdown is kept full; after release it allows at most ten
    // more ticks of 10 ms.
    if (buttonHeld)
        glideCountdown = glideTicks;
    else
        --glideCountdown;

    if (glideCountdown <= 0 || ! buttonHeld)
    {
        // Once released, a switch drops to its value's detent, and the zero velocity ends the
        // timer on this same tick.
        if (isIntegerBinding())
        {
            velocity = 0.0f;
            switchPosition = getIntValue();
        }
        if (glideCountdown <= 0 || std::abs (velocity) < 0.001f)
        {
            velocity = 0.0f;
            refresh();
            return;
        }
    }
    startTimer (dragTimerId, dragTickMs);
}

void jControlFilmstrip::dragStep()
{
    if (clickToActivate || bindings.empty())
        return;

    // A control more than 2 pixels wider than it is high is dragged sideways, rightwards to
    // increase. Otherwise upwards increases, hence the swapped subtraction, as y grows downwards.
    const bool horizontal = getWidth() > getHeight() + 2;
    const int delta = horizontal ? lastMousePosition.x - previousMousePosition.x
                                 : previousMousePosition.y - lastMousePosition.y;
    previousMousePosition = lastMousePosition;

    const auto& b = bindings[0];
    float s = (float) delta * (reversed ? -1.0f : 1.0f) * sensitivity * 0.01f;
    // Dividing by the span makes the drag distance per detent the same for every range: at
    // sensitivity 1, 20 pixels give 0.2 * 5 / 4 = 0.25 for a range of 0..4, which is one detent.
    // The lower bound of 1 avoids dividing by zero.
    if (b.isInteger)
        s = s * 5.0f / (float) std::max (std::abs (b.iMax - b.iMin), 1);

    // Shift slows the drag to a twentieth. After release h is 0, so whatever still moves the knob
    // comes from the velocity.
    const float h = (buttonHeld ? (shiftHeld ? s * 0.05f : s) : 0.0f) * (float) description.fMovedOnScreenCoeff;

    // While held, 0.41 of the new movement joins 0.621 of the old velocity. After release about
    // 0.386 of it survives each tick, so a velocity of 0.1 falls below timerHook's limit of 0.001
    // on the fifth tick.
    const float c = smoothing;
    if (buttonHeld)
        velocity = (1.1f - c) * h + velocity * 0.9f * c;
    else
        velocity = (1.1f - c) * h + velocity * 0.9f * c * 0.9f * c;

    double q;
    if (b.isInteger)
    {
        // A switch follows the mouse directly; its velocity stays 0.
        q = getNormalisedIntValue (switchPosition, 0) + h;
        velocity = 0.0f;
    }
    else
    {
        // Movement is added in knob travel and converted back afterwards, so equal drags turn the
        // knob equally far whatever the taper.
        q = getKnobPosition() + velocity;
        q = fromPosition (q);
    }
    refresh();

    if (b.isInteger)
    {
        // The fraction is kept between ticks, so slow movements add up until the next detent is
        // reached.
        switchPosition = denormaliseInt (q, 0);
        const int v = (int) std::nearbyint (switchPosition);
        if (activateOnRelease)
        {
            // The value is only remembered here; controlMouseUp applies and sends it.
            pendingValue = v;
            return;
        }
        if (v == getIntValue())
            return;
        updateValue (getMapName (0), v);
    }
    else
    {
        // A continuous knob has no check for an unchanged value, so it sends on each tick, moved
        // or not.
        updateValue (getMapName (0), denormalise (q, 0));
    }

    sendValue (true, 0);
    refreshTip();
}

void jControlFilmstrip::controlMouseUp (const juce::MouseEvent&)
{
    // The drag is read on the ticks, and a tick after the release reads no
    // movement: what the mouse moved since the last tick (all of a quick
    // flick, or more when the message thread is busy) is taken as held, and
    // the glide goes on from there as after any held tick.
    if (isTimerRunning (dragTimerId) && lastMousePosition != previousMousePosition)
    {
        juce::Component::SafePointer<jControlFilmstrip> self (this);
        // dragStep ignores mouse movement unless the button counts as held, so the flag is raised
        // for this one step and lowered again before the glide.
        buttonHeld = true;
        dragStep();
        if (self == nullptr)
            return;
        buttonHeld = false;
        glideCountdown = glideTicks;
    }
    if (activateOnRelease && isIntegerBinding() && pendingValue.has_value() && *pendingValue != getIntValue())
    {
        applyAndSend (*pendingValue);
        refreshTip();
    }
}

void jControlFilmstrip::controlMouseDoubleClick (const juce::MouseEvent&)
{
    if (bindings.empty() || isIntegerBinding())
        return;

    // Ends a drag or glide in progress, so a later tick cannot move the knob away from the middle.
    buttonHeld = false;
    stopTimer (dragTimerId);
    velocity = 0.0f;
    // This is the middle of the travel, not of the values: with fLog 2 the normalised value
    // becomes about 0.27.
    applyAndSend (denormalise (fromPosition (0.5), 0));
    showTip();
}

void jControlFilmstrip::controlMouseWheelMove (const juce::MouseEvent&, float, float dy)
{
    if (bindings.empty())
        return;

    buttonHeld = false;
    stopTimer (dragTimerId);
    velocity = 0.0f;
    if (reversed)
        dy = -dy;

    juce::var value;
    if (isIntegerBinding())
    {
        // Just the direction of the wheel counts for a switch: one detent per event, however large
        // dy is.
        value = getIntValue() + (dy > 0.0f ? 1 : (dy < 0.0f ? -1 : 0));
    }
    else
    {
        // The step is taken in knob travel: a dy of 0.1 turns the knob by 0.033, or by 0.005 with
        // shift.
        const double p = getKnobPosition() + (double) dy * (shiftHeld ? 0.05 : 0.33);
        value = denormalise (fromPosition (p), 0);
        refresh();
    }
    applyAndSend (value);
    showTip();
}
