/*
 * Turns knob positions into filter settings and runs samples through a biased clipping loop.
 * applySettings works in steps (rate, level, drive, tone), each refreshing what depends on it, and
 * processSample then uses the results, handing the middle of the chain to processOversampled. The
 * drive and tone steps share the two peaks that depend on both knobs, so each leaves its latest
 * position in lastDrive or lastTone for applyPeaks.
 */
#include "models/effects/drive/bossds1.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/bossds1defaults.h"
#include "models/effects/drive/bossds1registration.h"

#include <cmath>

namespace
{
// The corner of the drive high-pass is 195 + 765 d - 360 d^2 Hz.
constexpr double kCornerC0 = 195.0, kCornerC1 = 765.0, kCornerC2 = -360.0;
// The drive is held where the corner law stays at or above this floor; the law meets 1 Hz near
// -0.229 and 2.354.
constexpr double kCornerFloorHz = 1.0;
constexpr double kMidPeakHz = 992.0;
} // namespace

template <typename T>
T BossDS1Channel<T>::heldDrive (T drive) noexcept
{
    return fxClampToCornerSpan (drive, kCornerC0, kCornerC1, kCornerC2, kCornerFloorHz);
}

// Expects a drive already held. Drive 0.5 gives c = 0.2427, an exponent of about 0.731 and a gain
// near 5.4; drive 1 gives 100.
template <typename T>
T BossDS1Channel<T>::driveGainOf (T drive) noexcept
{
    const T c = ds1Curves<T>().drive.evaluate (drive);
    return std::pow (T (10), (T (1) - c) * T (0.3245f) + T (2) * c);
}

// Drive 0.5 gives 195 + 382.5 - 90 = 487.5 Hz. The law peaks near 601 Hz at 1.0625 and falls
// beyond that.
template <typename T>
T BossDS1Channel<T>::driveCornerOf (T drive) noexcept
{
    return T (kCornerC0) + T (kCornerC1) * drive + T (kCornerC2) * drive * drive;
}

template <typename T>
T BossDS1Channel<T>::midPeakAGainOf (T drive) noexcept
{
    return drive <= T (0.5) ? T (1.4f) : T (1.4f) + T (5.2f) * (drive - T (0.5));
}

// Both peaks follow the drive and the tone together.
template <typename T>
void BossDS1Channel<T>::applyPeaks (Settings& s, unsigned controlInterval) noexcept
{
    // Callers must store their new lastDrive or lastTone first. At full drive, tone 0 puts the
    // whole cut on highPeak (gain about 0.135) and tone 1 puts it on midPeakB (about 0.195).
    const auto& curves = ds1Curves<T>();
    fxWriteSnapped (s.highPeakSettings.gain, curves.highPeak.evaluate (lastDrive * (T (1) - lastTone)));
    highPeak.update (s.highPeakSettings, controlInterval);
    fxWriteSnapped (s.midPeakBSettings.gain, curves.midPeak.evaluate (lastDrive * lastTone));
    midPeakB.update (s.midPeakBSettings, controlInterval);
}

template <typename T>
void BossDS1Channel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    const auto& curves = ds1Curves<T>();
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        const T r = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        biasThreshold = T (0.1);
        s.alignAfterRateChange();

        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (r);
        resampler = FxResampler<T>();
        resampler.configure (rates);

        // Knob-dependent frequencies and gains are seeded from the knobs as
        // they stand; the drive and tone steps below, which always follow,
        // finish them.
        const T d = heldDrive (s.drive.applied);
        const T t = s.tone.current;
        // Scratch settings for the two filters that are configured only here; filters retuned by
        // later steps keep theirs in s.
        FxOnePoleSettings<T> fixed;
        fxConfigureOnePole (inputHighpass, fixed, fs, FxOnePoleHighpass, T (336), T (13.58));
        fxConfigureOnePole (inputLowpass, s.inputLowpassSettings, fs, FxOnePoleLowpass, T (5000));
        fxConfigureOnePole (driveHighpass, s.driveHighpassSettings, fs, FxOnePoleHighpass, driveCornerOf (d));
        // Filters run inside processOversampled are built for r, those in processSample for fs.
        // Moving a filter across that border means changing its rate here too.
        fxConfigureOnePole (blendHighpass, s.blendHighpassSettings, r, FxOnePoleHighpass,
                            curves.highBlendCutoff.evaluate (t));
        s.blendLowpassSettings.init (r, FxBiquadLowpass, curves.lowBlendCutoff.evaluate (t), T (1),
                                     T (0.70710677f), T (1));
        blendLowpass.init (s.blendLowpassSettings);
        s.midPeakASettings.init (r, FxBiquadPeaking, T (kMidPeakHz), midPeakAGainOf (d), T (2.2), T (1));
        midPeakA.init (s.midPeakASettings);
        s.midPeakBSettings.init (r, FxBiquadPeaking, T (kMidPeakHz), curves.midPeak.evaluate (d * t), T (2.2), T (1));
        midPeakB.init (s.midPeakBSettings);
        fxConfigureOnePole (dcHighpass, fixed, r, FxOnePoleHighpass, T (5));
        s.highPeakSettings.init (fs, FxBiquadPeaking, T (6238), curves.highPeak.evaluate (d * (T (1) - t)), T (1.2),
                                 T (1));
        highPeak.init (s.highPeakSettings);
        s.outputShelfSettings.init (fs, FxBiquadHighShelf, T (892), T (1.41), T (0.2), T (0.04));
        outputShelf.init (s.outputShelfSettings);
        s.trebleShelfSettings.init (fs, FxBiquadHighShelf, T (2990), T (1.97), T (0.2), T (1));
        trebleShelf.init (s.trebleShelfSettings);

        s.clipPoleSettings.init (r, curves.clipPole.evaluate (d), T (1));
        clipPole.update (s.clipPoleSettings);
        s.biasShiftSettings.init (fs, T (4), T (1.4));
        biasShift.reset();
        biasShift.update (s.biasShiftSettings);
        fxConfigureStoredClipper (clipper, FxWaveshaperKind::knee40, r);
    }

    s.refreshSmoother (controlInterval);

    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        s.levelGain.value = s.levelGain.applied = s.level.current;
        outputGain = s.level.current;
    }

    if (s.drive.changed)
    {
        s.drive.apply();
        const T d = heldDrive (s.drive.applied);
        lastDrive = d;
        applyPeaks (s, controlInterval);
        // The minus pairs with the negative kPreGainScale, so with a positive b0 the two gains
        // multiply to a positive factor.
        driveGain = -driveGainOf (d);

        auto& corner = s.driveHighpassSettings.frequency;
        const T f = driveCornerOf (d);
        // The corner is set only when it moved by more than fxEpsilon; update is called either
        // way.
        if (std::abs (f - corner.applied) > fxEpsilon<T>)
            corner.set (f);
        driveHighpass.update (s.driveHighpassSettings, controlInterval);

        fxWriteSnapped (s.midPeakASettings.gain, midPeakAGainOf (d));
        midPeakA.update (s.midPeakASettings, controlInterval);

        auto& pole = s.clipPoleSettings.frequency;
        const T poleHz = curves.clipPole.evaluate (d);
        if (std::abs (poleHz - pole.applied) > fxEpsilon<T>)
            pole.set (poleHz);
        clipPole.update (s.clipPoleSettings);

        auto& shift = s.biasShiftSettings.gain;
        const T shiftGain = curves.biasShift.evaluate (d);
        if (std::abs (shiftGain - shift.applied) > fxEpsilon<T>)
            shift.set (shiftGain);
        biasShift.update (s.biasShiftSettings);

        // Must follow clipPole.update, since the loop runs on copies of these coefficients and not
        // on the filter itself.
        preGain = kPreGainScale * clipPole.b0;
        feedbackCoeff = clipPole.a1;
        bias = curves.bias.evaluate (d);
        // The curve's output at rest. Subtracting it makes zero input with zero feedback give
        // exactly zero, so it must be recomputed whenever bias changes.
        biasOffset = clipper.evaluate (bias);
    }

    if (s.tone.moving)
    {
        s.tone.tick (s.smootherCoeffs);
        const T t = s.tone.current;
        lastTone = t;
        // When drive and tone change in the same call, the drive step has used the previous tone;
        // this second pass settles both peaks on the new pair.
        applyPeaks (s, controlInterval);
        // Turning the tone up moves weight from low to high: 2.213 and 0.537 at 0, 1.122 and 1.622
        // at 1.
        highBlendGain = curves.highBlend.evaluate (t);
        lowBlendGain = curves.lowBlend.evaluate (t);

        auto& hp = s.blendHighpassSettings.frequency;
        const T hpHz = curves.highBlendCutoff.evaluate (t);
        if (std::abs (hpHz - hp.applied) > fxEpsilon<T>)
            hp.set (hpHz);
        blendHighpass.update (s.blendHighpassSettings, controlInterval);
        fxWriteSnapped (s.blendLowpassSettings.frequency, curves.lowBlendCutoff.evaluate (t));
        blendLowpass.update (s.blendLowpassSettings, controlInterval);
    }
}

template <typename T>
T BossDS1Channel<T>::processOversampled (T s) noexcept
{
    // preGain already carries the pole's b0, so the loop adds only the a1 half: each output,
    // scaled by feedbackCoeff, is taken off the next oversampled input.
    return resampler.process (s, [this] (T u) noexcept
    {
        // A one-pole loop whose state passes through the biased curve, the
        // curve's value at the bias taken off.
        const T v = clipper.evaluate (u - feedback + bias) - biasOffset;
        feedback = v * feedbackCoeff;
        // The biased curve clips the two halves of a wave unevenly, which leaves an offset for
        // this high-pass to remove.
        const T w = dcHighpass.process (v);
        const T m = blendLowpass.process (w) * lowBlendGain + blendHighpass.process (w) * highBlendGain;
        return midPeakB.process (midPeakA.process (m));
    });
}

template <typename T>
T BossDS1Channel<T>::processSample (T x) noexcept
{
    T y = inputHighpass.process (x);
    y = driveHighpass.process (y);
    y = inputLowpass.process (y);
    // The slow bias shift: a low-pass of the excess over the threshold,
    // taken off.
    const T excess = y > biasThreshold ? y - biasThreshold : T (0);
    // Only the positive side feeds the shift: y = 0.5 gives an excess of 0.4, y = -0.5 gives 0.
    // The filter also runs on zeros, so the shift dies away gradually.
    y = y - biasShift.process (excess);
    y = processOversampled (y * preGain * driveGain);
    y = highPeak.process (y);
    y = outputShelf.process (y);
    y = trebleShelf.process (y);
    return y * outputGain;
}

// feedback is cleared by hand because the loop's state lives outside any filter object. clipPole
// needs no reset, as only its coefficients are used.
template <typename T>
void BossDS1Channel<T>::resetFrom (const BossDS1Channel& source) noexcept
{
    if (this != &source)
        *this = source;
    inputHighpass.reset();
    driveHighpass.reset();
    inputLowpass.reset();
    blendHighpass.reset();
    blendLowpass.reset();
    midPeakA.reset();
    midPeakB.reset();
    highPeak.reset();
    outputShelf.reset();
    trebleShelf.reset();
    biasShift.reset();
    dcHighpass.reset();
    feedback = T (0);
}

// The knobs are the three of the shared frame, so seeding them is all the set-up needed.
template <typename T>
ZEPH_BOSS_DS1<T>::ZEPH_BOSS_DS1()
{
    const auto& d = bossDS1Defaults();
    this->seed (d.nominalSampleRate, d.fLevel, d.fDrive, d.fTone);
}

template struct BossDS1Channel<float>;
template struct BossDS1Channel<double>;
template class ZEPH_BOSS_DS1<float>;
template class ZEPH_BOSS_DS1<double>;

// The class template itself is passed, not one instantiation, so registerModel can choose the
// sample types.
void registerBossDS1Circuit()
{
    qv::fx::registerModel<BossDS1_circuit> ("BossDS1_circuit", "Boss DS1 Distortion", "ZEPHFXModels",
                                            "Boss DS1 Distortion Circuit", "220422");
}
