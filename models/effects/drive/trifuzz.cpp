/*
 * Turns a mono sample into the fuzz output and keeps the coefficients, tables and gains behind it
 * in step with the settings. Control code runs through applySettings, which handles a rate change
 * first, then volume, sustain and tone, each under its own flag. Audio runs through processSample,
 * which does the slow filtering at the host rate and hands the nonlinear loops to runStage inside
 * the resampler. The two meet in the channel's fields: gains of the linear lowpasses are folded
 * into input scales and shaper tables, so a change to one stage's design has to reach those too.
 */
#include "models/effects/drive/trifuzz.h"

#include "circuits/framework/forceinline.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/trifuzzdefaults.h"
#include "models/effects/drive/trifuzzregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// The first stage's input scale (+15.5 dB, inverted), the servo's gain
// (+12 dB), the second stage's gain (+16 dB, inverted), the third stage's
// (+23 dB, inverted), the parallel branch's (-7 dB, inverted) and the tone
// network's (+6 dB, inverted). The float model holds them rounded.
template <typename T>
constexpr T kStageAScale = T (-5.956621435290105);
template <typename T>
constexpr T kServoGain = T (3.981071705534973);
template <typename T>
constexpr T kStageBGain = T (-6.309573444801933);
template <typename T>
constexpr T kStageCGain = T (-14.125375446227547);
template <typename T>
constexpr T kParallelGain = T (-0.4466835921509631);
template <typename T>
constexpr T kToneGain = T (-1.9952623149688797);

// Shapers B and C put out 0.16 of their curve, so their input scales carry
// its inverse; their offsets set where on the curve silence sits.
template <typename T>
constexpr T kStageBCOutput = T (0.16);
template <typename T>
constexpr T kStageBOffset = T (0.02);
template <typename T>
constexpr T kStageCOffset = T (0.1);
} // namespace

// Substitutes s = k(1 - z^-1)/(1 + z^-1) into (n2 s^2 + n1 s + n0)/(m2 s^2 + m1 s + m0) and
// divides by a0. For t from 0 to 1 the three m values are all negative, so a0 cannot reach zero.
// At DC the result is n0/m0 whatever the rate: before `gain`, about 0.104 at t = 0
// (1420.8/13648.3) and 0.529 at t = 1 (7233.0/13684.7).
template <typename T>
void TriFuzzChannel<T>::designTone (FxBiquad<T>& section, T t, T rate, T gain) noexcept
{
    const T n2 = T (6.329555362e-05) * (t - T (1));
    const T n1 = T (-0.3580354548);
    const T n0 = T (-1420.775614) - T (5812.263877) * t;
    const T m2 = (T (0.000181255449) * t - T (0.0001808598518)) * t - T (6.498263586e-05);
    const T m1 = (T (4.445564516) * t - T (3.758064516)) * t - T (2.856359585);
    const T m0 = (T (16346.99215) * t - T (16383.3188)) * t - T (13648.32575);

    const T k = T (2) * rate;
    const T kk = k * k;
    const T a0 = m2 * kk + m1 * k + m0;
    section.a1 = T (2) * (m0 - m2 * kk) / a0;
    section.a2 = (m2 * kk - m1 * k + m0) / a0;
    section.b0 = (n2 * kk + n1 * k + n0) / a0 * gain;
    section.b1 = T (2) * (n0 - n2 * kk) / a0 * gain;
    section.b2 = (n2 * kk - n1 * k + n0) / a0 * gain;
}

// The order of the blocks matters: the rate block sets internalRate and fills the tables that the
// sustain and tone blocks read, and raises their flags so that they run in the same call.
template <typename T>
void TriFuzzChannel<T>::applySettings (TriFuzzSettings<T>& s, unsigned controlInterval) noexcept
{
    const auto& curves = triFuzzCurves();
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const T fs = s.sampleRate.applied;
        // Where the converter has no banks for this rate the stages run at
        // the host rate rather than falling silent.
        const T rate = static_cast<T> (fxInternalRate (static_cast<double> (fs), 4));
        // Kept in the channel because later sustain and tone changes redesign their filters
        // without passing through this block.
        internalRate = rate;

        // No glide across a rate change; every knob is applied afresh.
        s.volume.snap();
        // With no glide left to run, the flag still has to be up for the volume block below to
        // write outputGain.
        s.volume.moving = true;
        s.sustain.applied = s.sustain.value;
        s.sustain.changed = true;
        s.tone.applied = s.tone.value;
        s.tone.changed = true;

        fxConfigureResampler (resampler, fs, rate);

        auto& sec = section;
        fxConfigureOnePole (inputHighpass, fs, FxOnePoleHighpass, T (5));
        sag.configure (fs);
        sec.cubic.configure (rate, T (2), T (6), kServoGain<T>);
        fxConfigureExpLowpass (sec.parallelLowpass, rate, T (35), kParallelGain<T>);
        fxConfigureOnePole (sec.couplingA, rate, FxOnePoleHighpass, T (10));
        fxConfigureOnePole (sec.couplingB, rate, FxOnePoleHighpass, T (28));
        fxConfigureOnePole (outputHighpass, fs, FxOnePoleHighpass, T (4));

        // The 1 Hz corners of stages A and B are placeholders; the sustain block replaces them
        // before this call returns. Stage C's 1400 Hz is final, as no knob moves it.
        s.stageACorner.init (rate, T (1), T (1));
        s.stageBCorner.init (rate, T (1), T (1));
        stageALowpass.design (rate, T (1));
        stageBLowpass.design (rate, T (1));
        stageCLowpass.design (rate, T (1400));
        const T kC = kStageCGain<T> * stageCLowpass.b0();

        shaperA = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::knee40));
        // The stage gain sits inside the table: the input scale is -6.31/0.16, about -39.4, and
        // the output factor 0.16 brings the product back to -6.31.
        shaperB = FxSteppedShaperTable<T>::from (fxStoredShaperTable (
            FxWaveshaperKind::hard2, kStageBOffset<T>, kStageBGain<T> / kStageBCOutput<T>, kStageBCOutput<T>));
        // This table also holds the lowpass's b0 through kC, which depends on the rate, so it has
        // to be built after stageCLowpass is designed. That works only because the corner is
        // fixed; stage B's moving b0 stays outside its table.
        shaperC = FxSteppedShaperTable<T>::from (
            fxStoredShaperTable (FxWaveshaperKind::hard2, kStageCOffset<T>, kC / kStageBCOutput<T>, kStageBCOutput<T>));
        sec.stageA.reset();
        sec.stageB.reset();
        sec.stageC.reset();
        // Stage C subtracts its feedback, -p_C / k_C times its output.
        sec.stageC.inputScale = T (1);
        sec.stageC.feedback = -(stageCLowpass.a1() / kC);

        // Forces the glide coefficients to be recomputed below: they depend on the sample rate as
        // well as on the interval, and the interval alone would not show the change.
        s.smootherCoeffs.controlInterval = 0;
    }

    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));

    if (s.volume.moving)
    {
        // The limit applies to the gain only, not to the smoother: a volume of 25 plays at 10, and
        // on the way down from there the output stays at 10 until the glide has passed below it.
        s.volume.tick (s.smootherCoeffs);
        outputGain = std::clamp (s.volume.current, -ZEPH_Tri_Fuzz<T>::kMaxVolume, ZEPH_Tri_Fuzz<T>::kMaxVolume);
        s.outputRate.value = s.outputRate.applied = s.sampleRate.applied;
        s.outputGain.value = s.outputGain.applied = outputGain;
    }

    if (s.sustain.changed)
    {
        s.sustain.apply();
        const T u = s.sustain.applied;
        auto& sec = section;
        sec.sustainGain = curves.sustainGain.evaluate (u);

        s.stageACorner.frequency.set (curves.stageACorner.evaluate (u));
        s.stageBCorner.frequency.set (curves.stageBCorner.evaluate (u));
        // Designed at the internal rate, since these lowpasses run inside the oversampled loop;
        // the settings are then copied back so that the record matches the design in use.
        stageALowpass.design (internalRate, s.stageACorner.frequency.value);
        stageBLowpass.design (internalRate, s.stageBCorner.frequency.value);
        s.stageACorner = stageALowpass.settings;
        s.stageBCorner = stageBLowpass.settings;

        // Stage A's b0 is applied here, ahead of the resampler, which is why its own input scale
        // stays 1.
        inputScale = kStageAScale<T> * stageALowpass.b0();
        // Stage A adds p_A times its output (its a1 is -p_A); stage B adds
        // a1_B over its gain times its output.
        sec.stageA.inputScale = T (1);
        sec.stageA.feedback = -stageALowpass.a1();
        // The table multiplies everything fed to it by the stage gain, so the feedback is divided
        // by that gain to leave the pole at -a1 for small signals. Keeping b0 here lets sustain
        // move the corner without a new table.
        sec.stageB.inputScale = stageBLowpass.b0();
        sec.stageB.feedback = -stageBLowpass.a1() / kStageBGain<T>;
        // Reads shaperA, so the table must already be filled.
        sec.stageA.setBias (curves.stageABias.evaluate (u), shaperA);
    }

    if (s.tone.changed)
    {
        s.tone.apply();
        const T tone = s.tone.applied;
        // Only the coefficients change: the section's memory carries on.
        designTone (section.tone, curves.tonePosition.evaluate (tone), internalRate,
                    curves.toneGain.evaluate (tone) * kToneGain<T>);
    }
}

namespace
{
// One internal-rate sample, inlined into the converter's phase loop.
template <typename T>
QV_ALWAYS_INLINE T runStage (TriFuzzSection<T>& sec, T s, const FxSteppedShaperTable<T>& shaperA,
                            const FxSteppedShaperTable<T>& shaperB, const FxSteppedShaperTable<T>& shaperC) noexcept
{
    const T a = sec.stageA.process (s, shaperA);
    const T c = fxProcessSection (sec.couplingA, a) * sec.sustainGain;
    // The cubic stage and stage B both take c, the signal after the sustain gain, and run in
    // parallel.
    const T y2 = sec.cubic.process (c);
    const T q = sec.stageB.process (c, shaperB);
    // The cubic stage's feedback is read after its process call, so the two lines must not be
    // swapped.
    const T z = fxProcessSection (sec.couplingB, y2 - sec.cubic.feedback + q);
    const T w = sec.parallelLowpass.process (z);
    const T r = sec.stageC.process (z, shaperC);
    return fxProcessSection (sec.tone, w + r);
}
} // namespace

// Each gain here is a plain field that changes only when applySettings runs, so nothing is
// designed or smoothed per sample.
template <typename T>
T TriFuzzChannel<T>::processSample (T x) noexcept
{
    const T h = fxProcessSection (inputHighpass, x);
    const T u = sag.takeFrom (h) * inputScale;
    const T y = resampler.processUnrolled (u, [this] (T v) noexcept { return runStage (section, v, shaperA, shaperB, shaperC); });
    return fxProcessSection (outputHighpass, y) * outputGain;
}

// Leaves sustainGain alone: it is a setting, rewritten only when sustain changes, and zeroing it
// would cut the signal to everything after couplingA until then.
template <typename T>
void TriFuzzSection<T>::reset() noexcept
{
    stageA.reset();
    stageB.reset();
    stageC.reset();
    cubic.reset();
    couplingA.reset();
    couplingB.reset();
    parallelLowpass.reset();
    tone.reset();
}

// Takes over the source's coefficients, tables and gains, then clears the filter, sag and section
// memories. Passing the channel itself skips the copy and just clears in place.
template <typename T>
void TriFuzzChannel<T>::resetFrom (const TriFuzzChannel& source) noexcept
{
    if (&source != this)
        *this = source;
    inputHighpass.reset();
    outputHighpass.reset();
    sag.reset();
    section.reset();
}

template <typename T>
ZEPH_Tri_Fuzz<T>::ZEPH_Tri_Fuzz()
{
    const auto& defaults = triFuzzDefaults();
    this->parameters.clear();
    this->addParameter ("fVolume", defaults.fVolume);
    this->addParameter ("fSustain", defaults.fSustain);
    this->addParameter ("fTone", defaults.fTone);

    auto& s = this->settings;
    s.sampleRate.set (static_cast<T> (static_cast<double> (defaults.nominalSampleRate)));
    // Target and current start equal, so there is no fade from zero; the raised flag gets the
    // first gain written, as outputGain begins at 0.
    s.volume.target = s.volume.current = static_cast<T> (static_cast<double> (defaults.fVolume));
    s.volume.moving = true;
    s.sustain.set (static_cast<T> (static_cast<double> (defaults.fSustain)));
    s.tone.set (static_cast<T> (static_cast<double> (defaults.fTone)));

    // Comes last, once the parameters and settings hold their defaults.
    this->start (2);
}

// Only records the new value; filters and gains follow when applySettings next runs. A NaN must
// not get in, because std::clamp would pass it on to the output gain. Names that match none of the
// three are ignored.
template <typename T>
void ZEPH_Tri_Fuzz<T>::setParameter (const juce::String& name, T value)
{
    // Owners that call the core directly get non-finite values dropped here.
    if (! std::isfinite (value))
        return;
    if (name == "fVolume")
        this->settings.volume.set (value);
    else if (name == "fSustain")
        this->settings.sustain.set (value);
    else if (name == "fTone")
        this->settings.tone.set (value);
}

// The member bodies live in this source file, so float and double are the only sample types that
// link; they pair with the extern declarations in the header.
template struct TriFuzzSection<float>;
template struct TriFuzzSection<double>;
template struct TriFuzzChannel<float>;
template struct TriFuzzChannel<double>;
template class ZEPH_Tri_Fuzz<float>;
template class ZEPH_Tri_Fuzz<double>;

void registerTriFuzzCircuit()
{
    qv::fx::registerModel<TriFuzz_circuit> ("TriFuzz_circuit", "Tri Fuzz", "ZEPHFXModels", "Tri Fuzz Circuit",
                                            "220704");
}
