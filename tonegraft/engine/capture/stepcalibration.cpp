#include "tonegraft/engine/capture/stepcalibration.h"

#include "clones/cubicspline.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
StimCap_StepCal::StimCap_StepCal()
{
    analyser.sampleRate = sampleRate;
    analyser.initialise (windowSize, windowType);
}

bool StimCap_StepCal::prepare (double newRate)
{
    sampleRate = static_cast<float> (newRate);
    oscillator.prepare (sampleRate);
    oscillator.mode = static_cast<int> (noiseMode);
    plan.clear();
    analyser.sampleRate = sampleRate;
    analyser.initialise (windowSize, windowType);
    settleCount = latencyCount = 0;
    settleTarget = static_cast<uint32_t> (std::lround (0.2 * newRate));
    progress = 0.0f;
    runState.store (stimCapStateIdle, std::memory_order_release);
    return true;
}

void StimCap_StepCal::reset()
{
    resetInputGain();
    plan.clear();
    stepData = StimCapStepData();
    progress = 0.0f;
    runState.store (stimCapStateIdle, std::memory_order_release);
}

void StimCap_StepCal::arm()
{
    settleCount = 0;
    latencyCount = 0;
    runState.store (stimCapStateSettling, std::memory_order_release);
}

void StimCap_StepCal::startStep (const StimCapStep& step, Oscillator<float>::LevelChange change)
{
    current = step;
    current.amplitude = step.level >= -9999.9f ? std::pow (10.0f, step.level / 20.0f) : 0.0f;
    // Noise has no frequency: no tone, bin 1.
    current.snappedFrequency = 0.0f;
    current.bin = 1;
    oscillator.mode = static_cast<int> (step.harmonics);
    oscillator.levelDb = step.level;
    oscillator.frequency = 1000.0f;
    if (change == Oscillator<float>::LevelChange::immediate)
        oscillator.restart();
    else
        oscillator.applySettings (Oscillator<float>::LevelChange::fade);
    stepStats = StimCapStepStats();
    stepStats.bin = current.bin;
    stepStats.snappedFrequency = current.snappedFrequency;
    stepStats.level = current.level;
    retryCount = 0;
}

void StimCap_StepCal::sizeStepData()
{
    // Sized when the plan is set up, so the audio thread copies each window
    // into storage that is already there. A restart by command 0 on the
    // audio thread finds the sizes right and only overwrites: copying a
    // spectrum into one of the same size allocates nothing.
    const size_t n = plan.size();
    stepData.flag = 1;
    stepData.quality = 0;
    stepData.kneeIndex = 0;
    stepData.kneeLevel = 0.0f;
    if (stepData.steps.size() != n || stepData.spectra.size() != n || stepData.transfer.size() != n
        || stepData.statistics.size() != n)
    {
        stepData.steps.assign (n, StimCapStep());
        stepData.spectra.assign (n, analyser.spectrum);
        stepData.transfer.assign (n, StimCapTransferPoint());
        stepData.statistics.assign (n, StimCapStepStats());
        return;
    }
    for (size_t i = 0; i < n; ++i)
    {
        stepData.steps[i] = StimCapStep();
        stepData.spectra[i] = analyser.spectrum;
        stepData.transfer[i] = StimCapTransferPoint();
        stepData.statistics[i] = StimCapStepStats();
    }
}

bool StimCap_StepCal::beginTest()
{
    progress = 0.0f;
    stepCount = plan.size();
    if (plan.empty())
    {
        runState.store (stimCapStateIdle, std::memory_order_release);
        return false;
    }
    stepNumber = 1;
    // The generators restart from their fixed seeds, then the first level is
    // applied: a reset after the settings would leave the stimulus silent.
    startStep (plan.front(), Oscillator<float>::LevelChange::immediate);
    retryCount = maxRetryCount = 0;
    settleCount = 0;
    settleTarget = static_cast<uint32_t> (std::lround (0.2 * sampleRate));
    sizeStepData();
    windowCount = 0;
    latencyCount = 0;
    latencyTarget = static_cast<uint32_t> (std::max (0, latencySamples));
    runState.store (stimCapStateSettling, std::memory_order_release);
    return true;
}

bool StimCap_StepCal::startTest (uint32_t testId)
{
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].testId == testId)
        {
            stepNumber = static_cast<uint32_t> (i + 1);
            startStep (plan[i], Oscillator<float>::LevelChange::fade);
            settleCount = 0;
            settleTarget = static_cast<uint32_t> (std::lround (0.2 * sampleRate));
            windowCount = 0;
            return true;
        }
    return false;
}

void StimCap_StepCal::storeWindow()
{
    analyser.analyse();
    analyser.harmonics (current.bin);
    const size_t index = stepNumber - 1;
    if (index < stepData.steps.size())
    {
        stepData.steps[index] = current;
        stepData.spectra[index] = analyser.spectrum;
        stepData.statistics[index] = stepStats;
    }
}

// False after the last step.
bool StimCap_StepCal::nextStep()
{
    if (stepNumber >= stepCount)
        return false;
    progress += plan.size() > 1 ? 1.0f / static_cast<float> (plan.size() - 1) : 1.0f;
    ++stepNumber;
    startStep (plan[stepNumber - 1], Oscillator<float>::LevelChange::fade);
    settleTarget = static_cast<uint32_t> (std::lround (0.2 * sampleRate));
    windowCount = settleCount = latencyCount = 0;
    return true;
}

void StimCap_StepCal::setStatus (CloningBlock& block) const
{
    switch (runState.load (std::memory_order_relaxed))
    {
        case stimCapStateFinished: block.status = stimCapTestFinished; break;
        case stimCapStateIdle: block.status = stimCapIdle; break;
        default: block.status = stimCapRunning; break;
    }
}

bool StimCap_StepCal::process (CloningBlock& block)
{
    if (block.command == 0 || block.command == 1)
        beginTest();
    else if (block.command == 3 || block.command == 18)
        runState.store (stimCapStateIdle, std::memory_order_release);

    int32_t state = runState.load (std::memory_order_relaxed);
    for (uint32_t i = 0; i < block.sampleCount; ++i)
    {
        const float d = block.deviceReturn != nullptr ? block.deviceReturn[i] * inputGain : 0.0f;
        float o = 0.0f;
        if (state == stimCapStateSettling || state == stimCapStateMeasuring)
            o = oscillator.processSample() * outputGain;
        if (block.deviceOutput != nullptr)
            block.deviceOutput[i] = o;

        if (state == stimCapStateSettling)
        {
            if (latencyCount < latencyTarget)
                ++latencyCount;
            else if (settleCount < settleTarget)
                ++settleCount;
            else
            {
                windowCount = 0;
                state = stimCapStateMeasuring;
            }
        }
        else if (state == stimCapStateMeasuring)
        {
            analyser.push (d);
            if (++windowCount >= windowSize)
            {
                storeWindow();
                maxRetryCount = std::max (maxRetryCount, retryCount);
                state = nextStep() ? stimCapStateSettling : stimCapStateFinished;
            }
        }
    }
    if (state == stimCapStateFinished)
        stepData.quality = 0;  // no window is ever measured twice
    runState.store (state, std::memory_order_release);
    setStatus (block);
    return true;
}

bool StimCap_StepCal::renderStimulus (float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = oscillator.processSample() * outputGain;
    return true;
}

bool StimCap_StepCal::analyseResponse (const float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (runState.load (std::memory_order_relaxed) == stimCapStateFinishing)
            break;
        if (settleCount < settleTarget)
        {
            ++settleCount;
            continue;
        }
        analyser.push (samples[i] * inputGain);
        if (++windowCount >= windowSize)
        {
            storeWindow();
            if (! nextStep())
                runState.store (stimCapStateFinishing, std::memory_order_release);
        }
    }
    return true;
}

//==============================================================================
float evaluateStepThreshold (const StimCapStepData& data)
{
    using namespace stepThreshold;
    const size_t n = std::min (data.steps.size(), data.spectra.size());

    // The device's own output with no input: steps that do not rise clearly
    // above it measure the device's noise, not its gain.
    double silence = 0.0;
    for (size_t i = 0; i < n; ++i)
        if (data.steps[i].level <= -999.0f)
            silence = std::max (silence, double (data.spectra[i].rms));

    std::vector<double> x, y;
    for (size_t i = 0; i < n; ++i)
    {
        const double level = data.steps[i].level;
        const double rms = data.spectra[i].rms;
        if (level <= -999.0 || ! std::isfinite (level) || ! (rms > 0.0) || ! std::isfinite (rms)
            || rms <= silence * aboveSilence)
            continue;
        if (! x.empty() && level <= x.back())
            continue;  // the ladder rises; anything else is not a point of the curve
        x.push_back (level);
        y.push_back (20.0 * std::log10 (rms));
    }
    if (x.size() < 3)
        return ceilingDb;

    CubicSpline<double> curve;
    curve.setBoundary (secondDerivative, 0.0, secondDerivative, 0.0);
    if (! curve.setPoints (x, y, cubic))
        return ceilingDb;

    // Only where the curve was measured: outside it the spline's quadratic
    // continuation can bend either way.
    const int from = std::max (static_cast<int> (searchFromDb), static_cast<int> (std::ceil (x.front())));
    const int to = std::min (static_cast<int> (ceilingDb), static_cast<int> (std::floor (x.back())));
    for (int k = from; k < to; ++k)
        if (curve.evaluate (k + 1.0) - curve.evaluate (k) < compressedRise)
            return static_cast<float> (k);
    return ceilingDb;
}
} // namespace kvtTG
