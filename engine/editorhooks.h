#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

class genericlistener;
class jcEditorServices;
class jcEngine;
class jcModule;
class jcModuleGuiServices;
class II_circuit;
class jSimpleArchive;

namespace qv
{
struct ControlBinding;
}

// The editor and the module views live in a library above the engine. The
// engine and its modules reach them through these two interfaces, and make
// them through the factory the editor library installs once per process.
// Tools without a GUI install nothing: their engines have no editor and
// their modules no views.

// What the engine needs of its editor. Message thread only, except where
// a member says otherwise.
class jcEditorHooks
{
public:
    virtual ~jcEditorHooks() = default;

    virtual juce::Component& getEditorComponent() = 0;
    virtual genericlistener& getEditorListener() = 0;

    // chain or view -1 matches any.
    virtual bool isCurrentView (int chain, int view) = 0;
    // Rebuilds the module views of the shown sub-chain now.
    virtual void refreshModuleViews() = 0;
    // The same rebuild once the current message has been handled.
    virtual void requestViewRefresh() = 0;
    virtual void scheduleEnforceTrailingCabType (jcModule* module, int type) = 0;
    virtual void scheduleModuleGUIDeletion (jcModule* module) = 0;

    // Set by the standalone window when gig mode is switched.
    virtual bool getGigMode() const = 0;
    virtual void setGigMode (bool on) = 0;

    // The real-time dialogs of circuits. Any thread; the engine calls these
    // only under its editor lock, so the editor cannot go away meanwhile.
    virtual jcEditorServices& getRealtimeRequests() = 0;
    // A circuit or a module is going away: nothing may answer it later.
    virtual void forgetCircuit (II_circuit* circuit) = 0;
    virtual void forgetModule (jcModule* module) = 0;

    // The cloning program: the clone now lives in this sub-chain of chain A
    // (0 stomps, 1 amps), so the player's view shows that one.
    virtual void cloneSubChainChanged (int /*subChain*/) {}
};

// What a module needs of its view. Message thread only. The module owns its
// view; a view deleted by someone else (the editor throwing away a viewport
// with its children) tells its module first (jcModule::guiDestroyed).
class jcModuleViewHooks
{
public:
    virtual ~jcModuleViewHooks() = default;

    virtual juce::Component& getViewComponent() = 0;
    // The controls read their values from the module again.
    virtual void refreshControls() = 0;
    // The binding of the view's first control on that parameter, skipping
    // none; nothing when the view has no such control.
    virtual std::optional<qv::ControlBinding> findControlBinding (const juce::String& parameter) = 0;
    virtual jcModuleGuiServices* getGuiServices() = 0;
};

namespace qv
{
struct EditorViewFactory
{
    // A new editor for the engine, shown for the processor.
    std::function<juce::AudioProcessorEditor* (jcEngine& engine, juce::AudioProcessor& processor)> createEditor;
    // A new view of the module; look -1 lets the view choose from its archive.
    std::function<jcModuleViewHooks* (jcModule& module, int look, juce::Component* parent)> createModuleView;
    // Makes the program's look-and-feel the default, before the first window
    // the engine opens (its editor, a warning box).
    std::function<void()> installLookAndFeel;
    // Opens the progress dialog of a profiling run over the parent (the
    // editor); the dialog polls the run through the engine and ends it.
    std::function<void (juce::Component* parent, jcEngine& engine, const juce::String& title,
                        const juce::String& cancelName, const juce::String& valueName, bool input)>
        openProfilingProgress;
    // The instrument profile's questions over the editor, with the editor's
    // listener and the engine's dialog archive: saving a profile just
    // measured, and applying one of the player's own profiles to a preset
    // that was made with an instrument profile.
    std::function<void (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive)>
        openProfileDescriptionEntry;
    std::function<void (juce::Component* parent, genericlistener& listener, jSimpleArchive* archive)>
        openInputProfileQuestion;
};

// Installed by the editor library (qv::installEditorViews); message thread,
// before the first editor is asked for.
void setEditorViewFactory (EditorViewFactory factory);
const EditorViewFactory& getEditorViewFactory();
} // namespace qv
