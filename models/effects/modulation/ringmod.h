#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxsmoothing.h"

// The ring modulator. The input is multiplied by a unipolar carrier (0 .. 1)
// that "fTone" blends from a smooth wave with flat ends to a square, the
// product is smoothed by a one-pole low-pass whose corner rises with the
// same knob (2 kHz + 12 kHz t^2), and "fMix" crossfades it with the input.
// The carrier loop runs oversampled (four times at 44.1 and 48 kHz, twice at
// 88.2 and 96 kHz); the carrier is 2 "fRate" Hz at every rate.
//
// Parameters, in list order: "fRate" (500; its magnitude is used, and the
// carrier kept below the loop's rate), "fMix" (0.5, glides over 0.125 s; used within 0 .. 1),
// "fTone" (0.5, at once; used within 0 .. 1). Stereo input is summed to
// mono and the result written to both sides.
template <typename T>
struct GonkRingmodSettings
{
    FxSmootherCoeffs<T> coeffs;
    FxExpLowpassSettings<T> lowpass;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> rate;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> tone;

    bool recordChanged() noexcept { return fxRecordChanged (sampleRate, rate, mix, tone); }
};

template <typename T>
struct GonkRingmodChannel
{
    FxExpLowpass<T> lowpass;
    T increment = T (0);
    T mix = T (1);
    T phase = T (0);
    T tone = T (1);
    FxResampler<T> resampler;
    T internalRate = T (0);

    void update (GonkRingmodSettings<T>& s, unsigned controlInterval) noexcept;
    T process (T x) noexcept;
    void resetFrom (const GonkRingmodChannel& source) noexcept;

    // The carrier's phase step per loop sample for a rate in Hz: the
    // carrier runs at 2 |rate| Hz, held below the loop's Nyquist rate.
    static T incrementFor (T rate, T loopRate) noexcept;
    // The carrier at a phase in (-1, 1] for a blend in [0, 1].
    static T carrier (T phase, T tone) noexcept;
};

template <typename T>
class ZEPH_GonkRingmod : public DigitalFXCore<T>
{
public:
    ZEPH_GonkRingmod();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    const GonkRingmodChannel<T>& getChannel() const noexcept { return channel; }
    const GonkRingmodSettings<T>& getSettings() const noexcept { return settings; }

private:
    void applyPendingSettings() noexcept;

    GonkRingmodChannel<T> channel;
    GonkRingmodSettings<T> settings;
};

template <typename T>
using GonkRingmod_circuit = FxCoreCircuit<ZEPH_GonkRingmod<T>, T>;

extern template struct GonkRingmodChannel<float>;
extern template struct GonkRingmodChannel<double>;
extern template class ZEPH_GonkRingmod<float>;
extern template class ZEPH_GonkRingmod<double>;
