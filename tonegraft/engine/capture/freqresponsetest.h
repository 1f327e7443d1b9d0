#pragma once

#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/capture/windowagreement.h"
#include "tonegraft/engine/oscillators/oscillator.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

namespace kvtTG
{
// The quality code of a finished step or point test from the most
// escalations any of its entries needed: none or one 0, then one code per
// escalation up to 4.
uint32_t stimCapQualityFromRetries (uint32_t maxRetries) noexcept;

// Measures the device's frequency response and harmonic distortion with
// stepped sines, each exactly on a bin of a 4096-point transform: for every
// point it plays the tone, waits the device's latency and 0.2 s, and records
// windows until two in a row agree at the tone's bin. It stores the
// fundamental (level corrected back to the planned level) and the 2nd to 5th
// harmonics.
//
// While it measures it adapts the level: a tone buried in noise is measured
// again 6 dB louder, a tone that makes the device distort 3 dB softer. The
// adaptation is bounded so every point ends: at most 8 repeats of a point,
// at most 4 distortion reductions in a test, and a point whose adaptation
// reversed direction twice is stored as it is.
//
// In distortion-search mode it adapts nothing and remembers the frequency
// between 100 and 4000 Hz where the device distorts most. A second mode
// sweeps the multitone's level at 1 kHz and averages whole spectra.
//
// How to make and run one (message thread unless noted): construct it,
// prepare(rate) (the default 32-point plan at -3 dB is then loaded), set the
// plan with plan() or planLevelSweep() or setPlan(), set latencySamples,
// then beginTest(); process() each audio block (audio thread) until the
// block status is 31; read getResponseData().
class StimCap_FR : public ITGStimCapComponent
{
public:
    static constexpr uint32_t windowSize = 4096;
    static constexpr uint32_t windowType = 7;
    // Bounds of the level adaptation.
    static constexpr uint32_t maxRepeatsPerPoint = 8;
    static constexpr uint32_t maxReductionsPerTest = 4;
    static constexpr uint32_t maxReversals = 2;

    StimCap_FR();

    bool prepare (double sampleRate) override;
    void reset() override;
    void arm() override;
    bool process (CloningBlock& block) override;
    // Live only.
    bool renderStimulus (float*, uint32_t) override { return false; }
    bool analyseResponse (const float*, uint32_t) override { return false; }
    bool beginTest() override;
    int32_t getState() const override { return runState.load (std::memory_order_acquire); }
    bool startTest (uint32_t testId) override;

    // The block status as process() leaves it, without running anything.
    virtual void reportStatus (CloningBlock& block) const;
    // Stops (idle) on command 3 or 18.
    virtual bool checkStop (CloningBlock& block);

    // The 32-point sine plan: bins 1-10, 20-100 by 10, 120-200 by 20, 400,
    // 600, 800, 1200-2000 by 200, all at `levelDb`.
    void plan (float levelDb, uint32_t testId);
    // The multitone level sweep at 1 kHz with averaging: a silent point,
    // then one at 20 log10(x) - levelOffset dB for x = step, 2 step, ... <= 1.
    void planLevelSweep (float amplitudeStep, uint32_t testId);
    void setPlan (std::vector<StimCapFRPoint> points) { planPoints = std::move (points); }
    const std::vector<StimCapFRPoint>& getPlan() const noexcept { return planPoints; }

    const StimCapFRData& getResponseData() const noexcept { return response; }

    // The distortion search (set by the capture unit for the follow-up test).
    void setDistortionSearch (bool on) noexcept { distortionSearch = on; }
    bool isDistortionSearch() const noexcept { return distortionSearch; }
    float mostDistortedFrequency() const noexcept { return searchFrequency; }
    uint32_t mostDistortedBin() const noexcept { return searchBin; }
    float smallestHarmonicRatio() const noexcept { return searchRatio; }

    // The normalised response of the last distortion search: the
    // distortion check weighs the harmonics by it, so a device's own
    // tone shaping is not taken for distortion.
    void setReferenceCurve (std::vector<StimCapFRValue> curve) { referenceCurve = std::move (curve); }
    const std::vector<StimCapFRValue>& getReferenceCurve() const noexcept { return referenceCurve; }

    bool isIncomplete() const noexcept { return incomplete; }
    float getLevelReduction() const noexcept { return levelReduction; }

    float outputGain = 1.0f;  // multiplies every stimulus sample
    float levelOffset = 0.0f;  // dB, subtracted from the level-sweep levels

private:
    void startPoint (uint32_t index);
    void sizeResponse();
    void restartWindow();
    void jitterSettle();
    void onWindowFull();
    // Mode 0: the checks of an accepted window; true when the point is to be
    // measured again.
    bool adaptPoint (uint32_t b, float f);
    bool cleanPeak (uint32_t b) const noexcept;
    float referenceGain (float hz) const noexcept;
    void storePoint (uint32_t b, float f);
    void accumulateAverage();
    void advance();

    StimCapFRData response;
    std::vector<StimCapFRValue> referenceCurve;
    uint32_t settleCount = 0, settleTarget = 0, baseSettleTarget = 0, latencyCount = 0, latencyTarget = 0;
    Oscillator<float> oscillator;
    StimCapAnalyser analyser;
    WindowAgreement agreement;
    StimCapStepStats pointStats;
    std::vector<StimCapFRValue> accumulator;
    uint32_t averagingCount = 0;
    std::vector<StimCapFRPoint> planPoints;
    std::vector<float> lastSpectrumDb;
    StimCapFRPoint current;
    StimCapFRValue measuredFundamental;
    StimCapFRPoint measuredPoint;
    uint32_t pointNumber = 1;
    uint64_t pointCount = 0;
    uint32_t windowCount = 0;
    float levelReduction = 0.0f;
    bool distortionSearch = true;
    float searchRatio = std::numeric_limits<float>::max();
    float searchFrequency = 1000.0f;
    uint32_t searchBin = 0;
    int32_t lastAdaptedPoint = -1;
    float adaptationSum = 0.0f;
    uint32_t reversalCount = 0;
    uint32_t pointRepeats = 0;
    uint32_t reductions = 0;
    float searchFrequencyLimit = 8000.0f;
    bool incomplete = false;
    float sampleRate = 44100.0f;
    StimulusRandom jitterRandom;
    std::atomic<int32_t> runState { stimCapStateIdle };
};
} // namespace kvtTG
