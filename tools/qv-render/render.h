#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv
{
// The qv-render command: sets the engine up from a preset stream or a list
// of modules, optionally saves that set-up as a preset stream, and renders a
// WAV file through it. args are the command-line arguments without the
// program name; levels go to out, problems (the engine's notifications
// among them) to err. Answers the exit code: 0 done (also when modules could
// not be loaded: the rest plays), 1 unreadable or unwritable audio, an
// unreadable preset file, a preset that could not be saved or no shared
// folder, 2 bad arguments, 3 the engine refused the preset stream (nothing
// is written).
int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace qv
