#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>

// The whammy pedal: an expression-pedal position bends the pitch from
// unison to the interval of the kind (up to two octaves up or three down)
// through one time-domain pitch shifter per channel. The output is the
// shifted signal only. The pedal glides over 0.125 s; the kind switches at
// once.
//
// Parameters, in list order: "fPitchShift" (0, the pedal, 0 at the heel,
// 1 at the toe), "fOffset" (0, the fraction of the travel from the heel
// that leaves the pitch unchanged), "iWhammyKind" (7, the low byte of the
// truncated value, by the kind table; every byte outside 1 ... 9 gives two
// octaves up). Both channels are configured alike; each keeps its own
// heads, so a channel never jumps to the other's head while it is heard.
template <typename T>
struct WhammySettings
{
    T span = T (-12);
    FxPitchShifterSettings<T> shifter;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint8_t> kind;
    FxTrackedValue<T> pedal;
    FxTrackedValue<T> offset;
};

template <typename T>
class ZEPH_Whammy : public DigitalFXCore<T>
{
public:
    ZEPH_Whammy();

    void prepare (T newSampleRate) override;
    void reset() override;
    void processMono (T& sample) override;
    void processStereo (T& left, T& right) override;
    void setParameter (const juce::String& name, T value) override;
    bool controlTick() override;
    // The shifters' delay at the heel: only the bent note comes out, so the
    // guitar at unison is what a host lines up.
    int latencySamples() const override;

    // Semitones at full travel of a kind byte.
    static T spanOfKind (uint8_t kind) noexcept;

    // The ratio of a pedal position, an offset and a span, with the pedal
    // used within [0, 1] and the offset within [0, 0.99].
    static T ratioOf (T pedal, T offset, T span) noexcept;

    // Read-outs for tests and benchmarks.
    T getRatio() const noexcept { return settings.shifter.ratio.applied; }
    T getSmoothedPedal() const noexcept { return pedalSmoother.current; }
    const FxPitchShifter<T>& getShifter (int channel) const noexcept { return channels[static_cast<size_t> (channel & 1)]; }

private:
    bool settingsChanged() noexcept;
    void applySettings (int controlInterval);

    std::array<FxPitchShifter<T>, 2> channels;
    WhammySettings<T> settings;
    FxSmootherCoeffs<T> smootherCoeffs;
    FxSmoothedValue<T> pedalSmoother;
};

template <typename T>
using whammyZEPH_circuit = FxCoreCircuit<ZEPH_Whammy<T>, T>;

extern template class ZEPH_Whammy<float>;
extern template class ZEPH_Whammy<double>;
