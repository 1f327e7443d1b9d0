#pragma once

#include "gui/controls/base/jcontrol.h"
#include "gui/controls/base/textproperties.h"

#include <memory>

// The clickable and decorative furniture of a panel. Binding 0 carries the
// button's value; every button but the text label makes it an integer
// binding of -1000 .. 1000 and starts at 0. All sends go through the base, so
// the listener hears say("jControl", MapName, value).

//==============================================================================
// The four behaviours of the filmstrip button and the text button, chosen by
// the description's mode text (compared ignoring case).
struct buttonModes
{
    static constexpr int momentaryCommandId = 5;  // the pressed look has been drawn: send now
    static constexpr int momentaryTimerId = 5;    // back to 0 after the send
    static constexpr int momentaryReleaseMs = 125;
    static constexpr int groupPollMs = 250;
    static constexpr int statePollMs = 125;

    bool toggle = false;
    bool momentary = false;
    bool groupButton = false;
    bool stateReflection = false;

    bool hovered = false;
    bool momentaryPressed = false;
    bool firePending = false;   // a momentary press waits for its frame to be drawn
    bool siblingRefreshFlag = false;
    juce::int32 clickValue = 1;

    // Whether the "on" look shows.
    bool showsOn (const jControl& control) const;
    int getValueKind() const;

    void applyModeText (jControl& control, const juce::String& modeText);
    void press (jControl& control);
    // Command 5: the delayed send of a momentary press.
    void fire (jControl& control);
    // Timer 5: a momentary button falls back to 0 without a send.
    void release (jControl& control);
    // After a render: a pending momentary press posts its send.
    void postPendingFire (jControl& control);
};

// Binding 0 becomes an integer binding of -1000 .. 1000; a value that does
// not hold an integer becomes 0.
void makeButtonBinding (jControl& control);

//==============================================================================
// One bitmap per state (normal, hover, pressed, a disabled overlay), or one
// SVG drawing recoloured per state. A click toggles binding 0 or sets it to
// the click value, shows the pressed look for 250 ms, then sends.
class jControlImageButton : public jControl
{
public:
    static constexpr int pressTimerId = 999;
    static constexpr int pressMs = 250;

    jControlImageButton();
    ~jControlImageButton() override;

    void renderImage() override;
    void timerHook (int timerId) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void clearHighlight() override;

    // Bitmap mode. A missing normal image becomes a cleared one of the
    // control's size; a missing pressed image is the hover image. The
    // control takes the normal image's size.
    void setImages (const juce::Image& normal, const juce::Image& hover, const juce::Image& pressed,
                    const juce::Image& disabled, const juce::Image& error);
    // SVG mode: the art is drawn in opaque black and recoloured per state.
    // Text whose root element is not "svg" is refused (false), as is a
    // drawing the bounded reader refuses; the text names no pictures beside
    // it (the drawing's form does, read from its archive).
    bool setSvg (const juce::String& svgText, juce::Colour normal, juce::Colour hover, juce::Colour down,
                 int width, int height);
    bool setSvg (std::unique_ptr<juce::Drawable> art, juce::Colour normal, juce::Colour hover, juce::Colour down,
                 int width, int height);
    void setOpacity (float newOpacity);
    void setToggleMode (bool shouldToggle);
    void setClickValue (juce::int32 value);
    // Lights or darkens the button without telling anyone (a group of
    // buttons is lit one at a time by its owner).
    void setValueAndNotify (juce::int32 value);

    juce::Image normalImage, hoverImage, pressedImage, disabledOverlay, errorImage;
    bool svgMode = false;
    std::unique_ptr<juce::Drawable> drawable;
    juce::Colour currentSvgColour { 0xff000000u };
    juce::Colour normalColour, hoverColour, downColour;
    bool buttonHovered = false;
    bool pressed = false;
    bool toggleMode = false;
    float opacity = 1.0f;
    juce::int32 clickValue = 1;

private:
    bool isOn() const;
    bool hasName() const { return getMapName (0).isNotEmpty(); }

    JUCE_DECLARE_NON_COPYABLE (jControlImageButton)
};

//==============================================================================
// What the filmstrip button and the text button share: the mode behaviours,
// hover, the click value and the delayed send of a momentary press.
class jModeButton : public jControl
{
public:
    jModeButton();
    ~jModeButton() override;

    void handleCommandMessage (int commandId) override;
    bool usesSingleTipLine (int lineCount) override;
    int getValueKind() override;
    void timerHook (int timerId) override;
    void controlMouseEnter (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    void setClickValue (juce::int32 value);
    void setSiblingRefresh (bool refreshAll) { modes.siblingRefreshFlag = refreshAll; }

    buttonModes modes;

    JUCE_DECLARE_NON_COPYABLE (jModeButton)
};

//==============================================================================
// A filmstrip of two frames (off, on) or three (off, hover, on).
class jControlButton : public jModeButton
{
public:
    jControlButton();
    ~jControlButton() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;

    // The strip (frames stacked vertically, each the control's size) is
    // colour-adjusted by the description; the mode text picks the behaviour.
    void setStrip (const juce::Image& strip, int frameCount, const juce::String& modeText);
    void setWholeAreaHit (bool whole) { wholeAreaHit = whole; }

    juce::Image strip;
    juce::int32 frameCount = 0;
    juce::int32 currentFrame = 0;
    bool wholeAreaHit = false;

    JUCE_DECLARE_NON_COPYABLE (jControlButton)
};

//==============================================================================
// A text in a rounded outline; hover and "on" looks are generated from the
// plain one (more saturated, brighter, a veil of white).
class jControlButtonText : public jModeButton, public textproperties_jcontrol
{
public:
    jControlButtonText();
    ~jControlButtonText() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;
    void textPropertiesChanged() override;

    void setFrame (float newLineThickness, float newCornerSize);
    void setMode (const juce::String& modeText) { modes.applyModeText (*this, modeText); }

    float lineThickness = 2.0f;
    float cornerSize = 5.0f;
    juce::Image normalLook, hoverLook, onLook;

private:
    void buildLooks();

    JUCE_DECLARE_NON_COPYABLE (jControlButtonText)
};

//==============================================================================
// One bitmap, brightened on hover and while pressed; sends its click value
// 250 ms after the press.
class jControlDecoration : public jControl
{
public:
    static constexpr int pressTimerId = 999;
    static constexpr int pressMs = 250;

    jControlDecoration();
    ~jControlDecoration() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;
    void timerHook (int timerId) override;
    void controlMouseMove (const juce::MouseEvent& e) override;
    void controlMouseExit (const juce::MouseEvent& e) override;
    void controlMouseDown (const juce::MouseEvent& e) override;

    // A missing image becomes a cleared one of the control's size; the
    // control takes the image's size.
    void setImage (const juce::Image& newImage);
    void setOpacity (float newOpacity);
    void setClickValue (juce::int32 value);
    void setWholeAreaHit (bool whole) { wholeAreaHit = whole; }

    juce::Image image;
    bool buttonHovered = false;
    bool pressed = false;
    float opacity = 1.0f;
    juce::int32 clickValue = 1;
    bool wholeAreaHit = true;

private:
    bool hasName() const { return getMapName (0).isNotEmpty(); }

    JUCE_DECLARE_NON_COPYABLE (jControlDecoration)
};
