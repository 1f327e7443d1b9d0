#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <cstdint>

// The DOD envelope filter: two input highpasses, then a band-pass whose
// coefficients slide per sample between a low design (45 Hz) and a high one
// (7000 Hz at range 0, 4700 Hz at range 1) as the envelope of a side
// detector opens it, then a peaking cut at 1027 Hz and the output gain.
//
// Parameters, in list order: "fRange" (0.5; 0..1 where used, glides over
// 0.125 s; moves both designs, the cut's depth, the output gain and the
// detector's sensitivity) and "fSensitivity" (0.5; 0..1 where used; the
// corner and gain of the detector's second highpass).
//
// Mono: a stereo pair is averaged, processed once and written to both sides.
template <typename T>
struct DODEnvFilterSettings
{
    FxSmootherCoeffs<T> smoothing;
    FxOnePoleSettings<T> detector1;
    FxOnePoleSettings<T> detector2;
    FxBiquadSettings<T> inputHighpass;
    FxBiquadSettings<T> peakingCut;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> range;
    FxTrackedValue<T> sensitivity;

    bool anyPending() noexcept { return fxRecordChanged (sampleRate, range, sensitivity); }
};

// One band-pass coefficient set: w = v + c1 s1 + c3 s2, y = b0 (w - s2).
template <typename T>
struct DODBandpassSet
{
    T c1 = T (0);
    T c3 = T (0);
    T b0 = T (0);

    static DODBandpassSet blend (const DODBandpassSet& a, const DODBandpassSet& b, T r) noexcept
    {
        return { (T (1) - r) * a.c1 + r * b.c1, (T (1) - r) * a.c3 + r * b.c3, (T (1) - r) * a.b0 + r * b.b0 };
    }
};

template <typename T>
struct DODEnvFilterChannel
{
    FxOnePoleFilter<T> detector1;
    FxOnePoleFilter<T> detector2;
    FxBiquad<T> inputA;
    FxBiquad<T> inputB;
    FxBiquad<T> peakingCut;
    DODBandpassSet<T> inUse;
    DODBandpassSet<T> upperTarget;
    DODBandpassSet<T> lowerInUse;
    DODBandpassSet<T> upperAtRange1, lowerAtRange1, upperAtRange0, lowerAtRange0;
    DODBandpassSet<T> upperSmoothed;
    T attackB0 = T (0), attackA1 = T (0);
    T releaseB0 = T (0), releaseA1 = T (0);
    T outputGain = T (4);
    T rangeFactor = T (0.75);
    T s1 = T (0), s2 = T (0);
    T envelope = T (0);

    void update (DODEnvFilterSettings<T>& s, unsigned controlInterval) noexcept;
    void reset() noexcept;
    T process (T x) noexcept;

    // A band-pass from its two edge constants (pi times the edge in Hz),
    // each edge held below 0.45 of the rate.
    static DODBandpassSet<T> design (T lowerK, T upperK, T scale, T fs) noexcept;
};

template <typename T>
class ZEPH_DOD_EnvFilter final : public DigitalFXCore<T>
{
public:
    ZEPH_DOD_EnvFilter();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const DODEnvFilterChannel<T>& getChannel() const noexcept { return channel; }
    const DODEnvFilterSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applyPendingChanges() noexcept
    {
        if (this->controlTick() && settings.anyPending())
            channel.update (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
    }

    DODEnvFilterChannel<T> channel;
    DODEnvFilterSettings<T> settings;
};

extern template class ZEPH_DOD_EnvFilter<float>;
extern template class ZEPH_DOD_EnvFilter<double>;

template <typename T>
using DODEnvFilter_circuit = FxCoreCircuit<ZEPH_DOD_EnvFilter<T>, T>;
