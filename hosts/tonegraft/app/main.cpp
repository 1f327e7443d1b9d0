// The cloning program's entry: JUCE creates tonegraftApp, calls its
// initialise, runs the message loop, calls shutdown and deletes the object.
#include "hosts/tonegraft/tonegraftapplication.h"

START_JUCE_APPLICATION (tonegraftApp)
