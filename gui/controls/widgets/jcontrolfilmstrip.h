#pragma once

#include "gui/controls/base/jcontrol.h"

#include <optional>

// The knob and multi-position switch of a panel: binding 0 shown as one frame
// of a pre-rendered filmstrip (frames stacked vertically, each the control's
// size, frame 0 for the lowest value). A value between two frames is drawn
// as a cross-fade of both, so a knob turns smoothly with few frames.
//
// A float binding makes a continuous knob: dragged relatively (smoothed by a
// velocity that also glides a little after release), stepped by the wheel,
// returned to the middle of its travel by a double-click. An integer binding
// makes a detented switch: the picture leans a third of the way towards the
// next detent while dragged and the value jumps from detent to detent.
// Optionally a background shape in the label colour sits behind the strip
// and captions are drawn above and below it.
class jControlFilmstrip : public jControl
{
public:
    // The drag is driven by this timer rather than by mouse-drag events, so
    // the knob keeps sending while the button is held and glides afterwards.
    static constexpr int dragTimerId = 436;
    static constexpr int dragTickMs = 10;
    static constexpr int glideTicks = 10;
    static constexpr float smoothing = 0.69f;

    jControlFilmstrip();
    ~jControlFilmstrip() override;

    bool hitTest (int x, int y) override;
    void renderImage() override;
    bool usesSingleTipLine (int lineCount) override;
    bool allowsTypedEntry() override;
    int getValueKind() override;
    int getTipDelayMs() override;
    void timerHook (int timerId) override;
    bool followsSiblingChanges (jControl* askedControl) override;
    void fontChanged() override;
    void valueChanged() override;
    void controlMouseDown (const juce::MouseEvent& e) override;
    void controlMouseUp (const juce::MouseEvent& e) override;
    void controlMouseDoubleClick (const juce::MouseEvent& e) override;
    void controlMouseWheelMove (const juce::MouseEvent& e, float dx, float dy) override;

    // The strip (colour-adjusted by the description) and its frame count.
    void setFilmstrip (const juce::Image& strip, int frameCount);
    // Scaled to percent of the control's size and tinted in the label
    // colour; a null image removes the background.
    void setBackgroundImage (const juce::Image& image, float percent);
    void setReversed (bool shouldBeReversed);
    void setClickToActivate (bool shouldClickToActivate) { clickToActivate = shouldClickToActivate; }
    void setActivateOnRelease (bool shouldActivateOnRelease) { activateOnRelease = shouldActivateOnRelease; }
    // Clamped to 0.1 .. 10.
    void setSensitivity (float newSensitivity);

    // The knob position 0..1 of binding 0 (after the logarithmic taper).
    double getKnobPosition() const;
    // The normalised value at a knob position (the taper's inverse).
    double fromPosition (double position) const;
    // One tick's worth of dragging (exposed for tests).
    void dragStep();

    bool isIntegerBinding() const { return ! bindings.empty() && bindings[0].isInteger; }
    int getIntValue() const { return bindings.empty() ? 0 : (int) bindings[0].value; }

    // ---- state ----
    juce::Image strip;
    juce::int32 frameCount = 0;
    juce::int32 currentFrame = 0;
    juce::Image backgroundImage;
    juce::Image topLabelImage;
    juce::Image bottomLabelImage;
    bool reversed = false;
    bool clickToActivate = false;
    bool activateOnRelease = false;
    float sensitivity = 1.0f;
    float velocity = 0.0f;
    double switchPosition = 0.0;
    std::optional<juce::int32> pendingValue;
    juce::Point<int> previousMousePosition;
    juce::int32 glideCountdown = 0;

private:
    juce::Image renderCaption (const juce::String& caption) const;
    void applyAndSend (const juce::var& value);

    JUCE_DECLARE_NON_COPYABLE (jControlFilmstrip)
};
