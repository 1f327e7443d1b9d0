/*
 * Runs the White Boost sample by sample and keeps its coefficients in step with the knobs. The
 * constructor seeds the settings, setParameter stores new targets, and applySettings turns pending
 * values into filters, clipper tables and gains held in the channel. processSample then filters at
 * the host rate, sends the signal through the oversampled clipping stage and applies the volume.
 * applySettings has to handle a new rate before audio runs, because that is where the resampler
 * and clippers are built.
 */
#include "models/effects/drive/whiteboost.h"

#include "models/effects/core/fxgaintoneknobs.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/core/fxsections.h"
#include "models/effects/drive/whiteboostdefaults.h"
#include "models/effects/drive/whiteboostregistration.h"

#include <cmath>

// The loop around the boosted branch's clipper makes it the low-pass
// (1 + z^-1) / (1 - r z^-1) of its input, whose DC gain is the inverse
// low-pass's b0; the stage gain divides it out, so the branch has the
// curve's gain at DC with its corner at the curve's frequency.
template <typename T>
void WhiteBoostChannel<T>::applyGain (Settings& s, T g, unsigned controlInterval) noexcept
{
    // Reads internalRate rather than the host rate, since the loop runs inside the resampler; a
    // rate change must have set it first.
    const auto& curves = whiteBoostCurves<T>();
    FxOnePoleFilter<T> scratch;
    fxConfigureOnePole (scratch, internalRate, FxOnePoleInverseLowpass, curves.loopCorner.evaluate (g));
    loopFilter.pole = scratch.a1;
    // Without clipping, the loop is (1 + pole z^-1) / (1 + (pole + coeff) z^-1). Subtracting a1
    // here cancels the pole term in the denominator and leaves b1/b0, so the loop undoes the
    // scratch filter except for the factor b0.
    loopFilter.coeff = (T (1) / scratch.b0) * scratch.b1 - scratch.a1;

    // At g = 0.5 the curves give a 12 kHz corner and a gain of 25.12 (+28 dB), which is then
    // divided by b0.
    fxWriteApplied (s.gainStageSettings.gain, curves.gain.evaluate (g) * (T (1) / scratch.b0));
    gainStage.update (s.gainStageSettings, controlInterval);
}

template <typename T>
void WhiteBoostChannel<T>::applySettings (Settings& s, unsigned controlInterval) noexcept
{
    const auto& curves = whiteBoostCurves<T>();
    if (s.sampleRate.changed)
    {
        // The knobs snap first because the shelves and the volume below are configured straight
        // from their current values.
        s.sampleRate.apply();
        s.gain.snap();
        s.treble.snap();
        s.bass.snap();
        s.volume.snap();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for four times the rate, the
        // stage runs at the host rate rather than falling silent.
        const T r = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        internalRate = r;

        resampler = FxResampler<T>();
        fxConfigureResampler (resampler, fs, r);

        // Filters outside the resampler are tuned for fs, those inside it for r; moving one across
        // that border means changing its rate too.
        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (12));
        fxConfigureOnePole (clipHighpass, r, FxOnePoleHighpass, T (10));
        fxConfigureOnePole (gainStage, s.gainStageSettings, r, FxOnePoleLowShelf, T (820));
        fxConfigureOnePole (outputHighpass, fs, FxOnePoleHighpass, T (8));
        clipper1 = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::knee40, T (0.1)));
        clipper2 = FxSteppedShaperTable<T>::from (
            fxStoredShaperTable<T> (FxWaveshaperKind::hard2, T (-0.01), T (1) / T (0.36), T (0.36)));
        clipper3 = FxSteppedShaperTable<T>::from (
            fxStoredShaperTable<T> (FxWaveshaperKind::hard2, T (0.2), T (1) / T (0.2), T (0.2)));
        const T t = s.treble.current, b = s.bass.current;
        fxConfigureOnePole (trebleShelf, s.trebleShelfSettings, r, FxOnePoleHighShelf, curves.trebleCorner.evaluate (t),
                          T (1), curves.trebleGain.evaluate (t));
        fxConfigureOnePole (bassShelf, s.bassShelfSettings, r, FxOnePoleLowShelf, curves.bassCorner.evaluate (b), T (1),
                          curves.bassGain.evaluate (b));
        s.volumeRate.value = s.volumeRate.applied = fs;
        s.volumeLevel.value = s.volumeLevel.applied = s.volume.current;
        s.volumeRate.changed = s.volumeLevel.changed = false;
        volume = fxHeldKnob (s.volume.current);
        loopFilter.state = T (0);
        // The gain loop is not configured in this block. Marking the knob as moving makes the gain
        // step below run applyGain in this same call, at the new internalRate.
        s.gain.moving = true;
        // The smoother coefficients depend on the rate, so a zero interval forces the next test to
        // rebuild them before any knob ticks.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.gain.moving)
    {
        s.gain.tick (s.smootherCoeffs);
        applyGain (s, s.gain.current, controlInterval);
    }

    if (s.treble.moving)
    {
        s.treble.tick (s.smootherCoeffs);
        const T t = s.treble.current;
        // One knob moves both corner and shelf gain, so both are written before the single update.
        // At 0.5 they are 1900 Hz and 1, which leaves the shelf flat.
        fxWriteApplied (s.trebleShelfSettings.frequency, curves.trebleCorner.evaluate (t));
        fxWriteApplied (s.trebleShelfSettings.shelfGain, curves.trebleGain.evaluate (t));
        trebleShelf.update (s.trebleShelfSettings, controlInterval);
    }

    if (s.bass.moving)
    {
        s.bass.tick (s.smootherCoeffs);
        const T b = s.bass.current;
        fxWriteApplied (s.bassShelfSettings.frequency, curves.bassCorner.evaluate (b));
        fxWriteApplied (s.bassShelfSettings.shelfGain, curves.bassGain.evaluate (b));
        bassShelf.update (s.bassShelfSettings, controlInterval);
    }

    if (s.volume.moving)
    {
        s.volume.tick (s.smootherCoeffs);
        fxWriteApplied (s.volumeLevel, s.volume.current);
        if (s.volumeLevel.changed)
        {
            s.volumeLevel.changed = false;
            volume = fxHeldKnob (s.volumeLevel.applied);
        }
    }
}

template <typename T>
T WhiteBoostChannel<T>::processOversampled (T y) noexcept
{
    return resampler.processUnrolled (y, [this] (T u) noexcept
    {
        // The offset clipper can leave DC behind; the high-pass removes it before the signal
        // splits into the clean and boosted branches.
        const T b = fxProcessSection (clipHighpass, clipper1.evaluate (u));
        const T clean = clipper3.evaluate (b);
        const T g = fxProcessSection (gainStage, b);
        // The state subtracted here comes from the previous internal sample, so the loop needs no
        // iterative solving. What is fed back is the clipper's output, so the feedback saturates
        // along with it.
        const T t = clipper2.evaluate (g - loopFilter.state);
        // Both terms need the old state, and t must already be computed from it, so this update
        // follows the clipper.
        loopFilter.state = t * loopFilter.coeff - loopFilter.state * loopFilter.pole;
        return fxProcessSection (bassShelf, fxProcessSection (trebleShelf, t + clean));
    });
}

template <typename T>
T WhiteBoostChannel<T>::processSample (T x) noexcept
{
    const T r = processOversampled (inputHighpass.process (x));
    return outputHighpass.process (r) * volume;
}

template <typename T>
void WhiteBoostChannel<T>::resetFrom (const WhiteBoostChannel& source) noexcept
{
    // Takes over the source's coefficients, tables and volume, then resets the filters and the
    // loop state. With the channel itself as source, only the resets happen.
    if (this != &source)
        *this = source;
    inputHighpass.reset();
    clipHighpass.reset();
    outputHighpass.reset();
    gainStage.reset();
    trebleShelf.reset();
    bassShelf.reset();
    loopFilter.state = T (0);
}

template <typename T>
ZEPH_WHITE_BOOST<T>::ZEPH_WHITE_BOOST()
{
    const auto& d = whiteBoostDefaults();
    this->addParameter ("fGain", d.fGain);
    this->addParameter ("fTreble", d.fTreble);
    this->addParameter ("fBass", d.fBass);
    this->addParameter ("fVolume", d.fVolume);
    auto number = [] (const juce::var& v) { return static_cast<T> (static_cast<double> (v)); };
    auto& s = this->settings;
    s.sampleRate.set (number (d.nominalSampleRate));
    auto seedKnob = [&] (FxSmoothedValue<T>& knob, const juce::var& value) {
        // Target and current start equal, so nothing glides at start-up, while the moving flag
        // still gets the first applySettings to write the coefficients.
        knob.target = knob.current = number (value);
        knob.moving = true;
    };
    seedKnob (s.gain, d.fGain);
    seedKnob (s.treble, d.fTreble);
    seedKnob (s.bass, d.fBass);
    seedKnob (s.volume, d.fVolume);
    s.volumeLevel.set (T (1));
    this->start (1);
}

template <typename T>
void ZEPH_WHITE_BOOST<T>::setParameter (const juce::String& name, T value)
{
    fxStoreGainTrebleBassVolume (this->settings, name, value);
}

// The header declares these instantiations extern, and the member definitions are visible only
// here, so another sample type would need its own lines in both places.
template struct WhiteBoostChannel<float>;
template struct WhiteBoostChannel<double>;
template class ZEPH_WHITE_BOOST<float>;
template class ZEPH_WHITE_BOOST<double>;

void registerWhiteBoostCircuit()
{
    qv::fx::registerModel<WhiteBoost_circuit> ("WhiteBoost_circuit", "White Boost", "ZEPHFXModels",
                                               "White Boost Circuit", "220704");
}
