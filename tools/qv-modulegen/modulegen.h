#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace qv
{
// The qv-modulegen command: reads a description of effect-model modules
// (XML: a <models> list of <model>s, each naming its circuit type, its
// knobs and switches with the circuit parameters they turn, and the styles
// of its pedal and rack faces) and writes, per model, the module folder the
// build packs (meta.xml, circuitnetwork.xml, gui_pedal.xml, gui_rack.xml,
// [nopack]default_preset.xml and the default_preset.vt made from it), and
// the faces' styles as one panels file for qv-artgen. The panels are laid
// out here, so a description names no coordinates. Files whose bytes would
// not change are not rewritten; nothing is written when any model has a
// problem. args are the arguments without the program name. Answers 0
// done, 1 a problem (printed), 2 bad arguments.
int runModuleGen (const juce::StringArray& args, std::ostream& out, std::ostream& err);
} // namespace qv
