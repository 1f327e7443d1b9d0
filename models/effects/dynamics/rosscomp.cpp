/*
 * Runs a feedback compressor on one mono signal path and keeps its controls in a settings record
 * shared by the channels. Setters store new values there; at a control tick they are turned into
 * filter coefficients, shaper tables, detector times and gains. Both process calls clean the
 * input, run that tick and then feed channel 0, so a due change reaches the very sample being
 * processed. Each processed sample leaves behind the gain reduction that the next one uses.
 */
#include "models/effects/dynamics/rosscomp.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/dynamics/rosscompdefaults.h"
#include "models/effects/dynamics/rosscompregistration.h"

#include <cmath>
#include <type_traits>

namespace defaults = qv::fx::rosscompdefaults;

namespace
{
template <typename T>
T numberOf (const juce::var& v)
{
    return static_cast<T> (static_cast<double> (v));
}

// Each precision gets its own literal, so the double path is not limited to a constant rounded for
// float.
template <typename T>
constexpr T pick (float f, double d) noexcept
{
    if constexpr (std::is_same_v<T, float>)
        return f;
    else
        return d;
}

// -18 dB below the emphasis corner.
template <typename T>
constexpr T kEmphasisShelf = pick<T> (0.125892535f, 0.12589254117941673);
// +28 dB into the second curve, inverting.
template <typename T>
constexpr T kShaperBDrive = pick<T> (-25.1188622f, -25.118864315095809);

template <typename T>
void configureOnePole (FxOnePoleFilter<T>& filter, T fs, FxOnePoleKind kind, T frequency, T shelfGain) noexcept
{
    FxOnePoleSettings<T> s;
    s.init (fs, uint8_t (kind), frequency, T (1), shelfGain);
    filter.configure (s);
}

// The settings live only for this call; the caller keeps just the finished table.
template <typename T>
FxShaperTable<T> shaperTable (T rate, FxWaveshaperKind kind, T inputOffset, T inputGain, T outputGain) noexcept
{
    FxWaveshaperSettings<T> s;
    s.sampleRate.set (rate);
    s.kind.set (static_cast<int32_t> (kind));
    s.inputOffset.set (inputOffset);
    s.removeDc.set (true);
    s.inputGain.set (inputGain);
    s.outputGain.set (outputGain);
    FxShaperTable<T> table;
    FxWaveshaper<T>::update (table, s);
    return table;
}
} // namespace

//==============================================================================
template <typename T>
void RossCompChannel<T>::applySettings (RossCompSettings<T>& s, unsigned controlInterval) noexcept
{
    // The branches run in dependency order: a new rate rebuilds everything and then marks the
    // sustain as changed, the sustain branch sets the glide moving, and the glide branch refreshes
    // make-up gain and threshold. Moving a later branch up would leave its values one call behind.
    bool rateChanged = false;
    if (s.sampleRate.changed)
    {
        rateChanged = true;
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        const T r = internalRate (fs);
        s.sustain.apply();
        s.level.snap();
        auto& ss = s.sustainSmoothed;
        // After a rate change the glide starts at its destination instead of travelling there with
        // state from the old rate.
        if (ss.target != ss.current || ss.target != s.sustain.applied)
        {
            ss.target = ss.current = ss.lastTarget = s.sustain.applied;
            ss.countdown = 0;
            ss.moving = true;
        }

        detectorGain = kDetectorGain;
        reductionScale = kReductionScale;
        s.makeupSetting.sampleRate = { fs, fs, false };

        configureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (40), T (1));
        // Filters called inside the oversampled section take the internal rate r, the others the
        // host rate fs. Swapping the two would shift the corner frequency by the ratio of the
        // rates.
        configureOnePole (emphasis, r, FxOnePoleLowShelf, T (9000), kEmphasisShelf<T>);
        FxExpLowpassSettings<T> lowpass;
        lowpass.init (fs, T (1250), T (1));
        smoothing.update (lowpass);
        smoothing.reset();
        configureOnePole (kernelHighpass, r, FxOnePoleHighpass, T (50), T (1));
        configureOnePole (outputHighpass, fs, FxOnePoleHighpass, T (50), T (1));

        s.detectorTimes.init (fs, T (100), T (1000));
        envelope.configure (s.detectorTimes);

        // The input and output gains multiply to 1 for the first curve and to about -25.1 for the
        // second, which is where the 28 dB of drive and the inversion come from.
        shaperA = shaperTable<T> (r, FxWaveshaperKind::knee40, T (-0.75), T (1) / T (0.9), T (0.9));
        shaperB = shaperTable<T> (r, FxWaveshaperKind::tanh4, T (0.02), kShaperBDrive<T> / T (0.32), T (0.32));

        resampler = FxResampler<T>();
        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (r);
        resampler.configure (rates);

        s.levelSetting.sampleRate = { fs, fs, false };
        s.levelSetting.gain = { s.level.current, s.level.current, false };
        outputGain = s.level.current;

        // No running interval is 0, so this forces the smoother coefficients to be rebuilt for the
        // new rate just below.
        s.smootherCoeffs.controlInterval = 0;
        s.sustain.changed = true;
    }

    if (controlInterval != s.smootherCoeffs.controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs<T> (s.sampleRate.applied, controlInterval, ZEPH_Ross_Comp<T>::kGlideSeconds);

    if (s.sustain.changed)
    {
        s.sustain.apply();
        s.sustainSmoothed.target = s.sustain.applied;
        s.sustainSmoothed.moving = true;
        // The detector times follow the knob at once, while make-up and threshold follow the
        // glide. A sustain of 0.5 gives 200 ms attack and 800 ms release.
        const T attack = defaults::rossAttackCurve<T>().evaluate (s.sustain.applied);
        const T release = defaults::rossReleaseCurve<T>().evaluate (s.sustain.applied);
        auto& times = s.detectorTimes;
        // Moving the knob from 1.0 to 1.2 stays on the curves' end values, 140 and 500 ms, and
        // skips the update. A new rate forces it even when the times are equal.
        if (rateChanged || attack != times.attackMs.applied || release != times.releaseMs.applied)
        {
            times.attackMs.set (attack);
            times.releaseMs.set (release);
            envelope.applyTimes (times);
        }
    }

    if (s.sustainSmoothed.moving)
    {
        s.sustainSmoothed.tick (s.smootherCoeffs);
        const T sustain = s.sustainSmoothed.current;
        const T k = defaults::rossMakeupCurve<T>().evaluate (sustain);
        // The settings are shared but makeupGain belongs to the channel, so both are compared.
        // When the second channel is set up, the record already holds k while that channel's own
        // gain is still 0.
        if (k != s.makeupSetting.gain.applied || k != makeupGain)
        {
            s.makeupSetting.gain = { k, k, false };
            makeupGain = k;
        }
        threshold = defaults::rossThresholdCurve<T>().evaluate (sustain);
        detectorOffset = threshold * T (0.5);
    }

    if (s.level.moving)
    {
        s.level.tick (s.smootherCoeffs);
        s.levelSetting.gain = { s.level.current, s.level.current, false };
        outputGain = s.level.current;
    }
}

template <typename T>
T RossCompChannel<T>::processOversampled (T u) noexcept
{
    // The lambda runs at the internal rate and works on the channel's own filters, so their memory
    // carries over between calls. The high-pass keeps slow offsets out of the second curve, whose
    // drive of about 25 would magnify them.
    return resampler.process (u, [this] (T a) noexcept {
        a = shaperA.evaluate (a);
        a = kernelHighpass.process (a);
        a = emphasis.process (a);
        return shaperB.evaluate (a);
    });
}

template <typename T>
T RossCompChannel<T>::processSample (T x) noexcept
{
    const T u = inputHighpass.process (x);
    const T d = processOversampled (u);
    // gainReduction still holds the previous sample's result here. It counts halvings: 0 leaves
    // the signal alone, 1 halves it, 2 quarters it.
    const T v = std::exp2 (-gainReduction) * d * makeupGain;
    const T y = smoothing.process (v);
    // The offset makes detection asymmetric. With a threshold of 0.0708 and an offset of 0.0354, a
    // positive y trips it above 0.0354 and a negative one below -0.1062.
    const T g = knee ((std::abs (y + detectorOffset) - threshold) * detectorGain);
    // An envelope value of 0.004 becomes 0.004 * 250 = 1, one halving of the next sample. The
    // detector reads y before the output gain, so the level knob does not alter the compression.
    gainReduction = envelope.process (g) * reductionScale;
    return outputHighpass.process (y) * outputGain;
}

template <typename T>
void RossCompChannel<T>::resetFrom (const RossCompChannel& source) noexcept
{
    // The owner's reset passes the channel itself; the copy is then skipped, and the shaper tables
    // and gains stay as they are.
    if (&source != this)
        *this = source;
    emphasis.reset();
    smoothing.reset();
    envelope.reset();
    inputHighpass.reset();
    kernelHighpass.reset();
    outputHighpass.reset();
    gainReduction = T (0);
}

//==============================================================================
template <typename T>
ZEPH_Ross_Comp<T>::ZEPH_Ross_Comp()
{
    this->parameters.clear();
    this->addParameter ("fSustain", defaults::sustain());
    this->addParameter ("fLevel", defaults::level());

    auto& s = settings;
    s.sampleRate.set (numberOf<T> (defaults::nominalSampleRate()));
    s.sustain.set (numberOf<T> (defaults::sustain()));
    s.level.set (numberOf<T> (defaults::level()));

    for (auto& c : channels)
    {
        c = RossCompChannel<T>();
        // The settings serve both channels in turn, so the flag is raised for each one; otherwise
        // the second channel could miss the full rebuild.
        s.sampleRate.changed = true;
        c.applySettings (s, 1);
        // This pass picks up whatever the first one left changed or moving.
        c.applySettings (s, 1);
    }
}

template <typename T>
void ZEPH_Ross_Comp<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_Ross_Comp<T>::reset()
{
    for (auto& c : channels)
        c.resetFrom (c);
}

template <typename T>
void ZEPH_Ross_Comp<T>::setParameter (const juce::String& name, T value)
{
    // A NaN or infinity would travel through the glides into the gains, so the old value is kept.
    // Accepted values are only stored here and reach the channel at a control tick.
    if (! std::isfinite (value))
        return;
    if (name == "fLevel")
        settings.level.set (value);
    else if (name == "fSustain")
        settings.sustain.set (value);
}

template <typename T>
void ZEPH_Ross_Comp<T>::refreshSettings() noexcept
{
    if (! this->controlTick())
        return;
    auto& s = settings;
    // Moving glides count as changes too, so ticks keep calling applySettings until they settle.
    if (fxRecordChanged (s.sampleRate, s.sustain, s.sustainSmoothed, s.level))
        channels[0].applySettings (s, static_cast<unsigned> (DigitalFXCore<T>::kControlInterval));
}

template <typename T>
void ZEPH_Ross_Comp<T>::processMono (T& sample)
{
    // One NaN would stay in the recursive filters and in the feedback gain, spoiling later samples
    // too, so bad input becomes silence.
    const T x = std::isfinite (sample) ? sample : T (0);
    refreshSettings();
    sample = channels[0].processSample (x);
}

template <typename T>
void ZEPH_Ross_Comp<T>::processStereo (T& left, T& right)
{
    const T l = std::isfinite (left) ? left : T (0);
    const T r = std::isfinite (right) ? right : T (0);
    // Averaging keeps two full-scale inputs at full scale: 1 and 1 give 1, not 2.
    const T m = (l + r) * T (0.5);
    refreshSettings();
    left = right = channels[0].processSample (m);
}

// The header declares these instantiations extern, and the member bodies are visible only here, so
// other sources link against these four.
template struct RossCompChannel<float>;
template struct RossCompChannel<double>;
template class ZEPH_Ross_Comp<float>;
template class ZEPH_Ross_Comp<double>;

void registerRossCompCircuit()
{
    qv::fx::registerModel<RossComp_circuit> ("RossComp_circuit", "Ross Compressor", "ZEPHFXModels",
                                             "Ross Compressor Circuit", "220509");
}
