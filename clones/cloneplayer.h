#pragma once

#include "circuits/framework/standarddigital.h"
#include "clones/clonelibrary.h"
#include "clones/whmodela.h"
#include "models/amps/frame/smoothedparameter.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvtTG
{
// The knobs of one model slot. The DSP reads `current`; parameter writes set
// targets; the player ticks every control once per sample.
template <typename T>
struct PlayerControls
{
    SmoothedParameter<T> morph { T (0) };
    SmoothedParameter<T> gain { T (0) };
    SmoothedParameter<T> master { T (5) };
    SmoothedParameter<T> bass { T (5) };
    SmoothedParameter<T> middle { T (5) };
    SmoothedParameter<T> treble { T (5) };
    SmoothedParameter<T> presence { T (5) };
    SmoothedParameter<T> chug { T (0) };
    SmoothedParameter<T> sag { T (0) };
    // Switched at the next tick, never glided.
    SmoothedParameter<bool> cabinet { false, false };
    bool cloneHasCab = true;

    void prepare (T sampleRate) noexcept;
    // Every control jumps to the value the clone stores, nothing pending.
    void takeFromModel (const WHModelA<T>& model) noexcept;
};

template <typename T>
struct ModelSlot
{
    PlayerControls<T> controls;
    WHModelA<T> model;
};

// The circuit that plays an amplifier clone: two model slots, so a newly
// chosen clone is read and set up while the other keeps playing, and a swap
// that fades the old model out, stays silent while the new one settles and
// fades it in.
//
// A clone is read into a third, staging slot outside the engine's processing
// lock (reads, resampling and FIR designs take tens of milliseconds, and the
// audio thread holds that lock for whole blocks). Under the lock the staging
// slot only changes places with the idle slot: the audio thread never
// allocates, frees or designs anything, and the slot given up becomes the
// staging slot of the next load. Loads are serialised by `loadMutex`, which
// is always taken before the processing lock, never after it.
template <typename T>
class tonegraft_player : public standard_digital<T>
{
public:
    tonegraft_player (const juce::String& typeName, int suid, juce::ValueTree properties, jSimpleArchive* archive,
                      jcModuleServices* module);
    ~tonegraft_player() override;

    bool setParameter (const juce::String& name, const juce::var& value) override;
    void reset() override;
    juce::var getStoredValue (const juce::String& path) override;
    void declareParameters() override;
    void processMono() override;
    void processStereo() override;

    qv::SampleEntry getKernel (bool mono) override { return this->template standardKernel<tonegraft_player> (mono); }

    // The samples a faded swap stays silent, counted from the sample the
    // fade-out ends in.
    static constexpr int32_t swapWaitSamples = 2048;

    // For tests and benchmarks: the slots as the audio thread sees them.
    // Read only while no load or block runs.
    int32_t getActiveSlot() const noexcept { return activeSlot; }
    int32_t getControlSlot() const noexcept { return controlSlot; }
    const ModelSlot<T>& getSlot (int index) const noexcept { return *slots[index & 1]; }
    T getFadeGain() const noexcept { return fadeGain; }
    T getCompensation() const noexcept { return compensation; }

private:
    enum class ReadResult
    {
        notFound,
        unreadable,
        badModel,
        read
    };

    // Looks the clone up, reads its bytes and its model into the slot,
    // prepared at rate, builds its morph and sets it up; the slot's controls
    // then hold the clone's stored values. Touches nothing of the player but
    // the slot, so it runs outside the processing lock.
    // `problem` gets why the bytes could not be read, when the file says.
    ReadResult readClone (const juce::String& file, ModelSlot<T>& slot, T rate, cloneCacheContents& record,
                          juce::String& problem);
    // `chosen`: the clone was chosen anew, so its problem is told even when
    // it is the one told last.
    void reportReadFailure (ReadResult result, const juce::String& file, const juce::String& problem,
                            bool chosen = false);
    // The record's name, morph flag and cabinet options; under the lock.
    void takeCloneInfo (const cloneCacheContents& record);
    // Skin location and, with showGui, the skin; outside the lock.
    void sendSkin (const cloneCacheContents& record, bool showGui);

    // A faded load for setParameter: true when the clone was read.
    bool loadFaded (bool showGui, PlayerControls<T>& controls);
    // The load without fade of reset, with the audio stopped.
    bool loadAtOnce (PlayerControls<T>& controls);

    void applyControls (bool force) noexcept;
    T crossfadeAndSwap (T x) noexcept;
    void processSample (T x) noexcept;
    void updateCabinetCompensation();
    void publishControls (const PlayerControls<T>& controls, bool repaint, bool withCabinet);
    void snapControlsToParameters();
    void notifyUser (const juce::String& text, bool chosen);
    void forgetProblem();
    juce::String storedCloneFile();

    std::unique_ptr<ModelSlot<T>> slots[2];
    std::unique_ptr<ModelSlot<T>> staging;

    int32_t activeSlot = 0;
    int32_t controlSlot = 0;
    std::atomic<uint8_t> swapRequested { 0 };
    T fadeStep = T (0);
    bool fading = false;
    T fadeGain = T (1);
    int32_t waitCounter = 0;
    bool waiting = false;
    std::atomic<uint8_t> loading { 0 };

    bool canMorph = false;
    bool cloneLoaded = false;
    T compensationTarget = T (1);
    T compensation = T (1);
    juce::String cloneName;
    int32_t enableCabOff = 0;
    int32_t enableRIR = 1;
    int32_t enableCabKnob = 1;

    // The rate reset prepared the slots at; a staging slot read at another
    // rate (a reset ran during the read) is read again.
    std::atomic<double> preparedRate { 0.0 };
    std::mutex loadMutex;

    // The problem told last, so a reset that meets it again stays quiet.
    std::mutex problemLock;
    juce::String lastProblem;
    int problemNumber = 0;
};

extern template class tonegraft_player<float>;
extern template class tonegraft_player<double>;
} // namespace kvtTG
