#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/delay/stereoechocore.h"

#include <cstdint>

// The dynamic delay: a stereo echo whose repeats and echo level follow the
// player's level. A peak envelope of the input scales the feedback and the
// echo level, each by a slope and offset from its amount (negative ducks,
// positive swells). One time with a left/right ratio (tempo-synced within
// 1 .. 4000 ms), a band-pass of a high cut and a low cut inside the loop,
// three routings (0: one mono loop fed by the longer tap, 1: two loops,
// 2: two loops with the inputs crossed), width and an equal-sum mix.
//
// "fDelay" (ms, read within the 5 s lines), "fFeedback" (used within 0 .. 1,
// times 0.95), "fRatio", "fWidth" (0 .. 1), "fLowCut", "fHighCut" (Hz),
// "fEnvFbk", "fEnvMix" (-1 .. 1), "fEnvRate" (0 fastest), "fMix" (0 .. 1),
// "iMode", "iSync", "iTails" (no effect), "iSyncIndex", "fTempo".
template <typename T>
struct DynDelaySettings
{
    FxSmootherCoeffs<T> coeffs; // 0.125 s
    FxExpLowpassSettings<T> lowCutFilter;
    FxExpLowpassSettings<T> highCutFilter;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> delayMs; // the one in use (synced or free)
    FxTrackedValue<uint8_t> mode;
    FxTrackedValue<T> feedback;
    FxTrackedValue<T> ratio;
    FxTrackedValue<T> width;
    FxTrackedValue<T> lowCut;
    FxTrackedValue<T> highCut;
    FxTrackedValue<T> envFeedback;
    FxTrackedValue<T> envMix;
    FxTrackedValue<T> envRate;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> leftFeedback;
    FxSmoothedValue<T> rightFeedback;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, delayMs, mode, feedback, ratio, width, lowCut, highCut, envFeedback, envMix,
                                envRate, mix, leftFeedback, rightFeedback);
    }
};

template <typename T>
struct DynDelayEngine
{
    FxExpLowpass<T> highCutL, lowCutL, highCutR, lowCutR;
    FxCrossfadeDelayLine<T> left, right;
    uint8_t mode = 0;
    T cross = T (0);
    T k = T (0); // width factor
    T feedbackSlope = T (0), feedbackOffset = T (1);
    T mixSlope = T (0), mixOffset = T (1);
    T envCoeff = T (0);
    T dry = T (1), wet = T (0);
    T leftGain = T (0), rightGain = T (0);
    uint64_t leftDelay = 0, rightDelay = 0;
    T peak = T (0), env = T (0);

    void applySettings (DynDelaySettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (T& l, T& r) noexcept;

    // The envelope's slope and offset for an amount v.
    static void envelopeLaw (T v, T& slope, T& offset) noexcept;
};

template <typename T>
class ZEPH_DynDelay final : public StereoEchoCore<T, DynDelayEngine<T>, DynDelaySettings<T>>
{
public:
    ZEPH_DynDelay();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

private:
    using Echo = StereoEchoCore<T, DynDelayEngine<T>, DynDelaySettings<T>>;
    using Echo::engine;
    using Echo::settings;
};

extern template struct DynDelayEngine<float>;
extern template struct DynDelayEngine<double>;
extern template class ZEPH_DynDelay<float>;
extern template class ZEPH_DynDelay<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using DynDelayZEPH_circuit = FxCoreCircuit<ZEPH_DynDelay<float>, T>;
