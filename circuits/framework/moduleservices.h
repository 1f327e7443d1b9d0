#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class AudioFormatManager;
class Component;
} // namespace juce

class II_circuit;
class jcEditorServices;
class jcEngineServices;
class jcModuleGuiServices;

// What a circuit needs of the module that owns it. The engine's module class
// implements it; the test harness runs that class in an engine of its own.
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

    // Prepares the module again at its current rate: analyses, then (when
    // asked) model rebuild with the circuits' rates and resampling design,
    // reset with parameter replay, and an order and entry-table rebuild at the
    // start of the next block.
    virtual void prepare (bool rebuildModels, bool resetCircuits, bool rebuildOrder) = 0;

    // Has the processing order rebuilt at the start of the next block. A
    // plain flag store: a smooth switch calls it from the audio thread at the
    // end of its fade-out.
    virtual void markOrderDirty() noexcept {}

    // Re-reads what a circuit's getKernel now answers (a filter chain switched
    // on or off). Without a cache of routines of its own a module rebuilds
    // its whole order, routines included, at the next block.
    virtual void refreshCircuitProcessFunctions (II_circuit* circuit)
    {
        (void) circuit;
        markOrderDirty();
    }

    // Flips the module's true bypass: the first of its circuits that holds a
    // stored "iTrueBypassToggle" receives the value 1 as a direct write (with
    // its transformation, applied while the audio is prepared). Called by a
    // circuit's setter under the processing lock (the wah's toe switch). A
    // module without a circuit list of its own does nothing.
    virtual void toggleTrueBypass() {}

    // Hands the pair to every circuit's setParameter, in the module's
    // circuit order (the profiler's speaker-impedance setting for the filter
    // circuits beside it). A module without circuits of its own ignores it.
    virtual void setCircuitParameter (const juce::String& name, const juce::var& value)
    {
        juce::ignoreUnused (name, value);
    }

    // Repaints the module's control panel when it has one.
    virtual void refreshControlPanel() = 0;

    // The module GUI's content component, else the module GUI, else the
    // engine's editor, else null.
    virtual juce::Component* getEditorComponent() = 0;

    // The module's message handler. The signature is genericlistener's, so a
    // module that is a genericlistener answers both with one override.
    virtual void say (const juce::String& message,
                      const juce::var& value1 = {},
                      const juce::var& value2 = {},
                      const juce::var& value3 = {}) = 0;

    // A module parameter change: every circuit's moduleParameterChanged, the
    // module GUI repainted when asked. Answers true.
    virtual bool setParameter (const juce::String& name, const juce::var& value, bool repaint) = 0;

    // A named value of the module ("MODULE_ENABLE", "MODULE_FRIENDLY_NAME",
    // "MODULE_SPECIALIZED_VIEW", "ENFORCED_TRAILING_CAB_TYPE", automation
    // values, circuits' mapped parameters, the module state tree); void when
    // nothing answers.
    virtual juce::var getMessageValue (const juce::String& name) = 0;

    // Stores a property in the module's state tree.
    virtual void setStateProperty (const juce::String& name, const juce::var& value) = 0;

    // The engine that runs the module and the module's own GUI; null when
    // there is none.
    virtual jcEngineServices* getEngine() = 0;
    virtual jcModuleGuiServices* getModuleGui() = 0;

    // Module meta a circuit wants from the module after this one in its
    // chain (the loudspeaker's impedance curve for a power stage): the name is
    // added once to the module's wanted list, and the request asks the engine
    // to deliver the wanted values as parameter writes to the circuits. A
    // module outside a chain has nothing to deliver and ignores both.
    virtual void addRequestedMeta (const juce::String& name) { juce::ignoreUnused (name); }
    virtual void requestModuleMeta() {}

    // Module meta a circuit offers the modules before it in its chain (the
    // cabinet's impedance curve for the power stage ahead). A module outside
    // a chain has nobody to tell and ignores it.
    virtual void setModuleMeta (const juce::String& name, const juce::var& value)
    {
        juce::ignoreUnused (name, value);
    }

    // The number of channels the module runs (1 or 2); a circuit whose
    // enablement decides the module's channel use sets it. A module without
    // channel handling of its own ignores it.
    virtual void setNumChannels (int channelCount) { juce::ignoreUnused (channelCount); }
};

// What a circuit needs of the engine, reached through its module.
class jcEngineServices
{
public:
    virtual ~jcEngineServices();

    virtual juce::var getGlobalSetting (const juce::String& name) = 0;
    // Answers false for an empty name (and a user-profile delete that failed).
    virtual bool setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force) = 0;

    // The free-running sample pump: adding queues the module once and wakes
    // the pump thread; removing takes every occurrence out under the pump's
    // lock.
    virtual void addToSamplePump (jcModuleServices* module) = 0;
    virtual void removeFromSamplePump (jcModuleServices* module) = 0;

    // Under the audio lock: the module becomes the capture target (null
    // clears it) and the current capture object is discarded.
    virtual void setCaptureModule (jcModuleServices* moduleOrNull) = 0;

    // Writes the module's preset file; answers whether it was written.
    virtual bool saveModulePreset (jcModuleServices* module, const juce::File& file) = 0;

    // Null when the engine has none.
    virtual juce::AudioFormatManager* getAudioFormatManager() = 0;

    // The shared data folder as a full path without a trailing separator;
    // empty when it is not known.
    virtual juce::String getSharedDataFolder() = 0;

    // The engine's editor, null while it has none.
    virtual jcEditorServices* getEditor() = 0;

    // The editing protocol: raising waits for a running block, and blocks
    // that start while the counter is above zero output silence. Calls nest.
    // An engine without blocks of its own (a test harness) has nothing to
    // hold off.
    virtual void raiseBusyCounter() {}
    virtual void lowerBusyCounter() {}
};

// The editing protocol's counter step as a scoped guard: raises the busy
// counter on construction and lowers it on every exit path. Nothing without
// an engine.
class jScopedBusyCount
{
public:
    explicit jScopedBusyCount (jcEngineServices* engineToHold) : engine (engineToHold)
    {
        if (engine != nullptr)
            engine->raiseBusyCounter();
    }
    ~jScopedBusyCount()
    {
        if (engine != nullptr)
            engine->lowerBusyCounter();
    }
    jScopedBusyCount (const jScopedBusyCount&) = delete;
    jScopedBusyCount& operator= (const jScopedBusyCount&) = delete;

private:
    jcEngineServices* engine;
};

// What a circuit needs of the engine's editor: its progress entries and its
// real-time GUI messages. Called from any thread; the editor locks its own
// progress list and posts to the message thread.
class jcEditorServices
{
public:
    virtual ~jcEditorServices();

    // Finds or appends the progress entry of the key, stores the circuit and
    // the strings and opens it.
    virtual void beginProgress (II_circuit* circuit,
                                const juce::String& key,
                                const juce::String& title,
                                const juce::String& header,
                                const juce::String& firstButton,
                                const juce::String& secondButton,
                                const juce::String& thirdButton) = 0;

    // Sets the entry's status and value and, with a detail, the detail and the
    // two numbers.
    virtual void updateProgress (const juce::String& key,
                                 const juce::String& status,
                                 double value,
                                 double first,
                                 double second,
                                 const juce::String& detail) = 0;

    // Delivers the message to the circuit's open window, or queues it.
    virtual void postRTGUIMessage (II_circuit* circuit, const juce::String& name, const juce::String& value) = 0;
};

// What a circuit needs of its module's GUI: the image customisations, for all
// views or the current one, with a view rebuild when asked.
class jcModuleGuiServices
{
public:
    virtual ~jcModuleGuiServices();

    virtual void customizeBackgroundImage (bool allViews, bool rebuild) = 0;
    virtual void customizeKnobImages (bool allViews, bool rebuild) = 0;
    virtual void customizeBackImage (bool allViews, bool rebuild) = 0;

    // Has the editor drop the module's view and build it again (a new name,
    // skin or colour chosen elsewhere shows). Message thread.
    virtual void requestViewRebuild() {}
};
