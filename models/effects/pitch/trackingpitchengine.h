#pragma once

#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxpitchshifter.h"
#include "models/effects/core/fxsmoothing.h"

#include <array>
#include <cstdint>

// The tracking pitch engine of the capo and drop-tune pedals, built for a
// steady transposition of played notes. The input is low-passed at 10 kHz
// and split into a low band (the full signal, low-passed after shifting) and
// a high band (an eighth-order highpass). A tracker finds the period of the
// note every 50 ms from a decimated autocorrelation of a level-normalised,
// 1 kHz low-passed copy. Each band is replayed by a pair of read heads whose
// delays change by (ratio - 1) samples per sample; a head that runs out of
// room jumps by about one tracked period and the pair crossfades along a
// half-Hann curve. An onset detector shortens the splices and blends a third
// head in while a note starts.
//
// The capo variant raises the pitch (one engine per capo core), the
// drop-tune variant lowers it (one per channel of the drop-tune core); the
// two share the structure and differ in their constants.

enum class FxPitchVariant
{
    capo,
    dropTune
};

// What the capo engine reads of the capo's settings record.
template <typename T>
struct FxCapoEngineSettings
{
    FxBiquadSettings<T> preFilter;
    FxBiquadSettings<T> lowBand1, lowBand2;
    FxBiquadSettings<T> highBand1, highBand2;
    FxBiquadSettings<T> outputBand;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> ratio;
    FxTrackedValue<T> minFrequency;

    // What every sample-rate application starts from: the rate, ratio 1 and
    // a 100 Hz minimum frequency, all flagged.
    static FxCapoEngineSettings fresh (T fs) noexcept;
};

// What the drop-tune engines read of the drop-tune's settings record. Its
// pitch is not in the record: the model writes delayStep and semitones into
// the engine and raises pitchChanged.
template <typename T>
struct FxDropTuneEngineSettings
{
    FxBiquadSettings<T> preFilter;
    FxBiquadSettings<T> lowBand1, lowBand2;
    FxBiquadSettings<T> highBand1, highBand2;
    FxBiquadSettings<T> outputBand;
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> level;

    static FxDropTuneEngineSettings fresh (T fs) noexcept; // level 1, flagged
};

// Two drop-tune engines' filter coefficients and analysis kernels side by
// side, in the order the paired run reads them; rebuilt there whenever
// either engine's design is not the one they were taken from.
template <typename T>
struct FxPitchEnginePairTables
{
    static constexpr size_t kSections = 12;
    static constexpr size_t kMaxTaps = 32;
    alignas (16) std::array<T, kSections * 5 * 2> coefficients {};
    alignas (16) std::array<T, kMaxTaps * 2> kernel {};
    size_t taps = 0;
    const void* first = nullptr;
    const void* second = nullptr;
    uint64_t firstDesign = 0, secondDesign = 0;
};

template <typename T, FxPitchVariant V>
class FxTrackingPitchEngine
{
public:
    static constexpr bool isCapo = V == FxPitchVariant::capo;
    static constexpr int kLags = 596;
    static constexpr int kLagSlice = 149;
    // Correlation slices are stored 152 apart (the last three entries of
    // each unused), so that one slice is a whole number of vectors of any
    // width up to 32 bytes and each starts on a vector boundary.
    static constexpr int kSliceStride = 152;

    // Frees every buffer and clears the signal state; the constants, the
    // pitch and the weight stay until the next configuration rewrites them.
    void rebuild();

    // Clears the signal memory and keeps the configuration and head delays.
    void reset() noexcept;

    // One sample through the analysis, the heads and the output stage.
    T processSample (T x) noexcept;

    // Whether the previous processSample spliced the low or the high band
    // (its incoming head was just placed and is still silent).
    bool lowBandSpliced() const noexcept { return lowSpliced; }
    bool highBandSpliced() const noexcept { return highSpliced; }

    // Set by the owning model.
    T delayStep = T (0);
    T semitones = T (0);
    T lastSemitones = T (0);
    T weight = T (1);
    T weightCurve = T (1); // capo: scales fadeOffset
    T levelGain = T (1);   // drop-tune: output gain

    // Read-outs for the owner and the tests.
    T getPeriod() const noexcept { return period; }
    T getReadDelay() const noexcept { return readDelay; }
    T getHighReadDelay() const noexcept { return highReadDelay; }
    T getFadingDelay() const noexcept { return fadingDelay; }
    T getMaxPeriod() const noexcept { return maxPeriod; }
    T getCorrelationOffset() const noexcept { return correlationOffset; }
    size_t getWindowLength() const noexcept { return static_cast<size_t> (windowLength); }
    size_t getLineLength() const noexcept { return signalLine.buffer.size(); }
    bool isStable() const noexcept { return stable != T (0); }
    T getSpliceMargin() const noexcept { return spliceMargin; }
    T getSpliceGuard() const noexcept { return spliceGuard; }
    T getSpliceJump() const noexcept { return spliceJump; }

protected:
    // The sample-rate part of a configuration, shared by both variants.
    template <class Settings>
    void configureForRate (Settings& settings, T fs, T lineLength, T windowPoints);
    // Both band pairs from one lowpass and one highpass frequency.
    template <class Settings>
    void designBands (Settings& settings, T lowpassHz, T highpassHz);
    template <class Settings>
    void designOutput (Settings& settings, T lowpassHz);

    // processSample of two engines, x0 through the first and x1 through the
    // second, with the same results (drop-tune).
    static void processPair (FxPitchEnginePairTables<T>& tables, FxTrackingPitchEngine& first,
                             FxTrackingPitchEngine& second, T& x0, T& x1) noexcept;
    static void packPairTables (FxPitchEnginePairTables<T>& tables, const FxTrackingPitchEngine& first,
                                const FxTrackingPitchEngine& second) noexcept;

    // Which design the filters and the analysis kernel hold: a new number at
    // every design, the source's when they are taken from another engine.
    uint64_t designId = 0;
    static uint64_t newDesignId() noexcept;

    T fs = T (44100);

    FxDelayLine<T> signalLine;
    FxDelayLine<T> highLine;
    FxDelayLine<T> analysisLine;
    std::array<FxBiquad<T>, 2> preFilter {};
    std::array<FxBiquad<T>, 4> lowBandFilter {};
    std::array<FxBiquad<T>, 4> highBandFilter {};
    FxOnePoleFilter<T> weightSmoother {};
    FxOnePoleSettings<T> weightSmootherSettings {};
    std::array<FxBiquad<T>, 2> outputFilter {};
    FxSymmetricFir<T> analysisFilter;
    FxEnvelopeFollower<T> follower {};
    FxWindow<T> crossfadeWindow;
    FxDelayLine<T> crossfadeTable;

    // Onset detector.
    T previousInput = T (0), peak = T (0), threshold = T (0);
    T refreshCountdown = T (0), holdCountdown = T (0);
    T stable = T (1);

    // Period tracker.
    int32_t decimationCounter = 0;
    T currentSum = T (0), delayedSum = T (0);
    T currentAverage = T (0), delayedAverage = T (0);
    // The ring of delayed averages, stored twice in a row so that any
    // slice of it is one straight run.
    std::array<T, 2 * kLags + 8> history {};
    int32_t historyIndex = kLags - 1;
    alignas (32) std::array<T, 4 * kSliceStride> correlation {};
    int32_t searchCountdown = 0;
    T period = T (0);

    // Heads.
    T crossfadePosition = T (0), spliceJump = T (0);
    T highCrossfadePosition = T (0), highSpliceJump = T (0);
    T wasStable = T (0);
    T transientFade = T (0), previousTransientFade = T (0);
    int32_t forcedSplices = 0;
    T spliceGuard = T (1), highSpliceGuard = T (1);
    T highCrossfadeStep = T (1), crossfadeStep = T (1);
    T readDelay = T (0), fadingDelay = T (0);
    T highReadDelay = T (0), highFadingDelay = T (0);
    T transientDelay = T (0);
    T transientFadeStep = T (0);
    bool lowSpliced = false, highSpliced = false;

    // Configuration constants.
    T windowLength = T (0); // N
    T refreshTime = T (0), thresholdFactor = T (1.78), holdTime = T (0);
    int32_t decimation = 4;
    T decimationWeight = T (0.25);
    int32_t counterReload = 3;
    int32_t searchInterval = 0;
    T maxPeriod = T (0);
    T initialReadDelay = T (0), initialFadingDelay = T (0);
    T jumpFactor = T (1.002);
    T correlationOffset = T (0);
    T fallbackPeriod = T (0);
    T highJumpFactor = T (0);
    T forcedGuardFactor = T (0), guardFactor = T (0), highGuardFactor = T (0);
    T spliceMargin = T (0);
    T fadeOffset = T (0);
    T minStep = T (0), maxStep = T (0);
    T transientStartDelay = T (0);
    T transientFadeBase = T (0);

private:
    // The steps of processSample.
    void guardHeads() noexcept;
    void analyse (T a, T h, T l) noexcept;
    void runHeads (T& aOut, T& hOut) noexcept;
    T mixOutput (T sum, T y) noexcept;
    void advanceLines() noexcept;

    T crossfadeCurve (T position) const noexcept;
    void trackPeriod() noexcept;
    void clearSignalState() noexcept;
};

template <typename T>
class FxCapoPitchEngine : public FxTrackingPitchEngine<T, FxPitchVariant::capo>
{
public:
    // Applies the record: the sample-rate part when its rate is flagged
    // (followed by the span), the ratio when flagged, the span table when
    // the span differs from the last one. The interval is not used.
    void configure (FxCapoEngineSettings<T>& settings, int controlInterval);

private:
    void applySpan (FxCapoEngineSettings<T>& settings);
    T minFrequency = T (100);
};

template <typename T>
class FxDropTunePitchEngine : public FxTrackingPitchEngine<T, FxPitchVariant::dropTune>
{
public:
    // Applies the record: the sample-rate part when its rate is flagged, the
    // level when flagged, the semitone table when pitchChanged is raised.
    void configure (FxDropTuneEngineSettings<T>& settings, int controlInterval);

    // Places the incoming heads of a splice that just happened at the
    // source's heads, when that position needs no further splice. Both
    // heads are still silent then, so moving them cannot click.
    void alignSplicedHeads (const FxDropTunePitchEngine& source) noexcept;

    // One sample through each of two engines, x0 through the first and x1
    // through the second: the same results as first.processSample (x0) and
    // second.processSample (x1), for less time than the two take.
    // The tables belong to the pair; they are refreshed as needed.
    static void processPair (FxPitchEnginePairTables<T>& tables, FxDropTunePitchEngine& first,
                             FxDropTunePitchEngine& second, T& x0, T& x1) noexcept
    {
        FxTrackingPitchEngine<T, FxPitchVariant::dropTune>::processPair (tables, first, second, x0, x1);
    }

    bool pitchChanged = false;
};

extern template struct FxCapoEngineSettings<float>;
extern template struct FxCapoEngineSettings<double>;
extern template struct FxDropTuneEngineSettings<float>;
extern template struct FxDropTuneEngineSettings<double>;
extern template class FxTrackingPitchEngine<float, FxPitchVariant::capo>;
extern template class FxTrackingPitchEngine<double, FxPitchVariant::capo>;
extern template class FxTrackingPitchEngine<float, FxPitchVariant::dropTune>;
extern template class FxTrackingPitchEngine<double, FxPitchVariant::dropTune>;
extern template class FxCapoPitchEngine<float>;
extern template class FxCapoPitchEngine<double>;
extern template class FxDropTunePitchEngine<float>;
extern template class FxDropTunePitchEngine<double>;
