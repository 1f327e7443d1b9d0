/*
 * Shapes input samples through high-passes, a drive stage, oversampled clipping and a two-branch
 * tone blend. Parameter calls only store into the settings; applySettings carries pending values
 * into the channel's gains, weights and coefficients, and processSample works from the channel's
 * own members alone. A rate must be applied before the first sample, because until then the drive
 * and level gains are zero and the shaper tables are not assigned.
 */
#include "models/effects/drive/anxiety.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/core/fxvarnumber.h"
#include "models/effects/drive/anxietydefaults.h"
#include "models/effects/drive/anxietyregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
constexpr T kHalfSqrt2 = std::is_same_v<T, float> ? T (0.70710677f) : T (0.7071067811865476);
} // namespace

// The curve's weight c blends two powers of ten, so the gain rises evenly in decibels with c.
// Drive 0.5 gives c = 0.5, exponent 0.15 + 1.55 = 1.7 and a gain of about 50.
template <typename T>
T AnxietyChannel<T>::driveGainOf (T drive) noexcept
{
    const double c = static_cast<double> (anxietyCurves<T>().drive.evaluate (fxClampTo (drive, T (0), T (1))));
    return static_cast<T> (std::pow (10.0, 0.3 * (1.0 - c) + 3.1 * c));
}

// The corner falls as the drive rises: 15923 Hz at 0, about 12377 Hz at 0.5 and 870 Hz at 1,
// before fxHeldCorner is applied.
template <typename T>
T AnxietyChannel<T>::driveCornerOf (T drive, T fs) noexcept
{
    const T d = fxClampTo (drive, T (0), T (1));
    return fxHeldCorner (T (15923) * (T (1) - d * d) + T (870) * d, fs);
}

// The rate step has to come first: it marks level, drive, tone and hiLo as pending, so the steps
// after it refill their gains and weights in the same call.
template <typename T>
void AnxietyChannel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for four times the rate, the
        // shapers run at the host rate rather than falling silent.
        const T r = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = r;
        // Raising moving after the snap makes the level step below run at least once, which is
        // what fills levelGain.
        s.level.snap();
        s.level.moving = true;
        s.drive.snap();
        s.drive.moving = true;
        s.tone.changed = true;
        s.hiLo.changed = true;
        s.highGain.apply();

        resampler = FxResampler<T>();
        fxConfigureResampler (resampler, fs, r);

        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, fxHeldCorner (T (120), fs),
                            s.highGain.applied ? T (4) : T (1));
        fxConfigureOnePole (driveLowpass, s.driveLowpassSettings, fs, FxOnePoleLowpass,
                            driveCornerOf (s.drive.current, fs));
        FxBiquadSettings<T> b;
        b.init (fs, FxBiquadHighpass, fxHeldCorner (T (20), fs), T (0), kHalfSqrt2<T>, T (1));
        highpass20.init (b);
        fxConfigureOnePole (highpass38, fs, FxOnePoleHighpass, fxHeldCorner (T (38.4), fs));
        fxConfigureExpLowpass (darkLowpass, fs, fxHeldCorner (T (510.5), fs), T (1.768));
        b.init (fs, FxBiquadHighShelf, fxHeldCorner (T (125), fs), T (2.05), T (0.5), T (1));
        hiLoShelf.init (b);
        b.init (fs, FxBiquadPeaking, fxHeldCorner (T (3000), fs), T (4), T (0.125), T (1));
        brightPeak.init (b);
        clipper = fxStoredShaperTable<T> (FxWaveshaperKind::knee40);
        saturation = fxStoredShaperTable<T> (FxWaveshaperKind::diode2);
        // Zero differs from any real interval, so the test below rebuilds the smoother
        // coefficients for the new rate.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        levelGain = s.level.current;
    }

    if (s.drive.moving)
    {
        s.drive.tick (s.smootherCoeffs);
        driveGain = driveGainOf (s.drive.current);
        fxWriteApplied (s.driveLowpassSettings.frequency, driveCornerOf (s.drive.current, s.sampleRate.applied));
        driveLowpass.update (s.driveLowpassSettings, controlInterval);
    }

    if (s.tone.changed)
    {
        s.tone.apply();
        toneWeight = anxietyCurves<T>().tone.evaluate (fxClampTo (s.tone.applied, T (0), T (1)));
    }

    if (s.hiLo.changed)
    {
        s.hiLo.apply();
        // On aims the glide at 0, where the shelf has full weight; off aims it at 1, the direct
        // path.
        s.crossfade.set (s.hiLo.applied ? T (0) : T (1));
    }

    if (s.crossfade.moving)
    {
        s.crossfade.tick (s.smootherCoeffs);
        // Cosine and sine weights keep the sum of their squares at 1 during the glide; at x = 0.5
        // both are about 0.707.
        constexpr T halfPi = T (1.5707963267948966);
        const T x = s.crossfade.current;
        shelfWeight = std::cos (x * halfPi);
        directWeight = std::sin (x * halfPi);
    }
}

template <typename T>
T AnxietyChannel<T>::processSample (T x) noexcept
{
    T v = inputHighpass.process (x);
    v = highpass20.process (v);
    v = highpass38.process (v);
    v = driveLowpass.process (v) * driveGain;
    const T y = resampler.processUnrolled (v, [this] (T u) noexcept { return saturation.evaluate (clipper.evaluate (u)); });
    const T dark = darkLowpass.process (y);
    const T bright = brightPeak.process (y);
    // Bright stays the smaller share even at full tone: toneWeight 1 gives t = 0.17, scaling
    // bright by about 0.30 and dark by 0.83.
    const T t = T (0.17) * toneWeight;
    const T h = (T (1.77) * t * bright + (T (1) - t) * dark) * levelGain * T (0.3);
    // The shelf runs every sample so the switch's glide starts from a live state.
    return h * directWeight + hiLoShelf.process (h) * shelfWeight;
}

// Takes over source's gains, weights and tables, then resets the filters. The address test lets a
// channel be reset from itself without a copy.
template <typename T>
void AnxietyChannel<T>::resetFrom (const AnxietyChannel& source) noexcept
{
    if (this != &source)
        *this = source;
    inputHighpass.reset();
    highpass20.reset();
    highpass38.reset();
    driveLowpass.reset();
    brightPeak.reset();
    hiLoShelf.reset();
    darkLowpass.reset();
}

template <typename T>
ZEPH_Anxiety<T>::ZEPH_Anxiety (bool highGain)
{
    const auto& d = anxietyDefaults();
    this->addParameter ("fLevel", d.fLevel);
    this->addParameter ("fDrive", d.fDrive);
    this->addParameter ("fTone", d.fTone);
    this->addParameter ("iHiLo", d.iHiLo);
    auto& s = this->settings;
    s.sampleRate.set (fxNumber<T> (d.nominalSampleRate));
    s.level.startAt (fxNumber<T> (d.fLevel));
    s.drive.startAt (fxNumber<T> (d.fDrive));
    s.tone.set (fxNumber<T> (d.fTone));
    s.hiLo.set (fxNumber<T> (d.iHiLo) != T (0));
    s.highGain = { highGain, highGain, false };
    s.crossfade.startAt (T (0));
    this->start (2);
}

// iHiLo is a switch, so 0.2 or -1 turns it on. Without the finite test a NaN would too, since it
// compares unequal to zero.
template <typename T>
void ZEPH_Anxiety<T>::setParameter (const juce::String& name, T value)
{
    if (name != "iHiLo")
        FxLevelDriveToneCore<AnxietyChannel<T>, AnxietySettings<T>, T>::setParameter (name, value);
    else if (std::isfinite (value))
        this->settings.hiLo.set (value != T (0));
}

// These are the instantiations the header's extern template lines refer to; a further sample type
// would need its own here.
template struct AnxietyChannel<float>;
template struct AnxietyChannel<double>;
template class ZEPH_Anxiety<float>;
template class ZEPH_Anxiety<double>;

void registerFulltoneOCDCircuit()
{
    qv::fx::registerModel<FulltoneOCD_circuit> ("FulltoneOCD_circuit", "Anxiety Lo-Gain Distortion", "ZEPHFXModels",
                                                "Anxiety Lo-Gain Distortion Circuit", "220809");
}

void registerFulltoneOCDV2Circuit()
{
    qv::fx::registerModel<FulltoneOCDV2_circuit> ("FulltoneOCDV2_circuit", "Anxiety Hi-Gain Distortion", "ZEPHFXModels",
                                                  "Anxiety Hi-Gain Distortion Circuit", "220809");
}
