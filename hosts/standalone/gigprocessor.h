#pragma once

#include "circuits/framework/genfilter.h"
#include "engine/audioprocessor.h"
#include "engine/enginestages.h"
#include "engine/presetstore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

class jcEngine;

// One engine with the preset it holds. The main slot borrows the processor's
// own engine (ownsEngine false); the gig slots own theirs.
struct jEngineSlot
{
    jEngineSlot() = default;
    ~jEngineSlot();
    jEngineSlot (const jEngineSlot&) = delete;
    jEngineSlot& operator= (const jEngineSlot&) = delete;

    // The audio thread reads it without a lock while the message thread only
    // changes it with the processor suspended.
    std::atomic<jcEngine*> engine { nullptr };
    bool ownsEngine = true;
    juce::Component::SafePointer<juce::Component> editor;
    bool editorOwned = false;
    juce::String presetId;
    juce::String bankId;

    jcEngine* getEngine() const noexcept { return engine.load(); }
    bool hasEngine() const noexcept { return engine.load() != nullptr; }
    // Deletes an editor this slot opened and the engine it owns; the ids are
    // cleared in every case.
    void release();
};

// The standalone program's processor: the main engine, which the editor
// shows, plus eight gig slots of preloaded engines. MIDI Program Change 0..7
// or the gig panel picks the slot that plays; a gig slot's output passes an
// output EQ and a gain ramp (fade-in the first time, fade-out while the
// routing is muted). Slots switch between two blocks, without a cross-fade.
class jAudioProcessorGigEnabled : public jAudioProcessor
{
public:
    static constexpr int numGigSlots = 8;

    // Command ids the main window handles.
    static constexpr int commandRefreshSlots = 42;
    static constexpr int commandPreparePending = 43;
    static constexpr int commandToggleGigMode = 44;

    jAudioProcessorGigEnabled();
    ~jAudioProcessorGigEnabled() override;

    // juce::AudioProcessor ---------------------------------------------------
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using jAudioProcessor::processBlock;
    // No host here: the stored tempo is the tempo.
    float getHostTempo() override;

    // Own operations (message thread) ------------------------------------------
    bool loadSlot (int index, const juce::String& bankId, const juce::String& presetId);
    void clearSlot (int index);
    void selectMainSlot();
    void preparePendingSlot();
    // Empties every slot, loads the file's slots and EQ, selects the main slot.
    // An EQ value past its knob's end plays at that end, with a notice for
    // the player added to notices.
    bool loadGig (const juce::XmlElement& root, juce::StringArray* notices = nullptr);
    // The caller owns the element.
    std::unique_ptr<juce::XmlElement> createGigXml();
    // A file that cannot be read or does not parse as a "gig" leaves the
    // slots as they were and answers false with the reason; one that loads
    // answers true, with problem holding what the player is told of values
    // brought into their knobs' ranges (else empty).
    bool loadGigFile (const juce::File& file, juce::String& problem);
    // Writes createGigXml (UTF-8, line wrap 60), replacing the file in one
    // step; a missing extension becomes ".xml".
    bool saveGigFile (const juce::File& file, juce::String& problem);
    // <shared>/presets/gigs
    static juce::File getDefaultGigFolder();

    void setEqParameter (const juce::String& name, const juce::var& value);
    juce::var getEqParameter (const juce::String& name);

    // Audio thread: Program Change 0..7 of a loaded slot requests that slot.
    void selectSlotsFromMidi (const juce::MidiBuffer& midi);

    // The presets the slots load come from this store (the main engine's as
    // well); not owned. Without one, the process's store.
    void setPresetStore (jcPresetStore* store);
    jcPresetStore* getPresetStore() const noexcept
    {
        return presetStore != nullptr ? presetStore : qv::processPresetStore();
    }

    // The main window: command messages go to it while it exists.
    void setWindow (juce::Component* mainWindow);

    // Busy count: while above 0 the processor is suspended, so the player
    // plays silence and no block runs an engine being replaced.
    void raiseBusyCount();
    void lowerBusyCount();
    int getBusyCount() const;

    struct ScopedBusy
    {
        explicit ScopedBusy (jAudioProcessorGigEnabled& p) : processor (p) { processor.raiseBusyCount(); }
        ~ScopedBusy() { processor.lowerBusyCount(); }
        ScopedBusy (const ScopedBusy&) = delete;
        ScopedBusy& operator= (const ScopedBusy&) = delete;
        jAudioProcessorGigEnabled& processor;
    };

    // The index (0..7) of a gig slot, -1 for the main slot, null or a
    // foreign pointer.
    int indexOfSlot (const jEngineSlot* slot) const noexcept;
    jEngineSlot* getMainSlot() noexcept { return &mainSlot; }
    jEngineSlot* getSlot (int index) noexcept;

    // The gig stage on its own: the three filters, then the ramp, on up to two
    // channels. step is the gain change per sample.
    static void applyGigStage (float* const* channels, int numChannels, int numSamples, genfilter<float>& highShelf,
                               genfilter<float>& peak, genfilter<float>& lowShelf, float* gains, float step,
                               bool fadeOut) noexcept;

    // State the main window and the gig panel use -------------------------------
    std::array<jEngineSlot, numGigSlots> slots;
    std::atomic<jEngineSlot*> requestedSlot { nullptr };
    std::atomic<jEngineSlot*> currentSlot { nullptr };
    juce::Component::SafePointer<juce::Component> window;
    std::atomic<bool> isPlayingGigSlot { false };
    std::atomic<int> pendingPrepareSlot { -1 };

    // The output EQ of the gig slots and its settings.
    genfilter<float> lowShelf, peak, highShelf;
    float m_ls_freq = 60.0f;
    float m_ls_db = 0.0f;
    float m_eq0_freq = 750.0f;
    float m_eq0_db = 0.0f;
    float m_eq0_q = 0.7f;
    float m_hs_freq = 2500.0f;
    float m_hs_db = 0.0f;
    float eqSampleRate = 44100.0f;
    // Per channel, 0..1; audio thread.
    float gain[2] { 0.0f, 0.0f };
    // The gig stage's output meets the engine's ceiling here.
    outputlimiter gigLimiter;

    static constexpr double shelfQ = 0.7;

private:
    // Polls the flag the audio thread raises and posts command 42 to the
    // window on the message thread, so the audio thread neither allocates
    // nor touches a component.
    struct WindowSignal : juce::Timer
    {
        explicit WindowSignal (jAudioProcessorGigEnabled& p) : processor (p) {}
        void timerCallback() override;
        jAudioProcessorGigEnabled& processor;
    };

    void postToWindow (int commandId);
    void designEq();
    double storedSampleRate() const;
    // The steps of loadSlot without its own busy bracket's caller checks.
    bool loadSlotNow (int index, const juce::String& bankId, const juce::String& presetId);
    void emptySlot (int index);
    void syncCurrentSlot() noexcept;

    jEngineSlot mainSlot;
    jcPresetStore* presetStore = nullptr;
    juce::CriticalSection busyLock;
    int busyCount = 0;
    std::atomic<bool> windowRefreshPending { false };
    std::unique_ptr<WindowSignal> windowSignal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (jAudioProcessorGigEnabled)
};
