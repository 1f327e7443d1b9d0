#pragma once

#include "engine/enginehost.h"
#include "engine/warningbox.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <mutex>
#include <ostream>

class jcEngine;
struct ModuleLibraryEntry;

namespace qv
{
// Prints the engine's notifications ("title: message", or the message alone)
// and the modules' content warnings ("title: text [button]") to err while it
// exists, each whole on a line of its own, from whichever threads raise them,
// and each text once however often it is raised. No one sits at a tool:
// a question a module asks meanwhile is answered as cancel, and said.
class ToolMessagePrinter
{
public:
    ToolMessagePrinter (jcEngine& engine, std::ostream& err);
    ~ToolMessagePrinter();
    ToolMessagePrinter (const ToolMessagePrinter&) = delete;
    ToolMessagePrinter& operator= (const ToolMessagePrinter&) = delete;

private:
    jcEngine& engine;
    WarningBoxHandler previousBox;
    bool previousNoOneToAsk = false;
};

// Stops the engine's parameter thread so that the calling thread does its
// work from then on (runParameterThread). A render then applies every
// parameter change, MIDI event and module message at the same point of the
// audio whatever the scheduling, so the same command gives the same samples.
void takeOverParameterThread (jcEngine& engine);

// One pass of the parameter thread's work on the calling thread, repeated
// until its queue is empty: the MIDI handed in by receiveMidi, the engine's
// deferred work, then every queued module message (what they queue in turn
// included). After it returns, everything sent before it has been applied.
void runParameterThread (jcEngine& engine);

// Plays the audio through the engine in place, block by block through
// processBlock (one channel, or two), running the parameter thread's work
// after every block as its thread would between them.
void renderThroughEngine (jcEngine& engine, juce::AudioBuffer<float>& audio, int blockSize);

// The sub-chain a player puts the module in, from its library categories and
// type: amplifiers and speakers in the amps (1), a module that is only an
// effect in the effects (2), everything else in the stomps (0).
int playerSubChain (const ModuleLibraryEntry& entry);
} // namespace qv
