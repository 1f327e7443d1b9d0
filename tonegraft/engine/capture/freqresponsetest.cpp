/*
 * Steps a device through a planned list of tones and turns its recorded return into per-point
 * levels, spectra, harmonics and statistics. beginTest() loads the first plan entry and sizes the
 * response; process() then plays the stimulus, waits out latency and settling, fills a window and
 * hands it to onWindowFull(). A rejected window is recorded again; an accepted one is repeated at
 * an adapted level, averaged with further windows, or stored, after which advance() loads the next
 * entry or ends the run. runState steers the sample loop, and pointNumber, counted from 1, links
 * the plan to the response entries.
 */
#include "tonegraft/engine/capture/freqresponsetest.h"

#include "tonegraft/engine/analysis/fittingkernels.h"

#include <algorithm>
#include <cmath>

namespace kvtTG
{
uint32_t stimCapQualityFromRetries (uint32_t maxRetries) noexcept
{
    // The comparison comes first because 0 - 1 would wrap to a huge unsigned value and be capped
    // to 4. So 0 and 1 give 0, 3 gives 2, and 5 or more give 4.
    return maxRetries <= 1 ? 0u : std::min<uint32_t> (maxRetries - 1, 4u);
}

namespace
{
// The stepped-sine bins of a 4096-point transform.
constexpr uint32_t kPlanBins[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70,
                                   80, 90, 100, 120, 140, 160, 180, 200, 400, 600, 800, 1200, 1400, 1600, 1800, 2000 };

// Tolerances a point is allowed after each escalation.
constexpr float kToleranceSearch[4] = { 2.0f, 3.0f, 6.0f, 12.0f };
constexpr float kToleranceNormal[4] = { 3.0f, 6.0f, 10.0f, 12.0f };

// The walks of the adaptation reach only points up to here: above it the
// device's own noise floor is no guide.
constexpr float kAdaptCeilingHz = 12000.0f;

float gainOfDb (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

// Zero, negative and NaN ratios give the finite floor -10000, so no infinity or NaN from the
// logarithm reaches the stored results.
float dbOfRatio (float r) noexcept
{
    return r > 0.0f ? 20.0f * std::log10 (r) : -10000.0f;
}

// Clears the values but keeps the sizes, so the arrays stay ready to take a spectrum of the same
// size.
void zeroSpectrum (StimCapSpectrum& s) noexcept
{
    for (auto* v : { &s.magnitude, &s.normalisedMagnitude, &s.magnitudeDb, &s.normalisedMagnitudeDb, &s.frequency, &s.samples,
                     &s.real, &s.imaginary, &s.phase })
        std::fill (v->begin(), v->end(), 0.0f);
}
} // namespace

StimCap_FR::StimCap_FR()
{
    current.level = -3.0f;
    current.frequency = current.snappedFrequency = 1000.0f;
}

bool StimCap_FR::prepare (double rate)
{
    sampleRate = float (rate);
    oscillator.prepare (sampleRate);
    plan (-3.0f, 0);
    analyser.sampleRate = sampleRate;
    analyser.initialise (windowSize, windowType);
    // Sized from the analyser's spectrum, so this has to follow initialise().
    agreement.size (analyser.spectrum);
    lastSpectrumDb.assign (windowSize / 2, 0.0f);
    // onWindowFull() resizes the accumulator on the audio thread; with this capacity up to 2048
    // bins need no allocation there.
    accumulator.reserve (windowSize / 2);
    settleCount = latencyCount = latencyTarget = 0;
    windowCount = 0;
    incomplete = false;
    progress = 0.0f;
    // 9600 samples at 48 kHz.
    baseSettleTarget = settleTarget = uint32_t (0.2 * rate);
    return true;
}

void StimCap_FR::reset()
{
    runState.store (stimCapStateIdle, std::memory_order_release);
    averagingCount = 0;
    // With the plan gone, beginTest() returns false until a new one is set; prepare() is what
    // loads the default plan.
    planPoints.clear();
    pointCount = 0;
    pointNumber = 1;
    response = StimCapFRData {};
    adaptationSum = 0.0f;
    reversalCount = 0;
    incomplete = false;
    progress = 0.0f;
}

// Restarts the wait for the point already loaded; the plan, the point number and the response stay
// as they are.
void StimCap_FR::arm()
{
    runState.store (stimCapStateSettling, std::memory_order_release);
    settleCount = 0;
    latencyCount = 0;
}

void StimCap_FR::plan (float levelDb, uint32_t testId)
{
    planPoints.clear();
    for (const uint32_t b : kPlanBins)
    {
        StimCapFRPoint p;
        p.level = levelDb;
        // At 48 kHz a bin is 11.71875 Hz wide, so bin 1 is about 11.7 Hz and bin 2000 is 23437.5
        // Hz, still below half the rate.
        p.frequency = float (double (b) * sampleRate / double (windowSize));
        p.testId = testId;
        planPoints.push_back (p);
    }
}

void StimCap_FR::planLevelSweep (float amplitudeStep, uint32_t testId)
{
    planPoints.clear();
    StimCapFRPoint p;
    p.frequency = 1000.0f;
    p.oscillatorMode = 4;
    p.mode = 1;
    p.testId = testId;
    p.level = -10000.0f;
    planPoints.push_back (p);
    // Written as a negation so that NaN is caught too. A step of zero would keep x at 0 and the
    // loop below would not end.
    if (! (amplitudeStep > 0.0f))
        return;
    // k x step rather than a running sum, and a hair of slack, so a step
    // that divides 1 (0.1, 0.25) ends exactly at full scale.
    for (uint32_t k = 1;; ++k)
    {
        const double x = double (k) * double (amplitudeStep);
        if (x > 1.0 + 1e-6)
            break;
        // The min keeps the slack from lifting the last level above full scale. With step 0.25 and
        // no offset the levels are about -12.04, -6.02, -2.50 and 0 dB.
        p.level = float (20.0 * std::log10 (std::min (x, 1.0))) - levelOffset;
        planPoints.push_back (p);
    }
}

// Allocates the whole result before the run, so storePoint() only overwrites entries. Needs
// pointCount and an initialised analyser, whose spectrum serves as the template for the array
// sizes.
void StimCap_FR::sizeResponse()
{
    const auto n = size_t (pointCount);
    response.flag = 1;
    response.points.assign (n, StimCapFRPoint {});
    response.fundamentals.assign (n, StimCapFRValue {});
    response.spare.clear();
    response.spectra.resize (n);
    for (auto& s : response.spectra)
    {
        s = analyser.spectrum;
        zeroSpectrum (s);
    }
    for (int h = 0; h < 4; ++h)
    {
        response.harmonics[h].assign (n, StimCapFRValue {});
        response.harmonicRatios[h].assign (n, StimCapFRValue {});
    }
    response.statistics.assign (n, StimCapStepStats {});
    response.quality = 0;
    // The level sweep appends one averaged value per bin and point.
    const bool sweep = std::any_of (planPoints.begin(), planPoints.end(), [] (const StimCapFRPoint& p) { return p.mode == 1; });
    if (sweep)
        response.fundamentals.reserve (n + n * (windowSize / 2));
}

bool StimCap_FR::beginTest()
{
    if (planPoints.empty())
    {
        runState.store (stimCapStateIdle, std::memory_order_release);
        return false;
    }
    // Fixed for the run: it sizes the response and is one of the two limits advance() checks.
    pointCount = planPoints.size();
    for (auto& p : planPoints)
    {
        p.reserved2 = 0;
        p.averages = std::max<uint32_t> (p.averages, 1);
    }
    incomplete = false;
    pointNumber = 1;
    levelReduction = 0.0f;
    reductions = 0;
    retryCount = maxRetryCount = 0;
    // No point has number -1, so the first accepted window clears the adaptation history.
    lastAdaptedPoint = -1;
    adaptationSum = 0.0f;
    reversalCount = 0;
    pointRepeats = 0;
    if (distortionSearch)
    {
        searchFrequencyLimit = 8000.0f;
        // The largest float, so the first usable finite ratio replaces it.
        searchRatio = std::numeric_limits<float>::max();
        searchFrequency = 1000.0f;
        searchBin = 0;
    }
    oscillator.reset();
    // Comes before the settling target is chosen below, because startPoint() recomputes
    // baseSettleTarget.
    startPoint (0);
    settleCount = 0;
    if (current.mode == 1)
    {
        averagingCount = 1;
        accumulator.clear();
        // The first point of a sweep settles for 0.5 s, 24000 samples at 48 kHz; later ones use
        // the jittered 0.2 s.
        settleTarget = uint32_t (0.5 * sampleRate);
    }
    else
        settleTarget = baseSettleTarget;
    sizeResponse();
    // A negative latency would turn into an enormous wait when converted to unsigned.
    latencyTarget = uint32_t (std::max<int32_t> (latencySamples, 0));
    windowCount = 0;
    latencyCount = 0;
    progress = 0.0f;
    // Stored last, when the point, the counters and the response are ready; from here process()
    // plays the tone.
    runState.store (stimCapStateSettling, std::memory_order_release);
    return true;
}

// Only loads the point and its settling target. The run state is left alone, so an idle component
// stays silent until arm() is called.
bool StimCap_FR::startTest (uint32_t testId)
{
    for (size_t i = 0; i < planPoints.size(); ++i)
        if (planPoints[i].testId == testId)
        {
            pointNumber = uint32_t (i + 1);
            startPoint (uint32_t (i));
            if (current.mode == 1)
                jitterSettle();
            else
                settleTarget = baseSettleTarget;
            return true;
        }
    return false;
}

void StimCap_FR::startPoint (uint32_t index)
{
    // The unit may arm a component whose plan it has just emptied: the
    // last point then plays on and ends the run.
    if (index < planPoints.size())
        current = planPoints[index];
    oscillator.levelDb = current.level;
    oscillator.mode = int (current.oscillatorMode);
    if (current.mode == 0)
    {
        float centre = current.frequency;
        // The tone is moved to a bin centre, so its harmonics fall on exact multiples of that bin:
        // bin 100 has them at 200, 300, 400 and 500.
        current.bin = nearestBin (current.frequency, windowSize, sampleRate, &centre);
        current.snappedFrequency = centre;
        for (uint32_t h = 0; h < 4; ++h)
        {
            current.harmonicFrequency[h] = float (h + 2) * current.frequency;
            current.harmonicSnapped[h] = float (h + 2) * current.snappedFrequency;
            current.harmonicBin[h] = (h + 2) * current.bin;
        }
        oscillator.frequency = current.snappedFrequency;
    }
    // Reset first, then the settings: the tone fades in from silence over
    // 2205 samples, well inside the 0.2 s the point settles before it is
    // measured.
    oscillator.restart();
    pointStats = StimCapStepStats {};
    pointStats.bin = current.bin;
    pointStats.snappedFrequency = current.snappedFrequency;
    pointStats.level = current.level;
    agreement.restart (retryCount);
    baseSettleTarget = uint32_t (0.2 * sampleRate);
}

// Varies the settling time around the base by up to 27 % for a draw between 0 and 1. With a base
// of 9600, a draw of 0.75 adds (14400 - 9600) x 0.27 = 1296 samples, giving 10896.
void StimCap_FR::jitterSettle()
{
    const double base = double (baseSettleTarget);
    const double r = double (jitterRandom.uniform());
    const auto term = int64_t ((2.0 * r * base - base) * 0.27);
    settleTarget = uint32_t (std::max<int64_t> (int64_t (base) + term, 0));
}

// Goes back through the full latency and settling wait, so that the next window holds the device's
// answer to the new tone and not the tail of the previous one.
void StimCap_FR::restartWindow()
{
    windowCount = 0;
    settleCount = 0;
    latencyCount = 0;
    runState.store (stimCapStateSettling, std::memory_order_release);
}

// Runs before the sample loop, so a stop silences the whole block it arrives in. The plan and the
// results gathered so far are kept.
bool StimCap_FR::checkStop (CloningBlock& block)
{
    if (block.command == 3 || block.command == 18)
        runState.store (stimCapStateIdle, std::memory_order_release);
    return true;
}

void StimCap_FR::reportStatus (CloningBlock& block) const
{
    const int32_t state = runState.load (std::memory_order_acquire);
    if (state == stimCapStateFinishing)
        block.status = stimCapTestFinished;
    else if (state == stimCapStateIdle)
        block.status = stimCapIdle;
    else
        block.status = incomplete ? stimCapIncomplete : stimCapRunning;
}

// Works sample by sample and reads the state anew each time, because both the settling branch and
// onWindowFull() can change it in the middle of a block. Null buffers are allowed: the run
// advances anyway, and a missing return is recorded as silence.
bool StimCap_FR::process (CloningBlock& block)
{
    checkStop (block);
    const uint32_t n = block.sampleCount;
    float* out = block.deviceOutput;
    const float* in = block.deviceReturn;
    for (uint32_t i = 0; i < n; ++i)
    {
        const int32_t state = runState.load (std::memory_order_relaxed);
        if (state != stimCapStateSettling && state != stimCapStateMeasuring)
        {
            if (out != nullptr)
                out[i] = 0.0f;
            continue;
        }
        const float o = oscillator.processSample() * outputGain;
        if (out != nullptr)
            out[i] = o;
        if (state == stimCapStateSettling)
        {
            // Latency is counted before settling, and the sample that finds both full only
            // switches the state. With 480 and 9600 samples, 10081 stimulus samples precede the
            // first recorded one.
            if (latencyCount < latencyTarget)
                ++latencyCount;
            else if (settleCount < settleTarget)
                ++settleCount;
            else
                runState.store (stimCapStateMeasuring, std::memory_order_relaxed);
            continue;
        }
        const float d = in != nullptr ? in[i] : 0.0f;
        if (windowCount < windowSize)
        {
            analyser.push (d);
            ++windowCount;
            continue;
        }
        // The window filled with the previous sample: judge it; a window
        // measured again starts with this sample.
        onWindowFull();
        // Still measuring means the window was rejected, so this sample opens the next one without
        // a gap. After an accepted window the state is settling or finishing and the sample is
        // dropped.
        if (runState.load (std::memory_order_relaxed) == stimCapStateMeasuring)
        {
            analyser.push (d);
            windowCount = 1;
        }
    }
    reportStatus (block);
    return true;
}

// True when bin b stands at least 3 dB above each neighbour examined. Bins outside the spectrum
// are not peaks.
bool StimCap_FR::cleanPeak (uint32_t b) const noexcept
{
    const auto& db = analyser.spectrum.magnitudeDb;
    const uint32_t bins = uint32_t (db.size());
    if (b >= bins)
        return false;
    const uint32_t s = b > 10 ? b - 10 : 0;
    // The limit 2 * b keeps the second harmonic out of the comparison. Bin 100 is compared with 90
    // to 109, bin 5 with 0 to 9, and bin 1 only with bin 0.
    const uint32_t e = std::min ({ s + 20, 2 * b, bins });
    for (uint32_t k = s; k < e; ++k)
        if (k != b && db[b] < db[k] + 3.0f)
            return false;
    return true;
}

// Takes the first curve entry at or above hz without interpolating, so the curve must be in
// ascending frequency. Beyond its end the last gain holds, and without a curve the weight is 1.
float StimCap_FR::referenceGain (float hz) const noexcept
{
    if (referenceCurve.empty())
        return 1.0f;
    for (const auto& v : referenceCurve)
        if (v.frequency >= hz)
            return v.relativeGain;
    return referenceCurve.back().relativeGain;
}

// Decides what becomes of a full window. Each path either leaves windowCount at 0 for another
// window or ends in restartWindow() or advance().
void StimCap_FR::onWindowFull()
{
    analyser.analyse();
    const auto& s = analyser.spectrum;
    const uint32_t b = current.bin;
    // On disagreement the state stays measuring and the tone plays on, so there is no new settling
    // wait.
    if (! agreement.judge (s, b, distortionSearch ? kToleranceSearch : kToleranceNormal, true, retryCount, pointStats))
    {
        windowCount = 0;
        return;
    }

    if (current.mode == 0)
    {
        const float f = current.snappedFrequency;
        // Refers the result to the planned level. A tone played 6 dB louder carries -6 dB, so a
        // reading of -50 dB is stored as -56 dB and the magnitude is scaled by about 0.501.
        const float correction = current.levelCorrection;
        measuredFundamental = StimCapFRValue {};
        measuredFundamental.frequency = f;
        if (b < s.magnitudeDb.size())
        {
            measuredFundamental.levelDb = s.magnitudeDb[b] + correction;
            measuredFundamental.magnitude = gainOfDb (correction) * s.magnitude[b];
        }
        measuredPoint = current;
        // The history must survive repeats of the same point, otherwise the reversal limit could
        // not be reached; only a new point number clears it.
        if (lastAdaptedPoint != int32_t (pointNumber))
        {
            lastAdaptedPoint = int32_t (pointNumber);
            adaptationSum = 0.0f;
            reversalCount = 0;
        }
        std::copy_n (s.magnitudeDb.begin(), std::min (s.magnitudeDb.size(), lastSpectrumDb.size()), lastSpectrumDb.begin());
        // adaptPoint() changes the plan, not the current point, so the entry has to be loaded
        // again for the new level to reach the oscillator.
        if (adaptPoint (b, f))
        {
            ++pointRepeats;
            startPoint (pointNumber - 1);
            settleTarget = baseSettleTarget;
            restartWindow();
            return;
        }
        storePoint (b, f);
        advance();
        return;
    }

    // Level sweep: whole spectra averaged, the point repeated until it has
    // all its averages.
    const uint32_t bins = uint32_t (s.magnitude.size());
    // The first window overwrites what the previous point left; later ones are added to it.
    // averagingCount is the number of the window just measured, from 1.
    if (averagingCount <= 1 || accumulator.size() != bins)
    {
        accumulator.resize (bins);
        for (uint32_t k = 0; k < bins; ++k)
            accumulator[k] = StimCapFRValue { s.frequency[k], 0.0f, s.magnitude[k], 0.0f, s.normalisedMagnitude[k], 0.0f };
    }
    else
        for (uint32_t k = 0; k < bins; ++k)
        {
            accumulator[k].frequency += s.frequency[k];
            accumulator[k].magnitude += s.magnitude[k];
            accumulator[k].relativeGain += s.normalisedMagnitude[k];
        }
    if (averagingCount < current.averages)
    {
        ++averagingCount;
        // A fresh random wait per repeat, so the averaged windows do not start at a fixed spacing.
        jitterSettle();
        restartWindow();
        return;
    }
    const float count = float (std::max<uint32_t> (averagingCount, 1));
    for (auto& v : accumulator)
    {
        v.frequency /= count;
        v.magnitude /= count;
        v.relativeGain /= count;
        // The dB value comes from the averaged magnitude. Magnitudes 1.0 and 0.1 average to 0.55,
        // about -5.2 dB, whereas averaging their dB values would give -10.
        v.levelDb = dbOfRatio (v.magnitude);
        v.relativeDb = dbOfRatio (v.relativeGain);
        // Within the capacity beginTest reserved: the audio thread never
        // grows it.
        if (response.fundamentals.size() < response.fundamentals.capacity())
            response.fundamentals.push_back (v);
    }
    storePoint (b, current.snappedFrequency);
    advance();
}

// Edits levels in the plan from this point on and says whether to measure again. Every edit keeps
// level + levelCorrection constant, which is what lets results be referred back to the planned
// level.
bool StimCap_FR::adaptPoint (uint32_t b, float f)
{
    const auto& s = analyser.spectrum;
    const auto& mag = s.magnitude;
    const uint32_t bins = uint32_t (mag.size());
    if (b == 0 || b >= bins)
        return false;
    if (distortionSearch)
    {
        // Below a sixth of the rate the third harmonic stays under half the rate, and 3 * b < bins
        // keeps both lookups inside the spectrum.
        if (f > 100.0f && f < 4000.0f && f < sampleRate / 6.0f && 3 * b < bins)
        {
            const float h = std::max (mag[2 * b], mag[3 * b]);
            // A smaller ratio means more distortion: 0.5 over 0.01 is 50, and a later 25 replaces
            // it. A harmonic of zero gives infinity, which does not pass, and on a tie the earlier
            // point stays.
            if (h < mag[b] && mag[b] / h < searchRatio)
            {
                searchRatio = mag[b] / h;
                searchFrequency = f;
                searchBin = b;
            }
        }
        return false;
    }
    // A point that has been measured again often enough, or whose
    // adaptation went back and forth, is taken as it is.
    if (pointRepeats >= maxRepeatsPerPoint || reversalCount >= maxReversals)
        return false;

    const uint32_t index = pointNumber - 1;
    if (index >= planPoints.size())
        return false;
    // The walks below stop at the first point that fails this. At 48 kHz bin 800 (9375 Hz) passes
    // and bin 1200 (14062.5 Hz) does not, so the default plan's higher points keep their levels.
    const auto walkable = [this, index] (size_t j) {
        return (j == index ? current.snappedFrequency : planPoints[j].frequency) <= kAdaptCeilingHz;
    };
    bool repeat = false;
    bool clean = true;
    // Points outside this range are not checked for noise and count as clean.
    if (f > 40.0f && f < kAdaptCeilingHz)
        clean = cleanPeak (b);
    if (! clean)
    {
        // Buried in noise: this point and the following ones louder, up to
        // full scale.
        bool reachedTop = false;
        for (size_t j = index; j < planPoints.size() && walkable (j); ++j)
        {
            auto& p = planPoints[j];
            if (p.level >= 0.0f)
            {
                reachedTop = true;
                break;
            }
            // Less than a full 6 dB step is left, so the level goes to 0 dB and the correction
            // takes up the difference: -3 dB with no correction becomes 0 dB with -3.
            if (p.level >= -6.0f)
            {
                p.levelCorrection += p.level;
                p.level = 0.0f;
                reachedTop = true;
                break;
            }
            p.level += 6.0f;
            p.levelCorrection -= 6.0f;
        }
        // Reaching full scale anywhere in the walk means no repeat. The window just taken is then
        // stored with the level and correction it was played with, since those are held in
        // current.
        repeat = ! reachedTop;
        if (adaptationSum < 0.0f)
            ++reversalCount;
        adaptationSum = 6.0f;
    }
    else if (f > 50.0f && f < sampleRate / 6.0f && 3 * b < bins && reductions < maxReductionsPerTest)
    {
        const float g = referenceGain (f);
        const float h2 = referenceGain (2.0f * f) * mag[2 * b];
        const float h3 = referenceGain (3.0f * f) * mag[3 * b];
        const float h = std::max (h2, h3);
        const uint32_t hb = h2 >= h3 ? 2 * b : 3 * b;
        // A ratio under 80 means the stronger weighted harmonic exceeds 1/80, or 1.25 %, of the
        // fundamental: 0.4 against 0.008 gives 50 and triggers a cut, against 0.004 gives 100 and
        // does not. The harmonic must also be a clean peak, so noise in its bin is not taken for
        // distortion.
        if (h > 0.0f && g * mag[b] / h < 80.0f && cleanPeak (hb))
        {
            // The device distorts: softer from here on.
            levelReduction -= 3.0f;
            ++reductions;
            for (size_t j = index; j < planPoints.size() && walkable (j); ++j)
            {
                planPoints[j].level -= 3.0f;
                planPoints[j].levelCorrection += 3.0f;
            }
            repeat = true;
            if (adaptationSum > 0.0f)
                ++reversalCount;
            // The sign of the sum is what counts as direction. After a 6 dB rise, two cuts find it
            // at 6 and then 3, both positive, so each counts as a reversal and the second ends the
            // repeats.
            adaptationSum -= 3.0f;
        }
    }
    if (reversalCount >= maxReversals)
        repeat = false;
    return repeat;
}

// Writes the entry for pointNumber. An index outside the sized response is ignored.
void StimCap_FR::storePoint (uint32_t b, float f)
{
    const size_t index = pointNumber - 1;
    if (index >= response.points.size())
        return;
    const auto& s = analyser.spectrum;
    const uint32_t bins = uint32_t (s.magnitude.size());
    if (current.mode == 0)
    {
        response.fundamentals[index] = measuredFundamental;
        const float fundamental = b < bins ? s.magnitude[b] : 0.0f;
        const float fundamentalNorm = b < bins ? s.normalisedMagnitude[b] : 0.0f;
        for (uint32_t h = 0; h < 4; ++h)
        {
            StimCapFRValue value, ratio;
            const uint32_t hb = current.harmonicBin[h];
            // Harmonics above half the rate keep default values. At 48 kHz bin 600 (7031.25 Hz)
            // has its 2nd and 3rd stored, while the 4th at 28125 Hz is left out.
            if (float (h + 2) * f <= sampleRate / 2.0f && hb < bins)
            {
                value = { current.harmonicSnapped[h], s.magnitudeDb[hb], s.magnitude[hb], s.normalisedMagnitudeDb[hb],
                          s.normalisedMagnitude[hb], 0.0f };
                const float r = fundamental > 0.0f ? s.magnitude[hb] / fundamental : 0.0f;
                const float rn = fundamentalNorm > 0.0f ? s.normalisedMagnitude[hb] / fundamentalNorm : 0.0f;
                ratio = { current.harmonicSnapped[h], dbOfRatio (r), r, dbOfRatio (rn), rn, 0.0f };
            }
            response.harmonics[h][index] = value;
            response.harmonicRatios[h][index] = ratio;
        }
        analyser.harmonics (b);
        response.points[index] = measuredPoint;
    }
    else
        response.points[index] = current;
    // For a level sweep this is the last window only; the averages are in response.fundamentals.
    response.spectra[index] = analyser.spectrum;
    response.statistics[index] = pointStats;
    maxRetryCount = std::max (maxRetryCount, retryCount);
}

void StimCap_FR::advance()
{
    // The plan size is checked as well because the plan can be emptied or replaced after
    // beginTest() fixed pointCount.
    if (pointNumber >= pointCount || pointNumber >= planPoints.size())
    {
        incomplete = response.fundamentals.size() != pointCount;
        response.quality = stimCapQualityFromRetries (maxRetryCount);
        progress = 1.0f;
        runState.store (stimCapStateFinishing, std::memory_order_release);
        return;
    }
    // For 32 points this adds 1/31 per step. The end of the run sets exactly 1, so rounding does
    // not accumulate into the final value.
    progress += pointCount > 1 ? 1.0f / float (pointCount - 1) : 1.0f;
    ++pointNumber;
    pointRepeats = 0;
    startPoint (pointNumber - 1);
    if (current.mode == 1)
    {
        averagingCount = 1;
        jitterSettle();
    }
    else
        settleTarget = baseSettleTarget;
    restartWindow();
}
} // namespace kvtTG
