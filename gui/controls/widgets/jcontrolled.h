#pragma once

#include "gui/controls/base/jcontrol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class jSimpleArchive;

// How an LED or a decal reads its parameter: condition mode lights when the
// integer value equals a number; expression mode evaluates a formula of x
// (the value) and uses the result, clamped to 0..1, as brightness or opacity.
enum class indicatorMode
{
    condition,
    expression
};

// The value a formula of x gives for a value: every "x" (any case) replaced
// by the value in parentheses and evaluated; 0 when it does not parse or
// evaluate. Clamped to 0..1.
double evaluateIndicatorExpression (const juce::String& expression, double x);

//==============================================================================
// What an LED and a decal share: one parameter read either against a
// condition or through a formula.
class jIndicatorControl : public jControl
{
public:
    static constexpr int pollTimerId = 7437;

    indicatorMode getMode() const noexcept { return mode; }

protected:
    void chooseCondition (int value);
    void chooseExpression (const juce::String& text);

    // Asks the listener for the parameter. In condition mode the binding
    // takes the answer and the level is 1 when it equals the condition,
    // else 0; in expression mode the level is the formula's result. False
    // without a listener.
    bool readIndicator (double& level);

    indicatorMode mode = indicatorMode::condition;
    int conditionValue = 1;
    juce::String expression { "X" };
};

//==============================================================================
// A lamp lit with a soft glow when its parameter meets its condition (or by
// the formula's brightness), optionally blinking. Display-only.
class jControlLED : public jIndicatorControl
{
public:
    static constexpr int blinkTimerId = 7443;

    jControlLED();
    ~jControlLED() override;

    // Only with a valid lamp image; the tips are cleared in every case.
    void setImages (const juce::Image& lamp, const juce::Image& backdrop, double fAmount);
    void setGlowAmounts (double inner, double outer);
    void setCondition (int value);
    void setExpression (const juce::String& text);
    void setBlinkRate (double hz);

    bool hitTest (int x, int y) override;
    void moved() override;
    void renderImage() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;

    // One poll of the parameter (what timer 7437 does); answers whether the
    // LED was refreshed.
    bool poll();

    double getBrightness() const noexcept { return brightness; }
    double getBlinkFactor() const noexcept { return blinkFactor; }
    bool hasComposites() const noexcept { return litComposite.isValid() && unlitComposite.isValid(); }
    const juce::Image& getLitComposite() const noexcept { return litComposite; }
    const juce::Image& getUnlitComposite() const noexcept { return unlitComposite; }

private:
    void dropComposites();
    void buildComposites();
    juce::Point<int> lampOffset (const juce::Image& image) const;

    juce::Image lamp, brightLamp, backdrop;
    juce::Image innerGlow, outerGlow;
    juce::Image litComposite, unlitComposite;
    double brightness = 0.0;
    double fAmount = 1.0;
    double innerAmount = 1.0, outerAmount = 1.0;
    double fHz = 0.0;
    double blinkFactor = 1.0;
    double blinkPhase = 0.0;

    JUCE_DECLARE_NON_COPYABLE (jControlLED)
};

//==============================================================================
// An image shown when its parameter meets its condition, or faded by the
// formula's opacity. Display-only.
class jControlDecal : public jIndicatorControl
{
public:
    jControlDecal();
    ~jControlDecal() override;

    // A null image becomes a transparent 24 x 24 one.
    void setImage (const juce::Image& image);
    void setCondition (int value);
    void setExpression (const juce::String& text);

    bool hitTest (int x, int y) override;
    void moved() override;
    void renderImage() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;

    bool poll();

    bool isShown() const noexcept { return shown; }
    float getOpacity() const noexcept { return opacity; }

private:
    juce::Image image;
    bool shown = true;
    float opacity = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (jControlDecal)
};

//==============================================================================
// A rounded frame with an optional title that the frame passes behind.
class jControlGroup : public jControl
{
public:
    jControlGroup();
    ~jControlGroup() override;

    // Thickness, corner size and font size are multiplied by the GUI scale.
    void setStyle (juce::Colour colour, double thickness, double cornerSize, const juce::String& title,
                   juce::Typeface::Ptr typeface, double fontSize);

    bool hitTest (int x, int y) override;
    void renderImage() override;
    bool isDisplayOnly() override;

    const juce::String& getTitle() const noexcept { return title; }
    // The area of the title, where the frame is not drawn (empty without a title).
    juce::Rectangle<int> getTitleBox() const;

private:
    juce::Colour colour { 0xff000000u };
    float thickness = 2.0f;
    float cornerSize = 5.0f;
    float fontSize = 0.0f;
    juce::Typeface::Ptr typeface;
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE (jControlGroup)
};

//==============================================================================
// An area filled with one colour, square or rounded.
class jControlColouredField : public jControl
{
public:
    jControlColouredField();
    ~jControlColouredField() override;

    void setColour (juce::Colour colour);
    void setCornerSize (float cornerSize);

    void renderImage() override;
    bool isDisplayOnly() override;

private:
    juce::Colour colour { 0xffff0000u };
    float cornerSize = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (jControlColouredField)
};

//==============================================================================
// Cross-fades a looping sequence of images described by a small XML entry
// of the panel's archive:
//   <slideshow fade_type="0|1|2"><slide filename="..." display_ms="1000" fade_away_ms="500"/>...</slideshow>
// Only the current and the next image are in memory. The slideshow advances
// only while it is painted.
class jControlSlideshow : public jControl
{
public:
    static constexpr int displayTimerId = 19;
    static constexpr int fadeTimerId = 20;

    struct slide
    {
        juce::String filename;
        int displayMs = 1000;
        int fadeMs = 500;
    };

    jControlSlideshow();
    ~jControlSlideshow() override;

    // The archive is not owned.
    void setSlideshow (jSimpleArchive* archive, const juce::String& descriptionEntry);

    void renderImage() override;
    void timerHook (int timerId) override;
    bool isDisplayOnly() override;

    const std::vector<slide>& getSlides() const noexcept { return slides; }
    int getIndex() const noexcept { return index; }
    int getFadeType() const noexcept { return fadeType; }
    float getProgress() const noexcept { return progress; }
    float getStep() const noexcept { return step; }
    int getFrameInterval() const noexcept { return frameInterval; }
    const juce::Image& getCurrentImage() const noexcept { return currentImage; }
    const juce::Image& getNextImage() const noexcept { return nextImage; }

private:
    void advance();

    jSimpleArchive* archive = nullptr;
    std::vector<slide> slides;
    int fadeType = 0;
    int index = -1;
    juce::Image currentImage, nextImage;
    int currentDisplayMs = 1000, currentFadeMs = 500;
    int nextDisplayMs = 1000, nextFadeMs = 500;
    float progress = 0.0f;
    float step = 0.0f;
    int frameInterval = 66;
    bool displayTimerRequested = false;
    bool fadeTimerRequested = false;

    JUCE_DECLARE_NON_COPYABLE (jControlSlideshow)
};
