#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"

#include <array>
#include <cstdint>

// The noise gate. The key opens it above the threshold and, once open, every
// sample above the threshold less 6 dB restarts a 50 ms hold; the gain climbs
// linearly to 1 in 1 ms while open and falls by 20 dB per "fRelease" ms
// after the hold, down to -100 dB. What passes is low-passed at a cutoff
// that follows the highest of six high-pass bands (8 kHz down to 250 Hz)
// whose envelope is above the filter threshold (362 Hz when none is), and
// darkened by a two-pole fade filter as the gain falls.
//
// Parameters, in list order: "fThreshold" (-60 dB, used within -120 .. 0),
// "fRelease" (11 ms per 20 dB, used within 0 .. 3000), "fFilterThreshold"
// (-120 dB, turned into a level in single precision as it arrives). Stereo
// input is summed to mono and the result written to both sides.
template <typename T>
struct GateSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> threshold;
    FxTrackedValue<T> release;
    FxTrackedValue<T> attack;
    FxTrackedValue<T> hold;
    FxTrackedValue<T> hysteresis;
    FxTrackedValue<T> floorLevel;
    FxTrackedValue<T> filterThreshold;

    bool recordChanged() noexcept
    {
        return fxRecordChanged (sampleRate, threshold, release, attack, hold, hysteresis, floorLevel, filterThreshold);
    }
};

template <typename T>
struct GateEnvelope
{
    T state = T (0);
    T attack = T (0);
    T release = T (0);
};

template <typename T>
struct GateChannel
{
    static constexpr std::size_t kBands = 6;

    T openLevel = T (0);
    T closeLevel = T (0);
    T level = T (0);
    T floorGain = T (0);
    T attackStep = T (1);
    T releaseFactor = T (0);
    T filterThreshold = T (0);
    T bandThreshold = T (0);
    T sampleRate = T (44100);
    uint64_t holdCounter = 0;
    uint64_t holdSamples = 0;
    T cutoff = T (0);
    T cutoffRate = T (0);
    T gain = T (1);
    T fadeBand = T (0);
    T fadeLow = T (0);
    T fadeCoeff = T (0);
    T fadeCoeffMin = T (0);
    FxOnePoleFilter<T> lowpass;
    std::array<FxBiquad<T>, kBands> bands;
    std::array<GateEnvelope<T>, kBands> envelopes;
    T designedCutoff = T (-1); // the cutoff the lowpass was last designed for

    void applySettings (GateSettings<T>& s, unsigned controlInterval) noexcept;
    T process (T signal, T key) noexcept;
    void resetFrom (const GateChannel& source) noexcept;

    // The band corners (Hz), the cutoffs they select and the fallback.
    static constexpr T kBandCorner[kBands] = { T (8000), T (4000), T (2000), T (1000), T (500), T (250) };
    static constexpr T kBandCutoff[kBands] = { T (22000), T (10000), T (5000), T (2500), T (1250), T (625) };
    static constexpr T kRestingCutoff = T (362);

    static T envelopeStep (T input, GateEnvelope<T>& e) noexcept
    {
        const T a = input < T (0) ? -input : input;
        e.state = (e.state - a) * (e.state < a ? e.attack : e.release) + a;
        return e.state;
    }

private:
    void designLowpass() noexcept;
};

template <typename T>
class ZEPH_GATE : public DigitalFXCore<T>
{
public:
    ZEPH_GATE();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const GateChannel<T>& getChannel() const noexcept { return channel; }
    const GateSettings<T>& getSettings() const noexcept { return settings; }

    // The level of a filter threshold in dB, formed in single precision.
    static T filterLevelOf (T db) noexcept;

private:
    void controlStep() noexcept;

    GateChannel<T> channel;
    GateSettings<T> settings;
};

template <typename T>
using Gate_circuit = FxCoreCircuit<ZEPH_GATE<T>, T>;

extern template struct GateChannel<float>;
extern template struct GateChannel<double>;
extern template class ZEPH_GATE<float>;
extern template class ZEPH_GATE<double>;
