#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The few helpers of the program shell that the archive readers and the
// setting files call. They live here, below every other library, so that the
// shell (and the tools and tests) can take them over by installing handlers
// instead of the archives depending on the shell.

// Shows a one-button notice titled with the product name and returns at once.
// Safe from any thread: the box itself is shown on the message thread.
void showAlert (const juce::String& text);

// A software ARGB image of at least 1 x 1 pixels; transparent black when
// clear is set.
juce::Image createSoftwareImage (int width, int height, bool clear);

namespace qv
{
// "Quorvane", or "Tonegraft" when the process runs with the "TG" prefix.
juce::String productName();

// Replaces what showAlert does (an empty function restores the default, which
// shows an asynchronous message box when a display is available and writes
// the text to standard error otherwise). Set it before other threads run.
using AlertHandler = std::function<void (const juce::String& title, const juce::String& text)>;
void setAlertHandler (AlertHandler handler);
}
