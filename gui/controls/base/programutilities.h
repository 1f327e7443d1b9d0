#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small GUI helpers that every part of the program shares. Message thread.

// A modal two-button question with no icon: true when the first button was
// chosen, false for the second button or a dismissal. An empty title
// becomes "Quorvane".
bool askOkCancel (const juce::String& message, const juce::String& firstButtonText,
                  const juce::String& secondButtonText, const juce::String& title = {});

namespace qv
{
// While set, askOkCancel shows no box and returns what this answers; it gets
// the title actually used (the default filled in). Tests install one; an
// empty function restores the box.
using OkCancelAnswerer = std::function<bool (const juce::String& message, const juce::String& firstButtonText,
                                             const juce::String& secondButtonText, const juce::String& title)>;
void setOkCancelAnswerer (OkCancelAnswerer answerer);
} // namespace qv

// Sizes the component to its children. U is the union of the children's
// bounds in the component (after their transforms), only of the visible ones
// with visibleOnly. A negative margin takes U's left and top edges as the
// margins. Unless keepPositions is set, every child (visible or not) is moved
// so that U starts at the margins. The component keeps its position and
// becomes U's right and bottom edges plus the margins wide and high, but at
// least minWidth and minHeight where those are not negative.
void resizeToFitChildren (juce::Component& component, int margin, int minWidth, int minHeight, bool visibleOnly,
                          bool keepPositions);
