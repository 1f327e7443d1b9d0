/*
 * Follows the pitch of one string and reports it as a note index and cents. detectPitch
 * band-limits the mono signal and feeds it two ways: into a buffer whose spectrum re-centres a
 * narrow band-pass each time it fills, and through that band-pass, whose upward zero crossings
 * give takeTunerCrossing its periods. The spectrum thus only picks the region; the crossings give
 * the reading. All of it shares the tuner state, which prepareTuner must have sized and reset,
 * since detectPitch does nothing until isReady holds. The note table is built separately, at
 * switch-on.
 */
#include "engine/enginetuner.h"

#include "engine/engine.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kSemitone = 1.0594630943592953; // 2^(1/12)
constexpr double kWindowStep = 0.00038350729414637127; // 2 pi / 16384
constexpr float kLowestEstimate = 35.0f, kHighestEstimate = 800.0f;
constexpr float kHumWindow = 0.3f;
constexpr double kBandPassQ = 5.0;
constexpr double kBandPassStartHz = 80.0;
// The pre-filters run over the block in pieces of this many samples.
constexpr int kChunk = 256;

const char* const kSemitoneNames[12] = { "C ", "C# ", "D ", "D# ", "E ", "F ", "F# ", "G ", "G# ", "A ", "A# ", "B " };

// The weighted-magnitude bin below limit with the largest value, the first
// of equal ones; 0 when none is above 0 (m[0] is 0).
int peakBelow (const float* m, int limit) noexcept
{
    // Bin 0 stands for no peak: a limit of 1 or less, or a spectrum of zeros, leaves it selected.
    int best = 0;
    float bestValue = m[0];
    for (int k = 1; k < std::min (limit, qv::kTunerFftBins); ++k)
    {
        if (m[k] > bestValue)
        {
            bestValue = m[k];
            best = k;
        }
    }
    return best;
}
} // namespace

namespace qv
{
void fillTunerNoteTable (tunernotetable& table, double reference)
{
    // Five octaves below the reference, so n + 3 semitones above it starts the table at C. With a
    // reference of 440, base is 13.75 Hz: n = 0 gives 16.35 Hz, and n = 57 lies 60 semitones up,
    // at 440 Hz, with name index 9 and octave 4.
    const double base = reference * 0.03125;
    for (int n = 0; n < kTunerNoteCount; ++n)
    {
        auto& entry = table[static_cast<size_t> (n)];
        entry.frequency = base * std::pow (kSemitone, n + 3);
        entry.name = juce::String (kSemitoneNames[n % 12]) + juce::String (n / 12);
    }
    table[kTunerHum50] = { 50.0, "50Hz" };
    table[kTunerHum60] = { 60.0, "60Hz" };
}

int findTunerNote (const tunernotetable& table, float d) noexcept
{
    const double estimate = d;
    for (int i = 0; i < kTunerTableSize; ++i)
    {
        const double f = table[static_cast<size_t> (i)].frequency;
        // Written negated so that a NaN estimate passes over every entry and ends at -1. The scan
        // relies on the notes standing in ascending order.
        if (! (f >= estimate))
            continue;
        if (i == 0)
            return 0;
        const auto above = static_cast<float> (std::abs (f - estimate));
        const auto below = static_cast<float> (std::abs (table[static_cast<size_t> (i - 1)].frequency - estimate));
        // Nearest in Hz, not in cents, with a tie going to the lower note. At a reference of 440,
        // 453 Hz is 13 above A 4 and 13.16 below A# 4, so it reads as A 4.
        return below <= above ? i - 1 : i;
    }
    return -1;
}

float tunerCents (double f, float d) noexcept
{
    const double estimate = d;
    if (estimate == f)
        return 0.0f;
    // Larger over smaller keeps the logarithm positive, and the sign is set after: sharp is
    // positive. 442 Hz against 440 Hz gives about +7.85.
    const double c = 1200.0 * std::log2 (std::max (f, estimate) / std::min (f, estimate));
    return static_cast<float> (estimate > f ? c : -c);
}

// Writes only the design fields and coefficients, leaving the filter's memory alone, so the
// band-pass can move between two samples of a running signal. Q and postFactor are taken as the
// last prepare left them.
void retuneBandPass (genfilter<float>& filter, double hz) noexcept
{
    const double fs = filter.sampleRate;
    if (! (fs > 0.0) || ! std::isfinite (fs))
        return;
    // Stored as asked, before clamping, so analyseTunerSpectrum can compare its next result with
    // it exactly.
    filter.frequency = hz;
    // The limits genfilter's design applies to Q and frequency.
    const double q = std::isnan (filter.q) ? 0.01 : std::clamp (filter.q, 0.01, 100.0);
    // The cap just under half the rate keeps sin w, and with it alpha, above 0.
    const double f = std::min (std::isnan (hz) ? 0.1 : std::clamp (hz, 0.1, 1000000.0), 0.4995 * fs);
    const double w = f * 6.283185307179586 / fs;
    const double c = std::cos (w);
    const double alpha = 0.5 / q * std::sin (w);
    filter.w = w;
    filter.sinW = std::sin (w);
    filter.cosW = c;
    filter.alpha = alpha;
    filter.b0 = alpha;
    filter.b1 = 0.0;
    filter.b2 = -alpha;
    filter.a0 = 1.0 + alpha;
    filter.a1 = -2.0 * c;
    filter.a2 = 1.0 - alpha;
    const double post = filter.postFactor;
    filter.nb0 = static_cast<float> (post * filter.b0 / filter.a0);
    filter.nb1 = static_cast<float> (post * filter.b1 / filter.a0);
    filter.nb2 = static_cast<float> (post * filter.b2 / filter.a0);
    filter.na1 = static_cast<float> (filter.a1 / filter.a0);
    filter.na2 = static_cast<float> (filter.a2 / filter.a0);
    // As genfilter's design does: single-precision rounding must not put a
    // pole on the unit circle.
    if (! (double (filter.na2) < 1.0))
        filter.na2 = std::nextafter (1.0f, 0.0f);
    // A second-order section is stable only while |a1| < 1 + a2. Nudging a1 one float at a time
    // changes the tuning least; the bound of 64 steps keeps the cost fixed.
    for (int i = 0; i < 64 && ! (std::abs (double (filter.na1)) < 1.0 + double (filter.na2)); ++i)
        filter.na1 = std::nextafter (filter.na1, 0.0f);
    if (! (std::abs (double (filter.na1)) < 1.0 + double (filter.na2)))
        filter.na1 = 0.0f;
    filter.ready = true;
}

bool tunerstate::isReady() const noexcept
{
    return rate > 0.0f && fft != nullptr && spectrum.getSize() >= kTunerFftSize && window.getSize() >= kTunerFftSize
           && spectrumOut.getSize() >= kTunerFftSize && windowFilled;
}

void tunerstate::pushLock (double h) noexcept
{
    // A full ring gives up its oldest value, so the newest is always taken.
    if (lockCount == kTunerLockCapacity)
        dropOldestLock (1);
    lockHistory[static_cast<size_t> ((lockStart + lockCount) % kTunerLockCapacity)] = h;
    ++lockCount;
}

void tunerstate::dropOldestLock (int n) noexcept
{
    n = std::clamp (n, 0, lockCount);
    lockStart = (lockStart + n) % kTunerLockCapacity;
    lockCount -= n;
}

double tunerstate::lockValue() const noexcept
{
    if (lockCount == 0)
        return 0.0;
    double sum = 0.0;
    // The 20th power makes the mean harsh on small deviations: 1 counts as 1, 0.99 as 0.82 and 0.9
    // as only 0.12.
    for (int i = 0; i < lockCount; ++i)
        sum += std::pow (lockHistory[static_cast<size_t> ((lockStart + i) % kTunerLockCapacity)], 20.0);
    return std::min (1.0, sum / lockCount);
}
} // namespace qv

// Engine side ----------------------------------------------------------------------------------

void jcEngine::setTunerOn (bool on)
{
    // Rebuilt at every switch-on, and before the flag is raised, so the table follows the current
    // tunerReference.
    if (on)
        buildNoteTable();
    tuner.on.store (on);
}

void jcEngine::buildNoteTable()
{
    const juce::ScopedLock lock (processingLock);
    qv::fillTunerNoteTable (tuner.notes, tunerReference);
}

void jcEngine::prepareTuner (double rate)
{
    auto& t = tuner;
    t.lowPass.setupChebyshevLowPass (4, rate, 600.0, 0.25);
    t.highPass.setupChebyshevHighPass (4, rate, 30.0, 0.25);
    t.lowPass.state[0].reset();
    t.highPass.state[0].reset();

    auto& bp = t.bandPass;
    bp.type = "bp";
    bp.frequency = kBandPassStartHz;
    bp.q = bp.q2 = kBandPassQ;
    bp.gainDB = 0.0;
    bp.postGainDB = 0.0;
    bp.prepare (rate, 0.0, 0.0);

    // A rate that cannot be used is stored as 0, which makes isReady fail and keeps detectPitch
    // from running.
    t.rate = rate > 0.0 && std::isfinite (rate) ? static_cast<float> (rate) : 0.0f;

    t.spectrumFill = 0;
    t.spectrum.ensureSize (qv::kTunerFftSize);
    t.spectrumOut.ensureSize (qv::kTunerFftSize + 8);
    t.window.ensureSize (qv::kTunerFftSize);
    // The window does not depend on the rate, so it is filled once and kept across later prepares.
    if (! t.windowFilled)
    {
        for (int i = 0; i < qv::kTunerFftSize; ++i)
            t.window[i] = static_cast<float> (0.5 * (1.0 - std::cos (i * kWindowStep)));
        t.windowFilled = true;
    }
    if (t.fft == nullptr)
        t.fft = std::make_unique<ffft::FFTRealFixed<float, 14>>();

    t.previous = 0.0f;
    t.counter = 0.0;
    t.previousCrossing = 0.0;
    t.smoothed = static_cast<float> (kBandPassStartHz);
    t.note = 0;
    t.cents = 0.0f;
    t.clearLock();
}

void jcEngine::detectPitch (const float* left, const float* right, int count, int channels) noexcept
{
    auto& t = tuner;
    if (! t.on.load (std::memory_order_relaxed))
        return;
    if (left == nullptr || count <= 0 || channels < 1 || ! t.isReady())
        return;
    // The sum needs no halving: zero crossings and the ratios between spectrum bins do not depend
    // on level.
    const bool sum = channels != 1 && right != nullptr;

    float x[kChunk];
    for (int at = 0; at < count; at += kChunk)
    {
        const int n = std::min (kChunk, count - at);
        for (int i = 0; i < n; ++i)
        {
            const float v = sum ? left[at + i] + right[at + i] : left[at + i];
            // A non-finite sample would stay in the filters' memory for good.
            x[i] = std::isfinite (v) ? v : 0.0f;
        }
        // Both cascades are linear and run in series, so a piece at a time
        // gives what one sample at a time would.
        t.lowPass.processFloat (n, x);
        t.highPass.processFloat (n, x);

        for (int i = 0; i < n; ++i)
        {
            t.spectrum[t.spectrumFill++] = x[i];
            // Runs before this sample reaches the band-pass, which may be retuned here, and sets
            // spectrumFill back to 0, without which the next write would pass the end of the
            // buffer.
            if (t.spectrumFill >= qv::kTunerFftSize)
                analyseTunerSpectrum();

            const float y = t.bandPass.processSample (x[i], 0);
            const float u = t.previous;
            if (y > 0.0f && u < 0.0f && y - u > 0.0f)
            {
                // Interpolates between the two samples: u = -0.25 and y = 0.75 give counter +
                // 0.25, a quarter of the way along. The result is a constant one sample late,
                // which cancels when two crossings are subtracted.
                const double crossing = t.counter - static_cast<double> (u / (y - u));
                if (t.previousCrossing >= 0.0)
                    takeTunerCrossing (crossing);
                t.previousCrossing = crossing;
            }
            t.previous = y;
            t.counter += 1.0;
        }
    }
}

void jcEngine::takeTunerCrossing (double crossing) noexcept
{
    auto& t = tuner;
    // In samples, held to at least 1 so the estimate cannot exceed the rate. At 48000 Hz a period
    // of 480 gives c = 100; with smoothed at 80, d becomes 82.
    const double period = std::max (crossing - t.previousCrossing, 1.0);
    const auto c = static_cast<float> (static_cast<double> (t.rate) / period);
    const float d = 0.9f * t.smoothed + 0.1f * c;

    if (d < kLowestEstimate || d > kHighestEstimate)
    {
        // Out of the instrument's range: the last note stands, unlocked.
        t.clearLock();
        // Leaves smoothed as it was, so one stray crossing cannot drag the average out of range.
        return;
    }

    const double s = t.smoothed, cd = c;
    // Agreement of the new period with the average before it is updated, 1 for a perfect match:
    // 100 against 80 gives 0.8.
    t.pushLock (1.0 - std::abs (cd - s) / std::max (s, cd));
    // There are about d crossings a second, so this keeps roughly the last 0.2 s. At d = 82 the
    // limit is 16.4: 18 entries drop one, while 17 stay because the excess of 0.6 truncates to 0.
    const double keep = 0.2 * static_cast<double> (d);
    if (static_cast<double> (t.lockCount) > keep)
        t.dropOldestLock (static_cast<int> (static_cast<double> (t.lockCount) - keep));
    t.smoothed = d;

    // Mains hum is tested before the table, where 50 Hz would otherwise read as the nearest note,
    // a G at a reference of 440.
    if (std::abs (d - 50.0f) < kHumWindow)
    {
        t.note = qv::kTunerHum50;
        t.cents = 0.0f;
        return;
    }
    if (std::abs (d - 60.0f) < kHumWindow)
    {
        t.note = qv::kTunerHum60;
        t.cents = 0.0f;
        return;
    }
    const int i = qv::findTunerNote (t.notes, d);
    if (i < 0)
        return; // above the whole table: the last note stands
    t.note = i;
    t.cents = i >= qv::kTunerNoteCount ? 0.0f : qv::tunerCents (t.notes[static_cast<size_t> (i)].frequency, d);
}

void jcEngine::analyseTunerSpectrum() noexcept
{
    auto& t = tuner;
    float* x = t.spectrum.getData();
    const float* w = t.window.getData();
    float* f = t.spectrumOut.getData();
    for (int i = 0; i < qv::kTunerFftSize; ++i)
        x[i] *= w[i];
    t.fft->do_fft (f, x);

    // The collected samples are spent: their buffer takes the magnitudes,
    // weighted by 1/k so a strong harmonic does not outweigh its fundamental.
    float* m = x;
    m[0] = 0.0f;
    for (int k = 1; k < qv::kTunerFftBins; ++k)
    {
        // Real parts come first in the transform's output, imaginary parts from kTunerFftBins on.
        const float re = f[k], im = f[qv::kTunerFftBins + k];
        m[k] = std::sqrt (re * re + im * im) / static_cast<float> (k);
    }

    // A peak with a strong bin at half its frequency is a harmonic: look
    // again below it, at most four times.
    int limit = qv::kTunerFftBins;
    int first = 0, bin = 0;
    bool found = false;
    for (int pass = 0; pass < 4 && ! found; ++pass)
    {
        bin = peakBelow (m, limit);
        if (pass == 0)
            first = bin;
        if (m[bin] > 16.0f * m[bin / 2])
            found = true;
        else
            limit = static_cast<int> (0.75 * bin);
    }
    // With no peak accepted, the strongest of the whole spectrum is used.
    if (! found)
        bin = first;

    const double hz = bin * static_cast<double> (t.rate) * (1.0 / qv::kTunerFftSize);
    // Silence gives bin 0 and so 0 Hz, which leaves the band-pass where it last was. Bins are rate
    // / 16384 apart: at 48000 Hz, bin 28 is 82.03 Hz.
    if (hz > 35.0 && hz != t.bandPass.frequency)
        qv::retuneBandPass (t.bandPass, hz);
    t.spectrumFill = 0;
}
