#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
/** A helper program shipped with this code (the simulator worker, the
    plug-in scanner): beside the running program, else beside the shared
    object that holds this code (a plug-in inside its bundle). Never from a
    folder the user writes to, such as the shared data folder. An empty file
    when there is none. */
juce::File findProgramBesideUs (const juce::String& name);
}
