#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <array>
#include <cstdint>

// The multistage chorus: a two-pole low-cut sends the lows around the
// chorus; the rest feeds two 55 ms lines read by up to three swept voices
// per side. One LFO, stepped every 32 samples, sets the six taps' targets
// and each tap glides to its own over the next 32 samples. "iVoices"
// chooses the taps' spacing and routing (2 cross-feeds the lines when the
// sweep is a triangle), "iLFOShape" 1 sweeps through a smoothstep.
template <typename T>
struct MultiChorusSettings
{
    FxSmootherCoeffs<T> coeffsA; // 0.125 s
    FxSmootherCoeffs<T> coeffsB; // 0.425 s
    uint64_t fadeLength = 0;     // samples of a shape change's fade
    FxSmoothedValue<T> inputGain; // A
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> rate;
    FxSmoothedValue<T> depthMs;    // B
    FxSmoothedValue<T> mix;        // A
    FxSmoothedValue<T> preDelayMs; // B
    FxTrackedValue<uint8_t> voices;
    FxTrackedValue<T> loCut;
    FxSmoothedValue<T> width; // A
    FxTrackedValue<uint8_t> shape;
    // Held by the engine while a shape change fades: the record then counts
    // as changed, so a shape set back mid-fade is seen.
    bool fading = false;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, rate, depthMs, mix, preDelayMs, voices, loCut, width, inputGain, shape)
               || fading;
    }
};

template <typename T>
struct MultiChorusChannel
{
    struct Tap
    {
        T increment = T (0);
        T delay = T (0);
    };
    enum TapIndex
    {
        v1L,
        v1R,
        v2L,
        v2R,
        v3L,
        v3R
    };

    float phase = 0.0f;
    float increment = 0.0f; // per tap update
    FxDelayLine<T> left, right;
    std::array<Tap, 6> taps {};
    uint32_t tapCountdown = 0;
    T s1L = T (0), s2L = T (0), s1R = T (0), s2R = T (0);
    T extraOffset = T (0); // X
    bool smooth = false;
    T base = T (0);  // B, samples
    T depth = T (0); // D, samples
    uint8_t voices = 0;
    float voiceOffset = 1.0f;
    T inputGain = T (0);
    T k = T (0);
    T dry = T (1), wet = T (0), widthFactor = T (0), secondGain = T (1);
    T fadeGain = T (1), fadeStep = T (0);
    bool fading = false;
    T maxRead = T (0);

    void applySettings (MultiChorusSettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (T& l, T& r) noexcept;

private:
    void updateTaps() noexcept;
    void applyShape (uint8_t shape, T fs) noexcept;
    void stepShapeChange (MultiChorusSettings<T>& s, bool& shapeApplied) noexcept;
};

template <typename T>
class ZEPH_MultiChorus final : public FxSyncedLfoCore<T, MultiChorusChannel<T>, MultiChorusSettings<T>>
{
public:
    ZEPH_MultiChorus();

    void setParameter (const juce::String& name, T value) override;

private:
    using Base = FxSyncedLfoCore<T, MultiChorusChannel<T>, MultiChorusSettings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct MultiChorusChannel<float>;
extern template struct MultiChorusChannel<double>;
extern template class ZEPH_MultiChorus<float>;
extern template class ZEPH_MultiChorus<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using MultiChorusZEPH_circuit = FxCoreCircuit<ZEPH_MultiChorus<float>, T>;
