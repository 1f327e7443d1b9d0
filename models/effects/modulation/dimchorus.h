#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>
#include <vector>

// The dimension chorus: each input is low-passed into its own 12 ms line;
// one slow triangle sweeps the two reads in opposite directions, the two
// delayed signals cross-feed with a small negative share of each other
// through a low and a high shelf, and a width control spreads them over the
// dry input. Four latching buttons (one or two down at a time) and a
// two-way model switch choose one of twenty sweeps.
struct DimChorusSettings
{
    FxSmootherCoeffs<float> coeffs; // 0.125 s
    FxTrackedValue<float> sampleRate;
    FxTrackedValue<bool> model;
    FxTrackedValue<uint8_t> row; // 0 .. 9
    FxBiquadSettings<float> lowShelf;
    FxBiquadSettings<float> highShelf;
    FxSmoothedValue<float> width;
    FxSmoothedValue<float> mix;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, model, row, width, mix); }
};

// One sweep: delays in seconds, the period of a full triangle.
struct DimChorusRow
{
    float minSeconds, maxSeconds, periodSeconds;
};

// [model][row]
extern const DimChorusRow dimChorusRows[2][10];

struct DimChorusChannel
{
    // The applied row.
    float minimum = 0.0f;    // samples
    float maxSeconds = 0.0f; // s
    float depth = 0.0f;      // samples
    float period = 0.0f;     // s
    float rate = 0.0f;
    float increment = 0.0f; // LFO phase per sample

    float phase = 0.0f; // -1 .. 1
    float yA = 0.0f, yB = 0.0f;

    float a = 1.0f, b = 0.0f, dry = 1.0f, wet = 0.0f, p = 1.2f, q = 0.2f, g = 1.0f;

    struct InputLowpass
    {
        float p0 = 0.0f, p1 = 0.0f, p2 = 0.0f, p3 = 0.0f;
        float w = 0.0f;

        float process (float x) noexcept;
        void clear() noexcept { p0 = p1 = p2 = p3 = 0.0f; }
    };
    InputLowpass inLeft, inRight;

    FxBiquad<float> lowLeft, lowRight, highLeft, highRight;
    FxDelayLine<float> lineA, lineB;
    float dA = 0.0f, dB = 0.0f, k = 0.0f;

    // Room for the line at the highest rate a module can run at, so a rate
    // change never allocates.
    void reserve (float fs);
    void update (DimChorusSettings& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (float& left, float& right) noexcept;

    static uint64_t lineLength (float fs) noexcept;
    static float inputCoefficient (float fs) noexcept;

private:
    void applyRow (DimChorusSettings& s) noexcept;
};

template <typename T>
class ZEPH_Dim_Chorus;

template <>
class ZEPH_Dim_Chorus<float> final : public DigitalFXCore<float>
{
public:
    ZEPH_Dim_Chorus();

    void prepare (float newSampleRate) override;
    void reset() override;
    void processMono (float& sample) override;
    void processStereo (float& left, float& right) override;
    void setParameter (const juce::String& name, float value) override;

    bool queryValue (const juce::String& name, float& value) override;
    bool queryIsInteger (const juce::String& name) const override;
    bool rewritesParameters (const juce::String& name) const override;
    void beginReplay() override;
    bool endReplay() override;

    // The combination index of a set of buttons (one or two down), -1 for
    // any other set.
    static int combinationOf (const std::array<int32_t, 4>& states) noexcept;

    const DimChorusChannel& getChannel() const noexcept { return channel; }
    const DimChorusSettings& getSettings() const noexcept { return settings; }
    int32_t buttonState (int button) const noexcept { return states[static_cast<size_t> (button - 1)]; }

private:
    void controlStep() noexcept;
    void button (int index, float value);
    void recomputeRow() noexcept;
    static int buttonIndexOf (const juce::String& name) noexcept;

    DimChorusChannel channel;
    DimChorusSettings settings;
    std::array<int32_t, 4> states {};
    std::array<int32_t, 4> stamps {};
    std::array<bool, 4> pressed {};
    int32_t stampCounter = 0;
    // What a replay collects, applied as one set at its end.
    std::array<int32_t, 4> replayStates {};
    bool collecting = false;
};

// "In" to "Out" through the float core in both precisions.
template <typename T>
using dim_chorus_ZEPH_circuit = FxCoreCircuit<ZEPH_Dim_Chorus<float>, T>;
