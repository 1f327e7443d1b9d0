#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Shows text to the user in an asynchronous message box with one "OK" button.
// Until the program's shell installs its message box, alerts go to stderr.
void showAlert (const juce::String& text);

namespace qv
{
using AlertSink = std::function<void (const juce::String&)>;

// Replaces the destination of showAlert and answers the previous one. An empty
// sink restores the default (stderr). Safe to call from any thread.
AlertSink setAlertSink (AlertSink sink);

// A stored string (a name, a path, an identifier from a file) as an alert or
// a terminal may show it: on one line, control characters and the backslash
// escaped, so that a file cannot make a notice say what it likes and every
// string reads back as it is stored.
juce::String shownOnOneLine (const juce::String& text);
} // namespace qv
