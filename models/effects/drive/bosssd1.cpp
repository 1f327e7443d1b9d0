/*
 * Turns the knob values into filter designs and gains, and runs the signal through them sample by
 * sample. applySettings redesigns everything after a rate change, then updates the level, drive or
 * tone that is pending. processSample reads the resulting gains and filters and hands the driven
 * signal to processOversampled for clipping and tone shaping. Both gains start at zero, so
 * applySettings has to run before any sound comes out.
 */
#include "models/effects/drive/bosssd1.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/bosssd1defaults.h"
#include "models/effects/drive/bosssd1registration.h"

#include <cmath>

namespace
{
// The corner of the drive high-pass is 130 + 510 d - 240 d^2 Hz.
constexpr double kCornerC0 = 130.0, kCornerC1 = 510.0, kCornerC2 = -240.0;
// The drive is held where the corner stays at or above this: 130 + 510 d - 240 d^2 = 1 gives d of
// about -0.228 and 2.353.
constexpr double kCornerFloorHz = 1.0;
} // namespace

template <typename T>
T BossSD1Channel<T>::heldDrive (T drive) noexcept
{
    return fxClampToCornerSpan (drive, kCornerC0, kCornerC1, kCornerC2, kCornerFloorHz);
}

template <typename T>
T BossSD1Channel<T>::driveGainOf (T drive) noexcept
{
    // The weight mixes two exponents of ten, so it moves the gain evenly in dB: at 0.5 the weight
    // 0.3548 gives 10^0.974, about 9.4 or 19.5 dB.
    const T c = sd1DriveCurve<T>().evaluate (drive);
    return std::pow (T (10), (T (1) - c) * T (0.3245f) + c * T (2.155f));
}

template <typename T>
T BossSD1Channel<T>::driveCornerOf (T drive) noexcept
{
    // At 0.5 this is 325 Hz. It needs the held drive, since far enough outside that span the
    // parabola goes below zero.
    return T (kCornerC0) + T (kCornerC1) * drive + T (kCornerC2) * drive * drive;
}

template <typename T>
void BossSD1Channel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        const T r = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        s.alignAfterRateChange();

        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (r);
        resampler = FxResampler<T>();
        resampler.configure (rates);

        FxOnePoleSettings<T> fixed;
        fxConfigureOnePole (inputHighpass, fixed, fs, FxOnePoleHighpass, T (290));
        fxConfigureOnePole (inputLowpass, s.inputLowpassSettings, fs, FxOnePoleLowpass, T (10000));
        // Designed from the drive already applied; a drive still pending is picked up by the drive
        // block below, which then updates this filter at the new rate.
        fxConfigureOnePole (driveHighpass, s.driveHighpassSettings, fs, FxOnePoleHighpass,
                          driveCornerOf (heldDrive (s.drive.applied)));
        fxConfigureOnePole (toneLowpass, s.toneLowpassSettings, r, FxOnePoleLowpass, T (240));
        const auto row = sd1ToneAt (sd1ToneCurve<T>().evaluate (s.tone.current));
        s.toneShelfSettings.init (r, FxBiquadHighShelf, row.frequency, row.gain, row.q, T (1));
        toneShelf.init (s.toneShelfSettings);
        s.bassShelfSettings.init (r, FxBiquadLowShelf, T (197.2), T (0.507), T (0.2), T (1));
        bassShelf.init (s.bassShelfSettings);
        fxConfigureOnePole (dcHighpass, fixed, r, FxOnePoleHighpass, T (5));
        fxConfigureStoredClipper (clipperA, FxWaveshaperKind::diode2, r);
        fxConfigureStoredClipper (clipperB, FxWaveshaperKind::hard2, r);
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
        // The inversion lives in the sign of the gain. As clipperA is asymmetric, losing the minus
        // would swap the half-waves that meet its two sides.
        driveGain = -driveGainOf (d);
        auto& corner = s.driveHighpassSettings.frequency;
        const T f = driveCornerOf (d);
        if (std::abs (f - corner.applied) > fxEpsilon<T>)
        {
            corner.value = f;
            corner.changed = true;
        }
        driveHighpass.update (s.driveHighpassSettings, controlInterval);
    }

    if (s.tone.moving)
    {
        s.tone.tick (s.smootherCoeffs);
        // A tone position of 0.3 lies between the rows at 0.25 and 0.5, so k is 0.8 and the shelf
        // gets 834.6 Hz, gain 2.612 and Q 0.52.
        const auto row = sd1ToneAt (sd1ToneCurve<T>().evaluate (s.tone.current));
        auto& shelf = s.toneShelfSettings;
        fxWriteSnapped (shelf.frequency, row.frequency);
        fxWriteSnapped (shelf.gain, row.gain);
        if (std::abs (row.q - shelf.q.applied) > fxEpsilon<T>)
            shelf.q.set (row.q);
        toneShelf.update (shelf, controlInterval);
    }
}

template <typename T>
T BossSD1Channel<T>::processOversampled (T s) noexcept
{
    return resampler.process (s, [this] (T u) noexcept
    {
        // The hard curve works first and the asymmetric one on its result. The 5 Hz high-pass, the
        // innermost call below, comes right after them to take out the offset that asymmetric
        // clipping leaves.
        u = clipperA.evaluate (clipperB.evaluate (u));
        return bassShelf.process (toneShelf.process (toneLowpass.process (dcHighpass.process (u)))) * T (0.4f);
    });
}

template <typename T>
T BossSD1Channel<T>::processSample (T x) noexcept
{
    T s = x * T (8);
    s = inputHighpass.process (s);
    s = driveHighpass.process (s);
    s = inputLowpass.process (s);
    s = s * driveGain;
    return processOversampled (s) * outputGain;
}

template <typename T>
void BossSD1Channel<T>::resetFrom (const BossSD1Channel& source) noexcept
{
    if (this != &source)
        *this = source;
    // The gains, curves and designs stay as copied; the filters' memory of past signal is cleared.
    inputHighpass.reset();
    driveHighpass.reset();
    inputLowpass.reset();
    toneLowpass.reset();
    toneShelf.reset();
    bassShelf.reset();
    dcHighpass.reset();
}

template <typename T>
ZEPH_BOSS_SD1<T>::ZEPH_BOSS_SD1()
{
    const auto& d = bossSD1Defaults();
    // All four arguments have the same type, so a swapped pair would still compile.
    this->seed (d.nominalSampleRate, d.fLevel, d.fDrive, d.fTone);
}

template struct BossSD1Channel<float>;
template struct BossSD1Channel<double>;
template class ZEPH_BOSS_SD1<float>;
template class ZEPH_BOSS_SD1<double>;

void registerBossSD1Circuit()
{
    qv::fx::registerModel<BossSD1_circuit> ("BossSD1_circuit", "Boss SD1 Distortion", "ZEPHFXModels",
                                            "Boss SD1 Distortion Circuit", "220422");
}
