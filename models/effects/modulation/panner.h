#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <cstdint>

// The auto panner: a constant-power pan position sets the two channel
// gains (-3 dB each at the centre), a trapezoid LFO moves the level from
// one channel to the other by depth^2, and one channel may be held back by
// up to 100 ms ("fDelay" in microseconds, the sign picks the channel) through
// a crossfading integer delay. A new rate waits for the LFO to come round
// to the start of a cycle, so the sweep never jumps.
template <typename T>
struct PannerSettings
{
    FxSmootherCoeffs<T> coeffs;
    uint64_t lineLength = 0;
    float rateSwitchPhase = 0.1f;
    FxLfoSettings lfo;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> level;
    FxSmoothedValue<T> pan;
    FxTrackedValue<T> delay; // seconds, signed
    FxTrackedValue<T> rate;  // Hz
    FxSmoothedValue<T> depth;
    FxSmoothedValue<T> shape;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, level, pan, delay, rate, depth, shape); }
};

template <typename T>
struct PannerChannel
{
    T gain = T (0);
    uint64_t delay = 0;
    FxCrossfadeDelayLine<T> line;
};

template <typename T>
struct PannerEngine
{
    FxLfo<float> lfo;
    PannerChannel<T> left, right;
    T depth = T (0);

    void applySettings (PannerSettings<T>& s, uint64_t controlInterval) noexcept;

    // Lines zeroed with both delays at 0 and the LFO at phase 0; gains,
    // channel delays and the fade step stay, so a delayed channel fades back
    // in to its delay.
    void clear() noexcept;

    void process (T& l, T& r) noexcept
    {
        const float v = lfo.tick();
        const T up = T ((v + 1.0f) * 0.5f);
        const T down = T (0.5f - v * 0.5f);
        left.line.store ((T (1) - up * depth) * left.gain * l);
        right.line.store ((T (1) - down * depth) * right.gain * r);
        l = left.line.read (left.delay);
        r = right.line.read (right.delay);
        left.line.advance();
        right.line.advance();
    }
};

template <typename T>
class ZEPH_Panner final : public FxSyncedLfoCore<T, PannerEngine<T>, PannerSettings<T>>
{
public:
    ZEPH_Panner();

    void setParameter (const juce::String& name, T value) override;

    // The longest delay either channel takes, in seconds: one sample short
    // of the line, whatever the knob or a preset asks for.
    static constexpr double kMaxDelaySeconds = 0.099999;

private:
    using Base = FxSyncedLfoCore<T, PannerEngine<T>, PannerSettings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct PannerEngine<float>;
extern template struct PannerEngine<double>;
extern template class ZEPH_Panner<float>;
extern template class ZEPH_Panner<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using pannerZEPH_circuit = FxCoreCircuit<ZEPH_Panner<float>, T>;
