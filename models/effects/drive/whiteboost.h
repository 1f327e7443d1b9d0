#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsummedcore.h"

// The White Boost. A 12 Hz input high-pass at the host rate; oversampled (4
// times at 44.1 and 48 kHz) a hard-knee clipper with a small offset and a
// 10 Hz high-pass, then two branches summed: a clean one softly limited to
// about +0.16 / -0.24, and a boosted one (+12 to +34 dB with the gain knob)
// clipped softly at about 0.36 inside a loop that makes it a first-order
// low-pass falling from 20 kHz to 3.2 kHz as the gain rises. The sum passes
// a treble high shelf and a bass low shelf; back at the host rate an 8 Hz
// high-pass and the volume, a plain linear gain.
//
// Parameters, in list order: "fGain", "fTreble", "fBass", "fVolume", all
// 0.5 and gliding over 0.125 s. The curves hold their ends past the knob's
// span; the volume is held within [-1, 2] where it is used.
template <typename T>
struct WhiteBoostSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxOnePoleSettings<T> gainStageSettings;
    FxOnePoleSettings<T> trebleShelfSettings;
    FxOnePoleSettings<T> bassShelfSettings;
    FxTrackedValue<T> volumeRate;
    FxTrackedValue<T> volumeLevel;
    FxTrackedValue<T> sampleRate;
    FxSmoothedValue<T> gain;
    FxSmoothedValue<T> treble;
    FxSmoothedValue<T> bass;
    FxSmoothedValue<T> volume;

    // The first pending knob, in list order, ends the test.
    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, gain, treble, bass, volume); }
};

// The feedback filter of the boosted branch: the state is the value fed
// back, `pole` its recursion and `coeff` the clipper output's weight.
template <typename T>
struct WhiteBoostLoop
{
    T state = T (0);
    T coeff = T (0);
    T pole = T (0);
};

template <typename T>
struct WhiteBoostChannel
{
    using Settings = WhiteBoostSettings<T>;

    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> clipHighpass;
    FxOnePoleFilter<T> outputHighpass;
    WhiteBoostLoop<T> loopFilter;
    FxOnePoleFilter<T> gainStage;
    T volume = T (0);
    FxSteppedShaperTable<T> clipper1;
    FxSteppedShaperTable<T> clipper2;
    FxSteppedShaperTable<T> clipper3;
    FxResampler<T> resampler;
    FxOnePoleFilter<T> trebleShelf;
    FxOnePoleFilter<T> bassShelf;
    T internalRate = T (0);

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T y) noexcept;
    void resetFrom (const WhiteBoostChannel& source) noexcept;

private:
    void applyGain (Settings& s, T g, unsigned controlInterval) noexcept;
};

template <typename T>
class ZEPH_WHITE_BOOST : public FxSummedMonoCore<T, WhiteBoostChannel<T>, WhiteBoostSettings<T>>
{
public:
    ZEPH_WHITE_BOOST();

    // Only stores; a non-finite value is dropped.
    void setParameter (const juce::String& name, T value) override;
};

template <typename T>
using WhiteBoost_circuit = FxCoreCircuit<ZEPH_WHITE_BOOST<T>, T>;

extern template struct WhiteBoostChannel<float>;
extern template struct WhiteBoostChannel<double>;
extern template class ZEPH_WHITE_BOOST<float>;
extern template class ZEPH_WHITE_BOOST<double>;
