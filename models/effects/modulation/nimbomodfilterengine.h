#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The swept filter of the modulated filter and the auto-wah: a four-stage
// ladder with saturating resonance feedback, run at twice the host rate
// (halved down to 192 or 176.4 kHz), whose coefficient is swept either by an
// LFO or by the input's envelope. Five responses are taken from the ladder
// and a change of response crossfades over 20000 host samples. The sweep is
// computed every 32 samples and ramped linearly in between.

// The responses a ladder gives, by "iMode".
enum class NimboFilterMode : uint8_t
{
    lowpass4 = 0,
    lowpass3 = 1,
    lowpass2 = 2,
    bandpass = 3,
    highpass2 = 4,
};

inline constexpr uint8_t nimboFilterModeCount = 5;

// A crossfade position that walks towards its target in steps of a fixed
// share of the distance it started from, so a fade takes the same time
// whatever its length.
struct FxLinearRamp
{
    float target = 1.0f;
    float current = 1.0f;
    bool active = true;
    float step = 0.0f;
    float goal = 0.0f;
    bool running = false;
};

inline bool fxEntryChanged (FxLinearRamp& ramp) noexcept
{
    ramp.active = std::abs (ramp.target - ramp.current) > fxEpsilon<float>;
    return ramp.active;
}

template <typename T>
struct NimboModFilterSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxLfoSettings lfo;
    FxAttackReleaseSettings<T> envelope;
    FxLinearRamp modeFade;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> frequency { T (20000) }; // Hz
    FxSmoothedValue<T> resonance;               // 0..1
    FxSmoothedValue<T> fatness;                 // 0..1
    FxSmoothedValue<T> gain { T (1) };          // linear
    FxTrackedValue<T> lfoRate { T (0.25) };     // Hz
    FxSmoothedValue<T> depth { T (0.7) };       // 0..1
    FxSmoothedValue<T> mix;                     // wet share 0..1
    FxTrackedValue<uint8_t> mode { 2, 2 };      // NimboFilterMode
    FxTrackedValue<uint8_t> envelopeMode;       // non-zero: the envelope sweeps

    // The change test of the control tick; the envelope mode is set once by
    // the model and never tested.
    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, frequency, resonance, fatness, gain, lfoRate, depth, mix, mode, modeFade);
    }
};

template <typename T>
class NimboModFilterChannel
{
public:
    // Applies the flagged settings: control interval 1 at construction, 4 at
    // the control ticks. A new rate rebuilds converter, filters, oscillator
    // and follower in place, without allocating.
    void update (NimboModFilterSettings<T>& settings, unsigned controlInterval) noexcept;

    // One host sample.
    T process (T x) noexcept
    {
        if (controlCountdown == 0)
        {
            controlCountdown = 32;
            if (envelopeDriven)
                envelopeControl();
            else
                lfoControl();
        }
        --controlCountdown;
        coeff = coeffStep + coeff;
        envelope.process (std::abs (x));
        const T w = resampler.processUnrolled (x, [this] (T u) { return ladderStep (u); });
        const T o = dcBlock.process (w);
        return (o * wet + x * dry) * outputGain;
    }

    // The coefficients, converter, oscillator and derived gains of `other`
    // with cleared signal memories; with itself as the source only the
    // memories are cleared.
    void resetFrom (const NimboModFilterChannel& other) noexcept;

    // Everything back to a new channel's zeros.
    void clear() noexcept { *this = NimboModFilterChannel(); }

    // Read-outs for checks and meters.
    T getCoefficient() const noexcept { return coeff; }
    T getBaseCoefficient() const noexcept { return baseCoeff; }
    T getMaximumCoefficient() const noexcept { return maxCoeff; }
    T getEnvelope() const noexcept { return envelope.level; }
    T getInternalRate() const noexcept { return internalRate; }
    T getFade() const noexcept { return fade; }
    uint8_t getCurrentMode() const noexcept { return currentMode; }
    uint8_t getPreviousMode() const noexcept { return previousMode; }
    const FxLfo<float>& getLfo() const noexcept { return lfo; }
    std::size_t phases() const noexcept { return resampler.phases(); }

    // The base ladder coefficient of a cutoff at a host rate, for a ladder
    // run at `internalRate`.
    static T coefficientFor (T frequency, T hostRate, T internalRate) noexcept;

private:
    T ladderStep (T u) noexcept
    {
        const T g = coeff;
        const T R = resonanceGain;
        const T F = fatnessGain;
        const T t = outputs[0] - u * F;
        T a = std::abs (t + T (0.25)) - std::abs (t - T (0.25));
        a = a - a * a * (a * T (1.3333334));
        const T gw = g < T (0.2) ? g * (T (1) - (T (0.2) - g) * (a * T (2))) : g;
        const T q = (T (0.6) - g) * (T (0.6) - g);
        const T G = gw * ((T (1) - gw) * T (0.8) + T (1));
        const T v = u - ((q * T (3.5) + T (3.02)) * q + T (0.68)) * R * a;

        const T s1 = (v + previousInput - stage1 - stage1) * G + stage1;
        const T s2 = (s1 + stage1 - outputs[2] - outputs[2]) * G + outputs[2];
        const T s3 = (s2 + outputs[2] - outputs[1] - outputs[1]) * G + outputs[1];
        const T s4 = (s3 + outputs[1] - outputs[0] - outputs[0]) * G + outputs[0];
        previousInput = v;
        stage1 = s1;
        outputs[0] = s4;
        outputs[1] = s3;
        outputs[2] = s2;
        outputs[3] = s3 - s1;
        outputs[4] = (v - s1 - s1) + s2;
        return (T (1) - fade) * outputs[previousMode] + fade * outputs[currentMode];
    }

    void lfoControl() noexcept;
    void envelopeControl() noexcept;
    void applyMode (NimboModFilterSettings<T>& s) noexcept;
    void advanceFade (NimboModFilterSettings<T>& s, unsigned interval) noexcept;

    FxResampler<T> resampler;
    FxOnePoleFilter<T> dcBlock;
    FxLfo<float> lfo;
    FxAttackRelease<T> envelope;
    bool envelopeDriven = false;
    T baseCoeff = T (0);
    T resonanceGain = T (0);
    T fatnessGain = T (0);
    T outputGain = T (0);
    T depthGain = T (0);
    T maxCoeff = T (0);
    T wet = T (0);
    T dry = T (0);
    T fade = T (0);
    std::array<T, nimboFilterModeCount> outputs {};
    uint8_t requestedMode = 0;
    uint8_t currentMode = 0;
    uint8_t previousMode = 0;
    uint64_t controlCountdown = 0;
    T previousInput = T (0);
    T stage1 = T (0);
    T coeff = T (0);
    T coeffStep = T (0);
    T hostRate = T (0);
    T internalRate = T (0);
};

extern template class NimboModFilterChannel<float>;
extern template class NimboModFilterChannel<double>;
