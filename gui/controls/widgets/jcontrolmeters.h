#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A level meter made of two pictures of the meter: one for the part between
// the minimum and the level, one for the rest, split at the level (vertical
// when the pictures are higher than wide), or, in fader mode, the two
// cross-faded by the level. Display-only; polls its level every 25 ms.
class jControlMeters : public jControl
{
public:
    jControlMeters();
    ~jControlMeters() override;

    void setImages (const juce::Image& minImage, const juce::Image& maxImage, bool faderMode);

    // Called first by every render; nothing here.
    virtual void prepareRender();
    // The larger of the control's width and height.
    virtual float getMeterLength();
    // Pixels added to the split position; 0 here.
    virtual float getLevelOffset();

    void renderImage() override;
    int getTipDelayMs() override;
    bool isDisplayOnly() override;

    // 0 for a void value, else binding 0 normalised and clamped.
    double getLevel() const;

    const juce::Image& getMinImage() const noexcept { return minImage; }
    const juce::Image& getMaxImage() const noexcept { return maxImage; }
    bool isFaderMode() const noexcept { return faderMode; }

private:
    juce::Image minImage, maxImage;
    bool faderMode = false;

    JUCE_DECLARE_NON_COPYABLE (jControlMeters)
};

// An analogue meter: a needle drawn as a line over a dial, moved towards the
// level by a damped spring, thickened and faded while it moves fast, under a
// glass layer whose highlight depends on where the meter sits on its panel
// and a reflection of the panel background. Display-only; polls every 25 ms
// and re-renders on every poll so that the needle keeps moving.
class jControlNeedleDisplay : public jControl
{
public:
    jControlNeedleDisplay();
    ~jControlNeedleDisplay() override;

    // The backdrop source (not owned) is the panel background the reflection
    // is taken from.
    void setImages (const juce::Image& dial, const juce::Image& scale, const juce::Image& glass,
                    const juce::Image& reflectionMask, const juce::Image& front, const juce::Image* backdropSource);
    // Origin and length in description pixels (multiplied by the GUI scale);
    // angles in degrees, 0 straight up, clockwise positive.
    void setGeometry (float originX, float originY, float needleLength, float mindegree, float maxdegree);
    // Speed limited to 0.1 .. 10, damping to 0.9 .. 0.999.
    void setDynamics (float speed, float damping);

    void moved() override;
    void renderImage() override;
    bool refreshWhenUnchanged() override;
    bool isDisplayOnly() override;
    void valueChanged() override;

    // One step of the spring towards target n (0..1) over dt milliseconds.
    void stepSpring (float n, double dtMs);
    // The spring's target: binding 0 clamped into its range, normalised.
    float getTarget() const;
    // The glass opacity for a control centred at c percent of its parent.
    static float glassOpacityFor (double centrePercent);

    float getPosition() const noexcept { return position; }
    float getVelocity() const noexcept { return velocity; }
    float getSpeed() const noexcept { return speed; }
    float getDamping() const noexcept { return damping; }
    float getVisibility() const noexcept { return visibility; }
    juce::Point<float> getOrigin() const noexcept { return { originX, originY }; }
    float getNeedleLength() const noexcept { return needleLength; }
    // Where the needle of the last render ended.
    juce::Point<float> getLastNeedleEnd() const noexcept { return lastNeedleEnd; }
    // The glass opacity of the last front composite.
    float getGlassOpacity() const noexcept { return glassOpacity; }
    void setPositionForTesting (float p, float v) noexcept { position = p; velocity = v; }

private:
    juce::Image dial, scale, glass, reflectionMask, front;
    juce::Image composedDial, frontComposite, reflection;
    float originX = 60.0f, originY = 87.0f, needleLength = 40.0f;
    float mindegree = 40.0f, maxdegree = 135.0f;
    float position = 0.0f, velocity = 0.0f;
    float speed = 1.0f, damping = 0.99f;
    double lastTime = -1.0;
    juce::Point<float> lastNeedleEnd;
    float visibility = 1.0f;
    float glassOpacity = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (jControlNeedleDisplay)
};
