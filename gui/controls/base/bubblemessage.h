#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A rounded box of attributed text that a control shows on its top-level
// component, so that it may extend beyond the control's panel. It waits its
// delay (counted from its creation), lays itself out and fades in; a text
// update of a shown bubble re-lays it out at once so it follows the mouse.
class jBubbleMessageComponent : public juce::Component,
                                private juce::Timer
{
public:
    // Adds itself to the parent (always on top, not clicked), invisible until
    // its delay has passed.
    explicit jBubbleMessageComponent (juce::Component* parentComponent);
    ~jBubbleMessageComponent() override;

    // target is a 2 x 2 rectangle in the parent's coordinates; side 1 puts the
    // bubble to the left of it, any other side to the right. A negative delay
    // never shows the bubble.
    void showText (juce::Rectangle<int> targetArea, const juce::AttributedString& attributedText,
                   int delayMilliseconds, int sideOfTarget);

    // A plain text at (x, y) in the parent's coordinates with the tooltip text
    // colour, font height GUI scale x 13, 100 ms delay, side side0 + 1.
    static jBubbleMessageComponent* showAt (const juce::String& plainText, int x, int y,
                                            juce::Component* parentComponent, int side0);
    void showTextAt (const juce::String& plainText, int x, int y, int side0);

    void layoutBubble();

    // Skips the delay and fades in at once.
    void showImmediately();

    // One step of the fade timer (the timer calls it every 100 ms).
    void timerStep();

    const juce::AttributedString& getText() const noexcept { return text; }
    juce::Rectangle<int> getTarget() const noexcept { return target; }
    int getSide() const noexcept { return side; }
    bool isLaidOut() const noexcept { return laidOut; }
    float getFadeAlpha() const noexcept { return alpha; }
    int getDelayMs() const noexcept { return delayMs; }
    juce::Component* getParentForBubble() const noexcept { return parent; }

    void paint (juce::Graphics& g) override;

private:
    void timerCallback() override;

    juce::TextLayout layout;
    juce::AttributedString text;
    juce::Component* parent = nullptr;
    juce::int64 created = 0;
    int delayMs = -1;
    float alpha = -1.0f;
    juce::Rectangle<int> target;
    int side = 2;
    bool laidOut = false;
    bool showNow = false;
    int textWidth = 0, textHeight = 0, boxWidth = 0, boxHeight = 0;

    JUCE_DECLARE_NON_COPYABLE (jBubbleMessageComponent)
};

// Runs an action once no mouse source is over (or dragging on) the watched
// component any more, its children not counted; then stops. Polls every 30 ms.
class ScopedMouseExitEnforcer : private juce::Timer
{
public:
    ScopedMouseExitEnforcer (juce::Component& watchedComponent, std::function<void()> actionOnExit);
    ~ScopedMouseExitEnforcer() override;

    // One poll; answers true when the action ran.
    bool check();
    bool isWatching() const { return isTimerRunning(); }

private:
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> watched;
    std::function<void()> action;

    JUCE_DECLARE_NON_COPYABLE (ScopedMouseExitEnforcer)
};
