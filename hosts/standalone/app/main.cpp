// The standalone program's entry: JUCE creates theApp, calls its initialise,
// runs the message loop, calls shutdown and deletes the object.
#include "hosts/standalone/standaloneapplication.h"

START_JUCE_APPLICATION (theApp)
