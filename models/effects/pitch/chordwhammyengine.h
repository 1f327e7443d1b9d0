#pragma once

#include "models/effects/core/fxbiquadcascade.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpairlanes.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/shifteranalysis.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

// The channel engine of the chord whammy: an echo line with feedback in front
// of a two-band delay-line pitch shifter, and a dry/wet crossfade behind it.
//
// The shifter writes the filtered input into a main line and, above a split
// highpass and weighted by the pedal, into a band line; each line is read by
// a pair of heads that move at (ratio - 1) samples per sample and cross-fade
// at every splice. Splice lengths follow the period found by a decimated
// cross-correlation of a 1 kHz detector signal; a sudden slope increase (an
// onset) switches to a fixed splice length for a while and may hand over to
// a relock head. Each interval has its own row of splice constants and filter
// frequencies.
//
// Every head read stays inside its line, and the echo delay inside the echo
// line (the delay is used within 0 .. 2000 ms): the pedal, splice and relock
// arithmetic can otherwise drive a head past the 0.32 s the lines hold.

// The shifter part of the settings.
template <typename T>
struct ChordWhammyConfig
{
    std::array<FxBiquadSettings<T>, 7> filterSettings {}; // input lp, interval lp x2, split hp x2, tone lp, high cut
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxTrackedValue<T> pitchRatio { T (1), T (1), true };
    FxTrackedValue<T> grainRate { T (60), T (60), true };
    FxTrackedValue<T> feedback { T (1), T (1), true };
    FxTrackedValue<T> highCut { T (6000), T (6000), true };

    ChordWhammyConfig() = default;
    ChordWhammyConfig (T fs, T ratio, T grain) noexcept
        : sampleRate { fs, fs, true }, pitchRatio { ratio, ratio, true }, grainRate { grain, grain, true }
    {
    }
};

// One record per core; the left engine's update applies it.
template <typename T>
struct ChordWhammySettings
{
    ChordWhammyConfig<T> config;
    FxCrossfaderSettings<T> crossfader { nullptr, { T (0), T (0), true }, { 1, 1, true }, { T (0.5), T (0.5), true } };
    FxSmootherCoeffs<T> smootherCoeffs { 0, 0, T (0), T (0) };
    FxTrackedValue<T> sampleRate { T (0), T (0), true };
    FxTrackedValue<uint8_t> mode { 1, 0, true };
    FxTrackedValue<T> pitchPosition { T (1), T (0), true };
    FxTrackedValue<T> offset { T (0.2), T (0), true };
    FxSmoothedValue<T> mixSmoother { T (0.4), T (0.4), true, 0, T (0.4) };
    FxTrackedValue<T> delayMs { T (0), T (0), true };
    FxSmoothedValue<T> feedbackSmoother { T (1), T (1), true, 0, T (1) };
    FxSmoothedValue<T> highCutSmoother { T (6000), T (6000), true, 0, T (6000) };

    // The change scan, in record order; the first change found ends it.
    bool needsUpdate() noexcept
    {
        return fxRecordChanged (sampleRate, mode, pitchPosition, mixSmoother, delayMs, offset, feedbackSmoother,
                                highCutSmoother);
    }
};

template <typename T>
class ChordWhammyEngine
{
public:
    using Settings = ChordWhammySettings<T>;
    using Config = ChordWhammyConfig<T>;

    static constexpr T kGrainRate = T (100);
    static constexpr T kMaxDelayMs = T (2000);
    static constexpr int kLags = ShifterPeriodCorrelator<T>::kLags;

    ChordWhammyEngine() { clearState(); }

    // Capacity for every buffer at `fs`, taken off the audio thread, so the
    // rebuild at the next control tick does not allocate.
    void reserve (T fs);

    void update (Settings& s, unsigned controlInterval);
    void resetFrom (const ChordWhammyEngine& other);
    void copyConfigurationFrom (const ChordWhammyEngine& other);

    // One sample: both halves in, the output written into both.
    void process (T (&pair)[2]) noexcept
    {
        const T x = (pair[0] + pair[1]) * T (0.5);
        dryLine.write (x);
        const T dry = dryLine.read (dryDelay);
        const T wet = processWet (x);
        pair[0] = pair[1] = wet * mixer.wetGain + dry * mixer.dryGain;
    }

    T processWet (T x) noexcept;

    // Two channels at once, each as its own process(): their filter chains
    // run as the two lanes of one chain.
    static void processPair (ChordWhammyEngine& a, ChordWhammyEngine& b, T (&left)[2], T (&right)[2]) noexcept;

    // The semitones of a mode byte.
    static T semitonesOfMode (uint8_t mode) noexcept;

    // The echo and dry delays of a delay time at a rate.
    static void delaysFor (T delayMs, T fs, uint64_t& echo, uint64_t& dry) noexcept;

    // Read-outs for tests and benchmarks.
    T getIntervalRate() const noexcept { return intervalRate; }
    T getInterval() const noexcept { return interval; }
    T getPedalFraction() const noexcept { return pedalFraction; }
    T getPedalCurve() const noexcept { return pedalCurve; }
    T getFeedback() const noexcept { return feedback; }
    uint64_t getEchoDelay() const noexcept { return echoDelay; }
    uint64_t getDryDelay() const noexcept { return dryDelay; }
    T getDryGain() const noexcept { return mixer.dryGain; }
    T getWetGain() const noexcept { return mixer.wetGain; }
    T getHeadDelay (int i) const noexcept { return headDelays[static_cast<size_t> (i & 3)]; }
    T getRelockDelay() const noexcept { return relockDelay; }
    T getMinHeadDelay() const noexcept { return minHeadDelay; }
    T getMaxPeriod() const noexcept { return maxPeriod; }
    T getDetectedPeriod() const noexcept { return detectedPeriod; }
    T getGrainLength() const noexcept { return grainLength; }
    T getLagOffset() const noexcept { return lagOffset; }
    int32_t getDetectStep() const noexcept { return static_cast<int32_t> (detectStep); }
    int32_t getSearchIntervalSamples() const noexcept { return searchIntervalSamples; }
    size_t getMainLineLength() const noexcept { return mainLine.size(); }
    size_t getEchoLineLength() const noexcept { return echoLine.size(); }
    size_t getDryLineLength() const noexcept { return dryLine.size(); }
    size_t getFadeLength() const noexcept { return fadeWindow.table.size(); }
    T getFadeCurve (T x) const noexcept { return fade (x); }

private:
    void configure (Config& c);
    void applyIntervalRow (Config& c);
    void clearState() noexcept;
    void copyValuesFrom (const ChordWhammyEngine& other) noexcept;

    // The parts of processWet between its filter chains.
    T echoInput (T x) noexcept;
    void shift (T s, T h, T d) noexcept;
    T darken (T sp, T dark) noexcept;
    T shade (T toned, T sum) const noexcept;
    void advanceLines() noexcept;

    // c(x): 0 at x = 0 rising to 1 at x = N, linear between the points.
    T fade (T x) const noexcept
    {
        if (! (x > T (0)))
            return T (0);
        if (! (x < fadeLength))
            return T (1);
        const auto k = static_cast<size_t> (x);
        const T e = x - T (k);
        return fadeCurve[k] + e * (fadeCurve[k + 1] - fadeCurve[k]);
    }

    // A linear read whose delay is kept inside the line (NaN reads the
    // newest sample).
    QV_ALWAYS_INLINE T readHead (const FxDelayLine<T>& line, T delay) const noexcept
    {
        return line.readLinearWithin (delay > T (0) ? (delay < headLimit ? delay : headLimit) : T (0));
    }

    static T limit (T v, T lo, T hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

    // Lines and filters.
    FxDelayLine<T> mainLine, bandLine, detectLine;
    FxCrossfadeDelayLine<T> echoLine;
    FxBiquadCascade<T> inputLowpass;
    FxBiquadCascade<T> intervalLowpass[2];
    FxBiquadCascade<T> splitHighpass[2];
    FxOnePoleFilter<T> pedalSmoother;
    FxBiquadCascade<T> toneLowpass;
    FxBiquadCascade<T> highCutFilter;
    FxBiquad<T> feedbackHighpass;
    FxBiquadSettings<T> feedbackHighpassSettings;
    FxSymmetricFir<T> detectFir;
    FxEnvelopeFollower<T> detectNormaliser;
    FxWindow<T> fadeWindow;
    std::vector<T> fadeCurve; // c(k) at whole k = 0 .. N

    // Signal state.
    T mainFadePosition, mainSpliceLength, bandFadePosition, bandSpliceLength;
    T previousTracking;
    T mainOutput, bandOutput;
    T relockPosition, relockWeight;
    T feedbackSignal;
    ShifterOnsetDetector<T> onset;
    ShifterPeriodCorrelator<T> correlator;
    int32_t searchCountdown, onsetSplices;
    T mainFadeLength, bandFadeLength, bandFadeStep, mainFadeStep;

    // Configuration (rate rebuild, interval row, update) and the heads.
    T peakFactor = T (1.78), peakWindowSamples = T (0), onsetHoldSamples = T (0);
    T headDelays[4] {};
    T intervalRate = T (0);
    T interval = T (0), appliedInterval = kUnsetInterval;
    T grainLength = T (1), minHeadDelay = T (1);
    T detectStepWeight = T (0.25), detectStep = T (4);
    T spliceFractionA = T (0.5), spliceFractionB = T (0.25), bandCrossfadeScale = T (0.25);
    T relockDelay = T (0);
    T relockSamples = T (0), relockRampScale = T (1), fallbackPeriod = T (1);
    T spliceOffsetFactor = T (0), bandPeriodFactor = T (0.994);
    T lagOffset = T (0);
    T detectedPeriod = T (0);
    T feedback = T (0);
    T pedalFraction = T (0), pedalCurve = T (0);
    T relockIncrement = T (0);
    T maxPeriod = T (0);
    T headResetShort = T (0), headResetLong = T (0);
    uint64_t echoDelay = 1;
    int32_t detectStepReload = 3, searchIntervalSamples = 0;
    T fadeLength = T (1);  // N
    T headLimit = T (0);   // the longest delay a shift line can be read at
    T modeInterval = T (0);
    uint64_t generation = 0; // counts rate rebuilds, so a follower knows when to start afresh

    // Dry path and mix.
    FxCrossfader<T> mixer;
    FxCrossfadeDelayLine<T> dryLine;
    uint64_t dryDelay = 1;

    static constexpr T kUnsetInterval = T (1000);

    template <typename>
    friend class ZEPH_ChordWhammy;
};

extern template class ChordWhammyEngine<float>;
extern template class ChordWhammyEngine<double>;
