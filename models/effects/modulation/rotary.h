#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstddef>
#include <cstdint>

// A rotating-speaker cabinet. A crossover splits the input into a bass band
// for the drum and a treble band, shaped by a three-pole feedback loop, for
// the horn. Each band runs through a 128-sample ring read at two points
// whose delay follows its rotor's angle (Doppler); the rotor angle also
// scales the band (amplitude modulation). The rotors glide between their
// slow and fast speeds, brake to a stop, or the whole rotor path is
// switched to a static pass-through ("Thru") with a short fade.
//
// Parameters: "fBalance" (-100 only the drum .. +100 only the horn in the
// running modes), "fMix" (wet share 0 .. 1, equal power), "iCabinet" (0 ..
// 11, one of twelve cabinet presets), "iSpeedKind" (switch position 0 or 1)
// and "iMove" (non-zero: the positions mean Slow and Fast; 0: Thru and
// Brake). "iSpeedList_0" and "iSpeedList_1" are the switch's labels, read
// through queryText.

// The speed mode: the switch position, plus 2 while the rotors move.
enum RotarySpeed : uint8_t
{
    RotaryThru = 0,
    RotaryBrake = 1,
    RotarySlow = 2,
    RotaryFast = 3,
};

// One cabinet: input level in tenths of a dB, and per rotor the fast and
// slow speeds (tenths of a revolution per second), the acceleration and
// braking time constants (tenths of a second), the Doppler and the
// amplitude-modulation depths.
struct RotaryCabinetPreset
{
    float inputLevel;
    float hornFast, hornSlow, hornAccel, hornBrake, hornDoppler, hornAM;
    float drumFast, drumSlow, drumAccel, drumBrake, drumDoppler, drumAM;
};

// Presets 1 .. 11 by number; 0 and every number above 11 give preset 0.
const RotaryCabinetPreset& rotaryCabinetPreset (unsigned number) noexcept;

// The rotor's angle curve, 1024 points: one sine cycle 0.5 + 0.5 sin over
// points 0 .. 1022, and 0 at point 1023.
const float* rotaryRotorCurve() noexcept;

// The working copy of one cabinet's values at one rate and mode, handed to
// the channels.
struct RotaryEngineSettings
{
    FxSmootherCoeffs<float> coeffs {};
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> mode;
    FxTrackedValue<float> inputLevel;
    FxSmoothedValue<float> balance;
    FxTrackedValue<float> hornFast, hornSlow, hornAccel, hornBrake, hornDoppler, hornAM;
    FxTrackedValue<float> drumFast, drumSlow, drumAccel, drumBrake, drumDoppler, drumAM;

    // Every field from the preset of `cabinet`, all marked changed.
    void load (unsigned cabinet, float rate, uint8_t speedMode, float balanceValue) noexcept;
};

struct RotarySettings
{
    FxSmootherCoeffs<float> coeffs {};
    uint64_t fadeLength = 0;
    RotaryEngineSettings engine;
    FxCrossfaderSettings<float> crossfader;
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<uint8_t> cabinet;
    FxTrackedValue<uint8_t> speed;
    FxSmoothedValue<float> balance;
    FxSmoothedValue<float> mix;

    RotarySettings() noexcept;

    // At a control tick: whether anything waits to be applied, the first
    // pending entry ending the test.
    bool hasPendingChanges() noexcept;
};

// What a channel computes from the settings; a second channel takes it
// whole from the first.
struct RotaryChannelConfig
{
    float crossCoef = 0.0f, hornLoopCoef = 0.0f, hornLpCoef = 0.0f;
    float invRate = 0.0f, inputGain = 1.0f;
    float hornGain = 0.0f, hornTarget = 0.0f, hornFastSpeed = 0.0f, hornSlowSpeed = 0.0f;
    float hornAccelCoef = 0.0f, hornBrakeCoef = 0.0f;
    int32_t hornDepth = 0;
    float hornAmGain = 0.0f;
    float drumGain = 0.0f, drumTarget = 0.0f, drumFastSpeed = 0.0f, drumSlowSpeed = 0.0f;
    float drumAccelCoef = 0.0f, drumBrakeCoef = 0.0f;
    int32_t drumDepth = 0;
    float drumAmGain = 0.0f;
    FxCrossfader<float> gains; // dry and wet
    bool fading = false;       // a fade step is present
    float fadeStep = 0.0f;     // > 0 fading out, < 0 fading in
};

struct RotaryChannel
{
    static constexpr float secondTapOffset = 0.66796875f; // 171/256 of a revolution
    static constexpr int fracBits = 24;
    static constexpr int32_t fracOne = 1 << 24;
    static constexpr int32_t fracMask = 0xFFFFFF;
    static constexpr float fracScale = 1.0f / 16777216.0f;
    static constexpr std::size_t lineLength = 128;
    static constexpr std::size_t lineMask = 127;
    static constexpr float directShare = 0.25f;
    static constexpr float hornFeedback = 3.1547868f;
    // 63 x 2^25 is the largest delay product that fits 32 bits, and 126
    // samples plus the interpolation neighbour the largest delay the ring
    // holds; the cabinets' Doppler depths reach it at 192 kHz.
    static constexpr int32_t maxDepth = 63;

    FxShaperTable<float> hornTable, drumTable;
    uint64_t tableBuilds = 0; // counts rebuilds, so a copy takes the tables only when they changed
    float hornLine[lineLength] {};
    float drumLine[lineLength] {};
    std::size_t writeIndex = 0;
    float hornPhase = 0.0f, drumPhase = 0.0f;
    float crossState1 = 0.0f, crossState2 = 0.0f;
    float hornState1 = 0.0f, hornState2 = 0.0f, hornState3 = 0.0f, hornOut = 0.0f;
    float hornSpeed = 0.0f, drumSpeed = 0.0f;
    RotaryChannelConfig config;
    float fade = 1.0f;

    // Empties the tables, the rings, the angles, the filter states and the
    // rotor speeds; the fade carries on.
    void clear() noexcept;
    // The signal memories only: rings, angles, filter states; fade 1.
    void resetSignal() noexcept;

    void update (RotarySettings& settings, unsigned controlInterval) noexcept;
    void applyEngineSettings (RotaryEngineSettings& engine, unsigned controlInterval) noexcept;

    // The second channel's share of the first's configuration: everything
    // computed from the settings, not the signal, the rotor speeds or the
    // fade in progress.
    void copyConfiguration (const RotaryChannel& from) noexcept;

    float process (float in0, float in1) noexcept;
    float processFaded (float in0, float in1) noexcept;

private:
    void setEngineMode (RotaryEngineSettings& engine, uint8_t mode) noexcept;
    float tap (const float* line, int32_t depth, int32_t angleValue) const noexcept;
};

template <typename T>
class ZEPH_Rotary final : public DigitalFXCore<T>
{
    static_assert (std::is_same_v<T, float>, "the rotary speaker runs in single precision");

public:
    ZEPH_Rotary();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool queryStaticText (const juce::String& name, const char*& text) override;

    const RotaryChannel& getChannel (int index) const noexcept { return channels[index != 0 ? 1 : 0]; }
    const RotarySettings& getSettings() const noexcept { return settings; }
    bool isMoving() const noexcept { return moveOn; }

private:
    bool updateIfPending() noexcept;
    uint8_t speedMode() const noexcept;

    RotaryChannel channels[2];
    RotarySettings settings;
    bool moveOn = true;
    int32_t speedKind = 0;
    // An update ran since the second channel last took the configuration;
    // it takes it at the next stereo step, so updates made while mono are
    // not lost on the right.
    bool secondStale = false;
};

extern template class ZEPH_Rotary<float>;

template <typename T>
using rotary_ZEPH_circuit = FxCoreCircuit<ZEPH_Rotary<float>, T>;
