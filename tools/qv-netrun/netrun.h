#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <ostream>

namespace qv
{
// The qv-netrun command: runs a WAV file through a circuit network, or through
// a module of a shared data folder's module library played in the engine (its
// output stage included), and writes the result.
// args are the command-line arguments without the program name. Levels go to
// out, problems to err. Answers the exit code: 0 done (also when the network
// or module had problems: they are printed and the run goes on with what
// could be loaded), 1 unreadable or unwritable audio, or a module the library
// does not hold, 2 bad arguments, 3 --compare-spice found no netlist stage to
// compare or the simulator gave no reference (the output is written).
int runNetrun (const juce::StringArray& args, std::ostream& out, std::ostream& err);

// The value a "--set" text stands for, typed like the value stored before it
// (int, bool, double or text); a number when nothing is stored yet.
juce::var parseParameterValue (const juce::String& text, const juce::var& stored);

// Converts the string properties of a state tree read from XML back into
// numbers where they are numbers, recursively (XML keeps every value as text).
void restoreNumericProperties (juce::ValueTree tree);
} // namespace qv
