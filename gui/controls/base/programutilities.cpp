#include "gui/controls/base/programutilities.h"

namespace
{
qv::OkCancelAnswerer& answerer()
{
    static qv::OkCancelAnswerer a;
    return a;
}
} // namespace

namespace qv
{
void setOkCancelAnswerer (OkCancelAnswerer a)
{
    answerer() = std::move (a);
}
} // namespace qv

bool askOkCancel (const juce::String& message, const juce::String& firstButtonText,
                  const juce::String& secondButtonText, const juce::String& title)
{
    const juce::String shownTitle = title.isEmpty() ? juce::String ("Quorvane") : title;
    if (auto& a = answerer())
        return a (message, firstButtonText, secondButtonText, shownTitle);
#if JUCE_MODAL_LOOPS_PERMITTED
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::NoIcon, shownTitle, message,
                                               firstButtonText, secondButtonText, nullptr, nullptr);
#else
    // Without modal loops there is nobody to wait for: the safe answer.
    return false;
#endif
}

void resizeToFitChildren (juce::Component& component, int margin, int minWidth, int minHeight, bool visibleOnly,
                          bool keepPositions)
{
    juce::Rectangle<int> u;
    for (auto* child : component.getChildren())
    {
        if (visibleOnly && ! child->isVisible())
            continue;
        const auto b = child->getBoundsInParent();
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

    int width = u.getRight() + left;
    int height = u.getBottom() + top;
    if (minWidth >= 0)
        width = juce::jmax (width, minWidth);
    if (minHeight >= 0)
        height = juce::jmax (height, minHeight);
    component.setSize (width, height);
}
