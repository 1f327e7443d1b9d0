/*
 * Shifts a mono signal to two voices by moving two read heads through a shared delay line, and
 * follows the played note to correct each head's rate. Each sample is low-passed into line0, which
 * the heads read, then filtered again and levelled into line1, which the upward splice search and
 * the period tracker read. A head that reaches its bound is spliced to a matching stretch of
 * waveform and crossfaded there, and head A's jumps also refine the period. A note event turns
 * that period into a pitch class and picks the factor on each head's rate. Until configure has
 * built the lines, process returns 0.
 */
#include "models/effects/pitch/smartharmengine.h"

#include "models/effects/core/fxmodulateddelay.h"
#include "models/effects/core/fxpitchshifter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double kVoiceLineSeconds = 2.01;
constexpr double kVoiceFadeSeconds = 0.2;
constexpr double kHistoryPeriods = 8.0; // line 0 and 1 hold eight periods of the lowest note
constexpr double kPreFilterHz = 10000.0;
constexpr double kAnalysisHz = 1000.0;
constexpr uint64_t kAnalysisOrder = 40;
constexpr double kNormaliserAttackMs = 1.0;
constexpr double kNormaliserReleaseMs = 500.0;
constexpr int64_t kTrackerLag = 100; // the line-1 sample 99 before the newest (delay 1)
// The tracker's running extremes fall by this per sample at 48 kHz; at
// higher rates the same product would pass 1 and they would never decay.
constexpr double kMaxTrackerDecay = 0.999;
// The note polynomial maps a period (in samples at 48 kHz) folded into one
// octave onto a note number 0 .. 11.
constexpr double kPolynomialRate = 48000.0;
} // namespace

// The size formulas mirror those in rebuild, with kMinFrequency as the lowest note, so a change to
// one belongs in the other as well.
template <typename T>
void SmartHarmEngine<T>::reserve (T rate)
{
    const T f0 = Settings::kMinFrequency;
    const T P = rate / f0;
    const uint64_t history = FxDelaySettings<T>::lengthFor (rate, T (kHistoryPeriods) / f0);
    line0.reserve (static_cast<size_t> (history));
    line1.reserve (static_cast<size_t> (history));
    const uint64_t voice = FxDelaySettings<T>::lengthFor (rate, T (kVoiceLineSeconds));
    for (auto& line : voiceLine)
        line.reserve (static_cast<size_t> (voice));
    const auto n = static_cast<size_t> (std::max<long> (std::lround (static_cast<double> (P)), 1));
    crossfadeWindow.reserve (n);
    crossfadeTable.reserve (n + 1);
    analysis.reserve (kAnalysisOrder);
}

template <typename T>
void SmartHarmEngine<T>::rebuild (Settings& s)
{
    fs = s.sampleRate.applied;
    // The lowest frequency is the model's constant; anything that is no
    // frequency keeps the buffers bounded.
    const T f0 = std::isfinite (s.minFrequency.applied) && s.minFrequency.applied >= T (1)
                     ? s.minFrequency.applied
                     : Settings::kMinFrequency;
    const T P = fs / f0;

    const uint64_t history = FxDelaySettings<T>::lengthFor (fs, T (kHistoryPeriods) / f0);
    line0.configure (history, FxDelayLinear);
    line1.configure (history, FxDelayNoInterpolation);

    voiceLineSettings.init (fs, T (kVoiceLineSeconds), T (kVoiceFadeSeconds));
    voiceLine[0].configure (voiceLineSettings);
    voiceLineSettings.init (fs, T (kVoiceLineSeconds), T (kVoiceFadeSeconds));
    voiceLine[1].configure (voiceLineSettings);

    s.preFilter.init (fs, FxBiquadLowpass, T (kPreFilterHz), T (1), FxBiquadSettings<T>::kButterworthQ, T (1));
    preFilter[0].init (s.preFilter);
    preFilter[1].copyCoefficients (preFilter[0]);

    analysisSettings.init (fs, T (kAnalysisHz), kAnalysisOrder);
    analysis.configureSincLowpass (analysisSettings);

    FxEnvelopeFollowerSettings<T> follower;
    follower.init (fs, T (kNormaliserAttackMs), T (kNormaliserReleaseMs), T (1));
    normaliser.configure (follower);

    windowN = static_cast<uint64_t> (std::max<long> (std::lround (static_cast<double> (P)), 1));
    fxBuildSpliceCurve (crossfadeWindow, crossfadeTable, fs, windowN);
    // The largest delays whose two linear taps lie in the lines.
    line0Reach = static_cast<T> (history - 2);
    curveReach = static_cast<T> (windowN);

    // compare and span add up to one period P of the lowest frequency. With P = 600 they are 225
    // and 375: a rising head splices at a delay of 601 or less and lands from 826 up to below
    // 1201, a falling one splices above 975 and lands from 601 down to above 226.
    compare = T (0.375) * P;
    span = T (0.625) * P;
    compareCount = static_cast<uint32_t> (std::ceil (compare));
    spanCount = static_cast<uint32_t> (std::ceil (span));
    // The splice search uses this stride for both candidates and compared samples, so its cost
    // falls with the square: 12 at 48 kHz means 144 times fewer reads. It must stay at least 1 or
    // the search loops would not end.
    searchStep = fs > T (8000) ? std::max<uint32_t> (static_cast<uint32_t> (fs * T (0.00025)), 1u) : 1u;
    boundUp = P + T (1);
    boundDown = P + span;
    spliceOrigin = P + boundUp;
    decay = std::min (fs * T (2.08125e-5), T (kMaxTrackerDecay));
    counterLimit = fs * T (0.01229);
    shortestPeriod = fs * T (0.004167);
    noteK = fs * T (0.015737029);
    onsetBlock = static_cast<double> (fs) * 0.046;
    quietLimit = static_cast<double> (fs) * 0.02;
    onsetHold = fs * T (0.25);
    counterRestart = fs * T (0.000625);

    for (auto& h : heads)
    {
        // One sample above the upward bound, so a rising head does not splice before it has moved.
        // Equal positions make the fade that starts at 0 blend two identical reads.
        h.position = h.oldPosition = boundUp + T (1);
        h.fade = T (0);
    }
    primed = false;
}

template <typename T>
void SmartHarmEngine<T>::configure (Settings& s)
{
    if (s.sampleRate.changed || s.minFrequency.changed || line0.size() == 0)
    {
        s.sampleRate.apply();
        s.minFrequency.apply();
        rebuild (s);
        // Forces the ratios, key and level to be taken over after a rebuild even if nobody changed
        // them.
        s.ratio1.changed = s.ratio2.changed = s.key.changed = s.voice2Level.changed = true;
    }
    if (s.ratio1.changed || s.ratio2.changed)
    {
        s.ratio1.apply();
        s.ratio2.apply();
        const T r1 = s.ratio1.applied - T (1);
        const T r2 = s.ratio2.applied - T (1);
        // Head A carries the voice that moves faster; a tie gives it voice 2.
        headsSwapped = ! (std::abs (r1) > std::abs (r2));
        rates = headsSwapped ? std::array<T, 2> { r2, r1 } : std::array<T, 2> { r1, r2 };
    }
    s.key.applyTo (key);
    s.voice2Level.applyTo (voice2Level);
}

// Clears the signal and tracking state but leaves the heads' positions where they were; clearing
// primed makes the next process call put head B on head A's place.
template <typename T>
void SmartHarmEngine<T>::reset() noexcept
{
    line0.resetFrom (line0);
    line1.resetFrom (line1);
    for (auto& line : voiceLine)
        line.resetCrossfadeFrom (line);
    for (auto& f : preFilter)
        f.reset();
    analysis.reset();
    normaliser.reset();
    for (auto& h : heads)
    {
        h.fade = T (0);
        h.fadeSpeed = T (0);
        // Zero stands for no correction yet; runHead reads it as a factor of 1.
        h.factor = T (0);
        h.glideMemory = T (0);
    }
    runMax = runMin = T (0);
    disarmed = false;
    increment = counter = T (0);
    peaks = 0;
    doubling = 1;
    candidate = published = T (0);
    publish = false;
    periodEstimate = T (0);
    refined = T (1);
    quietCount = blockCountdown = 0.0;
    holdCountdown = T (0);
    primed = false;
}

// Reads one sample and moves the head. The line advances one sample per call, so shortening the
// delay by step reads at 1 + step times the speed: a ratio of 1.5 gives r = 0.5 and, with factor 1
// and detune 0.5, a step of 0.5. Detune scales r by 0.95 to 1.05, so it has no effect on a voice
// with r = 0.
template <typename T>
T SmartHarmEngine<T>::runHead (Head& h, T r, T detuneOf) noexcept
{
    const T f = h.factor == T (0) ? T (1) : h.factor;
    const T step = f * r * (T (0.95) + T (0.1) * detuneOf);
    const T n = static_cast<T> (windowN);
    T y;
    if (h.fade >= T (0) && h.fade < n)
    {
        // The fade lasts as long as the head needs to travel the jump at rate r: a jump of 400 at
        // r = 0.5 takes 800 samples. Near unison that would drag on, so the fade then runs one
        // table step per sample.
        h.fadeSpeed = (r > T (0.1) || r < T (-0.05)) && h.jump > T (0) ? n * std::abs (r) / h.jump : T (1);
        y = curve (h.fade) * line0At (h.position) + curve (n - T (1) - h.fade) * line0At (h.oldPosition);
        h.fade += h.fadeSpeed;
        h.oldPosition = std::max (h.oldPosition - step, T (0));
    }
    else
        y = line0At (h.position);
    h.position = std::max (h.position - step, T (0));
    return y;
}

// Returns true only if the head jumped. Both searches begin with the shortest jump and replace it
// only for a strictly smaller difference. A head with r = 0 never splices.
template <typename T>
bool SmartHarmEngine<T>::splice (Head& h, T r) noexcept
{
    const T p = h.position;
    T target;
    const int64_t q = searchStep;
    if (r > T (0) && p <= boundUp)
    {
        // Back to between R - S and R, wherever the recent waveform matches
        // best; the earliest candidate wins a tie.
        h.fade = T (0);
        T best = std::numeric_limits<T>::infinity();
        target = spliceOrigin;
        const T base = spliceOrigin - span;
        const auto from = static_cast<int64_t> (p);
        for (int64_t c = 0; c < int64_t (spanCount); c += q)
        {
            // Whole-sample reads: trunc (d + k) is trunc (d) + k for d >= 0.
            const T candidateDelay = base + static_cast<T> (c);
            const auto start = static_cast<int64_t> (candidateDelay);
            T diff = T (0);
            for (int64_t k = 0; k < int64_t (compareCount); k += q)
                diff += std::abs (line1.at (from + k) - line1.at (start + k));
            if (diff < best)
            {
                best = diff;
                target = candidateDelay;
            }
        }
    }
    else if (r < T (0) && p > boundDown)
    {
        h.fade = T (0);
        T best = std::numeric_limits<T>::infinity();
        target = compare + span;
        const T top = compare + span + T (1);
        for (int64_t c = 0; c < int64_t (spanCount); c += q)
        {
            T diff = T (0);
            // The deepest reads stay above delay 1, because c is below span, k below compare, and
            // top is their sum plus 1.
            for (int64_t k = 0; k < int64_t (compareCount); k += q)
                diff += std::abs (line0At (p - T (k)) - line0At (top - T (c) - T (k)));
            if (diff < best)
            {
                best = diff;
                target = top - T (c);
            }
        }
    }
    else
        return false;
    h.oldPosition = p;
    h.position = target;
    h.jump = std::abs (target - p);
    return true;
}

template <typename T>
void SmartHarmEngine<T>::refinePeriod (const Head& h, bool upward) noexcept
{
    T g = periodEstimate;
    if (g == T (0))
    {
        g = std::trunc (h.jump);
        periodEstimate = g;
    }
    // A jump shorter than a sample gives no estimate to divide by.
    if (g > T (0))
    {
        // Rounds the jump to the nearest 24th of a period, so a jump over several periods still
        // yields one. With jump 410 and g 200, 2.05 becomes 49/24 and refined about 200.8. The
        // floor of 0.5 keeps the divisor from reaching zero.
        const T harmonic = std::trunc (std::max (h.jump / g, T (0.5)) * T (24) + T (0.5)) / T (24);
        refined = h.jump / harmonic;
    }
    // recentOnset is false during the quarter second after an onset and true once that hold has
    // run out, so in the hold an upward splice takes the tracked period as it is.
    if (upward && ! recentOnset)
        refined = g;
}

// Compares the input's level and rise with a threshold renewed every 46 ms from the largest value
// in the block before. After more than 20 ms of quiet the margin is smaller, so a note out of
// silence triggers more easily.
template <typename T>
bool SmartHarmEngine<T>::detectOnset (T x) noexcept
{
    const T magnitude = std::abs (x);
    const T rise = x > T (0.01) ? x - previousInput : T (0);
    previousInput = x;
    const T e = magnitude * T (0.005) + rise;
    onsetMax = std::max (onsetMax, e);
    quietCount = magnitude >= T (0.01) ? 0.0 : quietCount + 1.0;
    blockCountdown -= 1.0;
    if (blockCountdown < 0.0)
    {
        blockCountdown = onsetBlock;
        threshold = onsetMax * (quietCount > quietLimit ? T (1.12202) : T (1.38038));
        onsetMax = T (0);
    }
    bool onset = false;
    if (e > threshold && holdCountdown == T (0))
    {
        onset = true;
        recentOnset = false;
        holdCountdown = onsetHold;
        threshold = rise;
    }
    holdCountdown -= T (1);
    if (holdCountdown < T (0))
    {
        recentOnset = true;
        holdCountdown = T (0);
    }
    return onset;
}

// Times waveform peaks in line1. A peak counts only after the signal has dipped below 0.9 of the
// running minimum, so one crest is not counted twice; the strict comparisons keep pure silence
// from counting.
template <typename T>
void SmartHarmEngine<T>::trackPeriod (bool onset) noexcept
{
    const T d = line1.at (kTrackerLag);
    runMax = std::max (runMax, d);
    runMin = std::min (runMin, d);
    if (doubling == 0)
        doubling = 1;
    T c = counter;
    if (onset)
    {
        disarmed = true;
        increment = T (1);
        peaks = 1;
        publish = true;
        doubling = 1;
        c = counterRestart;
    }
    if (d > T (0.9) * runMax && ! disarmed)
    {
        disarmed = true;
        increment = T (1);
        ++peaks;
        if (peaks >= doubling)
        {
            candidate = c;
            doubling *= 2;
        }
    }
    if (d < T (0.9) * runMin)
        disarmed = false;
    c += increment;
    counter = c;
    if (c > counterLimit)
    {
        const T p = std::min (candidate, counterLimit);
        if (p > shortestPeriod)
        {
            published = p;
            publish = true;
        }
        // The next peak wraps this to 0 and only starts the counter. Peaks 1, 2, 4 and 8 after it
        // then set the candidate: at 48 kHz a period of 145 samples gives 145, 290 and 580 before
        // the limit of about 590. The candidate may span several octaves of the period, which
        // noteNumber folds away.
        peaks = std::numeric_limits<uint64_t>::max();
        counter = T (0);
        disarmed = true;
        increment = T (0);
        // Uses refined from head A's latest splice; the period just published affects it only
        // through a later splice.
        noteEvent();
        doubling = 1;
    }
}

template <typename T>
int32_t SmartHarmEngine<T>::noteNumber (T period, T rate) noexcept
{
    // Without this check a zero period would double forever below, and an infinite one would halve
    // forever.
    if (! (period > T (0)) || ! std::isfinite (period) || ! (rate > T (0)) || ! std::isfinite (rate))
        return -1;
    const T k = rate * T (0.015737029);
    T l = period;
    while (l < k)
        l *= T (2);
    while (l > T (2) * k)
        l *= T (0.5);
    // The octave window scales with the rate; the polynomial was fitted at
    // 48 kHz, so the folded period is read as the same time at 48 kHz.
    if (rate != T (kPolynomialRate))
        l *= T (kPolynomialRate) / rate;
    // At 48 kHz a period of 580 folds to 1160, which gives about 4.45 and so note 4.
    const T m = T (7.2308267e-6) * l * l - T (0.0320141) * l + T (31.86054);
    const auto n = static_cast<int32_t> (std::trunc (m));
    return fxClampTo<int32_t> (n, 0, 11);
}

template <typename T>
void SmartHarmEngine<T>::noteEvent() noexcept
{
    const int32_t n = noteNumber (refined, fs);
    if (n < 0)
        return;
    lastNote = n;
    const int32_t k = std::min<int32_t> (key, 11);
    // Semitones above the key, kept in 0 to 11. Note 4 in key 0 ("E") gives 24 % 12 = 0, the root;
    // in key 3 it gives 21 % 12 = 9.
    const auto i = static_cast<size_t> (((20 - k + n) % 12 + 12) % 12);
    for (size_t j = 0; j < 2; ++j)
    {
        Head& h = heads[j];
        const size_t voice = (j == 0) == headsSwapped ? 1u : 0u;
        const T u = corrections[voice][i];
        if (u > T (0.1))
            h.factor = u;
        // The glide moves once per note event, not per sample. With glideRest 0.25 and glide 0.75,
        // a correction from 1 to 0.75 gives 0.9375, then about 0.891.
        h.glideMemory = glideRest * h.factor + glide * h.glideMemory;
        h.factor = h.glideMemory;
    }
}

template <typename T>
T SmartHarmEngine<T>::process (T x) noexcept
{
    if (line0.size() == 0)
        return T (0);
    if (! primed)
    {
        heads[1].position = heads[0].position;
        heads[1].oldPosition = heads[0].oldPosition;
        heads[1].fade = heads[0].fade;
        heads[1].fadeSpeed = heads[0].fadeSpeed;
        primed = true;
    }

    const T d = preFilter[1].process (preFilter[0].process (x));
    line0.store (d);
    line1.store (normaliser.normalise (analysis.process (d)));

    const size_t voiceA = headsSwapped ? 1u : 0u;
    const size_t voiceB = 1u - voiceA;
    const T yA = runHead (heads[0], rates[0], detune[voiceA]);
    const T yB = runHead (heads[1], rates[1], detune[voiceB]);

    voiceLine[voiceA].write (yA);
    voiceLine[voiceB].write (yB);
    const T y1 = voiceLine[0].read (readDelay[0]);
    const T y2 = voiceLine[1].read (readDelay[1]);
    const T wet = T (0.5) * y1 + T (0.5) * voice2Level * y2;

    line0.advance();
    line1.advance();

    // Splicing and tracking read the lines after the advance, so their delays count from the new
    // write position. Only head A, the faster mover, refines the period.
    if (splice (heads[0], rates[0]))
        refinePeriod (heads[0], rates[0] > T (0));
    splice (heads[1], rates[1]);

    trackPeriod (detectOnset (x));

    runMax *= decay;
    runMin *= decay;
    // Once set, publish stays on until reset, so from then on the tracked period replaces the
    // estimate that refinePeriod seeds from a jump.
    if (publish)
        periodEstimate = published;
    return wet;
}

template class SmartHarmEngine<float>;
template class SmartHarmEngine<double>;
