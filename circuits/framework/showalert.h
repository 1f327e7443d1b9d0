#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Shows text to the user in an asynchronous message box with one "OK" button
// (defined with the shell's helpers, presets/hostservices.h).
void showAlert (const juce::String& text);

namespace qv
{
using AlertSink = std::function<void (const juce::String&)>;

// Replaces the destination of showAlert and answers the previous one. An empty
// sink restores the default. Safe to call from any thread; it takes the place
// of a handler installed with qv::setAlertHandler.
AlertSink setAlertSink (AlertSink sink);
} // namespace qv
