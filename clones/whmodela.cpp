/*
 * Plays a clone one sample at a time through a fixed chain: sag gain, two shelves, a matching FIR,
 * the biased waveshaper, a second FIR, the tone stack, a last shelf and the sag output. Everything
 * is driven by the shared `params`: prepare sizes and designs for a sample rate, setup turns the
 * parameters into filter taps and gains, and processSample then uses the results. For a morph, the
 * entries hold each clone's taps and levels, setPosition picks two neighbours and a fraction, and
 * applyMorphGains blends their levels. The order is prepare, parameters, setup, then audio;
 * buildMorph calls setup itself.
 */
#include "clones/whmodela.h"

#include "clones/cloneloading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvtTG
{
namespace
{
// Amplitude decibels: 20 dB gives 10, -20 dB gives 0.1.
template <typename T>
T dbToGain (T db)
{
    return static_cast<T> (std::pow (T (10), db / T (20)));
}

// A 101-value gain table read at morph position p (clamped to 0..1, a
// position that is no number read as 0) of a morph of `clones` clones; any
// other size means the clone has no table and the gain is 1.
//
// The whole table plays with the polarity of its first value: a table whose
// sign turns between two positions (one built to follow each clone's own
// polarity) would otherwise pass through zero, and the morph fall silent,
// between them.
//
// A position is read from the table's values inside its own pair of clones.
// A clone whose place falls between two steps of the table (every clone of
// a morph of 4, 7 to 10 clones but the ends) has the other pair's gain on
// one side, and the gain can swing steeply close to a clone, where the
// blend of a drive's filters and gains changes fastest: read across the
// clone, the clone played over a decibel off its own level. The stretch from
// the clone to its pair's first step continues the pair's nearest three
// steps, quadratically in decibels.
template <typename T>
T readGainTable (const std::vector<T>& table, T p, size_t clones)
{
    if (table.size() != 101)
        return T (1);
    // Written so that a NaN fails the comparison and becomes 0; std::min or std::clamp alone would
    // let it through to the index below.
    p = p > T (0) ? std::min (p, T (1)) : T (0);
    const T sign = table[0] < T (0) ? T (-1) : T (1);
    // Returning here keeps the read of step i + 1 below inside the 101 values.
    if (p >= T (1))
        return sign * std::abs (table[100]);
    const T x = T (100) * p;
    const auto i = static_cast<size_t> (x);
    const auto at = [&] (size_t k) { return std::abs (table[k]); };
    const T linear = sign * (at (i) + (at (i + 1) - at (i)) * (x - static_cast<T> (i)));
    if (clones < 3)
        return linear;

    // The steps inside the pair the position plays, as setPosition picks it.
    const auto spans = clones - 1;
    // Has to choose the same pair as setPosition, or the gain would be continued from steps
    // belonging to clones that are not playing.
    auto pair = static_cast<size_t> (static_cast<T> (spans) * p);
    pair = std::min (pair, spans - 1);
    // The first whole step at or after the pair's start and the last at or before its end. With 4
    // clones, pair 1 runs from 33.33 to 66.67, so first = (100 + 2) / 3 = 34 and last = 200 / 3 =
    // 66.
    const size_t first = (100 * pair + spans - 1) / spans, last = (100 * (pair + 1)) / spans;
    // Continuing the curve needs three steps inside the pair. With fewer, or with x already
    // between first and last, plain interpolation is used.
    if (last < first + 2 || (x >= static_cast<T> (first) && x <= static_cast<T> (last)))
        return linear;
    // Continuing the 4-clone case, position 0.335 gives x = 33.5, before step 34, so steps 34, 35
    // and 36 are used. Beyond `last` the three are taken backwards from it.
    const bool before = x < static_cast<T> (first);
    const size_t k0 = before ? first : last;
    const size_t k1 = before ? k0 + 1 : k0 - 1, k2 = before ? k0 + 2 : k0 - 2;
    const T g0 = at (k0), g1 = at (k1), g2 = at (k2);
    // A zero gain has no logarithm, and a value that is not finite would spoil the whole curve;
    // both fall back to the linear read.
    if (! (g0 > T (0) && g1 > T (0) && g2 > T (0)) || ! std::isfinite (g0 + g1 + g2))
        return linear;
    const T l0 = std::log (g0), l1 = std::log (g1), l2 = std::log (g2);
    // Steps away from k0, counted towards k1 (negative: outside the steps).
    const T d = before ? x - static_cast<T> (k0) : static_cast<T> (k0) - x;
    const T line = l0 + d * (l1 - l0);
    // The second-order term of a quadratic through the three logarithms: it vanishes at d = 0 and
    // d = 1, so the curve meets k0 and k1 exactly. For x = 33.5, d is -0.5 and the bend is 0.375
    // times the second difference.
    const T bend = d * (d - T (1)) * T (0.5) * (l2 - T (2) * l1 + l0);
    return sign * std::exp (line + bend);
}

std::atomic<std::FILE*> diagnosticStream { nullptr };

// Setup's diagnostic line per FIR design; nothing else of the model logs.
void announce (const char* line)
{
    // Relaxed order is enough to read the pointer itself, but it publishes nothing else: whatever
    // the stream needs must be set up before it is handed over.
    auto* stream = diagnosticStream.load (std::memory_order_relaxed);
    if (stream == nullptr)
        stream = stdout;
    std::fputs (line, stream);
    // Flushed line by line, so the output shows how far setup came even if the process ends
    // abruptly.
    std::fflush (stream);
}

// Compares exactly, without tolerance, so the smallest change counts. A NaN differs from itself,
// so settings containing one are reported as changed on every setup.
template <typename T>
bool sameEqualiser (const EqualiserSettings<T>& a, const EqualiserSettings<T>& b)
{
    for (int i = 0; i < 4; ++i)
        if (a.bandHz[i] != b.bandHz[i] || a.bandQ[i] != b.bandQ[i] || a.bandDb[i] != b.bandDb[i]
            || a.bandKind[i] != b.bandKind[i] || a.bandOn[i] != b.bandOn[i])
            return false;
    return a.lowCutOn == b.lowCutOn && a.lowCutHz == b.lowCutHz && a.lowCutQ == b.lowCutQ
           && a.lowShelfOn == b.lowShelfOn && a.lowShelfHz == b.lowShelfHz && a.lowShelfDb == b.lowShelfDb
           && a.highCutOn == b.highCutOn && a.highCutResonant == b.highCutResonant && a.highCutHz == b.highCutHz
           && a.highCutQ == b.highCutQ && a.highShelfOn == b.highShelfOn && a.highShelfHz == b.highShelfHz
           && a.highShelfDb == b.highShelfDb && a.enabled == b.enabled;
}

// Divided by the rate and put through exp, this gives the follower's per-sample coefficient: at 48
// kHz exp (-100.239 / 48000) is about 0.99791. The release constant is a tenth of it and gives
// about 0.99979, a ten times slower fall.
template <typename T>
T attackConstant()
{
    if constexpr (std::is_same_v<T, float>)
        return -100.23934f;
    else
        return -100.23934309275668;
}

template <typename T>
T releaseConstant()
{
    if constexpr (std::is_same_v<T, float>)
        return -10.023935f;
    else
        return -10.023934309275669;
}

// The reciprocal of 0.06 s, matching the 60 ms set in configureSagSwitch; changing one means
// changing the other. At 48 kHz the step is 1 / 2880, and 2880 samples are 60 ms.
template <typename T>
T fadeStepNumerator()
{
    if constexpr (std::is_same_v<T, float>)
        return 16.666666f;
    else
        return 16.666666666666668;
}
} // namespace

// Null sends the lines back to stdout. The stream is neither owned nor closed here, so it must
// stay open for as long as a setup can write to it.
void setSetupDiagnosticStream (std::FILE* stream) noexcept
{
    diagnosticStream.store (stream, std::memory_order_relaxed);
}

// The parts keep pointers into this object's own settings, so edits to `params` reach them without
// being handed over. Those members must therefore stay where they are for the model's lifetime.
template <typename T>
WHModelA<T>::WHModelA()
{
    genericDistortion.parameters = &params.distortionSettings;
    dynamicBias.settings = &params.biasSettings;
    toneStack.settings = &params.toneSettings;
    otherRangeStack.settings = &otherRangeSettings;
    attach (&morphEntries, 4);
}

template <typename T>
bool WHModelA<T>::prepare (T rate, bool fullPrepare)
{
    sampleRate = rate;
    envelopeRate = rate;
    attackMs = T (10);
    releaseMs = T (100);
    // Both coefficients depend on the rate, so a new rate needs a new prepare or the level
    // follower runs at the wrong speed.
    attackCoeff = std::exp (attackConstant<T>() / rate);
    releaseCoeff = std::exp (releaseConstant<T>() / rate);
    outputPower = T (0);
    // No fraction can equal -1, so the next setPosition passes its value on to the parts instead
    // of taking it as unchanged.
    lastMorphFraction = T (-1);

    genericDistortion.reset (static_cast<double> (rate));
    dynamicBias.reset (static_cast<double> (rate));
    toneStack.prepare (rate);
    otherRangeStack.prepare (rate);

    // Second-order high-passes at 5 Hz remove the constant offset around the distortion, which a
    // biased waveshaper would otherwise pass on to the later stages, while leaving the audible
    // range nearly untouched.
    for (auto* hp : { &postDistHighPass, &preDistHighPass })
    {
        hp->filter.settings().q = 0.707;
        hp->filter.settings().frequency = 5.0;
        hp->prepare (rate, AudioFilter<T>::highpass2);
        hp->recalculate();
    }

    const int chugKinds[3] = { AudioFilter<T>::firstOrderLowShelf, AudioFilter<T>::firstOrderHighShelf,
                               AudioFilter<T>::firstOrderLowShelf };
    // The gains are not written here; setup sets them from the chug amount. Filters 0 and 1 play
    // ahead of the distortion and filter 2 after the tone stack.
    for (int i = 0; i < 3; ++i)
    {
        auto& f = chugFilters[static_cast<size_t> (i)];
        f.prepare (rate);
        auto& s = f.settings();
        s.filterType = chugKinds[i];
        s.frequency = T (350);
        f.redesign();
    }
    presenceShelf.prepare (rate);
    presenceShelf.design (AudioFilter<T>::firstOrderHighShelf, params.presenceFrequency, T (0.707),
                          params.presenceGainDb);

    for (auto* fir : { &preDistFIR, &postDistFIR, &postDistMinusCabFIR, &postDistEQMatchFIR, &osCorrectionFIR })
        fir->prepare (rate, fullPrepare);
    // These numbers match the slots given in attach and the order used in captureMorphState; they
    // must be changed together.
    preDistFIR.setComponentIndex (0);
    postDistFIR.setComponentIndex (1);
    postDistMinusCabFIR.setComponentIndex (2);
    postDistEQMatchFIR.setComponentIndex (3);

    const auto fs = static_cast<uint32_t> (rate);
    // 44.1 and 48 kHz give mode 1, 88.2 and 96 kHz mode 0, anything higher mode 2. Both resamplers
    // must get the same mode and rate to return to the original one.
    const int32_t mode = fs < 88200 ? 1 : (fs <= 96000 ? 0 : 2);
    upsampler.configure (16, mode, fs);
    downsampler.configure (16, mode, fs);

    oversampler.prepare (rate, 4);
    // One slot for each of the 4 oversampled values, allocated here to keep allocation out of the
    // audio path.
    oversampleIn.assign (4, 0.0);
    oversampleOut.assign (4, 0.0);

    sagSettings.smoother = {};
    sagSettings.sampleRate.set (rate);
    sagSettings.detectorMode.set (1);
    sagSettings.expandScale.startAt (T (1));
    sagSettings.compressScale.startAt (T (1));
    sagSettings.makeupGain.startAt (T (1));
    sagSettings.envelopeFrequency.set (T (4));
    sagSettings.threshold.set (T (0));
    sag.clear();
    // Applies the neutral settings at once; later changes are picked up by the check at the start
    // of processSample.
    sag.update (sagSettings, 1);

    const bool sagOff = params.sagAmount <= T (0.001);
    configureSagSwitch (sagInputSwitch, rate);
    configureSagSwitch (sagOutputSwitch, rate);
    // The input side reads the gain at the start of the chain and the output side runs the
    // detector at its end, so the input uses what the previous sample left in sagGain. The factor
    // 1.2589 is about +2 dB. Both closures hold `this`, so they are tied to this object's address.
    sagInputSwitch.processor = [this] (T v) { return v * sag.sagGain; };
    sagOutputSwitch.processor = [this] (T v) { return sag.process (v) * T (1.2589); };
    // Starts both switches with their gains already at the end position, so playback does not open
    // with a 60 ms fade. At a sag amount of 0.001 or less the dry path has gain 1 and the wet path
    // 0.
    for (auto* s : { &sagInputSwitch, &sagOutputSwitch })
    {
        s->fadingToDry = sagOff;
        s->settled = sagOff;
        s->dryGain = sagOff ? T (1) : T (0);
        s->wetGain = sagOff ? T (0) : T (1);
    }
    return true;
}

template <typename T>
void WHModelA<T>::configureSagSwitch (kvtPX::SmoothBypassSwitch<T>& s, T rate)
{
    s.fadeTimeMs = T (60);
    s.sampleRate = rate;
    s.step = fadeStepNumerator<T>() / rate;
}

// Clears the memory of the signal path but keeps designs, gains and morph position, so playing can
// go on without another setup. Both tone stacks are cleared in all their modes, including filters
// not in use, since a later mode change would otherwise bring back old sound.
template <typename T>
void WHModelA<T>::reset()
{
    postDistHighPass.clearState();
    preDistHighPass.clearState();
    for (auto& f : chugFilters)
        f.clearState();
    presenceShelf.clearState();
    for (auto* fir : { &preDistFIR, &postDistFIR, &postDistMinusCabFIR, &postDistEQMatchFIR, &osCorrectionFIR })
        fir->clearState();
    sag.envelope = T (0);
    genericDistortion.clearState();
    dynamicBias.clearState();
    for (auto* stack : { &toneStack, &otherRangeStack })
    {
        for (auto* f : { &stack->bassShelf, &stack->trebleShelf, &stack->midPeak, &stack->presenceFilter,
                         &stack->resonanceFilter, &stack->brightFilter, &stack->oneKnob.lowPass,
                         &stack->oneKnob.highShelf, &stack->twoBand.lowShelf, &stack->twoBand.highShelf })
            f->clearState();
        stack->preciseResonance.clearState();
    }
    for (auto& phase : upsampler.phases)
        phase.ring.fill (T (0));
    for (auto& phase : downsampler.phases)
        phase.ring.fill (T (0));
    for (auto* f : { &oversampler.upFilter, &oversampler.downFilter })
        for (auto& section : f->sections)
            section.clearState();
    outputPower = T (0);
    std::fill (oversampleIn.begin(), oversampleIn.end(), 0.0);
    std::fill (oversampleOut.begin(), oversampleOut.end(), 0.0);
}

// Each input sample is read before the output at the same index is written, so both pointers may
// name the same buffer. A count of 0 does nothing and still succeeds.
template <typename T>
bool WHModelA<T>::processBlock (const TGBlock& block)
{
    for (uint32_t i = 0; i < block.count; ++i)
        block.output[i] = static_cast<float> (processSample (static_cast<T> (block.input[i])));
    return true;
}

// Must run ahead of the waveshaper on each sample: it derives the bias from that sample and hands
// it over through the shared distortion settings. A depth of 0.5 and a detector value of 1 give
// 0.5 * 0.2 * 1 = 0.1. At oversampled rates it runs once per oversampled value.
template <typename T>
void WHModelA<T>::biasStep (T v) noexcept
{
    const T b = dynamicBias.processAudioSample (v);
    auto& d = params.distortionSettings;
    d.antiAliased = params.antiderivativeEnabled;
    d.bias = params.biasSettings.biasDepth * T (0.2) * b;
    genericDistortion.updateParameters();
}

template <typename T>
T WHModelA<T>::shape (T v) noexcept
{
    biasStep (v);
    return genericDistortion.processAudioSample (v);
}

// Picks one of four routes from two flags. Without oversampling the sample is shaped once, either
// as it is or with a gain on each side; with it, unscaledDrive chooses the 4-times oversampler and
// otherwise the polyphase resampler pair is used.
template <typename T>
T WHModelA<T>::nonlinearStage (T y) noexcept
{
    auto& p = params;
    if (! p.oversamplingEnabled)
    {
        if (p.unscaledDrive)
            return stage (shape (y));
        // The scaling is done in double and rounded back to T, so a float model rounds once per
        // product; single-precision constants would change the result slightly.
        const T t = static_cast<T> (static_cast<double> (y) * 1.5126);
        const T u = stage (shape (stage (t)));
        return static_cast<T> (static_cast<double> (u) * 1.5344440037022347);
    }

    if (p.unscaledDrive)
    {
        const auto n = static_cast<size_t> (oversampler.factor);
        // Prepare sizes both buffers to the factor, so this never allocates.
        if (oversampleIn.size() != n)
            oversampleIn.resize (n);
        if (oversampleOut.size() != n)
            oversampleOut.resize (n);
        oversampler.upsample (y, oversampleIn.data());
        for (size_t i = 0; i < n; ++i)
        {
            // The bypass skips the shaper but still resamples up and down, so the resampling
            // filters and their delay remain in the signal.
            if (p.bypassNonlinearityOversampled)
                oversampleOut[i] = oversampleIn[i];
            else
            {
                const auto v = static_cast<T> (oversampleIn[i]);
                oversampleOut[i] = static_cast<double> (shape (v));
            }
        }
        return stage (static_cast<T> (oversampler.downsample (oversampleOut.data())));
    }

    auto block = upsampler.process (y);
    for (int32_t i = 0; i < block.count; ++i)
    {
        auto& s = block.samples[static_cast<size_t> (i)];
        s = stage (s);
        // Here the bypass also skips the bias step, so the bias detector stands still while it is
        // on.
        if (! p.bypassNonlinearityOversampled)
            s = stage (shape (s));
    }
    return stage (downsampler.process (block.samples.data()));
}

template <typename T>
T WHModelA<T>::processSample (T x) noexcept
{
    // Until the model is ready the input passes through untouched and no filter or follower
    // advances, unless the override is set.
    if (! ready && ! enableOverride)
        return x;
    auto& p = params;

    if (sagSettings.checkChanged())
        sag.update (sagSettings, 1);

    T y = stage (x);
    y = stage (sagInputSwitch.processSample (y));
    y = stage (chugFilters[0].processSample (y));
    y = stage (chugFilters[1].processSample (y));

    if (p.preDistEnabled)
    {
        y = stage (y * preGain);
        // The level is taken after the gain and before the filter, so it shows what the
        // pre-distortion FIR receives.
        p.preDistLevel = y;
        y = stage (preDistFIR.processAudioSample (y));
        y = stage (preDistHighPass.processSample (y));
    }

    if (p.distortionEnabled)
    {
        // This gain already contains both drive and clone gain from setup; changing either
        // parameter has no effect here until setup runs again.
        y = stage (y * distInputGain);
        p.distInputLevel = y;
        const T u = nonlinearStage (y);
        y = stage (postDistHighPass.processSample (u));
        y = stage (y * distOutputGain);
        p.distOutputLevel = y;
    }

    if (p.postFIREnabled)
    {
        // This route needs both the flag and a loaded filter without the cabinet; a clone lacking
        // one falls through to the full filters below.
        if (! p.keepCabInPostFIR && p.hasMinusCabFIR)
        {
            y = stage (postDistMinusCabFIR.processAudioSample (y));
            y = stage (y * postMinusCabGain);
            // Outside a morph the two gains multiply. In a morph postMinusCabGain already carries
            // the table, curve and correction, so applying postGain as well would count the level
            // curve twice.
            if (! isMorphing())
                y = stage (y * postGain);
        }
        else
        {
            const bool modeAllowsEq = p.postFIRMode == 0 || p.postFIRMode == 1 || p.postFIRMode == 2
                                      || p.postFIRMode == 5;
            // The EQ-match filter plays in modes 0, 1, 2 and 5, provided it holds taps and the cab
            // flag is on; in all other cases the post-distortion FIR plays.
            auto& fir = modeAllowsEq && cabPathActive ? postDistEQMatchFIR : postDistFIR;
            y = stage (fir.processAudioSample (y));
            y = stage (y * postGain);
        }
        p.postFIRLevel = y;
    }

    if (p.toneStackEnabled)
    {
        if (rangesMixed)
        {
            // Both run on every sample, so either is settled when the morph
            // brings it in.
            const T own = toneStack.processSample (y);
            const T other = otherRangeStack.processSample (y);
            // A share of 0 is the own range alone, 1 the other alone, and 0.25 takes three
            // quarters of the own and one quarter of the other.
            y = stage (own + (other - own) * otherRangeShare);
        }
        else
            y = stage (toneStack.processSample (y));
    }
    y = stage (chugFilters[2].processSample (y));
    y = stage (sagOutputSwitch.processSample (y));
    y = stage (y * outputGain);

    // A one-pole follower of the squared output: rising power uses the attack coefficient, falling
    // power the slower release one. From 0, a squared sample of 1 with coefficient 0.998 gives
    // 0.002.
    const T s = y * y;
    const T c = s > outputPower ? attackCoeff : releaseCoeff;
    outputPower = c * (outputPower - s) + s;
    // Adding and subtracting 0.1 rounds very small values away, so the power reaches zero in
    // silence instead of lingering as denormal numbers, which can be slow. Simplifying the pair
    // away, by hand or with relaxed floating-point options, loses this.
    outputPower += T (0.1);
    outputPower -= T (0.1);
    return y;
}

// Recomputes each level that depends on the morph position. setPosition has to come first, because
// it selects the two entries and the fraction that the rest reads. Without two entries the gains
// stay as setup left them.
template <typename T>
void WHModelA<T>::applyMorphGains()
{
    auto& p = params;
    setPosition (p.morph);
    p.levelCurveActive = p.levelCurve;
    if (this->paramsA == nullptr || this->paramsB == nullptr)
        return;
    const auto& a = *this->paramsA;
    const auto& b = *this->paramsB;
    const T f = this->position;
    // Each clone plays its own range: the model's own settings are those of
    // the clone it was built on, and a bass clone's low range would
    // otherwise voice every clone of the morph.
    if (rangesMixed)
    {
        // Answers 1 if the clone's range is known and differs from the model's own. An unknown
        // range counts as the model's own, so such a clone stays on the main stack.
        const auto other = [&] (int32_t index) {
            const int range = (*this->entries)[static_cast<size_t> (index)].toneRange;
            return range != toneRangeUnknown && (range == toneRangeLow) != p.toneSettings.lowRange ? T (1) : T (0);
        };
        const T otherA = other (this->indexA), otherB = other (this->indexB);
        otherRangeShare = otherA + (otherB - otherA) * f;
    }
    // Blended in decibels, unlike the levels below, which blend as linear gains: 0 dB and 20 dB
    // meet halfway at 10 dB. Setup reads the result into distInputGain afterwards.
    p.gain = a.gainDb + (b.gainDb - a.gainDb) * f;
    preGain = a.levels[0] + (b.levels[0] - a.levels[0]) * f;
    if (p.useGainTables)
    {
        // The curve multiplies both post gains, so whichever post filter is playing follows the
        // same level over the morph.
        const T curve = morphLevelGain (p.levelCurveActive, p.morph);
        const size_t clones = this->entries != nullptr ? this->entries->size() : 0;
        postGain = readGainTable (cabPathActive ? p.postGainCabTable : p.postGainTable, p.morph, clones) * curve;
        postMinusCabGain = readGainTable (p.postMinusCabGainTable, p.morph, clones) * curve;
    }
    else
    {
        // Level 7 belongs to the EQ-match path, 5 to the plain post filter and 8 to the one
        // without the cabinet. buildMorph sets all three to 1, so a built morph without tables
        // gets a neutral gain here.
        const size_t post = cabPathActive ? 7 : 5;
        postGain = a.levels[post] + (b.levels[post] - a.levels[post]) * f;
        postMinusCabGain = a.levels[8] + (b.levels[8] - a.levels[8]) * f;
    }
    postGain *= morphCorrectionAt (cabPathActive ? 1 : 0);
    postMinusCabGain *= morphCorrectionAt (2);
}

// Reads a correction held at evenly spaced points between clones. Neighbouring pairs share the
// point on their common clone, so `clones` clones need (clones - 1) * steps + 1 values and the
// gain is continuous there. Any other size, an empty list included, means no correction.
template <typename T>
T WHModelA<T>::morphCorrectionAt (size_t index) const noexcept
{
    const auto& gains = morphLevelCorrection[index];
    const size_t clones = this->entries != nullptr ? this->entries->size() : 0;
    const auto steps = static_cast<size_t> (morphCorrectionSteps);
    // The pair and fraction setPosition selected.
    const auto pair = static_cast<size_t> (this->indexA);
    if (clones < 2 || pair + 1 >= clones || gains.size() != (clones - 1) * steps + 1)
        return T (1);
    const T along = std::clamp (this->position, T (0), T (1)) * static_cast<T> (steps);
    // At position 1 the step is held to the last one and w becomes 1, which reads the pair's final
    // point and nothing beyond it.
    const auto step = std::min (static_cast<size_t> (along), steps - 1);
    const T w = along - static_cast<T> (step);
    const size_t k = pair * steps + step;
    return gains[k] + (gains[k + 1] - gains[k]) * w;
}

// Applies changed parameters in dependent order: filters first, then the gains that depend on
// which filters hold taps, then bias, tone, sag and chug. It can design filters and write to the
// diagnostic stream, so it is far heavier than a sample step. The answer tells whether the
// equaliser settings changed, not whether setup succeeded.
template <typename T>
bool WHModelA<T>::setup (bool keepToneStack)
{
    auto& p = params;
    preGain = dbToGain (p.preGainDb);
    postMinusCabGain = p.levels[8];
    distOutputGain = T (1);
    outputGain = dbToGain (p.masterDb);

    // Switching the cabinet marks the whole post-distortion group for a new design. In a morph the
    // last flag is not updated, so a change made there is noticed by the first setup after it
    // ends.
    if (! isMorphing() && p.cabFlag != lastCabFlag)
    {
        lastCabFlag = p.cabFlag;
        p.postDistFIRDirty = true;
    }

    // While morphing, the four matching filters play the morph table's
    // kernels, which the reader and the build brought to the model's rate: a
    // design would load one clone's taps over them and end the morph. What
    // the table does not carry is still taken as an install would take it.
    if (isMorphing())
    {
        if (p.postDistFIRDirty)
        {
            if (! p.osCorrectionIR.empty())
                osCorrectionFIR.setIRDirect (p.osCorrectionIR, p.osCorrectionIRMagnitude);
            if (! p.eqMatchIR.empty())
                postDistEQMatchFIR.outputGain = FreqMatchFIR<T>::directGain (p.eqMatchIRMagnitude);
        }
        // Clearing both flags is what makes the two design steps below pass over the morph's
        // kernels.
        p.preDistFIRDirty = false;
        p.postDistFIRDirty = false;
    }

    // With another design source, no points or no length, the filter keeps its taps and the flag
    // stays set, so a later setup with complete data still designs it.
    if (p.preDistFIRDirty && p.preDistDesignSource == 1 && ! p.preDistPoints.empty() && p.preDistFIRLength != 0)
    {
        preDistFIR.setTargetResponse (p.preDistPoints, true, true);
        preDistFIR.setupFreqSampFIR (static_cast<uint32_t> (p.preDistFIRLength), modelRevision);
        announce ("preDistFIR.setupFreqSampFIR\n");
        p.preDistFIRDirty = false;
    }
    // One flag covers four filters, so they are renewed together from the same parameters. The two
    // designed from points share one length; the other two are loaded directly, each when its
    // response is not empty.
    if (p.postDistFIRDirty && p.postDistDesignSource == 1 && ! p.postDistPoints.empty() && p.postDistFIRLength != 0)
    {
        const auto length = static_cast<uint32_t> (p.postDistFIRLength);
        postDistFIR.setTargetResponse (p.postDistPoints, true, true);
        postDistFIR.setupFreqSampFIR (length, modelRevision);
        announce ("postDistFIR.setupFreqSampFIR\n");
        if (! p.osCorrectionIR.empty())
        {
            osCorrectionFIR.setIRDirect (p.osCorrectionIR, p.osCorrectionIRMagnitude);
            announce ("osCorrectionFIR.setIRDirect\n");
        }
        if (! p.eqMatchIR.empty())
        {
            postDistEQMatchFIR.setIRDirect (p.eqMatchIR, p.eqMatchIRMagnitude);
            announce ("postDistEQMatchFIR.setIRDirect\n");
        }
        postDistMinusCabFIR.setTargetResponse (p.postDistMinusCabPoints, true, true);
        postDistMinusCabFIR.setupFreqSampFIR (length, modelRevision);
        announce ("postDistMinusCabFIR.setupFreqSampFIR\n");
        p.postDistFIRDirty = false;
    }

    // The gains follow the filters' installation, as whether the EQ-match
    // filter can play is known only once it holds its taps.
    cabPathActive = p.cabFlag && postDistEQMatchFIR.hasTaps();
    // This choice holds outside a morph; in a morph applyMorphGains replaces it.
    postGain = cabPathActive ? p.levels[7] : p.levels[5];
    if (isMorphing())
        applyMorphGains();
    else
        p.gainDb = p.gain;
    // Two gains multiplied are decibels added: 6 dB of drive and 14 dB of gain make 20 dB, a
    // factor of 10. In a morph applyMorphGains has just written p.gain, so this line has to stay
    // after it.
    distInputGain = dbToGain (p.driveDb) * dbToGain (p.gain);

    dynamicBias.updateParameters();
    // Keeping the tone stack leaves its filters as they are, so changed tone knobs wait for a
    // setup called with false.
    if (! keepToneStack)
    {
        toneStack.update();
        if (rangesMixed)
            updateOtherRangeStack();
    }

    const T s = p.sagAmount;
    // An amount of 0 gives 1 for all three, which is neutral. At 0.5 they are 10^0.75 = 5.62,
    // 10^1.5 = 31.6 and 10^0.225 = 1.68; the makeup follows the square and so rises slowly at
    // first.
    sagSettings.expandScale.set (std::pow (T (10), T (1.5) * s));
    sagSettings.compressScale.set (std::pow (T (10), T (3) * s));
    sagSettings.makeupGain.set (std::pow (T (10), T (0.9) * s * s));
    const bool sagOff = s <= T (0.001);
    for (auto* sw : { &sagInputSwitch, &sagOutputSwitch })
    {
        // Unlike prepare, this sets the direction and leaves the gains alone, so a change of the
        // sag while playing is faded instead of jumping.
        sw->fadingToDry = sagOff;
        sw->settled = false;
    }

    const T chugDb = T (-24) * p.chugAmount;
    // The first filter's gain stands for all three, as they are written together. An amount of 0.5
    // gives -12, +6 and +4 dB; an unchanged amount costs no redesign.
    if (chugDb != chugFilters[0].settings().gainDb)
    {
        const T gains[3] = { chugDb, T (12) * p.chugAmount, T (8) * p.chugAmount };
        for (size_t i = 0; i < 3; ++i)
        {
            chugFilters[i].settings().gainDb = gains[i];
            chugFilters[i].redesign();
        }
    }

    p.eqEnabled = p.eqSettings.enabled;
    // The player applies no equaliser; what setup answers is whether the
    // equaliser's settings took new values.
    const bool eqChanged = ! eqApplied || ! sameEqualiser (appliedEq, p.eqSettings);
    appliedEq = p.eqSettings;
    eqApplied = true;
    return eqChanged;
}

// Decides whether a second tone stack has to run: one entry of known, differing range is enough.
// It must precede setup, which updates the second stack only when this is set. The share starts at
// 0, the own range alone, until applyMorphGains computes it.
template <typename T>
void WHModelA<T>::findRanges()
{
    const bool low = params.toneSettings.lowRange;
    rangesMixed = isMorphing() && std::any_of (morphEntries.begin(), morphEntries.end(), [low] (const MorphEntry<T>& e) {
                      return e.toneRange != toneRangeUnknown && (e.toneRange == toneRangeLow) != low;
                  });
    otherRangeShare = T (0);
}

// The knobs are copied afresh each time and just the range is flipped, so both stacks differ in
// nothing but their frequencies. Skipping this after a knob change would blend two different tone
// settings.
template <typename T>
void WHModelA<T>::updateOtherRangeStack()
{
    otherRangeSettings = params.toneSettings;
    otherRangeSettings.lowRange = ! params.toneSettings.lowRange;
    otherRangeStack.update();
}

template <typename T>
MorphingParameters<T> WHModelA<T>::getMorphingParameters() const
{
    return params.morphingPart();
}

// Freezes the current sound into `params`: the four filters' blended taps and the decibel settings
// as linear levels. The two arrays run in parallel, so each filter must stay opposite its own tap
// list. Level 0 is the one applyMorphGains later blends as the pre gain.
template <typename T>
T WHModelA<T>::captureMorphState()
{
    auto& p = params;
    FreqMatchFIR<T>* firs[4] = { &preDistFIR, &postDistFIR, &postDistMinusCabFIR, &postDistEQMatchFIR };
    std::vector<T>* sets[4] = { &p.preDistTaps, &p.postDistTaps, &p.postDistMinusCabTaps, &p.postDistEQMatchTaps };
    for (int i = 0; i < 4; ++i)
    {
        uint32_t count = 0;
        const auto blended = firs[i]->getMorphedTaps (count);
        sets[i]->assign (blended.get(), blended.get() + count);
    }
    p.eqMatchMagnitude = p.eqMatchIRMagnitude;
    p.levels[0] = static_cast<T> (std::pow (T (10), p.preGainDb * T (0.05)));
    p.levels[1] = static_cast<T> (std::pow (T (10), p.levelDb3 * T (0.05)));
    p.levels[2] = static_cast<T> (std::pow (T (10), p.driveDb * T (0.05)));
    p.levels[3] = static_cast<T> (std::pow (T (10), p.levelDb2 * T (0.05)));
    return p.levels[3];
}

// Gives every part the same entry list with its own slot number. The list is held by address, so
// it must outlive the attachment; the second argument is ignored, as the model's own slot is 4.
template <typename T>
void WHModelA<T>::attach (std::vector<MorphEntry<T>>* list, int32_t)
{
    IMorphingComponent<T>::attach (list, 4);
    preDistFIR.attach (list, 0);
    postDistFIR.attach (list, 1);
    postDistMinusCabFIR.attach (list, 2);
    postDistEQMatchFIR.attach (list, 3);
    genericDistortion.attach (list, 5);
    dynamicBias.IMorphingComponent<T>::attach (list, 6);
}

// Moves the model and its parts to the same two entries, as a part left behind would blend other
// clones. The answer is the model's own; the parts' answers are dropped.
template <typename T>
bool WHModelA<T>::selectPair (uint32_t a, uint32_t b)
{
    const bool selected = IMorphingComponent<T>::selectPair (a, b);
    preDistFIR.selectPair (a, b);
    postDistFIR.selectPair (a, b);
    postDistMinusCabFIR.selectPair (a, b);
    postDistEQMatchFIR.selectPair (a, b);
    genericDistortion.selectPair (a, b);
    dynamicBias.selectPair (a, b);
    return selected;
}

// Switches the model and all six parts together, since a mix of morphing and single-clone parts
// would combine settings of different clones.
template <typename T>
void WHModelA<T>::setMorphingEnabled (bool on)
{
    this->morphingEnabled = on;
    params.useGainTables = true;
    preDistFIR.setMorphingEnabled (on);
    postDistFIR.setMorphingEnabled (on);
    postDistMinusCabFIR.setMorphingEnabled (on);
    postDistEQMatchFIR.setMorphingEnabled (on);
    genericDistortion.setMorphingEnabled (on);
    dynamicBias.morphingEnabled = on;
}

template <typename T>
void WHModelA<T>::setPosition (T x)
{
    if (this->entries == nullptr || this->entries->size() < 2)
        return;
    const auto n = static_cast<int32_t> (this->entries->size());
    int32_t a = 0;
    T w = T (1);
    // The end is handled apart because it has no right-hand neighbour: it plays the last pair at
    // fraction 1. Otherwise, with 3 entries, 0.75 gives s = 1.5, so pair 1 and 2 at fraction 0.5.
    if (x >= T (1))
        a = n - 2;
    else
    {
        // Below 0 lies outside the morph, and so does a position that is no
        // number (a damaged file's): it plays the first entry.
        const T s = static_cast<T> (n - 1) * (x > T (0) ? x : T (0));
        a = static_cast<int32_t> (s);
        w = s - static_cast<T> (a);
    }
    // The pair is selected even when the fraction repeats, because different positions can share
    // one: with 3 entries, 0.25 and 0.75 both give 0.5.
    selectPair (static_cast<uint32_t> (a), static_cast<uint32_t> (a + 1));
    if (std::isnan (w) || w == lastMorphFraction)
        return;
    lastMorphFraction = w;
    this->position = w;
    preDistFIR.setPosition (w);
    postDistFIR.setPosition (w);
    postDistMinusCabFIR.setPosition (w);
    postDistEQMatchFIR.setPosition (w);
    genericDistortion.setPosition (w);
    dynamicBias.position = w;
}

// Prepares a render of part of the stimulus and cuts the device's answer to the same stretch.
// Start and count are held to the available data, without adding them first, so large values
// cannot overflow. A shorter answer gives a shorter or empty slice.
template <typename T>
void WHModelA<T>::startCapturePlayback (const std::vector<float>& stimulus, const std::vector<float>& deviceAnswer,
                                        uint32_t start, uint32_t count, uint32_t maxBlocks)
{
    const size_t from = std::min<size_t> (start, stimulus.size());
    const size_t to = from + std::min<size_t> (count, stimulus.size() - from);
    playbackIn.assign (stimulus.begin() + static_cast<std::ptrdiff_t> (from),
                       stimulus.begin() + static_cast<std::ptrdiff_t> (to));
    const size_t deviceFrom = std::min (from, deviceAnswer.size());
    const size_t deviceTo = std::min (to, deviceAnswer.size());
    playbackDevice.assign (deviceAnswer.begin() + static_cast<std::ptrdiff_t> (deviceFrom),
                           deviceAnswer.begin() + static_cast<std::ptrdiff_t> (deviceTo));
    playbackOut.clear();
    // Room for the whole result is reserved now, so push_back in playCaptureBlock does not
    // allocate while audio runs.
    playbackOut.reserve (playbackIn.size());
    playbackPosition = 0;
    playbackBlocksLeft = maxBlocks;
    reset();
    // Stored last, after the buffers and counters are in place. An empty stretch or zero blocks
    // counts as finished at once, which also keeps the block counter from being decremented below
    // zero.
    playbackDone.store (playbackIn.empty() || maxBlocks == 0, std::memory_order_release);
}

// Renders the next piece into the kept result and, if `out` is given, to the caller. With 1000
// samples and blocks of 256, the fourth call renders 232, fills 24 with silence and finishes. Once
// done, it delivers silence only.
template <typename T>
void WHModelA<T>::playCaptureBlock (float* out, uint32_t n)
{
    uint32_t i = 0;
    if (! playbackDone.load (std::memory_order_relaxed))
    {
        for (; i < n && playbackPosition < playbackIn.size(); ++i)
        {
            const auto y = static_cast<float> (processSample (static_cast<T> (playbackIn[playbackPosition++])));
            playbackOut.push_back (y);
            if (out != nullptr)
                out[i] = y;
        }
        // A block counts however few samples it rendered. The release store comes after the last
        // push_back, so a thread that sees the flag through an acquire load also sees the complete
        // result.
        if (--playbackBlocksLeft == 0 || playbackPosition >= playbackIn.size())
            playbackDone.store (true, std::memory_order_release);
    }
    if (out != nullptr)
        std::fill (out + i, out + n, 0.0f);
}

// Takes the model and its parts out of the morph. The fraction returns to -1 so the next morph's
// first position is passed on, and the emptied corrections read as a gain of 1.
template <typename T>
void WHModelA<T>::resetMorph()
{
    preDistFIR.resetMorph();
    postDistFIR.resetMorph();
    postDistMinusCabFIR.resetMorph();
    postDistEQMatchFIR.resetMorph();
    genericDistortion.resetMorph();
    dynamicBias.IMorphingComponent<T>::resetMorph();
    IMorphingComponent<T>::resetMorph();
    lastMorphFraction = T (-1);
    rangesMixed = false;
    otherRangeShare = T (0);
    for (auto& gains : morphLevelCorrection)
        gains.clear();
}

// Copies what the model plays at present into an entry, taps included. It must follow setup, which
// designs the filters and stores gainDb; before that the entry would receive the previous clone's
// taps.
template <typename T>
void WHModelA<T>::captureEntry (MorphEntry<T>& entry) const
{
    auto& e = entry.params;
    for (int i = 0; i < 10; ++i)
        e.levels[i] = params.levels[i];
    e.gainDb = params.gainDb;
    e.distortionSettings = params.distortionSettings;
    e.biasSettings = params.biasSettings;
    e.preDistTaps = preDistFIR.getTaps();
    e.postDistTaps = postDistFIR.getTaps();
    e.postDistMinusCabTaps = postDistMinusCabFIR.getTaps();
    e.postDistEQMatchTaps = postDistEQMatchFIR.getTaps();
}

// Brings the entries to a common shape and starts the morph, first loading each clone's file if
// `reload` is set. Fewer than two entries cannot form a pair and are refused before anything
// changes.
template <typename T>
bool WHModelA<T>::buildMorph (bool reload)
{
    if (morphEntries.size() < 2)
        return false;
    // Loading an entry's file replaces the model's own list, so a build that
    // loads works on a copy and a failed one gives the list back. Without
    // loading nothing can fail, and the list is padded where it stands: a
    // copy of a padded table is the largest thing a load holds.
    std::vector<MorphEntry<T>> copy, original;
    if (reload)
    {
        copy = morphEntries;
        original = morphEntries;
    }
    auto& built = reload ? copy : morphEntries;
    for (auto& entry : built)
    {
        if (reload)
        {
            // Ends any morph first, because setup designs no matching filters while one is active
            // and the capture would then miss this clone's own taps.
            resetMorph();
            if (! loadCloneModelFile (*this, entry.filePath))
            {
                resetMorph();
                morphEntries = original;
                return false;
            }
            setup (false);
            captureEntry (entry);
            entry.toneRange = params.toneSettings.lowRange ? toneRangeLow : toneRangeNormal;
        }
        auto& e = entry.params;
        // Post levels are neutral in every entry, because the gain tables, curve and correction
        // supply the post gain in a morph.
        e.levels[5] = e.levels[7] = e.levels[8] = T (1);
    }
    // One length serves all four filters of all entries, so any two can be blended tap by tap.
    // With 512 and 2048 taps everything becomes 2048, the shorter ones ending in zeros; an empty
    // set becomes all zeros.
    size_t longest = 0;
    for (const auto& entry : built)
        for (const auto* taps : { &entry.params.preDistTaps, &entry.params.postDistTaps,
                                  &entry.params.postDistMinusCabTaps, &entry.params.postDistEQMatchTaps })
            longest = std::max (longest, taps->size());
    for (auto& entry : built)
    {
        for (auto* taps : { &entry.params.preDistTaps, &entry.params.postDistTaps,
                            &entry.params.postDistMinusCabTaps, &entry.params.postDistEQMatchTaps })
            taps->resize (longest, T (0));
        entry.commonTapCount = static_cast<int32_t> (longest);
    }
    if (reload)
    {
        resetMorph();
        // The base clone supplies what the entries do not carry, such as the tone settings: the
        // first for modeA 0, otherwise the last.
        const auto& base = params.modeA == 0 ? built.front() : built.back();
        const auto path = base.filePath;
        loadCloneModelFile (*this, path);
        // Enabled before the final setup, which then takes its morph branch. The dirty flags make
        // that branch install the base clone's oversampling correction and EQ-match gain.
        setMorphingEnabled (true);
        params.preDistFIRDirty = true;
        params.postDistFIRDirty = true;
    }
    // Moved in after the last load, since loading replaces the model's list and would discard the
    // finished entries.
    if (reload)
        morphEntries = std::move (copy);
    attach (&morphEntries, 4);
    // The order matters: the ranges decide whether setup updates the second stack, and the
    // position selects the pair whose levels setup blends.
    findRanges();
    setPosition (params.morph);
    setup (false);
    return true;
}

// Shortens a kernel to 2048 taps at most and ramps its end down, as an abrupt cut would ripple the
// frequency response.
template <typename T>
void WHModelA<T>::fadeTapsTail (std::vector<T>& taps)
{
    if (taps.empty())
        return;
    if (taps.size() > 2048)
        taps.resize (2048);
    const auto n = taps.size();
    // For 2048 taps c is 10, so the last 11 are scaled by 10/11, 9/11 and so on down to 0. The
    // minimum of 3 gives short kernels a ramp of four taps; one with fewer is scaled from its
    // first tap and does not reach 0.
    const auto c = std::max<size_t> (3, static_cast<size_t> (static_cast<T> (n) * T (0.005)));
    const T e = T (1) / static_cast<T> (c + 1);
    T g = T (1);
    for (size_t i = n > c + 1 ? n - c - 1 : 0; i < n; ++i)
    {
        // The lower limit stops rounding in the repeated subtraction from leaving a tiny negative
        // gain, which would flip the last tap's sign.
        g = std::max (g - e, T (0));
        taps[i] *= g;
    }
}

template class WHModelA<float>;
template class WHModelA<double>;
} // namespace kvtTG
