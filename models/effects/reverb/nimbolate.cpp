/*
 * Makes the reverb tail with four parallel chains of allpass sections whose ends feed back into
 * the chain inputs. Settings reach the network through update, which turns them into stage delays,
 * band gains, filter coefficients and blend gains; process reads those and keeps what circulates
 * in state, the delay lines and the filter states. The first update has to carry a marked rate, as
 * that branch sizes the lines and sets up the filters, and reserve goes before it.
 */
#include "models/effects/reverb/nimbolate.h"

#include "models/effects/core/fxsoftceiling.h"

#include <cmath>

namespace
{
// Within 0 .. 1; NaN takes 0.
template <typename T>
T unitRange (T v) noexcept
{
    // Each comparison with NaN is false, so the negated test catches it along with zero and below.
    // Written as v <= 0, NaN would slip through and come out of the last line as 1.
    if (! (v > T (0)))
        return T (0);
    return v < T (1) ? v : T (1);
}

// Writes a band setting of a one-pole record when it differs, flagged for
// its update.
template <typename T>
void writeIfDifferent (FxTrackedValue<T>& entry, T v) noexcept
{
    if (entry.value != v || entry.applied != v)
    {
        entry.value = v;
        entry.changed = true;
    }
}

// The headroom of what the network feeds back into each branch. At the
// longest time a pass keeps 0.99, so a steady guitar piles up in the loop
// well past full scale; what comes round bends towards this instead, where
// the reverb at full mix stays under full scale. The new input joins it
// unbent, and at shorter times what comes round of a guitar at -6 dBFS
// stays (all but) under the knee.
template <typename T>
constexpr FxSoftCeiling<T> kFeedbackHeadroom { T (0.15), T (0.28) };
} // namespace

// {seconds, gain} per stage; within a branch each time is about 1.48 times
// the one before and the gains fall from 0.7 to 0.2.
const NimboLateStage nimboLateAllpassTable[24] = {
    { 0.0101458f, 0.7f }, { 0.0149792f, 0.6f }, { 0.0222708f, 0.5f }, { 0.0326458f, 0.4f }, { 0.0481042f, 0.3f }, { 0.0709792f, 0.2f },
    { 0.0106042f, 0.7f }, { 0.0158542f, 0.6f }, { 0.0233958f, 0.5f }, { 0.0345208f, 0.4f }, { 0.0509792f, 0.3f }, { 0.0751458f, 0.2f },
    { 0.0137292f, 0.7f }, { 0.0202292f, 0.6f }, { 0.0298542f, 0.5f }, { 0.0440208f, 0.4f }, { 0.0649792f, 0.3f }, { 0.0958958f, 0.2f },
    { 0.0153958f, 0.7f }, { 0.0227708f, 0.6f }, { 0.0336042f, 0.5f }, { 0.0496042f, 0.4f }, { 0.0731458f, 0.3f }, { 0.1078958f, 0.2f },
};

// Sized for the full tabled time, not the time scaled by size, so a size change moves the reading
// point and needs no new length. Stage 0 at 48000 Hz: round (486.998) + 1 = 488 samples.
template <typename T>
uint64_t NimboLateNetwork<T>::stageLength (size_t stage, T sampleRate) noexcept
{
    return FxDelaySettings<T>::lengthFor (sampleRate, T (nimboLateAllpassTable[stage].seconds));
}

template <typename T>
T NimboLateNetwork<T>::sizeFactor (T size) noexcept
{
    return T (0.99) * unitRange (size) + T (0.01);
}

template <typename T>
void NimboLateNetwork<T>::decayGains (T decay, T lowDecay, T highDecay, T& g, T& c1, T& c2) noexcept
{
    const T d = unitRange (decay);
    auto band = [d] (T v) {
        v = unitRange (v);
        return v > T (0.5) ? (T (1) - d) * (v - T (0.5)) * T (1.4) : (v - T (0.5)) * T (1.4) * d;
    };
    g = T (0.7) * d;
    c1 = band (lowDecay);
    c2 = band (highDecay);
}

template <typename T>
void NimboLateNetwork<T>::reserve (T maxRate)
{
    for (size_t i = 0; i < stages.size(); ++i)
        stages[i].line.reserve (static_cast<size_t> (stageLength (i, maxRate)));
}

template <typename T>
void NimboLateNetwork<T>::clear() noexcept
{
    for (auto& stage : stages)
        stage.line.resetFrom (stage.line);
    midTaps = {};
    state = {};
    for (size_t b = 0; b < 4; ++b)
    {
        lowpass[b].state = T (0);
        highpass[b].state = T (0);
    }
}

template <typename T>
void NimboLateNetwork<T>::placeStages (const NimboLateSettings<T>& s) noexcept
{
    const T factor = sizeFactor (s.size.applied);
    const T fs = s.sampleRate.applied;
    for (size_t i = 0; i < stages.size(); ++i)
    {
        stages[i].delay = T (nimboLateAllpassTable[i].seconds) * factor * fs;
        stages[i].gain = T (nimboLateAllpassTable[i].gain) * s.allpassGain.applied;
    }
}

template <typename T>
void NimboLateNetwork<T>::update (NimboLateSettings<T>& s, unsigned controlInterval) noexcept
{
    juce::ignoreUnused (controlInterval);
    // One settings record serves four filters: filter 0 is computed from it and the other three
    // take its coefficients, so the branches filter alike. A rate change also clears their states,
    // while a frequency change keeps them and the tail runs on.
    auto copyCoefficients = [] (std::array<FxOnePoleFilter<T>, 4>& filters, bool clearState) {
        for (size_t b = 1; b < 4; ++b)
        {
            filters[b].a1 = filters[0].a1;
            filters[b].b0 = filters[0].b0;
            filters[b].b1 = filters[0].b1;
            if (clearState)
                filters[b].state = T (0);
        }
    };

    if (s.sampleRate.changed)
    {
        for (auto* entry : { &s.sampleRate, &s.size, &s.allpassGain, &s.outputBlend, &s.decay, &s.lowDecay,
                             &s.lowFrequency, &s.highDecay, &s.highFrequency })
            entry->apply();
        const T fs = s.sampleRate.applied;
        for (size_t i = 0; i < stages.size(); ++i)
            stages[i].line.configure (stageLength (i, fs), FxDelayNoInterpolation);
        placeStages (s);

        s.blendSettings.init (fs, FxMixEqualPower, s.outputBlend.applied);
        blend.configure (s.blendSettings);

        s.lowpassSettings.init (fs, FxOnePoleLowpass, s.lowFrequency.applied);
        lowpass[0].state = T (0);
        lowpass[0].updateFromSettings (s.lowpassSettings, 1);
        copyCoefficients (lowpass, true);

        // This turns the record into a highpass; NimboLateSettings starts it as a lowpass and
        // marks the rate, so the first update passes through here.
        s.highpassSettings.init (fs, FxOnePoleHighpass, s.highFrequency.applied);
        highpass[0].state = T (0);
        highpass[0].updateFromSettings (s.highpassSettings, 1);
        copyCoefficients (highpass, true);

        // The three were applied above, yet decayGain, lowGain and highGain are worked out in the
        // decay block below; marking them again makes it run.
        s.decay.changed = s.lowDecay.changed = s.highDecay.changed = true;
    }
    if (s.size.changed || s.allpassGain.changed)
    {
        s.size.apply();
        s.allpassGain.apply();
        // The lines keep their length: a smaller size reads nearer the
        // write index of the same buffers, and the tail goes on.
        placeStages (s);
    }
    if (s.outputBlend.changed)
    {
        s.outputBlend.apply();
        writeIfDifferent (s.blendSettings.mix, s.outputBlend.applied);
        blend.update (s.blendSettings, 1);
    }
    // Both band gains depend on decay as well as on their own setting, so a change of one
    // recomputes all three.
    if (s.decay.changed || s.lowDecay.changed || s.highDecay.changed)
    {
        s.decay.apply();
        s.lowDecay.apply();
        s.highDecay.apply();
        decayGains (s.decay.applied, s.lowDecay.applied, s.highDecay.applied, decayGain, lowGain, highGain);
    }
    if (s.lowFrequency.changed)
    {
        s.lowFrequency.apply();
        writeIfDifferent (s.lowpassSettings.frequency, s.lowFrequency.applied);
        lowpass[0].updateFromSettings (s.lowpassSettings, 1);
        copyCoefficients (lowpass, false);
    }
    if (s.highFrequency.changed)
    {
        s.highFrequency.apply();
        writeIfDifferent (s.highpassSettings.frequency, s.highFrequency.applied);
        highpass[0].updateFromSettings (s.highpassSettings, 1);
        copyCoefficients (highpass, false);
    }
}

template <typename T>
void NimboLateNetwork<T>::process (T pL, T pR, T& outL, T& outR) noexcept
{
    const T y0 = state[0], y1 = state[1], y2 = state[2], y3 = state[3];
    // Each branch end feeds two inputs: y = (1, 0, 0, 0) gives m = (1, 0, 0, 1), which is how
    // branch 0 on the left reaches branch 3 on the right. The squares of m sum to twice those of
    // y.
    const T m[4] = { y0 - y1, y2 - y3, -y2 - y3, y0 + y1 };
    const T in[4] = { pL, pR, pL, pR };
    T u[4];
    for (size_t b = 0; b < 4; ++b)
    {
        const T lp = lowpass[b].process (m[b]);
        const T hp = highpass[b].process (m[b]);
        // Both filters run even when their gains are 0, so their states follow the signal and a
        // later gain change starts from current values. With both band settings at 0.5 the sum is
        // just decayGain * m.
        u[b] = kFeedbackHeadroom<T> (lowGain * lp + decayGain * m[b] + highGain * hp) + in[b];
    }
    for (size_t b = 0; b < 4; ++b)
    {
        FxAllpassDelay<T>* chain = &stages[6 * b];
        T x = u[b];
        chain[0].process (x);
        chain[1].process (x);
        chain[2].process (x);
        midTaps[b] = x;
        chain[3].process (x);
        chain[4].process (x);
        chain[5].process (x);
        u[b] = x;
    }
    // The mid taps are from this sample, but the branch ends are y, from the one before; u has the
    // new ends and is heard a call later.
    outL = blend.dryGain * (midTaps[0] + midTaps[2]) + blend.wetGain * (y0 + y2);
    outR = blend.dryGain * (midTaps[1] + midTaps[3]) + blend.wetGain * (y1 + y3);
    for (size_t b = 0; b < 4; ++b)
        state[b] = u[b];
}

template <typename T>
void NimboLateNetwork<T>::resetFrom (const NimboLateNetwork& other) noexcept
{
    for (size_t i = 0; i < stages.size(); ++i)
    {
        stages[i].line.resetFrom (other.stages[i].line);
        stages[i].delay = other.stages[i].delay;
        stages[i].gain = other.stages[i].gain;
    }
    midTaps = {};
    state = {};
    for (size_t b = 0; b < 4; ++b)
    {
        // The whole filter is copied for its coefficients and its state zeroed after; the other
        // order would bring the old sound back in.
        lowpass[b] = other.lowpass[b];
        highpass[b] = other.highpass[b];
        lowpass[b].state = T (0);
        highpass[b].state = T (0);
    }
    decayGain = other.decayGain;
    lowGain = other.lowGain;
    highGain = other.highGain;
    blend = other.blend;
}

template struct NimboLateNetwork<float>;
template struct NimboLateNetwork<double>;
