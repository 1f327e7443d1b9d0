#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

// The stereo all-pass phaser engine: per channel a chain of first-order
// all-pass stages sharing one coefficient, swept by a triangle-like LFO whose
// position is evaluated once per block of 64 samples; inside a block the
// coefficient ramps linearly to the block's target, so the exponential of
// the sweep law runs twice per block, never per sample.
//
// Colour mode 3 selects the six-stage chain with its feedback high-pass and
// its own sweep law; every other mode the four-stage chain with feedback
// around its last two stages. Which mode a model runs is the model's choice
// (its settings record carries it), so several phaser models share this
// engine.

template <typename T>
struct StonePhaserSettings
{
    FxSmootherCoeffs<T> smoothing;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> colourMode;
    FxTrackedValue<T> lfoRate; // Hz
    FxTrackedValue<T> depth;   // nominally 0 .. 1
    FxSmoothedValue<T> feedback; // nominally 0 .. 1
    FxTrackedValue<T> spread;  // 0.5: channels in phase, 0.03: about half a cycle apart
    FxSmoothedValue<T> mix;    // 0 dry .. 1 wet

    // The scan of a control tick, in the order the update depends on.
    bool needsUpdate() noexcept { return fxRecordChanged (sampleRate, lfoRate, depth, feedback, mix, spread, colourMode); }
};

template <typename T>
class StonePhaserEngine
{
public:
    static constexpr uint8_t kSixStageMode = 3;
    static constexpr int32_t kBlockLength = 64;

    // The highest sweep value ω (the coefficient is ω − 1). A first-order
    // all-pass with that coefficient turns by 90 degrees at 0.45 of the
    // rate; above ω = 2 the stage would be unstable, which the sweep law
    // reaches at high depths or low rates.
    static constexpr T kMaxOmega = T (1.7265425280053609);

    // One channel's filter memory and its coefficient ramp.
    struct Channel
    {
        T coef = T (0);
        T coefStep = T (0);
        T feedbackState = T (0);
        T allpassStates[6] {};
        T dcState = T (0);
    };

    // Applies what the record has pending; interval 1 at construction,
    // 4 at the control ticks of processing.
    void update (StonePhaserSettings<T>& settings, unsigned controlInterval) noexcept;

    // One stereo sample through the chain of the engine's colour mode.
    void process (T& left, T& right) noexcept
    {
        if (colourMode == kSixStageMode)
            processSixStage (left, right);
        else
            processFourStage (left, right);
    }

    void processFourStage (T& left, T& right) noexcept;
    void processSixStage (T& left, T& right) noexcept;

    // Clears the phases, coefficient ramps and filter memories; the block
    // position, gains and sweep constants stay.
    void clear() noexcept;

    // Everything zero, as before the first update.
    void zero() noexcept { *this = StonePhaserEngine(); }

    // The sweep position (0 top, 1 bottom) of an LFO phase, by colour mode.
    T sweepPosition (T phase) const noexcept;
    // The coefficient the sweep law gives for a sweep position.
    T coefficientAt (T position) const noexcept;

    // A phase in (−1, 1]: the same value for any input, a bounded cost.
    static T wrapPhase (T phase) noexcept;

    int32_t blockCountdown = 0;
    int32_t blockLength = 0;
    T blockLengthInverse = T (0);
    uint8_t colourMode = 0;
    T feedbackFour = T (0);
    T feedbackSix = T (0);
    T phaseLeft = T (0);
    T dryGain = T (0);
    T wetGain = T (0);
    T phaseStep = T (0);
    T sweepOffset = T (0);
    T sweepScale = T (0);
    T sweepSpan = T (0);
    T spreadTarget = T (0);
    T spreadOffset = T (0);
    Channel left, right;
    T dcCoef = T (0);
    T phaseRight = T (0);

private:
    void startBlock() noexcept;

    static T allpass (T u, T a, T& z) noexcept
    {
        const T y = a * u + z;
        z = u - a * y;
        return y;
    }

    T fourStage (T x, Channel& c) noexcept;
    T sixStage (T x, Channel& c) noexcept;
};

extern template class StonePhaserEngine<float>;
extern template class StonePhaserEngine<double>;
