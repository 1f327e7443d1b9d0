/*
 * Shows a text bubble that fades in on a timer, and watches for the mouse leaving a component. A
 * bubble is created transparent, receives its text and target through showText, and is laid out by
 * the first timer step after its delay; later texts lay it out again at once. The exit watcher is
 * independent of the bubble: it polls the mouse sources, stops itself and then runs its action
 * once.
 */
#include "gui/controls/base/bubblemessage.h"

#include "gui/controls/base/jcontrol.h"

//==============================================================================
jBubbleMessageComponent::jBubbleMessageComponent (juce::Component* parentComponent)
    : parent (parentComponent),
      created (juce::Time::currentTimeMillis())
{
    // Added without being shown; it turns visible below only after its alpha is 0, so it never
    // flashes up unlaid.
    if (parent != nullptr)
        parent->addChildComponent (this);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setAlpha (0.0f);
    setVisible (true);
    startTimer (100);
}

jBubbleMessageComponent::~jBubbleMessageComponent()
{
    stopTimer();
}

void jBubbleMessageComponent::showText (juce::Rectangle<int> targetArea, const juce::AttributedString& attributedText,
                                        int delayMilliseconds, int sideOfTarget)
{
    target = targetArea;
    text = attributedText;
    delayMs = delayMilliseconds;
    side = sideOfTarget;
    // Before the first layout the text is only stored, since timerStep lays it out when the delay
    // is over.
    if (laidOut)
        layoutBubble();
}

namespace
{
juce::AttributedString plainBubbleText (const juce::String& plainText, juce::Component* colourSource)
{
    juce::AttributedString as;
    const float height = (float) (getGUIScaling (colourSource) * 13.0);
    const auto colour = colourSource != nullptr ? colourSource->findColour (juce::TooltipWindow::textColourId)
                                                : juce::Colours::black;
    as.append (plainText, juce::Font (height), colour);
    return as;
}
} // namespace

jBubbleMessageComponent* jBubbleMessageComponent::showAt (const juce::String& plainText, int x, int y,
                                                          juce::Component* parentComponent, int side0)
{
    // A JUCE parent does not delete its children, so the caller owns the returned bubble and has
    // to delete it.
    auto* bubble = new jBubbleMessageComponent (parentComponent);
    bubble->showTextAt (plainText, x, y, side0);
    return bubble;
}

void jBubbleMessageComponent::showTextAt (const juce::String& plainText, int x, int y, int side0)
{
    // Side 0 becomes 1, which is left of the target; a side0 of 1 becomes 2, which is right of it.
    showText ({ x, y, 2, 2 }, plainBubbleText (plainText, parent), 100, side0 + 1);
}

void jBubbleMessageComponent::layoutBubble()
{
    const double scale = getGUIScaling (parent != nullptr ? parent : this);
    layout.createLayout (text, (float) (scale * 256.0));
    textWidth = (int) layout.getWidth();
    textHeight = (int) layout.getHeight();
    boxWidth = textWidth + 20;
    boxHeight = textHeight + 14;

    // The top edge stays at least half a box height below the parent's top: a box 40 high with its
    // target at y 5 is placed at y 20.
    const int y = std::max (target.getY(), boxHeight / 2);
    int x;
    if (side == 1)
    {
        x = target.getX() - boxWidth;
        if (x <= 5)
            x = 5;
    }
    else
    {
        x = target.getX();
        const int parentWidth = parent != nullptr ? parent->getWidth() : 0;
        // A box that would reach the parent's right edge is moved back to end 5 pixels before it:
        // with a parent 400 wide, a box of 120 and a target at x 300, 420 passes 400 and x becomes
        // 275.
        if (target.getX() + boxWidth >= parentWidth)
            x = parentWidth - boxWidth - 5;
    }

    setBounds (x, y, boxWidth, boxHeight);
    repaint();
}

void jBubbleMessageComponent::showImmediately()
{
    showNow = true;
    timerStep();
}

void jBubbleMessageComponent::timerStep()
{
    if (! showNow)
    {
        // A negative delay keeps the bubble waiting; only showImmediately gets past this test.
        if (delayMs < 0 || juce::Time::currentTimeMillis() - created < (juce::int64) delayMs)
            return;
    }

    if (! laidOut)
    {
        layoutBubble();
        laidOut = true;
    }

    // The fade starts at -1, so the normal steps give -0.5, 0, 0.5 and 1: two unseen steps, then
    // half and full opacity. With showNow a single step reaches 4, which is clamped to 1 for
    // display and ends the timer.
    alpha += showNow ? 5.0f : 0.5f;
    setAlpha (juce::jlimit (0.0f, 1.0f, alpha));
    if (alpha >= 1.0f)
        stopTimer();
}

void jBubbleMessageComponent::timerCallback()
{
    timerStep();
}

void jBubbleMessageComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId).withMultipliedAlpha (0.9f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    // The offsets 10 and 7 are half of the 20 and 14 that layoutBubble adds to the text size,
    // which centres the text.
    layout.draw (g, juce::Rectangle<float> (10.0f, 7.0f, (float) textWidth, (float) boxHeight));
}

//==============================================================================
ScopedMouseExitEnforcer::ScopedMouseExitEnforcer (juce::Component& watchedComponent, std::function<void()> actionOnExit)
    : watched (&watchedComponent),
      action (std::move (actionOnExit))
{
    startTimer (30);
}

ScopedMouseExitEnforcer::~ScopedMouseExitEnforcer()
{
    stopTimer();
}

bool ScopedMouseExitEnforcer::check()
{
    // The pointer turns null when the watched component is deleted; that counts as an exit, and
    // the action still runs.
    auto* component = watched.getComponent();
    if (component != nullptr)
    {
        // The source under which the mouse went down keeps that component
        // while it drags, so one test covers hovering and dragging.
        for (auto& source : juce::Desktop::getInstance().getMouseSources())
            if (source.getComponentUnderMouse() == component)
                return false;
    }

    stopTimer();
    if (action)
    {
        // A copy is run because the action may delete this object and with it the stored function.
        // For the same reason the timer is stopped beforehand and no member is touched afterwards.
        auto toRun = action;
        toRun();
    }
    return true;
}

void ScopedMouseExitEnforcer::timerCallback()
{
    check();
}
