#pragma once

#include <juce_core/juce_core.h>

// Stamps a bank or preset folder before it is exported: buildnumber.txt
// becomes "1" when missing, and is incremented when any file below the folder
// is newer than it. Shows "Could not update build number of folder: " and the
// path when the file cannot be written. Returns whether the stamp is current.
bool updateBuildNumber (const juce::String& folder);
