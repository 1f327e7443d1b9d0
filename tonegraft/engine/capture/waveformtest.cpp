/*
 * Plays a list of stimulus segments and records what the device returns into a ring that becomes
 * wave.response. process() settles, captures, checks and moves on, in memory that beginTest()
 * sized. Segments with a synchronised id play a burst ahead of the stimulus; their capture goes to
 * serviceAnalysis(), where StimCapAligner finds the burst's edge and cuts stimulus and response to
 * a common start. Two atomics carry the request and the outcome between the two sides. Offline,
 * renderStimulus() and analyseResponse() use the same segments without burst or checks.
 */
#include "tonegraft/engine/capture/waveformtest.h"

#include "tonegraft/engine/analysis/stimcapanalyser.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
namespace
{
void normaliseToPeak (std::vector<float>& values) noexcept
{
    float peak = 0.0f;
    for (float v : values)
        peak = std::max (peak, std::abs (v));
    if (peak > 0.0f)
        for (float& v : values)
            v /= peak;
}

float peakToPeak (const std::vector<float>& values) noexcept
{
    if (values.empty())
        return 0.0f;
    // For a signal that crosses zero this is its full span: -0.5 and 0.8 give 1.3.
    const auto [lo, hi] = std::minmax_element (values.begin(), values.end());
    return std::abs (*lo) + *hi;
}

bool isSynchronisedId (uint32_t id) noexcept
{
    return id == StimCap_Wave::kSynchronisedIds[0] || id == StimCap_Wave::kSynchronisedIds[1];
}
} // namespace

// ---------------------------------------------------------------------------

void PeakDetector::initialise (float rate)
{
    level = 0.0f;
    smoother.coefficient = 0.9f;
    smoother.state = 0.0f;
    sampleRate = rate;
    samplePeriod = 1.0f / rate;
    // The times are in milliseconds. At 44100 Hz an attack of 1 gives a step of about 0.0227 per
    // sample, some 44 samples from 0 to 1; a release of 10 takes off about 0.00227 of the level
    // per sample. A time of 0 gives 1. Changed times count only after another initialise().
    attackStep = attackTime > 0.0f ? 1000.0f / (attackTime * rate) : 1.0f;
    releaseFactor = releaseTime > 0.0f ? 1000.0f / (releaseTime * rate) : 1.0f;
}

float PeakDetector::process (float x)
{
    // The +0.1 - 0.1 flushes a decaying level to 0 before it turns denormal.
    const float y = (level + 0.1f) - 0.1f;
    const float d = std::max (y, 0.0f);
    // The rise is a fixed step however far the input lies above the level, while the fall is a
    // share of the level itself.
    const float attack = std::abs (x) > level ? attackStep : 0.0f;
    level = level + attack - d * releaseFactor;
    float s = smoother.process (d);
    if (scaling)
        s *= scale;
    if (dbOutput)
        return s > 0.0f ? 20.0f * std::log10 (s) : -96.0f;
    return s;
}

// ---------------------------------------------------------------------------

StimCapAligner::StimCapAligner()
{
    // Ones from 1024 to 3070, 2047 samples in all. The rising edge therefore lies 1024 samples
    // into the burst, and align() counts from that edge.
    for (uint32_t i = 0; i < kBurstLength; ++i)
        burst[i] = i >= 1024 && i <= 3070 ? 1.0f : 0.0f;
}

void StimCapAligner::prepare (float rate)
{
    sampleRate = rate;
    capacity = uint32_t (10.0 * double (rate));
    stimulus.assign (capacity, 0.0f);
    response.assign (capacity, 0.0f);
    restart (capacity);
}

void StimCapAligner::restart (uint32_t collectLimit) noexcept
{
    count = 0;
    limit = std::min (collectLimit, capacity);
}

bool StimCapAligner::align()
{
    alignedStimulus.clear();
    alignedResponse.clear();
    peakToPeakRatio = 1.0f;
    invertedPolarity = false;
    onset = -1;
    const uint32_t n = count;
    // Up to here the burst has not yet risen, so movement in the response is the device's own
    // noise and serves as the yardstick below.
    const uint32_t quiet = std::min (n, leadCount + 1024);
    if (n <= leadCount + kBurstLength)
        return false;

    std::vector<float> d (n, 0.0f);
    float globalPeak = 0.0f;
    for (uint32_t i = 1; i < n; ++i)
    {
        d[i] = response[i] - response[i - 1];
        globalPeak = std::max (globalPeak, std::abs (d[i]));
    }
    if (! (globalPeak > 0.0f))
        return false;

    // The edge is judged against the burst alone: normalised over the whole
    // recording, a noise stimulus's own steps would dwarf the burst's and no
    // edge would stand out. A coarse first pass finds where the burst
    // begins, the usual rule then runs over its span.
    float quietPeak = 0.0f;
    for (uint32_t i = 0; i < quiet; ++i)
        quietPeak = std::max (quietPeak, std::abs (d[i]));
    const float coarse = std::max (4.0f * quietPeak, 0.01f * globalPeak);
    uint32_t first = n;
    for (uint32_t i = quiet; i < n; ++i)
        if (std::abs (d[i]) > coarse)
        {
            first = i;
            break;
        }
    if (first == n)
        return false;
    // The burst falls again 2047 samples after it rises, so 2048 samples from the coarse find take
    // in both edges.
    const uint32_t end = std::min<uint32_t> (n, first + 2048);
    float spanPeak = 0.0f;
    for (uint32_t i = 0; i < end; ++i)
        spanPeak = std::max (spanPeak, std::abs (d[i]));
    float m = 0.0f;
    for (uint32_t i = 0; i < quiet; ++i)
        m = std::max (m, std::abs (d[i]) / spanPeak);
    for (uint32_t i = 0; i < end; ++i)
    {
        const float v = d[i] / spanPeak;
        // m is the noise on the same scale, and the edge must pass it by 0.125. With a quiet peak
        // of 0.002 and a span peak of 0.2, m is 0.01 and a step of about 0.027 or more counts.
        if (v >= m + 0.125f || v <= -(m + 0.125f))
        {
            onset = int64_t (i);
            // The burst rises first, so a first edge going down means the device turns the signal
            // over.
            invertedPolarity = v < 0.0f;
            break;
        }
    }
    if (onset < 0)
        return false;

    // The edge lies 1024 samples into the burst, so 3072 more is 4096 past the burst's start as
    // the device returned it. The stimulus side has no delay and starts straight after its own
    // burst.
    const uint64_t start = uint64_t (onset) + 3072;
    const uint64_t stimulusStart = uint64_t (leadCount) + kBurstLength;
    if (start >= n || stimulusStart >= n)
        return false;
    // Both cuts get the shorter remainder: with n at 50000, a stimulus start of 6000 and a
    // response start of 6300, each holds 43700 samples.
    const uint64_t length = std::min (n - start, n - stimulusStart);
    alignedStimulus.assign (stimulus.begin() + int64_t (stimulusStart), stimulus.begin() + int64_t (stimulusStart + length));
    alignedResponse.assign (response.begin() + int64_t (start), response.begin() + int64_t (start + length));
    // Taken before both are scaled to a peak of 1, which would lose the ratio.
    const float stimulusSpan = peakToPeak (alignedStimulus);
    peakToPeakRatio = stimulusSpan > 0.0f ? peakToPeak (alignedResponse) / stimulusSpan : 1.0f;
    normaliseToPeak (alignedStimulus);
    normaliseToPeak (alignedResponse);
    return true;
}

// ---------------------------------------------------------------------------

StimCap_Wave::StimCap_Wave()
{
    peakDetector.attackTime = 1.0f;
    peakDetector.releaseTime = 10.0f;
    peakDetector.dbOutput = false;
    peakDetector.powerMapping = false;
    peakDetector.scaling = true;
    peakDetector.initialise (44100.0f);
}

// Drops the segments, so they have to be supplied after it.
bool StimCap_Wave::prepare (double rate)
{
    sampleRate = float (rate);
    sampleRateCopy = sampleRate;
    oscillator.prepare (sampleRate);
    peakDetector.initialise (sampleRate);
    captureLength = uint32_t (rate);
    ring.assign (captureLength, 0.0f);
    captureCount = 0;
    captureGain = 1.0f;
    segments.clear();
    settleCount = latencyCount = 0;
    progress = 0.0f;
    settleTarget = uint32_t (0.2 * rate);
    align.prepare (sampleRate);
    burstDone = alignerDone = false;
    analysisRequest.store (false);
    analysisOutcome.store (outcomeNone);
    runState = stimCapStateIdle;
    return true;
}

void StimCap_Wave::reset()
{
    segments.clear();
    wave.response.clear();
    wave.reference.clear();
    wave.quality = 0;
    progress = 0.0f;
    burstDone = alignerDone = false;
    // An alignment asked for by the test being dropped must not run later
    // over the next test's arrays.
    analysisRequest.store (false);
    analysisOutcome.store (outcomeNone);
}

void StimCap_Wave::arm()
{
    runState = stimCapStateSettling;
    settleCount = latencyCount = 0;
    captureCount = 0;
    burstDone = alignerDone = false;
    burstIndex = 0;
    if (synchronised)
        restartSynchronised();
}

uint32_t StimCap_Wave::captureLengthOf (const StimCapWaveSegment& segment) const noexcept
{
    // 1000 ms at 44100 Hz gives 44100 samples, or 44356 for a file with a latency of 256.
    // latencyTarget must be set before this is called.
    double samples = double (segment.durationMs) * 0.001 * double (sampleRate);
    // A file is played once from its start as the capture begins, and its
    // answer arrives up to the latency later: the capture runs that much
    // longer, so the whole answer is recorded.
    if (segment.mode == 6)
        samples += double (latencyTarget);
    // 4.0e9 fits in a uint32_t, so a huge duration cannot overflow the conversion; a negative one
    // gives 0.
    return samples > 0.0 ? uint32_t (std::min (samples, 4.0e9)) : 0;
}

void StimCap_Wave::configure (StimCapWaveSegment& segment, bool loadFiles)
{
    auto& osc = oscillator;
    osc.levelDb = segment.level;
    osc.noiseLevelDb = segment.floorDb;
    segment.amplitude = std::pow (10.0f, segment.level / 20.0f);
    // Mode 2 moves this frequency, so it is put back for every segment.
    osc.postFilterSettings.frequency = 21000.0;
    synchronised = false;
    switch (segment.mode)
    {
        case 0:
            osc.mode = 0;
            if (segment.frequency > 0.0f)
                osc.frequency = segment.frequency;
            break;
        case 1: osc.mode = 1; break;
        case 2:
            osc.mode = 2;
            osc.postFilterSettings.frequency = double (segment.bandLimit);
            osc.postFilterSettings.order = 12;
            osc.postFilterSettings.family = 5;
            osc.postFilterSettings.responseType = 0;
            osc.postFilterSettings.gainDb = 0.0;
            osc.postFilterSettings.bandwidth = 200.0;
            osc.postFilterSettings.gamma = 0.0;
            osc.postFilterSettings.stopbandDb = 60.0;
            osc.postFilterSettings.rippleDb = 0.1;
            break;
        case 3: osc.mode = 4; break;
        case 4:
            osc.mode = 5;
            osc.tone.sweeping = true;
            osc.tone.sweepStart = 80.0f;
            osc.tone.sweepEnd = std::min (sampleRate / 2.0f, 20480.0f);
            // The span over the sample rate: 20400 / 44100 is about 0.463, which crosses the span
            // in one second when added once a sample. At rates below 40960 Hz the upper end is
            // half the sample rate instead.
            osc.tone.sweepStep = (osc.tone.sweepEnd - 80.0f) / sampleRate;
            osc.frequency = 80.0f;
            break;
        case 5: osc.mode = 6; break;
        case 6:
            osc.mode = 8;
            // Decoding a file is no work for the audio thread: a later file
            // segment plays the file the test loaded at its start.
            if (loadFiles && osc.waveFile.path != segment.fileName)
                osc.loadWaveFile (segment.fileName, 1);
            if (osc.waveFile.sampleCount > 0)
                segment.durationMs = float (osc.getWaveFileLengthMs());
            break;
        case 7: osc.mode = 9; break;
        case 8:
            osc.mode = 7;
            osc.wavetableAmplitude = segment.amplitude;
            osc.wavetable.sweepDepth = segment.upperFrequency;
            referenceGain = 1.0f;
            synchronised = true;
            break;
        case 9: osc.mode = 2; break;
        default: break;
    }
    // The flag outlives a segment, so without this a tone after a sweep would still have it set.
    if (segment.mode != 4)
        osc.tone.sweeping = false;
    osc.restart();
    retryCount = 0;
}

void StimCap_Wave::restartSynchronised() noexcept
{
    burstDone = false;
    alignerDone = false;
    burstIndex = 0;
    // Added in 64 bits so that a long capture cannot wrap before the limit to capacity.
    // captureLength must already be that of the new segment.
    const uint64_t wanted = uint64_t (align.leadCount) + StimCapAligner::kBurstLength + 1 + captureLength;
    align.restart (uint32_t (std::min<uint64_t> (wanted, align.capacity)));
}

void StimCap_Wave::changeSegment (size_t index, bool loadFiles)
{
    segmentNumber = uint32_t (index + 1);
    // A copy: configure() may rewrite its duration and amplitude without changing the list.
    current = segments[index];
    settleTarget = uint32_t (0.2 * double (sampleRate));
    captureCount = 0;
    // Comes before the length is worked out, because a file sets its own duration here. The ring's
    // size caps the result, so a segment longer than the ring is cut and nothing is written beyond
    // it.
    configure (current, loadFiles);
    captureLength = std::min<uint32_t> (captureLengthOf (current), uint32_t (ring.size()));
    // The test id has the last word over what configure() set from the mode.
    synchronised = isSynchronisedId (current.testId);
    if (synchronised)
        restartSynchronised();
}

bool StimCap_Wave::beginTest()
{
    if (segments.empty())
    {
        runState = stimCapStateIdle;
        return false;
    }
    // Everything the audio thread fills is sized here, for the longest
    // segment, so no segment change allocates.
    latencyTarget = latencySamples > 0 ? uint32_t (latencySamples) : 0;
    uint32_t longest = 1;
    size_t longestName = 0;
    // The oscillator holds one file at a time, so different files replace each other here and the
    // last stays loaded. changeSegment() then loads the first segment's file again if that is
    // another one.
    for (auto& s : segments)
    {
        if (s.mode == 6 && oscillator.waveFile.path != s.fileName)
            oscillator.loadWaveFile (s.fileName, 1);
        if (s.mode == 6 && oscillator.waveFile.sampleCount > 0)
            s.durationMs = float (oscillator.getWaveFileLengthMs());
        longest = std::max (longest, captureLengthOf (s));
        longestName = std::max (longestName, s.fileName.size());
    }
    ring.assign (longest, 0.0f);
    wave.response.clear();
    wave.response.reserve (longest);
    wave.reference.clear();
    wave.segment.fileName.reserve (longestName);
    wave.quality = 0;
    failedChecks = 0;
    maxRetryCount = 0;
    progress = 0.0f;
    segmentCount = segments.size();
    changeSegment (0, true);
    settleCount = 0;
    latencyCount = 0;
    analysisRequest.store (false);
    analysisOutcome.store (outcomeNone);
    runState = stimCapStateSettling;
    return true;
}

bool StimCap_Wave::startTest (uint32_t testId)
{
    for (size_t i = 0; i < segments.size(); ++i)
        if (segments[i].testId == testId)
        {
            // The ring grows first, since changeSegment() cuts the capture to the ring's size.
            if (ring.size() < captureLengthOf (segments[i]))
                ring.assign (captureLengthOf (segments[i]), 0.0f);
            changeSegment (i, true);
            return true;
        }
    return false;
}

void StimCap_Wave::copyRingToResponse() noexcept
{
    // Within the capacity reserved at the test's start: no allocation.
    wave.response.assign (ring.begin(), ring.begin() + int64_t (captureCount));
}

bool StimCap_Wave::storeAndCheck() noexcept
{
    wave.segment = current;
    wave.statistics = StimCapAnalyser::windowStats (wave.response.data(), uint32_t (wave.response.size()));
    // An RMS of 0.00001 is -100 dB; a capture below that is as good as silent. A mean beyond 0.5
    // either way is a large constant offset.
    const bool good = wave.statistics.rms >= 0.00001f && std::abs (wave.statistics.mean) <= 0.5f;
    if (! good)
    {
        ++retryCount;
        ++failedChecks;
    }
    maxRetryCount = std::max (maxRetryCount, retryCount);
    // A capture that failed once is taken the second time whatever it
    // holds: the quality says how it went.
    return good || retryCount > 1;
}

void StimCap_Wave::advance() noexcept
{
    if (segmentNumber < segments.size())
    {
        changeSegment (segmentNumber, false);
        settleCount = latencyCount = 0;
        runState = stimCapStateSettling;
        return;
    }
    // One segment adds at most two failures, because its second capture is accepted regardless.
    // Quality 4 therefore takes trouble in at least two segments.
    wave.quality = failedChecks >= 3 ? 4u : 0u;
    runState = stimCapStateFinishing;
}

void StimCap_Wave::repeatCapture() noexcept
{
    progress = 0.0f;
    captureCount = 0;
    if (synchronised)
    {
        // The burst must be found against silence again.
        restartSynchronised();
        settleCount = latencyCount = 0;
        runState = stimCapStateSettling;
    }
    else
    {
        // The stimulus is still running and the device has settled, so measuring resumes at once.
        // A file has to be rewound so that the capture again holds it from its first sample.
        if (current.mode == 6)
            oscillator.waveFile.reset();
        runState = stimCapStateMeasuring;
    }
}

bool StimCap_Wave::serviceAnalysis()
{
    // exchange() takes the request once. Until an outcome is stored, process() stays in
    // stateAwaitingAnalysis and leaves ring, align and wave alone.
    if (! analysisRequest.exchange (false, std::memory_order_acq_rel))
        return false;
    if (align.align())
    {
        wave.response = align.alignedResponse;
        wave.reference = align.alignedStimulus;
        wave.invertedPolarity = align.invertedPolarity;
    }
    else
    {
        // Without an edge the raw capture is kept and has no reference.
        copyRingToResponse();
        wave.reference.clear();
        wave.invertedPolarity = false;
    }
    const bool accepted = storeAndCheck();
    // Stored last and with release, so process() finds the finished results in place when it reads
    // the outcome.
    analysisOutcome.store (accepted ? outcomeAccepted : outcomeRepeat, std::memory_order_release);
    return true;
}

bool StimCap_Wave::process (CloningBlock& block)
{
    if (block.command == 3 || block.command == 18)
        runState = stimCapStateIdle;

    const uint32_t n = block.sampleCount;
    float* out = block.deviceOutput;
    const float* in = block.deviceReturn;
    const float returnGain = captureGain * inputGain;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float r = in != nullptr ? in[i] * returnGain : 0.0f;
        float o = 0.0f;
        switch (runState)
        {
            case stimCapStateSettling:
                if (latencyCount < latencyTarget || settleCount < settleTarget)
                {
                    // A synchronised capture waits in silence, so the burst's
                    // edge is the first thing the device returns.
                    const float s = oscillator.processSample() * outputGain;
                    o = synchronised ? 0.0f : s;
                    if (latencyCount < latencyTarget)
                        ++latencyCount;
                    else
                        ++settleCount;
                }
                else if (! synchronised || burstDone)
                {
                    // The file played through the settling; the capture
                    // takes it from its first sample.
                    if (current.mode == 6)
                        oscillator.waveFile.reset();
                    o = oscillator.processSample() * outputGain;
                    if (synchronised)
                        align.feed (o * referenceGain, r);
                    // The capture starts with the sample the stimulus starts
                    // on, so a file's answer lies exactly the device's delay in.
                    if (captureCount < captureLength)
                        ring[captureCount++] = r;
                    runState = stimCapStateMeasuring;
                }
                else
                {
                    o = 0.0f;
                    // The lead plays silence, then the burst at a quarter of the segment's
                    // amplitude: a peak of 0.125 for an amplitude of 0.5.
                    if (burstIndex >= align.leadCount)
                        o = align.burst[burstIndex - align.leadCount] * 0.25f * current.amplitude;
                    ++burstIndex;
                    align.feed (o * referenceGain, r);
                    // The next sample takes the branch above, so the stimulus starts at index
                    // leadCount + kBurstLength of the recording, which is where align() cuts it.
                    if (burstIndex >= align.leadCount + StimCapAligner::kBurstLength)
                        burstDone = true;
                }
                break;

            case stimCapStateMeasuring:
                o = oscillator.processSample() * outputGain;
                if (captureCount < captureLength)
                    ring[captureCount++] = r;
                if (synchronised && ! align.done())
                    align.feed (o * referenceGain, r);
                // A synchronised capture also waits for the aligner, whose limit asks for one
                // sample more than lead, burst and capture together, unless its capacity is
                // smaller.
                if (captureCount >= captureLength && (! synchronised || align.done()))
                {
                    if (synchronised)
                    {
                        alignerDone = true;
                        // Cleared before the request goes out; an outcome left from the previous
                        // capture would otherwise be read as the answer to this one.
                        analysisOutcome.store (outcomeNone, std::memory_order_relaxed);
                        analysisRequest.store (true, std::memory_order_release);
                        runState = stateAwaitingAnalysis;
                    }
                    else
                    {
                        copyRingToResponse();
                        if (storeAndCheck())
                            advance();
                        else
                            repeatCapture();
                    }
                }
                break;

            case stateAwaitingAnalysis:
            {
                // The stimulus keeps playing until an outcome arrives; outcomeNone leaves the
                // state as it is.
                o = oscillator.processSample() * outputGain;
                const int32_t outcome = analysisOutcome.load (std::memory_order_acquire);
                if (outcome == outcomeAccepted)
                    advance();
                else if (outcome == outcomeRepeat)
                    repeatCapture();
                break;
            }

            default: break;
        }
        if (out != nullptr)
            out[i] = o;
    }

    // 512 samples of a 44100-sample capture with a divisor of 2 add about 0.0058. A divisor of 0
    // counts as 1.
    if (runState == stimCapStateMeasuring && captureLength > 0)
        progress += float (n) / (float (captureLength) * float (std::max<uint32_t> (progressDivisor, 1)));

    block.status = runState == stimCapStateFinishing ? stimCapTestFinished
                 : runState == stimCapStateIdle      ? stimCapIdle
                                                     : stimCapRunning;
    return true;
}

bool StimCap_Wave::renderStimulus (float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        samples[i] = oscillator.processSample() * outputGain;
        // Both channels get the stimulus; analyseResponse() reads only the stimulus one, as its
        // reference.
        if (synchronised)
            align.feed (samples[i], samples[i]);
    }
    return true;
}

// Collects across calls until the capture is full, then files it and sets up the next segment.
// Samples left in the block after that point are dropped, and the result is taken as it is,
// without storeAndCheck(). wave holds one segment, so it has to be read before the next capture
// fills.
bool StimCap_Wave::analyseResponse (const float* samples, uint32_t count)
{
    if (samples == nullptr)
        return false;
    runState = stimCapStateSettling;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (captureCount < captureLength)
            ring[captureCount++] = samples[i] * captureGain * inputGain;
        if (captureCount >= captureLength)
        {
            copyRingToResponse();
            if (synchronised)
            {
                // Offline the stimulus is known sample for sample: the
                // rendered samples are the reference, no burst needed.
                const uint32_t k = std::min (align.recorded(), captureLength);
                wave.reference.assign (align.stimulus.begin(), align.stimulus.begin() + int64_t (k));
                normaliseToPeak (wave.reference);
            }
            wave.segment = current;
            wave.statistics = StimCapAnalyser::windowStats (wave.response.data(), uint32_t (wave.response.size()));
            if (segmentNumber < segments.size())
                changeSegment (segmentNumber, true);
            else
                runState = stimCapStateFinishing;
            return true;
        }
    }
    return true;
}
} // namespace kvtTG
