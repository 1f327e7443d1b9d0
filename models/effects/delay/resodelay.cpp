/*
 * Rings twelve tuned, saturated feedback loops per channel from a delayed and gated copy of the
 * input and mixes their weighted sum with the dry signal. Values set by name go only into the
 * settings record; applySettings later limits them and derives the gains, steps, corners and
 * delays that process reads. For each sample, process moves the fade, lets detectOnset set the
 * gate and the excitation filter from the undelayed input, sends the delayed input through both
 * into processBanks, and filters the two sums. A changed scale, key, range or width goes through
 * fadeRule, which waits for the banks to fade out before retune replaces weights or delays.
 */
#include "models/effects/delay/resodelay.h"

#include "models/effects/core/fxlfo.h"
#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxregistration.h"
#include "models/effects/delay/resodelayregistration.h"
#include "models/effects/delay/stereoechotimes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

// Columns count semitones above the key root, not above E; retune rotates a row by the key. Column
// 0 is 1 in each row, so the root is always heard, and the last row lets all twelve through.
const float resoScaleWeights[kResoScales][kResoVoices] = {
    { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 }, { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0 },
    { 1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1 }, { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 0, 1 },
    { 1, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0 }, { 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0 },
    { 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1 }, { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0 },
    { 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0 }, { 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1 },
    { 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0 }, { 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0 },
    { 1, 1, 0, 1, 1, 0, 1, 0, 1, 1, 1, 0 }, { 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0 },
    { 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0 }, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 },
};

namespace
{
constexpr double kDefaultThreshold = 0.8;
constexpr double kDefaultMix = 0.5;
constexpr double kDefaultWidth = 0.5;
constexpr double kDefaultFeedback = 0.5;
constexpr double kDefaultLpFrequency = 1.0;
constexpr int kDefaultRange = 1;
// Below one sample at any rate: the gate opens at once.
constexpr double kAttackSeed = 1.0 / 133.0;
// At 44.1 kHz this is 1764 samples: the time the gate has to close before a detected attack comes
// out of the pre-delay.
constexpr double kLookAheadMs = 40.0;

// Matches the 500 ms limit that applySettings puts on the look-ahead.
constexpr double kPreDelaySeconds = 0.5;
// The lowest resonator, E at about 41.2 Hz in range 0, needs a period of about 24 ms, so it fits.
constexpr double kResonatorSeconds = 0.055;

// The resonators' allpass coefficients by semitone above E.
constexpr float kAllpass[kResoVoices] = { 1, 1, 1, 1, 1, 0.96f, 0.96f, 1, 1, 0.96f, 0.96f, 0.94f };

// Rounds the time to whole samples and adds one, so 0.055 s at 48 kHz gives 2641. A product that
// is zero, negative or NaN gives 1, so a line never has a length of zero.
template <typename T>
uint64_t linesFor (T fs, double seconds) noexcept
{
    const double n = std::round (double (fs) * seconds);
    return static_cast<uint64_t> (n > 0.0 ? n : 0.0) + 1u;
}

// Puts the section straight at f. The glide has already been made by lpFrequency, so no second
// smoothing is wanted here.
template <typename T>
void setCorner (FxBiquad<T>& section, FxBiquadSettings<T>& s, T f) noexcept
{
    s.frequency = { f, f, true, 0, f };
    section.update (s, 1);
}
} // namespace

template <typename T>
ResoDelayEngine<T>::ResoDelayEngine()
{
    // The table does not depend on the rate: built once, off the audio thread.
    saturation = fxStoredShaperTable<T> (FxWaveshaperKind::tanh4);
}

template <typename T>
uint64_t ResoDelayEngine<T>::resonatorLength (T fs) noexcept
{
    return linesFor (fs, kResonatorSeconds);
}

// Takes memory for the greater of fs and the highest supported rate. Bank::configure assigns its
// ring again at each change of range or width, and that stays free of allocation only while the
// rows fit in this capacity. The banks have no usable rows until retune has configured them.
template <typename T>
void ResoDelayEngine<T>::reserve (T fs)
{
    const T top = std::max (fs, fxMaxSampleRate<T>);
    preLeft.reserve (static_cast<size_t> (linesFor (top, kPreDelaySeconds)));
    preRight.reserve (static_cast<size_t> (linesFor (top, kPreDelaySeconds)));
    bankL.reserve (resonatorLength (top));
    bankR.reserve (resonatorLength (top));
}

namespace
{
// Floating-point values closer than fxEpsilon count as equal; whole numbers must match exactly.
template <typename V>
bool differs (const FxTrackedValue<V>& entry) noexcept
{
    if constexpr (std::is_floating_point_v<V>)
        return std::abs (entry.value - entry.applied) > fxEpsilon<V>;
    else
        return entry.value != entry.applied;
}
} // namespace

// One step of the fade for one setting, taken at each applySettings call. A new value first starts
// a fade-out, is applied once the level has reached zero, and then starts the fade-in. With scale
// and range changed together, the scale rule turns the fade round first, the range rule finds a
// fade-in running and waits, and a second fade follows for the range.
template <typename T>
template <typename V>
void ResoDelayEngine<T>::fadeRule (ResoDelaySettings<T>& s, FxTrackedValue<V>& entry, bool scaleOrKey) noexcept
{
    // The record's change test clears the flag of a value that is back at
    // its applied one, so the comparison itself counts too.
    const bool same = ! differs (entry);
    if (! entry.changed && same)
        return;
    // Keeps the entry pending while it waits, so a later call takes it up again.
    entry.changed = true;
    if (fading && fadeStep < T (0))
        return; // a fade-in runs: taken up after it
    if (same)
    {
        fading = false;
        fadeLevel = T (1);
        retune (s, scaleOrKey, ! scaleOrKey);
        entry.changed = false;
    }
    else if (! fading)
    {
        fading = true;
        // process subtracts the step, so a positive one fades out and a negative one fades in.
        // With a fadeLength of 4410 samples the level moves by 1/4410 per sample.
        fadeStep = T (1) / T (std::max<uint64_t> (s.fadeLength, 1));
    }
    else if (fadeLevel < fxEpsilon<float>)
    {
        // The level stays at zero in process until this branch runs, so the change is made in
        // silence however long the control interval is.
        entry.apply();
        retune (s, scaleOrKey, ! scaleOrKey);
        fadeStep = -T (1) / T (std::max<uint64_t> (s.fadeLength, 1));
        entry.changed = false;
    }
}

// Derives the heard weights, the loop delays or both from the settings. The second part zeroes the
// rings, which cuts off whatever still sounds in them; fadeRule therefore brings a new range or
// width here only after a fade-out.
template <typename T>
void ResoDelayEngine<T>::retune (ResoDelaySettings<T>& s, bool scaleOrKey, bool rangeOrWidth) noexcept
{
    if (scaleOrKey)
    {
        s.scale.apply();
        s.key.apply();
        // Rows beyond the table take the last, keys beyond D# stay at D#.
        const int row = std::min<int> (s.scale.applied, kResoScales - 1);
        const int key = std::min<int> (s.key.applied, kResoVoices - 1);
        // Voice i lies i semitones above E, and adding twelve keeps the index from going negative.
        // With key 3 (G), voice 3 takes column 0, the root, and voice 2 (F#) takes column 11, the
        // major seventh.
        for (int i = 0; i < kResoVoices; ++i)
            weights[size_t (i)] = T (resoScaleWeights[row][(kResoVoices + i - key) % kResoVoices]);
    }
    if (rangeOrWidth)
    {
        s.range.apply();
        s.width.apply();
        // Higher ranges would tune the top resonators beyond a line of no
        // length.
        appliedRange = std::min<uint8_t> (s.range.applied, uint8_t (kResoHighestRange));
        appliedWidth = fxClampTo (s.width.applied, T (-1), T (1));
        const T fs = s.sampleRate.applied;
        // The base is the E at 20.6 Hz. Full width moves the two pitches about 2.5 cents up and
        // down, so the sides lie about 5 cents apart; a negative width swaps them.
        fA = T (20.601723) + T (0.029793058) * appliedWidth;
        fB = T (20.601723) - T (0.029793058) * appliedWidth;
        // Doubles once even for range 0, so range 0 starts at 41.2 Hz, range 1 at 82.4 Hz and
        // range 8 at about 10.5 kHz.
        for (int i = 0; i <= appliedRange; ++i)
        {
            fA *= T (2);
            fB *= T (2);
        }
        const uint64_t length = resonatorLength (fs);
        // The loop has two samples of delay besides the line: the row written holds the previous
        // sample's output, and the allpass adds about one more. The period is shortened before it
        // becomes a line delay, and tailSeconds adds the two samples back.
        const auto whole = [fs, length] (T f)
        { return static_cast<int64_t> (stereoEchoSamples (fs / f - T (2.5), length)); };
        T a = fA, b = fB;
        // Even voices go up in whole tones from the root, the left bank on pitch a and the right
        // one on b.
        for (size_t i = 0; i < size_t (kResoVoices); i += 2)
        {
            bankL.delay[i] = whole (a);
            bankR.delay[i] = whole (b);
            a *= T (1.122462);
            b *= T (1.122462);
        }
        // Odd voices start a semitone higher and swap the two pitches between the banks, so the
        // detuning changes side from one semitone to the next and neither channel is sharp as a
        // whole.
        a = fA * T (1.0594631);
        b = fB * T (1.0594631);
        for (size_t i = 1; i < size_t (kResoVoices); i += 2)
        {
            bankL.delay[i] = whole (b);
            bankR.delay[i] = whole (a);
            a *= T (1.122462);
            b *= T (1.122462);
        }
        // Within what prepare reserved: no allocation here.
        bankL.configure (length);
        bankR.configure (length);
        // Must follow configure, which sets the cycle back to the full length and zeroes the ring.
        bankL.fitCycleToDelays();
        bankR.fitCycleToDelays();
        // Shorter loops go round more often per second, so they get slightly more gain to keep
        // ringing. The product with the greatest loopGain, 0.997 * 1.0025 = 0.9995, still stays
        // below 1.
        loopFactor = appliedRange == 0 ? T (1) : appliedRange == 1 ? T (1.002) : T (1.0025);
        s.key.changed = true;
    }
}

// Brings the engine up to date with the record. The sample rate comes first because the blocks
// below compute from its applied value, and the fade rules come last because they use the fade
// length and may retune the banks.
template <typename T>
void ResoDelayEngine<T>::applySettings (ResoDelaySettings<T>& s, uint64_t controlInterval) noexcept
{
    if (s.sampleRate.changed)
    {
        s.sampleRate.apply();
        s.threshold.apply();
        s.lookAheadMs.apply();
        s.attackMs.apply();
        s.feedback.apply();
        s.width.apply();
        s.mix.apply();
        s.lpFrequency.snap();
        s.range.apply();
        const T fs = s.sampleRate.applied;

        // The 20 kHz design runs away above 0.5 fs (32 kHz and below): its
        // corner keeps below half the rate.
        const T u = std::min (T (20000) / fs, T (fxdesign::maxNormalisedFrequency));
        // Coefficient of the excitation filter with the gate fully closed, as a cubic in the
        // normalised corner u. At 96 kHz u is 0.208 and c20 about 0.70.
        c20 = ((u * u - u) * T (17.7) + T (6.2831855)) * u;
        excitationL = { T (0), T (0), c20 };
        excitationR = { T (0), T (0), c20 };

        // A level multiplied by such a coefficient each sample falls to a tenth in the given time:
        // 1 ms for both attacks, 0.4 s for the release of fastLevel and 30 ms for that of
        // slowLevel. After a sound stops, fastLevel therefore stays up longer, which detectOnset
        // uses.
        fastLevel.attack = slowLevel.attack = std::pow (T (0.1), T (999.99994) / fs);
        fastLevel.release = std::pow (T (0.1), T (2.5) / fs);
        slowLevel.release = std::pow (T (0.1), T (33.333332) / fs);
        fastLevel.reset();
        slowLevel.reset();

        FxCrossfadeDelaySettings<T> pre;
        pre.init (fs, T (kPreDelaySeconds), T (kStereoEchoFadeSeconds));
        preLeft.configure (pre);
        pre.init (fs, T (kPreDelaySeconds), T (kStereoEchoFadeSeconds));
        preRight.configure (pre);

        for (size_t i = 0; i < outputs.size(); ++i)
        {
            const bool first = i == rightFirst || i == leftFirst;
            // The first stages stay at 3250 Hz. The 20 kHz of the second ones holds only until the
            // lpFrequency block further down, which runs in this same call.
            s.outputs[i].initLowpass (fs, first ? T (3250) : T (20000), T (1), T (1));
            outputs[i].init (s.outputs[i]);
        }

        dropReload = T (0.002) * fs;
        windowLength = T (0.1) * fs;
        for (size_t i = 0; i < size_t (kResoVoices); ++i)
            allpass[i] = T (kAllpass[i]);
        bankL.clear();
        bankR.clear();
        // The banks start silent at the new rate, so there is nothing to fade:
        // any fade ends, and whatever tuning waited is taken up now, so no
        // delay made for the old rate's ring outlives it.
        fading = false;
        fadeLevel = T (1);
        fadeStep = T (0);
        retune (s, true, true);

        s.fadeLength = static_cast<uint64_t> (std::ceil (double (T (0.1) * fs)));
        // No real interval is zero, so this forces new smoother coefficients. The flags set below
        // make each later block derive its values again for the new rate, even where the setting
        // itself is unchanged.
        s.coeffs.controlInterval = 0;
        s.threshold.changed = s.lookAheadMs.changed = s.attackMs.changed = true;
        s.feedback.changed = s.mix.changed = true;
        s.lpFrequency.moving = true;
    }
    const T fs = s.sampleRate.applied;
    if (s.coeffs.controlInterval != controlInterval)
        s.coeffs = smootherCoeffsForSteps<T> (static_cast<unsigned> (controlInterval),
                                              smootherStepCount (fs, T (0.125), controlInterval));

    if (s.threshold.changed)
    {
        s.threshold.apply();
        const T t = fxClampTo (s.threshold.applied, T (-3), T (3));
        // The square makes the sign of the threshold irrelevant. The default 0.8 gives 10^0.74,
        // about 5.5, and 0 gives about 1.26, so an onset must always exceed the last window's peak
        // by some margin.
        onsetFactor = std::pow (T (10), t * t + T (0.1));
        halving = T (0.5);
    }
    if (s.feedback.changed)
    {
        s.feedback.apply();
        const T fb = fxClampTo (s.feedback.applied, T (0), T (1));
        const T q = T (1) - fb;
        // Runs from 0.95 to 0.997, rising fastest at low feedback: 0.5 gives 0.98525. The output
        // gain falls as the loop gain rises, from 0.0707 at feedback 0 to 0.0212 at 1, because a
        // longer ring builds up to a higher level.
        loopGain = T (0.95) + T (0.047) * (T (1) - q * q);
        outputGain = (T (1) - loopGain) * T (1.413) + fb * T (0.016956);
    }
    if (s.mix.changed)
    {
        s.mix.apply();
        mix = fxClampTo (s.mix.applied, T (0), T (1));
    }
    if (s.attackMs.changed)
    {
        s.attackMs.apply();
        const T n = fxClampTo (s.attackMs.applied, T (0), T (1000)) * fs * T (0.001);
        // An attack of 10 ms at 48 kHz opens the gate in 480 equal steps; one shorter than a
        // sample opens it in a single step.
        riseStep = n >= T (1) ? T (1) / n : T (1);
    }
    if (s.lookAheadMs.changed)
    {
        s.lookAheadMs.apply();
        const T n = fxClampTo (s.lookAheadMs.applied, T (0), T (500)) * fs * T (0.001);
        // The factor 1.2 closes the gate in five sixths of the look-ahead, 1470 of 1764 samples,
        // so it is shut before the attack arrives.
        fallStep = T (1.2) / std::max (n, T (1));
        lookAhead = stereoEchoSamples (n, preLeft.size());
        gateDelay = n;
    }
    if (s.lpFrequency.moving)
    {
        s.lpFrequency.tick (s.coeffs);
        const T v = fxClampTo (s.lpFrequency.current, T (0), T (1));
        // A cubic from 500 Hz at 0 through 3400 Hz at 0.5 to 20 kHz at 1.
        const T corner = T (12853.33) * v * v * v + T (8120) * v * v - T (1473.33) * v + T (500);
        setCorner (outputs[leftSecond], s.outputs[leftSecond], corner);
        setCorner (outputs[rightSecond], s.outputs[rightSecond], corner);
    }
    fadeRule (s, s.scale, true);
    fadeRule (s, s.key, true);
    fadeRule (s, s.range, false);
    fadeRule (s, s.width, false);
    // A fade-out whose change was set back: nothing is left to apply.
    if (fading && fadeStep > T (0) && ! differs (s.scale) && ! differs (s.key) && ! differs (s.range)
        && ! differs (s.width))
    {
        fading = false;
        fadeLevel = T (1);
    }
    s.fading = fading;
}

template <typename T>
void ResoDelayEngine<T>::clear() noexcept
{
    preLeft.resetCrossfadeFrom (preLeft);
    preRight.resetCrossfadeFrom (preRight);
    bankL.clear();
    bankR.clear();
    excitationL.s1 = excitationL.s2 = excitationR.s1 = excitationR.s2 = T (0);
    fastLevel.reset();
    slowLevel.reset();
    for (auto& section : outputs)
        section.reset();
    // Starts the learning time again: detectOnset holds the gate open and detects nothing until
    // the count passes 10, about a second.
    windowCount = 0;
    dropCounter = T (0);
    gate = T (1);
    fadeLevel = T (1);
}

template <typename T>
void ResoDelayEngine<T>::detectOnset (T m) noexcept
{
    const T d = previous - m;
    previous = m;
    const T transient = std::abs (levelWeight * m) + std::abs (d);
    if (transient > runningPeak)
        runningPeak = transient;

    const T level = std::abs (m);
    fastLevel.process (level);
    slowLevel.process (level);
    // True while a sound dies away, when slowLevel has already dropped. The threshold is then
    // halved, and stays so for 2 ms after the condition ends, so that softer attacks are caught in
    // a decay.
    if (fastLevel.level > T (3) * slowLevel.level)
        dropCounter = dropReload;
    else
        dropCounter = std::max (dropCounter - T (1), T (0));

    windowCountdown -= T (1);
    if (windowCountdown < T (0))
    {
        ++windowCount;
        triggerThreshold = runningPeak * onsetFactor;
        runningPeak = T (0);
        windowCountdown = windowLength;
    }

    const T effective = dropCounter > T (0) ? triggerThreshold * halving : triggerThreshold;
    // With a last peak of 0.01 and the default factor, the measure must exceed 0.055, or 0.027 in
    // a decay. The fixed floor keeps near-silence, where the threshold tends to zero, from
    // triggering.
    if (transient > effective && transient > floor && windowCount > 10)
    {
        // A new onset during the countdown starts it afresh, so the gate then waits for the later
        // attack.
        gateCountdown = gateDelay;
        // A magnitude, as the measure it is compared with.
        triggerThreshold = std::abs (d);
        triggered = false;
        windowCount = 11;
    }

    gateCountdown -= T (1);
    if (gateCountdown < T (0))
    {
        triggered = true;
        // Held at zero, so the next sample falls below it again and triggered stays true until
        // another onset.
        gateCountdown = T (0);
    }

    if (triggered)
    {
        gate += riseStep;
        // With c at 1, Excitation::process reduces to s1 = u - s2 and s2 = u, so an opening or
        // open gate passes its input unfiltered.
        excitationL.c = excitationR.c = T (1);
    }
    else
    {
        gate = fxClampTo (gate - fallStep, T (0), T (1));
        // Slides the coefficient from 1 to c20 as the gate goes from 1 to 0.
        excitationL.c = excitationR.c = T (1) - (T (1) - c20) * (T (1) - gate);
    }
    gate = fxClampTo (gate, T (0), T (1));
    if (windowCount <= 10)
        gate = T (1);
}

namespace
{
// Resonators side by side, as many as one SSE register holds. Each lane
// makes the products and sums of the scalar loop in its order, so the lanes
// give bit for bit what the resonators give one at a time.
template <typename T>
struct ResoLanesOf
{
    // Four lanes for float, two for double.
    static constexpr int count = int (16 / sizeof (T));
    typedef T type __attribute__ ((vector_size (16)));
    // As many integers as there are lanes, since __builtin_convertvector needs equal element
    // counts on both sides.
    typedef int32_t index __attribute__ ((vector_size (4 * count)));
};

template <typename T>
using ResoLanes = typename ResoLanesOf<T>::type;

// Copies through memcpy because the banks' arrays are aligned only for their elements, not for a
// whole register.
template <typename T>
ResoLanes<T> resoLoad (const T* p) noexcept
{
    ResoLanes<T> v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

template <typename T>
void resoStore (T* p, ResoLanes<T> v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// FxShaperTable::evaluate in lanes: the same clamps, truncation and
// line between the two entries; only the entries are fetched one by one.
template <typename T>
ResoLanes<T> resoEvaluate (const FxShaperTable<T>& table, ResoLanes<T> x) noexcept
{
    using V = ResoLanes<T>;
    const V zero {};
    const V top = zero + table.maxIndex;
    V p = (x - table.offset) * table.scale;
    // A NaN fails this comparison and becomes 0, so the conversion to an integer index below stays
    // defined.
    p = p > zero ? p : zero;
    p = p < top ? p : top;
    using I = typename ResoLanesOf<T>::index;
    const I n = __builtin_convertvector (p, I);
    const V f = p - __builtin_convertvector (n, V);
    V lower, upper;
    for (int k = 0; k < ResoLanesOf<T>::count; ++k)
    {
        const auto i = static_cast<std::size_t> (n[k]);
        lower[k] = table.values[i];
        // Reads one entry past the index, so the table must hold one more value after the greatest
        // index that the clamp lets through.
        upper[k] = table.values[i + 1];
    }
    return (T (1) - f) * lower + f * upper;
}
} // namespace

template <typename T>
void ResoDelayEngine<T>::processBanks (T excitedL, T excitedR, T g, T& sumL, T& sumR) noexcept
{
    // Locals throughout: a store into a ring could alias any float member,
    // which the compiler would then reload for every resonator. The taps
    // are gathered first, so the allpass and the saturation of the twelve
    // run in lanes; the two banks' weighted sums then run side by
    // side, each in the resonators' order.
    using V = ResoLanes<T>;
    constexpr size_t n = size_t (kResoVoices);
    constexpr size_t lanes = size_t (ResoLanesOf<T>::count);
    static_assert (n % lanes == 0, "the resonators fill whole lanes");
    // The fade gain acts on the loop, on the rows written and on the sums, so the stored ring dies
    // down along with the output.
    const T loop = loopGain * loopFactor * g;
    const FxShaperTable<T>& table = saturation;
    const auto run = [&] (Bank& bank, T excitation, T* y) noexcept
    {
        T* ring = bank.ring.data();
        const int64_t length = bank.cycle;
        const int64_t w = bank.writeRow;
        T* row = ring + w * kResoVoices;
        alignas (32) T v[n];
        for (size_t k = 0; k < n; ++k)
        {
            // Stored before the reads below: a delay of 0 then reads this very row, the output of
            // one sample ago.
            row[k] = g * bank.y[k];
            // The delays keep within the line, so one wrap is enough.
            int64_t r = w - bank.delay[k];
            if (r < 0)
                r += length;
            v[k] = ring[r * kResoVoices + int64_t (k)];
        }
        for (size_t k = 0; k < n; k += lanes)
        {
            const V a = resoLoad (allpass.data() + k), z = resoLoad (bank.z.data() + k);
            // The allpass in two lines. With a coefficient of 1 it is a plain delay of one sample;
            // 0.96 gives about 1.08 samples at low frequencies, which lowers those semitones by a
            // fraction of a sample.
            const V t = resoLoad (v + k) * loop + excitation - a * z + z;
            const V o = (a - T (1)) * t + z;
            resoStore (bank.z.data() + k, t);
            const V out = resoEvaluate (table, o);
            resoStore (bank.y.data() + k, out);
            resoStore (y + k, out);
        }
        bank.writeRow = w + 1 < length ? w + 1 : 0;
    };
    alignas (32) T yL[n], yR[n];
    run (bankL, excitedL, yL);
    run (bankR, excitedR, yR);
    T left = T (0), right = T (0);
    // All twelve loops ring whatever the scale; a weight of 0 only leaves a voice out of the sum.
    // Changing scale or key therefore needs no new delays.
    for (size_t k = 0; k < n; ++k)
    {
        left += weights[k] * yL[k];
        right += weights[k] * yR[k];
    }
    sumL = g * left;
    sumR = g * right;
}

template <typename T>
void ResoDelayEngine<T>::process (T& l, T& r) noexcept
{
    const T inL = l, inR = r;
    if (fading)
    {
        // Both directions go through this line, the sign of the step deciding. A fade-in ends
        // itself just below, while a finished fade-out waits at 0 for applySettings.
        fadeLevel = fxClampTo (fadeLevel - fadeStep, T (0), T (1));
        if (std::abs (fadeLevel - T (1)) <= fxEpsilon<float>)
            fading = false;
    }
    // Cubed for a smoother approach to silence: level 0.5 gives a gain of 0.125.
    const T g = fadeLevel * fadeLevel * fadeLevel;

    detectOnset ((inL + inR) * T (0.5));

    // The mix scales the excitation as well as the wet output, so for small signals the wet part
    // follows its square: 0.5 leaves a quarter.
    preLeft.store (inL * mix);
    preRight.store (inR * mix);
    const T excitedL = excitationL.process (preLeft.read (lookAhead) * gate);
    const T excitedR = excitationR.process (preRight.read (lookAhead) * gate);

    T bankLeft, bankRight;
    processBanks (excitedL, excitedR, g, bankLeft, bankRight);

    const T gain = T (5) * outputGain;
    const T wetL = outputs[leftSecond].process (outputs[leftFirst].process (bankLeft) * gain);
    const T wetR = outputs[rightSecond].process (outputs[rightFirst].process (bankRight) * gain);
    l = (T (1) - mix) * inL + mix * wetL;
    r = (T (1) - mix) * inR + mix * wetR;

    preLeft.advance();
    preRight.advance();
}

// The engine starts from the settings, not from the parameter list, so both get the same defaults
// before startEngine. The attack differs: its parameter is shown as 0, while the setting holds the
// small seed. The look-ahead has no parameter and gets its value only here.
template <typename T>
ZEPH_ResoDelay<T>::ZEPH_ResoDelay()
{
    this->parameters.clear();
    this->addParameter ("fThreshold", juce::var (kDefaultThreshold));
    this->addParameter ("fMix", juce::var (kDefaultMix));
    this->addParameter ("fWidth", juce::var (kDefaultWidth));
    this->addParameter ("fFeedback", juce::var (kDefaultFeedback));
    this->addParameter ("iAttack", juce::var (int (kAttackSeed)));
    this->addParameter ("fLPFrequency", juce::var (kDefaultLpFrequency));
    this->addParameter ("iScale", juce::var (0));
    this->addParameter ("iKey", juce::var (0));
    this->addParameter ("iRange", juce::var (kDefaultRange));

    auto& s = settings;
    const T fs = T (kNominalRate);
    s.sampleRate.set (fs);
    s.threshold.set (T (kDefaultThreshold));
    s.lookAheadMs.set (T (kLookAheadMs));
    s.attackMs.set (T (kAttackSeed));
    s.feedback.set (T (kDefaultFeedback));
    s.width.set (T (kDefaultWidth));
    s.mix.set (T (kDefaultMix));
    s.lpFrequency.set (T (kDefaultLpFrequency));
    s.scale.set (0);
    s.key.set (0);
    s.range.set (uint8_t (kDefaultRange));
    this->startEngine (fs);
}

template <typename T>
void ZEPH_ResoDelay<T>::reserveLines (T fs)
{
    engine.reserve (fs);
}

// Only records the value; limits are applied when applySettings or retune takes it up. Values that
// are not finite are dropped before they can reach the recursive filters, where a NaN would
// persist, and unknown names are ignored.
template <typename T>
void ZEPH_ResoDelay<T>::setParameter (const juce::String& name, T value)
{
    if (! std::isfinite (value))
        return;
    auto& s = settings;
    if (name == "fThreshold")
        s.threshold.set (value);
    else if (name == "fMix")
        s.mix.set (value);
    else if (name == "fWidth")
        s.width.set (value);
    else if (name == "iAttack")
        s.attackMs.set (value);
    else if (name == "fLPFrequency")
        s.lpFrequency.set (value);
    else if (name == "fFeedback")
        s.feedback.set (value);
    else if (name == "iScale")
        s.scale.set (fxSaturatingCast<uint8_t> (value));
    else if (name == "iKey")
        s.key.set (fxSaturatingCast<uint8_t> (value));
    else if (name == "iRange")
        s.range.set (fxSaturatingCast<uint8_t> (value));
}

template <typename T>
double ZEPH_ResoDelay<T>::tailSeconds() const
{
    // The look-ahead, then the slowest resonator's ring down.
    const auto& e = engine;
    const double fs = double (settings.sampleRate.applied);
    if (! (fs > 0.0))
        return 0.0;
    int64_t longest = 0;
    for (const auto* bank : { &e.bankL, &e.bankR })
        for (const auto d : bank->delay)
            longest = std::max (longest, d);
    // The two samples are the loop's own delay on top of the line.
    const double loop = double (longest + 2) / fs;
    const double ring = fxFeedbackTailSeconds (loop, double (e.loopGain * e.loopFactor), kFxMaxTailSeconds);
    return std::min (double (e.lookAhead) / fs + ring, kFxMaxTailSeconds);
}

// The member templates are defined only in this source, and the header declares these instances
// extern, so another sample type would need its own lines in both places.
template struct ResoDelayEngine<float>;
template struct ResoDelayEngine<double>;
template class ZEPH_ResoDelay<float>;
template class ZEPH_ResoDelay<double>;

void registerResoDelayCircuit()
{
    qv::fx::registerModel<reso_delay_ZEPH_circuit> ("reso_delay_ZEPH_circuit", "Reso Delay", "ZEPHFXModels",
                                                    "Reso Delay Circuit", "230516");
}
