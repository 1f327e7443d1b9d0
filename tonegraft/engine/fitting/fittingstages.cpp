/*
 * Fits the clone model to a captured device in stages: filters from the frequency responses, drive
 * and bias from the transfer steps, then a post filter, output levels and a final report. The
 * stages hand results on through values, selected, levelCurve and model.params. A number put into
 * values reaches the model only through writeModelValues, followed by model.setup or, for the
 * distortion alone, updateParameters. Order matters: transferCurveStage picks the records that
 * prepareCopies and the drive search use, and matchTestPreparation makes the test
 * postFilterEstimate runs and the result qualityCheck compares. Long loops poll for a stop and
 * then keep the best value so far.
 */
#include "tonegraft/engine/analysis/transferestimator.h"
#include "tonegraft/engine/capture/stimcaplists.h"
#include "tonegraft/engine/fitting/tgprofiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <system_error>
#include <thread>

namespace kvtTG
{
namespace
{
float toDb (float g) noexcept
{
    // The floor turns a zero or negative gain into -600 dB instead of minus infinity or NaN, so
    // later sums and maxima stay finite.
    return 20.0f * std::log10 (std::max (g, 1e-30f));
}

float fromDb (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

// The bias the clone model plays scales its curve by depth x 0.2.
constexpr float biasDepth = 5.0f;
// At depth 5 this is 1, so table entries equal the bias itself. Deriving it from biasDepth keeps
// the played bias the same if the depth is changed.
constexpr float biasCurveScale = 0.2f * biasDepth;
constexpr std::size_t biasTableSize = 101;

// The level a waveform capture measured at the output.
float outputLevel (const StimCapTestResult& r) noexcept
{
    return r.wave.statistics.rms;
}

double norm (const std::vector<float>& taps)
{
    double s = 0;
    for (float t : taps)
        s += double (t) * double (t);
    return std::sqrt (s);
}

float percentDifference (double a, double b) noexcept
{
    // The difference is relative to b, so swapping the arguments changes the result: 3 against 2
    // is 50, 2 against 3 is about -33. Two zeros count as equal, and a zero base alone gives a
    // flat 100.
    if (a == b)
        return 0.0f;
    if (b == 0.0)
        return 100.0f;
    return float ((a - b) / b * 100.0);
}

// The shift of the level map at an input amplitude, linear between rows and
// held beyond the ends.
float mapShift (const std::vector<LevelRow>& map, float amplitude) noexcept
{
    if (map.empty())
        return 0.0f;
    if (amplitude <= map.front().amplitude)
        return map.front().shift;
    for (std::size_t i = 1; i < map.size(); ++i)
        if (amplitude <= map[i].amplitude)
        {
            // Rows must be in ascending amplitude, which levelMapStage ensures. With shifts of
            // -0.02 at 0.1 and -0.04 at 0.2, an amplitude of 0.15 gives -0.03.
            const auto& a = map[i - 1];
            const auto& b = map[i];
            const float span = b.amplitude - a.amplitude;
            return span > 0 ? a.shift + (b.shift - a.shift) * (amplitude - a.amplitude) / span : b.shift;
        }
    return map.back().shift;
}
// A response with a per-bin magnitude divided out, normalised to its peak
// again.
Curve withoutToneStack (Curve points, const std::vector<double>& tone, float sampleRate)
{
    if (tone.empty())
        return points;
    float largest = 0;
    for (auto& q : points)
    {
        // The floor on the divisor keeps a tone stack bin near zero from producing an infinite
        // gain, which would then become the peak and push every other normalised point to nothing.
        q.gain = float (double (q.gain) / std::max (magnitudeAt (tone, q.frequency, sampleRate), 1e-9));
        q.gainDb = toDb (q.gain);
        largest = std::max (largest, q.gain);
    }
    for (auto& q : points)
    {
        q.normalisedGain = largest > 0 ? q.gain / largest : 0.0f;
        q.normalisedGainDb = toDb (q.normalisedGain);
    }
    return points;
}
} // namespace

// Two logarithmic ladders indexed by id. Ids 16 to 26 climb in half decades from 1e-6 to 0.1; ids
// 27 to 37 climb in twentieths of a decade from about 0.316 to 1. An id outside both gets 1e-4.
// For example, id 20 gives 10^(-6 + 2), also 1e-4.
float TGProfiler_mkI::stageAmplitude (uint32_t id) noexcept
{
    if (id >= 16 && id < 27)
        return float (std::pow (10.0, -6.0 + 0.5 * double (id - 16)));
    if (id >= 27 && id <= 37)
        return float (std::pow (10.0, -0.5 + 0.05 * double (id - 27)));
    return 1e-4f;
}

// Returns the curve relative to its own peak: gain and gainDb are overwritten with the normalised
// values at the end, so the absolute level is lost here. linearStage needs that level and takes it
// from the raw values instead. An empty capture returns before the fit, which would have no points
// to work on.
Curve TGProfiler_mkI::treatCurve (const std::vector<StimCapFRValue>& values)
{
    Curve c;
    c.reserve (values.size());
    float m = -10000.0f;
    for (const auto& v : values)
    {
        c.push_back ({ v.frequency, v.levelDb, v.magnitude, v.relativeDb, v.relativeGain, v.reserved });
        m = std::max (m, v.levelDb);
    }
    for (auto& p : c)
    {
        p.normalisedGainDb = p.gainDb - m;
        p.normalisedGain = fromDb (p.normalisedGainDb);
    }
    const std::size_t n = c.size();
    if (n == 0)
        return c;

    // The treble of a capture is the noisiest part: above 9 kHz the curve is
    // replaced by a smooth fit, joined to the measured level at the seam.
    std::vector<float> x (n), y (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // Positions are scaled to run from 0 to just under 1, so the powers taken of them when the
        // polynomial is evaluated cannot grow large.
        x[i] = float (i) / float (n);
        y[i] = c[i].normalisedGainDb;
    }
    const auto coefficients = polyFit (x, y, 4, {}, true);
    std::vector<float> smoothed (n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
    {
        double v = 0, power = 1;
        for (float a : coefficients)
        {
            v += double (a) * power;
            power *= double (x[i]);
        }
        smoothed[i] = float (v);
    }
    const float peak = *std::max_element (smoothed.begin(), smoothed.end());
    for (auto& v : smoothed)
        v -= peak;

    std::size_t k = n;
    for (std::size_t i = 0; i < n; ++i)
        if (c[i].frequency > 9000.0f)
        {
            k = i;
            break;
        }
    // Subtracting d makes the fit pass exactly through the measured point at the seam: a fit of -8
    // dB against a measured -10 dB gives d = 2, and every later point drops by 2 dB. With no point
    // above 9 kHz, k stays at n and nothing is replaced.
    const float d = k < n ? smoothed[k] - c[k].normalisedGainDb : 0.0f;
    for (std::size_t i = 0; i < n; ++i)
    {
        auto& p = c[i];
        // A fit value that is not finite leaves the measured point in place.
        if (i >= k && std::isfinite (smoothed[i]))
            p.normalisedGainDb = smoothed[i] - d;
        p.gainDb = p.normalisedGainDb;
        p.normalisedGain = p.gain = fromDb (p.normalisedGainDb);
    }
    return c;
}

// Divides the low curve by the high one, point by point, which leaves what the device does ahead
// of its distortion. Both curves must share one frequency grid; only the sizes are checked, and a
// mismatch or an empty curve returns an empty result that linearStage takes as leave the old
// points alone. A tied point ends up at exactly r: with gl = 1, gh = 0.8 and a margin of about
// 0.944, the result is r and not 1.25.
Curve TGProfiler_mkI::preDistortionResponse (const Curve& low, const Curve& high, float r)
{
    // Half a decibel: well over the two curves' disagreement for a device
    // that does not change its low end with level.
    const float tieMargin = fromDb (-0.5f);
    Curve out;
    if (low.size() != high.size() || low.empty())
        return out;
    out.reserve (low.size());
    float largest = 0;
    for (std::size_t i = 0; i < low.size(); ++i)
    {
        float gl = low[i].gain;
        const float gh = std::max (high[i].gain, 1e-12f);
        // Only a loud curve that really falls under the quiet one is tied:
        // for a linear device the two agree to rounding, and a tie there
        // would cut a deep notch under 32 Hz whose phase reaches well into
        // the bass the device plays unchanged.
        if (low[i].frequency < 32.0f && gh < gl * tieMargin)
            gl = gh * r;
        const float g = gl / gh;
        out.push_back ({ low[i].frequency, toDb (g), g, 0.0f, 0.0f, low[i].extra });
        largest = std::max (largest, g);
    }
    for (auto& p : out)
    {
        p.normalisedGain = largest > 0 ? p.gain / largest : 0.0f;
        p.normalisedGainDb = toDb (p.normalisedGain);
    }
    return out;
}

// Copies values into the parameters and nothing more: no filter is marked for redesign and no
// setup is run, so the caller has to follow with model.setup or
// genericDistortion.updateParameters. The output sign goes into the level gains, not into the
// corrections, so levelCorrection1 and levelCorrection2 stay plain ratios.
void TGProfiler_mkI::writeModelValues (WHModelParameters<float>& p) const
{
    auto& d = p.distortionSettings;
    d.curveType = 2;
    d.drive = values.b;
    d.bias = values.bias;
    d.hardClipMix = 0.0f;
    d.antiAliased = true;
    p.preGainDb = values.outputGainDb;
    p.levels[5] = values.outputSign * values.levelCorrection1;
    p.levels[7] = values.outputSign * values.levelCorrection2;
    p.cabFlag = values.useEqMatch;

    // The model takes its bias from a table over its envelope level, which
    // for a steady tone is close to the tone's amplitude. The dynamic-bias
    // amount blends from the static bias to the bias measured per level.
    auto& curve = p.biasSettings;
    curve.biasDepth = biasDepth;
    curve.lookupMode = 2;
    curve.breakpointsA.clear();
    curve.breakpointsB.clear();
    curve.biasTable.resize (biasTableSize);
    // An amount of 0, used when dynamic bias is off or no map exists yet, fills the whole table
    // with the static bias.
    const float amount = values.dynBiasOn && ! values.levelMap.empty() ? std::clamp (values.dynBiasAmount, 0.0f, 1.0f) : 0.0f;
    for (std::size_t i = 0; i < biasTableSize; ++i)
    {
        const float level = float (i) / float (biasTableSize - 1);
        // Entry i stands for envelope level i / 100. With a static bias of -0.1, a mapped shift of
        // -0.3 and an amount of 0.5, the entry is -0.2.
        const float bias = (1.0f - amount) * values.bias + amount * mapShift (values.levelMap, level);
        curve.biasTable[i] = bias / biasCurveScale;
    }
}

// Designs the first pre and post filters from the two frequency response captures. The high
// capture serves as the post response, both with and without the cab; postFilterEstimate later
// refines the two. Empty curves leave the earlier points and their dirty flags untouched.
void TGProfiler_mkI::linearStage()
{
    const auto lowResult = getTestResult (frTestId);
    const auto highResult = getTestResult (stimCapIds::frFollowUp);
    const Curve low = treatCurve (lowResult.frequencyResponse.fundamentals);
    const Curve high = treatCurve (highResult.frequencyResponse.fundamentals);
    // r ties a quiet curve's unreliable low end to the loud one in measured
    // units. The curves are compared after normalisation, so r is moved
    // into the same scale: each curve's own peak divides out.
    const auto peakDb = [] (const std::vector<StimCapFRValue>& v) {
        float m = -10000.0f;
        for (const auto& p : v)
            m = std::max (m, p.levelDb);
        return m;
    };
    // The amplitude ratio says how far the quiet run should lie under the loud one, and the peak
    // difference undoes each curve's normalisation. With an amplitude of 1e-4 and peaks of -10 dB
    // (high) and -70 dB (low), r is about 1.12e-4 times 1000, or 0.112.
    const float r = stageAmplitude (frTestId) / std::pow (10.0f, -0.05f)
                    * fromDb (peakDb (highResult.frequencyResponse.fundamentals) - peakDb (lowResult.frequencyResponse.fundamentals));
    const Curve pre = preDistortionResponse (low, high, r);

    auto& p = model.params;
    if (! pre.empty())
    {
        p.preDistPoints = pre;
        p.preDistFIRLength = 1024;
        p.preDistDesignSource = 1;
        p.preDistFIRDirty = true;
    }
    if (! high.empty())
    {
        p.postDistPoints = high;
        p.postDistMinusCabPoints = high;
        p.postDistFIRLength = 1024;
        p.postDistDesignSource = 1;
        p.postDistFIRDirty = true;
    }
    writeModelValues (p);
    model.setup (false);
}

// Chooses the two transfer steps the later stages fit against and decides whether the device
// counts as clean. Returns false, with the selection unchanged, when there are no steps or fewer
// spectra than steps. bGeneMin goes in as the current lower limit and comes back updated.
bool TGProfiler_mkI::transferCurveStage()
{
    const auto result = getTestResult (stimCapIds::transfer);
    const auto& steps = result.steps.steps;
    const auto& spectra = result.steps.spectra;
    if (steps.empty() || spectra.size() < steps.size())
        return false;

    // The list holds pointers into result's spectra, so result must outlive the analysis. The
    // chosen records are copied into selected and do not depend on it afterwards.
    std::vector<TransferCurveStep> list;
    list.reserve (steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i)
        list.push_back ({ steps[i].level, steps[i].amplitude, steps[i].bin, &spectra[i] });
    const auto analysis = transferCurveAnalysis (list, bGeneMin);
    bGeneMin = analysis.bGeneMin;
    const auto last = std::int32_t (steps.size()) - 1;
    // The clamp turns an index outside the steps into a valid one, so -1 becomes step 0. With a
    // single step, both records are the same.
    const auto a = std::size_t (std::clamp (analysis.recordA, 0, last));
    const auto b = std::size_t (std::clamp (analysis.recordB, 0, last));
    selected[0] = { steps[a], spectra[a] };
    selected[1] = { steps[b], spectra[b] };
    levelA = steps[a].level;
    levelB = steps[b].level;

    // The two loudest steps tell whether the device distorts at all.
    std::vector<std::size_t> order (steps.size());
    std::iota (order.begin(), order.end(), std::size_t (0));
    std::stable_sort (order.begin(), order.end(), [&] (std::size_t i, std::size_t j) { return steps[i].level > steps[j].level; });
    float thd = spectra[order[0]].thd;
    if (order.size() > 1)
        thd = 0.5f * (thd + spectra[order[1]].thd);
    // The mean of the two loudest steps decides: 1.0 and 1.4 average 1.2, which is clean. A clean
    // device then skips the drive search and the per-level bias search, and its bGeneMin replaces
    // the one from the analysis.
    values.cleanDevice = thd < 1.25f;
    if (values.cleanDevice)
        bGeneMin = 0.5f;
    return true;
}

void TGProfiler_mkI::copyIntoSlots()
{
    for (auto& slot : slots)
    {
        // 24 filter designs take a while: a stop need not wait for them.
        if (stopCheck())
            return;
        slot->model.params = model.params;
        // The flags are raised on each copy because the main model's may already be down, while
        // every slot still has to design filters of its own. A stop can leave later slots on old
        // parameters, so callers check for a stop before using them.
        slot->model.params.preDistFIRDirty = true;
        slot->model.params.postDistFIRDirty = true;
        slot->model.setup (false);
    }
}

// Readies the analyser, the slots and the two test tones. It needs selected from
// transferCurveStage, since the render length follows the device's spectrum so that bins line up
// between device and model.
void TGProfiler_mkI::prepareCopies()
{
    renderLength = selected[0].spectrum.n;
    // The length must be a power of two of at least 64: 8192 is kept, while 0 or 3000 falls back
    // to 4096.
    if (renderLength < 64 || (renderLength & (renderLength - 1)) != 0)
        renderLength = 4096;
    analyser.sampleRate = sampleRate;
    analyser.initialise (renderLength, 7);

    // The 24 working models are built on the first fit that needs them.
    if (slots.empty())
    {
        for (std::size_t i = 0; i < slotCount; ++i)
            slots.push_back (std::make_unique<ProfilerSlot>());
        // Stored with release order and only after the vector is full, so a thread that reads the
        // count with acquire order also sees the finished slots.
        slotsBuilt.store (slots.size(), std::memory_order_release);
    }
    for (auto& slot : slots)
    {
        if (stopCheck())
            return;
        slot->model.prepare (sampleRate, true);
        slot->model.enableOverride = true;
        slot->model.modelRevision = revision;
        slot->analyser.sampleRate = sampleRate;
        slot->analyser.initialise (renderLength, 7);
        for (std::size_t i = 0; i < 4; ++i)
            slot->buffers[i].assign (renderLength, 0.0f);
    }
    copyIntoSlots();

    testWaveA.assign (renderLength, 0.0f);
    testWaveB.assign (renderLength, 0.0f);
    testTone (testWaveA.data(), renderLength, selected[0].step.bin, selected[0].step.amplitude);
    // The second tone takes only its amplitude from the second record. Its bin is the first
    // record's, so both waves have their harmonics in the same places.
    testTone (testWaveB.data(), renderLength, selected[0].step.bin, selected[1].step.amplitude);
}

// Sets the pre-gain that cancels the pre filter at the test tone's frequency, so the tone enters
// the distortion at its intended level. A filter gain of 0.5 gives about +6 dB. The setup has to
// come first, as it brings the filter up to date; a zero or non-finite gain means 0 dB. The model
// receives the new value at the next writeModelValues.
void TGProfiler_mkI::outputGainStage()
{
    writeModelValues (model.params);
    model.setup (false);
    const float g = filterMagnitude (model.preDistFIR, selected[0].step.snappedFrequency, true);
    values.outputGainDb = g > 0 && std::isfinite (g) ? 20.0f * std::log10 (1.0f / g) : 0.0f;
}

namespace
{
// The highest odd harmonic of the tone at bin h standing more than 3 dB
// above the threshold; h itself when none does.
std::uint32_t topHarmonic (const std::vector<float>& magnitudeDb, std::uint32_t h, float thresholdDb) noexcept
{
    std::uint32_t top = h;
    // Without this return a bin of 0 would keep k * h at 0 and the loop would never end.
    if (h == 0)
        return 0;
    for (std::uint32_t k = 3; std::size_t (k) * h < magnitudeDb.size(); k += 2)
        if (magnitudeDb[std::size_t (k) * h] > thresholdDb + 3.0f)
            top = k * h;
    return top;
}

constexpr float harmonicThresholdDb = -60.0f;
} // namespace

// Compares how far up the odd harmonics reach in the model and in the device: a device reaching
// the fifth and a model reaching the third of the same tone give 0.6. Below 1 the model needs more
// drive. values.b is left at the tried drive, so callers must set their final choice themselves. A
// record with bin 0 answers 1, which ends a search.
float TGProfiler_mkI::harmonicRatio (float b, const SelectedRecord& record)
{
    values.b = b;
    writeModelValues (model.params);
    model.genericDistortion.updateParameters();
    const auto bin = renderDistortion (model, record.step.level, record.step.snappedFrequency, analyser);
    const auto device = topHarmonic (record.spectrum.magnitudeDb, record.step.bin, harmonicThresholdDb);
    const auto rendered = topHarmonic (analyser.spectrum.magnitudeDb, bin, harmonicThresholdDb);
    return device > 0 ? float (rendered) / float (device) : 1.0f;
}

float TGProfiler_mkI::searchHarmonics (float b, const SelectedRecord& record)
{
    const float ratio = harmonicRatio (b, record);
    if (ratio >= 1.0f)
        return b;
    // A near miss searches from b to 5b, a clear one from 5b to 10b. If searchBMax is not in the
    // way, b = 2 with a ratio of 0.9 steps from 2 to 10 by 0.25, and with 0.5 from 10 to 20 by
    // 0.3125. If the cap leaves no range, the loop is skipped and the cap is returned.
    const float lo = ratio >= 0.85f ? b : 5.0f * b;
    const float hi = std::min (ratio >= 0.85f ? 5.0f * b : 10.0f * b, searchBMax);
    const float step = hi > lo ? (hi - lo) / 32.0f : 0.1f;
    float v = lo;
    for (; v < hi && keepRunning(); v += step)
        if (harmonicRatio (v, record) >= 1.0f)
            break;
    return std::min (v, hi);
}

bool TGProfiler_mkI::harmonicSearch()
{
    const float start = values.b;
    // A drive already at the maximum cannot be raised. The false result also spares the caller a
    // publish.
    if (start == searchBMax)
        return false;
    float b = start;
    // The first record accepts a ratio from 0.85 up; the second demands a full 1. The second
    // search starts from the first one's result, and since neither returns less than a positive b
    // unless the cap intervenes, the drive does not drop back.
    if (harmonicRatio (b, selected[0]) < 0.85f)
        b = searchHarmonics (b, selected[0]);
    // The quieter level must not show fewer harmonics than the device either.
    if (harmonicRatio (b, selected[1]) < 1.0f)
        b = searchHarmonics (b, selected[1]);
    values.b = std::clamp (b, 0.5f, searchBMax);
    return true;
}

// Refits the drive at a quieter step, where the device has only just begun to distort. It looks
// for a step whose spectral spread is at most half that of step a, then tries 64 drives and keeps
// the one whose spectral centroid lies nearest the device's. False means no suitable step or range
// was found, and values.b is then unchanged.
bool TGProfiler_mkI::kneeRefit (const std::vector<StimCapStep>& steps, const std::vector<StimCapSpectrum>& spectra, std::size_t a)
{
    if (a >= spectra.size())
        return false;
    const float halfSpread = 0.5f * spectra[a].spread;
    float c = 0, v = 0;
    bool found = false;
    for (std::size_t i = 1; i < a; ++i)
        if (spectra[i].spread <= halfSpread)
        {
            // Later matches overwrite earlier ones, so the match closest to step a wins. Step 0 is
            // never considered.
            c = steps[i].level;
            v = spectra[i].centroid;
            found = true;
        }
    // A step less than 5 dB under the selected level says too little that the selected record does
    // not already say.
    if (! found || levelA - c < 5.0f)
        return false;

    const float b = values.b;
    const float from = bGeneMin * 0.5f;
    const float to = std::min (2.0f * b, searchBMax);
    // 63 intervals make 64 candidates with both ends included. With b = 8, bGeneMin = 2 and a cap
    // of at least 16, they run from 1 to 16 in steps of about 0.238. The negated test also rejects
    // a NaN step.
    const float step = (to - from) / 63.0f;
    if (! (step > 0))
        return false;
    float best = from, nearest = std::numeric_limits<float>::max();
    for (int i = 0; i <= 63 && keepRunning(); ++i)
    {
        const float candidate = from + step * float (i);
        values.b = candidate;
        writeModelValues (model.params);
        model.genericDistortion.updateParameters();
        const auto bin = renderDistortion (model, c, steps[a].snappedFrequency, analyser);
        analyser.harmonics (bin);
        const float distance = std::abs (analyser.spectrum.centroid - v);
        if (distance < nearest)
        {
            nearest = distance;
            best = candidate;
        }
    }
    // Half a step is added to the best candidate, then the result is held to twice the old drive,
    // to searchBMax and to at least 0.5.
    values.b = std::max (std::min ({ best + 0.5f * step, 2.0f * b, searchBMax }), 0.5f);
    return true;
}

void TGProfiler_mkI::distortionShapeStage()
{
    if (values.cleanDevice)
    {
        // The model itself is not updated on this path; the next writeModelValues carries the
        // drive over.
        values.b = 0.5f;
        return;
    }
    if (harmonicSearch())
        publishAndRefresh();
    const auto result = getTestResult (stimCapIds::transfer);
    // If no step equals the selected one, a stays 0, kneeRefit finds no quieter step and the drive
    // from the harmonic search stands.
    std::size_t a = 0;
    for (std::size_t i = 0; i < result.steps.steps.size(); ++i)
        if (result.steps.steps[i] == selected[0].step)
            a = i;
    kneeRefit (result.steps.steps, result.steps.spectra, a);
    writeModelValues (model.params);
    model.setup (false);
}

// Finds, for each transfer step from -40 dB up, the bias that brings the model's spectrum closest
// to the device's, and stores it as a row of levelCurve. prepareCopies must have run first: the
// slots set the batch size, and the loop advances by their number.
void TGProfiler_mkI::levelMeasurement()
{
    levelCurve.clear();
    const auto result = getTestResult (stimCapIds::transfer);
    const auto& steps = result.steps.steps;
    const auto& spectra = result.steps.spectra;
    if (steps.empty() || spectra.size() < steps.size())
        return;

    if (values.cleanDevice)
    {
        // A clean device gets fixed rows with no shift. The amplitudes are 10^(dB / 20) of the
        // levels beside them, so -20 pairs with 0.1; the two arrays must be edited together.
        static constexpr float levels[] = { -40, -35, -30, -25, -20, -15, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0 };
        static constexpr float amplitudes[] = { 0.01f, 0.017783f, 0.031623f, 0.056234f, 0.1f, 0.177828f, 0.316228f, 0.354813f, 0.398107f,
                                                0.446684f, 0.501187f, 0.562341f, 0.630957f, 0.707946f, 0.794328f, 0.891251f, 1.0f };
        levelCurve.push_back ({ 0.0f, -1000.0f, 0.0f, 0.0f });
        for (std::size_t i = 0; i < std::size (levels); ++i)
            levelCurve.push_back ({ 0.0f, levels[i], amplitudes[i], 0.0f });
        return;
    }

    // A row for silence at amplitude 0 gives mapShift a starting point below the quietest measured
    // step.
    levelCurve.push_back ({ 0.0f, -1000.0f, 0.0f, 0.0f });
    writeModelValues (model.params);
    copyIntoSlots();

    std::vector<std::size_t> records;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].level >= -40.0f)
            records.push_back (i);

    for (std::size_t start = 0; start < records.size(); start += slots.size())
    {
        if (stopCheck())
            return;
        const std::size_t count = std::min (slots.size(), records.size() - start);
        std::vector<LevelRow> rows (count);
        std::vector<std::thread> workers;
        workers.reserve (count);
        for (std::size_t j = 0; j < count; ++j)
        {
            const std::size_t i = records[start + j];
            // Each worker uses slot j and writes rows[j] only, so no lock is needed. rows, steps
            // and spectra are captured by reference, which holds because every worker is joined
            // before the batch ends; i and j change with the loop and are captured by value.
            auto measure = [this, &rows, &steps, &spectra, i, j] {
                auto& slot = *slots[j];
                const auto& step = steps[i];
                testTone (slot.buffers[0].data(), renderLength, step.bin, step.amplitude);
                WaveformErrorInput in;
                in.input = slot.buffers[0].data();
                in.renderLength = renderLength;
                in.device = &spectra[i].magnitude;
                in.toneBin = step.bin;
                in.weight = 100.0f;
                in.scale = 100.0f;
                auto& d = slot.model.params.distortionSettings;
                float firstError = 0, bestError = std::numeric_limits<float>::max(), bestBias = 0;
                bool first = true;
                for (int s = 1; s <= 2000 && keepRunning(); ++s)
                {
                    // The sweep runs from -0.00025 down to -0.5 in 2000 steps. Only the distortion
                    // is refreshed for each, as the filters do not change.
                    const float bias = -0.00025f * float (s);
                    d.bias = bias;
                    slot.model.genericDistortion.updateParameters();
                    const float e = waveformError (slot.model, in, slot.analyser, slot.buffers[1].data());
                    if (first)
                        firstError = e;
                    first = false;
                    // A negative error settles the record at no shift: no later error can be below
                    // 0, so nothing replaces it.
                    if (e < 0)
                    {
                        bestError = 0;
                        bestBias = 0;
                    }
                    else if (e < bestError)
                    {
                        bestError = e;
                        bestBias = bias;
                    }
                }
                // If the best candidate hardly improves on the first, the bias makes no real
                // difference at this level, and 0 is stored in place of an arbitrary pick.
                const float shift = std::abs (firstError - bestError) < 1e-6f ? 0.0f : bestBias;
                rows[j] = { shift, step.level, step.amplitude, 0.0f };
                countStep();
            };
            // As in the genetic search: with no thread to be had, the
            // record is measured here instead; its slot is its own either
            // way, so the result is the same.
            try
            {
                workers.emplace_back (measure);
            }
            catch (const std::system_error&)
            {
                measure();
            }
        }
        for (auto& w : workers)
            w.join();
        levelCurve.insert (levelCurve.end(), rows.begin(), rows.end());
    }
}

// Turns levelCurve into the map writeModelValues reads: sorted by amplitude with one row per
// amplitude, as the interpolation in mapShift requires. The stable sort means that, of several
// rows with equal amplitude, the one measured first is kept. The static bias is set to the
// caller's biasBefore.
void TGProfiler_mkI::levelMapStage (float biasBefore)
{
    auto curve = levelCurve;
    if (curve.size() >= 2)
        curve.back().shift = curve[curve.size() - 2].shift;
    if (values.cleanDevice)
        for (auto& row : curve)
            row.shift = std::max (row.shift, -0.1f);

    std::stable_sort (curve.begin(), curve.end(), [] (const LevelRow& a, const LevelRow& b) { return a.amplitude < b.amplitude; });
    curve.erase (std::unique (curve.begin(), curve.end(), [] (const LevelRow& a, const LevelRow& b) { return a.amplitude == b.amplitude; }),
                 curve.end());
    const std::size_t n = curve.size();
    if (n >= 3 && curve[n - 1].amplitude == 1.0f && curve[n - 2].amplitude == 1.0f && curve[n - 3].levelDb == -1.0f)
    {
        curve[n - 2].shift = curve[n - 3].shift;
        curve.pop_back();
    }
    // The loudest row takes its neighbour's shift, this time in amplitude order, since sorting may
    // have put a different row last.
    if (curve.size() >= 2)
        curve.back().shift = curve[curve.size() - 2].shift;
    values.levelMap = curve;
    levelCurve = curve;
    values.bias = biasBefore;
}

// Tries dynamic bias amounts from 0 to 1 in steps of 0.01 and keeps the one whose loudest rendered
// step is nearest the device's at the tone's harmonics. The EQ match is switched off for the sweep
// and its setting restored afterwards. When the loop ends, the model still holds the last amount
// tried; the chosen one is only in values until the next writeModelValues.
void TGProfiler_mkI::dynamicBiasSweep()
{
    const auto device = getTestResult (stimCapIds::transfer);
    if (device.steps.steps.empty() || device.steps.spectra.size() < device.steps.steps.size())
        return;
    selected[3] = { device.steps.steps.back(), device.steps.spectra.back() };
    const bool eqMatch = values.useEqMatch;
    values.useEqMatch = false;
    publish();

    const auto& deviceMagnitude = selected[3].spectrum.magnitude;
    float bestError = 0, bestAmount = 0;
    bool first = true;
    for (int step = 0; step <= 100 && keepRunning(); ++step)
    {
        const float x = 0.01f * float (step);
        values.dynBiasAmount = x;
        writeModelValues (model.params);
        auto& target = getModelParameters();
        target = model.params;
        // Only the bias table changes between tries, so the flags are lowered to avoid redesigning
        // both filters up to 101 times.
        target.preDistFIRDirty = false;
        target.postDistFIRDirty = false;
        refreshAuditionModel (false);

        // A test that fails or gives no spectrum keeps this large error, so any normal result
        // beats it. Equal errors keep the smaller amount, because only a lower error replaces the
        // best.
        float e = 1000000.0f;
        if (runModelTest (stimCapIds::modelTransferMinus1))
        {
            const auto r = getTestResult (stimCapIds::modelTransferMinus1);
            if (! r.steps.spectra.empty())
            {
                selected[2] = { r.steps.steps.empty() ? StimCapStep {} : r.steps.steps.back(), r.steps.spectra.back() };
                const auto& m = selected[2].spectrum.magnitude;
                const std::size_t k = std::max<std::uint32_t> (selected[2].step.bin, 1);
                double sum = 0;
                std::size_t terms = 0;
                for (std::size_t bin = k, h = 0; bin < deviceMagnitude.size() && bin < m.size(); bin = (h == 0 ? k : bin + k), ++h)
                {
                    const double diff = double (m[bin]) - double (deviceMagnitude[bin]);
                    sum += 100.0 * diff * diff;
                    ++terms;
                }
                e = terms > 0 ? float (100.0 * sum / double (terms)) : 1000000.0f;
            }
        }
        if (first || e < bestError)
        {
            bestError = e;
            bestAmount = x;
        }
        first = false;
    }
    values.dynBiasAmount = bestAmount;
    values.useEqMatch = eqMatch;
}

void TGProfiler_mkI::matchTestPreparation()
{
    runModelTest (stimCapIds::modelTransfer);
    // Kept for qualityCheck, which compares its last step with the device's.
    workingResult = getTestResult (stimCapIds::modelTransfer);

    const auto upper = getTestResult (stimCapIds::waveUpper);
    TGStimCap_Test t;
    t.flag = 1;
    t.type = testWaveUpper;
    t.id = stimCapIds::waveUpperModel;
    t.option = 0;
    t.amplitude = 0.1f;
    t.stepDb = -10.0f;
    t.level = 0.1f;
    t.frequency = 200.0f;
    t.spare = 1000.0f;
    t.durationMs = 10000.0f;
    // Level and upper frequency come from the device's own capture, so the model is driven with a
    // matching stimulus. postFilterEstimate runs this test by its id, so it must have been added
    // by then.
    t.levelDb = upper.test.levelDb;
    t.upperFrequency = upper.test.upperFrequency;
    t.floorDb = 0.0f;
    t.target = -3.0f;
    t.upperBound = 0.707f;
    t.lowerBound = -0.707f;
    addTest (t);
}

// Estimates the filter that turns the model's output into the device's and installs it as the EQ
// match. It returns with everything unchanged when the model test fails or the aligned stretch is
// shorter than one estimator block.
void TGProfiler_mkI::postFilterEstimate()
{
    if (! runModelTest (stimCapIds::waveUpperModel))
        return;
    const auto modelResult = getTestResult (stimCapIds::waveUpperModel);
    const auto deviceResult = getTestResult (stimCapIds::waveUpper);
    const auto& x = modelResult.wave.response;
    const auto& y = deviceResult.wave.response;
    // The device heard the stimulus only after its capture's latency wait
    // and settling, the model from its first sample: the model's wave is
    // taken from where the device's stimulus began, so that both sides of
    // the estimate hold the answer to the same stretch of a stimulus that
    // changes within a block (misaligned, the per-bin ratio of a pure gain
    // scattered by several decibels).
    const auto offset = segmentOffset (modelResult.wave.reference, deviceResult.wave.reference);
    const std::size_t from = offset > 0 && std::size_t (offset) < x.size() ? std::size_t (offset) : 0;
    const std::size_t n = std::min (x.size() - from, y.size());
    if (n < TransferEstimator::defaultLength)
        return;

    // The burst that starts both captures tells each one's polarity: where
    // the device's first edge comes back turned over and the model's does
    // not, the clone's output gains turn it too.
    values.outputSign = deviceResult.wave.invertedPolarity != modelResult.wave.invertedPolarity ? -1.0f : 1.0f;
    std::vector<double> xd (x.begin() + std::ptrdiff_t (from), x.begin() + std::ptrdiff_t (from + n)), yd (y.begin(), y.begin() + std::ptrdiff_t (n));
    // The model ran without its tone stack; the clone plays it after this
    // filter at the match tone, so the filter is the device over both.
    auto& p = model.params;
    auto tone = toneStackMagnitude (p.toneSettings, sampleRate, TransferEstimator::defaultLength);
    // Below the estimate's lowest frequency the stack's voicing falls
    // towards nothing at DC: dividing by it there would put a huge bass
    // boost into the filter, which the level calibration then takes off
    // everything else. The stack's gain at that frequency stands in below.
    if (! tone.empty())
    {
        const auto low = std::min<std::size_t> (TransferEstimator::bin (30.0, sampleRate, TransferEstimator::defaultLength), tone.size() - 1);
        std::fill (tone.begin(), tone.begin() + std::ptrdiff_t (low), tone[low]);
    }
    TransferEstimator estimator (sampleRate);
    // The model's wave is the input and the device's the output, so the estimate is device over
    // model. Both get exactly n samples from the aligned start.
    estimator.feedInput (xd.data(), n);
    estimator.feedOutput (yd.data(), n);
    const auto& e = estimator.estimate (sampleRate, tone);

    std::vector<float> bands (512, 0.0f);
    for (std::size_t band = 0; band < bands.size(); ++band)
    {
        double s = 0;
        // Each band is the mean of 16 neighbouring bins; band 3 covers bins 48 to 63. Band 0 is
        // then set to almost nothing, before the bands are used for the minus-cab estimate.
        for (std::size_t i = 0; i < 16 && band * 16 + i < e.magnitude.size(); ++i)
            s += e.magnitude[band * 16 + i];
        bands[band] = float (s / 16.0);
    }
    bands[0] = 1e-12f;
    std::vector<float> taps (1024, 0.0f);
    for (std::size_t i = 0; i < taps.size() && i < e.impulseResponse.size(); ++i)
        taps[i] = float (e.impulseResponse[i]);

    p.eqMatchIR = taps;
    p.eqMatchIRMagnitude = bands;
    p.postDistFIRLength = 1024;
    p.postDistFIRDirty = true;
    p.postFIREnabled = true;

    // The clone plays its tone stack separately, so its gain is taken out of the post points as
    // well; otherwise it would be counted twice.
    p.postDistPoints = withoutToneStack (p.postDistPoints, tone, sampleRate);

    const auto minusCab = estimateMinusCab (bands, p.preDistPoints, sampleRate);
    if (! minusCab.response.empty())
    {
        p.postDistMinusCabPoints = minusCab.response;
        p.levels[8] = values.outputSign * minusCab.gain;
    }
    writeModelValues (p);
    model.setup (false);
}

// Sets one output correction to the device's RMS over the model's: 0.2 against 0.05 gives 4. Pass
// 1 fills the first pair of values, any other pass the second. The correction starts at 1, so each
// failure path leaves unity gain. The failure flag is raised here but not lowered, so one failed
// pass still counts in qualityCheck after a later pass succeeds.
bool TGProfiler_mkI::levelCalibration (int pass)
{
    float& correction = pass == 1 ? values.levelCorrection1 : values.levelCorrection2;
    float& level = pass == 1 ? values.modelLevel1 : values.modelLevel2;
    correction = 1.0f;
    if (! runModelTest (stimCapIds::waveFloorModel))
    {
        levelCalibrationFailed = true;
        return false;
    }
    const float d = outputLevel (getTestResult (stimCapIds::waveFloor));
    const float m = outputLevel (getTestResult (stimCapIds::waveFloorModel));
    level = m;
    // A silent model (or a missing device level) has no ratio: the clone
    // keeps unity rather than playing d / 0.
    const float ratio = m > 0 ? d / m : 0.0f;
    if (! (ratio > 0) || ! std::isfinite (ratio))
    {
        levelCalibrationFailed = true;
        return false;
    }
    correction = ratio;
    return true;
}

// Fills a fresh fit report and grades the fit: 0 with no failures, 3 with one, 4 with more. The
// kernel norms are read from the model's current filters, so the last parameter changes must have
// been through model.setup.
std::uint32_t TGProfiler_mkI::qualityCheck()
{
    auto& report = model.params.fitReport;
    report = FitReport<float> {};
    int failures = 0;
    report.preGainCopy_dB = values.outputGainDb;
    if (std::abs (values.outputGainDb) > 40.0f)
    {
        report.warnings[0] = 3;
        ++failures;
    }
    const double nPre = norm (model.preDistFIR.getTaps());
    const double nPost = norm (model.postDistFIR.getTaps());
    const double nEq = norm (model.postDistEQMatchFIR.getTaps());
    report.preKernelNorm = float (nPre);
    report.postKernelNorm = float (nPost);
    report.minusCabKernelNorm = float (nEq);
    report.prePostDiffPercent = percentDifference (nPre, nPost);
    report.postMinusCabDiffPercent = percentDifference (nPost, nEq);
    // Exactly 50 passes. A post filter with no energy against a working pre filter counts as 100
    // and fails.
    if (std::abs (report.prePostDiffPercent) > 50.0f)
    {
        report.warnings[1] = 3;
        ++failures;
    }
    if (std::abs (report.postMinusCabDiffPercent) > 50.0f)
    {
        report.warnings[2] = 3;
        ++failures;
    }

    const auto device = getTestResult (stimCapIds::transfer);
    if (! device.steps.spectra.empty() && ! workingResult.steps.spectra.empty())
    {
        const float h = device.steps.spectra.back().thd;
        const float l = workingResult.steps.spectra.back().thd;
        // Two zero readings count as a match; distortion in the model alone becomes infinity and
        // fails. The negated range test below makes a NaN ratio fail too.
        const float ratio = h > 0 ? l / h : (l > 0 ? std::numeric_limits<float>::infinity() : 1.0f);
        report.levelA = h;
        report.levelB = l;
        report.levelRatio = ratio;
        if (! (ratio >= 0.25f && ratio <= 4.0f))
        {
            report.warnings[3] = 3;
            ++failures;
        }
    }
    // This adds to the grade without setting a warning of its own, so a grade of 3 can come with
    // no warning in the report.
    if (levelCalibrationFailed)
        ++failures;
    return failures == 0 ? 0u : failures == 1 ? 3u : 4u;
}
} // namespace kvtTG
