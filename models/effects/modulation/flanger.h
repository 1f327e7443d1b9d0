#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/core/fxsyncedlfocore.h"

#include <cstdint>

// The stereo flanger: each channel reads a 50 ms line at a delay one
// sawtooth LFO sweeps from the pre-delay to pre-delay + depth (its magnitude
// is a triangle), with a soft-clipped feedback from the read back into the
// line. "fStereo" moves the right sweep up to half a cycle away from the
// left. The wet share drops as the feedback rises.
template <typename T>
struct FlangerSettings
{
    FxSmootherCoeffs<T> coeffsA; // 0.125 s
    FxSmootherCoeffs<T> coeffsB; // 0.425 s
    FxSmoothedValue<T> baseDelay; // samples, glides with B
    FxSmoothedValue<T> stereoOffset; // glides with A
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> rate; // LFO rate in use, Hz
    FxSmoothedValue<T> depthMs; // A
    FxTrackedValue<T> preDelayMs;
    FxSmoothedValue<T> feedback; // B
    FxTrackedValue<T> stereo;

    bool hasPendingChanges() noexcept
    {
        return fxRecordChanged (sampleRate, rate, depthMs, preDelayMs, feedback, stereo, baseDelay, stereoOffset);
    }
};

template <typename T>
struct FlangerChannel
{
    FxDelayLine<T> left, right;
    float phase = 0.0f;
    float increment = 0.0f;
    T yL = T (0), yR = T (0);
    FxResampler<T> shaperL, shaperR;
    T offset = T (0);
    T depth = T (0); // samples
    T base = T (0);  // samples
    T wet = T (0.75), dry = T (0.75);
    T g = T (0);
    // The longest delay a cubic read may take inside the line.
    T maxRead = T (0);

    void applySettings (FlangerSettings<T>& s, uint64_t controlInterval) noexcept;
    void clear() noexcept;
    void process (T& l, T& r) noexcept;

    // The feedback's soft clip at one internal-rate run.
    static T shape (T c) noexcept;
};

template <typename T>
class ZEPH_Flanger final : public FxSyncedLfoCore<T, FlangerChannel<T>, FlangerSettings<T>>
{
public:
    ZEPH_Flanger();

    void setParameter (const juce::String& name, T value) override;

    // Knob 0 .. 1 to milliseconds; outside the table the value passes as ms.
    static float timeTaper (float knob) noexcept;

private:
    using Base = FxSyncedLfoCore<T, FlangerChannel<T>, FlangerSettings<T>>;
    using Base::engine;
    using Base::settings;
    using Base::sync;

    void reserveLines (T fs) override;
};

extern template struct FlangerChannel<float>;
extern template struct FlangerChannel<double>;
extern template class ZEPH_Flanger<float>;
extern template class ZEPH_Flanger<double>;

// "In" to "Out" through the float core in both precisions; the double core
// exists to check the float one against.
template <typename T>
using flangerZEPH_circuit = FxCoreCircuit<ZEPH_Flanger<float>, T>;
