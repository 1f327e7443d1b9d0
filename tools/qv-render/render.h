#pragma once

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

class jcEngine;

namespace qv
{
// One module of a set-up: its place (chain and sub-chain, as the engine
// numbers them) and its library UUID or name; text is how it was given.
struct RenderChainSpec
{
    juce::String text;
    int chain = 0;
    int subChain = 0;
    juce::String id;
};

// "[A|B]:[stomps|amps|effects]:ID"; false when the text is not one.
bool parseRenderChainSpec (const juce::String& text, RenderChainSpec& spec);

// The module id (UUID or name) in chain A, in the sub-chain a player puts
// it; false when the module library (scanned once an engine exists) holds
// no such module.
bool playerChainSpec (const juce::String& id, RenderChainSpec& spec);

// Sets the modules up in order, each "INDEX:NAME=value" of sets sent to the
// INDEX-th of them, and then plays from the settings as a preset load does
// (a knob turned on a playing module would glide to its setting). A module
// that cannot be loaded is reported to err and the rest plays. The caller
// runs the parameter thread's work (takeOverParameterThread). Answers 0, or
// 3 when the engine refused its own preset stream.
int setUpRenderChain (jcEngine& engine, const std::vector<RenderChainSpec>& chains, const juce::StringArray& sets,
                      std::ostream& err);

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
