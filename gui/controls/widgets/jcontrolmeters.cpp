/*
 * Draws two display-only meters from prepared pictures: one splits or mixes two images at the
 * level, the other moves a sprung needle between a dial and a glass layer. In both, setImages
 * stores ARGB versions, starts polling and asks for a refresh, and renderImage then paints into
 * controlImage. The first meter works out its picture from the current level alone. The needle
 * keeps position, velocity and the time of the last frame between renders, so its picture also
 * depends on earlier frames. Its static layers are cached and rebuilt after new images, a move or
 * a size change has dropped them.
 */
#include "gui/controls/widgets/jcontrolmeters.h"

#include "presets/imageeffects.h"

#include <cmath>

jControlMeters::jControlMeters() = default;

jControlMeters::~jControlMeters() = default;

void jControlMeters::setImages (const juce::Image& newMinImage, const juce::Image& newMaxImage, bool newFaderMode)
{
    minImage = newMinImage.isValid() ? newMinImage.convertedToFormat (juce::Image::ARGB) : juce::Image();
    maxImage = newMaxImage.isValid() ? newMaxImage.convertedToFormat (juce::Image::ARGB) : juce::Image();
    faderMode = newFaderMode;
    setPollingInterval (25);
    refresh();
}

void jControlMeters::prepareRender() {}

float jControlMeters::getMeterLength()
{
    return (float) juce::jmax (getWidth(), getHeight());
}

float jControlMeters::getLevelOffset()
{
    return 0.0f;
}

int jControlMeters::getTipDelayMs()
{
    return 250;
}

bool jControlMeters::isDisplayOnly()
{
    return true;
}

double jControlMeters::getLevel() const
{
    if (bindings[0].value.isVoid())
        return 0.0;
    return juce::jlimit (0.0, 1.0, getNormalisedValueClamped (0));
}

void jControlMeters::renderImage()
{
    prepareRender();
    // This leaves before the clear below, so with either image missing controlImage stays as it
    // was.
    if (! minImage.isValid() || ! maxImage.isValid())
        return;

    clearImageRect (controlImage, 0, 0, -1, -1);
    const auto v = getLevel();
    const auto width = controlImage.getWidth();
    const auto height = controlImage.getHeight();

    if (faderMode)
    {
        crossfadeImagesOver (controlImage, maxImage, minImage, (float) v, 0, 0, width, height, 0, 0, 0, 0);
        return;
    }

    const auto offset = getLevelOffset();
    // The offset counts once up to a level of 0.99, a second time below 0.01 and not at all above
    // 0.99. An override returning 3 shifts the split by 6 pixels at level 0, by 3 at 0.5 and by
    // none at 1.
    const auto o1 = v <= 0.99 ? offset : 0.0f;
    const auto o2 = v < 0.01 ? offset : 0.0f;
    const auto length = getMeterLength();

    if (minImage.getHeight() > minImage.getWidth())
    {
        // Above the level line the meter is unlit (maxImage), below it lit.
        const auto e = (double) length * (1.0 - v) + o1 + o2;
        // With length 100, level 0.25 and no offset, e and m are 75: rows 0 to 73 come from
        // maxImage, row 74 is mixed from both images, and rows from 75 down come from minImage.
        const auto m = (int) std::floor (e);
        const auto fraction = (float) (e - m);
        const auto fullWidth = maxImage.getWidth();

        if (m - 1 > 0)
            blendImageOver (controlImage, maxImage, 0, 0, fullWidth, m - 1, 0, 0);
        if (m - 1 >= 0)
            crossfadeImagesOver (controlImage, minImage, maxImage, fraction, 0, m - 1, fullWidth, 1, 0, m - 1, 0,
                                 m - 1);
        // An override may return a negative offset and push m below zero, so the first row copied
        // is held at 0.
        const auto top = juce::jmax (0, m);
        if (height - top > 0)
            blendImageOver (controlImage, minImage, 0, top, minImage.getWidth(), height - top, 0, top);
        return;
    }

    // Horizontal: lit from the left up to the level. The boundary column
    // belongs to the lit part, so a full level lights every column.
    const auto e = (double) length * v + o1 + o2;
    // With length 100, level 0.5 and no offset, l is 50: columns 0 to 49 come from minImage and
    // the rest from maxImage.
    const auto l = (int) std::floor (e);
    const auto fullHeight = maxImage.getHeight();
    if (l > 0)
        blendImageOver (controlImage, minImage, 0, 0, l, fullHeight, 0, 0);
    const auto left = juce::jmax (0, l);
    if (width - left > 0)
        blendImageOver (controlImage, maxImage, left, 0, width - left, fullHeight, left, 0);
}

//==============================================================================
jControlNeedleDisplay::jControlNeedleDisplay() = default;

jControlNeedleDisplay::~jControlNeedleDisplay() = default;

void jControlNeedleDisplay::setImages (const juce::Image& newDial, const juce::Image& newScale,
                                       const juce::Image& newGlass, const juce::Image& newReflectionMask,
                                       const juce::Image& newFront, const juce::Image* backdropSourceImage)
{
    const auto argb = [] (const juce::Image& image) {
        return image.isValid() ? image.convertedToFormat (juce::Image::ARGB) : juce::Image();
    };
    dial = argb (newDial);
    scale = argb (newScale);
    glass = argb (newGlass);
    reflectionMask = argb (newReflectionMask);
    front = argb (newFront);
    // renderImage builds only layers that are invalid, so those made from the former images have
    // to be dropped here or they would stay on screen.
    composedDial = frontComposite = reflection = {};
    backdropSnapshot.reset();
    setBackdropSource (backdropSourceImage);
    setPollingInterval (25);
    refresh();
}

void jControlNeedleDisplay::setGeometry (float newOriginX, float newOriginY, float newNeedleLength,
                                         float newMindegree, float newMaxdegree)
{
    // The GUI scale is read once and baked into origin and length, so a later change of scale
    // needs another call. The angles need no scaling.
    const auto s = (float) getGUIScaling (this);
    originX = newOriginX * s;
    originY = newOriginY * s;
    needleLength = newNeedleLength * s;
    mindegree = newMindegree;
    maxdegree = newMaxdegree;
    refresh();
}

void jControlNeedleDisplay::setDynamics (float newSpeed, float newDamping)
{
    speed = juce::jlimit (0.1f, 10.0f, newSpeed);
    damping = juce::jlimit (0.9f, 0.999f, newDamping);
}

void jControlNeedleDisplay::moved()
{
    // The glass strength and the reflection depend on where the meter sits.
    composedDial = frontComposite = reflection = {};
    backdropSnapshot.reset();
    jControl::moved();
}

bool jControlNeedleDisplay::refreshWhenUnchanged()
{
    return true;
}

bool jControlNeedleDisplay::isDisplayOnly()
{
    return true;
}

void jControlNeedleDisplay::valueChanged()
{
    // Starts from fully visible, so a missing listener or an answer that is not a double gives 1
    // rather than the previous figure.
    visibility = 1.0f;
    if (listener == nullptr)
        return;
    const auto answer = listener->ask ("jControl", getMapName (0) + "_visibility", {}, {});
    if (answer.isDouble())
        visibility = juce::jlimit (0.0f, 1.0f, (float) (double) answer);
}

float jControlNeedleDisplay::glassOpacityFor (double centrePercent)
{
    // The strength falls by 0.02 for each percent away from the middle, and the root softens the
    // fall: 50 gives 1, 25 gives 0.5 and an opacity of about 0.71, and 0 or 100 gives 0.
    const auto strength = juce::jmax (0.0, 1.0 - std::abs (centrePercent - 50.0) * 0.02);
    return (float) std::sqrt (juce::jmin (strength, 1.0));
}

float jControlNeedleDisplay::getTarget() const
{
    const auto& b = bindings[0];
    // An empty range is caught here because the division below would be by zero.
    if (b.value.isVoid() || b.fMax == b.fMin)
        return 0.0f;
    // The bounds are sorted for the clamp only; the division keeps their sign, so a reversed range
    // works. With fMin 10, fMax 0 and value 4 the target is (4 - 10) / (0 - 10) = 0.6.
    const auto lo = juce::jmin (b.fMin, b.fMax);
    const auto hi = juce::jmax (b.fMin, b.fMax);
    const auto v = juce::jlimit (lo, hi, (double) b.value);
    return (float) ((v - b.fMin) / (b.fMax - b.fMin));
}

void jControlNeedleDisplay::stepSpring (float n, double dtMs)
{
    const auto dt = (float) dtMs;
    // The pull grows with the distance to the target and the elapsed time, and damping is applied
    // once per millisecond. From rest at 0 with target 1, 25 ms, speed 1 and damping 0.99,
    // velocity becomes 0.25 x 0.78, about 0.19, which is also the new position.
    velocity = ((n - position) * dt * 0.01f * speed + velocity) * std::pow (damping, dt);
    position = juce::jlimit (0.0f, 1.0f, position + velocity);
}

void jControlNeedleDisplay::renderImage()
{
    const auto w = controlImage.getWidth();
    const auto h = controlImage.getHeight();

    // Layers of another size (the control was resized) are made again.
    if (composedDial.isValid() && (composedDial.getWidth() != w || composedDial.getHeight() != h))
    {
        composedDial = frontComposite = reflection = {};
        backdropSnapshot.reset();
    }

    if (! composedDial.isValid())
    {
        composedDial = createSoftwareImage (w, h, true);
        copyImageAt (composedDial, dial, 0, 0);
        blendImageOverAt (composedDial, scale, 0, 0);
    }

    if (! frontComposite.isValid())
    {
        frontComposite = createSoftwareImage (w, h, true);

        double centre = 50.0;
        // Without a parent of at least one pixel in width the control counts as centred, which
        // also avoids dividing by zero.
        if (auto* parent = getParentComponent())
            if (parent->getWidth() >= 1)
                centre = ((double) getX() + (double) getWidth() / 2.0) * 100.0 / (double) parent->getWidth();
        glassOpacity = glassOpacityFor (centre);
        blendImageWithOpacity (frontComposite, glass, 0, 0, -1, -1, 0, 0, glassOpacity);
        blendImageOverAt (frontComposite, front, 0, 0);

        if (! reflection.isValid())
        {
            reflection = createSoftwareImage (w, h, true);
            if (auto* snapshot = getBackdropSnapshot())
                copyImageAt (reflection, *snapshot, 0, 0);
            // Without a mask the reflection is blanked, so the blend below adds nothing instead of
            // laying the raw background over the dial.
            if (reflectionMask.isValid())
                overlayLightImage (reflection, reflectionMask, 0);
            else
                clearImageRect (reflection, 0, 0, -1, -1);
        }
        blendImageOverAt (frontComposite, reflection, 0, 0);
    }

    copyImagePixels (controlImage, composedDial);

    // The first frame, and one after a long pause, advance by 1 ms only.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto dt = now - lastTime;
    if (lastTime < 0.0 || dt > 10000.0)
        dt = 1.0;
    // A negative interval would make the power of damping exceed 1 and speed the needle up.
    dt = juce::jmax (0.0, dt);
    lastTime = now;

    stepSpring (getTarget(), dt);

    // Position 0.5 between 40 and 135 degrees gives 87.5 degrees, almost level to the right. The
    // cosine is subtracted below because y grows downwards.
    const auto theta = (position * (maxdegree - mindegree) + mindegree) * juce::MathConstants<float>::pi / 180.0f;
    const juce::Point<float> end (originX + std::sin (theta) * needleLength, originY - std::cos (theta) * needleLength);

    const auto base = (float) w / 128.0f;
    // The line widens by a third of the distance its tip moved since the last frame, and alpha
    // falls to match. On a 128 pixel wide control a 6 pixel move gives thickness 3 and alpha 1/3.
    const auto thickness = end.getDistanceFrom (lastNeedleEnd) / 3.0f + base;
    const auto alpha = thickness > 0.0f ? juce::jlimit (0.0f, 1.0f, base / thickness) : 1.0f;
    {
        juce::Graphics g (controlImage);
        g.setColour (juce::Colours::black.withAlpha (alpha));
        g.drawLine ({ originX, originY, end.x, end.y }, juce::jmax (0.01f, thickness));
    }
    lastNeedleEnd = end;

    // Glass, front and reflection go on last so that they cover the needle.
    blendImageOverAt (controlImage, frontComposite, 0, 0);
}
