/*
 * Turns the stored knob values into gains, filter corners and offsets at control time, and runs a
 * mono signal through host-rate filters, an oversampled biased clipping loop and an output gain.
 * setParameter writes only to the settings; applySettings glides them and leaves the derived
 * numbers in the channel's members, which processSample reads. applySettings has to see a sample
 * rate before the first sample, because that branch configures the resampler, the filters and the
 * clipping tables.
 */
#include "models/effects/drive/distplus.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/drive/distplusdefaults.h"
#include "models/effects/drive/distplusregistration.h"

#include <cmath>

namespace
{
// The laws' constants are single-precision numbers in both cores.
constexpr float kLevelScale = 0.6f;
constexpr float kDriveTop = 1.55145f;
constexpr float kDriveBottom = 0.301023f;
constexpr float kPostGainSpan = 0.11f;
constexpr float kPostGainFloor = 0.18f;

} // namespace

// The exponent runs linearly from -0.301023 at drive 0 to 1.55145 at drive 1, so equal knob steps
// multiply the gain by equal ratios: 0.5 at 0, about 4.22 at 0.5 and 35.6 at 1. The result is
// negative and cancels the sign of kLoopInputScale.
template <typename T>
T DistPlusChannel<T>::driveGainOf (T drive) noexcept
{
    const T t = T (kDriveTop) * drive - T (kDriveBottom) * (T (1) - drive);
    return static_cast<T> (-std::pow (10.0, static_cast<double> (t)));
}

// Falls as the drive rises, against the growing drive gain: 0.29 at 0, 0.235 at 0.5 and 0.18 at 1.
template <typename T>
T DistPlusChannel<T>::postGainOf (T drive) noexcept
{
    return T (kPostGainFloor) + T (kPostGainSpan) * (T (1) - drive);
}

template <typename T>
void DistPlusChannel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    const auto& curves = distPlusCurves<T>();
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for four times the rate, the
        // stage runs at the host rate rather than falling silent.
        const T r = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = r;
        excessThreshold = T (0.1);
        s.level.snap();
        // Raised after the snap so that the level and drive blocks below run in this same call,
        // even with both knobs at rest.
        s.level.moving = true;
        s.drive.snap();
        s.drive.moving = true;

        resampler = FxResampler<T>();
        fxConfigureResampler (resampler, fs, r);

        const T d = fxHeldKnob (s.drive.current);
        // Filters ahead of the loop are designed for fs; tonePeak, highShelf, dcBlocker and
        // loopPole are designed for r, because they belong to processOversampled. At four times
        // the rate, a design for fs would put the 884 Hz peak near 3536 Hz.
        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (5), T (1.12));
        fxConfigureOnePole (driveHighpass, s.driveHighpassSettings, fs, FxOnePoleHighpass, curves.driveCorner.evaluate (d));
        s.inputPeakSettings.init (fs, FxBiquadPeaking, T (250), T (1.585), T (2), T (1));
        inputPeak.init (s.inputPeakSettings);
        fxConfigureExpLowpass (excessFollower, fs, T (4), T (1.4));
        s.tonePeakSettings.init (r, FxBiquadPeaking, T (884), curves.toneGain.evaluate (d), T (0.3), T (1));
        tonePeak.init (s.tonePeakSettings);
        fxConfigureOnePole (highShelf, s.highShelfSettings, r, FxOnePoleHighShelf, T (3522), T (1.8), T (1.531));
        fxConfigureOnePole (dcBlocker, r, FxOnePoleHighpass, T (1));
        s.loopPoleSettings.init (r, curves.loopCorner.evaluate (d), T (1));
        loopPole.update (s.loopPoleSettings);
        clipper = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::hard2));
        restClipper = fxStoredShaperTable<T> (FxWaveshaperKind::knee40);
        loopFeedback = T (0);
        // Forgets the interval so that the comparison below rebuilds the glide coefficients, which
        // depend on the rate too.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        const T l = fxHeldKnob (s.level.current);
        fxWriteApplied (s.outputLevel, T (kLevelScale) * l * l);
        outputGain = s.outputLevel.applied;
    }

    if (s.drive.moving)
    {
        s.drive.tick (s.smootherCoeffs);
        const T d = fxHeldKnob (s.drive.current);
        postGain = postGainOf (d);
        driveGain = driveGainOf (d);

        fxWriteApplied (s.driveHighpassSettings.frequency, curves.driveCorner.evaluate (d));
        driveHighpass.update (s.driveHighpassSettings, controlInterval);

        fxWriteSnapped (s.tonePeakSettings.gain, curves.toneGain.evaluate (d));
        tonePeak.update (s.tonePeakSettings, 1);

        auto& pole = s.loopPoleSettings.frequency;
        const T poleHz = curves.loopCorner.evaluate (d);
        if (pole.value != poleHz || pole.applied != poleHz)
            pole.set (poleHz);
        loopPole.update (s.loopPoleSettings);
        // The loop runs on copies of the pole's coefficients, so these two lines must follow each
        // update of loopPole.
        loopInputScale = kLoopInputScale * loopPole.b0;
        loopFeedbackCoeff = loopPole.a1;

        clipperBias = curves.clipperBias.evaluate (d);
        restLevel = restClipper.evaluate (clipperBias);
        postOffset = curves.postOffset.evaluate (d);
    }
}

template <typename T>
T DistPlusChannel<T>::processOversampled (T s) noexcept
{
    return resampler.processUnrolled (s, [this] (T u) noexcept
    {
        // A one-pole loop around the biased curve: the rest curve's value at
        // the bias is what the loop subtracts.
        const T r = clipper.evaluate (u - loopFeedback + clipperBias) - restLevel;
        // Kept for the next oversampled sample, so the loop closes with a delay of one sample at
        // the internal rate.
        loopFeedback = r * loopFeedbackCoeff;
        const T w = r * postGain + postOffset;
        return fxProcessSection (highShelf, fxProcessSection (tonePeak, fxProcessSection (dcBlocker, w)));
    });
}

template <typename T>
T DistPlusChannel<T>::processSample (T x) noexcept
{
    T y = inputHighpass.process (x);
    y = driveHighpass.process (y);
    y = inputPeak.process (y);
    // Sustained loud positive swings pull the signal down.
    const T excess = y > excessThreshold ? y - excessThreshold : T (0);
    // With the threshold at 0.1, y = 0.3 feeds 0.2 to the follower and y = -0.3 feeds 0. What is
    // subtracted is the follower's slow output, so a short peak passes almost unchanged.
    y = y - excessFollower.process (excess);
    return processOversampled (y * loopInputScale * driveGain) * outputGain;
}

// The copy brings coefficients and tables along; the resets then clear the filter memories and the
// loop state. Called with the channel itself, it only clears.
template <typename T>
void DistPlusChannel<T>::resetFrom (const DistPlusChannel& source) noexcept
{
    if (this != &source)
        *this = source;
    inputHighpass.reset();
    driveHighpass.reset();
    inputPeak.reset();
    tonePeak.reset();
    highShelf.reset();
    excessFollower.reset();
    dcBlocker.reset();
    loopFeedback = T (0);
}

template <typename T>
ZEPH_MXR_DISTPLUS<T>::ZEPH_MXR_DISTPLUS()
{
    const auto& d = distPlusDefaults();
    this->addParameter ("fLevel", d.fLevel);
    this->addParameter ("fDrive", d.fDrive);
    auto number = [] (const juce::var& v) { return static_cast<T> (static_cast<double> (v)); };
    auto& s = this->settings;
    s.sampleRate.set (number (d.nominalSampleRate));
    s.level.target = s.level.current = number (d.fLevel);
    s.level.moving = true;
    s.drive.target = s.drive.current = number (d.fDrive);
    s.drive.moving = true;
    s.outputLevel.set (T (1));
    this->start (1);
}

template <typename T>
void ZEPH_MXR_DISTPLUS<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    if (name == "fLevel")
        this->settings.level.set (value);
    else if (name == "fDrive")
        this->settings.drive.set (value);
}

// The header declares these instantiations extern, so they have to be made here, where the member
// definitions are visible.
template struct DistPlusChannel<float>;
template struct DistPlusChannel<double>;
template class ZEPH_MXR_DISTPLUS<float>;
template class ZEPH_MXR_DISTPLUS<double>;

void registerMXRDistPlusCircuit()
{
    qv::fx::registerModel<MXRDistPlus_circuit> ("MXRDistPlus_circuit", "MXR Dist+ Distortion", "ZEPHFXModels",
                                                "MXR Dist+ Distortion Circuit", "220704");
}
