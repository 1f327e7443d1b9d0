#pragma once

#include "models/effects/core/fxallpassdelay.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The late reverberation of the NIMBO reverb: four branches of six Schroeder
// allpass sections. The branch ends of the previous sample are mixed by a
// sign matrix (sqrt 2 times an orthogonal one), split into a low and a high
// band by one-pole filters and fed back with three decay gains. The left
// input drives branches 0 and 2 and the left output comes from them; the
// right side uses branches 1 and 3, so a left impulse reaches the right
// output only through the feedback.

struct NimboLateStage
{
    float seconds;
    float gain;
};

// Branch-major: stage s of branch b is entry 6 b + s.
extern const NimboLateStage nimboLateAllpassTable[24];

template <typename T>
struct NimboLateSettings
{
    FxOnePoleSettings<T> lowpassSettings;
    FxOnePoleSettings<T> highpassSettings;
    FxCrossfaderSettings<T> blendSettings;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> size;         // stage-time factor 0.99 size + 0.01
    FxTrackedValue<T> allpassGain;  // scales every tabled stage gain
    FxTrackedValue<T> outputBlend;  // 0 mid taps, 1 branch ends
    FxTrackedValue<T> decay;        // feedback amount
    FxTrackedValue<T> lowDecay;     // 0.5 neutral
    FxTrackedValue<T> lowFrequency; // Hz
    FxTrackedValue<T> highDecay;    // 0.5 neutral
    FxTrackedValue<T> highFrequency; // Hz

    NimboLateSettings() noexcept { init (T (0), T (1), T (1), T (0), T (0.5), T (0.5), T (800), T (0.5), T (3000)); }

    void init (T fs, T sizeValue, T allpass, T blend, T decayValue, T low, T lowHz, T high, T highHz) noexcept
    {
        lowpassSettings = {};
        lowpassSettings.init (T (0), FxOnePoleLowpass, T (1000));
        highpassSettings = {};
        highpassSettings.init (T (0), FxOnePoleLowpass, T (1000));
        blendSettings = {};
        blendSettings.init (T (0), FxMixEqualPower, T (0.5));
        sampleRate = { fs, fs, true };
        size = { sizeValue, sizeValue, true };
        allpassGain = { allpass, allpass, true };
        outputBlend = { blend, blend, true };
        decay = { decayValue, decayValue, true };
        lowDecay = { low, low, true };
        lowFrequency = { lowHz, lowHz, true };
        highDecay = { high, high, true };
        highFrequency = { highHz, highHz, true };
    }
};

template <typename T>
struct NimboLateNetwork
{
    std::array<FxAllpassDelay<T>, 24> stages {};
    std::array<T, 4> midTaps {};
    std::array<T, 4> state {};
    std::array<FxOnePoleFilter<T>, 4> lowpass {};
    std::array<FxOnePoleFilter<T>, 4> highpass {};
    T decayGain = T (0); // g
    T lowGain = T (0);   // c1
    T highGain = T (0);  // c2
    FxCrossfader<T> blend;

    // A stage's line at a rate: round (seconds fs) + 1 samples.
    static uint64_t stageLength (size_t stage, T sampleRate) noexcept;

    // The stage time factor; a size outside 0 .. 1 (NaN: 0) is taken at the
    // nearer end, since longer delays than the table's would leave the
    // stage buffers.
    static T sizeFactor (T size) noexcept;

    // g, c1 and c2 for a decay and the two band adjustments, each taken
    // within 0 .. 1 (NaN: 0): beyond them the loop gain passes 1.
    static void decayGains (T decay, T lowDecay, T highDecay, T& g, T& c1, T& c2) noexcept;

    void reserve (T maxRate);

    // Everything that sounds (lines, mid taps, feedback, filter states) to
    // zero; geometry and coefficients stay.
    void clear() noexcept;

    // Applies what the settings mark: a new rate resizes (within the
    // reserved memory) and clears every line; the other fields move the
    // stage delays, gains, blend and filters of the running network.
    void update (NimboLateSettings<T>& s, unsigned controlInterval) noexcept;

    void process (T pL, T pR, T& outL, T& outR) noexcept;

    // The other's geometry and coefficients with cleared audio state.
    void resetFrom (const NimboLateNetwork& other) noexcept;

private:
    void placeStages (const NimboLateSettings<T>& s) noexcept;
};

extern template struct NimboLateNetwork<float>;
extern template struct NimboLateNetwork<double>;
