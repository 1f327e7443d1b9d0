// One block of the amp simulation: the per-block glide of every smoothed
// value, the base-rate input section, the oversampled stage chain of the
// model's topology, the push-pull power stages, the level detector that
// makes the next block's level gains, and the output section. Temporary
// buffers come from the scratch arena; nothing here allocates.

#include "models/amps/ampsim/ampsimprocess.h"

#include <algorithm>
#include <cmath>

namespace ampsim
{
namespace
{
// Source and destination are one buffer here, so a stage run through this helper has to give the
// right result when it overwrites its own input.
template <typename Stage>
inline void run (Stage& stage, float* x, int n) noexcept
{
    stage.process (x, x, n);
}

inline void multiplyGainInPlace (float* x, int n, float g) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] *= g;
}

inline void multiplyGain (const float* src, float* dst, int n, float g) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * g;
}

inline void multiplyPerSample (const float* src, float* dst, int n, const float* gains) noexcept
{
    for (int i = 0; i < n; ++i)
        dst[i] = src[i] * gains[i];
}

// T holds one gain for each base-rate sample, and that gain covers the F oversampled samples
// standing for it: with F = 4, T[1] scales x[4] to x[7]. x must therefore hold n * F samples.
inline void applyTremoloGroups (float* x, int n, int F, const float* T) noexcept
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < F; ++j)
            x[i * F + j] *= T[i];
}

// Doubles the rate along straight lines: the midpoint between the previous and the current sample
// comes first, then the current sample. With last = 0, gain = 1 and src = {1, 3} the output is
// 0.5, 1, 2, 3. dst needs 2 * n places. The returned value has to be passed back as last for the
// next block, or the line would break at the block edge.
inline float upsampleLinear2x (const float* src, float* dst, int n, float last, float gain) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        dst[2 * i] = (last + src[i]) * 0.5f * gain;
        dst[2 * i + 1] = src[i] * gain;
        last = src[i];
    }
    return last;
}

// Input samples past +-1e4 (or not numbers) would only push the filters in
// front of the first tube stage out of range: they are held there.
inline float holdInput (float x) noexcept
{
    // The test is negated so that a value that is not a number, which fails the comparison, lands
    // here too and becomes 0. Minus infinity becomes -1e4 here, and plus infinity becomes 1e4 in
    // the last return.
    if (! (x >= -1.0e4f))
        return x != x ? 0.0f : -1.0e4f;
    return x <= 1.0e4f ? x : 1.0e4f;
}
} // namespace

// Mono: channel 0 is the one read and written. A missing pointer returns early and leaves the
// output as it was. Both buffers must hold blockSize samples from startSample on.
void CAmpSimProcessASRTAS::processBlockAt (const float* const* inputs, float* const* outputs,
                                           int startSample) noexcept
{
    if (inputs == nullptr || outputs == nullptr || inputs[0] == nullptr || outputs[0] == nullptr)
        return;
    processBlock (inputs[0] + startSample, outputs[0] + startSample);
}

// The unnamed integers are ignored, so the number of samples handled is the blockSize set by
// prepare, whatever count the caller passes.
void CAmpSimProcessASRTAS::processBlockAt (int, float** inputs, int, float** outputs, int, int*,
                                           int startIndex) noexcept
{
    processBlockAt (static_cast<const float* const*> (inputs), static_cast<float* const*> (outputs), startIndex);
}

// Moves the gliding values on by one step, once per block, so the time a glide takes depends on
// the block length that prepare used for its step sizes. The bits of glidingStages come from
// stagesRunBy; a stage whose bit is clear is not advanced, because the topology does not run it.
void CAmpSimProcessASRTAS::updateSmoothing() noexcept
{
    const std::uint32_t on = glidingStages;
    auto uses = [on] (GlidingStage g) { return (on & (1u << static_cast<std::uint32_t> (g))) != 0; };
    if (uses (GlidingStage::brightShelf))
        brightShelf.advanceSmoothing();
    if (uses (GlidingStage::gainShelf))
        gainShelf.advanceSmoothing();
    if (uses (GlidingStage::biquadA))
        biquadA.advanceSmoothing();
    if (uses (GlidingStage::biquadB))
        biquadB.advanceSmoothing();
    if (uses (GlidingStage::biquadD))
        biquadD.advanceSmoothing();

    if (uses (GlidingStage::feedbackIIR))
        feedbackIIR.advanceSmoothing();
    if (uses (GlidingStage::interstage))
        interstageIIR.advanceSmoothing();
    if (uses (GlidingStage::voicing))
        voicingIIR.advanceSmoothing();
    if (uses (GlidingStage::voicing6))
        voicingIIR6.advanceSmoothing();
    if (uses (GlidingStage::rolloff))
        rolloff.advanceSmoothing();
    if (uses (GlidingStage::gainIIR))
        gainIIR.advanceSmoothing();

    if (uses (GlidingStage::feedbackShaper))
        feedbackShapers[1].onePole.advanceSmoothing();
    // These two have no bit to test: onePoles[0] is part of the input section of every topology,
    // and gridFilter is run by both power stages.
    onePoles[0].advanceSmoothing();
    gridFilter.advanceSmoothing();

    if (uses (GlidingStage::tone4))
        toneStack.filter4.advanceSmoothing();
    if (uses (GlidingStage::tone5))
        toneStack.filter5.advanceSmoothing();

    // The designed gains are targets. The block reads the block... copies written here, so a knob
    // turned between two blocks moves the sound in small steps.
    blockPreampGainA = preampGainASmoothed.advance (preampGainA);
    blockPreampGainB = preampGainBSmoothed.advance (preampGainB);
    // The owner's gain is held to +-1000, and not a number counts as 0, before it enters the
    // glide. A bad value caught after the glide would already be stored in it and would stay
    // there.
    blockInputGain = inputGainSmoothed.advance (std::isnan (inputGain) ? 0.0 : std::clamp (inputGain, -1e3, 1e3));
    blockOutputGain = outputGainSmoothed.advance (std::isnan (outputGain) ? 0.0 : std::clamp (outputGain, -1e3, 1e3));
    blockTremoloDepth = tremoloDepthSmoothed.advance (tremoloDepthTarget);

    // The entries that jump (3, 4, 9, 10, 13, 14) are coefficients of powerFilter1, powerFilter3
    // and powerFilter6, which loadModel designs. The gliding ones draw on powerFilter2,
    // powerFilter4 and powerFilter5, which updatePresence or updateMaster also redesign while
    // sound is playing.
    constexpr bool smoothed[15] { true, true, true, false, false, true, true, true,
                                  true, false, false, true, true, false, false };
    for (int k = 0; k < 15; ++k)
        K[k] = smoothed[k] ? powerSmoothed[k].advance (powerTargets[k]) : powerTargets[k];
}

// The signal bounces between X0 and Y0 at the base rate, goes through IO at the oversampled rate
// and comes back. The level gains used in this block were made at the end of the block before, so
// the level control lags by one block.
void CAmpSimProcessASRTAS::processBlock (const float* in, float* out) noexcept
{
    const int n = blockSize;
    const int m = oversampledLength;
    // Without scratch memory no stage can run. The block is then silence, and none of the filter
    // states or glides move.
    if (arenaBase == nullptr)
    {
        std::fill (out, out + n, 0.0f);
        return;
    }
    // The arena works as a stack: buffers are given back in the reverse order of taking, with the
    // same sizes. A return added to this method would have to give back what was taken up to that
    // point.
    float* X0 = takeArena (maxAmpSimBlock);
    float* Y0 = takeArena (maxAmpSimBlock);
    float* IO = takeArena (m);

    // Has to come before the input gain and the stages, which read the values it sets.
    updateSmoothing();
    for (int i = 0; i < n; ++i)
        Y0[i] = holdInput (in[i]);

    multiplyGain (Y0, X0, n, blockInputGain);
    inputShelf.process (X0, Y0, n);
    bankB[0].process (Y0, X0, n);
    onePoles[0].process (X0, Y0, n);

    // Topology 11 has its first tube stage, voicing filter and second shelf in front of the
    // oversampler. That is why the chain starts at shapers[1] for it, and why loadModel gives
    // bankB[1] the base rate for model 43.
    if (topology == 11)
    {
        multiplyPerSample (Y0, Y0, n, inputLevelGains);
        shapers[0].process (Y0, X0, n);
        voicingIIR.process (X0, Y0, n);
        bankB[1].process (Y0, X0, n);
    }
    else
        multiplyPerSample (Y0, X0, n, inputLevelGains);

    // n samples become m, the chain works on them in place, and the downsampler brings them back
    // to n in Y0.
    upsampler.process (X0, IO);
    processOversampledChain (IO);
    downsampler.process (IO, Y0);

    multiplyPerSample (Y0, X0, n, outputLevelGains);

    // Y0 still holds the signal before the output level gain and X0 the signal after it. The
    // detector can read either one, and it then reuses Y0 as a work buffer.
    float* E = takeArena (maxAmpSimBlock);
    const auto d = detectorFilter.getWorking();
    const bool rectified = detectorMode == 1;
    const float offset = detectorOffset, expand = detectorExpandScale, compress = detectorCompressScale;
    float h = detectorFilter.lastOutput();
    for (int i = 0; i < n; ++i)
    {
        // Mode 1 follows the absolute value after the output level gain, so the gain it produces
        // acts on its own later input. The other mode follows the square before that gain, capped
        // at 2, so a loud peak cannot push the level up without bound.
        if (rectified)
            h = d.b0 * std::abs (X0[i]) - d.a1 * h;
        else
            h = d.b0 * std::min (Y0[i] * Y0[i], 2.0f) - d.a1 * h;
        // A detector driven past the float range starts again from silence.
        if (! std::isfinite (h))
            h = 0.0f;
        // E must be separate from Y0, since one level feeds two tables with different scales.
        // Y0[i] has been read just above, so it can be overwritten now.
        E[i] = (h - offset) * expand;
        Y0[i] = (h - offset) * compress;
    }
    detectorFilter.lastOutput() = h;
    // The first table gives gains of 1 and more for the next block's input, the second gives their
    // reciprocals for its output. A louder signal thus drives the tubes harder while the output is
    // turned down to match.
    levelExpandShaper.process (E, inputLevelGains, n);
    levelCompressShaper.process (Y0, outputLevelGains, n);
    giveArena (maxAmpSimBlock);

    outputBiquad.process (X0, Y0, n);
    // The input was read at the start, so out may be the same buffer.
    multiplyGain (Y0, out, n, blockOutputGain);

    giveArena (m);
    giveArena (maxAmpSimBlock);
    giveArena (maxAmpSimBlock);
}

// The oscillator gives one value per block, so the gain is drawn as a ramp from the last value to
// the new one and then rounded off by tremoloSmoother. A single gain for the whole block would
// step at its edges.
void CAmpSimProcessASRTAS::makeTremoloGains (float* T) noexcept
{
    const int n = blockSize;
    const float v = tremoloLfo.next();
    const float step = (v - tremoloRampValue) / static_cast<float> (n);
    float r = tremoloRampValue;
    for (int i = 0; i < n; ++i)
    {
        const float y = tremoloSmoother.processSample (r);
        r += step;
        // Depth blends between no effect and the full waveform: depth 0 gives 1 whatever y is, and
        // depth 0.5 with y = 0 gives 0.5.
        T[i] = 1.0f - blockTremoloDepth + y * blockTremoloDepth;
    }
    // The ramp's own end value is kept instead of v. The next step is computed from it, so
    // rounding in the additions does not pile up from block to block.
    tremoloRampValue = r;
}

// Works in place on m samples. Stage order is the model's sound: a gain in front of a shaper sets
// how hard that curve is driven, so it cannot be moved past the shaper. A gliding stage added to a
// case also needs its bit in stagesRunBy, or its coefficients would not follow the knob.
void CAmpSimProcessASRTAS::processOversampledChain (float* io) noexcept
{
    const int n = blockSize;
    const int m = oversampledLength;
    const int F = oversampling;
    float* X = takeArena (m);
    float* Y = takeArena (m);
    float* T = takeArena (n);

    // These are the topologies whose cases call trem(). In the others T stays unfilled and the
    // oscillator stands still.
    if ((topology >= 0 && topology <= 6) || topology == 10)
        makeTremoloGains (T);

    const float g0 = stageGains[0], g1 = stageGains[1], g2 = stageGains[2], g3 = stageGains[3], g4 = stageGains[4];
    const float pA = blockPreampGainA, pB = blockPreampGainB;
    float* s = io;

    auto bias = [this] (float* x, int count) noexcept {
        // Locals: the stores into x would otherwise send the recursion's
        // state through memory every sample.
        const auto c = biasShiftFilter.getWorking();
        const float gain = biasShiftGain, limit = biasShiftLimit;
        float y = biasShiftFilter.lastOutput();
        for (int i = 0; i < count; ++i)
        {
            float b = x[i] * gain;
            // The comparison is negated so that not a number also takes the limit, which keeps it
            // out of the filter's memory. The limit holds on the positive side; negative swings
            // pass in full.
            if (! (b <= limit))
                b = limit;
            y = c.b0 * b - c.a1 * y;
            x[i] -= y;
        }
        biasShiftFilter.lastOutput() = y;
    };
    auto gain = [] (float* x, int count, float g) noexcept { multiplyGainInPlace (x, count, g); };
    auto trem = [&] { applyTremoloGroups (s, n, F, T); };
    auto& tone = toneStack.filter4;
    auto& tone5 = toneStack.filter5;
    auto& roll = rolloff.driveFilter;
    auto& post = postChainFilter;

    switch (topology)
    {
        case 0:
            gain (s, m, g0); run (shapers[0], s, m); run (tone, s, m); run (gainShelf, s, m); gain (s, m, pA);
            run (feedbackShapers[1], s, m); run (bankA[1], s, m); run (brightShelf, s, m); run (bankC[1], s, m);
            gain (s, m, g2); bias (s, m); run (shapers[2], s, m); run (bankA[2], s, m); trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 1:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m);
            std::copy (s, s + m, X); // s1
            run (brightShelf, s, m); run (tone, s, m);
            // X holds the signal from before the bright shelf and tone stack. The two gain knobs
            // mix the filtered path, with pA, and this direct path, with pB.
            for (int i = 0; i < m; ++i)
                s[i] = s[i] * pA + X[i] * pB;
            run (bankB[1], s, m); bias (s, m); run (feedbackShapers[1], s, m); trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 2:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m); run (brightShelf, s, m);
            run (onePoles[1], s, m); gain (s, m, pA); run (shapers[1], s, m); run (bankA[1], s, m);
            run (bankC[1], s, m); run (bankB[2], s, m); run (feedbackShapers[2], s, m); run (bankA[2], s, m);
            run (tone, s, m); trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 3:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m); run (bankC[0], s, m);
            run (brightShelf, s, m); run (gainShelf, s, m); run (bankB[1], s, m); gain (s, m, pA);
            run (feedbackShapers[1], s, m); run (bankA[1], s, m); gain (s, m, g2); run (shapers[2], s, m);
            run (bankA[2], s, m); run (bankC[2], s, m); run (bankB[3], s, m); run (feedbackShapers[3], s, m);
            run (tone, s, m); trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 4:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m); run (bankC[0], s, m);
            run (brightShelf, s, m); run (gainShelf, s, m); gain (s, m, pA); run (shapers[1], s, m);
            run (bankA[1], s, m); run (bankC[1], s, m); run (onePoles[2], s, m); gain (s, m, g2); bias (s, m);
            run (shapers[2], s, m); run (tone, s, m); trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        // Both branches must be filtered out of s before the mix writes over it. Each has its own
        // tube stage, and pA and pB then act as the two channels' mixing gains.
        case 5:
            // Two branches from the block input.
            bankB[1].process (s, X, m);
            onePoles[1].process (s, Y, m);
            gain (X, m, g0); run (shapers[0], X, m); run (bankA[0], X, m); run (bankC[0], X, m);
            run (gainShelf, X, m);
            gain (Y, m, g1); run (shapers[1], Y, m); run (bankA[1], Y, m); run (bankC[1], Y, m);
            for (int i = 0; i < m; ++i)
                s[i] = pA * X[i] + pB * Y[i];
            run (bankB[2], s, m); bias (s, m); run (feedbackShapers[2], s, m); run (tone, s, m); trem();
            run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 6:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m);
            std::copy (s, s + m, X); // s1
            run (brightShelf, s, m); run (bankC[0], s, m); run (gainShelf, s, m); gain (s, m, pA); bias (s, m);
            run (feedbackShapers[1], s, m); run (tone, s, m);
            // The direct path is subtracted, not added as in topology 1, so turning up pB takes
            // the early signal away from the filtered one.
            for (int i = 0; i < m; ++i)
                s[i] -= X[i] * pB;
            trem(); run (post, s, m);
            processPowerStageB (s, s);
            break;
        case 8:
            run (tone, s, m); run (gainShelf, s, m); gain (s, m, pA); run (shapers[0], s, m); run (bankA[0], s, m);
            gain (s, m, pB); run (feedbackShapers[1], s, m); run (bankA[1], s, m); run (bankB[2], s, m);
            run (feedbackShapers[2], s, m); run (bankA[2], s, m); gain (s, m, g3); run (shapers[3], s, m);
            run (bankA[3], s, m); run (biquadA, s, m); run (biquadB, s, m); run (biquadC, s, m);
            processPowerStageB (s, s);
            break;
        case 10:
            run (biquadA, s, m); run (gainShelf, s, m); run (brightShelf, s, m); gain (s, m, pA);
            run (shapers[0], s, m); run (bankA[0], s, m); run (tone, s, m); run (biquadB, s, m); gain (s, m, g1);
            run (feedbackShapers[1], s, m); run (bankA[1], s, m); run (bankC[1], s, m); gain (s, m, g2);
            bias (s, m); run (feedbackShapers[2], s, m); run (bankA[2], s, m); run (bankC[2], s, m); trem();
            processPowerStageB (s, s);
            break;
        // There are no gain steps in this case because loadModel has already multiplied the stage
        // gains into onePoles[0] and bankA[1] to bankA[4] for model 43.
        case 11:
        {
            run (shapers[1], s, m); run (bankA[1], s, m); run (shapers[2], s, m); run (onePoles[2], s, m);
            run (bankA[2], s, m); run (onePoles[3], s, m); run (bankB[3], s, m); run (shapers[3], s, m);
            run (bankA[3], s, m); run (onePoles[4], s, m); run (shapers[4], s, m); run (bankA[4], s, m);
            // The loop around the last tube stage, through its input pole
            // and its coupling high-pass.
            const auto p = onePoles[5].getWorking();
            float u = onePoles[5].lastOutput();
            const auto hp = bankA[5].getWorking();
            float hs = bankA[5].lastOutput();
            const TableShaper last = shapers[5];
            float L = feedbackLoopState;
            // The stage feeds its own output back to its input one oversampled sample later,
            // through L. That makes each sample depend on the one before it, so the three parts
            // cannot run as separate passes over the buffer. hs holds the share of the high-pass
            // output that is already known for the next sample.
            for (int i = 0; i < m; ++i)
            {
                u = p.b0 * (s[i] + L) - p.a1 * u;
                const float v = last.evaluate (u);
                const float w = hp.b0 * v + hs;
                hs = hp.b1 * v - hp.a1 * w;
                L = w;
                s[i] = w;
            }
            // The loop would feed a bad value back to itself without end, so its three states
            // restart from 0 together.
            if (! std::isfinite (L))
                L = u = hs = 0.0f;
            feedbackLoopState = L;
            onePoles[5].lastOutput() = u;
            bankA[5].lastOutput() = hs;
            run (bankC[4], s, m); run (tone, s, m); run (bankC[0], s, m); run (bankC[5], s, m);
            processPowerStageA (s, s);
            break;
        }
        case 12:
            gain (s, m, g0); run (shapers[0], s, m); run (biquadE, s, m); run (voicingIIR6, s, m);
            run (bankB[1], s, m); run (shapers[1], s, m); run (bankA[1], s, m); run (onePoles[2], s, m);
            run (bankB[2], s, m); gain (s, m, g2); run (shapers[2], s, m); run (bankA[2], s, m);
            run (brightShelf, s, m); run (tone, s, m); run (bankC[0], s, m); run (bankC[5], s, m);
            processPowerStageA (s, s);
            break;
        case 13:
            gain (s, m, g0); run (shapers[0], s, m); run (bankA[0], s, m); run (biquadD, s, m); run (biquadE, s, m);
            run (onePoles[1], s, m); run (bankB[1], s, m); gain (s, m, g1); run (shapers[1], s, m);
            run (bankA[1], s, m); run (onePoles[2], s, m); run (bankB[2], s, m); gain (s, m, g2);
            run (shapers[2], s, m); run (bankA[2], s, m); run (bankC[2], s, m); run (brightShelf, s, m);
            run (tone, s, m); run (bankC[3], s, m); run (bankC[5], s, m);
            processPowerStageA (s, s);
            break;
        case 14:
        case 15:
            // Topology 14 drives the first tube at half the gain of 15. processPowerStageB looks
            // at the same two topologies to pick its interstage form.
            gain (s, m, 0.7079f); gain (s, m, topology == 14 ? g0 * 0.5f : g0); run (shapers[0], s, m);
            run (gainIIR, s, m); run (bankB[1], s, m); run (shapers[1], s, m); run (tone, s, m);
            processPowerStageB (s, s);
            break;
        case 16:
            gain (s, m, g0 * 0.25f); run (shapers[0], s, m); run (bankA[0], s, m); run (roll, s, m);
            run (bankB[1], s, m); gain (s, m, g1); run (shapers[1], s, m); run (bankA[1], s, m);
            run (modelIIR, s, m); run (onePoles[2], s, m); run (bankB[2], s, m); gain (s, m, g2);
            run (shapers[2], s, m); run (bankA[2], s, m); run (tone, s, m); gain (s, m, g3); run (bankA[5], s, m);
            run (bankB[3], s, m); run (bankA[3], s, m); run (onePoles[4], s, m); run (bankA[4], s, m);
            run (post, s, m); run (bankC[5], s, m);
            processPowerStageA (s, s);
            break;
        case 17:
            gain (s, m, g0 * 0.25f); run (shapers[0], s, m); run (bankA[0], s, m); run (roll, s, m);
            run (bankB[1], s, m); gain (s, m, g1); run (shapers[1], s, m); run (bankA[1], s, m);
            run (modelIIR, s, m); run (bankB[2], s, m); gain (s, m, g2); run (shapers[2], s, m);
            run (bankA[2], s, m); run (onePoles[3], s, m); run (bankB[3], s, m); gain (s, m, g3);
            // Topology 17 runs filter5 of the tone stack where the other cases use filter4.
            // stagesRunBy names tone5 for it to match.
            run (shapers[3], s, m); run (bankA[3], s, m); run (tone5, s, m); gain (s, m, g4); run (bankB[4], s, m);
            run (bankA[4], s, m); run (bankB[5], s, m); run (bankA[5], s, m); run (post, s, m);
            run (bankC[5], s, m);
            processPowerStageA (s, s);
            break;
        // A topology with no case, such as the 18 set by the constructor, leaves io as it came:
        // neither the tube stages nor a power stage runs.
        default:
            break;
    }

    giveArena (n);
    giveArena (m);
    giveArena (m);
}

namespace
{
// A power tube's table as the per-step loop reads it: kept in locals so the
// stores into the step buffer do not force every constant back from memory.
// The loop hands in the input already multiplied by the table's scale.
struct TubeTable
{
    // Two floats for each table point: the value there, and the amount to add on the way to the
    // next point.
    const float* pairs;
    float scale;
    float lastF;

    // With no table, scale and last index are 0, so any input reads the first pair. pointPairs
    // must therefore hold at least one pair.
    TubeTable (const TableShaper& s, const float* pointPairs) noexcept
        : pairs (pointPairs), scale (s.getTable() != nullptr ? s.getScale() : 0.0f),
          lastF (s.getTable() != nullptr ? s.getLastIndexF() : 0.0f)
    {
    }

    // The index is held with min and max (not a number gives 0); at the
    // last point the step weighs nothing.
    float at (float k) const noexcept
    {
        // The order of the arguments matters: max returns its first argument when the comparison
        // fails, so not a number gives 0. Swapped, it would pass through max, and min would turn
        // it into the last index.
        k = std::min (lastF, std::max (0.0f, k));
        const auto i = static_cast<std::int32_t> (k);
        const float f = k - static_cast<float> (i);
        // For k = 2.25 the pair starts at pairs[4], and the result is pairs[4] + 0.25 * pairs[5].
        const float* p = pairs + 2 * i;
        return p[0] + f * p[1];
    }
};

// Local copy of a one-pole section. Whoever uses it has to write y back to the section's
// lastOutput afterwards, or the filter would jump at the next block.
struct OnePoleState
{
    float b0, a1, y;

    explicit OnePoleState (const OnePoleSection& s, float state) noexcept
        : b0 (s.getWorking().b0), a1 (s.getWorking().a1), y (state)
    {
    }

    float operator() (float x) noexcept
    {
        y = b0 * x - a1 * y;
        return y;
    }
};
} // namespace

void CAmpSimProcessASRTAS::processPowerStageB (const float* in, float* out) noexcept
{
    if (topology == 14 || topology == 15)
        runPowerStageB<true> (in, out);
    else
        runPowerStageB<false> (in, out);
}

// The two forms apart, so the step loop carries neither the test nor the
// registers of the form it does not run.
template <bool interstage>
void CAmpSimProcessASRTAS::runPowerStageB (const float* in, float* out) noexcept
{
    const int n = blockSize;
    const int m = oversampledLength;
    const int steps = powerStepsPerSample;
    float* U2 = takeArena (powerStageLength);
    float* P = takeArena (powerStageLength);

    // The power stage runs at twice the oversampled rate. interpolatorLast carries the last input
    // sample over to the next block.
    interpolatorLast = upsampleLinear2x (in, U2, m, interpolatorLast, 1.0f);

    const TubeTable TA (powerShaperA, powerPairsA), TB (powerShaperB, powerPairsB);
    const float sA = TA.scale, sB = TB.scale;
    const float offsetA = powerShaperA.getInputLow();
    // One memory value for each filter folded into the loop: c to h belong to powerFilter1, 2, 3,
    // 4, 5 and 6 in that order. The matching coefficients are laid out by updatePowerTargets.
    float c = powerState[0], d = powerState[1], e = powerState[2], f = powerState[3], g = powerState[4],
          h = powerState[5];
    const float K0 = K[0], K1 = K[1], K2 = K[2], K3 = K[3], K4 = K[4], K5 = K[5], K9 = K[9], K10 = K[10],
                K11 = K[11], K12 = K[12], K13 = K[13], K14 = K[14];
    float grid = gridSignal, plate = plateSignal, output = stageOutput;
    OnePoleState gridPole (gridFilter, gridFilter.lastOutput());
    const float limit = powerCurrentLimit, currentScale = powerCurrentScale, swing = powerSwingLimit;
    const float offset = pushPullOffset;

    for (int i = 0; i < n; ++i)
    {
        // Runs once per base-rate sample, on the grid value left by the last inner step. The
        // table's lower input bound is added here so that (grid - bias) * sA counts from the first
        // point: with a bound of -4, a scale of 10, no bias and grid = -1, the index is 30.
        const float bias = gridBiasFilter.processSample (std::min (limit, currentScale * grid)) + offsetA;
        const float p = plate;
        // Two unequal clips of the same plate value: A keeps -swing to 1 and B keeps -1 to swing.
        // With swing = 0.5, a plate of 2 gives A = 1 and B = 0.5, and a plate of -2 gives A = -0.5
        // and B = -1.
        const float A = p > 1.0f ? 1.0f : std::max (p, -swing);
        const float B = p > swing ? swing : std::max (p, -1.0f);
        const float push = pushFeedbackFilter.processSample (B * pushFromB - A * pushFromA) + offset;
        const float pull = pullFeedbackFilter.processSample (B * pullFromB - A * pullFromA) + offset;

        // A rotation in two lines. The sine line has to use the cosine just updated; with the old
        // cosine the amplitude would grow on each turn.
        rippleCosine = rippleCosine - rippleCoefficient * rippleSine;
        rippleSine = rippleSine + rippleCoefficient * rippleCosine;
        const float r = rippleSine * rippleAmount;
        // The polynomial approximates 1 / (1 + r): for r = 0.1 it gives 0.9091. pk and dk carry
        // the factor 1 + r, so the ripple changes how far TB is driven while the gain through the
        // pair stays about the same.
        const float supply = (1.0f - r + r * r - r * r * r + r * r * r * r) * K[8];
        const float pk = (1.0f + r) * K[6];
        const float dk = (1.0f + r) * K[7];

        const float* x = U2 + i * steps;
        float* y = P + i * steps;
        for (int j = 0; j < steps; ++j)
        {
            // output is still the value of the previous inner step, and this one-step delay is
            // what lets the loop be computed without solving for it. K0 to K2 are powerFilter5
            // with the drive multiplied in.
            const float fb = K1 * output + g;
            g = K2 * output - K0 * fb;
            const float pole = gridPole (x[j]);
            grid = pole - fb;
            const float a = TA.at ((grid - bias) * sA);
            float o;
            if constexpr (interstage)
            {
                o = interstageShelf.processSample (interstageIIR.processSample (a));
            }
            else
            {
                // powerFilter1 in normalised form, its b0 left out here because K6 and K7 already
                // contain it. powerFilter2 follows, and o has to be formed before d takes its new
                // value.
                const float q = a + c;
                c = a * K4 - q * K3;
                const float Pp = q - K5 * d;
                o = Pp * pk + d * dk;
                d = Pp;
            }
            plate = o;
            // The pair of output tubes: both read the same curve with o in opposite sign, and the
            // difference is taken. With push equal to pull, an o of 0 gives 0 and the even part of
            // the curve cancels.
            const float w = (TB.at ((o + push) * sB) - TB.at ((pull - o) * sB)) * supply;
            const float E = w + e;
            e = w * K10 - E * K9;
            const float Fs = E + f;
            f = E * K12 - Fs * K11;
            output = Fs + h;
            h = Fs * K14 - output * K13;
            // The sample sent out is taken before powerFilter6, which shapes the feedback signal
            // alone.
            y[j] = Fs;
        }
    }

    // The loop's values stay bounded for any finite input; a state that ran
    // past the float range (hostile constants) starts the stage again.
    if (! std::isfinite (c + d + e + f + g + h + output + grid + plate + gridPole.y))
    {
        // Every recursive value in the loop goes back to 0 together, since one bad value left over
        // would spread to the rest. The block's output becomes silence so that the decimator does
        // not take in the bad samples.
        c = d = e = f = g = h = output = grid = plate = gridPole.y = 0.0f;
        std::fill (P, P + powerStageLength, 0.0f);
    }
    gridFilter.lastOutput() = gridPole.y;
    gridSignal = grid;
    plateSignal = plate;
    stageOutput = output;
    powerState[0] = c;
    powerState[1] = d;
    powerState[2] = e;
    powerState[3] = f;
    powerState[4] = g;
    powerState[5] = h;
    powerStageDecimator.process (P, out);

    giveArena (powerStageLength);
    giveArena (powerStageLength);
}

// The simpler push-pull form: the supply has no ripple, the feedback goes through feedbackIIR, and
// only clip A feeds the push and pull offsets. powerState[3] to powerState[5] are left alone.
void CAmpSimProcessASRTAS::processPowerStageA (const float* in, float* out) noexcept
{
    const int n = blockSize;
    const int m = oversampledLength;
    const int steps = powerStepsPerSample;
    float* U2 = takeArena (powerStageLength);
    float* P = takeArena (powerStageLength);

    interpolatorLast = upsampleLinear2x (in, U2, m, interpolatorLast, 1.0f);

    const TubeTable TA (powerShaperA, powerPairsA), TB (powerShaperB, powerPairsB);
    const float sA = TA.scale, sB = TB.scale;
    const float offsetA = powerShaperA.getInputLow();
    float c = powerState[0], d = powerState[1], e = powerState[2];
    const float supply = K[8], pk = K[6], dk = K[7];
    const float K3 = K[3], K4 = K[4], K5 = K[5], K9 = K[9], K10 = K[10];
    float grid = gridSignal, plate = plateSignal, output = stageOutput;
    OnePoleState gridPole (gridFilter, gridFilter.lastOutput());
    // A working copy of the filter with its memory, handed back by keep after the loop.
    auto loop = feedbackIIR.local();
    const float limit = powerCurrentLimit, swing = powerSwingLimit, offset = pushPullOffset;

    for (int i = 0; i < n; ++i)
    {
        const float bias = gridBiasFilter.processSample (std::min (limit, -grid)) + offsetA;
        const float p = plate;
        const float A = p > 1.0f ? 1.0f : std::max (p, -swing);
        const float push = pushFeedbackFilter.processSample (-A * pushFromA) + offset;
        const float pull = pullFeedbackFilter.processSample (-A * pullFromA) + offset;

        const float* x = U2 + i * steps;
        float* y = P + i * steps;
        for (int j = 0; j < steps; ++j)
        {
            const float fb = loop.processSample (output);
            const float pole = gridPole (x[j]);
            grid = pole - fb;
            const float a = TA.at ((grid - bias) * sA);
            const float q = a + c;
            c = a * K4 - q * K3;
            const float Pp = q - K5 * d;
            const float o = Pp * pk + d * dk;
            d = Pp;
            plate = o;
            const float w = (TB.at ((o + push) * sB) - TB.at ((pull - o) * sB)) * supply;
            const float E = w + e;
            e = w * K10 - E * K9;
            output = E;
            // The output leaves with its sign turned, while the feedback keeps E as it is.
            y[j] = -E;
        }
    }

    // Comes before the check, because storing the copy after clearState would put the bad memory
    // back.
    feedbackIIR.keep (loop);
    if (! std::isfinite (c + d + e + output + grid + plate + gridPole.y))
    {
        c = d = e = output = grid = plate = gridPole.y = 0.0f;
        feedbackIIR.clearState();
        std::fill (P, P + powerStageLength, 0.0f);
    }
    gridFilter.lastOutput() = gridPole.y;
    gridSignal = grid;
    plateSignal = plate;
    stageOutput = output;
    powerState[0] = c;
    powerState[1] = d;
    powerState[2] = e;
    powerStageDecimator.process (P, out);

    giveArena (powerStageLength);
    giveArena (powerStageLength);
}
} // namespace ampsim
