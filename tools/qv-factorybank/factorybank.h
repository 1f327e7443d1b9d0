#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv
{
// The qv-factorybank command: reads a bank description (XML: a <bank> of
// <preset>s, each a chain of library modules with knob settings) and writes
// the bank's folder as the preset store reads it: meta.vt, modules.txt and
// Q5_sort.txt at the root, and per preset a folder named by its UUID with
// meta.vt, preset.dat and modules.txt. Each preset.dat is the stream the
// engine writes after the chain was set up and loaded again, so the same
// description and modules always give the same bytes. args are the
// arguments without the program name. Answers 0 done, 1 a problem (an
// unreadable description, a module missing from the library, a setting the
// engine reported, a file that could not be written), 2 bad arguments.
int runFactoryBank (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace qv
