#pragma once

#include "gui/controls/base/jcontrol.h"

// Faders that move binding 0 by relative dragging: the value follows the
// mouse's movement, not its position. They honour the binding's
// logarithmic taper, fine-drag with Shift (a twentieth of the speed) and
// return to the value at mid-travel on a double-click.
//
// A float binding is shown at its tapered position. An integer binding is
// shown, hit-tested and dragged at its plain normalised position over
// iMin .. iMax and sends whole numbers.

// The display position of binding 0 (0..1) and its inverse, shared by the
// three faders.
double sliderPosition (const jControl& control);
juce::var sliderValueAt (const jControl& control, double position);
// The value at mid-travel.
juce::var sliderCentreValue (const jControl& control);

//==============================================================================
// A horizontal fader whose thumb is a filmstrip of pre-rendered frames, with
// an optional caption in which "%1" stands for the value.
class jControlHSlider : public jControl
{
public:
    jControlHSlider();
    ~jControlHSlider() override;

    bool hitTest (int x, int y) override;
    void resized() override;
    void renderImage() override;
    bool allowsTypedEntry() override;
    int getTipDelayMs() override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseDrag (const juce::MouseEvent& e) override;
    void controlMouseDoubleClick (const juce::MouseEvent& e) override;

    // Frames stacked vertically, frame n at y = n x frame height.
    void setFilmstrip (const juce::Image& image, int frameCount, int frameWidth, int frameHeight);
    void setTopLabel (const juce::String& text, float fontSize, juce::Colour colour, juce::Typeface::Ptr typeface);

    // The thumb's offset along the axis for the current value.
    int getThumbOffset() const;

    juce::Image thumbStrip;
    juce::int32 frameCount = 0;
    juce::int32 frameWidth = 0;
    juce::int32 frameHeight = 0;
    juce::int32 currentFrame = 0;
    bool horizontal = true;

    juce::String captionText;
    float captionFontSize = 12.0f;
    juce::Colour captionColour { 0xff000000u };
    juce::Typeface::Ptr captionTypeface;
    bool captionShown = false;
    int captionBoxHeight = 0;

    int travel = 0;
    juce::Point<int> lastDragPosition;
    double dragPosition = 0.0;   // an integer fader's position between whole steps

private:
    JUCE_DECLARE_NON_COPYABLE (jControlHSlider)
};

//==============================================================================
// The same fader laid out vertically (0 at the top: dragging down raises
// the value); no caption.
class jControlVSlider : public jControlHSlider
{
public:
    jControlVSlider();
    ~jControlVSlider() override;

private:
    JUCE_DECLARE_NON_COPYABLE (jControlVSlider)
};

//==============================================================================
// A plain thumb image sliding over a drawn groove.
class jControlImageSlider : public jControl
{
public:
    enum Orientation
    {
        orientationHorizontal = 0,
        orientationVertical = 1,
        orientationNone = 2
    };

    jControlImageSlider();
    ~jControlImageSlider() override;

    void renderImage() override;
    bool allowsTypedEntry() override;
    int getTipDelayMs() override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseDrag (const juce::MouseEvent& e) override;
    void controlMouseDoubleClick (const juce::MouseEvent& e) override;

    // Without an image a transparent 20 x 20 thumb stands in. The component
    // takes the slider's size: length x thumb height (horizontal), thumb
    // width x length (vertical), length x length (none).
    void setThumb (const juce::Image& image, int orientation, float length);

    juce::Image thumb;
    int orientation = orientationHorizontal;
    float length = 100.0f;
    int sliderWidth = 0;
    int sliderHeight = 0;
    juce::Point<int> lastDragPosition;
    double dragPosition = 0.0;

private:
    JUCE_DECLARE_NON_COPYABLE (jControlImageSlider)
};
