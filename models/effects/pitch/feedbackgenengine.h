#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The channel engine of the feedback generator. It listens to one channel,
// finds note onsets and the played period, and sustains a soft triangle at
// that period (or at a fixed interval above it) the way a guitar blooms into
// amplifier feedback. Two voices take turns: each new note releases the
// sounding voice and, once the note's hold has passed, brings the other in
// at the period found then.
//
// The period comes from a decimated autocorrelation of the normalised,
// 1 kHz-limited input: block means of the newest analysis sample are
// correlated with block means of the same signal D samples older, 149 lags
// a sample, and every 0.15 s the first lag whose correlation comes within
// 85 % of the strongest is climbed to its peak and interpolated. A cycle
// counter on the same signal measures the span of whole cycles, which a
// sounding voice follows while it stays within 0.7 % of it.

// What the owner's settings give the engine.
template <typename T>
struct FeedbackGenEngineSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> level;            // of the voices, 0 .. 1
    FxTrackedValue<T> minimumFrequency; // Hz; sets the analysis line's length
    FxTrackedValue<T> range;            // Hz; the voices never fall below half of it
};

// The settings record of the core, shared by both channel engines.
template <typename T>
struct FeedbackGenSettings
{
    FeedbackGenEngineSettings<T> engine;
    FxCrossfaderSettings<T> crossfader;
    FxSmootherCoeffs<T> smootherCoeffs;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<int32_t> mode; // the stored number truncated; clamped to 0 .. 3 where it is used
    FxSmoothedValue<T> volume;
    FxTrackedValue<T> volumeThreshold;
    FxSmoothedValue<T> mix;
    FxSmoothedValue<T> range;
    FxTrackedValue<T> attack;  // ms
    FxTrackedValue<T> release; // ms

    bool needsUpdate() noexcept
    {
        return fxRecordChanged (sampleRate, mode, volume, mix, volumeThreshold, range, attack, release);
    }
};

// One sustained voice: a triangle of period 2 P samples under a squared
// envelope.
template <typename T>
struct FeedbackGenVoice
{
    T envelope = T (0);
    T step = T (0);
    T phase = T (0); // -1 .. 1
    T period = T (0);
    T reference = T (0); // the period it started at
    T tracked = T (0);   // the measured span it follows
    T last = T (1);
    T stepPeriod = T (0); // the period phaseStep was computed for
    T phaseStep = T (0);
};

template <typename T>
struct FeedbackGenEngine
{
    static constexpr int kLags = 596;
    static constexpr int kLagsPerSample = 149;
    static constexpr T kInitialPeriod = T (8900);
    // Voice periods in samples at 48 kHz and below (2400 .. 40 Hz there);
    // above it they scale with the rate, so the voices keep their pitch.
    static constexpr T kShortestVoicePeriod = T (10);
    static constexpr T kLongestVoicePeriod = T (600);
    // The range where it is used: a negative or zero range would make the
    // halving below endless, an extreme one would leave nothing to hear.
    static constexpr T kLowestRange = T (20);
    static constexpr T kHighestRange = T (2000);
    // Halvings of a voice period are bounded by the range clamp; this only
    // keeps a loop finite whatever reaches it.
    static constexpr int kMaxHalvings = 64;

    // Configuration -----------------------------------------------------------
    std::array<FxBiquad<T>, 2> lowpass;  // 10 kHz, two identical sections
    std::array<FxBiquad<T>, 4> highpass; // 100 Hz, four identical sections
    T levelRise = T (0);
    T levelFall = T (0);
    FxSymmetricFir<T> fir; // 1 kHz sinc, order 40
    FxEnvelopeFollower<T> normaliser;
    FxDelayLine<T> analysis; // 32 periods of the minimum frequency
    T sampleRate = T (0);
    T onsetBlockLength = T (0);
    T onsetThresholdFactor = T (1.78);
    T holdLength = T (0);
    int blockSize = 4;
    T blockWeight = T (0.25);
    T correlationDelay = T (0); // D; read as its integer part
    int correlationLag = 0;
    int analysisInterval = 0;
    T extremeDecay = T (0);
    T cycleStartOffset = T (0);
    T cycleWindow = T (0);
    T shortestCycleSpan = T (0);
    T shortestVoicePeriod = kShortestVoicePeriod;
    T longestVoicePeriod = kLongestVoicePeriod;
    T intervalRatio = T (0.5);
    T rangeLimit = T (0); // samples: fs / range
    T level = T (0);
    T attackStep = T (1);
    T releaseStep = T (-1);
    T fastReleaseStep = T (-5);

    // Signal state ------------------------------------------------------------
    T levelValue = T (0);
    T previousX2 = T (0);
    T blockPeak = T (0);
    T blockCountdown = T (0);
    T threshold = T (0);
    T holdCountdown = T (0);
    int gate = 1;
    int previousGate = 1;

    int phaseCounter = 0;
    T sum0 = T (0);
    T sum1 = T (0);
    T mean0 = T (0);
    T mean1 = T (0);
    // Block means of the delayed signal, each stored twice (at i and i + 596)
    // so a run of lags reads one contiguous stretch.
    std::array<T, 2 * kLags> ring {};
    int ringIndex = 0;
    std::array<T, kLags> accumulators {};
    int analysisCountdown = 0;
    T detectedPeriod = T (0);

    int armed = 0;
    T increment = T (0);
    T elapsed = T (0);
    int32_t crossings = 0;
    T targetCount = T (1);
    T recordedSpan = T (0);
    T cycleSpan = T (0);
    T cycleCount = T (1);
    T runningMax = T (0);
    T runningMin = T (0);

    std::array<FeedbackGenVoice<T>, 2> voices;
    int selected = 0;

    // Mixing --------------------------------------------------------------------
    T dryGain = T (1);
    T wetGain = T (0);
    FxCrossfadeDelayLine<T> dryLine;
    uint64_t requestedDryDelay = 1;

    // Operations ----------------------------------------------------------------

    // Room for the buffers at `fs`, so a rebuild for it does not allocate.
    void reserve (T fs);

    // The pending engine settings: a rate rebuilds the generator, range and
    // level only set their values.
    void configure (FeedbackGenEngineSettings<T>& s, unsigned controlInterval) noexcept;

    // Applies what is pending in the core's record (rate, mode, glides,
    // attack and release).
    void update (FeedbackGenSettings<T>& s, unsigned controlInterval) noexcept;

    // One frame in place; the engine plays the frame's average.
    void process (T& a, T& b) noexcept;

    // The generated signal for one input sample.
    T processWet (T x) noexcept;

    // The frames (x0, x0) through `first` and (x1, x1) through `second`,
    // each value replaced by its frame's result, as two process calls would.
    static void processPair (FeedbackGenEngine& first, T& x0, FeedbackGenEngine& second, T& x1) noexcept;

    // The other's configuration, every signal memory cleared.
    void resetFrom (const FeedbackGenEngine& other) noexcept;

    // The other's configuration and correlation ring position, the own
    // signal state (detector and voices) kept.
    void copyConfigurationFrom (const FeedbackGenEngine& other) noexcept;

    // The length of the analysis line and of the dry line at `fs`.
    static uint64_t analysisLength (T fs, T minimumFrequency) noexcept;
    static uint64_t dryLength (T fs) noexcept;

private:
    // The stages of processWet, in order.
    T condition (T x) noexcept;
    bool detectOnset (T x2) noexcept;
    bool correlate() noexcept;               // true while a block runs
    void analyse (T x2, bool running) noexcept;
    T finishSample (bool onset) noexcept;
    T dryTap (T m) noexcept;

    void clearSignalState() noexcept;
    void rebuild (FeedbackGenEngineSettings<T>& s) noexcept;
    void analysePeriod() noexcept;
    void countCycles (T v, bool onset) noexcept;
    void startVoice (FeedbackGenVoice<T>& voice) noexcept;
    T advanceVoice (FeedbackGenVoice<T>& voice, T measured) noexcept;
    void halveBelowRangeLimit (T& period) const noexcept;
};

extern template struct FeedbackGenEngine<float>;
extern template struct FeedbackGenEngine<double>;
