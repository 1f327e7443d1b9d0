#pragma once

#include "models/amps/ampsim/ampsimprocess.h"
#include "models/amps/device-brand/brimwaverecords.h"
#include "models/amps/frame/audiofilter.h"
#include "models/amps/frame/digitalampcore.h"
#include "models/amps/frame/smoothedparameter.h"
#include "models/effects/reverb/springreverb.h"

#include <juce_core/juce_core.h>

#include <any>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace kvtPX
{
// One entry of the engine's parameter table: a name, the channel it
// addresses, its default (double, int32, bool, or float for "fTempo") and
// the setter it reaches.
template <typename T>
struct AmpParameterBinding
{
    std::string name;
    uint32_t channel = 0;
    std::any defaultValue;
    std::function<void (T, uint32_t)> setter;
};

// The engine behind every device-brand amplifier: one amp-sim process run a
// sample at a time, then (family 16..18 only) a 180 Hz low shelf following
// the resonance, the built-in spring reverb where the model has it, the
// output level and the smoothed master of the current channel.
//
// Most controls exist per channel: "fMaster" is channel 0, "fMaster_ch1" ..
// "fMaster_ch3" channels 1..3. Every channel's value is kept and the
// amp-sim always holds the current channel's, so a channel switch sends
// only what differs. A multi-channel amplifier is several amp-sim models;
// the channel switch moves the model within its group.
//
// Process is the amp-sim type; checks substitute one that records what it
// is told.
template <typename T, class Process = ampsim::CAmpSimProcessASRTAS>
class BrimwaveAmpEngine : public DigitalAmpCore<T>
{
public:
    static constexpr int kParameterCount = 61;

    BrimwaveAmpEngine();
    BrimwaveAmpEngine (const BrimwaveAmpEngine&) = delete;
    BrimwaveAmpEngine& operator= (const BrimwaveAmpEngine&) = delete;

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryValue (const juce::String& name, T& value) override;

    // Selects the record of `modelId` and publishes its parameters; false
    // (nothing published, the engine stays silent) when no record has it.
    bool setModel (int32_t modelId);

    virtual void setAmpModel (int32_t id);
    virtual void setMaster (T v, uint32_t c);
    virtual void setGain1 (T v, uint32_t c);
    virtual void setGain2 (T v, uint32_t c);
    virtual void setPresence (T v, uint32_t c);
    virtual void setTreble (T v, uint32_t c);
    virtual void setMid (T v, uint32_t c);
    virtual void setMidFrequency (T v, uint32_t c);
    virtual void setBass (T v, uint32_t c);
    virtual void setResonance (T v, uint32_t c);
    virtual void setMidBoostSwitch (T v, uint32_t c);
    virtual void setBottomSwitch (T v, uint32_t c);
    virtual void setBrightSwitch (T v, uint32_t c);
    virtual void setOutputLevelTweak (T v, uint32_t c);
    virtual T applyOutputLevel (T level);
    virtual void setOutputLevelTweakAt (T v, uint32_t index);
    virtual void setTremoloSpeed (T v, uint32_t c);
    virtual void setTremoloDepth (T v, uint32_t c);
    virtual void setTremoloOnOff (T v, uint32_t c);
    virtual void setInputGain (T v, uint32_t c);
    virtual void setOutputGain (T v, uint32_t c);
    virtual void setTremoloSync (T v, uint32_t c);
    virtual void setTremoloSyncIndex (T v, uint32_t c);
    virtual void setTempo (T v, uint32_t c);
    virtual void setReverbMix (T v, uint32_t c);
    virtual void setReverbDecay (T v, uint32_t c);
    virtual void setReverbDamping (T v, uint32_t c);
    virtual void setChannel (T v, uint32_t c);

    // Read-outs for the circuit and for checks.
    const BrimwaveModelRecord& getCurrentModel() const noexcept { return currentModel; }
    bool hasModel() const noexcept { return modelFound; }
    bool isReverbEnabled() const noexcept { return reverbEnabled; }
    uint32_t getChannel() const noexcept { return channel; }
    T getOutputGain() const noexcept { return outputGain; }
    T getChannelGain (uint32_t k) const noexcept { return channelGains[k & 3u]; }
    const AmpParameterBinding<T>& binding (int id) const { return parameterTable[static_cast<size_t> (id)]; }
    const std::vector<BrimwaveModelRecord>& getRecords() const noexcept { return records; }
    Process& getAmpSim() noexcept { return *ampSim; }
    const AudioFilterParameters<T>* getShelfSettings() const noexcept { return shelfParameters.get(); }

    // The per-channel controls, in the order refreshChannel sends them.
    enum Knob
    {
        kGain1,
        kGain2,
        kMaster,
        kPresence,
        kTreble,
        kMid,
        kBass,
        kMidFrequency,
        kResonance,
        kBright,
        kBottom,
        kMidBoost,
        kKnobCount
    };
    T storedValue (Knob k, uint32_t c) const noexcept { return perChannel[k][c & 3u]; }

    // A channel switch for an owner whose processing lock the audio thread
    // tries, in three steps. planChannel, under the lock, copies the plain
    // values the switch reads. prepareChannel, outside it, makes the
    // amp-sim of the model the channel plays as an in-place load would
    // leave it (its curves copied, its filters designed, its glides
    // settled, then the channel's knobs sent); a switch within one model
    // makes none. commitChannel, under the lock again, swaps it in and
    // switches the channel, leaving the replaced amp-sim in `made` to be
    // destroyed after the lock. When the amp-sim's values, rate or model
    // moved between the steps the prepared one is stale: commitChannel then
    // changes nothing and answers false, and the owner plans again.
    struct ChannelSwitch
    {
        // What the prepared amp-sim is made from: the playing amp-sim's
        // parameter block and configuration.
        struct Base
        {
            double inputGain = 0, outputGain = 0, gain1 = 0, gain2 = 0, master = 0, midFrequency = 0, presence = 0,
                   resonance = 0, treble = 0, mid = 0, bass = 0, tremoloSpeed = 0, tremoloDepth = 0;
            bool brightSwitch = false, bottomSwitch = false, midBoostSwitch = false, tremoloOn = false;
            int32_t modelIndex = 0, rate = 44100, blockSize = 1;
            auto fields() const noexcept
            {
                return std::tie (inputGain, outputGain, gain1, gain2, master, midFrequency, presence, resonance,
                                 treble, mid, bass, tremoloSpeed, tremoloDepth, brightSwitch, bottomSwitch,
                                 midBoostSwitch, tremoloOn, modelIndex, rate, blockSize);
            }
        };
        uint32_t channel = 0;
        int32_t model = 0;
        bool loads = false;
        Base base {};
        std::array<T, kKnobCount> knobs {};
    };
    ChannelSwitch planChannel (T v) const noexcept;
    std::unique_ptr<Process> prepareChannel (const ChannelSwitch& plan) const;
    bool commitChannel (T v, const ChannelSwitch& plan, std::unique_ptr<Process>& made);

    // The synced tremolo rate for the current tempo and index.
    T syncedRate() const noexcept;

private:
    void setKnob (Knob k, T v, uint32_t c);
    void sendKnob (Knob k);
    void refreshChannel();
    void resendAll();
    static void resendAllTo (Process& process);
    static void sendKnobTo (Process& process, Knob k, T y);
    uint32_t channelFor (T v) const noexcept;
    int32_t modelFor (uint32_t c) const noexcept;
    typename ChannelSwitch::Base switchBase() const noexcept;
    void applyDefaults();
    void controlUpdate();
    void loadAmpSimModel (int32_t id);
    void applyModelRecord (BrimwaveModelRecord record);
    void publishLevel() noexcept;
    bool hasShelf() const noexcept;

    // Held apart so that a channel switch can make the next model's
    // amp-sim outside the processing lock and swap it in.
    std::unique_ptr<Process> ampSim = std::make_unique<Process>();
    std::array<SmoothedParameter<T>, 4> channelMasterSmoothers {
        SmoothedParameter<T> (T (1)), SmoothedParameter<T> (T (1)), SmoothedParameter<T> (T (1)),
        SmoothedParameter<T> (T (1))
    };
    std::array<T, 4> channelGains { T (1), T (1), T (1), T (1) };
    BrimwaveModelRecord currentModel;
    std::vector<AmpParameterBinding<T>> parameterTable;
    ZEPH_SpringReverb<T> springReverb;
    // The reverb's names, made once: its knobs are set under the processing
    // lock, where building a string from a literal would allocate.
    const juce::String dryWetName { "fDryWet" }, decayName { "fDecay" }, dampingName { "fDampingFreq" };
    bool reverbEnabled = false;
    bool prepared = false;
    bool modelFound = false;
    // Whether the channel switch moves the model within its group.
    bool switchesModels = true;
    std::vector<BrimwaveModelRecord> records;
    T outputGain = T (1);
    bool tremoloSynced = false;
    int32_t tremoloSyncIndex = 0;
    T tremoloSpeed = T (0);
    T tremoloDepth = T (0);
    T tempo = T (120);
    uint32_t channel = 0;
    // gain1, gain2, master, presence, treble, mid, bass, midFrequency,
    // resonance, bright, bottom, mid boost; switches as the number received.
    std::array<std::array<T, 4>, kKnobCount> perChannel {};
    float inputSample = 0.0f;
    float outputSample = 0.0f;
    float* inputPointers[1] { &inputSample };
    float* outputPointers[1] { &outputSample };
    AudioFilter<T> shelfFilter;
    std::shared_ptr<AudioFilterParameters<T>> shelfParameters;
    SmoothedParameter<T> resonanceSmoother { T (0) };
    // The current channel's level as queryValue reports it: written with the
    // channel and the levels, read from any thread.
    std::atomic<double> publishedLevel { 0.0 };
};

template <typename T>
using BrimwaveAmp = BrimwaveAmpEngine<T>;

extern template class BrimwaveAmpEngine<float>;
extern template class BrimwaveAmpEngine<double>;
} // namespace kvtPX

#include "models/amps/device-brand/brimwaveampimpl.h"
