/*
 * Runs a guitar combo model one sample at a time: distortion, fixed voicing filters, tone stack,
 * volume, chorus and reverb, with the front half always mono. Settings arrive as targets in a
 * shared parameter record, and its changed flag wakes update(), which the outer core calls on
 * control ticks to turn knob moves into filter designs, gains and switch fades. configure() writes
 * the starting state without any fade and runs at construction, prepare and reset. prepare must
 * come before audio, because it installs the switch callbacks and designs the tone stack and
 * volume from the knobs.
 */
#include "models/amps/cores/jc120amp.h"

#include "models/amps/cores/jc120registration.h"
#include "models/amps/frame/ampregistration.h"

#include <algorithm>
#include <cmath>

namespace kvtPX
{
namespace
{
// A knob position within 0 .. 1; NaN reads 0.
template <typename T>
T knob (T v) noexcept
{
    // NaN fails the comparison and takes the 0 branch. This matters because fivePoint casts the
    // result to an array index.
    return v > T (0) ? std::min (v, T (1)) : T (0);
}

// Linear between the five entries over the knob positions 0, 0.25 .. 1.
template <typename T>
T fivePoint (const double (&row)[5], T k) noexcept
{
    // Knob 0.6 gives p = 2.4, so i = 2 and the result lies 0.4 of the way from row[2] to row[3]:
    // for kBassDb that is 0 + 0.4 * 5.73 = 2.292 dB.
    const T p = T (4) * knob (k);
    const int i = static_cast<int> (p);
    // Reached only with the knob at 1, where p is exactly 4; interpolating there would read
    // row[5], past the end.
    if (i >= 4)
        return T (row[4]);
    return T (row[i]) + (p - T (i)) * (T (row[i + 1]) - T (row[i]));
}

// Tone stack tables, one column per quarter turn of the knob. The middle column has 0 dB in all
// three gain rows, so knobs at 0.5 leave the stack flat. Frequency moves along with gain: the bass
// corner falls from 136.44 Hz at 0 to 27.79 Hz at 1.
constexpr double kBassHz[5] = { 136.44, 100.0, 66.66, 33.27, 27.79 };
constexpr double kBassDb[5] = { -13.8, -8.7, 0.0, 5.73, 9.93 };
constexpr double kMiddleHz[5] = { 504.95, 504.95, 509.48, 514.0, 514.0 };
constexpr double kMiddleQ[5] = { 2.39, 1.95, 1.25, 1.25, 1.25 };
constexpr double kMiddleDb[5] = { -8.6, -3.8, 0.0, 1.8, 3.2 };
constexpr double kTrebleHz[5] = { 1478.2, 1478.2, 1157.0, 836.5, 836.5 };
constexpr double kTrebleDb[5] = { -15.0, -5.4, 0.0, 2.8, 4.4 };

// The voicing of the preamplifier, the chorus's voicing built as single
// filters for the one mono path.
struct VoicingBand
{
    // The weight counts only for the two parallel bands, where preamp() multiplies by it; the
    // series filters carry 0 there and it is never read.
    int32_t type;
    double frequency, q, gainDb, weight;
};
constexpr VoicingBand kInputHighPass { 2, 9.0, 0.707, 0.0, 0.0 };
constexpr VoicingBand kMidPeak { 17, 499.75, 2.25, 6.8, 0.0 };
constexpr VoicingBand kLowBand { 5, 73.65, 0.38, 0.0, 0.40738 };
constexpr VoicingBand kHighBand { 28, 5235.0, 0.58, 0.0, 0.95499 };

// The switches fade over 60 ms.
constexpr double kFadeMs = 60.0;
// Gain change per second for a full fade in 60 ms, 1 / 0.06. Divided by the sample rate it is the
// step per sample: at 48 kHz about 0.000347, so 2880 samples from 0 to 1.
constexpr double kFadeStepRate = 16.666666;
// The distortion engages above this knob position.
constexpr double kDistortionOn = 0.01;

// The reverb's fixed voicing, written by name.
const juce::String kDecay ("fDecay"), kDamping ("fDampingFreq"), kDiffusion ("iDiffusion"), kWidth ("fWidth"),
    kDryWet ("fDryWet");

template <typename T>
void writeBand (AudioFilterParameters<T>& p, const VoicingBand& band)
{
    // Fills the record only; nothing is redesigned here.
    p.filterType = band.type;
    p.frequency = T (band.frequency);
    p.q = T (band.q);
    p.gainDb = T (band.gainDb);
    p.weight = T (band.weight);
}

template <typename T>
void setAtOnce (SmoothBypassSwitch<T>& s, bool engaged) noexcept
{
    // Settled means resting on the dry path, not merely that a fade has ended. An engaged switch
    // therefore stays unsettled, which keeps the wet branch running in processMono and
    // processStereo.
    s.settled = ! engaged;
    s.dryGain = engaged ? T (0) : T (1);
    s.wetGain = engaged ? T (1) : T (0);
}

template <typename T>
void fade (SmoothBypassSwitch<T>& s, bool engage) noexcept
{
    if (engage)
        s.engage();
    else
        s.bypass();
}
} // namespace

template <typename T>
JC120H<T>::JC120H()
{
    // Each pointer shares ownership of the record its block already reads, so a write through it
    // reaches the block. They have to be set before configure(), which dereferences them.
    inputHighPassParameters = inputHighPass.parameters;
    lowBandParameters = lowBand.parameters;
    highBandParameters = highBand.parameters;
    midPeakParameters = midPeak.parameters;
    volumeParameters = volumeControl.parameters;
    distortionParameters = distortionStage.parameters;
    bassParameters = bassFilter.parameters;
    midParameters = midFilter.parameters;
    trebleParameters = trebleFilter.parameters;
    configure();
}

template <typename T>
typename JC120H<T>::ToneSetting JC120H<T>::bassAt (T k) noexcept
{
    // The 0.707 is a placeholder for this shelf: designTone keeps the filter's own q unless the
    // type is 17.
    return { fivePoint (kBassHz, k), T (0.707), fivePoint (kBassDb, k) };
}

template <typename T>
typename JC120H<T>::ToneSetting JC120H<T>::middleAt (T k) noexcept
{
    return { fivePoint (kMiddleHz, k), fivePoint (kMiddleQ, k), fivePoint (kMiddleDb, k) };
}

template <typename T>
typename JC120H<T>::ToneSetting JC120H<T>::trebleAt (T k) noexcept
{
    return { fivePoint (kTrebleHz, k), T (0.707), fivePoint (kTrebleDb, k) };
}

template <typename T>
void JC120H<T>::writeVoicingRecords()
{
    writeBand (*inputHighPassParameters, kInputHighPass);
    writeBand (*midPeakParameters, kMidPeak);
    writeBand (*lowBandParameters, kLowBand);
    writeBand (*highBandParameters, kHighBand);
}

template <typename T>
void JC120H<T>::setReverbSend (T amount)
{
    // Holding the knob to 0 .. 1 first bounds the mix at reverbSendScale: full knob gives 0.6,
    // half gives 0.3.
    const T send = knob (amount);
    reverb.setParameter (kDryWet, send * reverbSendScale);
    // Back from rest the tank starts empty, as it would have stayed had it
    // been fed nothing: what it held when it stopped is long gone.
    if (reverbIdle && send > T (0))
    {
        reverb.reset();
        reverbIdle = false;
    }
}

// With the knob at 0 and the mix glided to dry the reverb passes its input
// unchanged, and it costs more than the rest of the amplifier together: it
// rests until the knob moves.
template <typename T>
void JC120H<T>::noteReverbAtRest() noexcept
{
    const auto& amount = parameters->reverbAmount;
    const auto& mix = reverb.getSettings().dryWet;
    // All the conditions are needed. The knob may have reached 0 while the reverb's own mix is
    // still gliding, and stopping then would cut the tail off with a jump. Only setReverbSend
    // clears the flag again, when a send above 0 arrives.
    reverbIdle = skipIdleReverb && ! amount.active && ! (amount.current > T (0)) && ! mix.moving
                 && mix.current == T (0);
}

// One mapping of the mode switch, wherever it is applied: 0 the fixed
// chorus, 1 off, 2 the rate and depth knobs. At a prepare or reset the
// switch lands at once; a move while playing fades.
template <typename T>
void JC120H<T>::applyChorusMode (int32_t mode, bool fadeIt)
{
    const auto& p = *parameters;
    switch (mode)
    {
        case kJCChorusFixed:
        case kJCChorusVariable:
            if (fadeIt)
                fade (chorusSwitch, true);
            else
                setAtOnce (chorusSwitch, true);
            // Knob moves are not passed to the chorus while its fixedOn is set, so entering the
            // variable mode hands over the present rate and depth.
            if (mode == kJCChorusFixed)
                chorus.setFixedChorus();
            else
                chorus.setVariableChorus (p.chorusRate.current, p.chorusDepth.current);
            break;
        case kJCChorusOff:
            if (fadeIt)
                fade (chorusSwitch, false);
            else
                setAtOnce (chorusSwitch, false);
            break;
        // A mode outside 0 .. 2 can arrive from setParameter; it leaves both the switch and the
        // chorus as they were.
        default:
            break;
    }
}

template <typename T>
void JC120H<T>::configure()
{
    const auto& p = *parameters;
    distortionParameters->distortion = p.distortion.current;
    setAtOnce (distortionSwitch, p.distortion.current > T (kDistortionOn));

    // Decibels to linear gain: the default 20 dB gives 10, and the 6 dB of the final gain about
    // 1.995.
    postVolumeGain = static_cast<T> (std::pow (10.0, 0.05 * static_cast<double> (p.postVolumeGainDb.current)));
    finalGain = static_cast<T> (std::pow (10.0, 0.05 * static_cast<double> (p.finalGainDb.current)));

    // The chorus's own voicing is the preamplifier's here, already in front.
    chorus.voicingOn = false;
    chorus.voicingLevel = JC120Chorus<T>::kVoicingBoost;
    if (! chorus.fixedOn)
        chorus.setRateKnob (p.chorusRate.current);
    if (! chorus.fixedOn)
        chorus.setDepthKnob (p.chorusDepth.current);
    chorus.monoOn = p.chorusMono.current;
    applyChorusMode (p.chorusMode.current, false);

    writeVoicingRecords();

    // These values stay in the record until volumeControl.update() turns them into a shelf and a
    // gain. A reset alone therefore does not move the playing volume to half, and update()
    // rewrites volume and bright before it next recomputes.
    volumeParameters->frequency = T (2200);
    volumeParameters->volume = T (0.5);
    volumeParameters->bright = T (0.5);

    const auto writeTone = [] (AudioFilterParameters<T>& r, int32_t type, const ToneSetting& s, bool withQ) {
        r.filterType = type;
        r.frequency = s.frequency;
        if (withQ)
            r.q = s.q;
        r.gainDb = s.gainDb;
    };
    // Only the middle band takes its q from the table, since its q varies with the knob; the two
    // shelves leave the record's q alone.
    writeTone (*bassParameters, 13, bassAt (T (0.5)), false);
    writeTone (*midParameters, 17, middleAt (T (0.5)), true);
    writeTone (*trebleParameters, 14, trebleAt (T (0.5)), false);

    reverb.setParameter (kDecay, T (0.7));
    reverb.setParameter (kDamping, T (2500));
    reverb.setParameter (kDiffusion, T (1));
    reverb.setParameter (kWidth, T (1));
    setReverbSend (p.reverbAmount.current);
}

template <typename T>
void JC120H<T>::designTone (AudioFilter<T>& filter, int32_t type, const ToneSetting& s)
{
    // Type 17 is the middle peak. For the shelves the q already in the record is passed back, so a
    // redesign does not alter it.
    const T q = type == 17 ? s.q : filter.parameters->q;
    jcDesign (filter, type, s.frequency, q, s.gainDb);
}

template <typename T>
void JC120H<T>::update (bool force)
{
    auto& p = *parameters;
    if (! force && ! p.changed)
        return;
    // Every parameter is ticked up front into its own flag. Folding the calls into the conditions
    // below would let a short-circuit, as in hiTreble || volume, skip a tick and stall that glide.
    const bool bass = p.bass.tick();
    const bool middle = p.middle.tick();
    const bool treble = p.treble.tick();
    const bool hiTreble = p.hiTreble.tick();
    const bool volume = p.volume.tick();
    const bool rate = p.chorusRate.tick();
    const bool depth = p.chorusDepth.tick();
    const bool mono = p.chorusMono.tick();
    const bool mode = p.chorusMode.tick();
    p.finalGainDb.tick();
    const bool distortion = p.distortion.tick();
    const bool reverbAmount = p.reverbAmount.tick();
    bool moved = false;

    if (reverbAmount)
    {
        setReverbSend (p.reverbAmount.current);
        // Makes up level as the mix turns wet: 1 at knob 0, 1.292 at half, 1.584 (about 4 dB) at
        // full. processMono and processStereo apply it after the reverb.
        reverbMakeup = T (1) + T (0.584) * knob (p.reverbAmount.current);
        moved = true;
    }
    if (distortion)
    {
        distortionParameters->distortion = p.distortion.current;
        distortionStage.setDrive (p.distortion.current);
        fade (distortionSwitch, p.distortion.current > T (kDistortionOn));
        moved = true;
    }
    if (rate)
    {
        // With fixedOn set the move is only kept in the parameter record; applyChorusMode delivers
        // it when the variable mode is chosen.
        if (! chorus.fixedOn)
            chorus.setRateKnob (p.chorusRate.current);
        moved = true;
    }
    if (depth)
    {
        if (! chorus.fixedOn)
            chorus.setDepthKnob (p.chorusDepth.current);
        moved = true;
    }
    if (mono)
    {
        chorus.monoOn = p.chorusMono.current;
        moved = true;
    }
    if (mode)
    {
        applyChorusMode (p.chorusMode.current, true);
        moved = true;
    }
    // The tone stack and the volume jump to their targets.
    if (bass)
    {
        designTone (bassFilter, 13, bassAt (p.bass.target));
        moved = true;
    }
    if (middle)
    {
        designTone (midFilter, 17, middleAt (p.middle.target));
        moved = true;
    }
    if (treble)
    {
        designTone (trebleFilter, 14, trebleAt (p.treble.target));
        moved = true;
    }
    if (hiTreble || volume)
    {
        // Shelf and pot gain both depend on the volume, so a move of either knob writes both
        // fields and recomputes once.
        volumeParameters->volume = p.volume.target;
        volumeParameters->bright = p.hiTreble.target;
        volumeControl.update();
        moved = true;
    }
    // Stays true while anything still glides, so the next control tick continues it. Once a pass
    // finds no movement, update() returns early until setParameter raises the flag again.
    p.changed = moved;
}

template <typename T>
bool JC120H<T>::prepare (T rate)
{
    sampleRate = rate;
    reverb.prepare (rate);
    auto& p = *parameters;
    // The list holds pointers of a single type, so the integer chorusMode and boolean chorusMono
    // cannot be in it.
    for (auto* record : { &p.bass, &p.middle, &p.treble, &p.hiTreble, &p.volume, &p.chorusRate, &p.chorusDepth,
                          &p.postVolumeGainDb, &p.finalGainDb, &p.distortion, &p.reverbAmount })
        record->prepare (rate);

    distortionStage.sampleRate = rate;
    distortionStage.shaper.prepare (static_cast<double> (rate));
    distortionStage.setDrive (distortionParameters->distortion);

    chorus.prepare (rate);
    chorus.update (false);

    // Both switches share this step, so chorus and distortion fade at the same speed.
    const T step = static_cast<T> (kFadeStepRate) / rate;
    chorusSwitch.fadeTimeMs = T (kFadeMs);
    chorusSwitch.sampleRate = rate;
    chorusSwitch.step = step;
    // The callbacks capture this, so the object must stay at its address. The process methods call
    // the chorus directly and use monoInPlace and stereoInPlace only as a sign that prepare has
    // run.
    chorusSwitch.monoInPlace = [this] (T& x) { chorus.processMono (x); };
    chorusSwitch.stereoInPlace = [this] (T& l, T& r) { chorus.processStereo (l, r); };
    chorusSwitch.dryScale = T (2);
    distortionSwitch.fadeTimeMs = T (kFadeMs);
    distortionSwitch.sampleRate = rate;
    distortionSwitch.step = step;
    // Unlike the chorus callbacks this one is the real route to the distortion: preamp() hands its
    // sample to the switch and never calls the stage itself.
    distortionSwitch.processor = [this] (T x) { return distortionStage.processSample (x); };

    for (auto* filter : { &inputHighPass, &midPeak, &highBand, &lowBand })
        filter->prepare (rate);

    // prepare works out the normalisation and designs a shelf with 0 dB gain; update() then uses
    // that normalisation for the volume gain, so the order matters.
    volumeControl.prepare (rate);
    volumeControl.update();

    for (auto* filter : { &bassFilter, &midFilter, &trebleFilter })
        filter->prepare (rate);

    reset();
    configure();
    // The tone stack and the volume from their knobs: configure leaves the
    // middle positions in their records, and nothing ticks the knobs again
    // after a new prepare, so designed from the records a rate change would
    // set every band flat and the volume to half.
    applyToneAndVolume();
    return true;
}

template <typename T>
void JC120H<T>::applyToneAndVolume()
{
    const auto& p = *parameters;
    // Uses targets rather than gliding values, as update() does, so the two agree on where a knob
    // stands.
    designTone (bassFilter, 13, bassAt (p.bass.target));
    designTone (midFilter, 17, middleAt (p.middle.target));
    designTone (trebleFilter, 14, trebleAt (p.treble.target));
    volumeParameters->volume = p.volume.target;
    volumeParameters->bright = p.hiTreble.target;
    volumeControl.update();
}

template <typename T>
void JC120H<T>::reset()
{
    reverb.reset();
    distortionStage.shaper.reset();
    chorus.reset();
    for (auto* filter : { &inputHighPass, &midPeak, &highBand, &lowBand, &bassFilter, &midFilter, &trebleFilter })
        filter->clearState();
    volumeControl.reset();
    // Lands the chorus and distortion switches at once on their current settings, so a fade in
    // progress does not carry over a reset.
    configure();
}

template <typename T>
T JC120H<T>::preamp (T x)
{
    // The filters hold one state each, so this may run only once per sample; a second call for
    // another channel would mix the two histories.
    const T a = distortionSwitch.processSample (x);
    const T u = midPeak.processSample (inputHighPass.processSample (a));
    // Both bands are fed the same u and summed, about -7.8 dB of the low and -0.4 dB of the high.
    T v = lowBand.processSample (u) * lowBandParameters->weight + highBand.processSample (u) * highBandParameters->weight;
    v = trebleFilter.processSample (midFilter.processSample (bassFilter.processSample (v)));
    return volumeControl.processSample (v) * postVolumeGain;
}

template <typename T>
void JC120H<T>::processMono (T& x)
{
    T m = preamp (x);
    auto& s = chorusSwitch;
    if (s.settled || ! s.monoInPlace)
        m *= s.dryScale;
    else
    {
        // The chorus works in place, so it gets a copy and m remains as the dry side of the blend.
        // With the switch fully on dryGain is 0 and only w is heard.
        T w = m;
        chorus.processMono (w);
        m = s.dryScale * s.dryGain * m + s.wetScale * s.wetGain * w;
        // Moves the fade by one sample, after both gains have been used. In processStereo it
        // likewise runs once per pair, not once per channel.
        s.advance();
    }
    if (! reverbIdle)
    {
        reverb.processMono (m);
        noteReverbAtRest();
    }
    x = finalGain * reverbMakeup * m;
}

template <typename T>
void JC120H<T>::processStereo (T& left, T& right)
{
    // Averaging keeps the level of identical channels (0.4 and 0.4 give 0.4), while opposite ones
    // cancel to 0. Any stereo difference in the output comes from the chorus and reverb.
    const T m = preamp ((left + right) * T (0.5));
    auto& s = chorusSwitch;
    T l, r;
    if (s.settled || ! s.stereoInPlace)
        l = r = m * s.dryScale;
    else
    {
        // Both channels start from the same mono sample; the chorus makes them differ.
        T cl = m, cr = m;
        chorus.processStereo (cl, cr);
        l = s.wetScale * s.wetGain * cl + s.dryScale * s.dryGain * m;
        r = s.wetScale * s.wetGain * cr + s.dryScale * s.dryGain * m;
        s.advance();
    }
    if (! reverbIdle)
    {
        reverb.processStereo (l, r);
        noteReverbAtRest();
    }
    const T g = finalGain * reverbMakeup;
    left = g * l;
    right = g * r;
}

// The core ----------------------------------------------------------------------------

template <typename T>
JC120HAmp<T>::JC120HAmp()
{
    ampParameters = amp.parameters;
    const auto& p = *ampParameters;
    // Drops whatever the base class listed, so the list holds just the entries added below. Their
    // names must match those compared in setParameter, and their starting values are read from the
    // record's defaults.
    this->parameters.clear();
    const auto number = [this] (const char* name, T v) { this->addParameter (name, static_cast<double> (v)); };
    number ("fDistortion", p.distortion.current);
    number ("fVolume", p.volume.current);
    number ("fHiTrebleEQ", p.hiTreble.current);
    number ("fTrebleEQ", p.treble.current);
    number ("fMidEQ", p.middle.current);
    number ("fBassEQ", p.bass.current);
    number ("fReverb", p.reverbAmount.current);
    number ("fChorusRate", p.chorusRate.current);
    number ("fChorusDepth", p.chorusDepth.current);
    this->addParameter ("iChorusMode", static_cast<int> (p.chorusMode.current));
    this->addParameter ("iChorusMonoMode", p.chorusMono.current ? 1 : 0);
}

template <typename T>
void JC120HAmp<T>::prepare (T rate)
{
    const T fs = this->usableRate (rate);
    amp.prepare (fs);
    // Without the flag update (false) would return at once; with it, settings made before prepare
    // begin to take effect before the first sample.
    ampParameters->changed = true;
    amp.update (false);
    this->restartControl (fs);
}

template <typename T>
void JC120HAmp<T>::reset()
{
    amp.reset();
}

template <typename T>
void JC120HAmp<T>::processMono (T& x)
{
    if (this->controlTick())
        amp.update (false);
    // A NaN or infinity would lodge in the recursive filters and the reverb and spoil every later
    // sample, so it is replaced by silence before entering them.
    if (! std::isfinite (x))
        x = T (0);
    amp.processMono (x);
}

template <typename T>
void JC120HAmp<T>::processStereo (T& left, T& right)
{
    if (this->controlTick())
        amp.update (false);
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    amp.processStereo (left, right);
}

template <typename T>
void JC120HAmp<T>::setParameter (const juce::String& name, T value)
{
    auto& p = *ampParameters;
    // A non-finite value is no setting; what was set stays.
    if (std::isfinite (value))
    {
        // Only targets are set here. The sound changes when the next control tick runs update(),
        // and a name that matches nothing changes no setting.
        if (name == "fDistortion")
            p.distortion.setTarget (value);
        else if (name == "fVolume")
            p.volume.setTarget (value);
        else if (name == "fHiTrebleEQ")
            p.hiTreble.setTarget (value);
        else if (name == "fTrebleEQ")
            p.treble.setTarget (value);
        else if (name == "fMidEQ")
            p.middle.setTarget (value);
        else if (name == "fBassEQ")
            p.bass.setTarget (value);
        else if (name == "fReverb")
            p.reverbAmount.setTarget (value);
        else if (name == "fChorusRate")
            p.chorusRate.setTarget (value);
        else if (name == "fChorusDepth")
            p.chorusDepth.setTarget (value);
        else if (name == "iChorusMode")
            p.chorusMode.setTarget (fxSaturatingCast<int32_t> (value));
        else if (name == "iChorusMonoMode")
            p.chorusMono.setTarget (value != T (0));
    }
    // Raised for a rejected value or unknown name too, which costs one update() pass that finds
    // nothing moved and lowers it again.
    p.changed = true;
}

template <typename T>
bool JC120HAmp<T>::queryValue (const juce::String& name, T& value)
{
    // There are no readouts: any name yields 0 and false.
    juce::ignoreUnused (name);
    value = T (0);
    return false;
}

// The member bodies live in this source file and the header declares these instances extern, so
// other sources link against them. A further sample type would need its own line here and in the
// header.
template class JC120H<float>;
template class JC120H<double>;
template class JC120HAmp<float>;
template class JC120HAmp<double>;
} // namespace kvtPX

void registerJC120HCircuit()
{
    // The circuit is passed as a template without a sample type, leaving the choice of precision
    // to the registration.
    qv::amps::registerAmpModel<kvtPX::jc120h_circuit> ("jc120h_circuit", "JC120H", "KaspelAmpModels", "JC120H Model",
                                                       "211109");
}
