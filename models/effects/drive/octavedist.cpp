/*
 * Turns knob values into filter coefficients and gains, then runs an octave-up fuzz one sample at
 * a time. setParameter only records a change in the settings. applySettings picks it up and writes
 * the channel, whose processSample runs the input stages at the host rate and runSection at the
 * internal rate. The drive block relies on the rate and tables stored by the rate block, so the
 * rate block comes first and marks volume and drive for renewal in the same call.
 */
#include "models/effects/drive/octavedist.h"

#include "circuits/framework/forceinline.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/octavedistregistration.h"
#include "models/effects/drive/octavedisttables.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
template <typename T>
constexpr bool isFloat = std::is_same_v<T, float>;

// The first stage's input gain (+15.5 dB, inverted), the bias lowpass gain
// (+12 dB) and the second stage's gain (+16 dB).
template <typename T>
T stageAGainDb() noexcept
{
    // The two arguments state one gain twice, as a ratio and in decibels: 10^(15.5 / 20) is about
    // 5.9566. The local static is computed once, on the first call.
    static const T value = fxDriveDecibels<T> (5.956622f, 15.5);
    return value;
}
template <typename T>
T biasGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (3.981072f, 12.0);
    return value;
}
template <typename T>
T stageBGainDb() noexcept
{
    static const T value = fxDriveDecibels<T> (6.3095737f, 16.0);
    return value;
}

// The float model's literals, widened in the double model.
template <typename T>
constexpr T kEnvelopeFloor = T (1e-6f);
// Negative, so a sample below the running mean comes out positive.
template <typename T>
constexpr T kFoldGain = T (-0.99f);
template <typename T>
constexpr T kMeanKeep = T (0.997);
// Keep and take add up to one apart from rounding, so a steady input would settle at a mean equal
// to itself.
template <typename T>
constexpr T kMeanTake = isFloat<T> ? T (0.003f) : T (1.0 - 0.997);
} // namespace

template <typename T>
void OctaveDistChannel<T>::applySettings (OctaveDistSettings<T>& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        const T rate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = rate;

        auto& sec = section;
        sec.clipFactor = T (0.01);
        sec.negativeFloor = T (-0.35);
        sec.positiveCeiling = T (0.85);
        sec.positiveGain = T (0.6);
        sec.outputGain = T (0.53);

        // No glide across a rate change; the drive is applied afresh.
        s.volume.snap();
        // Forces the volume block below to run even when the snap leaves nothing to glide, because
        // only that block writes the channel's volume.
        s.volume.moving = true;
        s.drive.applied = s.drive.value;
        // Makes the drive block run in this same call. Without it the two stage lowpasses would
        // stay at the 1 Hz corner they are given further down.
        s.drive.changed = true;

        fxConfigureResampler (resampler, fs, rate);

        // Filters ahead of the converter are designed for fs, those inside the section for rate.
        // Mixing them up would shift a corner by the ratio of the two, a factor of four at 44.1
        // kHz.
        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (5));
        sag.configure (fs);
        sec.cubic.configure (rate, T (2), T (6), biasGainDb<T>());
        fxConfigureOnePole (sec.stageHighpass, rate, FxOnePoleHighpass, T (1));
        fxConfigureOnePole (sec.outHighpass, rate, FxOnePoleHighpass, T (2));
        fxConfigureOnePole (sec.clipHighpass, rate, FxOnePoleHighpass, T (8), T (5));

        s.shelfSettings.init (rate, FxBiquadHighShelf, T (2624), T (1), T (0.7), T (1));
        sec.shelf.init (s.shelfSettings);

        stageALowpass.design (rate, T (1));
        stageBLowpass.design (rate, T (1));

        shaperA = fxStoredShaperTable<T> (FxWaveshaperKind::knee40);
        shaperB = fxStoredShaperTable (FxWaveshaperKind::knee40, T (0.02), -stageBGainDb<T>() / T (0.16), T (0.16));
        // The stepped tables are derived from the shaper tables and are what runSection reads, so
        // they must be rebuilt whenever a shaper table is replaced.
        steppedA = FxSteppedShaperTable<T>::from (shaperA);
        steppedB = FxSteppedShaperTable<T>::from (shaperB);
        sec.stageA.reset();
        sec.stageB.reset();

        sec.envelope = T (0);
        sec.rectifierMean = T (0);
        s.attackMs.apply();
        s.releaseMs.apply();
        sec.attackCoeff = fxAttackReleaseCoefficient (s.attackMs.applied, rate);
        sec.releaseCoeff = fxAttackReleaseCoefficient (s.releaseMs.applied, rate);

        // Zero differs from any real interval, so the test below rebuilds the smoother
        // coefficients for the new rate even if the interval itself has not changed.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.volume.moving)
    {
        s.volume.tick (s.smootherCoeffs);
        s.volumeRate.value = s.volumeRate.applied = s.sampleRate.applied;
        s.volumeGain.value = s.volumeGain.applied = s.volume.current;
        volume = s.volume.current;
    }

    if (s.drive.changed)
    {
        s.drive.apply();
        const T d = s.drive.applied;
        const auto& curves = octaveDistCurves();
        auto& sec = section;
        sec.driveGain = curves.octaveDriveGainCurve.evaluate (d);

        // Both corners depend on the drive and the internal rate, so a change of either has to
        // come through this block.
        stageALowpass.design (internalRate, curves.octaveStageACurve.evaluate (d));
        stageBLowpass.design (internalRate, curves.octaveStageBCurve.evaluate (d));
        s.stageALowpass = stageALowpass.settings;
        s.stageBLowpass = stageBLowpass.settings;

        // The shelf takes its new gain at once: target and current together.
        auto& shelfSettings = s.shelfSettings;
        const T shelfGain = curves.octaveShelfGainCurve.evaluate (d);
        const T shelfLevel = curves.octaveShelfLevelCurve.evaluate (d);
        shelfSettings.gain.target = shelfSettings.gain.current = shelfGain;
        shelfSettings.gain.moving = true;
        shelfSettings.outputGain.value = shelfSettings.outputGain.applied = shelfLevel;
        shelfSettings.outputGain.changed = true;
        sec.shelf.update (shelfSettings, 1);

        // Stage A's gain and its lowpass b0 are folded into one factor applied ahead of the
        // converter, which is why its inputScale is 1 below. It must be renewed with every new
        // corner. The minus sign inverts the signal.
        inputGain = -stageAGainDb<T>() * stageALowpass.b0();
        // The loops add their state: stage A's is p a (its a1 is -p), stage
        // B's the stage output times a1 over its gain.
        sec.stageA.inputScale = T (1);
        sec.stageA.feedback = -stageALowpass.a1();
        sec.stageB.inputScale = stageBLowpass.b0();
        sec.stageB.feedback = stageBLowpass.a1() / stageBGainDb<T>();
        // Comes last because it is handed the stepped table from the rate block and works on a
        // stage whose feedback has just been set.
        sec.stageA.setBias (curves.octaveBiasCurve.evaluate (d), steppedA);
    }
}

namespace
{
// One internal-rate sample of the section, inlined into the converter's
// phase loop.
template <typename T>
QV_ALWAYS_INLINE T runSection (OctaveDistSection<T>& sec, T u, const FxSteppedShaperTable<T>& shaperA,
                              const FxSteppedShaperTable<T>& shaperB) noexcept
{
    const T a = sec.stageA.process (u, shaperA);
    const T k = fxProcessSection (sec.stageHighpass, a) * sec.driveGain;
    // Must run before cubic.feedback is read two lines down, or the bias subtracted there would be
    // one sample old.
    sec.cubic.process (k);
    const T h = sec.stageB.process (k, shaperB);
    const T t = fxProcessSection (sec.outHighpass, h - sec.cubic.feedback);
    sec.lastFront = t;

    // The decisions below are selects, not branches: on a quiet or noisy
    // input they flip from sample to sample.
    const T magnitude = std::abs (t);
    const T follow = magnitude > sec.envelope ? sec.attackCoeff : sec.releaseCoeff;
    // The envelope moves towards the magnitude and keeps the fraction "follow" of the distance.
    // With envelope 0.2, magnitude 0.6 and follow 0.9 it becomes -0.4 * 0.9 + 0.6 = 0.24.
    sec.envelope = (sec.envelope - magnitude) * follow + magnitude;

    // Both sides subtract the threshold, so the negative half-wave comes out
    // pushed further down rather than pulled towards zero.
    const T theta = sec.clipFactor * (sec.envelope + kEnvelopeFloor<T>);
    // With an envelope of 0.5, theta is about 0.005: t = 0.1 gives 0.095, t = -0.1 gives -0.105,
    // and t = 0.003 gives 0. The small floor added to the envelope keeps theta above zero in
    // silence.
    const T clipped = (t > theta || -t > theta) ? t - theta : T (0);
    const T c = fxProcessSection (sec.clipHighpass, clipped);

    // The positive half-wave passes, the negative one is folded upwards
    // around its running mean.
    const T positive = std::min (sec.positiveCeiling, c) * sec.positiveGain;
    const T f = std::max (sec.negativeFloor, c);
    const T mean = kMeanTake<T> * f + kMeanKeep<T> * sec.rectifierMean;
    // For c = -0.2 after a positive sample, the mean becomes 0.003 * -0.2 = -0.0006 and the folded
    // value -0.1994 * -0.99, about 0.197.
    const T folded = (f - mean) * kFoldGain<T>;
    const bool up = c > T (0);
    // A positive sample clears the mean, so each negative half-wave starts its average from zero.
    // A sample of exactly zero counts as negative and keeps it.
    sec.rectifierMean = up ? T (0) : mean;
    const T e = up ? positive : folded;
    // Near the end of a negative half-wave f can rise above its mean, which makes the folded value
    // negative; the floor cuts that off before the shelf.
    return fxProcessSection (sec.shelf, std::max (sec.rectifierFloor, e)) * sec.outputGain;
}
} // namespace

template <typename T>
T OctaveDistChannel<T>::processSample (T x) noexcept
{
    const T x0 = std::clamp (x, T (-0.3), T (0.3));
    const T y = fxProcessSection (inputHighpass, x0);
    // The sag sees the signal before inputGain, so its threshold relates to the clamped input
    // level and does not move with the drive.
    const T u = sag.takeFrom (y) * inputGain;
    const T z = resampler.processUnrolled (u, [this] (T v) noexcept { return runSection (section, v, steppedA, steppedB); });
    return z * volume;
}

template <typename T>
void OctaveDistSection<T>::reset() noexcept
{
    // Clears running state only: the drive gain, envelope coefficients and limits held in this
    // struct keep their values, so no new applySettings is needed for them.
    cubic.reset();
    stageHighpass.reset();
    outHighpass.reset();
    clipHighpass.reset();
    shelf.reset();
    stageA.reset();
    stageB.reset();
    envelope = T (0);
    rectifierMean = T (0);
    lastFront = T (0);
}

template <typename T>
void OctaveDistChannel<T>::resetFrom (const OctaveDistChannel& source) noexcept
{
    // Copying brings over the source's coefficients and tables along with its state, so the resets
    // have to follow the copy. Passing the channel itself just clears it.
    if (&source != this)
        *this = source;
    inputHighpass.reset();
    sag.reset();
    section.reset();
}

template <typename T>
ZEPH_OctaveDist<T>::ZEPH_OctaveDist()
{
    const auto& defaults = octaveDistDefaults();
    this->parameters.clear();
    this->addParameter ("fVolume", defaults.fVolume);
    this->addParameter ("fDrive", defaults.fDrive);
    this->addParameter ("fAttack_time", defaults.fAttack_time);
    this->addParameter ("fRelease_time", defaults.fRelease_time);

    this->settings.sampleRate.set (static_cast<T> (static_cast<double> (defaults.nominalSampleRate)));
    // Only the target is written; the snap in the rate block of applySettings then brings the
    // current value to it, so the first volume does not glide in.
    this->settings.volume.target = static_cast<T> (static_cast<double> (defaults.fVolume));
    this->settings.volume.moving = true;
    this->settings.drive.set (static_cast<T> (static_cast<double> (defaults.fDrive)));
    this->settings.attackMs.set (static_cast<T> (static_cast<double> (defaults.fAttack_time)));
    this->settings.releaseMs.set (static_cast<T> (static_cast<double> (defaults.fRelease_time)));

    this->start (2);
}

template <typename T>
void ZEPH_OctaveDist<T>::setParameter (const juce::String& name, T value)
{
    // Owners that call the core directly get non-finite values dropped here.
    if (! std::isfinite (value))
        return;
    // Volume is stored as a target to glide to, while drive takes its new value in one step at the
    // next applySettings. Names that match neither have no effect.
    if (name == "fVolume")
    {
        this->settings.volume.target = value;
        this->settings.volume.moving = true;
    }
    else if (name == "fDrive")
        this->settings.drive.set (value);
}

// The member templates are defined in this source file, so a sample type other than float or
// double needs its own instantiations here to link.
template struct OctaveDistSection<float>;
template struct OctaveDistSection<double>;
template struct OctaveDistChannel<float>;
template struct OctaveDistChannel<double>;
template class ZEPH_OctaveDist<float>;
template class ZEPH_OctaveDist<double>;

void registerOctaveDistCircuit()
{
    // The circuit is passed as a template without a sample type, which leaves that choice to
    // registerModel.
    qv::fx::registerModel<octaviaZEPH_circuit> ("octaviaZEPH_circuit", "Octave Distortion", "ZEPHFXModels",
                                                "Octavia Circuit", "211112");
}
