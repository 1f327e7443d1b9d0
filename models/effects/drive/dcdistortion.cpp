/*
 * Simulates a feedback amplifier whose gain and feedback follow both the drive knob and the level
 * of the input. applySettings glides the knobs and redesigns what depends on them, calling
 * configure after a rate change and applyDrive whenever the drive moves. processSample turns the
 * input's envelope into smoothed weights at the host rate, and processOversampled runs the loop
 * with those weights held for the whole host sample. The loop's last output is kept in feedback,
 * so samples have to be processed in order.
 */
#include "models/effects/drive/dcdistortion.h"

#include "models/effects/core/fxgaintoneknobs.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/drive/dcdistortiondefaults.h"
#include "models/effects/drive/dcdistortionregistration.h"

#include <cmath>

namespace
{
// A new design for a section that keeps its state, so a knob that moves
// while the signal plays does not click.
template <typename T>
void redesign (FxOnePoleFilter<T>& filter, T fs, uint8_t kind, T hz, T gain = T (1), T shelf = T (1)) noexcept
{
    FxOnePoleSettings<T> settings;
    settings.init (fs, kind, hz, gain, shelf);
    // The state is put back whatever configure does to it, so the filter goes on from its past
    // signal with new coefficients instead of jumping to zero.
    const T kept = filter.state;
    filter.configure (settings);
    filter.state = kept;
}

// At or below this drive the inverse shelf has a fixed shelf gain.
constexpr double kLowDrive = 0.05;
constexpr double kLowDriveShelf = 0.35;
} // namespace

template <typename T>
void DcDistortionChannel<T>::buildLevelTables (T drive) noexcept
{
    const auto& tables = dcDistortionTables<T>();
    const T k = dcDistortionCurves<T>().rowIndex.evaluate (drive);
    const T whole = std::floor (k);
    // The row curve stays within [0, 9); the bounds only guard the rows.
    const auto n = static_cast<std::size_t> (whole < T (0) ? T (0) : (whole > T (8) ? T (8) : whole));
    // With a row index of 5.5, n is 5 and t is 0.5, so the first shelf weight is halfway between
    // 0.95 and 0.85, or 0.90. As n is at most 8, row n + 1 exists.
    const T t = k - static_cast<T> (n);

    std::array<T, 11> row {};
    for (std::size_t j = 0; j < row.size(); ++j)
        row[j] = (T (1) - t) * tables.shelfWeight[n][j] + t * tables.shelfWeight[n + 1][j];
    levelTables[0] = FxShaperTable<T>::build11 (row.data(), T (0), T (10), T (0), false, T (1), T (1));
    // All eleven entries are equal, so this weight and the output weight below follow the drive
    // but not the playing level; only the shelf weight varies with both.
    row.fill ((T (1) - t) * tables.directWeight[n] + t * tables.directWeight[n + 1]);
    levelTables[1] = FxShaperTable<T>::build11 (row.data(), T (0), T (10), T (0), false, T (1), T (1));
    row.fill ((T (1) - t) * tables.outputWeight[n] + t * tables.outputWeight[n + 1]);
    levelTables[2] = FxShaperTable<T>::build11 (row.data(), T (0), T (10), T (0), false, T (1), T (1));
}

template <typename T>
void DcDistortionChannel<T>::applyDrive (DcDistortionSetup<T>& setup) noexcept
{
    const auto& curves = dcDistortionCurves<T>();
    const T g = setup.drive.applied;
    inputGain = curves.inputGain.evaluate (g);
    openLoopGain = curves.openLoop.evaluate (g) * kOpenLoopScale;
    // At a drive of 0.5 the ratio is 0.0825 * 2306.27 = 190.3, so f is 1 / 191.3. With an
    // open-loop gain of about 75461 that makes loopGain about 394.5.
    const T f = T (1) / (curves.feedbackRatio.evaluate (g) * kFeedbackRatioScale + T (1));
    loopGain = openLoopGain * f;
    redesign (shelf, internalRate, FxOnePoleLowShelf, curves.shelfCorner.evaluate (g), loopGain,
              curves.shelfFactor.evaluate (g) * f);
    // The shelf gain is not continuous here: at a drive of 0.05 it is 0.35, just above it f takes
    // over at about 0.073.
    redesign (shelfInverse, internalRate, FxOnePoleInverseLowShelf, T (180), T (1),
              g > T (kLowDrive) ? f : T (kLowDriveShelf));
    buildLevelTables (g);
}

template <typename T>
void DcDistortionChannel<T>::configure (DcDistortionSetup<T>& setup) noexcept
{
    setup.sampleRate.apply();
    setup.drive.changed = true;
    const T fs = setup.sampleRate.applied;
    // Where the converter has no banks for four times the rate, the loop
    // runs at the host rate rather than falling silent.
    internalRate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));

    resampler = FxResampler<T>();
    fxConfigureResampler (resampler, fs, internalRate);

    const auto& tables = dcDistortionTables<T>();
    fxConfigureExpLowpass (envelope, fs, T (5), T (1));
    levelIndex = FxShaperTable<T>::build128 (tables.levelIndex.data(), T (0), T (0.5), T (0), false, T (1), T (1));
    for (auto& w : weightSmoothers)
    {
        fxConfigureExpLowpass (w, fs, T (36.64), T (1));
    }

    fxConfigureOnePole (loopLowpass, internalRate, FxOnePoleLowpass, T (2.5));
    fxConfigureOnePole (outputHighpassA, fs, FxOnePoleHighpass, T (7.5));
    fxConfigureOnePole (outputHighpassB, fs, FxOnePoleHighpass, T (2.125));
    fxConfigureOnePole (outputLowpass, fs, FxOnePoleLowpass, T (6000));
    // These four get their designs later through redesign, which keeps the state, so old signal
    // has to be cleared here. applyDrive designs the two shelves, and applySettings the other two.
    inputHighpass.reset();
    shelfInverse.reset();
    shelf.reset();
    trebleLowpass.reset();
    feedback = T (0);

    clipper1 = FxSteppedShaperTable<T>::from (
        FxShaperTable<T>::build1024 (tables.clipCurve.data(), T (-6), T (6), T (-0.5), true, T (1), T (1), 1));
    clipper2 = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::tanhHard4, T (0.6), T (4), T (0.25)));

    setup.drive.apply();
    applyDrive (setup);
}

template <typename T>
void DcDistortionChannel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    const auto& curves = dcDistortionCurves<T>();
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        for (auto* knob : { &s.gain, &s.treble, &s.bass, &s.volume })
        {
            knob->snap();
            // Marking each knob as moving makes all the blocks below run, so the filters they
            // design are made for the new rate.
            knob->moving = true;
        }
        s.setup.sampleRate.set (s.sampleRate.applied);
        s.setup.drive.set (s.gain.current);
        configure (s.setup);
        // No running interval is zero, so the test below fails to match and both sets of
        // coefficients are made again, even if only the rate changed.
        s.fastCoeffs.controlInterval = 0;
    }

    if (s.fastCoeffs.controlInterval != controlInterval)
    {
        s.fastCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));
        s.slowCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.425));
    }

    if (s.gain.moving)
    {
        s.gain.tick (s.slowCoeffs);
        fxWriteApplied (s.setup.drive, s.gain.current);
        s.setup.drive.changed = false;
        applyDrive (s.setup);
        // The bass corner follows the drive.
        s.bass.moving = true;
    }

    if (s.treble.moving)
    {
        s.treble.tick (s.fastCoeffs);
        redesign (trebleLowpass, internalRate, FxOnePoleLowpass, curves.trebleCorner.evaluate (s.treble.current));
    }

    if (s.bass.moving)
    {
        s.bass.tick (s.fastCoeffs);
        // With both knobs at 0.5 this is 300 * 1 = 300 Hz; turning the bass to 0 gives 1200 Hz, to
        // 1 gives 75 Hz. The drive block has to come first, as it sets the drive read here.
        const T hz = curves.bassBase.evaluate (s.setup.drive.applied) * curves.bassFactor.evaluate (s.bass.current);
        redesign (inputHighpass, s.sampleRate.applied, FxOnePoleHighpass, hz);
    }

    if (s.volume.moving)
    {
        s.volume.tick (s.fastCoeffs);
        // A knob at 0.5 gives 0.125 * 0.4597, about 0.0575; the make-up gain later brings that to
        // about 0.18.
        outputGain = curves.volume.evaluate (s.volume.current) * kVolumeScale;
    }
}

template <typename T>
T DcDistortionChannel<T>::processOversampled (T u, T direct, T shelved) noexcept
{
    return resampler.processUnrolled (u, [this, direct, shelved] (T s) noexcept
    {
        // Both feedback paths see the loop's previous output.
        const T r = fxProcessSection (shelf, fxProcessSection (shelfInverse, feedback));
        // Using the previous output gives the loop a delay of one internal sample, so q can be
        // computed directly instead of being solved for.
        const T q = s - direct * feedback - shelved * r;
        feedback = fxProcessSection (loopLowpass, q);
        // The loop stores its signal before the open-loop gain, which is why loopGain is already
        // part of the feedback terms. Clipping happens outside the loop and never feeds back.
        const T o = clipper2.evaluate (clipper1.evaluate (openLoopGain * feedback));
        return fxProcessSection (trebleLowpass, o);
    });
}

template <typename T>
T DcDistortionChannel<T>::processSample (T x) noexcept
{
    // The envelope follows the raw input, before inputGain, so the level index does not shift when
    // the drive knob changes that gain.
    const T e = envelope.process (std::abs (x));
    const T v = levelIndex.evaluate (e);
    const T shelved = weightSmoothers[0].process (levelTables[0].evaluate (v));
    // loopGain is multiplied in before the smoother, so a step in the drive reaches the loop
    // gradually.
    const T direct = weightSmoothers[1].process (loopGain * levelTables[1].evaluate (v));
    const T out = weightSmoothers[2].process (levelTables[2].evaluate (v));
    const T u = inputHighpass.process (inputGain * x);
    const T y = processOversampled (u, direct, shelved);
    return outputLowpass.process (outputHighpassB.process (outputHighpassA.process (out * y))) * outputGain
         * kMakeUpGain;
}

template <typename T>
void DcDistortionChannel<T>::resetFrom (const DcDistortionChannel& source) noexcept
{
    if (this != &source)
        *this = source;
    // Gains, tables and designs stay as copied; the envelope, the weights and the loop start again
    // from zero.
    envelope.state = T (0);
    feedback = T (0);
    for (auto& w : weightSmoothers)
        w.state = T (0);
    for (auto* f : { &inputHighpass, &shelfInverse, &shelf, &loopLowpass, &trebleLowpass, &outputHighpassA,
                     &outputHighpassB, &outputLowpass })
        f->reset();
}

template <typename T>
ZEPH_DC_Distortion<T>::ZEPH_DC_Distortion()
{
    // The listed defaults and the starting settings come from the same values, so both agree
    // before any knob is touched.
    const auto& d = dcDistortionDefaults();
    this->addParameter ("fGain", d.fGain);
    this->addParameter ("fTreble", d.fTreble);
    this->addParameter ("fBass", d.fBass);
    this->addParameter ("fVolume", d.fVolume);
    auto number = [] (const juce::var& v) { return static_cast<T> (static_cast<double> (v)); };
    auto& s = this->settings;
    s.sampleRate.set (number (d.nominalSampleRate));
    s.gain.set (number (d.fGain));
    s.treble.set (number (d.fTreble));
    s.bass.set (number (d.fBass));
    s.volume.set (number (d.fVolume));
    // The first pass configures for the nominal rate and applies the
    // knobs, the second finds nothing left.
    this->start (2);
}

template <typename T>
void ZEPH_DC_Distortion<T>::setParameter (const juce::String& name, T value)
{
    fxStoreGainTrebleBassVolume (this->settings, name, value);
}

template struct DcDistortionChannel<float>;
template struct DcDistortionChannel<double>;
template class ZEPH_DC_Distortion<float>;
template class ZEPH_DC_Distortion<double>;

void registerDCDistortionCircuit()
{
    qv::fx::registerModel<DcDistortion_circuit> ("DcDistortion_circuit", "DC Distortion", "ZEPHFXModels",
                                                 "DC Distortion Circuit", "220704");
}
