/*
 * Turns presses on image, filmstrip, text and decorative buttons into values of binding 0 and
 * sends, and draws the matching looks. The image button and the decoration work alike: mouse down
 * sets the pressed look and starts a timer, and timerHook ends that look and sends. The filmstrip
 * and text buttons pass mouse, timer and command events to a buttonModes object, whose flags
 * decide what a press does. A momentary press there makes a round trip: press arms firePending,
 * the next render posts a command, fire sends, and a timer calls release. The chain breaks if a
 * mode button's renderImage leaves out postPendingFire.
 */
#include "gui/controls/widgets/jcontrolbutton.h"

#include "circuits/framework/boundedxml.h"
#include "presets/boundedsvg.h"
#include "presets/imageeffects.h"
#include "presets/hostservices.h"

namespace
{
int intValueOf (const jControl& control)
{
    return control.bindings.empty() ? 0 : (int) control.bindings[0].value;
}

// Stretches the source over the whole destination and blends it there. An invalid source draws
// nothing, so callers can pass a state picture that was not supplied.
void drawWithOpacity (juce::Image& destination, const juce::Image& source, float opacity)
{
    if (! source.isValid())
        return;
    juce::Graphics g (destination);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, opacity));
    g.drawImage (source, 0, 0, destination.getWidth(), destination.getHeight(), 0, 0, source.getWidth(),
                 source.getHeight());
}

// An image that is already ARGB comes back as the same handle, sharing its pixels with the
// caller's. Duplicate the result before editing pixels in place.
juce::Image asARGB (const juce::Image& image)
{
    if (! image.isValid() || image.getFormat() == juce::Image::ARGB)
        return image;
    return image.convertedToFormat (juce::Image::ARGB);
}

// Alpha of a stored pixel; 0 outside the image.
int alphaAt (const juce::Image& image, int x, int y)
{
    if (! image.isValid() || x < 0 || y < 0 || x >= image.getWidth() || y >= image.getHeight())
        return 0;
    // Only a 1 x 1 window is mapped, so the pixel is read at (0, 0) of that window. The range
    // check above keeps the window inside the image.
    const juce::Image::BitmapData data (image, x, y, 1, 1);
    return data.getPixelColour (0, 0).getAlpha();
}
} // namespace

void makeButtonBinding (jControl& control)
{
    if (control.bindings.empty())
        control.bindings.emplace_back();
    auto& b = control.bindings[0];
    b.isInteger = true;
    b.iMin = -1000;
    b.iMax = 1000;
    // An integer already held survives repeated calls. A bool does not count as an integer here,
    // so true becomes 0.
    if (! b.value.isInt())
        b.value = 0;
}

//==============================================================================
// buttonModes

bool buttonModes::showsOn (const jControl& control) const
{
    // A momentary button ignores its binding and shows the press itself, so it lights even with a
    // click value of 0. In the other modes any non-zero value, such as -3, is on.
    return momentary ? momentaryPressed : intValueOf (control) != 0;
}

int buttonModes::getValueKind() const
{
    if (toggle)
        return jControl::valueKindToggle;
    if (momentary || groupButton)
        return jControl::valueKindMomentary;
    return jControl::valueKindNotMappable;
}

// The text can match one name at most, so no two flags are set together. Unknown text clears all
// four, and a press then only redraws.
void buttonModes::applyModeText (jControl& control, const juce::String& modeText)
{
    toggle = modeText.equalsIgnoreCase ("Toggle");
    momentary = modeText.equalsIgnoreCase ("Momentary");
    groupButton = modeText.equalsIgnoreCase ("Group button");
    stateReflection = modeText.equalsIgnoreCase ("State reflection");

    const auto name = control.getMapName (0);
    if (momentary)
    {
        momentaryPressed = false;
        control.updateValue (name, 0);
        control.markImageStale();
        control.setPollingInterval (0);
    }
    else if (groupButton || stateReflection)
    {
        // These follow changes made elsewhere (another button of the group,
        // the state they reflect), so they poll.
        control.updateValue (name, 0);
        control.markImageStale();
        control.setPollingInterval (groupButton ? groupPollMs : statePollMs);
    }
    else
    {
        // A release left over from an earlier momentary mode would set the value to 0. The value
        // itself is kept here, so a toggle holds its state across this call.
        control.stopTimer (momentaryTimerId);
    }
}

void buttonModes::press (jControl& control)
{
    if (! control.buttonHeld)
        return;

    // A send runs the listener, which may delete the control.
    juce::Component::SafePointer<juce::Component> alive (&control);
    const auto name = control.getMapName (0);
    bool sent = true;

    if (toggle)
    {
        // Any non-zero value counts as on: 5 goes to 0, and 0 goes to 1. The click value plays no
        // part in a toggle.
        control.updateValue (name, intValueOf (control) != 0 ? 0 : 1);
        control.sendValue (siblingRefreshFlag, 0);
    }
    else if (momentary)
    {
        // Sent only once the pressed frame has been drawn (command 5).
        momentaryPressed = true;
        control.updateValue (name, clickValue);
        // Must be set before the refresh below, because the render it leads to looks for this
        // flag.
        firePending = true;
        control.deleteTipBubble();
        control.refresh();
        sent = false;
    }
    else if (groupButton)
    {
        // Pressing a group button that is already lit sends 1 again; nothing here switches it or
        // its neighbours off.
        control.updateValue (name, 1);
        control.sendValue (true, 0);
    }
    else if (stateReflection)
    {
        // Sends the value as it stands: the press does not change the look, which follows the
        // reflected state.
        control.sendValue (true, 0);
    }
    else
    {
        control.refresh();
        sent = false;
    }

    // This object is a member of the button, so once the control is gone even firePending must not
    // be touched.
    if (sent && alive != nullptr)
    {
        firePending = false;
        control.refreshTip();
        control.refresh();
    }
}

void buttonModes::fire (jControl& control)
{
    juce::Component::SafePointer<juce::Component> alive (&control);
    control.sendValue (siblingRefreshFlag, 0);
    // The release countdown starts after the send, so the listener has been given the click value
    // before release puts 0 back.
    if (alive != nullptr && momentary)
        control.startTimer (momentaryTimerId, momentaryReleaseMs);
}

void buttonModes::release (jControl& control)
{
    // The timer repeats until it is stopped, so one release must end it.
    control.stopTimer (momentaryTimerId);
    momentaryPressed = false;
    control.updateValue (control.getMapName (0), 0);
    control.refresh();
}

void buttonModes::postPendingFire (jControl& control)
{
    if (! firePending)
        return;
    // Cleared before posting, so one press gives one send however many renders follow. The posted
    // command arrives through the message loop, which keeps the send out of the render that is
    // still running.
    firePending = false;
    control.postCommandMessage (momentaryCommandId);
}

//==============================================================================
// jControlImageButton

jControlImageButton::jControlImageButton()
{
    makeButtonBinding (*this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

jControlImageButton::~jControlImageButton()
{
    stopTimer (pressTimerId);
}

void jControlImageButton::setImages (const juce::Image& normal, const juce::Image& hover, const juce::Image& down,
                                     const juce::Image& disabled, const juce::Image& error)
{
    svgMode = false;
    drawable.reset();
    // The size is at least 1 x 1 because an image without area is not valid, and both setSize
    // below and the fallback in renderImage rely on a valid normal image.
    normalImage = normal.isValid() ? asARGB (normal)
                                   : createSoftwareImage (std::max (1, getWidth()), std::max (1, getHeight()), true);
    hoverImage = asARGB (hover);
    // With neither a pressed nor a hover picture this stays invalid, and renderImage falls back to
    // the normal one.
    pressedImage = down.isValid() ? asARGB (down) : hoverImage;
    disabledOverlay = asARGB (disabled);
    errorImage = asARGB (error);
    setSize (normalImage.getWidth(), normalImage.getHeight());
    refresh();
}

bool jControlImageButton::setSvg (const juce::String& svgText, juce::Colour normal, juce::Colour hover,
                                  juce::Colour down, int width, int height)
{
    std::unique_ptr<juce::Drawable> art;
    if (auto xml = qv::parseBoundedXml (svgText); xml != nullptr && xml->hasTagName ("svg"))
        art = qv::createBoundedSvgDrawable (*xml, nullptr, {});
    return setSvg (std::move (art), normal, hover, down, width, height);
}

// A null drawing returns false but still switches to SVG mode and drops the previous art, so the
// button then draws nothing.
bool jControlImageButton::setSvg (std::unique_ptr<juce::Drawable> art, juce::Colour normal, juce::Colour hover,
                                  juce::Colour down, int width, int height)
{
    svgMode = true;
    normalColour = normal;
    hoverColour = hover;
    downColour = down;
    // New art comes in black, and renderImage finds the parts to recolour by this value. Keeping
    // the colour of the previous art would leave the new one unchanged.
    currentSvgColour = juce::Colour (0xff000000u);

    drawable = std::move (art);
    const bool accepted = drawable != nullptr;
    setSize (std::max (0, width), std::max (0, height));
    refresh();
    return accepted;
}

void jControlImageButton::setOpacity (float newOpacity)
{
    opacity = newOpacity;
    refresh();
}

void jControlImageButton::setToggleMode (bool shouldToggle)
{
    toggleMode = shouldToggle;
    refresh();
}

void jControlImageButton::setClickValue (juce::int32 value)
{
    clickValue = value;
    makeButtonBinding (*this);
}

void jControlImageButton::setValueAndNotify (juce::int32 value)
{
    if (bindings.empty())
        bindings.emplace_back();
    // Stored as a bool, so 7 and -1 both light the button and the number itself is lost.
    bindings[0].value = value != 0;
    refresh();
}

bool jControlImageButton::isOn() const
{
    return ! bindings.empty() && (bool) bindings[0].value;
}

void jControlImageButton::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    // The pressed look wins over hover, and a toggle that is on keeps it after the press ends.
    const bool showDown = pressed || (toggleMode && isOn());

    if (! svgMode)
    {
        // A state without its own picture shows the normal one.
        const juce::Image* chosen = showDown ? &pressedImage : (buttonHovered ? &hoverImage : &normalImage);
        if (! chosen->isValid())
            chosen = &normalImage;
        drawWithOpacity (controlImage, *chosen, opacity);
        if (! isEnabled())
            drawWithOpacity (controlImage, disabledOverlay, opacity);
        return;
    }

    if (drawable == nullptr)
        return;

    const auto colour = showDown ? downColour : (buttonHovered ? hoverColour : normalColour);
    // The drawing keeps the last colour put into it, so each change replaces that colour rather
    // than black: black to normal, then normal to hover. The stored colour must stay in step with
    // the art.
    if (colour != currentSvgColour)
    {
        drawable->replaceColour (currentSvgColour, colour);
        currentSvgColour = colour;
    }

    // The art is finished on its own image first, so the opacity applies to it as a whole and
    // overlapping shapes do not show through each other.
    auto art = createSoftwareImage (controlImage.getWidth(), controlImage.getHeight(), true);
    {
        juce::Graphics g (art);
        drawable->drawWithin (g, art.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    }
    drawWithOpacity (controlImage, art, opacity);
}

void jControlImageButton::controlMouseMove (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    buttonHovered = true;
    refresh();
}

void jControlImageButton::controlMouseExit (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    buttonHovered = false;
    refresh();
}

void jControlImageButton::clearHighlight()
{
    buttonHovered = false;
    refresh();
}

void jControlImageButton::controlMouseDown (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    // Assigned directly: the send happens when the pressed look ends.
    if (toggleMode)
        bindings[0].value = ! isOn();
    else
        bindings[0].value = clickValue;
    pressed = true;
    refresh();
    // A second press within the 250 ms restarts the countdown. A toggle that is off then flips on
    // and off again, and one send reports the final off.
    startTimer (pressTimerId, pressMs);
}

void jControlImageButton::timerHook (int timerId)
{
    if (timerId != pressTimerId)
        return;
    stopTimer (pressTimerId);
    pressed = false;
    refresh();
    // The send comes last, so nothing here touches the control after the listener has run.
    sendValue (true, 0);
}

//==============================================================================
// jModeButton

jModeButton::jModeButton()
{
    makeButtonBinding (*this);
}

jModeButton::~jModeButton()
{
    stopTimer (buttonModes::momentaryTimerId);
}

void jModeButton::setClickValue (juce::int32 value)
{
    modes.clickValue = value;
    makeButtonBinding (*this);
}

void jModeButton::handleCommandMessage (int commandId)
{
    // Other command numbers must still reach the base, or its own posted commands would be lost.
    if (commandId == buttonModes::momentaryCommandId)
        modes.fire (*this);
    else
        jControl::handleCommandMessage (commandId);
}

bool jModeButton::usesSingleTipLine (int)
{
    return true;
}

int jModeButton::getValueKind()
{
    return modes.getValueKind();
}

void jModeButton::timerHook (int timerId)
{
    if (timerId == buttonModes::momentaryTimerId)
        modes.release (*this);
}

void jModeButton::controlMouseEnter (const juce::MouseEvent&)
{
    modes.hovered = true;
    refresh();
}

void jModeButton::controlMouseExit (const juce::MouseEvent&)
{
    modes.hovered = false;
    refresh();
}

void jModeButton::controlMouseDown (const juce::MouseEvent&)
{
    modes.press (*this);
}

//==============================================================================
// jControlButton

jControlButton::jControlButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

jControlButton::~jControlButton() = default;

void jControlButton::setStrip (const juce::Image& newStrip, int newFrameCount, const juce::String& modeText)
{
    // The colour adjustment below edits pixels in place. Without a copy it would also change the
    // caller's image, and a strip set twice would be adjusted twice.
    strip = duplicateImage (asARGB (newStrip));
    frameCount = std::max (0, newFrameCount);
    currentFrame = 0;
    modes.applyModeText (*this, modeText);
    if (strip.isValid())
        adjustImageColours (strip, strip.getWidth(), strip.getHeight());
    refresh();
}

bool jControlButton::hitTest (int x, int y)
{
    if (wholeAreaHit)
        return true;
    if (! strip.isValid())
        return false;
    // Tests the frame drawn last: with frame 2, a height of 30 and y = 10, row 70 of the strip is
    // read. Faint pixels, alpha 160 or less, let the click through.
    return alphaAt (strip, x, y + currentFrame * getHeight()) > 160;
}

void jControlButton::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    const int W = getWidth(), H = getHeight();
    if (strip.isValid() && frameCount > 0 && W > 0 && H > 0)
    {
        // On is the last frame: 1 of two, 2 of three. Only a strip of three has a hover frame, as
        // frame 1 of two already means on.
        int frame;
        if (modes.showsOn (*this))
            frame = frameCount - 1;
        else
            frame = (modes.hovered && frameCount == 3) ? 1 : 0;
        blendImageOver (controlImage, strip, 0, 0, W, H, 0, frame * H);
        currentFrame = frame;
    }
    // Stands outside the check above so that a momentary press is still sent when there is no
    // strip to draw.
    modes.postPendingFire (*this);
}


//==============================================================================
// jControlButtonText

jControlButtonText::jControlButtonText() = default;

jControlButtonText::~jControlButtonText() = default;

void jControlButtonText::setFrame (float newLineThickness, float newCornerSize)
{
    lineThickness = newLineThickness;
    cornerSize = newCornerSize;
    textPropertiesChanged();
}

// buildLooks compares sizes only, so a new text, font, colour or outline shows up only if the
// cached looks are emptied here.
void jControlButtonText::textPropertiesChanged()
{
    normalLook = {};
    hoverLook = {};
    onLook = {};
    refresh();
}

void jControlButtonText::buildLooks()
{
    const int W = getWidth(), H = getHeight();
    if (W <= 0 || H <= 0)
        return;
    if (normalLook.isValid() && normalLook.getWidth() == W && normalLook.getHeight() == H && hoverLook.isValid()
        && onLook.isValid())
        return;

    normalLook = createSoftwareImage (W, H, true);
    {
        juce::Graphics g (normalLook);
        g.setFont (textFont);
        g.setColour (textColour);
        g.drawFittedText (text, 0, 0, W, H, juce::Justification::centred, 1, 0.5f);

        const float s = (float) getGUIScaling (this);
        const float t = lineThickness * s;
        const float r = cornerSize * s;
        // The stroke is centred on its path, so the path is inset by half the thickness. With t =
        // 2 it starts at 1 and the stroke covers 0 to 2, inside the image.
        g.drawRoundedRectangle (t / 2.0f, t / 2.0f, (float) W - t, (float) H - t, r, t);
    }

    // The effects edit pixels in place, so each look needs its own copy. The on look starts from
    // the finished hover look and adds to its effects, so the order matters.
    hoverLook = duplicateImage (normalLook);
    multiplyImageSaturation (hoverLook, 1.5f);
    brightenImageByValue (hoverLook, 0.3f);
    fadeImageToWhite (hoverLook, 0.2f);

    onLook = duplicateImage (hoverLook);
    multiplyImageSaturation (onLook, 1.5f);
    brightenImageByValue (onLook, 0.2f);
}

void jControlButtonText::renderImage()
{
    buildLooks();
    controlImage.clear (controlImage.getBounds());

    const juce::Image& look = modes.showsOn (*this) ? onLook : (modes.hovered ? hoverLook : normalLook);
    // With no width or height buildLooks returns early and may leave looks of an older size, which
    // must not be drawn.
    if (look.isValid() && look.getWidth() == getWidth() && look.getHeight() == getHeight())
        blendImageOverAt (controlImage, look, 0, 0);

    modes.postPendingFire (*this);
}

bool jControlButtonText::hitTest (int, int)
{
    // A disabled text button lets clicks through to what lies beneath.
    return isEnabled();
}


//==============================================================================
// jControlDecoration

jControlDecoration::jControlDecoration()
{
    makeButtonBinding (*this);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

jControlDecoration::~jControlDecoration()
{
    stopTimer (pressTimerId);
}

void jControlDecoration::setImage (const juce::Image& newImage)
{
    image = newImage.isValid() ? asARGB (newImage)
                               : createSoftwareImage (std::max (1, getWidth()), std::max (1, getHeight()), true);
    setSize (image.getWidth(), image.getHeight());
    refresh();
}

void jControlDecoration::setOpacity (float newOpacity)
{
    opacity = newOpacity;
    refresh();
}

void jControlDecoration::setClickValue (juce::int32 value)
{
    clickValue = value;
    makeButtonBinding (*this);
}

bool jControlDecoration::hitTest (int x, int y)
{
    if (wholeAreaHit)
        return true;
    return alphaAt (image, x, y) > 160;
}

void jControlDecoration::renderImage()
{
    controlImage.clear (controlImage.getBounds());
    drawWithOpacity (controlImage, image, opacity);
    // Brightens the finished control image, after opacity has been applied. Without a map name
    // there is nothing to send to, so the picture stays plain.
    if (hasName() && (buttonHovered || pressed))
        scaleImageColour (controlImage, pressed ? 1.5f : 1.25f);
}

void jControlDecoration::controlMouseMove (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    buttonHovered = true;
    refresh();
}

void jControlDecoration::controlMouseExit (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    buttonHovered = false;
    refresh();
}

void jControlDecoration::controlMouseDown (const juce::MouseEvent&)
{
    if (! hasName())
        return;
    pressed = true;
    refresh();
    startTimer (pressTimerId, pressMs);
}

void jControlDecoration::timerHook (int timerId)
{
    if (timerId != pressTimerId)
        return;
    stopTimer (pressTimerId);
    pressed = false;
    refresh();
    // The binding changes only now, at the end of the pressed look, whereas the image button sets
    // its own at mouse down.
    updateValue (getMapName (0), clickValue);
    sendValue (true, 0);
}
