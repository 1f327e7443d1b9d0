/*
 * Measures the round-trip delay of a device by playing a set of tones after a silence and timing
 * until all of them show up in the return. beginTest() tunes the tones to transform bins and arms
 * the run; process() then counts the silence, plays the mix and has detected() examine each full
 * window. If the tones are not found within the search budget they are retuned and timed again,
 * and after three tunings the signal is reported lost. A result goes both to the latency record
 * and to the inherited latencySamples and latencyMs.
 */
#include "tonegraft/engine/capture/latencytest.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
// The smallest power of two, from 1024 up to 65536, that lasts at least as long as 1024 samples at
// 48 kHz. At 44.1 kHz 940.8 samples are wanted and 1024 are used; at 96 kHz it is 2048.
uint32_t StimCap_Latency::windowSizeFor (double rate) noexcept
{
    uint32_t n = 1024;
    const double wanted = 1024.0 * rate / 48000.0;
    while (double (n) < wanted && n < (1u << 16))
        n <<= 1;
    return n;
}

bool StimCap_Latency::prepare (double rate)
{
    sampleRate = float (rate);
    for (int t = 0; t < kTones; ++t)
    {
        auto& osc = tones[size_t (t)];
        osc.prepare (sampleRate);
        osc.mode = 0;
        // mix() takes pointers, and these refer to the component's own oscillators, so retuning in
        // tuneTone() takes effect without rebuilding the list.
        tonePointers[size_t (t)] = &osc;
    }
    latency.latencyMs = 1.0f;
    latency.latencySamples = 0;
    windowN = windowSizeFor (rate);
    analyser.sampleRate = sampleRate;
    analyser.initialise (windowN, 7);
    powerDb.assign (windowN / 2, 0.0f);
    power.assign (windowN / 2, 0.0f);
    silenceTarget = uint32_t (5.0 * rate);
    searchBudget = silenceTarget;
    silenceCount = searchCount = windowCount = playedSamples = 0;
    indicator = 0.0f;
    retryCount = 0;
    runState = stimCapStateIdle;
    return true;
}

// Starts again from the leading silence. The tuning and retryCount are left alone, which is why
// beginTest() sets them itself.
void StimCap_Latency::arm()
{
    runState = stimCapStateLeadingSilence;
    silenceCount = 0;
    playedSamples = 0;
    searchCount = 0;
    windowCount = 0;
    indicator = 0.0f;
    searchBudget = uint32_t (5.0 * double (sampleRate));
}

void StimCap_Latency::reset()
{
    arm();
    latency.latencyMs = 1.0f;
    latency.latencySamples = 0;
}

void StimCap_Latency::configure (float levelDb, float frequency, uint32_t id) noexcept
{
    configuredLevel = levelDb;
    configuredFrequency = frequency;
    testId = id;
}

void StimCap_Latency::tuneTone (int tone, float targetHz) noexcept
{
    const auto t = size_t (tone);
    // The bin among 1 .. N/2 - 1 nearest to the target, the lowest on a tie.
    const double width = double (sampleRate) / double (windowN);
    uint32_t best = 1;
    double bestDistance = std::abs (double (targetHz) - width);
    for (uint32_t b = 2; b < windowN / 2; ++b)
    {
        const double d = std::abs (double (targetHz) - width * b);
        if (d < bestDistance)
        {
            bestDistance = d;
            best = b;
        }
    }
    targets[t] = targetHz;
    bins[t] = best;
    snapped[t] = float (width * best);
    auto& osc = tones[t];
    osc.frequency = snapped[t];
    osc.levelDb = kToneLevelDb;
    // The onset is what is timed: the tone sounds at its level at once.
    osc.restart (Oscillator<float>::LevelChange::immediate);
}

bool StimCap_Latency::beginTest()
{
    for (int t = 0; t < kTones; ++t)
        tuneTone (t, kTargetHz[size_t (t)]);
    baseFrequencies = kTargetHz;
    latency.latencyMs = 1.0f;
    latency.latencySamples = 0;
    arm();
    retryCount = 0;
    return true;
}

void StimCap_Latency::restartSearch() noexcept
{
    windowCount = 0;
}

// True only when each tone's bin stands out from its surroundings; one missing tone rejects the
// window.
bool StimCap_Latency::detected() noexcept
{
    analyser.analyse();
    const auto& magnitude = analyser.spectrum.magnitude;
    const uint32_t half = windowN / 2;
    for (uint32_t k = 0; k < half && k < magnitude.size(); ++k)
    {
        const float p = magnitude[k] * magnitude[k];
        power[k] = p;
        powerDb[k] = p > 0.0f ? 20.0f * std::log10 (p) : -1000.0f;
    }
    for (int t = 0; t < kTones; ++t)
    {
        const uint32_t b = bins[size_t (t)];
        double sum = 0.0;
        int used = 0;
        for (int o = -4; o <= 4; ++o)
        {
            const int64_t k = int64_t (b) + o;
            // Skips the tone's own bin, bin 0 and anything past the spectrum, so tones near an
            // edge are averaged over fewer than eight neighbours.
            if (o == 0 || k < 1 || k > int64_t (half) - 1)
                continue;
            sum += power[size_t (k)];
            ++used;
        }
        const double neighbours = used > 0 ? sum / used : double (power[b]);
        // 20 log10(P) > 20 (log10(mean) + 1): ten times the neighbours' mean.
        if (! (power[b] > 0.0f && double (power[b]) > 10.0 * neighbours))
            return false;
    }
    return true;
}

bool StimCap_Latency::process (CloningBlock& block)
{
    if (block.command == 3 || block.command == 18)
        runState = stimCapStateIdle;

    const uint32_t n = block.sampleCount;
    float* out = block.deviceOutput;
    const float* in = block.deviceReturn;
    const float msPerSample = 1000.0f / sampleRate;
    for (uint32_t i = 0; i < n; ++i)
    {
        float o = 0.0f;
        if (runState == stimCapStateLeadingSilence)
        {
            if (silenceCount < silenceTarget)
                ++silenceCount;
            else
            {
                // This sample is the onset from which the delay is counted, so it is played,
                // recorded and counted here as well.
                o = Oscillator<float>::mix (tonePointers.data(), kTones);
                runState = stimCapStateSettling;
                ++playedSamples;
                if (in != nullptr)
                    analyser.push (in[i] * inputGain);
                ++windowCount;
            }
        }
        else if (runState == stimCapStateSettling)
        {
            o = Oscillator<float>::mix (tonePointers.data(), kTones);
            ++playedSamples;
            const float r = in != nullptr ? in[i] * inputGain : 0.0f;
            if (windowCount < windowN)
            {
                analyser.push (r);
                ++windowCount;
            }
            else if (detected())
            {
                // A window is judged on the sample after it fills, so the count is a number of
                // whole windows plus one. Detection in the first window of 1024 gives 1025
                // samples, about 21.4 ms at 48 kHz.
                latency.latencySamples = playedSamples;
                latency.latencyMs = msPerSample * float (playedSamples);
                latencySamples = int32_t (playedSamples);
                latencyMs = latency.latencyMs;
                runState = stimCapStateMeasuring;
            }
            else if (searchCount < searchBudget)
            {
                searchCount += windowN;
                restartSearch();
                analyser.push (r);
                windowCount = 1;
            }
            else
            {
                searchCount = 0;
                // The retuned tones start with the next sample, so the delay has to be counted
                // from there.
                playedSamples = 0;
                restartSearch();
                if (retryCount >= 2)
                {
                    retryCount = 3;
                    runState = stimCapStateFinishing;
                }
                else
                {
                    ++retryCount;
                    // Scales the original targets rather than the current ones, so the factors do
                    // not compound: about 1.414 on the first retry and 2.828 on the second.
                    for (int t = 0; t < kTones; ++t)
                        tuneTone (t, float (retryCount) * baseFrequencies[size_t (t)] * 1.4142135f);
                }
            }
        }
        if (out != nullptr)
            out[i] = o;
        // Follows the leading silence only, so it stops at about 5000 ms once the tones start.
        indicator = msPerSample * float (silenceCount);
    }

    // The measuring state here means the delay has been found, and the finishing state means the
    // search was given up.
    switch (runState)
    {
        case stimCapStateMeasuring: block.status = stimCapTestFinished; break;
        case stimCapStateIdle: block.status = stimCapIdle; break;
        case stimCapStateFinishing: block.status = stimCapLostSignal; break;
        default: block.status = stimCapRunning; break;
    }
    return true;
}
} // namespace kvtTG
