#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Small GUI helpers that every part of the program shares. Message thread.

// askOkCancel lives with the host services (presets/hostservices.h), so
// that the libraries below the GUI can ask too.
#include "presets/hostservices.h"

// Sizes the component to its children. U is the union of the children's
// bounds in the component (after their transforms), only of the visible ones
// with visibleOnly. A negative margin takes U's left and top edges as the
// margins. Unless keepPositions is set, every child (visible or not) is moved
// so that U starts at the margins. The component keeps its position and
// becomes U's right and bottom edges plus the margins wide and high, but at
// least minWidth and minHeight where those are not negative.
void resizeToFitChildren (juce::Component& component, int margin, int minWidth, int minHeight, bool visibleOnly,
                          bool keepPositions);
