#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdynamicsdetector.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The 8-bit crusher: a cheap sampler's sound. The driven input is shaped,
// band-limited by two low-pass sections, held for a number of samples, run
// through two more sections of the same design and quantised to 8 bits of
// magnitude, each bit passed, muted, inverted or forced positive. The
// quantisation error is held down by a peak compressor before it is added
// back; a DC blocker, a resonant low-pass and the shaper again follow, and
// the result is mixed with the dry input under a fast expander that closes
// the wet path on quiet passages. Float only; stereo is averaged to mono.
//
// Parameters, in list order: "fDrive" (1.9952624, linear), "fCrushGain" (1,
// linear), "fMix" (1, used within 0 .. 1), "fBitPower" (0.7, used within
// 0 .. 1), "fReSample" (1, used within 0 .. 2: the hold grows with the
// distance from 1, up to 300 samples), "fAntiAlias" (0.5, used within
// 0 .. 1), "fThreshExp" (0.031622775, linear), "fThreshComp" (0.1, linear,
// used from 1e-6 up), "fFreq" (20000 Hz), "fQ" (0.7073, a knob: Q = 0.7073 +
// 9.2927 value), "iBitModePreset" (0; rows 0 .. 10, 11 the custom modes,
// any other value ignored), then per bit n = 1 .. 8 "iBit_n_Mode" (0),
// "iBit_n_Thru" (1), "iBit_n_Mute", "iBit_n_Inv", "iBit_n_Posi" (0; the
// last four are only declared).
//
// A value of "iBit_n_Mode" (0 .. 3) is the custom mode of bit n, and the
// mode in force while the custom modes are selected: stored values and their
// replay set it and never step it. A press of the bit's button arrives as
// the command "iBit_n_Press", which steps the custom mode 0 -> 1 -> 2 -> 3
// -> 0 while the custom modes are selected (and does nothing otherwise);
// reading "iBit_n_Mode" answers the mode in force.
struct CrushGateSettings
{
    FxAttackReleaseSettings<float> envelope;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<float> highThreshold;
    FxTrackedValue<float> lowThreshold;
    FxTrackedValue<float> attackMs;
    FxTrackedValue<float> releaseMs;

    CrushGateSettings() noexcept { init (0.0f); }
    void init (float fs) noexcept;
};

struct CrushGate
{
    float lowThreshold = 0.0f;
    float highThreshold = 0.0f;
    float target = 0.0f;
    float gain = 0.0f;
    FxAttackRelease<float> envelope;
    float smootherState = 0.0f;
    float smootherB0 = 1.0f;
    float smootherA1 = 0.0f;
    bool closed = false;

    void update (CrushGateSettings& s) noexcept;
    // The expander gain for one input sample.
    float process (float x) noexcept;
    void clear() noexcept;
};

struct CrushHoldSettings
{
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint64_t> period { 10, 0, true };
};

struct EightBitCrushSettings
{
    FxSmootherCoeffs<float> coeffs;
    FxTrackedValue<float> driveStageRate;
    FxTrackedValue<float> crushGainStageRate;
    FxBiquadSettings<float> postSettings;
    FxBiquadSettings<float> antiAlias1Settings;
    FxBiquadSettings<float> antiAlias2Settings;
    CrushHoldSettings holdSettings;
    CrushGateSettings gateSettings;
    FxDynamicsDetectorSettings<float> detectorSettings;
    FxTrackedValue<float> sampleRate { 0.0f, 0.0f, true };
    FxSmoothedValue<float> drive { 1.0f, 1.0f, true, 0, 0.0f };
    FxSmoothedValue<float> crushGain { 0.0f, 0.0f, true, 0, 0.0f };
    FxSmoothedValue<float> mix { 1.0f, 1.0f, true, 0, 0.0f };
    FxSmoothedValue<float> freq { 15000.0f, 15000.0f, true, 0, 0.0f };
    FxSmoothedValue<float> q { 0.70710677f, 0.70710677f, true, 0, 0.0f };
    FxSmoothedValue<float> reSample { 1.0f, 1.0f, true, 0, 0.0f };
    FxSmoothedValue<float> antiAlias { 1.0f, 1.0f, true, 0, 0.0f };
    FxTrackedValue<float> threshExp { 1.0f, 0.0f, true };
    FxTrackedValue<float> threshComp { 1.0f, 0.0f, true };
    FxTrackedValue<float> bitPower { 1.0f, 0.0f, true };
    // Bits 8 (weight 1) down to 1 (weight 128).
    std::array<FxTrackedValue<uint8_t>, 8> bitModes {};

    EightBitCrushSettings() noexcept;

    // The test of a control tick, in record order; the first pending entry
    // ends it.
    bool hasPendingChanges() noexcept;
};

struct EightBitCrushChannel
{
    uint8_t keepMask = 0xff;
    uint8_t invertMask = 0;
    uint8_t positiveMask = 0;
    float drive = 1.0f;
    float crushGain = 1.0f;
    int64_t weightNumerator = 50;
    int64_t weightDenominator = 50;
    float mix = 1.0f;
    FxShaperTable<float> shaper;
    FxOnePoleFilter<float> dcBlock;
    FxBiquad<float> post;
    float held = 0.0f;
    uint64_t holdCounter = 0;
    uint64_t holdPeriod = 0;
    FxBiquad<float> antiAlias1;
    FxBiquad<float> antiAlias2;
    FxBiquad<float> reconstruct1;
    FxBiquad<float> reconstruct2;
    CrushGate gate;
    FxDynamicsDetector<float> detector;
    // What the bit treatment adds to the rounded sample, by its sign and the
    // low 8 bits of its magnitude: the integer sum of the treatment of each
    // bit, rebuilt whenever the masks or the bit power change.
    std::array<std::array<int64_t, 256>, 2> bitSums {};
    float sampleRate = 44100.0f;

    void update (EightBitCrushSettings& s, unsigned controlInterval) noexcept;
    float process (float x) noexcept;
    void clearState() noexcept;

    // The bit treatment of a rounded magnitude m of a sample of the given
    // sign, as an integer to add to the rounded sample.
    int64_t bitSum (uint32_t m, bool negative) const noexcept;

    // The hold period of a resample value, and the two anti-alias corners
    // for an anti-alias value at a rate and period.
    static uint64_t holdPeriodOf (float reSample) noexcept;
    static void antiAliasCorners (float antiAlias, float fs, uint64_t period, float& f1, float& f2) noexcept;

private:
    void rebuildBitSums() noexcept;
    void redesignAntiAlias (EightBitCrushSettings& s) noexcept;
};

template <typename T>
class ZEPH_EightBitCrush;

template <>
class ZEPH_EightBitCrush<float> : public DigitalFXCore<float>
{
public:
    ZEPH_EightBitCrush();

    void prepare (float newSampleRate) override;
    void reset() override;
    void processMono (float& sample) override;
    void processStereo (float& left, float& right) override;
    void setParameter (const juce::String& name, float value) override;
    bool queryValue (const juce::String& name, float& value) override;
    bool queryIsInteger (const juce::String& name) const override;
    bool isCommand (const juce::String& name) const override;

    struct BitModeControl
    {
        juce::String name;      // "iBit_n_Mode"
        juce::String pressName; // "iBit_n_Press"
        int bit = 0;            // n - 1
        int mode = 0;           // the mode in force
        std::array<juce::String, 4> indicatorNames;
    };

    const EightBitCrushChannel& getChannel() const noexcept { return channel; }
    const EightBitCrushSettings& getSettings() const noexcept { return settings; }
    bool isCustom() const noexcept { return custom; }
    int modeOfBit (int n) const noexcept { return controls[static_cast<std::size_t> ((n - 1) & 7)].mode; }

private:
    void controlStep() noexcept;
    void selectBitModePreset (uint32_t index) noexcept;
    void applyBitModes() noexcept;

    EightBitCrushChannel channel;
    EightBitCrushSettings settings;
    int modeMask = 3;
    std::array<BitModeControl, 8> controls;
    std::array<int, 8> customModes {};
    bool custom = false;
};

template <typename T>
using eightBitCrushZEPH_circuit = FxCoreCircuit<ZEPH_EightBitCrush<float>, T>;
