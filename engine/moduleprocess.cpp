#include "engine/module.h"

#include "circuits/framework/denormal.h"
#include "circuits/framework/qualitymode.h"
#include "engine/circuitnetworknode.h"
#include "engine/paramthread.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
// The buffers the circuits run on at their rate get this much room beyond
// the block (the halving carry may write one pair more).
constexpr int kWorkSlack = 8;
constexpr int kWorkBufferStart = 8500;

// What a module takes in: the engine holds its input to +24 dBFS and the
// output level goes to +32 dB, so nothing a player sends comes near this;
// a module before it that makes a huge sample would otherwise push the
// circuits' states past what they come back from (a filter's to infinity,
// an amplifier's loop past its bound).
constexpr float kModuleInputBound = 1000.0f;

// A loop latched at its rail plays this much or more (-12 dBFS) on one side
// of zero, or alternating every sample, for this long: no note does.
constexpr float kRailLevel = 0.25f;
constexpr double kRailSeconds = 1.5;

void holdToBound (float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float v = x[i];
        x[i] = v > kModuleInputBound ? kModuleInputBound : (v < -kModuleInputBound ? -kModuleInputBound : v);
    }
}

// The engine's processing lock, when there is an engine.
juce::CriticalSection* processingLockOf (jcEngineModuleServices* engine)
{
    return engine != nullptr ? &engine->getProcessingLock() : nullptr;
}
} // namespace

// Prepare and reset -----------------------------------------------------------------

void jcModule::prepare (bool, bool updateModels, bool resetCircuits, bool rebuildOrder)
{
    // A module made off the chains is seen by no block, and the load making
    // it holds the edit lock: without the processing lock here, the modules
    // of one load analyse at the same time.
    const jScopedBusyCount busy (engine);
    const qv::ScopedOptionalLock lock (processingLockOf (isOffChain() ? nullptr : engine));

    if (rebuildOrder)
        orderDirty = true;

    const float hostRate = getSampleRate();
    tailRate = hostRate;
    tailSamplesLeft = -1;
    resampleMode = 0;
    if (moduleResamplingAllowed)
    {
        if (resamplePreference == 1 && (getQualityModeIgnoreSR() || hostRate < 88000.0f))
            resampleMode = 1;
        else if (resamplePreference == 2 && hostRate > 23000.0f)
            resampleMode = 2;
    }

    double rate = hostRate;
    if (resampleMode == 1)
        rate *= 2.0;
    else if (resampleMode == 2)
        rate *= 0.5;

    qv::prepareNetwork (circuits, rate, updateModels, resetCircuits);
    railLimit = std::max<int64_t> (1, static_cast<int64_t> (kRailSeconds * (rate > 0.0 ? rate : 48000.0)));

    // The order is rebuilt here, under the locks, rather than at the start
    // of the next block: the rebuild allocates, and the audio thread must not.
    if (orderDirty)
        rebuildCircuitOrder();
}

void jcModule::resetConverters() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        carriedSample[c] = 0.0f;
        heldSample[c] = 0.0f;
        carryFlag[c] = true;
        offsetFlag[c] = false;
    }
}

void jcModule::armEnableFade() noexcept
{
    fadeA = { true, 0.0f };
    fadeB = { true, 0.0f };
}

void jcModule::reset()
{
    const jScopedBusyCount busy (engine);
    const qv::ScopedOptionalLock lock (processingLockOf (isOffChain() ? nullptr : engine));

    prepare (true, true, true, false);

    resetConverters();
    armEnableFade();
    // The circuits start again: a loop that ran away may play again.
    loopRanAway.store (false);
    loopResetPending.store (false);
    recoveryPending.store (false);
    railRun = nyquistRun = 0;

    inputLevel = 0.0f;
    outputLevel = 0.0f;
    tailSamplesLeft = -1;
    silenceThreshold = 3.0269694e-6f;
    const float rate = getSampleRate();
    releaseCoefficient = rate > 0.0f ? static_cast<float> (std::pow (0.5, 10.0 / rate)) : 0.0f;

    // The view shows the reset values once the message thread gets to it.
    repaintGUI();

    for (auto& buffer : doublingBuffers)
        buffer.ensureSize (kWorkBufferStart);
    for (auto& buffer : halvingBuffers)
        buffer.ensureSize (kWorkBufferStart);
    // The circuits' own filter states start again with the converters'.
    for (auto& state : halvingFilter.state)
        state.reset();
    for (auto& state : doublingFilter.state)
        state.reset();
    halvingFilterMono.state[0].reset();
    doublingFilterMono.state[0].reset();
}

// Levels and rate conversion ---------------------------------------------------------

void jcModule::measureLevel (const float* left, const float* right, int count, int channels, float& level)
{
    const float c = releaseCoefficient;
    for (int i = 0; i < count; ++i)
    {
        float a = std::abs (left[i]);
        if (channels != 1)
            a = std::max (std::abs (right[i]), a);
        if (a > level)
            level = a;
        else
            level = (1.0f - c) * a + c * level;
        // Flushed rather than rounded through 0.1: that rounding stalls the
        // release near 2.6e-5, above the silence threshold, so a module that
        // had played once would never stop.
        if (level < 1.0e-30f)
            level = 0.0f;
    }
}

void jcModule::halveRate (const float* in, int inCount, float* out, int outCount, int channel)
{
    float& h = carriedSample[channel];
    bool& f = carryFlag[channel];

    if (! f)
    {
        for (int k = 0; k < outCount; ++k)
            out[k] = (in[2 * k] + in[2 * k + 1]) * 0.5f;
        if (inCount % 2 != 0)
        {
            h = in[inCount - 1];
            f = true;
        }
        return;
    }

    if (outCount < 1 || inCount < 1)
        return;
    out[0] = (in[0] + h) * 0.5f;
    if (inCount % 2 == 0)
    {
        for (int k = 1; k < outCount; ++k)
            out[k] = (in[2 * k - 1] + in[2 * k]) * 0.5f;
        h = in[inCount - 1];
    }
    else
    {
        // One pair more than the half length; the caller's buffer has room.
        for (int k = 1; k <= outCount && 2 * k < inCount; ++k)
            out[k] = (in[2 * k - 1] + in[2 * k]) * 0.5f;
        f = false;
    }
}

void jcModule::doubleRate (const float* in, int inCount, float* out, int outCount, int channel)
{
    if (inCount < 1)
        return;
    const int pairs = std::min (inCount, outCount / 2);
    for (int k = 0; k < pairs; ++k)
        out[2 * k] = out[2 * k + 1] = in[k];
    // An odd output length repeats the last sample once more.
    for (int k = 2 * pairs; k < outCount; ++k)
        out[k] = in[inCount - 1];
    heldSample[channel] = in[inCount - 1];
}

void jcModule::filterChannels (bool halving, float* channels[2], int count, int channelCount) noexcept
{
    if (channelCount == 1)
    {
        (halving ? halvingFilterMono : doublingFilterMono).processFloat (count, channels[0], 0);
        return;
    }
    auto& filter = halving ? halvingFilter : doublingFilter;
    filter.processFloat (count, channels[0], 0);
    filter.processFloat (count, channels[1], 1);
}

void jcModule::convertInputRate (float* channels[2], int& count, int channelCount)
{
    if (resampleMode == 1)
    {
        const int m = 2 * count;
        for (int c = 0; c < channelCount; ++c)
        {
            doublingBuffers[c].ensureSize (m + kWorkSlack);
            doubleRate (channels[c], count, doublingBuffers[c].getData(), m, c);
            channels[c] = doublingBuffers[c].getData();
        }
        filterChannels (false, channels, m, channelCount);
        count = m;
    }
    else if (resampleMode == 2)
    {
        const int m = count / 2;
        filterChannels (true, channels, count, channelCount);
        for (int c = 0; c < channelCount; ++c)
        {
            halvingBuffers[c].ensureSize (m + kWorkSlack);
            halveRate (channels[c], count, halvingBuffers[c].getData(), m, c);
            channels[c] = halvingBuffers[c].getData();
        }
        count = m;
    }
}

void jcModule::convertOutputRate (float* circuitChannels[2], int circuitCount, float* hostChannels[2], int hostCount,
                                  int channelCount)
{
    if (resampleMode == 1)
    {
        filterChannels (true, circuitChannels, circuitCount, channelCount);
        for (int c = 0; c < channelCount; ++c)
            halveRate (circuitChannels[c], circuitCount, hostChannels[c], hostCount, c);
    }
    else if (resampleMode == 2)
    {
        for (int c = 0; c < channelCount; ++c)
            doubleRate (circuitChannels[c], circuitCount, hostChannels[c], hostCount, c);
        filterChannels (false, hostChannels, hostCount, channelCount);
    }
}

// The block --------------------------------------------------------------------------

void jcModule::applyTempo()
{
    const float tempo = engine != nullptr ? engine->getHostTempo() : lastTempo;
    if (tempo == lastTempo)
        return;
    for (auto& circuit : circuits)
        if (circuit->usesTempo && circuit->moduleParameterChanged ("TEMPO", static_cast<double> (tempo)))
            entriesDirty = true;
    lastTempo = tempo;
}

void jcModule::silence (channelbuffers* main, int channels) noexcept
{
    main->channel[0].fill (0.0f);
    if (channels != 1)
        main->channel[1].fill (0.0f);
}

template <bool stereo>
void jcModule::runOrder (int m) noexcept
{
    const int n = static_cast<int> (order.size());
    for (int s = 0; s < m; ++s)
        for (int i = n - 1; i >= 0; --i)
        {
            const auto& entry = stereo ? slots[i].stereo : slots[i].mono;
            entry.function (entry.object);
        }
}

void jcModule::process (channelbuffers* main, channelbuffers* second, channelbuffers* third,
                        channelbuffers* fourth, channelbuffers* fifth, int count, int channels, bool freeRunning)
{
    if (orderDirty)
        rebuildCircuitOrder();
    if (broken)
        return;
    const int n = static_cast<int> (order.size());
    if (n == 0 || main == nullptr || count <= 0)
        return;
    channels = channels == 1 ? 1 : 2;
    samplesPlayed.store (samplesPlayed.load (std::memory_order_relaxed) + count, std::memory_order_relaxed);
    // A block longer than the buffers it names would be read past their end.
    if (main->channel[0].getSize() < count || (channels == 2 && main->channel[1].getSize() < count))
        return;
    // A loop that ran away would play its bound, a constant full-scale DC,
    // for good: the module stays silent until its state starts again.
    if (loopRanAway.load (std::memory_order_relaxed) || recoveryPending.load (std::memory_order_relaxed))
    {
        silence (main, channels);
        return;
    }

    if (tempoNeeded)
        applyTempo();
    if (entriesDirty)
    {
        entriesDirty = false;
        if (orderDirty)
            rebuildCircuitOrder();
        else
            for (int i = 0; i < slotCount; ++i)
                cacheProcessEntry (i);
    }

    float* hostChannels[2] = { main->channel[0].getData(), channels == 2 ? main->channel[1].getData() : nullptr };
    for (int c = 0; c < channels; ++c)
        holdToBound (hostChannels[c], count);

    measureLevel (hostChannels[0], hostChannels[1], count, channels, inputLevel);

    const bool quiet = silenceThreshold > inputLevel && silenceThreshold > outputLevel;
    if (! quiet)
        tailSamplesLeft = -1;
    if (! wakeFlag && ! freeRunning && second == nullptr && quiet)
    {
        // The level follower's release alone would stop a long delay before
        // its echo comes back: a circuit's tail keeps the module running.
        if (tailSamplesLeft < 0)
            tailSamplesLeft = longestTailSamples();
        if (tailSamplesLeft == 0)
        {
            silence (main, channels);
            return;
        }
        tailSamplesLeft = std::max<int64_t> (0, tailSamplesLeft - count);
    }

    if (trailingInputs > 1)
        resampleMode = 0;

    float* circuitChannels[2] = { hostChannels[0], hostChannels[1] };
    int m = count;
    convertInputRate (circuitChannels, m, channels);

    if (trailingInputs >= 1)
        order[static_cast<size_t> (n - 1)]->setBlockBuffers (circuitChannels[0], circuitChannels[1]);
    // A secondary input or output the caller gave no buffer gets none: the
    // input then reads silence and the output's samples go nowhere, rather
    // than running on from a cursor an earlier block (or a test) left.
    channelbuffers* secondary[4] = { second, third, fourth, fifth };
    for (int k = 1; k <= 4 && trailingInputs > k; ++k)
    {
        auto* buffers = secondary[k - 1];
        order[static_cast<size_t> (n - 1 - k)]->setBlockBuffers (
            buffers != nullptr ? buffers->channel[0].getData() : nullptr,
            buffers != nullptr && channels == 2 ? buffers->channel[1].getData() : nullptr);
    }
    if (leadingOutputs >= 1)
        order[0]->setBlockBuffers (circuitChannels[0], circuitChannels[1]);
    if (leadingOutputs >= 2)
        order[1]->setBlockBuffers (second != nullptr ? second->channel[0].getData() : nullptr,
                                   second != nullptr && channels == 2 ? second->channel[1].getData() : nullptr);

    if (channels == 1)
        runOrder<false> (m);
    else
        runOrder<true> (m);

    // A feedback loop that reaches its bound is running away: whatever it
    // made of this block is silenced, and so is the module from now on, so
    // its loops need no bound within the block (held after every sample it
    // cost 2 to 8 % of an amplifier's time). What could overflow within the
    // block stays in this module's own circuits, which a reset starts again.
    if (! loopTaps.empty()
        && (qv::boundLoopTaps (loopTaps.data(), loopTaps.size()) || outputLatched (circuitChannels[0], m)))
    {
        loopRanAway.store (true);
        loopNoticePending.store (true);
        silence (main, channels);
        return;
    }

    convertOutputRate (circuitChannels, m, hostChannels, count, channels);

    measureLevel (hostChannels[0], hostChannels[1], count, channels, outputLevel);

    if (wakeFlag)
    {
        wakeFlag = false;
        if (second == nullptr && silenceThreshold > inputLevel && silenceThreshold > outputLevel
            && tailSamplesLeft <= 0)
            silence (main, channels);
    }

    bool finite = true;
    for (int c = 0; c < channels; ++c)
    {
        float* x = hostChannels[c];
        for (int s = 0; s < count; ++s)
        {
            finite &= std::abs (x[s]) <= FLT_MAX;
            x[s] = qv::antiDenormal (x[s]);
        }
    }
    // What is no number would stay in every module after this one, and in
    // this one's own filters for good: the block is silenced and the
    // circuits start again.
    if (! finite)
    {
        recoveryPending.store (true);
        silence (main, channels);
        if (auto* thread = engine != nullptr ? engine->getParamThread() : nullptr)
            thread->wake();
    }
}

void jcModule::recoverIfDue()
{
    if (! recoveryPending.load())
        return;
    const int64_t now = samplesPlayed.load (std::memory_order_relaxed);
    if (now < recoveryDue)
        return;
    const float rate = getSampleRate();
    const int64_t second = static_cast<int64_t> (rate > 0.0f ? rate : 48000.0f);
    // Ten seconds of playing since the last one, and the waits start again.
    if (lastRecovery < 0 || now - lastRecovery > 10 * second)
        recoveryWait = second;
    else
        recoveryWait = std::min (2 * recoveryWait, 8 * second);
    lastRecovery = now;
    recoveryDue = now + recoveryWait;
    reset();
}

bool jcModule::outputLatched (const float* x, int count) noexcept
{
    if (x == nullptr || count <= 0)
        return false;
    // One pass of the block: its smallest magnitude, whether all of it lies
    // on one side of zero, and whether every sample has the sign opposite
    // to the one before (across the block's start too).
    float smallest = std::abs (x[0]);
    bool allPositive = x[0] > 0.0f, allNegative = x[0] < 0.0f;
    bool alternating = (x[0] > 0.0f) != lastOutputPositive;
    for (int i = 1; i < count; ++i)
    {
        smallest = std::min (smallest, std::abs (x[i]));
        allPositive &= x[i] > 0.0f;
        allNegative &= x[i] < 0.0f;
        alternating &= (x[i] > 0.0f) != (x[i - 1] > 0.0f);
    }
    const bool large = smallest >= kRailLevel;
    const bool continues = (x[0] > 0.0f) == lastOutputPositive;
    lastOutputPositive = x[count - 1] > 0.0f;
    railRun = large && (allPositive || allNegative) ? (continues ? railRun : 0) + count : 0;
    nyquistRun = large && alternating ? nyquistRun + count : 0;
    return railRun >= railLimit || nyquistRun >= railLimit;
}

int64_t jcModule::longestTailSamples() const noexcept
{
    double seconds = 0.0;
    for (const auto* circuit : order)
    {
        const double t = circuit->getTailSeconds();
        if (t > seconds)
            seconds = t;
    }
    const double samples = seconds * static_cast<double> (tailRate);
    if (! (samples >= 1.0))
        return 0;
    return samples < 9.0e18 ? static_cast<int64_t> (samples) : int64_t (9000000000000000000);
}

int jcModule::getLatencySamples()
{
    if (broken || order.empty())
        return 0;
    // The order runs from the output back to the inputs, so a circuit's
    // sources come after it: walked from the end, each circuit's path is the
    // longest of its sources' plus its own. A source not reached yet closes
    // a loop, which the order reads one sample late and which adds nothing.
    std::vector<int> path (order.size(), -1);
    for (size_t k = order.size(); k-- > 0;)
    {
        int longest = 0;
        for (int pin = 0; pin < qv::kPinsPerSide; ++pin)
        {
            II_circuit* source = nullptr;
            juce::String pinName;
            if (! order[k]->getInputSource (pin, source, pinName) || source == nullptr)
                continue;
            const auto at = std::find (order.begin(), order.end(), source);
            if (at != order.end())
                longest = std::max (longest, path[static_cast<size_t> (at - order.begin())]);
        }
        path[k] = longest + std::max (0, order[k]->getLatencySamples());
    }
    // The circuits run at twice or half the host's rate when the module
    // resamples.
    const double samples = static_cast<double> (path.front());
    const double host = resampleMode == 1 ? samples * 0.5 : resampleMode == 2 ? samples * 2.0 : samples;
    return static_cast<int> (std::lround (host));
}

bool jcModule::applyEnableFade (channelbuffers* buffers, int count, int channels, bool first)
{
    if (! fadeA.active && ! fadeB.active)
        return false;
    auto& fade = first ? fadeA : fadeB;
    if (! fade.active || buffers == nullptr)
        return false;

    const float rate = getSampleRate();
    const float step = rate > 0.0f ? 1000.0f / (rate * 100.0f) : 1.0f;
    float* left = buffers->channel[0].getData();
    float* right = channels == 2 ? buffers->channel[1].getData() : nullptr;
    const int n = std::min (count, buffers->channel[0].getSize());

    for (int k = 0; k < n; ++k)
    {
        fade.position += step;
        if (fade.position >= 1.0f)
        {
            fade.active = false;
            break;
        }
        left[k] *= fade.position;
        if (right != nullptr && k < buffers->channel[1].getSize())
            right[k] *= fade.position;
    }
    return true;
}
