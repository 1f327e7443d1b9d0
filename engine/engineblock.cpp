#include "engine/engine.h"

#include "circuits/framework/circuit.h"
#include "circuits/framework/helperwait.h"
#include "profiling/frequencymatcher.h"
#include "engine/audioprocessor.h"
#include "engine/module.h"
#include "engine/paramthread.h"

#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif
#include <cmath>

namespace
{
// How long the audio thread tries for the processing lock before it gives
// the block up as silence. Holders without the busy counter (parameter
// writes switching tables and filters) keep it for microseconds.
constexpr double kProcessingLockPatienceSeconds = 0.001;

// Brings a set to want channels (the mono/stereo rule between modules).
void matchChannels (channelbuffers& set, int want, int count) noexcept
{
    if (want == 1 && set.channels == 2)
    {
        float* l = set.channel[0].getData();
        const float* r = set.channel[1].getData();
        for (int i = 0; i < count; ++i)
            l[i] = (l[i] + r[i]) * 0.5f;
    }
    else if (want == 2 && set.channels == 1)
    {
        std::copy_n (set.channel[0].getData(), count, set.channel[1].getData());
    }
    set.channels = want;
}

// Copies channel 0, and channel 1 when the source is stereo; the target takes
// the source's count.
void copySet (const channelbuffers& from, channelbuffers& to, int count) noexcept
{
    std::copy_n (from.channel[0].getData(), count, to.channel[0].getData());
    if (from.channels == 2)
        std::copy_n (from.channel[1].getData(), count, to.channel[1].getData());
    to.channels = from.channels;
}

float peakOf (const float* x, int n) noexcept
{
    float p = 0.0f;
    for (int i = 0; i < n; ++i)
        p = std::max (p, std::abs (x[i]));
    return p;
}

// A gain ramp over the channels present: per sample while it glides, a
// plain factor once it has settled, nothing at unity.
void applyGain (linearramp& ramp, float* left, float* right, int n, int channels) noexcept
{
    if (channels <= 0)
        return;
    int i = 0;
    for (; i < n && ramp.step != 0.0f; ++i)
    {
        const float g = ramp.advance();
        left[i] *= g;
        if (channels >= 2)
            right[i] *= g;
    }
    const float g = ramp.current;
    if (i >= n || g == 1.0f)
        return;
    for (int j = i; j < n; ++j)
        left[j] *= g;
    if (channels >= 2)
        for (int j = i; j < n; ++j)
            right[j] *= g;
}

// The largest magnitude of the channels present.
float blockPeak (const float* left, const float* right, int n, int channels) noexcept
{
    float p = channels >= 1 ? peakOf (left, n) : 0.0f;
    if (channels >= 2)
        p = std::max (p, peakOf (right, n));
    return p;
}
} // namespace

// Block entry ---------------------------------------------------------------------------

namespace
{
// The CPU-load ticks: only ratios of them are used, so the processor's
// time-stamp counter serves (a few cycles, where the system clock costs a
// call).
juce::uint64 cpuTicks() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return static_cast<juce::uint64> (__rdtsc());
#else
    return static_cast<juce::uint64> (juce::Time::getHighResolutionTicks());
#endif
}
} // namespace

bool jcEngine::tryEnterProcessing() noexcept
{
    if (processingLock.tryEnter())
        return true;
    const auto start = juce::Time::getHighResolutionTicks();
    const auto patience = juce::Time::secondsToHighResolutionTicks (kProcessingLockPatienceSeconds);
    while (juce::Time::getHighResolutionTicks() - start < patience)
        if (processingLock.tryEnter())
            return true;
    return false;
}

void jcEngine::processBlock (const float* const* in, float* const* out, int count)
{
    audioThreadId.store (juce::Thread::getCurrentThreadId());

    const auto startTicks = cpuTicks();
    if (previousStartTicks != 0)
    {
        const double period = static_cast<double> (startTicks - previousStartTicks);
        const double busy = static_cast<double> (previousEndTicks - previousStartTicks);
        if (period > 0.0 && busy > 0.0)
        {
            const int at = cpuLoadWrite.load (std::memory_order_relaxed);
            cpuLoad[static_cast<size_t> (at % kCpuLoadCapacity)].store (static_cast<float> (busy / period), std::memory_order_relaxed);
            cpuLoadWrite.store (at + 1, std::memory_order_release);
        }
    }
    previousStartTicks = startTicks;

    if (count <= 0)
    {
        previousEndTicks = cpuTicks();
        return;
    }

    auto silenceOutput = [&] {
        for (int c = 0; c < 2; ++c)
            if (out[c] != nullptr)
                std::fill_n (out[c], count, 0.0f);
    };

    // An editor changing the busy counter holds the block lock for a moment;
    // this block is then silent, as the edit's blocks will be.
    const juce::ScopedTryLock block (blockLock);
    if (! block.isLocked() || busyCounter.load() > 0 || ! tryEnterProcessing())
    {
        silenceOutput();
        // The audition sample plays on through busy blocks.
        playAudition (out[0], out[1], count);
        previousEndTicks = cpuTicks();
        return;
    }

    // The block is processed in the host's own channel memory when the host
    // hands the same buffers in and out (hosts do); otherwise, and for a
    // channel the host lacks, in the engine's buffers. Those grow here only
    // when a host sends a block larger than any before it (prepare sizes
    // them for 2048 samples).
    int channels = 0;
    for (int c = 0; c < 2; ++c)
    {
        inputBuffers[c].ensureSize (count);
        blockIo[c] = inputBuffers[c].getData();
        if (in[c] == nullptr)
            continue;
        channels = c + 1;
        if (in[c] == out[c])
            blockIo[c] = out[c];
        else
            std::copy_n (in[c], count, blockIo[c]);
    }
    // Non-finite input never reaches a filter's memory; the same pass finds
    // the block's input peak.
    bool held = false;
    const float inputPeak = channels >= 1 ? qv::cleanInput (blockIo[0], blockIo[1], count, channels, held) : 0.0f;
    if (held)
        inputHeldPending.store (true);

    {
        // The C programs of every chain wait for their blocks within one
        // allowance of this block.
        const float rate = sampleRate.load();
        const qv::helperwaitblock waits (rate > 0.0f ? count / static_cast<double> (rate) : 0.0,
                                         offlineRendering.load() || fasterThanRealTime.load());
        processChains (count, channels, inputPeak);
    }
    playAudition (blockIo[0], channels == 2 ? blockIo[1] : nullptr, channels >= 1 ? count : 0);

    for (int c = 0; c < channels; ++c)
        if (out[c] != nullptr && out[c] != blockIo[c])
            std::copy_n (blockIo[c], count, out[c]);
    for (int c = channels; c < 2; ++c)
        if (out[c] != nullptr && in[c] == nullptr)
            std::fill_n (out[c], count, 0.0f);

    processingLock.exit();
    previousEndTicks = cpuTicks();
}

void jcEngine::playAudition (float* left, float* right, int count) noexcept
{
    // A swap under way this very moment makes the block skip the sample.
    const juce::SpinLock::ScopedTryLockType swap (auditionLock);
    if (! swap.isLocked() || auditionPlayer == nullptr)
        return;
    auto& p = *auditionPlayer;
    if (p.position >= p.sample.getSize() || count <= 0 || (left == nullptr && right == nullptr))
    {
        // Freed by the next edit or setting write, never here.
        if (retiredAudition == nullptr)
            retiredAudition = std::move (auditionPlayer);
        return;
    }
    const float gain = auditionGain.load (std::memory_order_relaxed);
    const int n = std::min (count, p.sample.getSize() - p.position);
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float v = p.sample[p.position + i] * gain;
        if (left != nullptr)
            peak = std::max (peak, std::abs (left[i] += v));
        if (right != nullptr)
            peak = std::max (peak, std::abs (right[i] += v));
    }
    p.position += n;
    // Added after the limiter, so the sum of a limited block and the sample
    // meets the ceiling in a limiter of its own, by its gain; what stays
    // under it is left as it is.
    if (left != nullptr)
        auditionLimiter.process (left, right, n, right != nullptr ? 2 : 1, qv::kOutputCeiling, peak, 1.0f);
    else
        auditionLimiter.process (right, nullptr, n, 1, qv::kOutputCeiling, peak, 1.0f);
}

void jcEngine::ensureBufferSizes (int count)
{
    if (count <= bufferCapacity)
        return;
    bufferCapacity = count;
    for (int c = 0; c < 2; ++c)
    {
        chainBBuffers.channel[c].ensureSize (count);
        branchSourceBuffers.channel[c].ensureSize (count);
        enableFadeDry.channel[c].ensureSize (count);
        chainInputBuffers.channel[c].ensureSize (count);
        for (auto& b : branchBuffers)
            b.channel[c].ensureSize (count);
    }
}

// The chain process -------------------------------------------------------------------------

void jcEngine::processChains (int count, int channels, float inputPeak)
{
    float* L = blockIo[0];
    float* R = blockIo[1];
    const bool capturing = captureModule != nullptr;

    if (count != lastBlockSize)
    {
        lastBlockSize = count;
        float d = 1.0f;
        int steps = count / 64 + 1;
        for (; steps >= 4; steps -= 4)
            d *= 0.96059601f;
        for (; steps > 0; --steps)
            d *= 0.99f;
        levelDecay = d;
    }

    if (channels >= 2 && monoize)
        for (int i = 0; i < count; ++i)
            L[i] = R[i] = (L[i] + R[i]) * 0.5f;

    if (inputLearnSamples > 0 && ! capturing)
    {
        inputLearnPeak = std::max (inputLearnPeak, blockPeak (L, R, count, channels));
        if (inputLearnPeak > 1e-5f)
        {
            // The ramp follows at once; the setting itself is written by the
            // parameter thread (the tree allocates and locks).
            inputAdjustDb = static_cast<float> (
                std::min (0.9 * inputAdjustDb + (-0.8656 * std::log (static_cast<double> (inputLearnPeak))), 32.0));
            inputGain.setTarget (decibelsToGain (inputAdjustDb), sampleRate.load());
            learnedAdjustPending.store (true);
        }
        inputLearnSamples = std::max (0, inputLearnSamples - count);
    }

    {
        // The meters read the peak before the gain; after a monoize it has to
        // be found again.
        const float peak = monoize && channels >= 2 ? blockPeak (L, R, count, channels) : inputPeak;
        applyGain (inputGain, L, R, count, channels);
        const float g = inputGain.current;
        converterLevel = 0.9f * converterLevel + 0.1f * peak;
        inputLevelUnsmoothed = g * peak;
        inputLevel = 0.9f * inputLevel + 0.1f * g * peak;
    }

    mainBuffers.channel[0].setView (L, count);
    mainBuffers.channel[1].setView (R, count);
    mainBuffers.channels = channels;
    chainBBuffers.channels = channels;
    branchSourceBuffers.channels = 0;
    for (auto& b : branchBuffers)
        b.channels = 0;
    chainInputBuffers.channels = 0;
    ensureBufferSizes (count);

    // The tuner hears the input after its gain; a capture hears nothing else.
    if (! capturing)
        detectPitch (mainBuffers.channel[0].getData(), mainBuffers.channel[1].getData(), count, mainBuffers.channels);

    bool skipToOutput = routingMode == 1 && ! capturing;

    if (! skipToOutput)
    {
        if (gate.enabled && mainBuffers.channels >= 1 && routingMode != 3 && ! capturing)
            for (int c = 0; c < mainBuffers.channels; ++c)
                gate.process (mainBuffers.channel[c].getData(), count, c);

        if (! capturing)
            processInputProfile (mainBuffers.channel[0].getData(), mainBuffers.channel[1].getData(), count,
                                 mainBuffers.channels);
        if (routingMode == 3 && ! capturing)
        {
            for (int c = 0; c < std::min (mainBuffers.channels, 2); ++c)
            {
                float* x = mainBuffers.channel[c].getData();
                const float gain = auditionGain.load (std::memory_order_relaxed);
                for (int i = 0; i < count; ++i)
                    x[i] *= gain;
            }
            skipToOutput = true;
        }
    }

    if (! skipToOutput)
    {
        if (hasChainInputModule)
        {
            chainInputBuffers.channels = mainBuffers.channels;
            float* a = chainInputBuffers.channel[0].getData();
            float* b = chainInputBuffers.channel[1].getData();
            if (mainBuffers.channels == 1)
            {
                std::copy_n (L, count, a);
                std::copy_n (L, count, b);
            }
            else if (mainBuffers.channels == 2)
            {
                for (int i = 0; i < count; ++i)
                    a[i] = (L[i] + R[i]) * 0.5f;
                std::copy_n (a, count, b);
            }
        }

        if (! activeModules[1].empty())
        {
            chainBBuffers.channels = mainBuffers.channels;
            if (mainBuffers.channels >= 1)
                std::copy_n (L, count, chainBBuffers.channel[0].getData());
            if (mainBuffers.channels > 1)
                std::copy_n (R, count, chainBBuffers.channel[1].getData());
        }

        const bool outputProfileOn = isOutputProfileOn();
        runChain (0, mainBuffers, count, channels, outputProfileOn);
        runChain (1, chainBBuffers, count, channels, outputProfileOn);
        mixChains (count, capturing ? captureChain() : -1);

        // What a module produced that is not a number stops here, before the
        // output stages' filter memories.
        for (int c = 0; c < std::min (mainBuffers.channels, 2); ++c)
            qv::scrubNonFinite (mainBuffers.channel[c].getData(), count);

        if (! capturing)
        {
            processOutputProfile (L, R, count, mainBuffers.channels);
            if (outputFilters.enabled)
                outputFilters.process (L, R, count, mainBuffers.channels);
            if (mainBuffers.channels >= 1)
                compressor.processBlock (L, R, count, mainBuffers.channels);
            if (reverbEnabled && globalReverb != nullptr)
            {
                if (mainBuffers.channels == 1 && channels == 1)
                    globalReverb->processBlockMono (L, count, reverbMix);
                else if (mainBuffers.channels >= 1)
                {
                    if (mainBuffers.channels == 1)
                    {
                        std::copy_n (L, count, R);
                        mainBuffers.channels = 2;
                    }
                    globalReverb->processBlockStereo (L, R, count, reverbMix);
                }
            }
        }
    }

    if (mainBuffers.channels == 1 && channels == 2)
        std::copy_n (L, count, R);

    if (outputLearnSamples > 0 && ! capturing)
    {
        outputLearnPeak = std::max (outputLearnPeak, blockPeak (L, R, count, channels));
        if (outputLearnPeak > 1e-5f)
        {
            outputAdjustDb = static_cast<float> (std::min (
                0.9 * outputAdjustDb - (0.8656 * std::log (static_cast<double> (outputLearnPeak)) + 0.3), 32.0));
            outputGain.setTarget (decibelsToGain (outputAdjustDb), sampleRate.load());
            learnedAdjustPending.store (true);
        }
        outputLearnSamples = std::max (0, outputLearnSamples - count);
    }
    if ((learnedAdjustPending.load() || inputHeldPending.load()) && paramThread != nullptr)
        paramThread->wake();

    applyGain (outputGain, L, R, count, channels);

    // No constant level leaves the engine; a capture's own measuring signal
    // is the one thing sent as it stands. It passes the limiter too:
    // whatever it sends at or under the ceiling is left to the bit, and the
    // output gain before it cannot take it past.
    const float peak = outputStage.process (L, R, count, channels, levelDecay, capturing);
    outputLevel = 0.9f * outputLevel + 0.1f * peak;

    if (routingMode == 2 && ! capturing)
    {
        std::fill_n (L, count, 0.0f);
        std::fill_n (R, count, 0.0f);
    }
}

void jcEngine::runChain (int chain, channelbuffers& own, int count, int channels, bool outputProfileOn)
{
    channelbuffers* current = &own;
    const float rate = sampleRate.load();
    const float fadeStep = rate > 0.0f ? static_cast<float> (1.0 / (qv::kBypassFadeSeconds * rate)) : 1.0f;
    for (auto* module : activeModules[static_cast<size_t> (chain)])
    {
        const bool isCapture = module == captureModule;
        const bool on = (module->isActive (outputProfileOn) && captureModule == nullptr) || isCapture;
        const int kind = module->getRawModuleKind();
        // Only a module in the line fades; a split or a merger, and a module
        // met for the first time, switch at once.
        float& share = module->enableShare;
        if (share < 0.0f || (kind != 0 && kind != 1) || isCapture || captureModule != nullptr)
            share = on ? 1.0f : 0.0f;
        const bool fading = on ? share < 1.0f : share > 0.0f;
        if (! on && ! fading)
            continue;

        int want = module->getNumChannels() == 2 ? 2 : 1;
        if (channels == 1)
            want = 1;

        if (kind == 0 || kind == 1)
        {
            matchChannels (*current, want, count);
            if (fading)
                copySet (*current, enableFadeDry, count);
            module->process (current, kind == 1 ? &chainInputBuffers : nullptr, nullptr, nullptr, nullptr, count, want,
                             false);
            if (fading)
                share = crossfadeEnable (*current, enableFadeDry, count, share, on ? fadeStep : -fadeStep);
        }
        else if (kind == 2)
        {
            copySet (*current, branchSourceBuffers, count);
            copySet (branchSourceBuffers, branchBuffers[0], count);
            matchChannels (branchBuffers[0], want, count);
            module->process (&branchBuffers[0], nullptr, nullptr, nullptr, nullptr, count, want, false);
            current = &branchBuffers[0];
        }
        else if (kind >= 3 && kind <= 6)
        {
            auto& branch = branchBuffers[kind - 2];
            copySet (branchSourceBuffers, branch, count);
            matchChannels (branch, want, count);
            module->process (&branch, nullptr, nullptr, nullptr, nullptr, count, want, false);
            current = &branch;
        }
        else if (kind == 7)
        {
            const int s = channels == 1 ? 1 : 2;
            const int inputs = module->getTrailingInputs();
            for (int i = 0; i < 5; ++i)
            {
                auto& branch = branchBuffers[i];
                if (i + 1 <= inputs)
                {
                    if (branch.channels == 0)
                    {
                        // A branch no split fed carries silence into the merger.
                        std::fill_n (branch.channel[0].getData(), count, 0.0f);
                        std::fill_n (branch.channel[1].getData(), count, 0.0f);
                        branch.channels = s;
                    }
                    matchChannels (branch, s, count);
                }
                branch.channels = s;
            }
            module->process (&branchBuffers[0], &branchBuffers[1], &branchBuffers[2], &branchBuffers[3],
                             &branchBuffers[4], count, s, false);
            std::copy_n (branchBuffers[0].channel[0].getData(), count, own.channel[0].getData());
            if (branchBuffers[0].channels > 1)
                std::copy_n (branchBuffers[0].channel[1].getData(), count, own.channel[1].getData());
            own.channels = branchBuffers[0].channels;
            current = &own;
        }
    }
    // A chain that ends inside a split plays what its last branch made.
    if (current != &own && current->channels > 0)
        copySet (*current, own, count);
}

float jcEngine::crossfadeEnable (channelbuffers& wet, const channelbuffers& dry, int count, float share, float step) noexcept
{
    const int channels = std::min (wet.channels, 2);
    float s = share;
    for (int c = 0; c < channels; ++c)
    {
        float* y = wet.channel[c].getData();
        const float* x = dry.channel[std::min (c, std::max (dry.channels, 1) - 1)].getData();
        s = share;
        for (int i = 0; i < count; ++i)
        {
            s = std::clamp (s + step, 0.0f, 1.0f);
            y[i] = x[i] + s * (y[i] - x[i]);
        }
    }
    if (channels == 0)
        s = std::clamp (share + step * static_cast<float> (count), 0.0f, 1.0f);
    return s;
}

int jcEngine::captureChain() const noexcept
{
    for (int chain = 0; chain < 2; ++chain)
        for (auto* module : activeModules[static_cast<size_t> (chain)])
            if (module == captureModule)
                return chain;
    return 2;
}

void jcEngine::mixChains (int count, int onlyChain)
{
    auto& A = mainBuffers;
    auto& B = chainBBuffers;
    // During a capture only the capture's own chain plays: the other one
    // holds nothing but a copy of the input, which would reach the output
    // beside what the capture sends.
    const bool emptyA = activeModules[0].empty() || (onlyChain >= 0 && onlyChain != 0);
    const bool emptyB = activeModules[1].empty() || (onlyChain >= 0 && onlyChain != 1);

    if (emptyA && ! emptyB)
    {
        A.channels = B.channels;
        const int n = std::min ({ count, A.channel[0].getSize(), B.channel[0].getSize() });
        if (B.channels >= 1)
            std::copy_n (B.channel[0].getData(), n, A.channel[0].getData());
        if (B.channels > 1)
            std::copy_n (B.channel[1].getData(), n, A.channel[1].getData());
        return;
    }
    if (emptyB || A.channels == 0)
        return;

    const bool panned = std::abs (static_cast<double> (chainPan[0]) - 0.5) > 0.01
                        || std::abs (static_cast<double> (chainPan[1]) - 0.5) > 0.01;
    if (panned)
    {
        std::copy_n (B.channel[0].getData(), count, B.channel[1].getData());
        B.channels = 2;
        std::copy_n (A.channel[0].getData(), count, A.channel[1].getData());
        A.channels = 2;
    }
    else if (A.channels == 2 && B.channels == 1)
    {
        std::copy_n (B.channel[0].getData(), count, B.channel[1].getData());
        B.channels = 2;
    }
    else if (A.channels == 1 && B.channels == 2)
    {
        std::copy_n (A.channel[0].getData(), count, A.channel[1].getData());
        A.channels = 2;
    }

    if (A.channels == 2)
        chainDelay[0].processStereo (A.channel[0].getData(), A.channel[1].getData(), count);
    else
        chainDelay[0].processMono (A.channel[0].getData(), count);
    if (B.channels == 2)
        chainDelay[1].processStereo (B.channel[0].getData(), B.channel[1].getData(), count);
    else
        chainDelay[1].processMono (B.channel[0].getData(), count);

    for (int v = 0; v < A.channels; ++v)
    {
        float* a = A.channel[v].getData();
        float* b = B.channel[v].getData();
        const float ga = panGain[0][v] * chainWeight[0];
        const float gb = static_cast<float> (static_cast<double> (chainWeight[1]) * (chainBInvert ? -1.0 : 1.0)
                                             * static_cast<double> (panGain[1][v]));
        for (int i = 0; i < count; ++i)
        {
            a[i] *= ga;
            b[i] *= gb;
            a[i] += b[i];
        }
    }
}

// Prepare and release -------------------------------------------------------------------------

bool jcEngine::prepare()
{
    EditScope scope (*this);
    const double r = sampleRate.load();

    {
        const juce::SpinLock::ScopedLockType swap (auditionLock);
        retiredAudition.reset();
        auditionPlayer.reset();
        auditionLimiter.prepare (r);
    }

    prepareTuner (r);

    gate.reset();
    outputStage.prepare (r);
    {
        const auto stored = readSetting ("noisegate", 0.02);
        gate.setAmount (static_cast<float> (static_cast<double> (stored)), r);
    }

    // The players move to the new rate (nothing to move to without one).
    if (r > 0.0)
    {
        outputMatcher->rebuildPlayer (r);
        inputMatcher->rebuildPlayer (r);
    }

    // Modules re-analyse at the (possibly new) rate.
    for (auto& l : subChains)
        for (auto* m : l)
            m->reset();

    inputBuffers[0].ensureSize (2048);
    inputBuffers[1].ensureSize (2048);
    ensureBufferSizes (5000);

    inputGain.jump();
    outputGain.jump();

    profileFilters.design (r, profileBands);

    {
        double hz[7], db[7];
        const double defaultsHz[7] = { 25, 180, 300, 600, 1000, 4000, 19000 };
        for (int i = 0; i < 7; ++i)
        {
            hz[i] = static_cast<double> (readSetting ("outputfilter_" + juce::String (i) + "_hz", defaultsHz[i]));
            db[i] = (i == 0 || i == 6) ? 0.0
                                       : static_cast<double> (readSetting ("outputfilter_" + juce::String (i) + "_db", 0.0));
        }
        outputFilters.design (r, hz, db);
        outputFilters.enabled = static_cast<int> (readSetting ("outputfilter_enable", 0)) == 1;
    }

    {
        auto setting = [this] (const char* name, double fallback) {
            return static_cast<float> (static_cast<double> (readSetting (name, fallback)));
        };
        compressor.prepare (static_cast<float> (r), static_cast<double> (readSetting ("compression_enable", 0)) == 1.0,
                            setting ("compression_threshold", 0.08), setting ("compression_gain_db", 4.0),
                            setting ("compression_amount", 0.0), setting ("compression_bass_hz", 85.0),
                            setting ("compression_attack_ms", 20.0));
    }

    chainDelay[0].prepare (r, 50, static_cast<double> (readSetting ("chain_a_delay_ms", 0.0)));
    chainDelay[1].prepare (r, 50, static_cast<double> (readSetting ("chain_b_delay_ms", 0.0)));

    if (globalReverb != nullptr)
    {
        globalReverb->sampleRate = globalReverb->bIsOversampled ? 2.0 * r : r;
        globalReverb->reset();
    }
    // The circuits that asked for meta of the module after them while they
    // prepared (a power stage, its cabinet's impedance) have it before the
    // next block; the parameter thread's delivery of the same request, when
    // it comes, then changes nothing.
    passModuleMeta (nullptr);
    return true;
}

void jcEngine::releaseResources()
{
    EditScope scope (*this);
    for (auto& chain : activeModules)
        for (auto* m : chain)
            m->releaseResources();
    const juce::SpinLock::ScopedLockType swap (auditionLock);
    retiredAudition.reset();
}
