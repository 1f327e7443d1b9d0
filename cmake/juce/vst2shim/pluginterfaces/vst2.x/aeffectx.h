// JUCE's VST2 host code includes the SDK's header names; Debian's fst headers
// (one header for both) stand in for them, through aeffect.h's shim.
#include "aeffect.h"
