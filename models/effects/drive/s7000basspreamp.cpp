/*
 * Turns one input sample into a blend of clean and distorted bass, followed by a four-band EQ and
 * the master level. setParameter records knob values in settings shared by the channels;
 * applySettings converts whatever has changed into gains and filter coefficients of a channel, and
 * its processSample reads only those. The distorted path runs through two shapers with filters
 * between them at the internal rate, and the rest runs at the host rate. Mono and stereo both play
 * through the first channel, and both apply pending settings before they process the sample.
 */
#include "models/effects/drive/s7000basspreamp.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/drive/s7000bassdefaults.h"
#include "models/effects/drive/s7000bassregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
// A fixed gain: its printed single-precision value in float, 10^(dB / 20)
// in double.
template <typename T>
constexpr T fixedGain (float printed, double exact) noexcept
{
    // Decided at compile time, so each precision gets its own literal and the float value never
    // comes from rounding the double one.
    if constexpr (std::is_same_v<T, float>)
        return printed;
    else
        return exact;
}

// One fixed section of the voicing: kind, frequency, gain, q.
template <typename T>
struct SectionDesign
{
    uint8_t kind;
    T frequency;
    T gain;
    T q;
};

template <typename T>
struct Voicing
{
    // A cut of 9.5 dB above 1190 Hz ahead of the distortion. It does not depend on a knob, so it
    // is designed once per rate.
    static constexpr SectionDesign<T> preShelf { FxBiquadHighShelf, T (1190), fixedGain<T> (0.33496544f, 0.33496543915782767), T (0.7) };
    // These sit between the two shapers and run at the internal rate. The shelf lifts the highs by
    // 21 dB, and the narrow peak at 333 Hz cuts by 24 dB.
    static constexpr SectionDesign<T> kernel[3] = {
        { FxBiquadHighShelf, T (1550), fixedGain<T> (11.220185f, 11.220184543019636), T (0.5) },
        { FxBiquadPeaking, T (164), fixedGain<T> (1.2387966f, 1.2387965865303692), T (0.61) },
        { FxBiquadPeaking, T (333), fixedGain<T> (0.063095734f, 0.06309573444801933), T (10) },
    };
    // The switches' sections; their gains come from the voicing curves.
    static constexpr SectionDesign<T> bite { FxBiquadPeaking, T (1263), T (1), T (0.5) };
    static constexpr SectionDesign<T> growl { FxBiquadPeaking, T (2450), T (1), T (0.5) };
    // Run at the host rate after the distortion. The order matters beyond the sound: applySettings
    // reaches the Bite shelf by its index, 4, so a section inserted before it would receive Bite's
    // gain instead.
    static constexpr SectionDesign<T> post[6] = {
        { FxBiquadPeaking, T (694), fixedGain<T> (0.12589254f, 0.12589254117941673), T (0.6) },
        { FxBiquadLowpass, T (4000), T (1), T (1) },
        { FxBiquadPeaking, T (1784), fixedGain<T> (2.0892961f, 2.0892961308540396), T (0.3) },
        { FxBiquadPeaking, T (159), fixedGain<T> (3.9810717f, 3.9810717055349722), T (0.5) },
        { FxBiquadHighShelf, T (3614), T (1), T (0.5) }, // Bite's shelf
        { FxBiquadPeaking, T (1190), fixedGain<T> (2.6915348f, 2.6915348039269156), T (0.6) },
    };
    // Bass, low mids, high mids, treble; the knobs set the gains, the mid
    // positions the mids' frequencies and Qs.
    static constexpr SectionDesign<T> eq[4] = {
        { FxBiquadPeaking, T (55), T (1), T (0.8) },
        { FxBiquadPeaking, T (817.5), T (1), T (0.479) },
        { FxBiquadPeaking, T (1648), T (1), T (0.532) },
        { FxBiquadHighShelf, T (1500), T (1), T (0.5) },
    };
};

template <typename T>
void configureSection (FxBiquad<T>& section, FxBiquadSettings<T>& s, const SectionDesign<T>& d, T fs) noexcept
{
    // The settings object belongs to the caller. Where it is kept, later updates can alter one
    // value, such as the gain, and leave the frequency and Q designed here in place.
    s.init (fs, d.kind, d.frequency, d.gain, d.q, T (1));
    section.init (s);
}

template <typename T>
T valueOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// The low byte of the (saturated) truncation: -1 is 255, 256 is 0.
template <typename T>
uint8_t lowByte (T value) noexcept
{
    return static_cast<uint8_t> (static_cast<uint32_t> (DigitalFXCore<T>::toInteger (value)));
}

// The linear level knobs act within their travel.
template <typename T>
T knobTravel (T v) noexcept
{
    // Example: a level of 1.3 plays as 1 and -0.2 as 0, so an out-of-range knob can neither boost
    // nor invert the signal.
    return std::clamp (v, T (0), T (1));
}

template <typename T>
void snapAndFlag (FxSmoothedValue<T>& v) noexcept
{
    // applySettings skips a knob that is not moving, so the flag is what carries the snapped value
    // into the channel.
    v.snap();
    v.moving = true;
}

template <typename T>
void applyAndFlag (FxTrackedValue<T>& v) noexcept
{
    // The counterpart for values without a glide: the flag is raised again after apply(), so that
    // applySettings still evaluates the curve for them.
    v.apply();
    v.changed = true;
}

template <typename T>
void startAt (FxSmoothedValue<T>& v, T value) noexcept
{
    // With target, current and last target equal there is nothing to glide, yet the raised flag
    // still makes applySettings compute the gains for this value.
    v.target = v.current = v.lastTarget = value;
    v.countdown = 0;
    v.moving = true;
}
} // namespace

template <typename T>
void S7000BassPreampChannel<T>::clearMemories() noexcept
{
    // Only the filter histories go. The gains stay as they are and the resampler is not touched;
    // the code that needs a fresh resampler assigns one itself.
    inputHighpass.reset();
    outputHighpass.reset();
    preShelf.reset();
    kernelSections.reset();
    postSections.reset();
    eqSections.reset();
    biteSection.reset();
    growlSection.reset();
}

template <typename T>
T S7000BassPreampChannel<T>::processStage (T u) noexcept
{
    // Called once per oversampled step. The drive gain lies between the two shapers, so it sets
    // how hard the second one is hit and leaves the first alone; the level into the first comes
    // from the Bite and Growl pre gains.
    T v = preShaper.evaluate (u);
    v = kernelSections.process (v);
    v = fxProcessSection (biteSection, v);
    v = v * driveGain;
    v = fxProcessSection (growlSection, v);
    return postShaper.evaluate (v);
}

template <typename T>
T S7000BassPreampChannel<T>::processKernel (T s) noexcept
{
    // The callback is the part of the path that needs oversampling, as the shapers create new
    // harmonics that would otherwise fold back into the audible range.
    return resampler.processUnrolled (s, [this] (T u) noexcept { return processStage (u); });
}

template <typename T>
T S7000BassPreampChannel<T>::processSample (T x) noexcept
{
    // The gains are multiplied together first, beside the signal's path.
    dryInput = x;
    T s = fxProcessSection (inputHighpass, x);
    s = fxProcessSection (preShelf, s);
    // With both switches at 1 this factor is 6.31 * 0.501 = 3.16; with both at 0 it is 3.55 * 3.98
    // = 14.1. The post gains below bring the level back down by 0.501 and 0.316.
    s = s * (bitePreGain * growlPreGain);
    s = processKernel (s);
    s = s * (bitePostGain * growlPostGain);
    s = fxProcessSection (outputHighpass, s);
    s = postSections.process (s);
    // The clean part is the untouched input, taken before the first high-pass. The distortion
    // level scales the distorted part only: with blend 0.25 and level 0.5 the sum is 0.125 of the
    // distorted signal plus 0.75 of the clean one. EQ and master then act on both.
    s = s * (distLevelGain * dirtyGain) + dryInput * cleanGain;
    s = eqSections.process (s);
    return s * masterGain;
}

template <typename T>
ZEPH_S7000BassPreamp<T>::ZEPH_S7000BassPreamp()
{
    const auto& d = s7000BassPreampDefaults();
    this->parameters.clear();
    this->addParameter ("fDistLev", d.fDistLev);
    this->addParameter ("fDrive", d.fDrive);
    this->addParameter ("fBlend", d.fBlend);
    this->addParameter ("fMaster", d.fMaster);
    this->addParameter ("fBass", d.fBass);
    this->addParameter ("fLoMids", d.fLoMids);
    this->addParameter ("fHiMids", d.fHiMids);
    this->addParameter ("fTreble", d.fTreble);
    this->addParameter ("fLoMid_Freq", d.fLoMid_Freq);
    this->addParameter ("fHiMid_Freq", d.fHiMid_Freq);
    // Stored as an integer, unlike the knobs, so the parameter keeps the type of a switch.
    this->addParameter ("iBite", juce::var (static_cast<int> (d.iBite)));
    this->addParameter ("iGrowl", juce::var (static_cast<int> (d.iGrowl)));

    auto& s = settings;
    s.sampleRate.set (valueOf<T> (d.nominalSampleRate));
    startAt (s.distLevel, valueOf<T> (d.fDistLev));
    s.drive.set (valueOf<T> (d.fDrive));
    startAt (s.blend, valueOf<T> (d.fBlend));
    startAt (s.master, valueOf<T> (d.fMaster));
    startAt (s.bass, valueOf<T> (d.fBass));
    startAt (s.loMids, valueOf<T> (d.fLoMids));
    startAt (s.hiMids, valueOf<T> (d.fHiMids));
    startAt (s.treble, valueOf<T> (d.fTreble));
    s.loMidFreq.set (valueOf<T> (d.fLoMid_Freq));
    s.hiMidFreq.set (valueOf<T> (d.fHiMid_Freq));
    s.bite.set (static_cast<uint8_t> (static_cast<int> (d.iBite)));
    s.growl.set (static_cast<uint8_t> (static_cast<int> (d.iGrowl)));
    // The glides of the mid positions and the switches start where their
    // settings start. From 0 they would leave the first channel voiced near
    // position 0 at construction, and a prepare at the nominal rate finds
    // nothing changed that would correct it.
    startAt (s.loMidFreqSmoother, s.loMidFreq.value);
    startAt (s.hiMidFreqSmoother, s.hiMidFreq.value);
    startAt (s.biteSmoother, static_cast<T> (s.bite.value));
    startAt (s.growlSmoother, static_cast<T> (s.growl.value));

    for (auto& c : channels)
    {
        // clearMemories does not cover the resampler, so it is replaced by a new one here.
        c.resampler = {};
        c.clearMemories();
        // The settings are shared, and configuring one channel applies the rate. Raising the flag
        // in each pass makes the next channel get its filters and tables as well.
        s.sampleRate.changed = true;
        applySettings (c, 1);
        applySettings (c, 1);
    }
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::prepare (T newSampleRate)
{
    this->prepareSettings (settings, this->usableRate (newSampleRate));
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::reset()
{
    for (auto& c : channels)
        c.clearMemories();
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::processMono (T& sample)
{
    applyIfChanged();
    // A non-finite sample plays as 0: in the filters it would stay for good.
    sample = channels[0].processSample (std::isfinite (sample) ? sample : T (0));
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::processStereo (T& left, T& right)
{
    // Checking the average covers both inputs, since a non-finite value on either side makes it
    // non-finite too. Inputs of 0.6 and 0.2 give 0.4 on both outputs.
    T m = (left + right) * T (0.5);
    if (! std::isfinite (m))
        m = T (0);
    applyIfChanged();
    left = right = channels[0].processSample (m);
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::setParameter (const juce::String& name, T value)
{
    // Owners that drive the core directly get the adapter's rule too.
    if (! std::isfinite (value))
        return;
    // Values are only recorded here and take effect when applySettings runs. Knobs are stored as
    // given and the level knobs limited later, while the switches are truncated to a byte, so 1.8
    // selects position 1. An unknown name changes nothing.
    auto& s = settings;
    if (name == "fDistLev")
        s.distLevel.set (value);
    else if (name == "fDrive")
        s.drive.set (value);
    else if (name == "fBlend")
        s.blend.set (value);
    else if (name == "fMaster")
        s.master.set (value);
    else if (name == "fBass")
        s.bass.set (value);
    else if (name == "fLoMids")
        s.loMids.set (value);
    else if (name == "fHiMids")
        s.hiMids.set (value);
    else if (name == "fTreble")
        s.treble.set (value);
    else if (name == "fLoMid_Freq")
        s.loMidFreq.set (value);
    else if (name == "fHiMid_Freq")
        s.hiMidFreq.set (value);
    else if (name == "iBite")
        s.bite.set (lowByte (value));
    else if (name == "iGrowl")
        s.growl.set (lowByte (value));
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::configureForRate (S7000BassPreampChannel<T>& c) noexcept
{
    auto& s = settings;
    // The rate is applied before anything else because every design below reads the applied value.
    s.sampleRate.apply();
    const T fs = s.sampleRate.applied;
    // Where the converter has no banks for the factor-4 rate the distorted
    // path runs at the host rate rather than falling silent.
    internal = static_cast<T> (fxInternalRate (static_cast<double> (fs), kOversampling));

    // Every knob lands on its target and is applied again below; the glides
    // of the mid positions and the switches land on the values now stored,
    // so a preset loaded before a prepare does not glide in afterwards.
    s.loMidFreqSmoother.target = s.loMidFreq.value;
    s.hiMidFreqSmoother.target = s.hiMidFreq.value;
    s.biteSmoother.target = static_cast<T> (s.bite.value);
    s.growlSmoother.target = static_cast<T> (s.growl.value);
    // All glides end at once, since their coefficients belong to the old rate. The flags also make
    // applySettings write the curve values over the neutral gains that the sections are given
    // below.
    for (auto* v : { &s.distLevel, &s.blend, &s.master, &s.bass, &s.loMids, &s.hiMids, &s.treble,
                     &s.loMidFreqSmoother, &s.hiMidFreqSmoother, &s.biteSmoother, &s.growlSmoother })
        snapAndFlag (*v);
    for (auto* v : { &s.drive, &s.loMidFreq, &s.hiMidFreq })
        applyAndFlag (*v);
    applyAndFlag (s.bite);
    applyAndFlag (s.growl);

    // A fresh resampler drops the history gathered at the previous pair of rates.
    c.resampler = {};
    FxResamplerSettings<T> rates;
    rates.fromRate.set (fs);
    rates.toRate.set (internal);
    c.resampler.configure (rates);

    FxOnePoleSettings<T> highpass;
    highpass.init (fs, FxOnePoleHighpass, T (40));
    c.inputHighpass.configure (highpass);
    highpass.init (fs, FxOnePoleHighpass, T (40));
    c.outputHighpass.configure (highpass);

    using V = Voicing<T>;
    // A local is enough for this section's settings because its values stay fixed until the next
    // rate change.
    FxBiquadSettings<T> shelf;
    configureSection (c.preShelf, shelf, V::preShelf, fs);
    // Kernel, Bite and Growl run inside the resampler and need the internal rate. Designed for 48
    // kHz but run at 192 kHz, Bite's 1263 Hz peak would land at 5052 Hz.
    for (std::size_t i = 0; i < 3; ++i)
        configureSection (c.kernelSections[i], s.kernelSectionSettings[i], V::kernel[i], internal);
    configureSection (c.biteSection, s.biteSectionSettings, V::bite, internal);
    configureSection (c.growlSection, s.growlSectionSettings, V::growl, internal);
    // The post sections and the EQ come after decimation, so these are designed for the host rate.
    for (std::size_t i = 0; i < 6; ++i)
        configureSection (c.postSections[i], s.postSectionSettings[i], V::post[i], fs);
    for (std::size_t i = 0; i < 4; ++i)
        configureSection (c.eqSections[i], s.eqSectionSettings[i], V::eq[i], fs);

    c.preShaper = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::knee10));
    c.postShaper = FxSteppedShaperTable<T>::from (fxStoredShaperTable<T> (FxWaveshaperKind::bias12));

    // No real interval is 0, so applySettings rebuilds the glide coefficients right after this
    // returns.
    s.smootherCoeffs.controlInterval = 0;
}

template <typename T>
void ZEPH_S7000BassPreamp<T>::applySettings (S7000BassPreampChannel<T>& c, unsigned controlInterval) noexcept
{
    auto& s = settings;
    const auto& curves = s7000BassPreampCurves<T>();
    // Comes first because it flags all knobs and switches; the blocks below then carry their
    // values into the newly designed sections.
    if (s.sampleRate.changed)
        configureForRate (c);
    if (s.smootherCoeffs.controlInterval != controlInterval)
        s.smootherCoeffs = makeSmootherCoeffs (s.sampleRate.applied, controlInterval, T (0.125));
    const auto& k = s.smootherCoeffs;

    if (s.distLevel.moving)
    {
        s.distLevel.tick (k);
        c.distLevelGain = knobTravel (s.distLevel.current);
    }
    // The drive has no glide: a new value takes full effect in this pass.
    if (s.drive.changed)
    {
        s.drive.apply();
        c.driveGain = curves.S7000DriveCurve.evaluate (s.drive.applied);
    }
    if (s.blend.moving)
    {
        s.blend.tick (k);
        const T blend = knobTravel (s.blend.current);
        // The two gains always add up to 1, so a blend of 0 is purely clean and 1 purely
        // distorted.
        c.dirtyGain = blend;
        c.cleanGain = T (1) - blend;
    }
    if (s.master.moving)
    {
        s.master.tick (k);
        c.masterGain = knobTravel (s.master.current);
    }

    // Both arrays follow the order of the EQ sections: bass, low mids, high mids, treble. An entry
    // out of place would send a knob's gain to another band.
    const FxBreakpointCurve<T>* bandCurves[4] = { &curves.S7000BassCurve, &curves.S7000LoMidsCurve,
                                                  &curves.S7000HiMidsCurve, &curves.S7000TrebleCurve };
    FxSmoothedValue<T>* bandKnobs[4] = { &s.bass, &s.loMids, &s.hiMids, &s.treble };
    for (std::size_t i = 0; i < 4; ++i)
    {
        if (! bandKnobs[i]->moving)
            continue;
        bandKnobs[i]->tick (k);
        fxWriteSnapped (s.eqSectionSettings[i].gain, bandCurves[i]->evaluate (bandKnobs[i]->current));
        c.eqSections[i].update (s.eqSectionSettings[i], 1);
    }

    auto sweepMid = [&] (FxTrackedValue<T>& position, FxSmoothedValue<T>& smoother, std::size_t band,
                         const FxBreakpointCurve<T>& frequency, const FxBreakpointCurve<T>& q) {
        // A new position only moves the glide's target. The filter follows the smoothed value
        // below, so the frequency sweeps instead of jumping.
        if (position.changed)
        {
            position.apply();
            smoother.target = position.applied;
            smoother.moving = true;
        }
        if (smoother.moving)
        {
            smoother.tick (k);
            const T p = smoother.current;
            // Frequency and Q are both written before the single update, so the section is never
            // designed from a new frequency with an old Q. The band's gain stays in the same
            // settings and survives the sweep.
            fxWriteSnapped (s.eqSectionSettings[band].frequency, frequency.evaluate (p));
            fxWriteApplied (s.eqSectionSettings[band].q, q.evaluate (p));
            c.eqSections[band].update (s.eqSectionSettings[band], 1);
        }
    };
    // Bands 1 and 2 are the low and high mids in the EQ order used above.
    sweepMid (s.loMidFreq, s.loMidFreqSmoother, 1, curves.S7000LoMidFreqCurve, curves.S7000LoMidQCurve);
    sweepMid (s.hiMidFreq, s.hiMidFreqSmoother, 2, curves.S7000HiMidFreqCurve, curves.S7000HiMidQCurve);

    if (s.bite.changed)
    {
        s.bite.apply();
        s.biteSmoother.target = static_cast<T> (s.bite.applied);
        s.biteSmoother.moving = true;
    }
    if (s.biteSmoother.moving)
    {
        // The switch position glides as a number, so going from 0 to 2 passes through the values
        // of position 1. Everything Bite controls is read at the same point p, which keeps filter,
        // shelf and gains in step during the change.
        s.biteSmoother.tick (k);
        const T p = s.biteSmoother.current;
        fxWriteSnapped (s.biteSectionSettings.gain, curves.S7000BiteGainCurve.evaluate (p));
        fxWriteApplied (s.biteSectionSettings.outputGain, curves.S7000BiteOutputCurve.evaluate (p));
        c.biteSection.update (s.biteSectionSettings, 1);
        // The shelf is flat at positions 0 and 1 and cuts by about 7.25 dB at position 2. It
        // belongs to the host-rate sections after the distortion, unlike the Bite peak.
        fxWriteSnapped (s.postSectionSettings[4].gain, curves.S7000BiteShelfCurve.evaluate (p));
        c.postSections[4].update (s.postSectionSettings[4], 1);
        c.bitePreGain = curves.S7000BitePreCurve.evaluate (p);
        c.bitePostGain = curves.S7000BitePostCurve.evaluate (p);
    }

    if (s.growl.changed)
    {
        s.growl.apply();
        s.growlSmoother.target = static_cast<T> (s.growl.applied);
        s.growlSmoother.moving = true;
    }
    // Works like Bite, without a shelf: the peak's gain and output level and the gains around the
    // distortion follow one smoothed position.
    if (s.growlSmoother.moving)
    {
        s.growlSmoother.tick (k);
        const T p = s.growlSmoother.current;
        fxWriteSnapped (s.growlSectionSettings.gain, curves.S7000GrowlGainCurve.evaluate (p));
        fxWriteApplied (s.growlSectionSettings.outputGain, curves.S7000GrowlOutputCurve.evaluate (p));
        c.growlPreGain = curves.S7000GrowlPreCurve.evaluate (p);
        c.growlPostGain = curves.S7000GrowlPostCurve.evaluate (p);
        c.growlSection.update (s.growlSectionSettings, 1);
    }
}

// The templates are defined in this source, so the sample types in use are instantiated here for
// the linker to find.
template struct S7000BassPreampChannel<float>;
template struct S7000BassPreampChannel<double>;
template class ZEPH_S7000BassPreamp<float>;
template class ZEPH_S7000BassPreamp<double>;

void registerS7000BassPreampCircuit()
{
    qv::fx::registerModel<darkDistZEPH_circuit> ("darkDistZEPH_circuit", "Dark Bass Distortion 7000", "ZEPHFXModels",
                                                 "Dark Bass Distortion Circuit", "220422");
}
