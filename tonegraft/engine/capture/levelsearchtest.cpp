#include "tonegraft/engine/capture/levelsearchtest.h"

#include "tonegraft/engine/analysis/fittingkernels.h"
#include "tonegraft/engine/analysis/stimcapanalyser.h"

#include <cmath>

namespace kvtTG
{
namespace
{
float fromDb (float db) noexcept
{
    return std::pow (10.0f, 0.05f * db);
}

// A target that is no level (the record default -3 is one) has no dB: it
// reads as silence rather than NaN.
float toDb (float gain) noexcept
{
    return gain > 0.0f ? 20.0f * std::log10 (gain) : -10000.0f;
}
} // namespace

bool StimCap_Level::prepare (double rate)
{
    sampleRate = float (rate);
    oscillator.prepare (sampleRate);
    plan.clear();
    levels = StimCapLevelData {};
    levels.further[0] = levels.further[1] = levels.further[2] = 0.0f;
    window.fill (0.0f);
    windowCount = 0;
    gain = 1.0f;
    settleTarget = uint32_t (0.2 * rate);
    settleCount = latencyCount = latencyTarget = 0;
    runState = stimCapStateIdle;
    return true;
}

void StimCap_Level::reset()
{
    plan.clear();
    levels.gain = 1.0f;
    levels.gainDb = 0.0f;
    levels.further[0] = levels.further[1] = levels.further[2] = 0.0f;
    levels.quality = 0;
}

void StimCap_Level::arm()
{
    runState = stimCapStateSettling;
    settleCount = 0;
    latencyCount = 0;
}

void StimCap_Level::startEntry (size_t index, uint32_t settle) noexcept
{
    entryNumber = uint32_t (index + 1);
    entry = plan[index];
    entry.amplitude = entry.level >= -9999.9f ? fromDb (entry.level) : 0.0f;
    if (entry.frequency > 0.0f)
        entry.bin = nearestBin (entry.frequency, 4096, sampleRate, &entry.snappedFrequency);
    oscillator.mode = 0;
    oscillator.levelDb = entry.level;
    oscillator.frequency = entry.snappedFrequency;
    oscillator.restart();

    settleCount = 0;
    settleTarget = settle;
    latencyCount = 0;
    levels.gain = entry.rmsTarget;
    levels.gainDb = toDb (entry.rmsTarget);
    levels.further[0] = levels.further[1] = levels.further[2] = 0.0f;
    windowCount = 0;
    gainDb = kStartGainDb;
    gain = fromDb (gainDb);
}

void StimCap_Level::startSearch (uint32_t settle) noexcept
{
    entryCount = plan.size();
    levels.quality = 0;
    latencyTarget = latencySamples > 0 ? uint32_t (latencySamples) : 0;
    startEntry (0, settle);
    runState = stimCapStateSettling;
}

bool StimCap_Level::beginTest()
{
    if (plan.empty())
    {
        runState = stimCapStateIdle;
        return false;
    }
    startSearch (4096);
    return true;
}

bool StimCap_Level::startTest (uint32_t testId)
{
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].testId == testId)
        {
            entryCount = plan.size();
            levels.quality = 0;
            startEntry (i, uint32_t (0.2 * double (sampleRate)));
            return true;
        }
    return false;
}

bool StimCap_Level::nextEntry() noexcept
{
    if (entryNumber < plan.size())
    {
        startEntry (entryNumber, uint32_t (0.2 * double (sampleRate)));
        runState = stimCapStateSettling;
        return true;
    }
    runState = stimCapStateFinishing;
    return false;
}

bool StimCap_Level::judgeWindow() noexcept
{
    const WindowStats stats = StimCapAnalyser::windowStats (window.data(), kWindow);
    windowCount = 0;
    const bool reached = entry.mode == 0 ? stats.rms >= entry.rmsTarget
                                         : (stats.smallest < entry.lowerBound || stats.largest > entry.upperBound);
    if (reached)
        return true;

    const uint32_t flag = levels.stats.flag;
    levels.stats = stats;
    levels.stats.flag = flag;
    levels.gain = gain;
    levels.gainDb = toDb (gain);
    // The ceiling is where a device stops being one that can be measured:
    // the search ends there with what it reached, marked bad.
    if (gainDb + kGainStepDb > kGainCeilingDb)
    {
        levels.quality = 4;
        return true;
    }
    gainDb += kGainStepDb;
    gain = fromDb (gainDb);
    return false;
}

bool StimCap_Level::process (CloningBlock& block)
{
    if (block.command == 0 || block.command == 1)
    {
        if (plan.empty())
            runState = stimCapStateIdle;
        else
            startSearch (uint32_t (0.2 * double (sampleRate)));
    }
    else if (block.command == 3 || block.command == 18)
        runState = stimCapStateIdle;

    const uint32_t n = block.sampleCount;
    float* out = block.deviceOutput;
    const float* in = block.deviceReturn;
    for (uint32_t i = 0; i < n; ++i)
    {
        const bool playing = runState == stimCapStateSettling || runState == stimCapStateMeasuring;
        const float o = playing ? oscillator.processSample() : 0.0f;
        if (runState == stimCapStateSettling)
        {
            if (latencyCount < latencyTarget)
                ++latencyCount;
            else if (settleCount < settleTarget)
                ++settleCount;
            else
                runState = stimCapStateMeasuring;
        }
        if (runState == stimCapStateMeasuring)
        {
            if (windowCount == kWindow && judgeWindow())
                nextEntry();
            if (runState == stimCapStateMeasuring)
                window[windowCount++] = (in != nullptr ? in[i] : 0.0f) * inputGain * gain;
        }
        if (out != nullptr)
            out[i] = o;
    }

    block.status = runState == stimCapStateFinishing ? stimCapTestFinished
                 : runState == stimCapStateIdle      ? stimCapIdle
                                                     : stimCapRunning;
    return true;
}

bool StimCap_Level::renderStimulus (float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = oscillator.processSample();
    return true;
}

bool StimCap_Level::analyseResponse (const float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    runState = stimCapStateSettling;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (settleCount < settleTarget)
        {
            ++settleCount;
            continue;
        }
        if (windowCount == kWindow && judgeWindow())
        {
            nextEntry();
            return true;
        }
        window[windowCount++] = samples[i] * inputGain * gain;
    }
    return true;
}
} // namespace kvtTG
