#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>
#include <random>

// The stereo doubler: the signal mixed with a copy of itself whose delay is
// drawn at random every 125 to 250 ms and reached by an equal-power
// crossfade of 125 ms, so that the copy drifts like a second take. Stereo
// input is summed to mono and the same output goes to both sides.
//
// "fIntensity" (0 .. 1, stored as 0.01 + 0.99 x: how the random delays
// spread below the largest; 1 uniform, 0 nearly all close to 0),
// "fSeparation" (the largest delay in ms, used within 1 .. 200: the line
// holds 200 ms; glides over 0.125 s) and "fWidth" (0 dry only .. 1 copy
// only, equal power; glides over 0.125 s).

template <typename T>
struct StereoDoublerSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxCrossfaderSettings<T> transitionMix;
    FxCrossfaderSettings<T> outputMix;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> separation;
    FxTrackedValue<T> intensity;
    FxSmoothedValue<T> width;

    bool hasPendingChanges() noexcept { return fxRecordChanged (sampleRate, separation, intensity, width); }
};

template <typename T>
struct StereoDoublerEngine
{
    FxDelayLine<T> line;
    uint64_t currentDelay = 0;
    FxCrossfader<T> outputGains;
    uint64_t pendingDelay = 0;
    FxCrossfader<T> transitionGains;
    int32_t holdCount = 0;
    int32_t fadeRemaining = 0;
    int32_t fadeLength = 1;
    T maxDelay = T (0);
    T exponent = T (1);

    // Each doubler draws from a generator of its own, seeded when it is built
    // with the run's seed of its precision: doublers running on different
    // threads never share a generator state.
    std::mt19937 random;

    static constexpr T kLineSeconds = T (0.2);
    static constexpr T kMinSeparationMs = T (1);
    static constexpr T kMaxSeparationMs = T (200);

    static size_t lineLength (T fs) noexcept;
    static T usableSeparationMs (T ms) noexcept;

    void reserve (T fs);
    void apply (StereoDoublerSettings<T>& s, unsigned controlInterval) noexcept;
    T process (T x) noexcept;
    void resetSignal() noexcept;

    // A uniform fraction in [0, 1): one draw scaled by 2^-32 in float, two
    // draws as (r1 + r2 2^32) / 2^64 in double.
    T fraction() noexcept;
};

template <typename T>
class ZEPH_StereoDoubler final : public DigitalFXCore<T>
{
public:
    ZEPH_StereoDoubler();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

    const StereoDoublerEngine<T>& getEngine() const noexcept { return engine; }
    StereoDoublerEngine<T>& getEngine() noexcept { return engine; }
    const StereoDoublerSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applyPendingSettings() noexcept
    {
        if (this->controlTick() && settings.hasPendingChanges())
            engine.apply (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    StereoDoublerEngine<T> engine;
    StereoDoublerSettings<T> settings;
};

extern template class ZEPH_StereoDoubler<float>;
extern template class ZEPH_StereoDoubler<double>;

template <typename T>
using StDoubler_circuit = FxCoreCircuit<ZEPH_StereoDoubler<T>, T>;
