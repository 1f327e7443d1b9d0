#pragma once

#include "models/effects/core/fxbiquadcascade.h"
#include "models/effects/core/fxcore.h"
#include "models/effects/core/fxdelayline.h"
#include "models/effects/core/fxfilters.h"
#include "models/effects/core/fxsmoothing.h"
#include "models/effects/pitch/pitchdelaysettings.h"
#include "models/effects/pitch/shifteranalysis.h"

#include <array>
#include <cstdint>

// One channel of the pitch delay: an echo with feedback whose repeats pass
// through a two-band, period-synchronous delay-line pitch shifter, so each
// repeat is shifted once more. Read heads move through short lines at the
// interval's rate and jump by a splice length tied to the signal's period,
// which a decimated correlation of a 1 kHz detector signal finds every
// 50 ms; a slope detector marks onsets, during which a fallback period is
// used and every head relocks to a short delay.
//
// The engine has two sides fed with the same sample and built from the same
// designs; they are identical sample for sample, so one is computed and the
// other mirrors it. The width blend of the two sides is kept as the model
// defines it, which makes it inaudible.
//
// Everything a rate needs is reserved by reserve(); configure, update,
// resetFrom and copySettingsFrom then stay within that memory.
template <typename T>
class PitchDelayEngine
{
public:
    static constexpr int kLags = ShifterPeriodCorrelator<T>::kLags; // searched correlation lags

    // The configured values: what the configuration sets and the stereo copy
    // takes over. Values in samples unless named otherwise.
    struct Values
    {
        T peakFactor = T (0);
        T peakWindowSamples = T (0);
        T sampleRate = T (0);
        T onsetHoldSamples = T (0);
        T intervalRate = T (0);
        T interval = T (0); // semitones
        bool intervalApplied = false; // false: the per-interval configuration is due
        T appliedInterval = T (0);
        T grainLength = T (0);
        T minHeadDelay = T (0);
        T detectStepWeight = T (0);
        T detectStep = T (0);
        T spliceFractionA = T (0);
        T spliceFractionB = T (0);
        T bandCrossfadeScale = T (0);
        T relockSamples = T (0);
        T relockRampScale = T (0);
        T fallbackPeriod = T (0);
        T bandPeriodFactor = T (0);
        T lagOffset = T (0);
        T feedback = T (0);
        T maxPeriod = T (0);
        T headResetShort = T (0);
        T headResetLong = T (0);
        T level = T (0);
        T width = T (0);
        T fineFactor = T (1); // q^(fine pitch - 0.5)
        T fineRate = T (0);
        uint64_t delaySamples = 1;
        int32_t detectStepReload = 0;
        int32_t searchIntervalSamples = 0;
        T dryGain = T (1);
        T wetGain = T (0);
    };

    // The signal state of the shifter.
    struct Running
    {
        std::array<T, 4> headDelays {}; // main current, main fading, band current, band fading
        T shiftRate = T (0);
        T detectedPeriod = T (0);
        T activePeriod = T (0);
        T relockDelay = T (0);
        T relockIncrement = T (0);

        T mainFadePosition = T (0);
        T mainSpliceLength = T (0);
        T bandFadePosition = T (0);
        T bandSpliceLength = T (0);
        ShifterOnsetDetector<T> onset;
        T previousTracking = T (0);
        T mainOutput = T (0);
        T bandOutput = T (0);
        T sum = T (0); // the feedback source
        T relockPosition = T (0);
        T relockWeight = T (0);
        int32_t searchCountdown = 0;
        int32_t onsetSplices = 0;
        T mainFadeLength = T (1);
        T bandFadeLength = T (1);
        T bandFadeStep = T (1);
        T mainFadeStep = T (1);

        // What a reset leaves: the onset, fade and search state cleared;
        // heads, periods and the relock head stay.
        void clearSignal() noexcept
        {
            const auto keepHeads = headDelays;
            const T keepShift = shiftRate, keepDetected = detectedPeriod, keepActive = activePeriod;
            const T keepRelock = relockDelay, keepIncrement = relockIncrement;
            *this = Running {};
            headDelays = keepHeads;
            shiftRate = keepShift;
            detectedPeriod = keepDetected;
            activePeriod = keepActive;
            relockDelay = keepRelock;
            relockIncrement = keepIncrement;
        }
    };

    PitchDelayEngine() noexcept;

    // Room for every buffer at rate fs, taken off the audio thread.
    void reserve (T fs);

    // Applies the changed items of the shifter part. The control interval
    // is not used.
    void configure (PitchDelayConfig<T>& config, unsigned controlInterval);

    // Applies what changed in the model's settings (interval 1 from the
    // model's constructor, 4 at a control tick).
    void update (PitchDelaySettings<T>& settings, unsigned controlInterval);

    // One sample; the result is output().
    void process (T x) noexcept;

    // One sample of two engines, each as its own process(): their filter
    // chains run as the two lanes of one chain.
    static void processPair (PitchDelayEngine& a, PitchDelayEngine& b, T xa, T xb) noexcept;

    // The source's configuration, every signal state cleared. The model
    // passes the engine itself.
    void resetFrom (const PitchDelayEngine& source);

    // The source's configuration; this engine's heads, fades, onset state
    // and line contents stay, so nothing it plays jumps.
    void copySettingsFrom (const PitchDelayEngine& source);

    T output() const noexcept { return output0; }
    T dryGain() const noexcept { return values.dryGain; }
    T wetGain() const noexcept { return values.wetGain; }

    // Read-outs for tests and benchmarks.
    const Values& getValues() const noexcept { return values; }
    const Running& getRunning() const noexcept { return state; }
    const FxCrossfadeDelayLine<T>& getEchoLine() const noexcept { return echoLine; }
    const FxDelayLine<T>& getShiftLine (int band) const noexcept { return shiftLines[static_cast<size_t> (band & 1)]; }
    const FxDelayLine<T>& getDetectLine() const noexcept { return detectLine; }
    const FxDelayLine<T>& getFadeCurve() const noexcept { return fadeCurve; }
    const FxBiquadCascade<T>& getLowCut() const noexcept { return lowCut; }
    const FxBiquadCascade<T>& getHighCut() const noexcept { return highCut; }
    const FxBiquadCascade<T>& getToneLowpass() const noexcept { return toneLowpass; }
    const FxBiquadCascade<T>& getIntervalLowpass() const noexcept { return intervalLowpass; }
    const FxBiquadCascade<T>& getBandLowpass() const noexcept { return bandLowpass; }
    const FxBiquadCascade<T>& getSplitHighpass (int i) const noexcept { return splitHighpass[static_cast<size_t> (i & 1)]; }
    T getCorrelation (int lag) const noexcept { return correlator.at (lag); }

    // The buffer lengths at a rate with the 100 Hz grain rate.
    static uint64_t shiftLineLength (T fs) noexcept;
    static uint64_t echoLineLength (T fs) noexcept;
    static uint64_t fadeLength (T fs) noexcept;

    // The echo delay in samples for a delay time: whole milliseconds within
    // 1 .. 2000, less the shifter's 17 ms, at least 1.
    static uint64_t delaySamplesFor (T ms, T fs) noexcept;

private:
    void rebuild() noexcept;
    void configureRate (PitchDelayConfig<T>& config);
    void configureInterval (PitchDelayConfig<T>& config, T semitones);
    void retuneCut (FxBiquadCascade<T>& cascade, FxBiquadSettings<T>& record, T hz) noexcept;
    void settleEcho() noexcept;
    void analyse (T u) noexcept;
    // The parts of process between its filter chains.
    void analyseFiltered (T y) noexcept;
    T echoInput (T x) noexcept;
    void detectOnset (T e, T band, T u) noexcept;
    void searchIfDue() noexcept;
    void moveHeads() noexcept;
    void finish (T sum) noexcept;
    inline T clampHead (T d) const noexcept;
    inline T readShift (size_t band, T delay) const noexcept;
    inline T curve (T x) const noexcept;

    FxDelayLine<T> shiftLines[2]; // the full signal and its high band
    FxDelayLine<T> detectLine;
    FxCrossfadeDelayLine<T> echoLine;
    FxBiquadCascade<T> detectLowpass;
    FxBiquadCascade<T> intervalLowpass;
    FxBiquadCascade<T> splitHighpass[2]; // in series
    FxBiquadCascade<T> bandLowpass;
    FxBiquadCascade<T> toneLowpass;
    FxBiquadCascade<T> lowCut;
    FxBiquadCascade<T> highCut;
    FxSymmetricFir<T> detectFir;
    FxEnvelopeFollower<T> detectNormaliser;
    FxWindow<T> fadeWindow;
    FxDelayLine<T> fadeCurve; // read at delay x it gives the rising crossfade gain
    T fadePoints = T (0);     // N
    T maxShiftRead = T (0);   // the longest delay a shift line holds

    Running state;
    ShifterPeriodCorrelator<T> correlator;
    Values values;
    T output0 = T (0);
    bool echoSettlePending = true;
};

extern template class PitchDelayEngine<float>;
extern template class PitchDelayEngine<double>;
