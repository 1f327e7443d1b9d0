/*
 * Runs a modulated feedback delay whose two channels share one settings record and one engine.
 * Parameter writes only change targets in that record; applySettings later turns them into delay
 * length, gains, filter designs and LFO values, and the sample methods have pending settings
 * applied before they hand a pair to the engine. A change of sample rate rebuilds the engine's
 * line, tables and filters and then flags the dependent entries, so the sections further down
 * recompute them in the same call. Input gain, delay, mix and LFO depth glide over control ticks,
 * while feedback, LFO speed and hiss switch at once.
 */
#include "models/effects/delay/bbddelay.h"

#include "models/effects/core/fxregistration.h"
#include "models/effects/delay/bbddelaydefaults.h"
#include "models/effects/delay/bbddelayregistration.h"

#include <algorithm>
#include <cmath>

namespace bbd = qv::fx::bbddefaults;

namespace
{
// Goes through double, which a juce::var yields for an int as well as for a floating-point value,
// so defaults of either kind can be read.
template <typename T>
T numberOf (const juce::var& v) noexcept
{
    return static_cast<T> (static_cast<double> (v));
}

// Block settings of this model never glide: the requested and the current
// value are written together, so the next update designs at once.
template <typename T>
void setNow (FxSmoothedValue<T>& entry, T v) noexcept
{
    // With target and current equal, no difference is left to show that the value is new, so
    // `moving` has to say it. A tick from here sets a countdown of 1 and lands at once, whatever
    // the step count.
    entry.target = entry.current = entry.lastTarget = v;
    entry.countdown = 0;
    entry.moving = true;
}

// For filters that are redesigned later: the caller keeps the record, and a later update works
// from what was stored in it here.
template <typename T>
void configureOnePole (FxOnePoleFilter<T>& filter, FxOnePoleSettings<T>& s, T fs, uint8_t kind, T hz, T gain,
                       T shelf = T (1)) noexcept
{
    s.init (fs, kind, hz, gain, shelf);
    filter.configure (s);
}

// For filters whose design depends on the sample rate alone. The record is dropped on return, so
// such a filter can only be changed by configuring it again.
template <typename T>
void configureOnePole (FxOnePoleFilter<T>& filter, T fs, uint8_t kind, T hz, T gain, T shelf = T (1)) noexcept
{
    FxOnePoleSettings<T> s;
    configureOnePole (filter, s, fs, kind, hz, gain, shelf);
}

template <typename T>
void configureBiquad (FxBiquad<T>& filter, FxBiquadSettings<T>& s, T fs, uint8_t kind, T hz, T gain, T q) noexcept
{
    s.init (fs, kind, hz, gain, q, T (1));
    filter.init (s);
}
} // namespace

template <typename T>
ZEPH_BBDDelay<T>::ZEPH_BBDDelay()
{
    this->parameters.clear();
    this->addParameter ("fDelay", bbd::delay());
    this->addParameter ("fFeedback", bbd::feedback());
    this->addParameter ("fMix", bbd::mix());
    this->addParameter ("fInGain", bbd::inGain());
    this->addParameter ("fLFOSpeed", bbd::lfoSpeed());
    this->addParameter ("fLFODepth", bbd::lfoDepth());
    this->addParameter ("iSync", bbd::sync());
    this->addParameter ("iHiss", bbd::hiss());
    this->addParameter ("iTails", bbd::tails());
    this->addParameter ("fTempo", juce::var (120));
    this->addParameter ("iSyncIndex", bbd::syncIndex());

    settings.sampleRate.set (numberOf<T> (bbd::nominalSampleRate()));
    settings.inGain.set (numberOf<T> (bbd::inGain()));
    settings.delayMs.set (numberOf<T> (bbd::delay()));
    settings.feedback.set (numberOf<T> (bbd::feedback()));
    settings.lfoSpeed.set (numberOf<T> (bbd::lfoSpeed()));
    settings.lfoDepth.set (numberOf<T> (bbd::lfoDepth()));
    settings.mix.set (numberOf<T> (bbd::mix()));
    settings.hiss.set (static_cast<int> (bbd::hiss()) != 0);

    // Starts with sync off and the default delay as the free value, matching the delay just
    // written to the record.
    sync.syncOn = false;
    sync.syncIndex = static_cast<int> (bbd::syncIndex());
    sync.freeValue = numberOf<T> (bbd::delay());
    sync.tempo = T (120);

    engine.reseed();
    // These passes build the glide coefficients for an interval of 1. The first call with a
    // different interval finds the mismatch and builds them again.
    applySettings (engine, settings, 1);
    applySettings (engine, settings, 1);
}

template <typename T>
T ZEPH_BBDDelay<T>::usableDelayMs (T ms) noexcept
{
    // The clock's range: a zero delay would make the extra delay infinite,
    // one past the line would read other samples than asked for.
    const T lo = numberOf<T> (bbd::minimumDelayMs());
    const T hi = numberOf<T> (bbd::maximumDelayMs());
    // Negated so that NaN, for which every comparison is false, also ends at the minimum.
    if (! (ms >= lo))
        return lo;
    return ms > hi ? hi : ms;
}

template <typename T>
T ZEPH_BBDDelay<T>::usableLfoSpeed (T hz) noexcept
{
    // A rate that is not positive never starts a new cycle, so nothing
    // pulls the integrated offset back; far above the pedal's range one
    // step of the phase would pass more than a cycle.
    constexpr T lo = T (0.05), hi = T (100);
    // The same negated test: 0, negative speeds and NaN all become 0.05 Hz.
    if (! (hz >= lo))
        return lo;
    return hz > hi ? hi : hz;
}

// The order of the sections matters. The rate section flags entries for the ones below it, the
// delay and speed sections set factors of the LFO amount and flag the depth, and the wet level
// comes last because it needs results of both the input and the delay section.
template <typename T>
void ZEPH_BBDDelay<T>::applySettings (BBDEngine<T>& e, BBDDelaySettings<T>& s, unsigned interval) noexcept
{
    const auto& curve = bbd::curves<T>();
    // Kept in a local because the LFO speed section still needs the answer after the new rate has
    // been applied.
    const bool rateChanged = s.sampleRate.changed;

    if (rateChanged)
    {
        // Delay and mix jump to their targets here. Input gain and LFO depth are not snapped, so a
        // glide of theirs carries on with the ticks it had left.
        s.sampleRate.apply();
        s.feedback.apply();
        s.delayMs.snap();
        s.mix.snap();
        const T fs = s.sampleRate.applied;

        e.delaySamples = usableDelayMs (s.delayMs.current) * T (0.001) * fs;
        e.feedbackGain = curve.feedback.evaluate (s.feedback.applied);

        s.crossfader.init (fs, FxMixEqualPower, curve.mix.evaluate (s.mix.current));
        e.crossfader.configure (s.crossfader);
        e.dryGain = e.crossfader.dryGain;
        e.wetGain = e.crossfader.wetGain;

        configureOnePole (e.biasLowpass, fs, FxOnePoleLowpass, T (0.5), T (1));

        // Five seconds plus one sample, 220501 at 44.1 kHz. prepare reserves with the same
        // expression, so change both together or the line can outgrow its reservation.
        const auto length = static_cast<uint64_t> (std::lround (static_cast<double> (T (5) * fs))) + 1u;
        e.delayLine.configure (length, FxDelayLinear);
        e.maxReadDelay = static_cast<T> (e.delayLine.size() - 2u);

        FxResamplerSettings<T> rates;
        rates.fromRate.set (fs);
        rates.toRate.set (static_cast<T> (fxInternalRate (static_cast<double> (fs), 4)));
        e.resampler.configure (rates);

        // None of these tables depends on fs, yet this is where they are filled, so a call with
        // the rate flagged must come before any processing.
        const auto& knee = waveshaperCurves<T>()[static_cast<std::size_t> (FxWaveshaperKind::knee40)];
        e.saturatorTable = FxShaperTable<T>::build1024 (knee.curve.data(), knee.xmin, knee.xmax, T (0), true, T (1), T (1), 1);
        const auto& table = bbd::tables<T>();
        const T span = static_cast<T> (bbd::saturatorSpan);
        e.outputSaturatorTable = FxShaperTable<T>::build1024 (table.outputSaturator.data(), -span, span, T (0), true, T (1), T (1), 1);
        e.compressorGainTable = FxShaperTable<T>::build256 (table.compressorGain.data(), T (0), T (1), T (0), false, T (1), T (1), 1);
        e.expanderGainTable = FxShaperTable<T>::build256 (table.expanderGain.data(), T (0), T (1), T (0), false, T (1), T (1), 1);
        e.lfoWaveTable = FxShaperTable<T>::build256 (table.lfoWave.data(), T (0), T (1), T (0), true, T (1), T (1), 1);
        e.lfoCentre = T (-0.50048244);

        configureOnePole (e.outputShelf, fs, FxOnePoleLowShelf, T (500), T (1), T (1.122));
        configureOnePole (e.inputHighpass, fs, FxOnePoleHighpass, T (15), T (0.825));
        configureOnePole (e.outputHighpass, fs, FxOnePoleHighpass, T (33.8), T (1));
        configureOnePole (e.outputLowpass, s.outputLowpass, fs, FxOnePoleLowpass, T (4200), T (1));
        configureOnePole (e.hissShelf, s.hissShelf, fs, FxOnePoleLowShelf, T (1), T (1), T (1));
        s.saturatorLowpass.init (T (192000), T (1920), T (1));
        e.saturatorLowpass.reset();
        e.saturatorLowpass.update (s.saturatorLowpass);
        e.feedbackLowpassState = T (0);
        // Computed in double and then narrowed. At 48 kHz p is about 0.778 and b 0.222; the two
        // sum to 1.
        e.feedbackLowpassP = static_cast<T> (std::exp (-12063.716 / static_cast<double> (fs)));
        e.feedbackLowpassB = T (1) - e.feedbackLowpassP;
        configureOnePole (e.feedbackShelf, fs, FxOnePoleLowShelf, T (65), T (1), T (0.556));
        configureOnePole (e.feedbackHighpass, fs, FxOnePoleHighpass, T (15), T (1));
        e.compressorEnvelope.level = T (0);
        // The formula of fxAttackReleaseCoefficient with 1000 / ms already worked out: an exponent
        // of 100 / fs means 10 ms for 20 dB, and 10 / fs means 100 ms.
        e.compressorEnvelope.attack = static_cast<T> (std::pow (0.1, 99.99999 / static_cast<double> (fs)));
        e.compressorEnvelope.release = static_cast<T> (std::pow (0.1, 10.0 / static_cast<double> (fs)));
        FxAttackReleaseSettings<T> expander;
        expander.init (fs, T (35), T (120));
        e.expanderEnvelope.configure (expander);
        configureOnePole (e.variableHighpass, fs, FxOnePoleHighpass, T (400), T (1));
        configureBiquad (e.preLowpass2, s.preLowpass2, fs, FxBiquadLowpass, T (3780), T (1), T (0.825));
        configureOnePole (e.preLowpass1, s.preLowpass1, fs, FxOnePoleLowpass, T (3700), T (1));
        configureBiquad (e.postLowpass1, s.postLowpass1, fs, FxBiquadLowpass, T (3780), T (1), T (0.825));
        configureBiquad (e.postLowpass2, s.postLowpass2, fs, FxBiquadLowpass, T (3920), T (1), T (0.825));
        configureBiquad (e.outputPeak, s.outputPeak, fs, FxBiquadPeaking, T (1500), T (0.8709636), T (0.7));
        // A local record is enough for this peak, which stays fixed until the next rate change.
        // The second one lives in the settings because the feedback section moves its gain.
        FxBiquadSettings<T> peak1;
        configureBiquad (e.feedbackPeak1, peak1, fs, FxBiquadPeaking, T (1500), T (0.7498942), T (0.6));
        configureBiquad (e.feedbackPeak2, s.feedbackPeak2, fs, FxBiquadPeaking, T (600), T (0.8912509), T (0.6));

        e.driveGain = T (1);
        s.driveGain = { T (1), T (1), false };

        // The filters above hold only starting values. These flags make every section below run in
        // this same call and replace them with values taken from the knobs.
        s.inGain.moving = true;
        s.delayMs.moving = true;
        s.lfoDepth.moving = true;
        s.mix.moving = true;
        s.lfoSpeed.changed = true;
        s.feedback.changed = true;
        s.hiss.changed = true;
        // An interval of 0 marks the glide coefficients as not built; their step counts depend on
        // fs.
        s.fastSmoother.controlInterval = 0;
        s.delaySmoother.controlInterval = 0;
    }

    const T fs = s.sampleRate.applied;
    // Glide lengths are counted in control ticks, so they depend on the interval too. At 48 kHz
    // and interval 4 the fast glide takes 1500 ticks and the delay glide 5100.
    if (s.fastSmoother.controlInterval != interval || s.delaySmoother.controlInterval != interval)
    {
        s.fastSmoother = makeSmootherCoeffs (fs, interval, T (0.125));
        s.delaySmoother = makeSmootherCoeffs (fs, interval, T (0.425));
    }

    // Read before the tick, which clears `moving` when the glide lands. The dry and wet gains
    // below must still see that last step.
    const bool inputMoves = s.inGain.moving || s.inGain.countdown != 0;
    if (inputMoves)
    {
        s.inGain.tick (s.fastSmoother);
        const T x = s.inGain.current;
        const T c = curve.inputResistance.evaluate (x);
        e.driveResistance = c;
        // A resistance of 107300 gives a gain of 1, since 129000 * 7.751938e-6 = 1. A larger one
        // raises the gain and lowers the corner below.
        e.driveGain = (c + T (21700)) * T (7.751938e-6);
        s.driveGain.set (e.driveGain);
        s.driveGain.apply();
        const T corner = T (5894627328.0) / (c + T (21700));
        // The same 107300 puts the corner near 45695 Hz, which at 44.1 kHz is limited to 22050.
        s.saturatorLowpass.frequency.set (std::clamp (corner, T (0), fs * T (0.5)));
        e.saturatorLowpass.update (s.saturatorLowpass);
        const T h = curve.highpass.evaluate (x);
        // Fourth power by squaring twice: 0.5 becomes 0.0625.
        e.highpassAmount = (h * h) * (h * h);
        e.outputLevel = curve.outputLevel.evaluate (x);
        e.wetLevel = curve.wetLevel.evaluate (x) * e.expanderScale;
        // Remembered so that the wet level can be worked out again when only the delay moves.
        e.inGainKnob = x;
    }

    const bool delayMoves = s.delayMs.moving || s.delayMs.countdown != 0;
    if (delayMoves)
    {
        s.delayMs.tick (s.delaySmoother);
        // The limits apply to the value read, not to the glide, so a target out of range is still
        // glided to while the engine gets the nearest usable delay. From here on d is in seconds.
        const T d = usableDelayMs (s.delayMs.current) * T (0.001);
        e.delaySamples = d * fs;

        // Two scales for the clock curve: x2 runs from 0 at 32 ms to 1 at 380 ms, x3 reaches 1 at
        // 1520 ms. Up to 360 ms x2 is used, above 400 ms x3, and between them a linear blend
        // avoids a jump: at 380 ms t is 0.5, x2 is 1, x3 about 0.181 and x about 0.59.
        const T x2 = (std::min (d, T (0.38)) - T (0.032)) / T (0.348);
        const T x3 = (std::max (d, T (0.38)) - T (0.128)) / T (1.392);
        T x = x2;
        if (d > T (0.4))
            x = x3;
        else if (! (d < T (0.36)))
        {
            const T t = (d - T (0.36)) * T (25);
            x = (T (1) - t) * x2 + t * x3;
        }
        const T c2 = curve.clock.evaluate (x);

        const T y = (d - T (0.128)) / T (1.74);
        e.lfoDelayScale = y >= T (0.5) ? T (1) : T (2) * y + T (0.5);
        // lfoDelayScale is a factor of the LFO amount, so the depth section has to run even if the
        // depth knob is still.
        s.lfoDepth.moving = true;

        // Equals 16384 / delaySamples: 500 ms at 48 kHz is 24000 samples and gives about 0.683.
        // The minimum delay keeps the divisor above 0.
        e.extraDelay = T (1) / (e.delaySamples / T (16384));
        // Shrinks by 1 % on each tick of a moving delay, to about 37 % after 100 ticks.
        e.lfoOffset = T (0.99) * e.lfoOffset;

        e.expanderScale = curve.expanderScale.evaluate (c2);
        e.directBlend = curve.directBlend.evaluate (c2);

        const T f = curve.filterFrequency.evaluate (c2);
        const T q = curve.filterQ.evaluate (c2);
        setNow (s.preLowpass2.frequency, f);
        s.preLowpass2.q.set (q);
        e.preLowpass2.update (s.preLowpass2, 1);
        s.preLowpass1.frequency.set (f);
        e.preLowpass1.update (s.preLowpass1, 1);
        setNow (s.postLowpass1.frequency, f);
        s.postLowpass1.q.set (q);
        e.postLowpass1.update (s.postLowpass1, 1);
        // Stays 140 Hz above the first filter, the same spacing as the starting values of 3780 and
        // 3920 Hz.
        setNow (s.postLowpass2.frequency, f + T (140));
        s.postLowpass2.q.set (q);
        e.postLowpass2.update (s.postLowpass2, 1);
        setNow (s.outputPeak.gain, curve.presence.evaluate (c2));
        e.outputPeak.update (s.outputPeak, 1);
        s.outputLowpass.frequency.set (curve.tone.evaluate (c2));
        e.outputLowpass.update (s.outputLowpass, 1);
    }

    if (s.feedback.changed)
    {
        // Feedback has no glide: gain and tone both step to the new knob position on this tick.
        s.feedback.apply();
        e.feedbackGain = curve.feedback.evaluate (s.feedback.applied);
        setNow (s.feedbackPeak2.gain, curve.feedbackTone.evaluate (s.feedback.applied));
        e.feedbackPeak2.update (s.feedbackPeak2, 1);
    }

    const bool mixMoves = s.mix.moving || s.mix.countdown != 0;
    if (mixMoves)
    {
        // The knob position glides and the curve is evaluated on it at each tick, so the gains
        // follow the curve on the way instead of a straight line between its end points.
        s.mix.tick (s.fastSmoother);
        s.crossfader.mix.set (curve.mix.evaluate (s.mix.current));
        e.crossfader.update (s.crossfader, interval);
        e.wetGain = T (0.39754611) * e.crossfader.wetGain;
    }
    // The dry path passes the drive gain (the input pot loads it as it loads
    // the delay path), so its level follows every input-gain change, not
    // only the next mix change.
    if (mixMoves || inputMoves)
        e.dryGain = e.driveGain * T (0.92779499) * e.crossfader.dryGain;

    if (s.lfoSpeed.changed)
    {
        s.lfoSpeed.apply();
        const T speed = usableLfoSpeed (s.lfoSpeed.applied);
        // In cycles per sample: 1 Hz at 48 kHz is about 0.0000208.
        e.lfoIncrementTarget = speed / fs;
        // The old increment was measured in samples of the old rate, so it is replaced outright.
        // Otherwise only the target changes here.
        if (rateChanged)
            e.lfoIncrement = e.lfoIncrementTarget;
        // Faster modulation gets less depth: a factor of 0.9 at 1 Hz and 0.5 at 5 Hz.
        e.lfoSpeedScale = T (1) - T (0.1) * speed;
        s.lfoDepth.moving = true;
    }

    if (s.lfoDepth.moving || s.lfoDepth.countdown != 0)
    {
        // When only a scale factor changed, target and current are already equal, so this tick
        // lands at once and the amount is simply recomputed.
        s.lfoDepth.tick (s.fastSmoother);
        e.lfoAmount = curve.depth.evaluate (s.lfoDepth.current) * e.lfoSpeedScale * e.lfoDelayScale * T (1.5e-6);
    }

    if (s.hiss.changed)
    {
        s.hiss.apply();
        // Switching off only zeroes the level; the shelf keeps its design. When on, the shelf gain
        // of 5.623413 is 15 dB.
        if (s.hiss.applied)
        {
            e.hissLevel = T (5.62e-5);
            s.hissShelf.frequency.set (T (100));
            s.hissShelf.shelfGain.set (T (5.623413));
            e.hissShelf.update (s.hissShelf, 1);
        }
        else
            e.hissLevel = T (0);
    }

    // The delay section may have changed expanderScale after the input section used it, so the
    // product is formed again from the final values.
    if (inputMoves || delayMoves)
        e.wetLevel = curve.wetLevel.evaluate (e.inGainKnob) * e.expanderScale;
}

template <typename T>
void ZEPH_BBDDelay<T>::prepare (T newSampleRate)
{
    const T fs = this->usableRate (newSampleRate);
    // The first tick at the new rate sizes the line within this memory.
    engine.delayLine.reserve (static_cast<size_t> (std::lround (static_cast<double> (T (5) * fs))) + 1u);
    this->prepareSettings (settings, fs);
}

template <typename T>
void ZEPH_BBDDelay<T>::reset()
{
    engine.clear();
}

template <typename T>
void ZEPH_BBDDelay<T>::processMono (T& sample)
{
    // Settings go first, so a tick's new values already hold for this sample.
    applyIfChanged();
    // A NaN or infinity let into a feedback loop would keep circulating, so it is replaced before
    // the engine sees it.
    T left = std::isfinite (sample) ? sample : T (0);
    T right = left;
    engine.processPair (left, right);
    sample = (left + right) * T (0.5);
}

template <typename T>
void ZEPH_BBDDelay<T>::processStereo (T& left, T& right)
{
    applyIfChanged();
    if (! std::isfinite (left))
        left = T (0);
    if (! std::isfinite (right))
        right = T (0);
    engine.processPair (left, right);
}

template <typename T>
void ZEPH_BBDDelay<T>::setParameter (const juce::String& name, T value)
{
    // Delay and sync names are offered to the sync object first, which passes on the delay to use,
    // in milliseconds, through the callback. Names it does not take fall through to the list
    // below, where an unknown one changes nothing.
    if (sync.setDelayParameter (name, value, "iSyncIndex", numberOf<T> (bbd::minimumDelayMs()),
                                numberOf<T> (bbd::maximumDelayMs()), [this] (T ms) { settings.delayMs.set (ms); }))
        return;
    if (name == "fFeedback")
        settings.feedback.set (value);
    else if (name == "fMix")
        settings.mix.set (value);
    else if (name == "fInGain")
        settings.inGain.set (value);
    else if (name == "fLFOSpeed")
        settings.lfoSpeed.set (value);
    else if (name == "fLFODepth")
        settings.lfoDepth.set (value);
    else if (name == "iHiss")
        settings.hiss.set (this->isOnTruncated (value));
}

template <typename T>
double ZEPH_BBDDelay<T>::tailSeconds() const
{
    // Echoes every delay time at the loop's feedback gain.
    const double delay = 0.001 * static_cast<double> (usableDelayMs (std::max (settings.delayMs.target, settings.delayMs.current)));
    // Uses the longer of the requested and the gliding delay, so a glide towards a short delay
    // does not cut the estimate early. The gain is the one last applied, so a feedback write
    // counts only after its control tick.
    return fxFeedbackTailSeconds (delay, static_cast<double> (engine.feedbackGain), kFxMaxTailSeconds);
}

// The member templates are defined in this source file, so both sample types must be instantiated
// here for other sources to link against them.
template class ZEPH_BBDDelay<float>;
template class ZEPH_BBDDelay<double>;

void registerBBDDelayCircuit()
{
    qv::fx::registerModel<bbdDelayZEPH_circuit> ("bbdDelayZEPH_circuit", "Memory Man BBD Delay", "ZEPHFXModels",
                                                 "BBD Delay Circuit", "211111");
}
