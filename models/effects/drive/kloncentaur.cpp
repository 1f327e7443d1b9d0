/*
 * Models a mono distortion circuit as parallel clean, low-passed and driven branches, with the
 * driven one clipped at a raised rate. Parameter calls only store targets; refreshSettings passes
 * them on control ticks to applySettings, which redesigns filters and recomputes gains, and
 * processSample then reads only those results. A rate change takes the same route, but first
 * rebuilds everything through configureForRate. Audio runs through the first channel alone, and
 * stereo input is averaged into it.
 */
#include "models/effects/drive/kloncentaur.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/kloncentaurregistration.h"
#include "models/effects/drive/klondefaults.h"

#include <algorithm>
#include <cmath>

namespace
{
template <typename T>
T number (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// A drive- or tone-dependent frequency or gain lands in its section's record
// at once (no glide inside the section); it is flagged only when it differs
// from what the record holds, so an unchanged value costs no redesign.
template <typename T>
void writeAtOnce (FxSmoothedValue<T>& entry, T v) noexcept
{
    if (entry.target != v || entry.current != v)
    {
        entry.target = entry.current = v;
        entry.moving = true;
    }
}

template <typename T>
void configureOnePole (FxOnePoleFilter<T>& filter, T fs, uint8_t kind, T f, T gain, T shelf) noexcept
{
    FxOnePoleSettings<T> s;
    s.init (fs, kind, f, gain, shelf);
    filter.configure (s);
}

// Fills the caller's record as well as the filter. Sections that follow drive or tone keep that
// record in the settings, so later writeAtOnce calls compare against the values this design used.
template <typename T>
void configureBiquad (FxBiquad<T>& filter, FxBiquadSettings<T>& s, T fs, uint8_t kind, T f, T gain, T q, T out) noexcept
{
    s.init (fs, kind, f, gain, q, out);
    filter.init (s);
}

// For sections with fixed values: the record is temporary, because nothing updates them between
// rate changes.
template <typename T>
void configureBiquad (FxBiquad<T>& filter, T fs, uint8_t kind, T f, T gain, T q, T out) noexcept
{
    FxBiquadSettings<T> s;
    configureBiquad (filter, s, fs, kind, f, gain, q, out);
}

// The stored control interval after a rate change: one no real interval
// has, so the smoother coefficients are rebuilt in the same pass.
constexpr uint64_t kForceSmootherRebuild = 5000;
} // namespace

// Designs every section from the applied rate and the current knob values, so the caller must
// apply the rate and snap the knobs first. Sections outside the clipping loop use the host rate
// fs; the three kernel filters use the internal rate fi.
template <typename T>
void KlonCentaurChannel<T>::configureForRate (KlonCentaurSettings<T>& s) noexcept
{
    const auto& c = klonCentaurDefaults();
    const T fs = s.sampleRate.applied;
    const T d = s.drive.current;
    const T t = s.tone.current;
    internalRate = T (fxInternalRate (double (fs), fxSaturatingCast<uint32_t> (s.oversampling.applied)));
    const T fi = internalRate;

    FxResamplerSettings<T> rates;
    rates.fromRate.set (fs);
    rates.toRate.set (fi);
    resampler.configure (rates);

    configureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (1.6), T (12), T (1));
    configureBiquad (cleanShelf, fs, FxBiquadLowShelf, T (2400), T (0.2238721), T (0.707), T (1));
    configureBiquad (cleanBassShelf, fs, FxBiquadHighShelf, T (45), T (0.8912509), T (0.707), T (1));
    configureBiquad (blendShelf, s.blendShelfSettings, fs, FxBiquadLowShelf, c.blendShelf.evaluate (d), T (0.0860994),
                     T (0.7071), T (1));
    configureOnePole (blendLowpass, fs, FxOnePoleLowpass, T (106), T (1), T (1));
    configureBiquad (driveLowShelf, s.driveLowShelfSettings, fs, FxBiquadLowShelf, T (250), c.driveLowShelf.evaluate (d),
                     T (1), T (1));
    shaperA = fxStoredShaperTable<T> (FxWaveshaperKind::knee40);
    configureBiquad (driveShelf, s.driveShelfSettings, fs, FxBiquadHighShelf, c.driveShelfFreq.evaluate (d),
                     c.driveShelfGain.evaluate (d), T (0.7071), T (1));
    configureBiquad (drivePeak, s.drivePeakSettings, fs, FxBiquadPeaking, c.drivePeakFreq.evaluate (d),
                     c.drivePeakGain.evaluate (d), T (0.70710677), T (1));
    configureBiquad (postLowpass, s.postLowpassSettings, fs, FxBiquadLowpass, c.postLowpass.evaluate (d), T (0),
                     T (0.70710677), T (1));
    // These three filters run once per oversampled step in runStage. Designing them at fs would
    // shift their corner frequencies by the ratio of the two rates.
    configureBiquad (kernelShelf, fi, FxBiquadLowShelf, T (22), T (0.001), T (4), T (1));
    configureOnePole (kernelTrebleShelf, fi, FxOnePoleHighShelf, T (3000), T (1), T (0.6309574));
    shaperB = fxStoredShaperTable<T> (FxWaveshaperKind::knee10);
    configureOnePole (kernelHighpass, fi, FxOnePoleHighpass, T (20), T (1), T (1));
    configureBiquad (outputLowpass, fs, FxBiquadLowpass, T (11000), T (0), T (0.9), T (0.8912509));
    configureBiquad (toneShelfLow, s.toneLowSettings, fs, FxBiquadHighShelf, T (408), c.toneLow.evaluate (t), T (0.707),
                     T (1));
    configureBiquad (toneShelfHigh, s.toneHighSettings, fs, FxBiquadHighShelf, T (2912), c.toneHigh.evaluate (t),
                     T (0.5), T (1));
    configureBiquad (bassPeak, fs, FxBiquadPeaking, T (119), T (2.239), T (0.2), T (1));
    configureOnePole (outputHighpass, fs, FxOnePoleHighpass, T (20), T (1), T (1));
}

// When numerator and denominator coefficients match exactly, the section's transfer function is 1
// and processSample can skip it. The flag describes the current coefficients, so this must follow
// every redesign of driveLowShelf, as both places in applySettings do.
template <typename T>
void KlonCentaurChannel<T>::noteDriveLowShelf() noexcept
{
    const auto& f = driveLowShelf;
    driveLowShelfTransparent = f.b0 == T (1) && f.b1 == f.a1 && f.b2 == f.a2;
}

// Handles a rate change first, then each knob still moving. The order matters: the first block
// flags drive and tone so that the later blocks run in the same call.
template <typename T>
void KlonCentaurChannel<T>::applySettings (KlonCentaurSettings<T>& s, unsigned controlInterval) noexcept
{
    const auto& c = klonCentaurDefaults();
    if (s.sampleRate.changed || s.oversampling.changed)
    {
        // configureForRate reads applied and current values, not targets, so these five lines have
        // to precede it.
        s.sampleRate.apply();
        s.oversampling.apply();
        s.drive.snap();
        s.tone.snap();
        s.level.snap();
        configureForRate (s);
        noteDriveLowShelf();

        const T d = s.drive.current;
        s.cleanGainSetting.sampleRate.set (s.sampleRate.applied);
        s.cleanGainSetting.gain.set (c.clean.evaluate (d));
        s.cleanGainSetting.sampleRate.apply();
        s.cleanGainSetting.gain.apply();
        cleanGain = s.cleanGainSetting.gain.applied;
        kernelGain = c.kernelGain.evaluate (d);
        s.levelSetting.sampleRate.set (s.sampleRate.applied);
        s.levelSetting.gain.set (T (0.32) * s.level.current);
        s.levelSetting.sampleRate.apply();
        s.levelSetting.gain.apply();
        outputGain = s.levelSetting.gain.applied;

        // Every drive- and tone-dependent gain follows in this pass.
        s.drive.moving = true;
        // toneGain is computed only in the tone block and blend only in the drive block, hence the
        // two forced flags. Level needs none, since outputGain was already set above.
        s.tone.moving = true;
        s.smootherCoeffs.controlInterval = kForceSmootherRebuild;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, T (0.125));

    // All drive-dependent values come from the same d, so filters and gains stay in step while the
    // knob glides. Only the quantities that follow drive are written; the rest keep what
    // configureForRate stored, such as the low shelf's 250 Hz.
    if (s.drive.moving)
    {
        s.drive.tick (s.smootherCoeffs);
        const T d = s.drive.current;
        // The blend stays at 0 for the lower half of the drive travel: drive 0.5 gives 0, 0.75
        // gives 0.5 and 1 gives 1.
        blend = std::clamp (T (2) * d - T (1), T (0), T (1));

        writeAtOnce (s.driveLowShelfSettings.gain, c.driveLowShelf.evaluate (d));
        driveLowShelf.update (s.driveLowShelfSettings, controlInterval);
        noteDriveLowShelf();
        writeAtOnce (s.driveShelfSettings.frequency, c.driveShelfFreq.evaluate (d));
        writeAtOnce (s.driveShelfSettings.gain, c.driveShelfGain.evaluate (d));
        driveShelf.update (s.driveShelfSettings, controlInterval);
        writeAtOnce (s.drivePeakSettings.frequency, c.drivePeakFreq.evaluate (d));
        writeAtOnce (s.drivePeakSettings.gain, c.drivePeakGain.evaluate (d));
        drivePeak.update (s.drivePeakSettings, controlInterval);
        writeAtOnce (s.blendShelfSettings.frequency, c.blendShelf.evaluate (d));
        blendShelf.update (s.blendShelfSettings, controlInterval);
        writeAtOnce (s.postLowpassSettings.frequency, c.postLowpass.evaluate (d));
        postLowpass.update (s.postLowpassSettings, controlInterval);

        s.cleanGainSetting.gain.set (c.clean.evaluate (d));
        s.cleanGainSetting.gain.apply();
        cleanGain = s.cleanGainSetting.gain.applied;
        kernelGain = c.kernelGain.evaluate (d);
    }

    // Tone moves two shelf gains and the overall tone gain together. Tone 0 gives a toneGain of 1,
    // tone 1 gives 0.6, and tone 2 still gives 0.6.
    if (s.tone.moving)
    {
        s.tone.tick (s.smootherCoeffs);
        const T t = s.tone.current;
        // The tone gain holds its end values outside the travel, as the
        // tone curves do, so no tone value turns the output over or up.
        toneGain = T (1) - T (0.4) * std::clamp (t, T (0), T (1));
        writeAtOnce (s.toneLowSettings.gain, c.toneLow.evaluate (t));
        toneShelfLow.update (s.toneLowSettings, controlInterval);
        writeAtOnce (s.toneHighSettings.gain, c.toneHigh.evaluate (t));
        toneShelfHigh.update (s.toneHighSettings, controlInterval);
    }

    // Level touches no filter. The factor 0.32 must match the one in the rate block above, or the
    // output would jump after a rate change; level 0.5 gives 0.16 in both.
    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        s.levelSetting.gain.set (T (0.32) * s.level.current);
        s.levelSetting.gain.apply();
        outputGain = s.levelSetting.gain.applied;
    }
}

// The clipping stage, L runs per host sample. The hold feeds every run the
// sample scaled by its up-bank sum; the runs are averaged with the down-bank
// sums. The runs go through the stage section by section rather than one
// after the other: each filter still sees its L inputs in order, so the
// result is the same, while the table reads of the L runs overlap.
template <typename T>
template <std::size_t L>
T KlonCentaurChannel<T>::runStage (T e) noexcept
{
    // L has to equal the phase count of the banks, because sums are read up to index L - 1;
    // processOversampled picks it accordingly.
    const T w = blend;
    const T dry = T (1) - w;
    const auto& up = resampler.upBank;
    const auto& down = resampler.downBank;
    // Local copies keep the filter states in registers rather than in
    // memory that the table reads might alias.
    auto shelf = kernelShelf;
    auto treble = kernelTrebleShelf;
    auto highpass = kernelHighpass;
    T u[L];
    for (std::size_t p = 0; p < L; ++p)
        u[p] = shaperA.evaluate (e * up.sums[p]);
    // The shelf runs also while w is 0, so its state is current when the
    // blend brings it in.
    for (std::size_t p = 0; p < L; ++p)
        u[p] = w * shelf.process (u[p]) + dry * u[p];
    for (std::size_t p = 0; p < L; ++p)
        u[p] = treble.process (u[p]) * T (1.4);
    for (std::size_t p = 0; p < L; ++p)
        u[p] = shaperB.evaluate (u[p]);
    // The high-pass must process every run to keep its state continuous, although only the
    // weighted sum of the L outputs leaves the stage.
    T y = T (0);
    for (std::size_t p = 0; p < L; ++p)
        y = y + highpass.process (u[p]) * down.sums[p];
    // The filters above were copies, so their states are written back here; otherwise each host
    // sample would start again from the old state.
    kernelShelf = shelf;
    kernelTrebleShelf = treble;
    kernelHighpass = highpass;
    return y;
}

template <typename T>
T KlonCentaurChannel<T>::processOversampled (T e) noexcept
{
    // The phase count is turned into a compile-time L, which fixes the loop lengths and the array
    // size in runStage. Any other count silences the driven branch, while the clean and low-passed
    // branches still sound according to blend.
    switch (resampler.upBank.phases)
    {
        case 4: return runStage<4> (e);
        case 2: return runStage<2> (e);
        case 1: return runStage<1> (e);
        default: return T (0);
    }
}

template <typename T>
T KlonCentaurChannel<T>::processSample (T x) noexcept
{
    // With w at 0, v is simply y0; with w at 1 it is only the shelved signal. The shelf runs in
    // both cases, so its state follows the input.
    const T w = blend;
    const T y0 = inputHighpass.process (x);
    const T v = w * blendShelf.process (y0) + (T (1) - w) * y0;
    // The drive branch is the long one, so it is issued first; the clean
    // and low-passed branches fill in beside it.
    const T low = driveLowShelfTransparent ? v : driveLowShelf.process (v);
    // kernelGain comes before the clipping stage because it sets how far the signal reaches into
    // the shaper curves. Applied afterwards, it would change only loudness.
    T e = driveShelf.process (drivePeak.process (low)) * kernelGain;
    e = processOversampled (e);
    e = outputLowpass.process (postLowpass.process (e));
    // The clean branch starts from y0, ahead of the blend shelf, while the low-passed branch
    // starts from v.
    const T a = cleanBassShelf.process (cleanShelf.process (y0) * cleanGain);
    const T b = blendLowpass.process (v);
    // At drive 0.5 or below, w is 0 and only the driven branch is heard. The other two are still
    // computed, which keeps their filters following the input for when the blend rises.
    T s = w * (a + b) + e;
    s = bassPeak.process (toneShelfHigh.process (toneShelfLow.process (s))) * toneGain;
    return outputHighpass.process (s) * outputGain;
}

// The source is ignored, so reset() can pass each channel to itself. The lists name the same 17
// filters that configureForRate designs, and a filter added there belongs here too. Gains, blend,
// resampler and shaper tables are not touched.
template <typename T>
void KlonCentaurChannel<T>::resetFrom (const KlonCentaurChannel& source) noexcept
{
    juce::ignoreUnused (source);
    for (auto* f : { &inputHighpass, &blendLowpass, &kernelTrebleShelf, &kernelHighpass, &outputHighpass })
        f->reset();
    for (auto* f : { &cleanShelf, &cleanBassShelf, &blendShelf, &driveLowShelf, &driveShelf, &drivePeak, &postLowpass,
                     &kernelShelf, &outputLowpass, &toneShelfLow, &toneShelfHigh, &bassPeak })
        f->reset();
}

template <typename T>
ZEPH_Klon_Centaur<T>::ZEPH_Klon_Centaur()
{
    const auto& c = klonCentaurDefaults();
    // The names registered here must match those compared in setParameter, which ignores unknown
    // names.
    this->parameters.clear();
    this->addParameter ("fLevel", c.fLevel);
    this->addParameter ("fDrive", c.fDrive);
    this->addParameter ("fTone", c.fTone);

    settings.oversampling.set (T (4));
    settings.sampleRate.set (number<T> (c.nominalSampleRate));
    settings.level.set (number<T> (c.fLevel));
    settings.drive.set (number<T> (c.fDrive));
    settings.tone.set (number<T> (c.fTone));
    for (auto& channel : channels)
    {
        channel = KlonCentaurChannel<T>();
        // All channels share one settings record, and configuring a channel applies its pending
        // rate. Raising the flag again makes each following channel run the full rate block
        // instead of finding nothing to do.
        settings.sampleRate.changed = true;
        channel.applySettings (settings, 1u);
        // The second pass takes up whatever is still flagged after the first.
        channel.applySettings (settings, 1u);
    }
}

// Only stores the rate and resets the filters; the redesign waits for applySettings, which
// refreshSettings calls on a control tick.
template <typename T>
void ZEPH_Klon_Centaur<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    settings.sampleRate.set (fs);
    reset();
    this->restartControl (fs);
}

template <typename T>
void ZEPH_Klon_Centaur<T>::reset()
{
    for (auto& channel : channels)
        channel.resetFrom (channel);
}

template <typename T>
void ZEPH_Klon_Centaur<T>::setParameter (const juce::String& name, T value)
{
    // The smoothers ignore non-finite targets, also for owners that call
    // the core directly.
    if (name == "fLevel")
        settings.level.set (value);
    else if (name == "fDrive")
        settings.drive.set (value);
    else if (name == "fTone")
        settings.tone.set (value);
}

// Must be called once per sample frame, since controlTick paces the updates. Oversampling is
// absent from the test because the constructor sets and applies it.
template <typename T>
void ZEPH_Klon_Centaur<T>::refreshSettings() noexcept
{
    if (! this->controlTick())
        return;
    if (fxRecordChanged (settings.sampleRate, settings.level, settings.drive, settings.tone))
        channels[0].applySettings (settings, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void ZEPH_Klon_Centaur<T>::processMono (T& sample)
{
    refreshSettings();
    // A NaN or infinity is replaced by zero before it can enter the recursive filters, where it
    // would persist in their states.
    sample = channels[0].processSample (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_Klon_Centaur<T>::processStereo (T& left, T& right)
{
    // Each side is checked before summing, so a NaN on the left with 0.8 on the right still gives
    // 0.4 instead of losing both.
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    const T m = (l + r) * T (0.5);
    // One refresh per stereo pair keeps the control interval the same length as in mono.
    refreshSettings();
    left = right = channels[0].processSample (m);
}

// The template bodies live in this source file, so other translation units can link only against
// the types instantiated here.
template struct KlonCentaurChannel<float>;
template struct KlonCentaurChannel<double>;
template class ZEPH_Klon_Centaur<float>;
template class ZEPH_Klon_Centaur<double>;

void registerKlonCentaurCircuit()
{
    qv::fx::registerModel<KlonCentaur_circuit> ("KlonCentaur_circuit", "Klon Centaur Distortion", "ZEPHFXModels",
                                                "Klon Centaur Circuit", "220509");
}
