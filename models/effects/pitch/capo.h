#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/trackingpitchengine.h"

// The capo pedal: transposes up by 1 to 12 semitones with the capo variant
// of the tracking pitch engine, mixes the shifted and the unshifted signal
// by an equal-power law and applies an output level to the sum. Stereo
// input is averaged and both outputs carry the same signal.
//
// Parameters, in list order: "fMix" (0.5, wet/dry), "fLevel" (1, output
// level 10^(3.3 level - 3)), "fPitchShift" (0, declared and ignored),
// "iCapoKind" (11, the low byte of the truncated value; 0 ... 10 give spans
// of 1 ... 11 semitones, every other byte 12).
template <typename T>
struct FxCapoSettings
{
    FxCapoEngineSettings<T> engineSettings;
    FxCrossfaderSettings<T> mixerSettings;
    FxSmootherCoeffs<T> smoother;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> kind;
    FxTrackedValue<T> pedal;
    FxTrackedValue<T> deadZone;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> level;
};

template <typename T>
class ZEPH_Capo : public DigitalFXCore<T>
{
public:
    ZEPH_Capo();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Semitones of a kind byte.
    static T spanOfKind (uint8_t kind) noexcept { return kind <= 10 ? T (kind + 1) : T (12); }

    // Read-outs for tests and benchmarks.
    const FxCapoPitchEngine<T>& getEngine() const noexcept { return engine; }
    T getLevelGain() const noexcept { return levelGain; }
    T getDryGain() const noexcept { return mixer.dryGain; }
    T getWetGain() const noexcept { return mixer.wetGain; }
    T getSpan() const noexcept { return span; }
    T getRatio() const noexcept { return settings.engineSettings.ratio.applied; }

private:
    bool settingsChanged() noexcept;
    void applySettings (FxCapoSettings<T>& record, int controlInterval);
    T processFrame (T left, T right) noexcept;

    FxCapoPitchEngine<T> engine;
    FxCrossfader<T> mixer;
    T levelGain = T (1);
    T span = T (12);
    FxCapoSettings<T> settings;
    bool pitchPending = false;
};

template <typename T>
using capoZEPH_circuit = FxCoreCircuit<ZEPH_Capo<T>, T>;

extern template class ZEPH_Capo<float>;
extern template class ZEPH_Capo<double>;
