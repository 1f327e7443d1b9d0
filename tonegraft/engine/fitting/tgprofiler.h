#pragma once

#include "tonegraft/engine/analysis/fittingkernels.h"
#include "tonegraft/engine/analysis/stimcapanalyser.h"
#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/capture/stimcapresult.h"
#include "tonegraft/engine/fitting/searchsetup.h"
#include "tonegraft/engine/genetic/geneticsolver.h"
#include "tonegraft/engine/tgengine.h"

#include "clones/whmodela.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kvtTG
{
// One working copy of the fitting model. A worker of the level measurement
// or one evaluation of the search objective claims a slot with `busy` and
// then touches nothing but the slot, so the slots' buffers are sized once
// per fit and evaluations allocate nothing.
struct ProfilerSlot
{
    std::atomic<bool> busy { false };
    WHModelA<float> model;
    std::array<std::vector<float>, 6> buffers; // [0] test wave, [1] render output
    StimCapAnalyser analyser;
    StimCapSpectrum record;
    std::vector<float> scratch;
};

// A transfer-curve record of the nonlinear-transfer capture with the
// spectrum of its accepted window.
struct SelectedRecord
{
    StimCapStep step;
    StimCapSpectrum spectrum;
};

// One row of the level curve: the bias shift that matched the device at an
// input level.
struct LevelRow
{
    float shift = 0;
    float levelDb = 0;
    float amplitude = 0;
    float spare = 0;
};

// Values of the fit that the clone model's parameter set has no field for;
// the stages write them here, and publish() copies what the model plays.
struct FitValues
{
    float b = 0.5f;
    float bias = 0;
    float searchedB = 0.5f; // b as the search left it, before the shape stage
    float dynBiasAmount = 0;
    float outputGainDb = 0;
    float modelLevel1 = 0, levelCorrection1 = 1;
    float modelLevel2 = 0, levelCorrection2 = 1;
    bool cleanDevice = false;
    bool useEqMatch = false;
    // -1 for a device that turns the polarity: the clone's output gains
    // carry it, so a clone file keeps it in the fields it already stores.
    float outputSign = 1.0f;
    bool dynBiasOn = false;
    std::vector<LevelRow> levelMap;
};

// Fits a Wiener-Hammerstein clone to a capture. It never touches audio: the
// engine's fitting thread calls run(), which reads capture results and
// plays model tests through the callbacks, and publishes its parameters
// into the audition model after every stage. Every long loop checks
// keepRunning, and stop() also halts the genetic search inside its
// generation, so a stop ends the fit well within a second.
class TGProfiler_mkI final : public ITGProfiler
{
public:
    static constexpr std::size_t slotCount = 24;
    static constexpr std::uint32_t totalSteps = 37;
    static constexpr int searchRuns = 15;
    // The revision this fitter writes into its clones: its filters are
    // designed with their lowest point held down to DC.
    static constexpr std::int32_t revision = FreqMatchFIR<float>::heldDcRevision;

    TGProfiler_mkI();
    ~TGProfiler_mkI() override;
    TGProfiler_mkI (const TGProfiler_mkI&) = delete;
    TGProfiler_mkI& operator= (const TGProfiler_mkI&) = delete;

    void setGetTestResult (std::function<StimCapTestResult (uint32_t)> cb) override { getTestResult = std::move (cb); }
    void setRunModelTest (std::function<bool (uint32_t)> cb) override { runModelTest = std::move (cb); }
    void setRefreshAuditionModel (std::function<void (bool)> cb) override { refreshAuditionModel = std::move (cb); }
    void setGetMorphingParameters (std::function<MorphingParameters<float>()> cb) override { getMorphingParameters = std::move (cb); }
    void setGetModelParameters (std::function<WHModelParameters<float>&()> cb) override { getModelParameters = std::move (cb); }
    void setElapsedMs (std::function<float (int)> cb) override { elapsedMs = std::move (cb); }
    void setAddTest (std::function<bool (const TGStimCap_Test&)> cb) override { addTest = std::move (cb); }

    bool prepare (double sampleRate) override;
    void reset() override;
    void setReference (uint32_t testId, float value) override;
    bool isRunning() const override { return running.load (std::memory_order_acquire); }
    void beginRun() override;
    void abandonRun() override;
    void run() override;
    void setKeepRunning (bool on) override { keepGoing.store (on, std::memory_order_release); }
    bool keepRunning() const override { return keepGoing.load (std::memory_order_acquire); }
    void stop() override;
    void clearDone() override { done.store (false, std::memory_order_release); }
    void poll (CloningBlock& block) override;
    float getFitProgress() const override { return progress.load (std::memory_order_relaxed); }
    float getFitResult() const override { return float (fitQuality.load()); }

    bool isDone() const noexcept { return done.load(); }
    bool hasFailed() const noexcept { return failed.load(); }
    const std::string& failureText() const noexcept { return failure; }
    std::uint32_t getFitQuality() const noexcept { return fitQuality.load(); }
    // The fitting thread's view; read it only while no fit runs.
    const WHModelA<float>& fittingModel() const noexcept { return model; }
    const FitValues& fitValues() const noexcept { return values; }
    float getBestCost() const noexcept { return bestCost; }
    // Slots exist only once a fit has reached its search: an engine that
    // never fits never builds the 24 models.
    // Safe from any thread.
    std::size_t builtSlots() const noexcept { return slotsBuilt.load (std::memory_order_acquire); }

    // Fixes the search's random stream (a fit then repeats exactly).
    void setSearchSeed (std::uint64_t seed) { searchSeed = seed; hasSeed = true; }
    bool multiThreadedSearch = true;

    // The stages, public so a test can drive one on a prepared profiler.
    void linearStage();
    bool transferCurveStage();
    void prepareCopies();
    bool runGeneticSearch();
    void outputGainStage();
    void distortionShapeStage();
    // The drive that gives the model as many odd harmonics as the device
    // at the two working levels; false when b is already at its maximum.
    bool harmonicSearch();
    // b refitted by the spectral centroid at the level where the device's
    // distortion sets in; false when no such level lies 5 dB under A.
    bool kneeRefit (const std::vector<StimCapStep>& steps, const std::vector<StimCapSpectrum>& spectra, std::size_t a);
    void levelMeasurement();
    void levelMapStage (float biasBefore);
    void dynamicBiasSweep();
    void matchTestPreparation();
    void postFilterEstimate();
    bool levelCalibration (int pass);
    std::uint32_t qualityCheck();

    // The search's pieces.
    // False when the solver refuses the genes (an empty range).
    bool setupGeneticSearch();
    float minFFT_MSE (GASolution<float>& genes);
    void applyGenes (const GASolution<float>& genes, WHModelA<float>& target);

    // Static stage 1 helpers, exposed for their tests.
    static float stageAmplitude (uint32_t testId) noexcept;
    static Curve treatCurve (const std::vector<StimCapFRValue>& values);
    static Curve preDistortionResponse (const Curve& low, const Curve& high, float r);

private:
    bool stopCheck();
    void endStopped();
    void endFailed (const char* text);
    void countStep();
    void restartClock();
    void publish();
    void publishAndRefresh();
    void runStages();
    // Writes the fitted values into a model's parameter set, in the form the
    // clone model plays them.
    void writeModelValues (WHModelParameters<float>& p) const;
    void copyIntoSlots();
    float harmonicRatio (float b, const SelectedRecord& record);
    float searchHarmonics (float b, const SelectedRecord& record);

    std::atomic<bool> running { false }, done { false }, stopped { false }, failed { false };
    std::function<StimCapTestResult (uint32_t)> getTestResult;
    std::function<bool (uint32_t)> runModelTest;
    std::function<void (bool)> refreshAuditionModel;
    std::function<MorphingParameters<float>()> getMorphingParameters;
    std::function<WHModelParameters<float>&()> getModelParameters;
    std::function<float (int)> elapsedMs;
    std::function<bool (const TGStimCap_Test&)> addTest;
    std::atomic<std::uint32_t> fitQuality { 0 };
    std::uint32_t frTestId = 21;
    std::atomic<bool> keepGoing { false };
    float biasGeneMin = -0.95f;
    float bGeneMin = 0.5f;
    WHModelA<float> model;
    std::vector<std::unique_ptr<ProfilerSlot>> slots;
    std::atomic<std::size_t> slotsBuilt { 0 };
    std::vector<LevelRow> levelCurve;
    std::atomic<float> progress { 0.0f };
    std::array<SelectedRecord, 4> selected;
    float levelA = -3, levelB = -13;
    std::uint32_t renderLength = 4096;
    StimCapTestResult workingResult;
    float sampleRate = 0;
    std::atomic<float> requestedRate { 0.0f };
    std::atomic<std::uint32_t> finishedSteps { 0 };
    FitValues values;
    StimCapAnalyser analyser;
    std::vector<float> testWaveA, testWaveB;
    GASolution<float> genes, bestGenes;
    GASolver<float> solver;
    float bestCost = -1;
    std::uint64_t searchSeed = 0;
    bool hasSeed = false;
    bool levelCalibrationFailed = false;
    std::string failure;
};

// The engine's profiler factory (TGEngineParts::makeProfiler): an engine
// calls it on its first fit, so engines that only list, load or write
// clones never build the fitting models.
std::unique_ptr<ITGProfiler> makeFittingProfiler();
} // namespace kvtTG
