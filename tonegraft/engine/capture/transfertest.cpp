/*
 * Plays a planned series of levels through a device or model and turns the answers into a transfer
 * curve. In real time, process() takes each step through settling and measuring: onWindowFull()
 * judges a window, storeStep() files it, and nextStep() starts the following level or fades the
 * tone out. Offline, renderStimulus() and analyseResponse() walk the same plan with one window a
 * step and no agreement check. Both paths share the current step and the window counters, so one
 * run at a time can use them. finalAnalysis() comes last, as it replaces the per-step pairs with
 * the mirrored curve.
 */
#include "tonegraft/engine/capture/transfertest.h"

#include "tonegraft/engine/analysis/fittingkernels.h"
#include "tonegraft/engine/capture/freqresponsetest.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
constexpr float kTolerance[4] = { 2.0f, 3.0f, 6.0f, 12.0f };
// Steps at or below this are silence, measured once.
constexpr float kSilentStepDb = -999.0f;
// Steps at or below this neither feed nor trip the noise-gate check: the
// device's own noise would make any rise look like a gate opening.
constexpr float kGateFloorDb = -100.0f;

void zeroSpectrum (StimCapSpectrum& s) noexcept
{
    for (auto* v : { &s.magnitude, &s.normalisedMagnitude, &s.magnitudeDb, &s.normalisedMagnitudeDb, &s.frequency, &s.samples,
                     &s.real, &s.imaginary, &s.phase })
        std::fill (v->begin(), v->end(), 0.0f);
}
} // namespace

StimCap_NLTF::StimCap_NLTF() = default;

// Empties the plan, so setPlan() has to follow it. The analyser is initialised before
// agreement.size(), which is given the analyser's spectrum. The settle is a fifth of a second:
// 8820 samples at 44100 Hz.
bool StimCap_NLTF::prepare (double rate)
{
    sampleRate = float (rate);
    oscillator.prepare (sampleRate);
    plan.clear();
    analyser.sampleRate = sampleRate;
    analyser.initialise (windowSize, windowType);
    agreement.size (analyser.spectrum);
    settleCount = latencyCount = 0;
    progress = 0.0f;
    settleTarget = uint32_t (0.2 * rate);
    return true;
}

void StimCap_NLTF::reset()
{
    runState.store (stimCapStateIdle, std::memory_order_release);
    inputGain = 1.0f;
    plan.clear();
    stepCount = 0;
    stepNumber = 1;
    stepData = StimCapStepData {};
    previousValid = false;
    noiseGate = false;
    analysisRequest.store (false, std::memory_order_release);
    progress = 0.0f;
}

void StimCap_NLTF::arm()
{
    runState.store (stimCapStateSettling, std::memory_order_release);
    settleCount = 0;
    latencyCount = 0;
}

void StimCap_NLTF::sizeStepData()
{
    const auto n = size_t (stepCount);
    stepData.flag = 1;
    stepData.steps.assign (n, StimCapStep {});
    // In place when the sizes are already right, so a restart from the
    // audio thread (command 0 or 1) allocates nothing.
    if (stepData.spectra.size() != n)
        stepData.spectra.resize (n);
    // Once each slot has the analyser's vector sizes, storeStep() can copy a spectrum into it on
    // the audio thread without allocating.
    for (auto& s : stepData.spectra)
    {
        if (s.magnitude.size() != analyser.spectrum.magnitude.size() || s.samples.size() != analyser.spectrum.samples.size())
            s = analyser.spectrum;
        zeroSpectrum (s);
    }
    stepData.transfer.assign (n, StimCapTransferPoint {});
    stepData.statistics.assign (n, StimCapStepStats {});
    stepData.quality = 0;
    stepData.kneeIndex = 0;
    stepData.kneeLevel = 0.0f;
}

void StimCap_NLTF::startOfTest()
{
    progress = 0.0f;
    stepCount = plan.size();
    if (plan.empty())
    {
        runState.store (stimCapStateIdle, std::memory_order_release);
        return;
    }
    stepNumber = 1;
    oscillator.reset();
    startStep (0);
    retryCount = maxRetryCount = 0;
    settleCount = 0;
    settleTarget = uint32_t (0.2 * sampleRate);
    sizeStepData();
    previousValid = false;
    noiseGate = false;
    analysisRequest.store (false, std::memory_order_release);
    windowCount = 0;
    latencyCount = 0;
    // Taken over at the start of a run, so a latencySamples set later has no effect until the next
    // start. A negative latency counts as 0.
    latencyTarget = uint32_t (std::max<int32_t> (latencySamples, 0));
    runState.store (stimCapStateSettling, std::memory_order_release);
}

bool StimCap_NLTF::beginTest()
{
    startOfTest();
    return ! plan.empty();
}

// With duplicate ids the first step wins. Results already filed for other steps survive as long as
// the step count is unchanged. An unknown id returns false and changes nothing.
bool StimCap_NLTF::startTest (uint32_t testId)
{
    for (size_t i = 0; i < plan.size(); ++i)
        if (plan[i].testId == testId)
        {
            stepCount = plan.size();
            if (stepData.steps.size() != stepCount)
                sizeStepData();
            stepNumber = uint32_t (i + 1);
            startStep (uint32_t (i));
            settleCount = 0;
            settleTarget = uint32_t (0.2 * sampleRate);
            windowCount = 0;
            return true;
        }
    return false;
}

void StimCap_NLTF::startStep (uint32_t index)
{
    // The unit may arm a component whose plan it has just emptied: the
    // last step then plays on and ends the run.
    if (index < plan.size())
        current = plan[index];
    const bool tone = current.frequency > 0.0f;
    oscillator.levelDb = tone ? current.level : -1000000.0f;
    oscillator.mode = current.alternateWaveform ? 6 : 0;
    if (tone)
    {
        float centre = current.frequency;
        // Moving the tone to the centre of an analysis bin gives a whole number of cycles per
        // window, so the magnitude read at that bin is the tone's. At 44100 Hz a bin is about
        // 10.77 Hz wide, so 1000 Hz becomes bin 93 at about 1001.3 Hz.
        current.bin = nearestBin (current.frequency, windowSize, sampleRate, &centre);
        current.snappedFrequency = centre;
        oscillator.frequency = centre;
    }
    else
        current.snappedFrequency = 0.0f;
    current.amplitude = current.level < -9999.9f ? 0.0f : std::pow (10.0f, current.level / 20.0f);
    // Reset first, then the settings: the tone fades in over 2205 samples
    // inside the 0.2 s settle.
    oscillator.restart();
    stepStats = StimCapStepStats {};
    stepStats.bin = current.bin;
    stepStats.snappedFrequency = current.snappedFrequency;
    stepStats.level = current.level;
    // Every step needs two windows of its own that agree: the last window
    // of the step before says nothing about this level.
    agreement.restart (retryCount);
}

// Each new level waits the full latency and settle again, because the device is still returning
// the previous level when the step changes.
void StimCap_NLTF::restartWindow()
{
    windowCount = 0;
    settleCount = 0;
    latencyCount = 0;
    runState.store (stimCapStateSettling, std::memory_order_release);
}

void StimCap_NLTF::setStatus (CloningBlock& block) const
{
    const int32_t state = runState.load (std::memory_order_acquire);
    // The gate code takes the place of the running code alone: a finished run still answers 31 and
    // an idle one 68.
    if (state == stimCapStateFinished)
        block.status = stimCapTestFinished;
    else if (state == stimCapStateIdle)
        block.status = stimCapIdle;
    else
        block.status = noiseGate ? stimCapNoiseGate : stimCapRunning;
}

bool StimCap_NLTF::process (CloningBlock& block)
{
    if (block.command == 0 || block.command == 1)
        startOfTest();
    else if (block.command == 3 || block.command == 18)
        runState.store (stimCapStateIdle, std::memory_order_release);

    const uint32_t n = block.sampleCount;
    float* out = block.deviceOutput;
    const float* in = block.deviceReturn;
    for (uint32_t i = 0; i < n; ++i)
    {
        const int32_t state = runState.load (std::memory_order_relaxed);
        if (state == stimCapStateIdle || state == stimCapStateFinished)
        {
            if (out != nullptr)
                out[i] = 0.0f;
            continue;
        }
        const float d = (in != nullptr ? in[i] : 0.0f) * inputGain;
        const float o = oscillator.processSample() * outputGain;
        if (out != nullptr)
            out[i] = o;
        if (state == stimCapStateSettling)
        {
            // The latency is counted before the settle, and one more sample makes the switch. With
            // a latency of 256 and a settle of 8820, the 9077th sample switches and the 9078th is
            // the first one recorded.
            if (latencyCount < latencyTarget)
                ++latencyCount;
            else if (settleCount < settleTarget)
                ++settleCount;
            else
                runState.store (stimCapStateMeasuring, std::memory_order_relaxed);
        }
        else if (state == stimCapStateMeasuring)
        {
            if (windowCount < windowSize)
            {
                analyser.push (d);
                ++windowCount;
                continue;
            }
            // A window is judged on the sample after its last. If it was refused, that sample
            // opens the next window; if the step moved on, the state is settling again and the
            // sample is dropped.
            onWindowFull();
            if (runState.load (std::memory_order_relaxed) == stimCapStateMeasuring)
            {
                analyser.push (d);
                windowCount = 1;
            }
        }
        else if (state == stimCapStateFinishing && oscillator.tone.levelNow() < 1e-9f)
        {
            // Raised before the state is published, so a thread that sees the run finished also
            // finds the request.
            analysisRequest.store (true, std::memory_order_release);
            runState.store (stimCapStateFinished, std::memory_order_release);
        }
    }
    setStatus (block);
    return true;
}

void StimCap_NLTF::onWindowFull()
{
    analyser.analyse();
    const auto& s = analyser.spectrum;
    const uint32_t b = current.bin;
    if (! agreement.judge (s, b, kTolerance, current.level > kSilentStepDb, retryCount, stepStats))
    {
        windowCount = 0;
        return;
    }
    storeStep (b);
    nextStep();
}

void StimCap_NLTF::storeStep (uint32_t b)
{
    analyser.harmonics (b);
    const auto& s = analyser.spectrum;
    const float output = b < s.magnitude.size() ? s.magnitude[b] : 0.0f;
    const size_t index = stepNumber - 1;
    if (index < stepData.steps.size())
    {
        stepData.transfer[index] = StimCapTransferPoint { 0, current.amplitude, output };
        stepData.steps[index] = current;
        stepData.spectra[index] = s;
        stepData.statistics[index] = stepStats;
    }
    maxRetryCount = std::max (maxRetryCount, retryCount);

    // Multiplied out, so a previous output of 0 still compares.
    const float a1 = current.amplitude;
    // True when the output grew by more than three times the input's ratio. From 0.01 to 0.02 in,
    // an output going from 0.001 to 0.01 compares 0.00006 with 0.0001 and trips it; an output of
    // 0.002 would not. The previous step kept here is above -100 dB and this one must be louder,
    // so a step below that floor cannot trip it. The flag stays set until the next start or
    // reset().
    if (previousValid && previousAmplitude < a1 && a1 * 3.0f * previousOutput < output * previousAmplitude)
        noiseGate = true;
    if (current.level > kGateFloorDb)
    {
        previousAmplitude = a1;
        previousOutput = output;
        previousValid = true;
    }
}

void StimCap_NLTF::nextStep()
{
    if (stepNumber >= stepCount || stepNumber >= plan.size())
    {
        stepData.quality = stimCapQualityFromRetries (maxRetryCount);
        progress = 1.0f;
        // A fade to silence, not a reset: a reset would cut the tone at
        // once, a step into the device that a real amplifier answers with a
        // click.
        oscillator.levelDb = -999999.9f;
        oscillator.applySettings();
        runState.store (stimCapStateFinishing, std::memory_order_release);
        return;
    }
    // Five steps add 0.25 at each change, which brings the figure to 1 as the last step begins.
    progress += stepCount > 1 ? 1.0f / float (stepCount - 1) : 1.0f;
    ++stepNumber;
    startStep (stepNumber - 1);
    settleTarget = uint32_t (0.2 * sampleRate);
    restartWindow();
}

bool StimCap_NLTF::renderStimulus (float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = oscillator.processSample() * outputGain;
    return true;
}

bool StimCap_NLTF::analyseResponse (const float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (runState.load (std::memory_order_relaxed) == stimCapStateFinishing || stepNumber > stepCount)
            break;
        if (settleCount < settleTarget)
        {
            ++settleCount;
            continue;
        }
        analyser.push (samples[i]);
        if (++windowCount < windowSize)
            continue;
        analyser.analyse();
        const uint32_t b = current.bin;
        analyser.harmonics (b);
        const auto& s = analyser.spectrum;
        const size_t index = stepNumber - 1;
        if (index < stepData.steps.size())
        {
            stepData.steps[index] = current;
            stepData.spectra[index] = s;
            stepData.transfer[index] = StimCapTransferPoint { 0, current.amplitude, b < s.magnitude.size() ? s.magnitude[b] : 0.0f };
        }
        windowCount = 0;
        if (stepNumber >= stepCount || stepNumber >= plan.size())
        {
            // A model is played offline to be measured: its outputs keep
            // their level, which normalising would take away.
            finalAnalysis (false);
            runState.store (stimCapStateFinishing, std::memory_order_release);
            break;
        }
        ++stepNumber;
        // The rest of this block still answers the old level. The new step's settle uses it up,
        // provided it is no longer than settleTarget.
        startStep (stepNumber - 1);
        settleCount = 0;
    }
    return true;
}

// Expects one pair per step and leaves 2n - 1, so it runs once per measurement: a second call
// would mirror the mirrored curve.
void StimCap_NLTF::finalAnalysis (bool normalise)
{
    auto& pairs = stepData.transfer;
    float largest = 0.0f;
    for (const auto& p : pairs)
        largest = std::max (largest, p.outputMagnitude);
    // The threshold follows the scale the pairs keep, so both forms pick the same step. When every
    // output is 0 nothing passes it and the knee fields stay as they were.
    float knee = 0.8f;
    if (! normalise)
        knee *= largest > 0.0f ? largest : 1.0f;
    else if (largest > 0.0f)
        for (auto& p : pairs)
            p.outputMagnitude /= largest;

    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].outputMagnitude > knee)
        {
            // Outputs 0.2, 0.5, 0.9 and 1.0 pass at the third, so the knee is index 3, the fourth;
            // the last index is the limit. It counts in the pairs before mirroring and lies n - 1
            // further on in the finished curve.
            const size_t knee = std::min (i + 1, pairs.size() - 1);
            stepData.kneeIndex = uint32_t (knee);
            const float a = pairs[knee].inputAmplitude;
            stepData.kneeLevel = a > 0.0f ? 20.0f * std::log10 (a) : -10000.0f;
            break;
        }

    if (pairs.empty())
        return;
    std::vector<StimCapTransferPoint> odd;
    odd.reserve (2 * pairs.size() - 1);
    // Stops before pair 0 so that the first point appears once. Pairs (0, 0), (0.1, 0.2) and (1,
    // 0.8) give the inputs -1, -0.1, 0, 0.1, 1: five points, rising if the plan rose.
    for (size_t i = pairs.size() - 1; i >= 1; --i)
        odd.push_back ({ pairs[i].reserved, -pairs[i].inputAmplitude, -pairs[i].outputMagnitude });
    odd.insert (odd.end(), pairs.begin(), pairs.end());
    pairs = std::move (odd);
}
} // namespace kvtTG
