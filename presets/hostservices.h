#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

// The few helpers of the program shell that the archive readers and the
// setting files call. They live here, below every other library, so that the
// shell (and the tools and tests) can take them over by installing handlers
// instead of the archives depending on the shell.

// showAlert itself lives with the circuit framework (circuits/framework/showalert.h).
#include "circuits/framework/showalert.h"

// A software ARGB image of at least 1 x 1 pixels; transparent black when
// clear is set.
juce::Image createSoftwareImage (int width, int height, bool clear);

namespace qv
{
// "Quorvane", or "Tonegraft" when the process runs with the "TG" prefix.
juce::String productName();

// Replaces what showAlert does with a handler that also gets the product name
// as the title (an empty function restores the default, standard error). The
// shell installs its message box through this.
using AlertHandler = std::function<void (const juce::String& title, const juce::String& text)>;
void setAlertHandler (AlertHandler handler);
}
