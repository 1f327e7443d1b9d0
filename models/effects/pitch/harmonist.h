#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The harmonist pedal: one pitch-shifted voice mixed with the dry signal by
// an equal-power crossfade. A mode selects an interval pair; the pedal
// sweeps the interval linearly from the heel interval to the toe interval
// above a dead zone at the heel, and the shifter follows the pedal as it
// glides over 0.125 s. A mode change jumps to its pair at once. Stereo input
// is averaged, processed once and written to both outputs.
//
// Parameters, in list order: "fPitch" (0, the pedal, 0 at the heel, 1 at the
// toe), "fMix" (1, 0 dry only to 1 voice only), "fOffset" (0.5, the fraction
// of the travel from the heel in which the heel interval holds), "iMode" (1,
// the low byte of the truncated value selects the pair; a byte outside
// 0 ... 8 keeps the pair in force).
template <typename T>
struct HarmonistChannel
{
    FxPitchShifter<T> shifter;
    FxCrossfader<T> mixer;
};

template <typename T>
struct HarmonistSettings
{
    T toeInterval = T (0);  // semitones at the toe
    T heelInterval = T (0); // semitones at and below the dead zone
    FxPitchShifterSettings<T> shifter;
    FxCrossfaderSettings<T> mixer;
    FxSmootherCoeffs<T> smootherCoeffs; // of the pedal glide; interval 0 until built
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> mode;
    FxSmoothedValue<T> pitch; // the current value is the pedal position in use
    FxTrackedValue<T> mix;
    FxTrackedValue<T> offset;
};

template <typename T>
class ZEPH_Harmonist : public DigitalFXCore<T>
{
public:
    ZEPH_Harmonist();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;

    static constexpr T kGlideSeconds = T (0.125);
    static constexpr T kMinFrequency = T (60);

    // The heel and toe intervals of a mode; false (and both untouched) for a
    // mode outside the table.
    static bool intervalsOfMode (uint8_t mode, T& heel, T& toe) noexcept;

    // Semitones at a pedal position with a dead zone of `offset`. Both are
    // used within [0, 1], so the remaining travel never vanishes.
    static T semitonesAt (T pedal, T offset, T heel, T toe) noexcept;

    // Read-outs for tests and benchmarks.
    const HarmonistSettings<T>& getSettings() const noexcept { return settings; }
    const HarmonistChannel<T>& getChannel (int channel) const noexcept { return channels[static_cast<size_t> (channel & 1)]; }
    T getRatio() const noexcept { return settings.shifter.ratio.applied; }
    T getSmoothedPedal() const noexcept { return settings.pitch.current; }

private:
    void refreshSettings();
    void applySettings (HarmonistChannel<T>& channel, unsigned controlInterval);

    std::array<HarmonistChannel<T>, 2> channels;
    HarmonistSettings<T> settings;
};

template <typename T>
using Harmony_circuit = FxCoreCircuit<ZEPH_Harmonist<T>, T>;

extern template class ZEPH_Harmonist<float>;
extern template class ZEPH_Harmonist<double>;
