#pragma once

#include <juce_core/juce_core.h>

// What a circuit needs of the module that owns it. The engine's module class
// implements it; test harnesses implement it with a module of their own.
// A circuit keeps a pointer to its module (may be null: a circuit without a
// module has no audio lock and stores parameters only).
class jcModuleServices
{
public:
    virtual ~jcModuleServices();

    // The engine's audio lock: the re-entrant critical section the audio thread
    // holds around a whole block. Parameter setters that change what a
    // per-sample routine reads hold it. Null when there is no engine.
    virtual juce::CriticalSection* getAudioLock() = 0;

    // Shows a module message through the engine (content errors of the
    // module's circuits). Called on the message thread.
    virtual void showMessage (const juce::String& text) = 0;

    // Whether the owning engine's audio processor is between its prepare and
    // release calls. False when the module has no engine.
    virtual bool isAudioPrepared() const = 0;

    // The module flag that makes circuits apply parameter changes (with their
    // transformations) while the audio is not prepared.
    virtual bool getAlwaysApplyTransformations() const = 0;
    virtual void setAlwaysApplyTransformations (bool shouldApply) = 0;

    virtual juce::String getName() const = 0;
};
