#pragma once

#include "circuits/effects/optocompressor.h"
#include "circuits/framework/genericlistener.h"
#include "engine/automationlistener.h"
#include "engine/editorhooks.h"
#include "engine/channelbuffers.h"
#include "engine/enginehost.h"
#include "engine/enginestages.h"
#include "engine/enginetuner.h"
#include "engine/engineservices.h"
#include "engine/presetstore.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class CloningInterface;
class II_circuit;
class frequencymatcher;
class jSimpleArchive;
class jcModule;
class jFreeRunningSamplePumpThread;
class jParamThread;

namespace qv
{
// Chain and sub-chain numbers of the module lists.
constexpr int kChainA = 0, kChainB = 1;
constexpr int kStomps = 0, kAmps = 1, kEffects = 2;
constexpr int kMaxAutomationTypes = 128;

// One notification the engine raised, as tools and tests read it back.
struct EngineNotification
{
    juce::String message;
    juce::String title;
};

// A mono sample played on top of the output (the audition of a sound file).
struct auditionplayer
{
    jbuffer<float> sample;
    int position = 0;
    juce::String name;
};
} // namespace qv

// One running simulator: two chains of modules (A and B, each stomps, amps
// and effects), the fixed stages around them, the global settings, the
// preset records and the engine's two worker threads.
//
// Locks, in the order they are taken:
//   editLock        structural edits, preset loads and module message
//                   deliveries (a delivery never races the deletion of its
//                   module)
//   blockLock       the busy counter's changes; the audio thread holds it for
//                   a block but only ever tries it, so it never waits
//   processingLock  chain processing, stage state, circuit parameter writes
//   moduleListLock  the module lists
//   module locks, settingsLock, cpuLoadLock and the threads' queue locks are
//   innermost.
// The audio thread never blocks on a lock: it tries the block lock and the
// processing lock and plays silence for a block it cannot get them for.
namespace qv
{
struct controlrange;
}

class jcEngine : public automationlistener, public genericlistener, public jcEngineModuleServices
{
public:
    explicit jcEngine (jcEngineHost* host = nullptr, jcPresetStore* store = nullptr);
    ~jcEngine() override;

    jcEngine (const jcEngine&) = delete;
    jcEngine& operator= (const jcEngine&) = delete;

    // Host side ------------------------------------------------------------------

    jcEngineHost* getHost() const noexcept { return host; }
    void setPresetStore (jcPresetStore* newStore) noexcept { store = newStore; }
    jcPresetStore* getPresetStore() const noexcept { return store; }

    // Audio thread: in and out point at two channel pointers (null = absent),
    // usually the same array.
    void processBlock (const float* const* in, float* const* out, int count);
    void receiveMidi (const juce::MidiBuffer& midi);

    void setSampleRate (float rate);
    // The largest block the host said it will send (its prepare's maximum
    // block size), 0 while it said none; hosted plug-ins are prepared for it.
    void setMaximumBlockSize (int samples) noexcept { maximumBlockSize.store (samples > 0 ? samples : 0); }
    int getMaximumBlockSize() const noexcept { return maximumBlockSize.load(); }
    bool prepare();
    void releaseResources();
    // Samples by which the output lags the input, the host's delay
    // compensation: the slowest path through the active modules of the two
    // chains at the engine's rate. -1 while an edit or a load holds the
    // engine (ask again later). Not for the audio thread.
    int getLatencySamples();

    // Offline rendering (a host's bounce, a render tool): the parameter
    // thread stops, and the caller runs its work after each block with
    // runParameterWork, so that every change lands at the same point of the
    // audio whatever the scheduling. Not for real-time threads: that work
    // waits on locks and runs analyses. Switching starts or joins a thread,
    // so it is done outside the audio callback.
    void setOfflineRendering (bool offline);
    bool isOfflineRendering() const noexcept { return offlineRendering.load(); }
    // A render the host does not flag as offline but that runs faster than
    // real time (its blocks come faster than they last): the C programs'
    // workers are waited for as in an offline render, since nobody listens
    // as it plays; the parameter work stays on its thread. Set from the
    // audio thread, lock-free.
    void setFasterThanRealTime (bool faster) noexcept { fasterThanRealTime.store (faster); }
    bool isFasterThanRealTime() const noexcept { return fasterThanRealTime.load(); }
    // The parameter thread's work until its queue is empty (what a delivery
    // queues in turn included), on the calling thread.
    void runParameterWork();

    // automationlistener
    void beginAutomationGesture (int type) override;
    void automationValueChanged (int type, float value) override;
    void endAutomationGesture (int type) override;
    bool isPluginInstance() override;

    // Host parameters: lock-free and allocation-free on every thread (a
    // host may call them inside its audio callback before the engine has
    // seen a block). Reads answer the cache of the modules' values (a type
    // no module maps keeps the value last written or restored); writes are
    // handed to the parameter thread, one past 0..1 as the end it reaches
    // and one that is no number not at all.
    float getAutomationValue (int type);
    void setAutomationValue (int type, float value);
    // A value the engine moved itself (a mapped controller, a program
    // change, a preset loaded in the editor) that the host has not been told
    // yet: answers it once, as the value the host now knows. The host
    // adapter asks after jcEngineHost::hostParametersMovedByEngine, on a
    // thread where it may tell its host.
    bool takeValueMovedByEngine (int type, float& value);

    // MIDI learn (the learn dialog sets and polls these).
    std::atomic<bool> midiLearnActive { false };
    std::atomic<bool> midiLearnCaptured { false };
    juce::MidiMessage getMidiLearnMessage();

    // genericlistener: a global setting with store and force.
    void say (const juce::String& name, const juce::var& v1 = {}, const juce::var& v2 = {},
              const juce::var& v3 = {}) override;
    void sayThunk (const juce::String& name, const juce::var& v1, const juce::var& v2, const juce::var& v3);

    // Global settings ---------------------------------------------------------

    juce::var getGlobalSetting (const juce::String& name) override;
    bool setGlobalSetting (const juce::String& name, const juce::var& value, bool store, bool force) override;
    void resetGlobalSetting (const juce::String& name);
    void presetParameterReset();
    int getStreamingRouting();
    void setStreamingRouting (int mode);
    void openAudioMidiSettings();
    void toggleGigMode();
    void markPresetModified (bool modified) override;
    int getChangeCounter() const noexcept { return changeCounter.load(); }
    bool isPresetModified() const noexcept { return presetModified.load(); }
    // A copy of the global settings tree (invalid while a preset composes).
    juce::ValueTree getSettingsCopy();

    // Preset records and host state -------------------------------------------

    bool getPresetFromEngine (juce::MemoryBlock& destination, bool& failed);
    // The plug-in's host state: a preset stream whose settings record also
    // holds the host parameters' values. Host writes still waiting for the
    // parameter thread are applied first (on the calling thread), so the
    // state holds every value the host wrote before asking; right after
    // setHostState each host parameter answers what it answered when the
    // state was taken, writes the host made before the restore discarded.
    // Neither is for the audio thread.
    bool getHostState (juce::MemoryBlock& destination);
    bool setHostState (const juce::MemoryBlock& block);
    bool setPresetToEngine (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                            const juce::String& presetUuid);
    bool setPresetToEngineCompose (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                                   const juce::String& presetUuid);
    // Test tool: the most modules a preset load makes ready at the same time.
    // 0, the default, follows qv::spiceParallelRuns(); 1 makes them one after
    // the other on the loading thread; more forces threads even while the
    // simulator runs in this process (its runs then take turns).
    void setParallelPreparationLimit (int limit) noexcept;
    bool loadPreset (const juce::String& bankUuid, const juce::String& presetUuid);
    juce::String savePreset (const juce::String& bankUuid, const juce::String& name, bool asNew);
    bool saveCurrentPreset();
    bool loadNeighbourPreset (int offset);
    void clearEverythingRelatedToPreset();
    std::pair<juce::String, juce::String> getPresetIds();
    bool isPresetKnown();
    juce::String getPresetDisplayName();
    bool updatePresetName();
    juce::String getPresetDescription();
    juce::StringArray getModuleUuids();
    // The store's file operations with the audio stopped (busy counter and
    // locks held for the store's work); each answers the store's verdict,
    // false without a store. The store reports its own refusals. An import
    // first asks its question with no lock of this engine held, so that no
    // audio is silenced while the user decides; a cancel imports nothing.
    bool deletePreset (const juce::String& bankUuid, const juce::String& presetUuid);
    bool exportBank (const juce::String& bankUuid, const juce::String& targetPath);
    bool exportPreset (const juce::String& bankUuid, const juce::String& presetUuid, const juce::String& targetPath);
    bool importBank (const juce::String& archivePath);
    bool importPreset (const juce::String& bankUuid, const juce::String& archivePath);
    // The imports with the answer already given (a browser asks the question
    // in a dialog of its own, without a modal loop); a cancel imports nothing.
    bool importBank (const juce::String& archivePath, jcPresetStore::ImportAnswer answer);
    bool importPreset (const juce::String& bankUuid, const juce::String& archivePath,
                       jcPresetStore::ImportAnswer answer);
    // A running preset that the store knew at the last caption renewal and
    // no longer knows was deleted: the engine forgets its identity and plays
    // on as an unsaved preset. One the store never knew (from another
    // computer) keeps its identity. True when the identity was forgotten.
    bool forgetMissingPreset();

    // Chain editing ------------------------------------------------------------

    // What one chain holds at most, its three sub-chains together: more than
    // a rack or a pedal board shows, and every module costs its analyses
    // and memory when it is made. A preset placing more in one chain is
    // refused whole; an insertion into a full chain is refused.
    static constexpr int maxModulesPerChain = 32;

    jcModule* insertModule (const juce::String& uuid, int chain, int subChain, const juce::MemoryBlock& state,
                            const juce::ValueTree& stateTree, const juce::MemoryBlock& payload, int index,
                            bool replace, bool deferRefresh);
    void insertModuleInList (jcModule* module, int chain, int subChain, int index, bool refresh);
    void deleteModule (jcModule* module, bool refresh);
    bool moveModuleWithinSubChain (int chain, int subChain, int fromIndex, int toIndex);
    void reloadModule (jcModule* module);
    void clearModules();
    void enforceTrailingCabType (jcModule* module, int type) override;
    void scheduleEnforceTrailingCabType (jcModule* module, int type) override;
    void rebuildActiveModuleLists();
    void passModuleMeta (jcModule* moduleOrNull);
    bool findModule (const jcModule* module, int& chain, int& subChain, int& index) override;
    jcModule* getModule (int chain, int subChain, int index);
    // The modules of a chain, its three sub-chains together.
    int chainModuleCount (int chain);
    // Why a new module could not go into the chain for want of room (the
    // chain holds all it may), empty when it could.
    juce::String placeRefusal (int chain);
    int getNumModules (int chain, int subChain);
    bool containsModule (const jcModule* module);
    bool isModuleOutsideBranch (int chain, int subChain, int index);
    bool subChainHasSpeakerModule (int chain, int subChain);
    void updateBranchIndices();
    // Removes the module's entries from the parameter thread's queue.
    void unqueueModuleMessage (jcModule* module);

    // The cloning program's layout (clonelayout.cpp) -------------------------

    // The cloning program plays clones through this engine and nothing else:
    // chain A's clone sub-chain (stomps for a pedal clone, amps for an
    // amplifier clone) starts with the clone player, an amplifier clone is
    // followed by one cabinet, and every other sub-chain of both chains is
    // empty. Engines of a process that runs as the cloning program (the
    // product prefix "TG" when the engine is made) restore that arrangement
    // after their construction, a preset clear and a preset load; the
    // simulator programs never apply it. Message thread.
    bool isClonePlayerLayoutEnforced() const noexcept { return clonePlayerLayout; }
    // Repairs the arrangement and appends to messages what it repaired.
    // subChain is the clone's sub-chain (0 or 1), or -1 to take it from the
    // chains as they are; cabType is the cabinet an amplifier clone is
    // followed by (0 to 3), -1 to leave whatever follows it.
    void enforceClonePlayerLayout (int subChain, int cabType, juce::StringArray& messages);
    // The same with the messages dropped.
    void applyClonePlayerLayout (int subChain, int cabType);
    // What a loaded clone needs before it: a preamplifier clone plays into a
    // cabinet of type 2, a full stack into one of type 1, a pedal clone sits
    // alone in the stomps.
    enum class CloneKind { preamplifier, fullStack, pedal };
    void applyClonePlayerLayoutForClone (CloneKind kind);
    // Deletes the sub-chain's modules after its first keep, last first, each
    // announced in a message box of its own, then one summary naming them
    // all; the names removed, last removed first.
    juce::StringArray removeUnexpectedModules (int chain, int subChain, int keep);
    // Chain A's first module of the sub-chain when it is the clone player.
    jcModule* getClonePlayerModule (int subChain);
    // The clone player module of the module library.
    static const char* const clonePlayerUuid;
    static bool isClonePlayerUuid (const juce::String& uuid);
    // The cloning program's capture and fitting services, through the host
    // processor; null in the simulator programs and without a host.
    CloningInterface* getCloningInterface();

    // Engine services (modules and circuits) -----------------------------------

    juce::CriticalSection& getProcessingLock() override { return processingLock; }
    void raiseBusyCounter() override;
    void lowerBusyCounter() override;
    int getBusyCounter() const noexcept { return busyCounter.load(); }
    bool isAudioPrepared() const override;
    float getSampleRate() const override { return sampleRate.load(); }
    float getHostTempo() override;
    void wakeAllModules() override;
    void showNotification (const juce::String& message, const juce::String& title) override;
    jParamThread* getParamThread() override;
    void deliverMessage (jcModule* module, const juce::String& name, const juce::var& value, bool flag) override;
    void handleParamThreadMidi (const juce::MidiMessage& message) override;
    void runParamThreadWork() override;
    void paramThreadDeliveriesDone() override;
    // The editor when one is attached, else null. Message thread.
    juce::Component* getEditorComponent() override;
    void addToSamplePump (jcModuleServices* module) override;
    void removeFromSamplePump (jcModuleServices* module) override;
    void setCaptureModule (jcModuleServices* moduleOrNull) override;
    // Module presets (modulepresets.cpp): one module's record followed by the
    // custom images its GUI customisation names. Both report every failure
    // through showNotification; loading replaces the module in its place.
    bool saveModulePreset (jcModuleServices* module, const juce::File& file) override;
    bool loadModulePreset (jcModule* module, const juce::File& file);
    // One record (enginepresets.cpp): the tree as payload, then the extra
    // bytes; the UUID as 32 hex digits or as the module library spells it.
    static bool writeModuleRecord (juce::OutputStream& out, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                                   const juce::String& recordUuid);
    // The record UUID that names the module's preset family in a stream, as
    // 32 lowercase hex digits.
    static juce::String getModuleRecordUuid (const jcModule& module);
    juce::AudioFormatManager* getAudioFormatManager() override;
    juce::String getSharedDataFolder() override;
    // The real-time requests of the attached editor, null while none is.
    // Any thread: the answer is the engine's own forwarder, which checks for
    // the editor again under the editor lock on every call.
    jcEditorServices* getEditor() override;

    // Editor ---------------------------------------------------------------------

    // The engine's editor, made through the installed factory the first time
    // and then the same while it lives; null when no factory is installed
    // (a tool without a GUI). Message thread.
    juce::AudioProcessorEditor* createEditor (juce::AudioProcessor& processor);
    // Message thread; null without an editor.
    jcEditorHooks* getEditorHooks() override;
    // The editor's constructor and destructor (message thread).
    void attachEditor (jcEditorHooks* editor);
    void detachEditor (jcEditorHooks* editor);
    // The GUI resources the editor and its dialogs load their images from:
    // the product's GUI archive, opened for this engine so that its scale is
    // the engine's own.
    jSimpleArchive& getResourceArchive();
    // The module's view, made inside the parent when it has none; null for a
    // position that names no module or without a view factory.
    juce::Component* createModuleGUI (int chain, int subChain, int index, juce::Component* parent);
    // Every module of both chains makes its view re-read its controls.
    void refreshModuleGUIs();
    void incrementChangeCounter() noexcept { changeCounter.fetch_add (1); }

    // Notifications ----------------------------------------------------------------

    // Every notification raised so far, oldest first (tools print them, tests
    // read them); taking empties the log.
    std::vector<qv::EngineNotification> takeNotifications();
    // Called with every notification on the thread that raised it, besides
    // the asynchronous alert; for tools without a message loop.
    void setNotificationSink (std::function<void (const qv::EngineNotification&)> sink);

    // settings ------------------------------------------------------------------

    // One property of a loaded preset's settings tree: applied (without
    // storing) unless its name is a command, since data read from a file
    // never deletes files, loads presets, starts profiling, opens dialogs,
    // switches routing or plays audio. Answers whether it was applied.
    // A value outside the setting's range is brought into it (and stored
    // so), with the problem added to problems when given.
    bool applyStoredSetting (const juce::String& name, const juce::var& value, juce::StringArray* problems = nullptr);

    // The range of a global setting that has one (on/off settings, texts and
    // commands have none): its control's label, unit, ends and default.
    static const qv::controlrange* findSettingRange (const juce::String& name);
    // Holds a global setting's value to its range, a text to its number.
    // Answers the notice for the player when the value changed ("Output
    // level +100 dB was brought to +32 dB, the end of its control"), else
    // nothing; a name without a range and a void value stay as they are.
    // Every door to a setting comes through here: presets, host states, the
    // command line and the live setter.
    static juce::String holdSettingToRange (const juce::String& name, juce::var& value);
    // Whether the engine has a global setting or command of that name (a
    // preset may store any other name too, as a text of its own).
    static bool isGlobalSettingName (const juce::String& name);

    // Tuner (enginetuner.cpp) ------------------------------------------------------

    // Switching on rebuilds the note table first, as opening a tuner does.
    void setTunerOn (bool on);
    bool isTunerOn() const noexcept { return tuner.on.load(); }
    // Audio thread, under the processing lock: one block of the input
    // (channels 1: the left alone; more: left + right). Returns at once while
    // the tuner is off or before a prepare at a real rate.
    void detectPitch (const float* left, const float* right, int count, int channels) noexcept;
    // The note table from the current reference (takes the processing lock).
    void buildNoteTable();

    // Profiling (engineprofile.cpp) -------------------------------------------------

    // The end of a profiling run, on the message thread (the progress dialog
    // calls them when its run reached its end). The output one offers the
    // profile browser when showFollowUp is set and a profile was matched;
    // the input one offers to save the new profile ("Save Vexil profile")
    // when the run was started with that offer and showFollowUp is set.
    void finishInputProfiling (bool showFollowUp);
    void finishOutputProfiling (bool showFollowUp);
    // The two matchers ("input_options" before the chains, "output_options"
    // after them); they live as long as the engine.
    frequencymatcher& getInputMatcher() noexcept { return *inputMatcher; }
    frequencymatcher& getOutputMatcher() noexcept { return *outputMatcher; }
    // Whether a profiling run of that stage is collecting its analysis.
    bool isProfiling (bool input) const noexcept { return (input ? inputProfiling : outputProfiling).load(); }
    // The profile stages the block process runs before and after the chains
    // (audio thread, or any caller holding the processing lock): while a run
    // of the stage is collecting, its matcher's analysis is fed and the
    // signal passes; otherwise the matcher's player and the stage's tone
    // filters run (the input after the pickup level). One channel never
    // touches right.
    void processInputProfile (float* left, float* right, int frames, int channels) noexcept;
    void processOutputProfile (float* left, float* right, int frames, int channels) noexcept;

private:
    friend class jFreeRunningSamplePumpThread;
    friend struct jcEngineTestAccess;

    // The editing protocol: busy counter, then the edit, processing and
    // module-list locks; undone in reverse on every exit path.
    struct EditScope
    {
        explicit EditScope (jcEngine& e);
        ~EditScope();
        EditScope (const EditScope&) = delete;
        EditScope& operator= (const EditScope&) = delete;
        jcEngine& engine;
    };

    // The editing protocol of a load that makes its modules ready on
    // threads: EditScope's, except that the load can step aside from the
    // processing and list locks while the threads work, keeping the busy
    // counter and the edit lock (the circuits' analyses take the processing
    // lock for their switches).
    struct LoadScope
    {
        explicit LoadScope (jcEngine& e);
        ~LoadScope();
        LoadScope (const LoadScope&) = delete;
        LoadScope& operator= (const LoadScope&) = delete;
        jcEngine& engine;
    };
    // Leaves the processing and list locks of every LoadScope of this thread
    // for its life.
    struct LoadScopeStepAside
    {
        explicit LoadScopeStepAside (jcEngine& e);
        ~LoadScopeStepAside();
        LoadScopeStepAside (const LoadScopeStepAside&) = delete;
        LoadScopeStepAside& operator= (const LoadScopeStepAside&) = delete;
        jcEngine& engine;
        int depth;
    };

    // One module record of a preset stream, as insertModule takes it.
    struct ModuleRecordView
    {
        const juce::String& uuid;
        const juce::MemoryBlock& state;
        const juce::MemoryBlock& extra;
    };

    using ModuleList = std::vector<jcModule*>;
    ModuleList& list (int chain, int subChain) { return subChains[static_cast<size_t> (chain * 3 + subChain)]; }

    // Block processing (engineblock.cpp).
    void processChains (int count, int channels, float inputPeak);
    void runChain (int chain, channelbuffers& own, int count, int channels, bool outputProfileOn);
    // onlyChain (0 or 1, 2 for neither) plays alone, the other chain as if
    // empty; -1 mixes both.
    void mixChains (int count, int onlyChain);
    // Mixes a fading module's output with its input, the share of the output
    // moving by step a sample from share; answers where it ended.
    static float crossfadeEnable (channelbuffers& wet, const channelbuffers& dry, int count, float share,
                                  float step) noexcept;
    // The chain whose active list holds the capture module (2: neither).
    int captureChain() const noexcept;
    void ensureBufferSizes (int count);
    // Adds the audition sample into the channels given (null: absent); no
    // channel at all retires the player.
    void playAudition (float* left, float* right, int count) noexcept;
    bool tryEnterProcessing() noexcept;
    // The output matcher plays, or an output run collects (modules that step
    // aside for the output profile read it).
    bool isOutputProfileOn() noexcept;

    // Parameter-thread work (engine.cpp).
    void setAutomationValueNow (int type, float value);
    // Reads every automation type's value from the active modules into the
    // cache; after edits and after the parameter thread's deliveries.
    void refreshAutomationCache();
    bool isAudioThread() const noexcept;
    // Chain A's then chain B's active modules; callers hold the edit lock
    // while they use them, so none is deleted meanwhile.
    std::vector<jcModule*> activeModuleSnapshot();
    void pumpModulesOnce();

    // Tuner (enginetuner.cpp): sizing and design at the engine's rate, and the
    // spectral pass that keeps the band-pass on the fundamental.
    void prepareTuner (double rate);
    void analyseTunerSpectrum() noexcept;
    void takeTunerCrossing (double crossing) noexcept;

    // Global-setting helpers (enginesettings.cpp).
    bool dispatchSetting (const juce::String& name, const juce::var& value, bool& isCommand);
    void storeSetting (const juce::String& name, const juce::var& value, bool force);
    void removeSetting (const juce::String& name);
    juce::var readSetting (const juce::String& name, const juce::var& fallback);
    void refreshSubChainView (int chain, int subChain);
    void setAudition (const juce::String& folder, const juce::String& name);

    // Profiling settings (engineprofile.cpp): the queries and the writes of
    // the profiling names; handled is false for every other name.
    juce::var readProfilingSetting (const juce::String& name, bool& handled);
    bool dispatchProfilingSetting (const juce::String& name, const juce::var& value, bool& handled, bool& isCommand);
    void setProfileBand (int band, float value);
    // A run's progress poll: reaching 1 computes the match and ends the run.
    juce::var readProfilingProgress (bool input);
    void startProfilingRun (bool input);
    // Opens the instrument profile's save question (false) or its question
    // for a preset made with an instrument profile (true) over the editor,
    // on the message thread; nothing without an editor.
    void openProfileQuestion (bool applyToPreset);
    // Deletes a user profile of the input matcher's folder; false for a name
    // that could leave it.
    bool deleteUserProfile (const juce::String& name);

    // Profile records of a preset (engineprofile.cpp). The record of an
    // active matcher, empty otherwise; any thread (under the matcher lock).
    juce::MemoryBlock makeProfileRecord (bool input);
    // A record's player replaces the matcher's (under the load's busy
    // counter); a record without a usable tree or response is skipped.
    void composeProfileRecord (bool input, const juce::ValueTree& tree, const juce::MemoryBlock& extra,
                               bool setIdentity);
    // Both matchers back to their start state (callers hold the busy counter).
    void clearProfileMatchers();

    // The preset stream, with the host parameters' values in the settings
    // record when asked (enginepresets.cpp).
    bool writePresetStream (juce::MemoryBlock& destination, bool& failed, bool withHostValues);
    // After a host state's load: the values its settings record holds (none
    // for an older state or a plain preset) become what the host parameters
    // answer, for every type the host has not written since writesBefore
    // was read (under the edit lock).
    void restoreHostParameterValues (const juce::MemoryBlock& settingsExtra,
                                     const std::array<juce::uint32, qv::kMaxAutomationTypes>& writesBefore);

    // Writes bank_uuid and preset_uuid into the tree (enginepresets.cpp).
    void setPresetIdentity (const juce::String& bankUuid, const juce::String& presetUuid);

    // Preset loads (enginepresets.cpp): how many modules are made ready at
    // once, and the load with that many under the scope that fits it.
    int preparationThreads() const;
    bool loadPresetStream (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                           const juce::String& presetUuid, int threads);
    bool composePreset (const juce::MemoryBlock& block, bool setIdentity, const juce::String& bankUuid,
                        const juce::String& presetUuid, int threads);

    // Placing (enginechains.cpp). The records of a preset, each placed as
    // insertModule places a record (at the end of its sub-chain, views
    // refreshed later), the modules made and prepared on up to 'threads'
    // threads at once and placed in the records' order on this thread; null
    // for a record that names no module. With threads, called under
    // LoadScope alone; a caller that holds the processing lock otherwise gets
    // its modules made here, one after the other.
    std::vector<jcModule*> insertModuleRecords (const std::vector<ModuleRecordView>& records, int threads);
    // Whether another thread can take the processing lock now.
    bool processingLockIsFree();
    // The prepare a module gets before it is placed.
    void makeReady (jcModule* module);
    void placeModule (jcModule* module, int chain, int subChain, int index, bool refresh);

    // Modules destroyed with their queue entries (enginechains.cpp).
    void destroyModule (jcModule* module);
    void passMetaPair (jcModule* earlier, jcModule* later);

    jcEngineHost* host = nullptr;
    jcPresetStore* store = nullptr;

    // Locks.
    juce::CriticalSection editLock;
    juce::CriticalSection blockLock;
    juce::CriticalSection processingLock;
    juce::CriticalSection moduleListLock;
    juce::CriticalSection cpuLoadLock;
    juce::CriticalSection settingsLock;
    juce::CriticalSection notificationLock;
    std::atomic<int> busyCounter { 0 };
    std::atomic<int> parallelPreparationLimit { 0 };
    // The LoadScopes the edit lock's owner holds; only that thread changes it.
    int loadScopeDepth = 0;

    // Threads.
    std::unique_ptr<jParamThread> paramThread;
    std::unique_ptr<jFreeRunningSamplePumpThread> samplePump;
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };
    std::atomic<bool> offlineRendering { false };
    std::atomic<bool> fasterThanRealTime { false };

    // Host automation.
    std::array<std::atomic<bool>, qv::kMaxAutomationTypes> automationGestures {};
    std::array<std::atomic<float>, qv::kMaxAutomationTypes> automationCache {};
    std::array<std::atomic<bool>, qv::kMaxAutomationTypes> automationCached {};
    std::array<std::atomic<float>, qv::kMaxAutomationTypes> pendingAutomation {};
    std::array<std::atomic<bool>, qv::kMaxAutomationTypes> automationPending {};
    std::atomic<bool> automationCacheStale { false };
    // What the host was last given or gave for each type, whether the host
    // wrote it since the modules' values were last read into the cache (a
    // value it set and the module then kept at its step is the host's own),
    // and whether the host still has to be told of a change.
    std::array<std::atomic<float>, qv::kMaxAutomationTypes> automationHostValue {};
    std::array<std::atomic<bool>, qv::kMaxAutomationTypes> automationHostWrote {};
    std::array<std::atomic<bool>, qv::kMaxAutomationTypes> automationHostUntold {};
    // Host writes per type, so that a restore tells the writes it replaces
    // from the ones made while it ran.
    std::array<std::atomic<juce::uint32>, qv::kMaxAutomationTypes> automationWrites {};
    // The count of writes the parameter thread took and then delivered to the
    // modules: until the two match, what a module holds for the type may
    // still be the value from before the host's write.
    std::array<std::atomic<juce::uint32>, qv::kMaxAutomationTypes> automationTaken {};
    std::array<std::atomic<juce::uint32>, qv::kMaxAutomationTypes> automationDelivered {};
    juce::CriticalSection midiLearnLock;
    juce::MidiMessage midiLearnMessage;

    // Modules: A stomps, A amps, A effects, B stomps, B amps, B effects.
    std::array<ModuleList, 6> subChains;
    std::array<ModuleList, 2> activeModules;
    bool subChainEnabled[6] { true, true, true, true, true, true };
    bool hasChainInputModule = false;
    jcModule* captureModule = nullptr;
    struct RememberedCab
    {
        const jcModule* requester = nullptr;
        juce::ValueTree state;
    };
    RememberedCab rememberedCab[2]; // types 2 and 3

    // Buffers.
    jbuffer<float> inputBuffers[2];
    // The block's two channels: the host's memory when it processes in
    // place, else inputBuffers.
    float* blockIo[2] { nullptr, nullptr };
    channelbuffers mainBuffers;
    channelbuffers chainBBuffers;
    channelbuffers branchSourceBuffers;
    // A fading module's input, mixed with what it makes.
    channelbuffers enableFadeDry;
    channelbuffers branchBuffers[5];
    channelbuffers chainInputBuffers;
    int bufferCapacity = 0; // what ensureBufferSizes grew the owned sets to

    // Block state.
    int routingMode = 0;
    std::atomic<float> sampleRate { -1.0f };
    int lastBlockSize = 0;
    std::atomic<int> maximumBlockSize { 0 };
    float levelDecay = 1.0f;
    linearramp inputGain, outputGain;
    float converterLevel = 0.0f, inputLevel = 0.0f, inputLevelUnsmoothed = 0.0f, outputLevel = 0.0f;
    int inputLearnSamples = 0, outputLearnSamples = 0;
    // The current "inputadjustdb" and "outputadjustdb", kept beside the tree
    // for the learning on the audio thread; a learned value reaches the tree
    // through the parameter thread.
    float inputAdjustDb = 0.0f, outputAdjustDb = 0.0f;
    std::atomic<bool> learnedAdjustPending { false };
    // An input sample was held at qv::kInputBound (set by the audio thread);
    // the player is told the first time only.
    std::atomic<bool> inputHeldPending { false };
    bool inputHeldTold = false;
    float inputLearnPeak = 0.0f, outputLearnPeak = 0.0f;
    outputstage outputStage;
    // Meets the ceiling with the auditioned sample added (under auditionLock
    // outside the audio thread).
    outputlimiter auditionLimiter;
    std::unique_ptr<qv::auditionplayer> auditionPlayer;
    // A replaced or stopped player waits here until a block or an edit frees
    // it, so the audio thread never frees memory.
    std::unique_ptr<qv::auditionplayer> retiredAudition;
    // Guards the two pointers: the audio thread only tries it, so a block
    // that meets a swap skips the sample rather than wait.
    juce::SpinLock auditionLock;
    float auditionGainDb = 0.0f;
    std::atomic<float> auditionGain { 1.0f }; // busy blocks read it without the processing lock

    // CPU load: a fixed ring the audio thread writes without waiting.
    static constexpr int kCpuLoadCapacity = 1024;
    std::array<std::atomic<float>, kCpuLoadCapacity> cpuLoad {};
    std::atomic<int> cpuLoadWrite { 0 };
    int cpuLoadRead = 0;
    juce::uint64 previousStartTicks = 0, previousEndTicks = 0;

    // Fixed stages.
    noisegate gate;
    chaindelay chainDelay[2];
    outputfilterbank outputFilters;
    bool monoize = false;
    float chainWeight[2] { 0.5f, 0.5f };
    bool chainBInvert = false;
    float chainPan[2] { 0.5f, 0.5f };
    float panGain[2][2] { { 1.0f, 1.0f }, { 1.0f, 1.0f } };
    float pickupFactor = 1.0f;
    bool pickupEnabled = false;

    // The master compressor on the summed output; prepared from the six
    // compression_ settings at every prepare, its setters and reads under
    // the processing lock.
    simpleOptoCompressor compressor;

    // The global reverb circuit, when its type is registered.
    std::unique_ptr<II_circuit> globalReverb;
    bool reverbEnabled = false;
    float reverbMix = 0.0f;

    // The profile matchers and their stages' state. The flags are read by
    // the audio thread; the matchers' players change only under the busy
    // counter or the processing lock.
    std::unique_ptr<frequencymatcher> outputMatcher;
    std::unique_ptr<frequencymatcher> inputMatcher;
    std::atomic<bool> outputProfiling { false };
    std::atomic<bool> inputProfiling { false };
    // What the end of a run does: offer the profile browser (output run),
    // describe the new input profile (input run).
    std::atomic<bool> offerBrowserWhenDone { false };
    std::atomic<bool> describeWhenDone { false };
    juce::String recentUserProfileDescription; // under settingsLock
    float profileBands[7] {}; // IM_LOW IM_MID IM_HIGH IM_LPF OM_LOW OM_MID OM_HIGH
    float profileAmount[2] { 1.0f, 1.0f }; // output, input
    profilebandfilters profileFilters;

    // Tuner: reference and tuning text (the text is only stored), then the
    // detection state (enginetuner.cpp).
    double tunerReference = 440.0;
    juce::String tunerStandard { "Standard: E2 A2 D3 G3 B3 E4" };
    qv::tunerstate tuner;

    // Settings and preset identity.
    juce::ValueTree settings { "preset" };
    std::atomic<int> changeCounter { 0 };
    std::atomic<bool> presetModified { false };
    std::atomic<bool> composing { false };
    juce::String presetTitle;
    bool presetKnown = false;

    // The editor. Circuits on any thread reach its request list through the
    // forwarder, which takes editorLock; the editor attaches and detaches
    // under it, so a forwarded call never meets a half-destroyed editor.
    class EditorForwarder;
    friend class EditorForwarder;
    juce::CriticalSection editorLock;
    jcEditorHooks* attachedEditor = nullptr;
    std::atomic<bool> editorAttached { false };
    std::unique_ptr<jcEditorServices> editorForwarder;
    juce::Component::SafePointer<juce::Component> editorHolder;
    std::unique_ptr<jSimpleArchive> resourceArchive;
    juce::CriticalSection resourceArchiveLock;

    // Modules taken out of the chains on another thread while views may
    // exist are deleted on the message thread, where their views live.
    class DeferredDeleter;
    std::unique_ptr<DeferredDeleter> deferredDeleter;
    void deleteModuleObject (jcModule* module);
    void finishModuleDeletion (jcModule* module);
    void initialiseEditorLink();
    // Rebuilds the editor's views now, or deferred by a moment; from another
    // thread always deferred to the message thread. Nothing without an editor.
    void refreshEditorViews (bool deferred);
    static bool onTheMessageThread();
    // The editor's window as a picture for a saved preset; empty without one.
    juce::Image snapshotEditor();
    void shutDownEditorLink();

    // Set at construction from the product the process runs as.
    bool clonePlayerLayout = false;

    // Notifications.
    std::vector<qv::EngineNotification> notifications;
    std::function<void (const qv::EngineNotification&)> notificationSink;
};

namespace qv
{
// 0 to 3 for the four cabinet modules that follow an amplifier, -1 for any
// other module.
int cabinetTypeOfUuid (const juce::String& uuid);
} // namespace qv

// settings: the program's level conversions, 8.656 dB per neper (not
// 20 / ln 10); the lowest float stands for minus infinity.
float gainToDecibels (float x);
float decibelsToGain (float dB);
