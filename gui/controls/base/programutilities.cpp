/*
 * Measures a component's children, optionally shifts them to the margins, and sizes the component
 * around them.
 */
#include "gui/controls/base/programutilities.h"

void resizeToFitChildren (juce::Component& component, int margin, int minWidth, int minHeight, bool visibleOnly,
                          bool keepPositions)
{
    juce::Rectangle<int> u;
    for (auto* child : component.getChildren())
    {
        if (visibleOnly && ! child->isVisible())
            continue;
        const auto b = child->getBoundsInParent();
        // A default rectangle stands for "nothing found yet", so the first child sets the union.
        u = u == juce::Rectangle<int>() ? b : u.getUnion (b);
    }

    const int left = margin < 0 ? u.getX() : margin;
    const int top = margin < 0 ? u.getY() : margin;
    const juce::Point<int> start (left, top);
    if (! keepPositions && u.getPosition() != start)
    {
        const auto delta = start - u.getPosition();
        for (auto* child : component.getChildren())
            child->setTopLeftPosition (child->getPosition() + delta);
        u.setPosition (start);
    }

    // Children spanning 0 to 200 with margin 10 are moved to 10 to 210, which gives a width of
    // 220.
    int width = u.getRight() + left;
    int height = u.getBottom() + top;
    if (minWidth >= 0)
        width = juce::jmax (width, minWidth);
    if (minHeight >= 0)
        height = juce::jmax (height, minHeight);
    component.setSize (width, height);
}
