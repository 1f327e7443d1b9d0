#pragma once

#include "circuits/framework/genfilter.h"
#include "circuits/framework/jbuffer.h"

#include <cmath>

// The fixed signal stages the engine runs around its chains: the gain ramps,
// the noise gate, the chain delay lines, the output filter bank and the
// output limiter. Plain value types: no locks, and no allocation outside
// prepare.

// A gain that glides to its target over 50 ms.
struct linearramp
{
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    bool pending = false;

    // At a rate of 0 or less (or not a number) the ramp jumps. A value that
    // is not finite is ignored: a gain that stays NaN would silence the
    // engine for good.
    void setTarget (float value, float sampleRate) noexcept;
    void jump() noexcept;
    // Advances one sample and answers the gain to apply.
    float advance() noexcept;
};

// The noise gate before the chains: a slope detector (first-order shelf and
// low-pass) whose gain falls towards a floor while the input has no slope.
struct noisegate
{
    bool enabled = false;
    float threshold = 0.0f;
    double floor = 1.0;
    double decay = 1.0;
    double gain[2] { 1.0, 1.0 };
    float last[2] {};
    genfilter<float> detectorShelf;
    genfilter<float> detectorLowPass;

    // Derives the gate from the "noisegate" amount at the rate; a rate of 0
    // or less switches the gate off and changes nothing else (as does an
    // amount that is not a number).
    void setAmount (float amount, double sampleRate);
    // Gains back to 1, detector memory cleared.
    void reset() noexcept;
    // Gates one channel (0 or 1) in place; does nothing while disabled.
    void process (float* x, int count, int channel) noexcept;
    // The gate's current opening (the first channel's gain).
    double getOpening() const noexcept { return gain[0]; }
};

// A two-channel fractional delay line whose delay slews towards its target.
class chaindelay
{
public:
    // Ready for 44100 Hz, 2 ms at most, no delay.
    chaindelay();
    // Sizes and clears the line. A rate that is not a positive number keeps
    // the line's previous rate; the line holds at least two samples.
    void prepare (double sampleRate, int maxMs, double delayMs);
    // The target in samples: trunc(ms x rate / 1000), clamped to 1 .. length-1.
    void setDelayMs (double delayMs) noexcept;
    int getTarget() const noexcept { return target; }
    int getLength() const noexcept { return length; }
    double getSampleRate() const noexcept { return sampleRate; }
    void processMono (float* x, int n) noexcept;
    void processStereo (float* left, float* right, int n) noexcept;

private:
    float processOne (int channel, float x) noexcept;

    jbuffer<float> ring[2];
    int length = 0;
    int writeIndex[2] {};
    float current[2] {};
    int target = 1;
    float slew = 0.15f;
    double sampleRate = 44100.0;
};

// The seven-band output filter bank (high-pass, low shelf, three peaks,
// high shelf, low-pass).
struct outputfilterbank
{
    genfilter<float> stage[7];
    bool enabled = false;
    // The first-order sections' histories, per stage and channel: x[n-1], y[n-1].
    float firstOrderX[7][2] {};
    float firstOrderY[7][2] {};

    // Designs every stage from its frequencies and gains (stages 0 and 6
    // take no gain).
    void design (double sampleRate, const double hz[7], const double db[7]);
    // Redesigns one stage.
    void setStage (int index, double sampleRate, double hz, double db);
    // Runs only while enabled; channels 1 filters left, 2 both.
    void process (float* left, float* right, int n, int channels) noexcept;
};

// The tone filters of the two profile stages, driven by the band values
// (IM_LOW IM_MID IM_HIGH IM_LPF OM_LOW OM_MID OM_HIGH, in that order).
// A band value maps to its filters' gains by one rule, used both when the
// stages are designed at prepare and when a band is written, so that
// re-preparing never changes what a band write set up:
//   IM_LOW  -> low shelf 80 Hz at 0.66 x value dB, low shelf 300 Hz at 0.33 x
//   IM_MID  -> peak 1200 Hz at 0.5 x
//   IM_HIGH -> high shelves 5000 Hz and 2000 Hz at 0.5 x each
//   IM_LPF  -> the low-pass frequency
//   OM_LOW  -> low shelf 50 Hz at 1.0 x, low shelf 250 Hz at 0.33 x
//   OM_MID  -> peak 600 Hz at 0.5 x
//   OM_HIGH -> high shelves 5500 Hz and 2500 Hz at 0.5 x each
// Shelves run their first-order sections, the peaks and the low-pass their
// biquads.
struct profilebandfilters
{
    enum Band
    {
        imLow = 0,
        imMid,
        imHigh,
        imLpf,
        omLow,
        omMid,
        omHigh,
        bandCount
    };
    // Input: ls 80, ls 300, peak 1200, hs 5000, hs 2000, low-pass (run order).
    genfilter<float> input[6];
    // Output: ls 50, ls 250, peak 600, hs 5500, hs 2500 (run order).
    genfilter<float> output[5];

    // Designs every filter from the band values at the rate and clears the
    // histories. A rate that is not positive leaves the filters undesigned
    // (they pass nothing but are never run before a real prepare).
    void design (double sampleRate, const float bands[bandCount]);
    // Redesigns the filters of one band for its new value at the filters'
    // current rate; a filter whose design input is unchanged is not touched.
    // A value that is not finite (or a low-pass frequency that is not
    // positive) changes nothing.
    void setBand (int band, float value);
    // The stages over a block; channels 1 filters left only, 2 both.
    void processInput (float* left, float* right, int n, int channels) noexcept;
    void processOutput (float* left, float* right, int n, int channels) noexcept;

    double rate = -1.0;
};

// The high-pass before the output limiter: a second-order Butterworth at
// 5 Hz, well below the lowest note a bass plays (30.87 Hz loses 0.003 dB,
// 27.5 Hz 0.005 dB, 41.2 Hz 0.001 dB), so that no constant level, a loop
// latched at its rail or an offset that grows without end, reaches the
// speakers. It runs in double (its poles sit within 1e-4 of the unit circle
// at the highest rates) and holds what it takes to +60 dBFS first, far past
// anything the limiter meets in use, so that one huge sample leaves no tail
// that would keep the limiter down for seconds.
struct dcblocker
{
    static constexpr double kCornerHz = 5.0;
    static constexpr float kInputBound = 1000.0f;
    bool enabled = true;

    // Ready for 48 kHz until a rate is set.
    dcblocker() noexcept { prepare (48000.0); }
    // Designs the filter for the rate (48 kHz for one that is not a positive
    // number) and clears its memory.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    // Filters the channels present in place (1: left only) and answers the
    // largest magnitude it leaves. What is no number is taken as silence.
    float process (float* left, float* right, int count, int channels) noexcept;

private:
    double b0 = 1.0, a1 = 0.0, a2 = 0.0;
    // Per channel: x[n-1], x[n-2], y[n-1], y[n-2].
    double state[2][4] {};
};

// The output limiter. Its gain meets the ceiling itself: it comes down at
// the very sample that would pass the threshold, to what that sample needs,
// and rises again only once no sample of the last window (45 to 90 ms, longer
// than a period of the lowest note a bass plays) needed it that low, gliding
// back in dB so that any rise, however deep, ends within a third of a second. A tone with few samples to its period
// peaks between its samples, and its sampled peaks beat more slowly than the
// window lasts; so a sampled peak over the threshold also keeps the window
// at what the tone's peak between the samples would need, and the gain stays
// where the largest sampled peak put it instead of rising between them. A steady tone thus plays at one constant
// gain, whatever the block size, and the block partition never changes what
// it plays. It is a ceiling: no finite sample leaves it above the threshold
// (rounding and a gain that would have to fall below the smallest normal
// float are held at it), while audio that never needs it passes to the bit.
struct outputlimiter
{
    float gain = 1.0f;
    float amount = 0.0f;

    // The window and the release follow the rate (48 kHz until one is set).
    void prepare (double sampleRate) noexcept;
    void reset() noexcept
    {
        gain = 1.0f;
        amount = 0.0f;
        windowNeed[0] = windowNeed[1] = 1.0f;
        windowPosition = 0;
        logGain = releaseFrom = 0.0;
        logGainOf = 1.0f;
        for (auto& h : history)
            h[0] = h[1] = 0.0f;
    }
    // blockPeak is the block's largest magnitude; levelDecay moves the
    // limiting amount shown to the player only. A block that needs no
    // limiting, after none in the window, is left to the bit, and only the
    // window moves on: that is nearly every block, and in blocks of one
    // sample it is paid at every sample, so it is asked here, inline (the
    // state's own checks come in limit, where a NaN gain fails this one).
    void process (float* left, float* right, int count, int channels, float threshold, float blockPeak,
                  float levelDecay) noexcept
    {
        if (blockPeak <= threshold && gain == 1.0f && windowNeed[0] >= 1.0f && windowNeed[1] >= 1.0f
            && left != nullptr && count >= 0 && levelDecay >= 0.0f && levelDecay <= 1.0f)
        {
            amount = amount * levelDecay;
            passUntouched (left, right, count, channels > 1 && right != nullptr ? 2 : 1);
            return;
        }
        limit (left, right, count, channels, threshold, blockPeak, levelDecay);
    }

private:
    void limit (float* left, float* right, int count, int channels, float threshold, float blockPeak,
                float levelDecay) noexcept;
    // Moves the window on past a block left as it was. Of its samples only
    // the last can be the one before a peak over the threshold (none of them
    // is over it), so only that one is kept.
    void passUntouched (const float* left, const float* right, int count, int used) noexcept
    {
        windowPosition += count;
        if (windowPosition >= windowSegment)
            windowPosition = count < windowSegment ? windowPosition - windowSegment : windowPosition % windowSegment;
        if (count > 0)
        {
            history[0][1] = left[count - 1];
            if (used > 1)
                history[1][1] = right[count - 1];
        }
    }

    // The lowest gain the samples of the current and of the previous window
    // segment needed (1 = none needed any).
    float windowNeed[2] = { 1.0f, 1.0f };
    int windowPosition = 0;
    int windowSegment = 1200;
    // Per sample, the share of the way the gain's logarithm keeps towards
    // where it rises.
    double releaseKeep = 0.99981061;
    // The gain's logarithm as the rise last left it (for the gain logGainOf),
    // and that of the lowest gain the rise under way started from.
    double logGain = 0.0;
    double releaseFrom = 0.0;
    float logGainOf = 1.0f;
    // Each channel's last two input samples (the older first), for the
    // peak between samples.
    float history[2][2] = { { 0.0f, 0.0f }, { 0.0f, 0.0f } };
};

namespace qv
{
// The level no sample leaves the engine above (the limiter's threshold).
constexpr float kOutputCeiling = 0.75f;

// The level no input sample enters the engine above (+24 dBFS): past what
// any converter delivers, and far from what a plug-in before ours should
// send; a sample beyond it would push the limiter, and every filter state
// it meets, far down for seconds.
constexpr float kInputBound = 15.848932f;

// Holds x to +-bound; answers whether any sample was beyond it.
inline bool holdInputToBound (float* x, int n, float bound) noexcept
{
    bool held = false;
    for (int i = 0; i < n; ++i)
        if (std::abs (x[i]) > bound)
        {
            x[i] = std::copysign (bound, x[i]);
            held = true;
        }
    return held;
}

// A sample above the ceiling in magnitude, held at it; NaN as silence; any
// other as it is.
inline float holdAtCeiling (float x, float ceiling) noexcept
{
    if (std::abs (x) <= ceiling)
        return x;
    return std::isnan (x) ? 0.0f : std::copysign (ceiling, x);
}

// Replace NaN and infinite samples by 0. The first answers whether it found
// any, the second the block's largest magnitude afterwards (one pass).
bool scrubNonFinite (float* x, int n) noexcept;
float scrubAndPeak (float* x, int n) noexcept;

// What enters a player, in place on the channels present (1: left only):
// samples that are no number silenced, and every sample held to
// kInputBound. Answers the largest magnitude left; held tells whether any
// sample was beyond the bound.
float cleanInput (float* left, float* right, int count, int channels, bool& held) noexcept;
} // namespace qv

// The stage every output a player hears leaves through, the engine's and
// the cloning program's audition alike: what is no number is silenced, no
// constant level passes (the high-pass) and no sample passes the ceiling
// (the limiter, at qv::kOutputCeiling).
struct outputstage
{
    dcblocker dcBlock;
    outputlimiter limiter;

    void prepare (double sampleRate) noexcept
    {
        dcBlock.prepare (sampleRate);
        limiter.prepare (sampleRate);
    }
    void reset() noexcept
    {
        dcBlock.reset();
        limiter.reset();
    }
    // Finishes the channels present in place (1: left only). passConstant
    // lets a constant level through (a capture's own measuring signal) and
    // clears the high-pass, so that it starts afresh after. levelDecay moves
    // the limiting amount shown to the player. Answers the block's largest
    // magnitude as it arrived, with what was no number silenced: the level a
    // meter shows.
    float process (float* left, float* right, int count, int channels, float levelDecay,
                   bool passConstant = false) noexcept;
};
