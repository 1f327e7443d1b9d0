#pragma once

#include "tonegraft/wizard/cloudpage.h"

#include <memory>

// The cloud page's embedded browser: JUCE's WebKitGTK view, which runs the
// browser in a second process started from this program and draws it into
// our window.
namespace qv
{
// True when the WebKitGTK libraries could be opened (through the program's
// own folder of links to the versioned libraries).
bool isCloudWebViewAvailable();
// A new view; null when WebKit is missing.
std::unique_ptr<CloudWebView> createCloudWebView();
// The browser process's entry: when the command line is the one the view
// starts its process with, runs it and answers its exit code; -1 otherwise.
int runCloudWebViewProcess (int argc, char* argv[]);
} // namespace qv
