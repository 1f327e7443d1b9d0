/*
 * Blends a two-voice pitch-shifted signal with a delayed dry signal and scales the sum by an
 * output level. Parameter changes are only recorded in the settings; at the next control tick the
 * update turns them into head speeds, read delays, gains and filter settings, and the per-sample
 * path uses those derived values. Buffers get their room at preparation, ahead of the update that
 * sizes them for a new rate. The rate step of the update comes first, because it resets derived
 * values and flags their sources as changed so that the rest of the same call restores them.
 */
#include "models/effects/pitch/detune.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/pitch/detuneregistration.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kNominalRate = 44100.0f;
constexpr float kGlideSeconds = 0.125f;
// Has to stay longer than the 0.017 s of latencyAllowance, the longest dry delay used: at 44100 Hz
// that is 749 samples in a line of about 882.
constexpr float kDryLineSeconds = 0.02f;
constexpr float kDryFadeSeconds = 0.2f;

// The constructor states most of these values a second time as parameter defaults; change both
// together, or a new core starts from settings that differ from the parameters it reports.
constexpr float kDefaultDetune1 = 0.35f;
constexpr float kDefaultDetune2 = 0.65f;
constexpr float kDefaultMix = 0.5f;
constexpr float kDefaultDelay = 30.0f;
constexpr float kDefaultLowCut = 80.0f;
constexpr float kDefaultHighCut = 7482.0f;
constexpr float kDefaultLevel = 0.90909f;
constexpr float kDefaultWidth = 1.0f;
constexpr int kDefaultVoices = 1;

} // namespace

uint64_t DetuneChannel::latencyAllowance (float fs) noexcept
{
    return fxSaturatingCast<uint64_t> (0.017f * fs);
}

// The sum is signed so that short times can fall below zero and end at the floor of 1. At 44100
// Hz, 30 ms gives 1323 + 1 - 749 = 575 samples, while 16 ms gives a negative number and so 1.
// Fractions of a millisecond are dropped first, so 30.9 ms reads like 30 ms.
uint64_t DetuneChannel::readDelayFor (float ms, float fs) noexcept
{
    const float k = static_cast<float> (latencyAllowance (fs));
    const float samples = std::trunc (ms) * 0.001f * fs + 1.0f - k;
    const auto n = fxSaturatingCast<int64_t> (samples);
    return n > 1 ? static_cast<uint64_t> (n) : 1u;
}

// Level 0 is still a gain of 0.001, not silence; the default 0.90909 comes out at about 1, and
// level 1 at about 2.
float DetuneChannel::outputGainFor (float level) noexcept
{
    return std::pow (10.0f, 3.3f * fxClampTo (level, 0.0f, 1.0f) - 3.0f);
}

float DetuneChannel::speedFor (float knob) noexcept
{
    return std::pow (1.0594631f, fxClampTo (knob, 0.0f, 1.0f) - 0.5f) - 1.0f;
}

void DetuneChannel::reserve (float fs)
{
    engine.reserve (fs);
    const auto dry = static_cast<size_t> (FxDelaySettings<float>::lengthFor (fs, kDryLineSeconds));
    dryLeft.reserve (dry);
    dryRight.reserve (dry);
}

// Drops the signal history but leaves gains, speeds and read delays as they are, so processing can
// go on without another update.
void DetuneChannel::clear() noexcept
{
    engine.reset();
    for (auto* line : { &dryLeft, &dryRight })
    {
        line->resetCrossfadeFrom (*line);
        // The next read glides from delay 0 to the dry delay.
        line->fading = false;
        line->fade = 1.0f;
    }
}

// Either voice reading later than one sample means the voices lag the dry
// signal by at least the shifter's own delay, so the dry path waits one
// sample; only when both read at once does the dry path take the shifter's
// lag itself. Taking the rule from both voices keeps the dry delay from
// following whichever voice changed last.
void DetuneChannel::applyDelays (DetuneSettings& s) noexcept
{
    const float fs = s.sampleRate.applied;
    if (s.delay1.changed)
    {
        s.delay1.apply();
        engine.readDelay[0] = readDelayFor (s.delay1.applied, fs);
    }
    if (s.delay2.changed)
    {
        s.delay2.apply();
        engine.readDelay[1] = readDelayFor (s.delay2.applied, fs);
    }
    // With both voices at 30 ms the read delays are well above 1 and the dry path waits one
    // sample. With both at 17 ms or less they are 1, and at 44100 Hz the dry path waits 749
    // samples.
    dryDelay = engine.readDelay[0] > 1 || engine.readDelay[1] > 1 ? 1u : latencyAllowance (fs);
}

void DetuneChannel::update (DetuneSettings& s, unsigned controlInterval) noexcept
{
    bool delaysDue = false;
    // A new rate rebuilds the engine and both dry lines. It zeroes the speeds and read delays,
    // which the later steps of this same call fill in again.
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        const float fs = s.sampleRate.applied;
        s.engine.init (fs);
        engine.speed[0] = engine.speed[1] = 0.0f;
        engine.readDelay[0] = engine.readDelay[1] = 0;
        engine.configure (s.engine);

        s.mixValue.snap();
        s.mix.init (fs, FxMixEqualPower, s.mixValue.current);
        s.mix.sampleRate.apply();
        s.mix.mixLaw.apply();
        s.mix.mix.apply();
        FxCrossfader<float>::equalPowerLaw (fxClampTo (s.mix.mix.applied, 0.0f, 1.0f), dryGain, wetGain);

        FxCrossfadeDelaySettings<float> dry;
        dry.init (fs, kDryLineSeconds, kDryFadeSeconds);
        dryLeft.configure (dry);
        dry.init (fs, kDryLineSeconds, kDryFadeSeconds);
        dryRight.configure (dry);
        dryDelay = 1;

        // Everything derived from the rate, or just put back to a starting value, is flagged here.
        // A value left out would keep its placeholder until its parameter next moved.
        s.detune1.changed = s.detune2.changed = true;
        s.mixValue.moving = true;
        s.delay1.changed = s.delay2.changed = true;
        s.lowCut.moving = s.highCut.moving = s.level.moving = s.width.moving = true;
        s.voices.changed = true;
        // An interval of 0 differs from any real one, so the glide coefficients below are worked
        // out again for the new rate.
        s.coeffs.controlInterval = 0;
    }
    if (s.coeffs.controlInterval != controlInterval)
    {
        s.coeffs = makeCeilSmootherCoeffs (s.sampleRate.applied, controlInterval, kGlideSeconds);
        // A glide under way finishes in the new interval's count of ticks.
        for (auto* v : { &s.mixValue, &s.lowCut, &s.highCut, &s.level, &s.width })
            v->countdown = 0;
    }
    if (s.detune1.changed)
    {
        s.detune1.apply();
        engine.speed[0] = speedFor (s.detune1.applied);
    }
    if (s.detune2.changed)
    {
        s.detune2.apply();
        engine.speed[1] = speedFor (s.detune2.applied);
    }
    // The gains are recomputed on each update while the mix glides, so they move in steps of one
    // control interval.
    if (s.mixValue.moving)
    {
        s.mixValue.tick (s.coeffs);
        if (s.mixValue.current != s.mix.mix.applied)
            s.mix.mix.set (s.mixValue.current);
        s.mix.mix.apply();
        FxCrossfader<float>::equalPowerLaw (fxClampTo (s.mix.mix.applied, 0.0f, 1.0f), dryGain, wetGain);
    }
    // Cuts, width and voice count share one flag, so however many of them changed, the engine is
    // configured once for them.
    bool engineDue = false;
    if (s.lowCut.moving)
    {
        s.lowCut.tick (s.coeffs);
        // Compared with the value the engine last applied, so a tick that leaves the cut where it
        // was does not redesign filters.
        if (s.lowCut.current != s.engine.lowCut.applied)
        {
            s.engine.lowCut.set (s.lowCut.current);
            engineDue = true;
        }
    }
    if (s.highCut.moving)
    {
        s.highCut.tick (s.coeffs);
        if (s.highCut.current != s.engine.highCut.applied)
        {
            s.engine.highCut.set (s.highCut.current);
            engineDue = true;
        }
    }
    if (s.level.moving)
    {
        s.level.tick (s.coeffs);
        outputGain = outputGainFor (s.level.current);
    }
    if (s.width.moving)
    {
        s.width.tick (s.coeffs);
        // Maps -1 .. 1 to 0 .. 1, the weight of voice 1 on the left. Width 1 gives 1, each voice
        // on its own side; 0 gives 0.5, both voices equally on both sides; -1 gives 0, the sides
        // swapped.
        const float w = (fxClampTo (s.width.current, -1.0f, 1.0f) + 1.0f) / 2.0f;
        if (w != s.engine.width.applied)
        {
            s.engine.width.set (w);
            engineDue = true;
        }
    }
    if (s.voices.changed)
    {
        s.voices.apply();
        // Any nonzero count means two voices.
        const bool two = s.voices.applied != 0;
        if (two != s.engine.twoVoices.applied)
        {
            s.engine.twoVoices.set (two);
            engineDue = true;
        }
    }
    if (engineDue)
        engine.configure (s.engine);
    // Has to follow the rate step, which clears the read delays and raises both flags.
    delaysDue = s.delay1.changed || s.delay2.changed;
    if (delaysDue)
        applyDelays (s);
}

// The dry reads and the engine both need the input, so the two references are overwritten last.
// Both lines advance once per call, after their reads.
void DetuneChannel::process (float& left, float& right) noexcept
{
    dryLeft.store (left);
    dryRight.store (right);
    const float dryL = dryLeft.read (dryDelay);
    const float dryR = dryRight.read (dryDelay);
    engine.process (left, right);
    dryLeft.advance();
    dryRight.advance();
    left = (dryGain * dryL + wetGain * engine.outL) * outputGain;
    right = (wetGain * engine.outR + dryGain * dryR) * outputGain;
}

ZEPH_Detune<float>::ZEPH_Detune()
{
    channel.reserve (kNominalRate);
    addParameter ("fDetune1", juce::var (0.35));
    addParameter ("fDetune2", juce::var (0.65));
    addParameter ("fMix", juce::var (0.5));
    addParameter ("fDelay1", juce::var (30.0));
    addParameter ("fDelay2", juce::var (30.0));
    addParameter ("fLowCut", juce::var (80.0));
    addParameter ("fHighCut", juce::var (7482.0));
    addParameter ("fLevel", juce::var (0.90909));
    addParameter ("fWidth", juce::var (1.0));
    addParameter ("iVoices", juce::var (kDefaultVoices));

    // Applied values differ from the wanted ones or the change flag is raised, so the update at
    // the end of the constructor takes in every setting. The mix starts on its target and does not
    // glide.
    settings.sampleRate = { kNominalRate, 0.0f, true };
    settings.detune1 = { kDefaultDetune1, 0.0f, true };
    settings.detune2 = { kDefaultDetune2, 0.0f, true };
    settings.mixValue = { kDefaultMix, kDefaultMix, true, 0, kDefaultMix };
    settings.delay1 = { kDefaultDelay, 0.0f, true };
    settings.delay2 = { kDefaultDelay, 0.0f, true };
    // A new core glides from these to the parameters in its first moments.
    settings.lowCut = { kDefaultLowCut, 20.0f, true, 0, 20.0f };
    settings.highCut = { kDefaultHighCut, 6000.0f, true, 0, 6000.0f };
    settings.level = { kDefaultLevel, 1.0f, true, 0, 1.0f };
    settings.width = { kDefaultWidth, 1.0f, true, 0, 1.0f };
    settings.voices = { uint8_t (kDefaultVoices), 0, true };

    // Builds the channel at the nominal rate, so a core can process before it is prepared.
    channel.update (settings, 1);
}

// Only makes room and records the rate; the rebuild itself runs in the channel's update at a
// control tick.
void ZEPH_Detune<float>::prepare (float newSampleRate)
{
    const float fs = usableRate (newSampleRate);
    channel.reserve (fs);
    prepareSettings (settings, fs);
}

void ZEPH_Detune<float>::reset()
{
    channel.clear();
}

// The tick is tested first so that it counts on each sample, whether or not a setting has changed.
void ZEPH_Detune<float>::controlStep() noexcept
{
    if (controlTick() && settings.hasChanges())
        channel.update (settings, kControlInterval);
}

// Averaging the two sides cancels the width: the weights w and 1 - w of each voice add up to 1,
// leaving half of each voice.
void ZEPH_Detune<float>::processMono (float& sample)
{
    controlStep();
    float l = sample, r = sample;
    channel.process (l, r);
    sample = (l + r) / 2.0f;
}

void ZEPH_Detune<float>::processStereo (float& left, float& right)
{
    controlStep();
    channel.process (left, right);
}

// Values are stored as given; level, width, mix and detune are clamped where they are used. An
// unknown name is ignored. The voice count keeps its low eight bits, so 256 becomes 0, one voice.
void ZEPH_Detune<float>::setParameter (const juce::String& name, float value)
{
    if (name == "fDetune1")
        settings.detune1.set (value);
    else if (name == "fDetune2")
        settings.detune2.set (value);
    else if (name == "fMix")
        settings.mixValue.set (value);
    else if (name == "fDelay1")
        settings.delay1.set (value);
    else if (name == "fDelay2")
        settings.delay2.set (value);
    else if (name == "fLowCut")
        settings.lowCut.set (value);
    else if (name == "fHighCut")
        settings.highCut.set (value);
    else if (name == "fLevel")
        settings.level.set (value);
    else if (name == "fWidth")
        settings.width.set (value);
    else if (name == "iVoices")
        settings.voices.set (static_cast<uint8_t> (static_cast<uint32_t> (toInteger (value)) & 0xffu));
}

void registerDetuneCircuit()
{
    qv::fx::registerModel<DetuneZEPH_circuit> ("DetuneZEPH_circuit", "Detune", "ZEPHFXModels", "Detune Circuit",
                                               "221110");
}
