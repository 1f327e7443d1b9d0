#pragma once

#include "models/effects/core/fxcircuit.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxleveldrivetone.h"
#include "models/effects/core/fxresampler.h"
#include "models/effects/core/fxshaper.h"

// The SD1 overdrive: the input, scaled by 8, passes a 290 Hz high-pass, a
// drive-dependent high-pass (130 to 400 Hz) and a 10 kHz low-pass at the
// host rate, is inverted and raised by the drive gain (+7.4 to +43.1 dB),
// and runs oversampled (4 times at 44.1 and 48 kHz) through two stored
// clipping curves, a 5 Hz high-pass, a 240 Hz low-pass, the tone high shelf
// and a fixed 197.2 Hz low shelf, scaled by 0.4; the level is a linear
// factor on the result.
//
// Parameters, in list order: "fLevel" (0.5, output gain, linear), "fDrive"
// (0.5, through the drive curve to the gain, and the high-pass corner from
// the raw knob), "fTone" (0.5, the shelf's corner, gain and Q from the tone
// table). Level and tone glide over 0.125 s, the drive jumps. The drive is
// held, where it is used, within the span that keeps the high-pass corner
// positive (about -0.23 .. 2.35).
template <typename T>
struct BossSD1Settings : FxLevelDriveToneKnobs<T>
{
    FxTrackedValue<T> levelGain;
    FxOnePoleSettings<T> inputLowpassSettings;
    FxOnePoleSettings<T> driveHighpassSettings;
    FxOnePoleSettings<T> toneLowpassSettings;
    FxBiquadSettings<T> toneShelfSettings;
    FxBiquadSettings<T> bassShelfSettings;
};

template <typename T>
struct BossSD1Channel
{
    using Settings = BossSD1Settings<T>;

    FxResampler<T> resampler;
    FxOnePoleFilter<T> inputHighpass;
    FxOnePoleFilter<T> driveHighpass;
    FxOnePoleFilter<T> inputLowpass;
    FxOnePoleFilter<T> toneLowpass;
    FxBiquad<T> toneShelf;
    FxBiquad<T> bassShelf;
    FxOnePoleFilter<T> dcHighpass;
    FxWaveshaper<T> clipperA; // asymmetric, diode-like
    FxWaveshaper<T> clipperB; // symmetric, hard
    T outputGain = T (0);
    T driveGain = T (0); // -G

    void applySettings (Settings& s, unsigned controlInterval) noexcept;
    T processSample (T x) noexcept;
    T processOversampled (T s) noexcept;
    void resetFrom (const BossSD1Channel& source) noexcept;

    // The drive gain G of a knob position and the high-pass corner of the
    // (held) knob position.
    static T driveGainOf (T drive) noexcept;
    static T driveCornerOf (T drive) noexcept;
    static T heldDrive (T drive) noexcept;
};

template <typename T>
class ZEPH_BOSS_SD1 : public FxLevelDriveToneCore<BossSD1Channel<T>, BossSD1Settings<T>, T>
{
public:
    ZEPH_BOSS_SD1();
};

template <typename T>
using BossSD1_circuit = FxCoreCircuit<ZEPH_BOSS_SD1<T>, T>;

extern template struct BossSD1Channel<float>;
extern template struct BossSD1Channel<double>;
extern template class ZEPH_BOSS_SD1<float>;
extern template class ZEPH_BOSS_SD1<double>;
