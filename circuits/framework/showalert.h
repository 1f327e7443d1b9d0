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
// a terminal may show it: on one line, control characters, the characters
// that turn the direction of the text around it and the backslash escaped,
// so that a file cannot make a notice say what it likes and every string
// reads back as it is stored. Bytes that are not UTF-8 are shown as "\xNN",
// one each. Only the first shownOnOneLineLimit characters are shown, the
// number of bytes after them said instead; the time taken grows with no
// more than what is shown.
juce::String shownOnOneLine (const juce::String& text);
// The same for bytes as a file stored them, which need not be UTF-8.
juce::String shownOnOneLine (const char* bytes, size_t size);

constexpr size_t shownOnOneLineLimit = 1024;
} // namespace qv
