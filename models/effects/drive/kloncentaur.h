#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The Klon Centaur overdrive: a clean and a low-passed copy of the input are
// blended with a clipped copy. The input (DC-blocked, times 12) feeds a
// clean branch (two shelves and a drive-dependent gain), a low-passed branch
// and a drive branch: a drive-dependent equaliser, a clipping stage run at
// four times the rate (two stored clipping curves around a shelf pair) and
// two low-passes. Up to half the drive travel only the drive branch sounds;
// above it the blend weight w = 2 drive - 1 brings in the other two and a
// sub-bass cut inside the clipping stage. The sum passes the tone section
// (two high shelves, a fixed bass peak and a tone-dependent gain), a 20 Hz
// high-pass and the level.
//
// Parameters, in list order: "fLevel" (0.5, output gain 0.32 level),
// "fDrive" (0.5), "fTone" (0.5); knob positions, all three glided over
// 0.125 s. The curves hold their end values outside 0 .. 1.
//
// Mono: a stereo pair is averaged, processed once and written to both
// outputs. The second channel engine is kept configured like the first but
// never runs.

template <typename T>
struct KlonCentaurGainSetting
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> gain;
};

template <typename T>
struct KlonCentaurSettings
{
    FxSmootherCoeffs<T> smootherCoeffs;
    FxBiquadSettings<T> driveLowShelfSettings;
    FxBiquadSettings<T> driveShelfSettings;
    FxBiquadSettings<T> drivePeakSettings;
    FxBiquadSettings<T> postLowpassSettings;
    KlonCentaurGainSetting<T> cleanGainSetting;
    FxBiquadSettings<T> blendShelfSettings;
    FxBiquadSettings<T> toneLowSettings;
    FxBiquadSettings<T> toneHighSettings;
    KlonCentaurGainSetting<T> levelSetting;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> oversampling;
    FxSmoothedValue<T> level;
    FxSmoothedValue<T> drive;
    FxSmoothedValue<T> tone;
};

template <typename T>
struct KlonCentaurChannel
{
    FxOnePoleFilter<T> inputHighpass;
    FxBiquad<T> cleanShelf;
    T cleanGain = T (1);
    FxBiquad<T> cleanBassShelf;
    FxBiquad<T> blendShelf;
    FxOnePoleFilter<T> blendLowpass;
    FxResampler<T> resampler;
    FxBiquad<T> driveLowShelf;
    FxShaperTable<T> shaperA;
    FxBiquad<T> driveShelf;
    FxBiquad<T> drivePeak;
    FxBiquad<T> postLowpass;
    FxBiquad<T> kernelShelf;
    FxOnePoleFilter<T> kernelTrebleShelf;
    FxShaperTable<T> shaperB;
    FxOnePoleFilter<T> kernelHighpass;
    FxBiquad<T> outputLowpass;
    FxBiquad<T> toneShelfLow;
    FxBiquad<T> toneShelfHigh;
    FxBiquad<T> bassPeak;
    FxOnePoleFilter<T> outputHighpass;
    T outputGain = T (0);
    T toneGain = T (1);
    T blend = T (0);
    T kernelGain = T (1);
    // The rate of the clipping stage: the host rate times the oversampling
    // factor, halved down to 192 kHz (multiples of 48 kHz) or 176.4 kHz; the
    // host rate itself where the converter has no coefficients for the pair.
    T internalRate = T (0);
    // The 250 Hz shelf's gain is 1 at every drive, where its numerator and
    // denominator coincide; it is then left out of the path.
    bool driveLowShelfTransparent = false;

    void applySettings (KlonCentaurSettings<T>& settings, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T e) noexcept;
    void resetFrom (const KlonCentaurChannel& source) noexcept;

private:
    void configureForRate (KlonCentaurSettings<T>& settings) noexcept;
    void noteDriveLowShelf() noexcept;
    template <std::size_t L>
    T runStage (T e) noexcept;
};

template <typename T>
class ZEPH_Klon_Centaur final : public DigitalFXCore<T>
{
public:
    ZEPH_Klon_Centaur();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    // Read-outs for tests and benchmarks.
    const KlonCentaurChannel<T>& getChannel (int channel) const noexcept { return channels[static_cast<size_t> (channel & 1)]; }
    const KlonCentaurSettings<T>& getSettings() const noexcept { return settings; }

private:
    void refreshSettings() noexcept;

    std::array<KlonCentaurChannel<T>, 2> channels;
    KlonCentaurSettings<T> settings;
};

template <typename T>
using KlonCentaur_circuit = FxCoreCircuit<ZEPH_Klon_Centaur<T>, T>;

extern template struct KlonCentaurChannel<float>;
extern template struct KlonCentaurChannel<double>;
extern template class ZEPH_Klon_Centaur<float>;
extern template class ZEPH_Klon_Centaur<double>;
