#include "tonegraft/engine/fitting/tgprofiler.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kvtTG
{
std::unique_ptr<ITGProfiler> makeFittingProfiler()
{
    return std::make_unique<TGProfiler_mkI>();
}

TGProfiler_mkI::TGProfiler_mkI() = default;

TGProfiler_mkI::~TGProfiler_mkI()
{
    // The engine joins its fitting thread before it lets the profiler go;
    // a stop here only makes sure a search of a caller that did not is told.
    stop();
}

bool TGProfiler_mkI::prepare (double rate)
{
    keepGoing.store (false, std::memory_order_release);
    requestedRate.store (float (rate), std::memory_order_release);
    // The fitting thread owns the model while a fit runs; the next fit
    // prepares it at the new rate instead.
    if (running.load (std::memory_order_acquire))
        return true;
    sampleRate = float (rate);
    model.prepare (sampleRate, true);
    model.enableOverride = true;
    model.modelRevision = revision;
    return true;
}

void TGProfiler_mkI::reset()
{
    if (! running.load (std::memory_order_acquire))
        model.reset();
}

void TGProfiler_mkI::setReference (uint32_t testId, float)
{
    frTestId = testId;
}

void TGProfiler_mkI::beginRun()
{
    progress.store (0.0f);
    finishedSteps.store (0);
    done.store (false);
    stopped.store (false);
    failed.store (false);
    solver.clearStop();
    keepGoing.store (true, std::memory_order_release);
    running.store (true, std::memory_order_release);
}

void TGProfiler_mkI::abandonRun()
{
    keepGoing.store (false, std::memory_order_release);
    running.store (false, std::memory_order_release);
}

void TGProfiler_mkI::stop()
{
    keepGoing.store (false, std::memory_order_release);
    // The search checks its own flag inside every generation, so a stop
    // does not wait for the run in flight to converge.
    solver.requestStop();
}

void TGProfiler_mkI::poll (CloningBlock& block)
{
    if (block.guitarInput != nullptr)
        std::fill_n (block.guitarInput, block.sampleCount, 0.0f);
    if (block.deviceOutput != nullptr)
        std::fill_n (block.deviceOutput, block.sampleCount, 0.0f);
    if (done.load (std::memory_order_acquire))
        block.status = engineStatus::fitDone;
    else if (failed.load (std::memory_order_acquire))
        block.status = engineStatus::fitRefused;
    else if (running.load (std::memory_order_acquire))
        block.status = engineStatus::fitRunning;
    else if (stopped.exchange (false, std::memory_order_acq_rel))
        block.status = engineStatus::fitStopped;
    else
        block.status = engineStatus::idle;
    block.progress.store (progress.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

void TGProfiler_mkI::countStep()
{
    const auto n = finishedSteps.fetch_add (1, std::memory_order_acq_rel) + 1;
    progress.store (float (n) / float (totalSteps), std::memory_order_relaxed);
}

void TGProfiler_mkI::restartClock()
{
    if (elapsedMs)
        elapsedMs (1);
}

void TGProfiler_mkI::endStopped()
{
    running.store (false, std::memory_order_release);
    stopped.store (true, std::memory_order_release);
    done.store (false, std::memory_order_release);
    progress.store (0.0f);
    finishedSteps.store (0);
}

void TGProfiler_mkI::endFailed (const char* text)
{
    failure = text;
    keepGoing.store (false, std::memory_order_release);
    done.store (false, std::memory_order_release);
    failed.store (true, std::memory_order_release);
    running.store (false, std::memory_order_release);
}

bool TGProfiler_mkI::stopCheck()
{
    return ! keepGoing.load (std::memory_order_acquire);
}

void TGProfiler_mkI::publish()
{
    writeModelValues (model.params);
    auto& target = getModelParameters();
    target = model.params;
    target.preDistFIRDirty = true;
    target.postDistFIRDirty = true;
}

void TGProfiler_mkI::publishAndRefresh()
{
    publish();
    refreshAuditionModel (false);
}

void TGProfiler_mkI::run()
{
    try
    {
        runStages();
    }
    catch (const std::exception& e)
    {
        // A configuration error of the search or an exhausted resource ends
        // the fit as an unsuccessful clone, never the program.
        endFailed (e.what());
    }
}

namespace
{
// The fitting model's parameter set at the start of every fit: the default
// set with the stages' switches, and the tanh curve (no hard clip) whose
// two parameters the search fits.
void resetForFitting (WHModelParameters<float>& p)
{
    const auto tone = p.toneSettings;
    p = WHModelParameters<float> {};
    p.toneSettings = tone;
    p.distortionSettings.hardClipMix = 0.0f;
    p.distortionSettings.antiAliased = true;
    p.antiderivativeEnabled = true;
    p.oversamplingEnabled = false;
    p.toneStackEnabled = false;
    p.cabFlag = false;
    p.preDistEnabled = true;
    p.distortionEnabled = true;
    p.postFIREnabled = true;
    p.postFIRMode = 0;
    p.biasSettings.biasDepth = 5.0f;
}
} // namespace

void TGProfiler_mkI::runStages()
{
    // 1, 2: a fresh parameter set, with the match tone the wizard set.
    fitQuality.store (0);
    if (const float rate = requestedRate.load (std::memory_order_acquire); rate != sampleRate)
    {
        sampleRate = rate;
        model.prepare (sampleRate, true);
        model.enableOverride = true;
    }
    model.modelRevision = revision;
    failure.clear();
    levelCalibrationFailed = false;
    values = FitValues {};
    bGeneMin = 0.5f;
    resetForFitting (model.params);
    values.dynBiasOn = true;
    {
        const auto& audition = getModelParameters();
        model.params.toneSettings = audition.toneSettings;
        model.params.keepCabInPostFIR = audition.keepCabInPostFIR;
        model.params.hasMinusCabFIR = audition.hasMinusCabFIR;
    }
    publish();
    if (stopCheck())
        return endStopped();

    // 4, 5: the linear responses, then the working levels.
    linearStage();
    if (stopCheck())
        return endStopped();
    if (! transferCurveStage())
        return endFailed ("The capture holds no nonlinear transfer steps.");
    publish();
    if (stopCheck())
        return endStopped();

    // 6: the distortion's two parameters.
 prepareCopies();    const bool searched = runGeneticSearch();
    restartClock();
    if (stopCheck())
        return endStopped();
    if (! searched)
        return endFailed (failure.empty() ? "The genetic search failed." : failure.c_str());

    // 7: the output gain undoes the pre filter's gain at the working tone.
    outputGainStage();
    publishAndRefresh();

    // 8, 9: the level-dependent bias.
    const float biasBefore = values.bias;
    values.searchedB = values.b;
    distortionShapeStage();
    levelMeasurement();
    restartClock();
    if (stopCheck())
        return endStopped();
    levelMapStage (biasBefore);
    publishAndRefresh();

    // 10
    if (! values.cleanDevice)
    {
        dynamicBiasSweep();
        restartClock();
        if (stopCheck())
            return endStopped();
    }

    // 11
    model.params.toneStackEnabled = true;
    publishAndRefresh();

    // 12, 13: the post filter from the device's wide-band capture.
    matchTestPreparation();
    model.params.postFIRMode = 5;
    // The wide-band model run leaves the tone stack out: the estimate
    // divides its response at the match tone out explicitly.
    model.params.toneStackEnabled = false;
    values.dynBiasOn = true;
    model.params.oversamplingEnabled = true;
    model.params.distortionEnabled = true;
    model.params.preDistEnabled = true;
    model.params.postFIREnabled = false;
    values.useEqMatch = false;
    publishAndRefresh();
    postFilterEstimate();
    model.params.toneStackEnabled = true;
    model.params.oversamplingEnabled = true;
    model.params.postFIREnabled = true;
    values.useEqMatch = true;
    model.params.valueV10 = 123;
    publishAndRefresh();

    // 14
    countStep();
    restartClock();
    if (stopCheck())
        return endStopped();

    // 15: the level of the plain post filter.
    model.params.postDistFIRDirty = true;
    values.useEqMatch = false;
    values.levelCorrection1 = 1.0f;
    publishAndRefresh();
    levelCalibration (1);
    publishAndRefresh();
    countStep();
    restartClock();
    if (stopCheck())
        return endStopped();

    // 16: the level of the EQ-match filter.
    model.params.postDistFIRDirty = true;
    values.useEqMatch = true;
    values.levelCorrection2 = 1.0f;
    publishAndRefresh();
    levelCalibration (2);
    publishAndRefresh();
    if (stopCheck())
        return endStopped();

    // 17, 18
    fitQuality.store (qualityCheck());
    publishAndRefresh();
    refreshAuditionModel (false);
    done.store (true, std::memory_order_release);
    running.store (false, std::memory_order_release);
}
} // namespace kvtTG
