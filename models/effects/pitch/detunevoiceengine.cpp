/*
 * Shifts two voices by reading delay lines with heads that drift towards or away from the write
 * position and jump by about one signal period when they run out of room. Each input goes into a
 * full-range line and, highpassed, into a second line; a voice reads both, and its full-range
 * reading is lowpassed before the two are added. A mono mix of the inputs drives one onset gate
 * and one period search, which both voices share. The sum is band-limited, delayed and spread over
 * the two outputs. Configuration must come before processing, and the paired filters that process
 * the signal must be reloaded whenever the sections they copy change.
 */
#include "models/effects/pitch/detunevoiceengine.h"

#include "models/effects/core/fxmodulateddelay.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kQ = 0.70710677f;
constexpr float kSplitHz = 1500.0f;
constexpr float kMinimumHz = 100.0f;
// Divided by 100 Hz this is 0.32 s of history, 14112 samples at 44100 Hz, about twice the longest
// head delay set in configureRate.
constexpr float kHistorySeconds = 32.0f; // over the minimum frequency
constexpr float kVoiceLineSeconds = 0.601f;
constexpr float kVoiceFadeSeconds = 0.003f;
// An even order gives an odd number of taps, 41, with one in the middle. The ring buffer and the
// folded kernel of analysisFilter depend on this count.
constexpr uint64_t kFirOrder = 40;
// Below this the slope detector takes no jump for an onset (-70 dB).
constexpr float kOnsetFloor = 0.000316228f;

// Zero, negative, infinite and NaN frequencies all fall back to the default, so the divisions by
// it stay finite.
float minimumFrequencyOf (float f) noexcept
{
    return f > 0.0f && std::isfinite (f) ? f : kMinimumHz;
}

uint64_t roundedPlusOne (double samples) noexcept
{
    const long n = std::lround (samples);
    return static_cast<uint64_t> (n < 0 ? 0 : n) + 1u;
}
} // namespace

// Puts every value back to its start with the change flag raised, so the next configure rebuilds
// everything from this record.
void DetuneEngineSettings::init (float fs) noexcept
{
    for (auto& f : filters)
        f = FxBiquadSettings<float> {};
    sampleRate = { fs, 0.0f, true };
    minimumFrequency = { kMinimumHz, 0.0f, true };
    lowCut = { 20.0f, 0.0f, true };
    highCut = { 6000.0f, 0.0f, true };
    width = { 1.0f, 0.0f, true };
    twoVoices = { true, false, true };
}

// Assumes the default minimum frequency. configureRate works the length out again from the applied
// one, and a lower frequency would ask for more than was reserved.
uint64_t DetuneEngine::historyLengthFor (float fs) noexcept
{
    return roundedPlusOne (static_cast<double> (kHistorySeconds / kMinimumHz * fs));
}

uint64_t DetuneEngine::voiceLineLengthFor (float fs) noexcept
{
    return FxDelaySettings<float>::lengthFor (fs, kVoiceLineSeconds);
}

void DetuneEngine::reserve (float fs)
{
    const auto history = static_cast<size_t> (historyLengthFor (fs));
    for (int i = 0; i < 2; ++i)
    {
        full[i].reserve (history);
        high[i].reserve (history);
        voiceLines[i].reserve (static_cast<size_t> (voiceLineLengthFor (fs)));
    }
    analysis.reserve (history);
    analysisLowpass.reserve (kFirOrder);
    // The table takes one entry more than the fade length, 442 at 44100 Hz. The second spare entry
    // covers a quotient that rounds to 0, where the fade length is raised to 1 and two entries are
    // needed.
    fadeTable.reserve (static_cast<size_t> (std::lround (fs / kMinimumHz)) + 2u);
}

// Weight of a head at table position x: 0 below 1 and for NaN, 1 from the last entry on, linear in
// between. The early return at the end also keeps i + 1 inside the table.
float DetuneEngine::fade (float x) const noexcept
{
    if (! (x >= 1.0f))
        return 0.0f;
    const auto last = static_cast<float> (fadeTable.size() - 1);
    if (x >= last)
        return fadeTable.back();
    const auto i = static_cast<size_t> (x);
    const float f = x - static_cast<float> (i);
    return f * fadeTable[i + 1] + (1.0f - f) * fadeTable[i];
}

// Derives every length from the rate, sizes the lines, designs the filters and restarts all signal
// state. At 44100 Hz and 100 Hz the fade is 441 samples, the shortest head delay 442, the longest
// about 6890 and the fixed onset period about 1070.
void DetuneEngine::configureRate (DetuneEngineSettings& s)
{
    s.sampleRate.apply();
    s.minimumFrequency.apply();
    const float fs = s.sampleRate.applied;
    const float f0 = minimumFrequencyOf (s.minimumFrequency.applied);
    rate = fs;

    fadeN = static_cast<float> (std::max (1L, std::lround (fs / f0)));
    minHead = fs / f0 + 1.0f;
    maxHead = 0.15625f * fs;
    initialA = 0.09166667f * fs;
    initialB = 0.05416667f * fs;
    lagOffsetSamples = 0.033f * fs;
    lagTap = static_cast<int64_t> (lagOffsetSamples);
    defaultPeriod = 0.02427f * fs;
    // The correlator works at a reduced rate: 44100 / 4 = 11025 Hz, or 96000 / 8 = 12000 Hz. The 1
    // kHz lowpass in front of it leaves little that could alias there.
    decimationFactor = fs > 48000.0f ? 8 : 4;
    decimationGain = 1.0f / static_cast<float> (decimationFactor);
    frameLength = static_cast<int32_t> (0.05f * fs);
    peakWindow = 0.08f * fs;
    transientHold = 0.021f * fs;
    transientHeadStart = 0.015f * fs;
    transientSpeedScale = 0.01f * fs;

    const uint64_t history = roundedPlusOne (static_cast<double> (kHistorySeconds / f0 * fs));
    for (int i = 0; i < 2; ++i)
    {
        full[i].configure (history, FxDelayLinear);
        high[i].configure (history, FxDelayLinear);
        FxCrossfadeDelaySettings<float> line;
        line.init (fs, kVoiceLineSeconds, kVoiceFadeSeconds);
        voiceLines[i].configure (line);
    }
    analysis.configure (history, FxDelayNoInterpolation);

    using F = DetuneEngineSettings;
    s.filters[F::prefilter].initLowpass (fs, 10000.0f, kQ, 1.0f);
    s.filters[F::bandLowpass].initLowpass (fs, kSplitHz, kQ, 1.0f);
    s.filters[F::splitHighpass].initHighpass (fs, kSplitHz, kQ, 1.0f);
    s.filters[F::topLowpass].initLowpass (fs, 8000.0f, kQ, 1.0f);
    s.filters[F::lowCut1].initHighpass (fs, s.lowCut.value, kQ, 1.0f);
    s.filters[F::lowCut2].initHighpass (fs, s.lowCut.value, kQ, 1.0f);
    s.filters[F::highCut1].initLowpass (fs, s.highCut.value, kQ, 1.0f);
    s.filters[F::highCut2].initLowpass (fs, s.highCut.value, kQ, 1.0f);
    // The filters above were designed from the pending cuts, so the cuts are marked as applied and
    // configure does not redesign them straight after.
    s.lowCut.apply();
    s.highCut.apply();

    // One section of each kind is designed and the rest copy its coefficients. Voice 2 takes its
    // cut filters from the second record of each cut.
    prefilterSections[0].init (s.filters[F::prefilter]);
    prefilterSections[1].copyCoefficients (prefilterSections[0]);
    for (int v = 0; v < 2; ++v)
    {
        bandLow[v][0].init (s.filters[F::bandLowpass]);
        split[v][0].init (s.filters[F::splitHighpass]);
        for (size_t k = 1; k < 4; ++k)
        {
            bandLow[v][k].copyCoefficients (bandLow[v][0]);
            split[v][k].copyCoefficients (split[v][0]);
        }
    }
    topSections[0][0].init (s.filters[F::topLowpass]);
    lowCutSections[0][0].init (s.filters[F::lowCut1]);
    lowCutSections[1][0].init (s.filters[F::lowCut2]);
    highCutSections[0][0].init (s.filters[F::highCut1]);
    highCutSections[1][0].init (s.filters[F::highCut2]);
    topSections[1][0].copyCoefficients (topSections[0][0]);
    for (auto* stage : { topSections, lowCutSections, highCutSections })
        for (int v = 0; v < 2; ++v)
            stage[v][1].copyCoefficients (stage[v][0]);
    // The pairs run both voices as two lanes and are what process uses, so they are loaded only
    // after every section has its coefficients.
    takePairCoefficients();
    for (auto* pairs : { &splitPairs, &bandPairs })
        for (auto& p : *pairs)
            p.clear();
    for (auto* pairs : { &topPairs, &lowCutPairs, &highCutPairs })
        for (auto& p : *pairs)
            p.clear();

    firSettings.init (fs, 1000.0f, kFirOrder);
    analysisLowpass.configureSincLowpass (firSettings);
    // The copy has no bounds check: firKernel must have room for the half kernel that kFirOrder
    // produces.
    std::copy (analysisLowpass.halfKernel.begin(), analysisLowpass.halfKernel.end(), firKernel.begin());
    firRing.fill (0.0f);
    firPosition = 0;
    level.level = 0.0f;
    level.attack = fxAttackReleaseCoefficient (1.0f, fs);
    level.release = fxAttackReleaseCoefficient (500.0f, fs);

    // The rising half of a raised cosine, with 0 at entries 0 and 1 and exactly 1 at entry n. Read
    // at p and at n - 1 - p, the two weights add up to nearly 1, which keeps the level steady
    // through a splice.
    const auto n = static_cast<size_t> (fadeN);
    fadeTable.assign (n + 1, 0.0f);
    constexpr float twoPi = 6.2831855f;
    for (size_t j = 1; j < n; ++j)
        fadeTable[j] = (1.0f - std::cos (twoPi * static_cast<float> (j - 1) / static_cast<float> (2 * n - 1))) / 2.0f;
    fadeTable[n] = 1.0f;

    onset = OnsetGate {};
    correlator.clear();
    correlator.historyIndex = ShifterPeriodCorrelator<float>::kLags - 1;
    // A countdown of 0 makes the first processed sample run a period search.
    frameCountdown = 0;
    detectedPeriod = 0.25f * maxHead;
    lowSpan = highSpan = lowStep = highStep = 1.0f;
    for (auto& v : voices)
    {
        v = Voice {};
        v.lowA = v.highA = initialA;
        v.lowB = v.highB = initialB;
    }
    outL = outR = 0.0f;
}

void DetuneEngine::takePairCoefficients() noexcept
{
    for (size_t k = 0; k < 4; ++k)
    {
        splitPairs[k].take (split[0][k], split[1][k]);
        bandPairs[k].take (bandLow[0][k], bandLow[1][k]);
    }
    takeStagePairs (topPairs, topSections);
    takeStagePairs (lowCutPairs, lowCutSections);
    takeStagePairs (highCutPairs, highCutSections);
}

void DetuneEngine::takeStagePairs (std::array<PairSection, 2>& pairs, const StageSections (&stage)[2]) noexcept
{
    for (size_t k = 0; k < 2; ++k)
        pairs[k].take (stage[0][k], stage[1][k]);
}

// A moving cut redesigns both sections and leaves their states alone, so the
// signal runs on without a click.
void DetuneEngine::retune (StageSections& stage, FxBiquadSettings<float>& record, float hz) noexcept
{
    // After the snap the record's current frequency equals hz, which configure compares with the
    // next time. The moving flag is raised after it so that the section's update has a change to
    // act on.
    record.frequency.target = hz;
    record.frequency.snap();
    record.frequency.moving = true;
    const float z1 = stage[0].z1, z2 = stage[0].z2;
    stage[0].update (record, 1);
    stage[0].z1 = z1;
    stage[0].z2 = z2;
    stage[1].takeCoefficients (stage[0]);
}

// Rebuilds for a new rate, or when the lines have no length yet, and otherwise takes over just the
// values that changed.
void DetuneEngine::configure (DetuneEngineSettings& s)
{
    if (s.sampleRate.changed || full[0].size() == 0)
        configureRate (s);

    using F = DetuneEngineSettings;
    if (s.lowCut.changed)
    {
        s.lowCut.apply();
        const float hz = s.lowCut.applied;
        // A cut of 0 is ignored and the last filter stays in place. Comparing one record is
        // enough, since both voices' records are retuned together.
        if (hz != 0.0f && hz != s.filters[F::lowCut1].frequency.current)
        {
            retune (lowCutSections[0], s.filters[F::lowCut1], hz);
            retune (lowCutSections[1], s.filters[F::lowCut2], hz);
            // Without this the lanes would go on with the old coefficients.
            takeStagePairs (lowCutPairs, lowCutSections);
        }
    }
    if (s.highCut.changed)
    {
        s.highCut.apply();
        const float hz = s.highCut.applied;
        if (hz != 0.0f && hz != s.filters[F::highCut1].frequency.current)
        {
            retune (highCutSections[0], s.filters[F::highCut1], hz);
            retune (highCutSections[1], s.filters[F::highCut2], hz);
            takeStagePairs (highCutPairs, highCutSections);
        }
    }
    s.width.applyTo (widthFactor);
    s.twoVoices.applyTo (voicesOn);
}

// Clears the signal but keeps settings, speeds, read delays and head positions, unlike a rate
// rebuild, which also moves the heads back to their starting delays.
void DetuneEngine::reset() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        full[i].resetFrom (full[i]);
        high[i].resetFrom (high[i]);
        voiceLines[i].resetCrossfadeFrom (voiceLines[i]);
        // The next read glides from delay 0 to the read delay set.
        voiceLines[i].fading = false;
        voiceLines[i].fade = 1.0f;
        for (auto& section : bandLow[i])
            section.reset();
        for (auto& section : split[i])
            section.reset();
        for (auto* stage : { &topSections[i], &lowCutSections[i], &highCutSections[i] })
            for (auto& section : *stage)
                section.reset();
    }
    for (auto* pairs : { &splitPairs, &bandPairs })
        for (auto& p : *pairs)
            p.clear();
    for (auto* pairs : { &topPairs, &lowCutPairs, &highCutPairs })
        for (auto& p : *pairs)
            p.clear();
    analysis.resetFrom (analysis);
    for (auto& section : prefilterSections)
        section.reset();
    analysisLowpass.reset();
    firRing.fill (0.0f);
    firPosition = 0;
    level.level = 0.0f;
    onset = OnsetGate {};
    correlator.clear();
    frameCountdown = 0;
    lowSpan = highSpan = lowStep = highStep = 1.0f;
    for (auto& v : voices)
    {
        const float lowA = v.lowA, lowB = v.lowB, highA = v.highA, highB = v.highB, t = v.onsetHead;
        v = Voice {};
        v.lowA = lowA;
        v.lowB = lowB;
        v.highA = highA;
        v.highB = highB;
        v.onsetHead = t;
    }
    outL = outR = 0.0f;
}

// Tracks the steepest change of the signal over a window and sets the threshold to 1.78 times it
// when the window ends. A steeper change closes the gate to 0 for the hold time, about 926 samples
// at 44100 Hz. With a peak of 0.01 the threshold is 0.0178; a change of 0.02 then counts as an
// onset and lifts the threshold to 0.08, so a second onset before the window ends must be four
// times as steep.
void DetuneEngine::OnsetGate::step (float m, float window, float hold) noexcept
{
    const float diff = previous - m;
    previous = m;
    const float size = std::abs (diff);
    peak = std::max (peak, size);
    windowCountdown -= 1.0f;
    if (windowCountdown < 0.0f)
    {
        // The peak already includes this sample, so the sample that ends a window cannot itself be
        // taken for an onset.
        windowCountdown = window;
        threshold = 1.78f * peak;
        peak = 0.0f;
    }
    if (size > threshold && size > kOnsetFloor)
    {
        gate = 0.0f;
        holdCountdown = hold;
        threshold = 4.0f * size;
    }
    holdCountdown -= 1.0f;
    if (holdCountdown < 0.0f)
    {
        gate = 1.0f;
        holdCountdown = 0.0f;
    }
}

float DetuneEngine::analysisFilter (float x) noexcept
{
    // Each sample is written twice, one ring length apart, so the latest 41 samples always lie in
    // one unbroken run and the sum below needs no wrapping.
    firRing[firPosition] = firRing[firPosition + kFirTaps] = x;
    if (++firPosition == kFirTaps)
        firPosition = 0;
    // oldest at window[0], newest at window[40]; the middle tap pairs the
    // middle sample with itself.
    const float* window = firRing.data() + firPosition;
    const float* k = firKernel.data();
    // The kernel is symmetric, so each coefficient multiplies the sum of two mirrored samples.
    // Entries beyond the last group of four go through the second loop.
    float s[4] {};
    constexpr size_t last = kFirTaps - 1;
    for (size_t i = 0; i + 4 <= firKernel.size(); i += 4)
        for (size_t j = 0; j < 4; ++j)
            s[j] += k[i + j] * (window[last - i - j] + window[i + j]);
    for (size_t i = firKernel.size() / 4 * 4; i < firKernel.size(); ++i)
        s[0] += k[i] * (window[last - i] + window[i]);
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// A result that is not positive, NaN included, becomes 0, and a long one is cut to the longest
// head delay. The next search follows about 0.05 s later.
void DetuneEngine::detectPeriod() noexcept
{
    const float q = static_cast<float> (decimationFactor);
    const float p = correlator.searchPeriod (q, lagOffsetSamples);
    detectedPeriod = p > 0.0f ? (p < maxHead ? p : maxHead) : 0.0f;
    frameCountdown = frameLength;
}

bool DetuneEngine::spliceHeads (float& a, float& b, float span, float splice, float delta) const noexcept
{
    // A head rising in pitch runs towards the write position and jumps back
    // once within its span of the shortest delay; a falling one jumps
    // forward once a splice away from it. The old head fades out from where
    // the new one left.
    if (delta > 0.0f && a < minHead + span)
    {
        // b must take the old position before a moves. With a splice and span of 1002 and a
        // shortest delay of 442, a rising head jumps once below 1444, to about 2446. Moving by
        // about a period lands on a similar stretch of the wave.
        b = a;
        a = limitHead (a + splice);
        return true;
    }
    if (delta <= 0.0f && a > splice + minHead)
    {
        // A speed of exactly 0 counts as falling, so a head parked too far back still steps
        // forward until it is within reach.
        b = a;
        a = limitHead (a - splice);
        return true;
    }
    return false;
}

// The two heads of a band read across a splice: the new head a fading in,
// the old head b fading out while it runs on toward the write position.
float DetuneEngine::crossfadeHeads (const FxDelayLine<float>& line, float& a, float& b, float& position, float step,
                                    float delta) const noexcept
{
    // At position 0 the new head has weight 0, so a splice begins on the old head alone and does
    // not click.
    const float value = fade (position) * readHead (line, a) + fade (fadeN - 1.0f - position) * readHead (line, b);
    position += step;
    // Only the old head moves here; the caller moves a, which has to go on moving outside a fade
    // as well.
    b = std::max (b - delta, 0.0f);
    return value;
}

// Produces one sample of each band for a voice, left in its low and high fields for process to
// filter and add. delta is the speed: above 0 the delay shrinks and the pitch rises.
void DetuneEngine::runVoice (size_t i, float delta) noexcept
{
    Voice& v = voices[i];
    const FxDelayLine<float>& F = full[i];
    const FxDelayLine<float>& H = high[i];
    const float N = fadeN;

    float period = detectedPeriod;
    // While the gate is closed a fixed period replaces the detected one, as the search still
    // reflects the sound before the onset. The splice count is renewed on each such sample, so it
    // starts to run down when the gate opens again.
    if (onset.gate == 0.0f)
    {
        v.onsetSplices = 8;
        period = defaultPeriod;
    }

    // The low splice follows the period only between fades, while the head is still farther back
    // than its span; changing it during a fade would alter the fade's speed midway. A splice
    // shorter than the fade table is replaced at once.
    if (v.lowFade > N && lowSpan < v.lowA)
        v.lowSplice = 1.002f * period;
    if (v.lowSplice < N)
        v.lowSplice = 1.002f * period;
    if (v.highSplice < N)
        v.highSplice = 0.994f * period;

    float low;
    if (v.lowFade >= 0.0f && v.lowFade < N)
    {
        float k = 1.0f;
        if (v.onsetSplices > 0)
            k = 0.75f;
        else
            v.onsetSplices = 0;
        // The fade lasts as many samples as the span. A splice of 1002 samples gives a step of 441
        // / 1002 = 0.44 per sample; in the splices after an onset the span is 751.5 and the step
        // 0.59.
        lowSpan = k * v.lowSplice;
        lowStep = N / lowSpan;
        low = crossfadeHeads (F, v.lowA, v.lowB, v.lowFade, lowStep, delta);
    }
    else
        low = readHead (F, v.lowA);

    // Tested after the read, so the jump is first heard on the next sample, where the fade starts
    // from position 0.
    if (spliceHeads (v.lowA, v.lowB, lowSpan, v.lowSplice, delta))
    {
        v.lowFade = 0.0f;
        v.onsetFade = 0.0f;
        --v.onsetSplices;
    }
    v.lowA = std::max (v.lowA - delta, 0.0f);

    float hi;
    if (v.highFade >= 0.0f && v.highFade < N)
    {
        // Slow speeds, such as the 0.0087 of a default knob, move one table entry per sample, a
        // fade of 441 samples at 44100 Hz. Faster ones fade over a quarter of the splice: 994
        // samples give a span of 248.5 and a step of 1.77. An upward shift during an onset uses an
        // eighth.
        if (delta > 0.1f || delta < -0.05f)
        {
            highSpan = (delta >= 0.0f && onset.gate == 0.0f ? 0.125f : 0.25f) * v.highSplice;
            highStep = N / highSpan;
        }
        else
            highStep = 1.0f;
        hi = crossfadeHeads (H, v.highA, v.highB, v.highFade, highStep, delta);
    }
    else
        hi = readHead (H, v.highA);

    if (spliceHeads (v.highA, v.highB, highSpan, v.highSplice, delta))
    {
        v.highFade = 0.0f;
        v.onsetFade = 0.0f;
    }
    v.highA = std::max (v.highA - delta, 0.0f);

    // True on the one sample where the gate closes. A third head then starts 0.015 s behind the
    // write position, and its fade speed is limited to 0.002 .. 0.01; a speed of 0 takes 0.01 and
    // avoids the division.
    if (onset.gate < onset.previousGate)
    {
        v.onsetHead = transientHeadStart;
        const float size = std::abs (delta) * transientSpeedScale;
        v.onsetStep = size > 0.0f ? fxClampTo (1.0f / size, 0.002f, 0.01f) : 0.01f;
        v.onsetFade = 0.0f;
    }
    if (onset.gate == 0.0f)
    {
        v.onsetHead = std::max (v.onsetHead - delta, 0.0f);
        v.onsetFade += v.onsetStep;
        // With the onset head fully faded in, both bands take over its position and the old heads
        // are set one splice behind. The step of 0 keeps this from happening again during the same
        // onset.
        if (v.onsetFade >= N - 1.0f)
        {
            v.lowA = v.onsetHead;
            v.lowB = v.onsetHead + v.lowSplice;
            v.highA = v.onsetHead;
            v.highB = v.highA + v.highSplice;
            v.lowFade = v.highFade = delta > 0.0f ? 0.0f : N - 1.0f;
            v.onsetStep = 0.0f;
            v.onsetFade = 0.0f;
        }
        // The weight is the one from the sample before. On the sample of the handover, low and hi
        // were still read at the old head positions, so the output must stay on the onset head
        // once more.
        const float p = v.previousOnsetFade;
        const float in = fade (p), out = fade (N - 1.0f - p);
        v.onsetHead = limitHead (v.onsetHead);
        low = F.readLinearWithin (v.onsetHead) * in + low * out;
        hi = H.readLinearWithin (v.onsetHead) * in + hi * out;
        v.previousOnsetFade = v.onsetFade;
    }
    v.low = low;
    v.high = hi;
}

// Stores the input, analyses it, runs the voices and then filters, delays and spreads them. An
// engine that has not been configured gives silence.
void DetuneEngine::process (float left, float right) noexcept
{
    if (full[0].size() == 0)
    {
        outL = outR = 0.0f;
        return;
    }
    // A NaN position would survive the max with 0 that follows each move, so such a head is put
    // back to its starting delay.
    for (auto& v : voices)
    {
        for (float* head : { &v.lowA, &v.highA })
            if (std::isnan (*head))
                *head = initialA;
        for (float* head : { &v.lowB, &v.highB })
            if (std::isnan (*head))
                *head = initialB;
    }
    if (std::isnan (detectedPeriod))
        detectedPeriod = 0.25f * maxHead;

    // Both voices follow this one mix, so their onsets and periods agree even when the two inputs
    // differ.
    const float m = prefilterSections[1].process (prefilterSections[0].process ((left + right) / 2.0f));
    const float d1 = speed[0], d2 = speed[1];

    full[0].store (left);
    full[1].store (right);
    FxPair<float> h = fxPairOf (left, right);
    for (size_t k = 0; k < 4; ++k)
        h = splitPairs[k].process (h);
    high[0].store (h[0]);
    high[1].store (h[1]);

    const float y = analysisFilter (m);
    // Dividing by the envelope evens out the loudness, so quiet and loud passages weigh alike in
    // the period search. Silence stores 0 and avoids dividing by 0.
    const float l = level.process (std::abs (y));
    analysis.store (l > 0.0f ? y / l : 0.0f);

    // Comes before the voices run, so an onset acts on the sample that shows it.
    onset.step (m, peakWindow, transientHold);

    const float now = analysis.at (0) * decimationGain;
    const float lagged = analysis.at (lagTap) * decimationGain;
    correlator.push (now, lagged, decimationFactor - 1);

    if (--frameCountdown < 0)
        detectPeriod();

    runVoice (0, d1);
    if (voicesOn)
        runVoice (1, d2);
    // Updated after both voices, so that each of them sees the gate close. Done inside runVoice,
    // it would hide the edge from the second voice.
    onset.previousGate = onset.gate;

    // The low readings come from the full-range lines, so they are cut to the band below 1500 Hz
    // before the high readings are added.
    FxPair<float> low = fxPairOf (voices[0].low, voices[1].low);
    for (size_t k = 0; k < 4; ++k)
        low = bandPairs[k].process (low);
    const float y1 = low[0] + voices[0].high;
    // With one voice both lanes carry voice 1, so the second voice line holds the same signal and
    // can still be read at its own delay.
    FxPair<float> v = fxPairOf (y1, voicesOn ? low[1] + voices[1].high : y1);
    for (auto& p : topPairs)
        v = p.process (v);
    for (auto& p : lowCutPairs)
        v = p.process (v);
    for (auto& p : highCutPairs)
        v = p.process (v);

    voiceLines[0].store (v[0]);
    voiceLines[1].store (v[1]);
    // A read delay longer than the line, from a long delay time, is held at the oldest sample.
    const auto longest0 = static_cast<uint64_t> (voiceLines[0].size() - 1);
    const auto longest1 = static_cast<uint64_t> (voiceLines[1].size() - 1);
    const float v1 = voiceLines[0].read (std::min (readDelay[0], longest0));
    const float v2 = voiceLines[1].read (std::min (readDelay[1], longest1));

    // All lines move on together, once per sample and after every read, so a delay means the same
    // age in each. The second input's lines run even while its voice is off, so their history is
    // current when it returns.
    for (int i = 0; i < 2; ++i)
    {
        full[i].advance();
        high[i].advance();
        voiceLines[i].advance();
    }
    analysis.advance();

    // A weight of 1 keeps each voice on its own side, 0.5 puts the mean of both on each side, and
    // 0 swaps them.
    const float w = widthFactor;
    outL = w * v1 + (1.0f - w) * v2;
    outR = w * v2 + (1.0f - w) * v1;
}
