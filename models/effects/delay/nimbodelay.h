#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxdynamicsdetector.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/delay/stereoechocore.h"

#include <array>
#include <cstdint>

// The NIMBO delay: a stereo echo whose repeats colour and limit themselves.
// Each tap passes a resonant peak (Q 0.8, peak gain 1 + 3 r^2), a fast
// compressor and three limiter stages that hold it near 0.5, and a lowpass
// before it is fed back; the input passes the same peak and lowpass on its
// way into the lines, and what is heard passes a low cut. With the ratio
// away from the middle both lines take the longer line's repeat, and the
// longer line's echoes are turned down by up to half.
//
// "fDelay" (ms, read within the 5 s lines), "fRatio", "fFeedback" (used
// within 0 .. 1), "fFeedbackLPF" (Hz, no glide), "fFdbkResFreq" (Hz),
// "fFdbkFilterReso" (0 .. 1), "fWidth" (0 .. 1), "fLowCuth" (Hz), "fMix"
// (0 .. 1), "iSync", "iSyncIndex_1", "iTails" and "fTempo"; "fFdbkComp",
// "fFdbkIn", "fFdbkOut", "fLFODepth", "fLFORate", "iLowCutFB" and
// "iFBClip" are declared for the panels and change nothing.
template <typename T>
struct NimboDelaySettings
{
    FxSmootherCoeffs<T> coeffs; // 0.125 s
    FxExpLowpassSettings<T> lowCutFilter;
    FxExpLowpassSettings<T> repeatFilter;
    FxBiquadSettings<T> resonance;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> delayMs; // the one in use (synced or free)
    FxSmoothedValue<T> feedback;
    FxTrackedValue<T> ratio;
    FxSmoothedValue<T> repeatCorner; // taken at once, never glided
    FxSmoothedValue<T> resonanceFrequency;
    FxSmoothedValue<T> resonanceAmount;
    FxSmoothedValue<T> width;
    FxSmoothedValue<T> lowCut;
    FxSmoothedValue<T> mix;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, delayMs, feedback, ratio, repeatCorner, resonanceFrequency,
                                resonanceAmount, width, lowCut, mix);
    }
};

template <typename T>
struct NimboDelayEngine
{
    struct Limiter
    {
        T level = T (0);
        T coefficient = T (0);
    };

    FxExpLowpass<T> lowCutL, lowCutR, repeatL, repeatR, inputL, inputR;
    FxBiquad<T> resonanceL, resonanceR, inputResonanceL, inputResonanceR;
    std::array<Limiter, 3> limiterL {}, limiterR {};
    FxDynamicsDetector<T> compressorL, compressorR;
    FxCrossfadeDelayLine<T> left, right;
    T k = T (0); // width factor
    T feedback = T (0), dry = T (1), wet = T (0), width = T (0);
    T leftGain = T (1), rightGain = T (1);
    uint64_t leftDelay = 0, rightDelay = 0;
    bool ratioActive = false;

    void applySettings (NimboDelaySettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (T& l, T& r) noexcept;

private:
    void spreadResonance() noexcept;
    T repeat (T tap, FxBiquad<T>& resonance, FxDynamicsDetector<T>& compressor, std::array<Limiter, 3>& limiter,
              FxExpLowpass<T>& lowpass) noexcept;
};

template <typename T>
class ZEPH_NimboDelay final : public StereoEchoCore<T, NimboDelayEngine<T>, NimboDelaySettings<T>>
{
public:
    ZEPH_NimboDelay();

    void setParameter (const juce::String& name, T value) override;
    double tailSeconds() const override;

private:
    using Echo = StereoEchoCore<T, NimboDelayEngine<T>, NimboDelaySettings<T>>;
    using Echo::engine;
    using Echo::settings;
};

extern template struct NimboDelayEngine<float>;
extern template struct NimboDelayEngine<double>;
extern template class ZEPH_NimboDelay<float>;
extern template class ZEPH_NimboDelay<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using NimboDelayZEPH_circuit = FxCoreCircuit<ZEPH_NimboDelay<float>, T>;
