#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/smartharmengine.h"

#include <array>
#include <cstdint>

// The intelligent harmonizer: two voices at chosen intervals above or below
// the played note, each interval corrected note by note to stay in a key and
// scale, with per-voice detune and delay (free or tempo-synced), a level for
// voice 2, a glide on the corrections, a key learn and an equal-power
// dry/wet mix. While both voice delays are 0 the dry path is delayed by the
// 17 ms the voices lag, so the two line up. Stereo input is summed to mono.
//
// Parameters, in list order: "fMix" 0.4, "fPitch2Vol" 0 dB, "fDetune1" and
// "fDetune2" 0.5 (0 .. 1, 0.5 none), "fGlide" 0 (0 .. 1), "fDelay1" and
// "fDelay2" 0 ms, "iKey" 0 with "sKey" "E", "iScale" 0 with "sScale" "Maj",
// "iPitch1" 1 with "sPitch1" "3rd", "iPitch2" 3 with "sPitch2" "5th",
// "iLearn" 0 (a press: learns the key from the note being played),
// "iSync" 0, "iSyncIndex_1" and "iSyncIndex_2" 10, "fTempo" 120. The four
// texts are read-outs of their integer's entry.
template <typename T>
struct SmartHarmSettings
{
    T shift1 = T (4); // semitones
    T shift2 = T (7);
    SmartHarmEngineSettings<T> engine;
    FxCrossfaderSettings<T> mixer;
    FxSmootherCoeffs<T> coeffs;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> scale;
    FxTrackedValue<uint8_t> interval1;
    FxTrackedValue<uint8_t> interval2;
    FxTrackedValue<T> detune1;
    FxTrackedValue<T> detune2;
    FxTrackedValue<uint8_t> key;
    FxSmoothedValue<T> mix;
    FxTrackedValue<T> glide;
    FxTrackedValue<T> delay1; // ms
    FxTrackedValue<T> delay2;
    FxSmoothedValue<T> voice2Level; // linear
    FxTrackedValue<uint8_t> learn;

    bool hasChanges() noexcept
    {
        return fxRecordChanged (sampleRate, scale, interval1, interval2, detune1, detune2, key, mix, glide, delay1,
                                delay2, learn, voice2Level);
    }
};

template <typename T>
class ZEPH_SmartHarm final : public DigitalFXCore<T>
{
public:
    ZEPH_SmartHarm();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryStaticText (const juce::String& name, const char*& text) override;
    bool isCommand (const juce::String& name) const override { return name == "iLearn"; }
    double tailSeconds() const override;
    // The dry path's wait for the voices while neither voice has a delay of
    // its own; with one, the dry guitar plays at once and the voices' lag is
    // their delay.
    int latencySamples() const override;

    // The tables. Scales are twelve membership flags from the key up.
    static constexpr int kKeys = 12;
    static constexpr int kScales = 15;
    static constexpr int kIntervals = 14;
    static const std::array<const char*, kKeys> keyNames;
    static const std::array<const char*, kScales> scaleNames;
    static const std::array<const char*, kIntervals> intervalNames;
    static const std::array<std::array<uint8_t, 12>, kScales> scaleMembers;
    struct Interval
    {
        int shift;   // semitones
        int nominal; // signed interval size the correction reads
        int steps;   // scale degrees between note and voice, minus one
    };
    static const std::array<Interval, kIntervals> intervals;

    // The correction table of a voice with shift s, nominal size n and k
    // steps in a scale: per pitch class above the key, the factor on the
    // head's rate (1, or the one that takes a semitone off the shift).
    static std::array<T, 12> correctionTable (T shift, int nominal, int steps,
                                              const std::array<uint8_t, 12>& members) noexcept;

    // Read-outs for tests and benchmarks.
    const SmartHarmSettings<T>& getSettings() const noexcept { return settings; }
    const SmartHarmEngine<T>& getEngine() const noexcept { return engine; }
    SmartHarmEngine<T>& engineForTests() noexcept { return engine; }
    uint64_t getDryDelay() const noexcept { return dryDelay; }
    uint8_t getLearnedKey() const noexcept { return learnedKey; }
    T getLearnLevel() const noexcept { return learnLevel; }
    T getDryGain() const noexcept { return mixer.dryGain; }
    T getWetGain() const noexcept { return mixer.wetGain; }

    static constexpr T kGlideSeconds = T (0.125);
    static constexpr T kDryCompensationSeconds = T (0.017);
    static constexpr T kLearnGate = T (0.003162);

private:
    void controlStep() noexcept;
    void updateSettings (unsigned controlInterval) noexcept;
    void applyIntervals (bool first, bool second) noexcept;
    void applyDelays() noexcept;
    void learnKey() noexcept;
    T syncedDelay (int32_t index) const noexcept;
    T processChannel (T left, T right) noexcept;
    uint64_t voiceReadDelay (T ms) const noexcept;

    SmartHarmSettings<T> settings;
    std::array<int, 2> nominal { 4, 7 };
    std::array<int, 2> steps { 1, 3 };
    SmartHarmEngine<T> engine;
    FxCrossfader<T> mixer;

    FxCrossfadeDelayLine<T> dryLine;
    FxCrossfadeDelaySettings<T> dryLineSettings;
    uint64_t dryDelay = 1;
    T learnLevel = T (0);
    T learnAttack = T (0), learnRelease = T (0);
    uint8_t learnedKey = 0; // 0 none, else the learned key + 1
    bool learnRequested = false;

    // Display and sync.
    bool syncOn = false;
    int32_t syncIndex1 = 10, syncIndex2 = 10;
    T freeDelay1 = T (0), freeDelay2 = T (0);
    uint8_t shownKey = 0, shownScale = 0, shownInterval1 = 1, shownInterval2 = 3;
    T tempo = T (120);
};

extern template class ZEPH_SmartHarm<float>;
extern template class ZEPH_SmartHarm<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using SmartHarmZEPH_circuit = FxCoreCircuit<ZEPH_SmartHarm<float>, T>;
