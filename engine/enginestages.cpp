#include "engine/enginestages.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/breakpointtable.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The first-order section of a genfilter with histories the caller keeps:
// y = d0*x + d1*x[n-1] + c1*y[n-1]. The filter's own ramp state is bypassed
// because these stages never ramp their coefficients.
inline float firstOrderStep (const genfilter<float>& f, float x, float& xHistory, float& yHistory) noexcept
{
    float y = f.gain * x + f.zero * xHistory + f.pole * yHistory;
    y = genfilter<float>::flushTiny (y);
    xHistory = x;
    yHistory = y;
    return y;
}

// Sets every design input of a filter and designs it once. Used for the types
// that have no setter ("hsm") and where a post gain goes with the design.
void designFilter (genfilter<float>& f, const char* code, double rate, double hz, double db, double q, double postDb)
{
    f.q = q;
    f.q2 = q;
    f.gainDB = db;
    f.postGainDB = postDb;
    f.frequency = hz;
    f.type = code;
    f.sampleRate = rate;
    f.calculateCoefficients();
}

void clearHistories (genfilter<float>& f) noexcept
{
    for (int ch = 0; ch < 2; ++ch)
        f.y2[ch] = f.y1[ch] = f.x2[ch] = f.x1[ch] = 0.0f;
}

// The gate floor in dB over the amount.
constexpr double kGateFloorTable[] = { 1.0, -80.0, 0.44, -24.0, 0.24, -12.0, 0.045, -6.0, 0.0, 0.0 };
} // namespace

//==============================================================================
void linearramp::setTarget (float value, float sampleRate) noexcept
{
    if (! std::isfinite (value))
        return;

    if (! (sampleRate > 0.0f))
    {
        current = value;
        target = value;
        step = 0.0f;
    }
    else
    {
        target = value;
        step = (target - current) * 20.0f / sampleRate;
    }
    pending = true;
}

void linearramp::jump() noexcept
{
    current = target;
    step = 0.0f;
}

float linearramp::advance() noexcept
{
    if (step != 0.0f)
    {
        current += step;
        if ((step > 0.0f && current >= target) || (step < 0.0f && current <= target))
        {
            current = target;
            step = 0.0f;
        }
    }
    return current;
}

//==============================================================================
void noisegate::setAmount (float amount, double sampleRate)
{
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || std::isnan (amount))
    {
        enabled = false;
        return;
    }

    // Compared in single precision so that a stored 0.005 switches the gate on.
    enabled = amount >= 0.005f;
    const double a = amount;
    threshold = (float) std::exp ((-64.0 * (1.0 - a) - 92.0) / 8.656);
    floor = qv::dbToGain (breakpointtable::lookup (kGateFloorTable, 5, a));
    decay = std::pow (0.5, 1.0 / (sampleRate / ((2.0 * a + 1.0) * 15.0)));

    designFilter (detectorShelf, "ls", sampleRate, 200.0, 24.0, 0.5, -16.0 * a);
    designFilter (detectorLowPass, "lp", sampleRate, 2000.0, 0.0, 0.5, 0.0);
}

void noisegate::reset() noexcept
{
    for (int ch = 0; ch < 2; ++ch)
    {
        gain[ch] = 1.0;
        last[ch] = 0.0f;
    }
    clearHistories (detectorShelf);
    clearHistories (detectorLowPass);
}

void noisegate::process (float* x, int count, int channel) noexcept
{
    if (! enabled || x == nullptr || count <= 0 || channel < 0 || channel > 1)
        return;

    const int c = channel;
    double g = gain[c];
    if (! std::isfinite (g))
        g = 1.0;

    for (int i = 0; i < count; ++i)
    {
        const float input = x[i];
        const float shelved = firstOrderStep (detectorShelf, input, detectorShelf.x1[c], detectorShelf.y1[c]);
        float detected = firstOrderStep (detectorLowPass, shelved, detectorLowPass.x1[c], detectorLowPass.y1[c]);

        if (! std::isfinite (detected))
        {
            // A non-finite input would otherwise live on in the detector's
            // feedback and hold the gate at its floor for good.
            detectorShelf.x1[c] = detectorShelf.y1[c] = 0.0f;
            detectorLowPass.x1[c] = detectorLowPass.y1[c] = 0.0f;
            detected = 0.0f;
        }

        const float slope = std::max (std::abs (detected - last[c]) - threshold, 0.0f);
        last[c] = detected;

        g = g * decay + (double) slope;
        if (! (g >= floor))
            g = floor;
        if (g > 1.0)
            g = 1.0;

        x[i] = (float) ((double) input * g);
    }
    gain[c] = g;
}

//==============================================================================
chaindelay::chaindelay()
{
    prepare (44100.0, 2, 0.0);
}

void chaindelay::prepare (double newSampleRate, int maxMs, double delayMs)
{
    if (newSampleRate > 0.0 && std::isfinite (newSampleRate))
        sampleRate = newSampleRate;

    // Capped so that a wild maximum cannot ask for gigabytes.
    const double samples = ((double) maxMs + 10.0) * 0.001 * sampleRate;
    const double cap = 1 << 24;
    length = samples >= cap ? (int) cap : std::max (2, (int) samples);

    for (int ch = 0; ch < 2; ++ch)
    {
        ring[ch].allocate (length);
        writeIndex[ch] = 0;
        current[ch] = 0.0f;
    }
    slew = 0.15f;
    setDelayMs (delayMs);
}

void chaindelay::setDelayMs (double delayMs) noexcept
{
    // Compared in double before the conversion so that NaN and huge values
    // never reach the integer cast.
    const double samples = delayMs * sampleRate * 0.001;
    if (! (samples >= 1.0))
        target = 1;
    else if (samples >= (double) (length - 1))
        target = length - 1;
    else
        target = std::max (1, (int) samples);
}

float chaindelay::processOne (int channel, float x) noexcept
{
    float& delay = current[channel];
    const float goal = (float) target;
    if (delay < goal)
        delay = std::min (delay + slew, goal);
    else if (delay > goal)
        delay = std::max (delay - slew, goal);
    if (! (delay >= 0.0f))
        delay = 0.0f;

    float* data = ring[channel].getData();
    int& write = writeIndex[channel];

    const float p = (float) write - 1.0f - delay;
    const float base = std::floor (p);
    const float frac = p - base;
    int i0 = (int) base;
    while (i0 < 0)
        i0 += length;
    while (i0 >= length)
        i0 -= length;
    const int i1 = (i0 + 1 == length) ? 0 : i0 + 1;

    const float y = frac * data[i1] + (1.0f - frac) * data[i0];

    data[write] = x;
    if (++write >= length)
        write = 0;
    return y;
}

void chaindelay::processMono (float* x, int n) noexcept
{
    if (x == nullptr || length < 2)
        return;
    for (int i = 0; i < n; ++i)
        x[i] = processOne (0, x[i]);
}

void chaindelay::processStereo (float* left, float* right, int n) noexcept
{
    if (right == nullptr)
    {
        processMono (left, n);
        return;
    }
    if (left == nullptr || length < 2)
        return;
    for (int i = 0; i < n; ++i)
    {
        left[i] = processOne (0, left[i]);
        right[i] = processOne (1, right[i]);
    }
}

//==============================================================================
void outputfilterbank::design (double sampleRate, const double hz[7], const double db[7])
{
    if (hz == nullptr || db == nullptr)
        return;

    for (int s = 0; s < 7; ++s)
    {
        setStage (s, sampleRate, hz[s], db[s]);
        clearHistories (stage[s]);
        for (int ch = 0; ch < 2; ++ch)
            firstOrderX[s][ch] = firstOrderY[s][ch] = 0.0f;
    }
}

void outputfilterbank::setStage (int index, double sampleRate, double hz, double db)
{
    switch (index)
    {
        case 0: designFilter (stage[0], "hp", sampleRate, hz, 0.0, 0.5, 0.0); break;
        case 1: designFilter (stage[1], "lsm", sampleRate, hz, db, 0.5, 0.0); break;
        case 2:
        case 3:
        case 4: designFilter (stage[index], "eq", sampleRate, hz, db, 0.33, 0.0); break;
        case 5: designFilter (stage[5], "hsm", sampleRate, hz, db, 0.5, 0.0); break;
        case 6: designFilter (stage[6], "lp", sampleRate, hz, 0.0, 0.7, 0.0); break;
        default: break;
    }
}

void outputfilterbank::process (float* left, float* right, int n, int channels) noexcept
{
    if (! enabled || left == nullptr || n <= 0 || channels < 1)
        return;

    const int count = (channels == 2 && right != nullptr) ? 2 : 1;
    float* data[2] { left, right };

    auto first = [this] (int s, int ch, float x) noexcept
    { return firstOrderStep (stage[s], x, firstOrderX[s][ch], firstOrderY[s][ch]); };

    for (int i = 0; i < n; ++i)
    {
        for (int ch = 0; ch < count; ++ch)
        {
            float x = data[ch][i];
            x = first (0, ch, x);
            x = stage[6].processSample (x, ch);
            x = first (1, ch, x);
            x = first (5, ch, x);
            x = stage[2].processSample (x, ch);
            x = stage[3].processSample (x, ch);
            x = stage[4].processSample (x, ch);
            data[ch][i] = x;
        }
    }
}

//==============================================================================
namespace
{
// One profile-stage filter: which band drives it, its place in its stage and
// its fixed design. For the low-pass the band value is the frequency and
// the factor is unused.
struct ProfileBandFilter
{
    int band;
    bool input;
    int index;
    const char* code;
    double hz;
    double q;
    double factor;
};

constexpr ProfileBandFilter kProfileBandFilters[] = {
    { profilebandfilters::imLow, true, 0, "ls", 80.0, 0.5, 0.66 },
    { profilebandfilters::imLow, true, 1, "ls", 300.0, 0.5, 0.33 },
    { profilebandfilters::imMid, true, 2, "eq", 1200.0, 0.2, 0.5 },
    { profilebandfilters::imHigh, true, 3, "hs", 5000.0, 0.5, 0.5 },
    { profilebandfilters::imHigh, true, 4, "hs", 2000.0, 0.5, 0.5 },
    { profilebandfilters::imLpf, true, 5, "lp", 0.0, 0.7, 0.0 },
    { profilebandfilters::omLow, false, 0, "ls", 50.0, 0.5, 1.0 },
    { profilebandfilters::omLow, false, 1, "ls", 250.0, 0.5, 0.33 },
    { profilebandfilters::omMid, false, 2, "eq", 600.0, 0.2, 0.5 },
    { profilebandfilters::omHigh, false, 3, "hs", 5500.0, 0.5, 0.5 },
    { profilebandfilters::omHigh, false, 4, "hs", 2500.0, 0.5, 0.5 },
};

genfilter<float>& filterOf (profilebandfilters& p, const ProfileBandFilter& e) noexcept
{
    return e.input ? p.input[e.index] : p.output[e.index];
}

// The design inputs a band value gives one filter.
void designProfileFilter (genfilter<float>& f, const ProfileBandFilter& e, double rate, float value)
{
    const bool lowPass = e.band == profilebandfilters::imLpf;
    const double hz = lowPass ? static_cast<double> (value) : e.hz;
    const double db = lowPass ? 0.0 : e.factor * static_cast<double> (value);
    designFilter (f, e.code, rate, hz, db, e.q, 0.0);
}

bool usableBandValue (int band, float value) noexcept
{
    return std::isfinite (value) && (band != profilebandfilters::imLpf || value > 0.0f);
}
} // namespace

void profilebandfilters::design (double sampleRate, const float bands[bandCount])
{
    rate = sampleRate;
    for (const auto& e : kProfileBandFilters)
    {
        auto& f = filterOf (*this, e);
        float value = bands != nullptr ? bands[e.band] : 0.0f;
        if (! usableBandValue (e.band, value))
            value = e.band == imLpf ? 15000.0f : 0.0f;
        designProfileFilter (f, e, rate, value);
        clearHistories (f);
    }
}

void profilebandfilters::setBand (int band, float value)
{
    if (band < 0 || band >= bandCount || ! usableBandValue (band, value))
        return;
    for (const auto& e : kProfileBandFilters)
    {
        if (e.band != band)
            continue;
        auto& f = filterOf (*this, e);
        genfilter<float> wanted = f;
        designProfileFilter (wanted, e, rate, value);
        if (wanted.frequency != f.frequency || wanted.gainDB != f.gainDB)
            designProfileFilter (f, e, rate, value);
    }
}

namespace
{
// The shelves run as their first-order sections, the peak and the low-pass
// as biquads; stages in the order a profile stage plays them.
void runProfileFilters (genfilter<float>* f, int stages, float* left, float* right, int n, int channels) noexcept
{
    if (left == nullptr || n <= 0 || channels < 1)
        return;
    const int count = (channels >= 2 && right != nullptr) ? 2 : 1;
    float* data[2] { left, right };
    for (int ch = 0; ch < count; ++ch)
    {
        float* x = data[ch];
        for (int i = 0; i < n; ++i)
        {
            float v = x[i];
            v = firstOrderStep (f[0], v, f[0].x1[ch], f[0].y1[ch]);
            v = firstOrderStep (f[1], v, f[1].x1[ch], f[1].y1[ch]);
            v = f[2].processSample (v, ch);
            v = firstOrderStep (f[3], v, f[3].x1[ch], f[3].y1[ch]);
            v = firstOrderStep (f[4], v, f[4].x1[ch], f[4].y1[ch]);
            if (stages > 5)
                v = f[5].processSample (v, ch);
            x[i] = v;
        }
    }
}
} // namespace

void profilebandfilters::processInput (float* left, float* right, int n, int channels) noexcept
{
    runProfileFilters (input, 6, left, right, n, channels);
}

void profilebandfilters::processOutput (float* left, float* right, int n, int channels) noexcept
{
    runProfileFilters (output, 5, left, right, n, channels);
}

//==============================================================================
namespace
{
// How long the limiter's gain waits after the last sample that needed it
// (one window segment to two): a segment outlasts a period of any note down
// to 22 Hz, so a bass's low B (30.87 Hz), one tuned down to A (27.5 Hz) or
// lower still keeps its gain from one tall crest to the next.
constexpr double kLimiterWindowSeconds = 0.045;
// The rise glides in dB, towards a point past the window's gain by a share
// of the depth it started from (and by 0.09 dB at least, as the rise in
// 1/gain before it aimed 1 % past): every rise deeper than 1.7 dB, 7 dB deep
// or 700, has the same shape and ends within kLimiterReleaseSeconds x
// ln ((1 + share) / share), 0.33 s (90 % of the way in dB after 0.21 s);
// a shallower one ends sooner.
constexpr double kLimiterReleaseSeconds = 0.11;
constexpr double kLimiterReleasePast = 0.05;
constexpr double kLimiterReleasePastLeast = 0.01;

// The peak of the sinusoid through three samples whose middle one, over the
// threshold, is their local peak: x1^2 - x0 x2 = A^2 sin^2 w, with
// cos w = (x0 + x2) / (2 x1). Between |x1| and |x1| / cos (pi / 4) (a tone of
// at least four samples a period peaks within half a sample of its largest
// sample); what is no such peak answers |x1|, so the estimate can only ever
// keep a gain from rising, never bring it down.
float peakBetweenSamples (float x0, float x1, float x2) noexcept
{
    const double a = std::abs (static_cast<double> (x1));
    if (! (x0 * x1 > 0.0f && x2 * x1 > 0.0f) || std::abs (x0) > a || std::abs (x2) > a)
        return static_cast<float> (a);
    const double c = (static_cast<double> (x0) + x2) / (2.0 * x1);
    const double s2 = 1.0 - c * c;
    const double p2 = static_cast<double> (x1) * x1 - static_cast<double> (x0) * x2;
    if (! (s2 > 1.0e-9) || ! (p2 > 0.0))
        return static_cast<float> (a);
    const double peak = std::sqrt (p2 / s2);
    return static_cast<float> (std::clamp (peak, a, a * 1.4142135623730951));
}
} // namespace

void outputlimiter::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    windowSegment = std::max (1, static_cast<int> (std::lround (kLimiterWindowSeconds * rate)));
    releaseKeep = std::exp (-1.0 / (kLimiterReleaseSeconds * rate));
    reset();
}

void outputlimiter::limit (float* left, float* right, int count, int channels, float threshold, float blockPeak,
                           float levelDecay) noexcept
{
    if (! (threshold > 0.0f) || ! std::isfinite (threshold))
        return;
    if (left == nullptr || count < 0)
        count = 0;
    const bool both = channels > 1 && right != nullptr;
    const float d = (levelDecay >= 0.0f && levelDecay <= 1.0f) ? levelDecay : (levelDecay > 1.0f ? 1.0f : 0.0f);
    const float T = threshold;

    // Whatever came before, the state is finite and positive (a gain of 0
    // could never rise again).
    float g = gain;
    if (! (g >= FLT_MIN && g <= 1.0f))
        g = g > 1.0f ? 1.0f : (g >= 0.0f && g < FLT_MIN ? FLT_MIN : 1.0f);
    for (auto& w : windowNeed)
        if (! (w >= FLT_MIN && w <= 1.0f))
            w = 1.0f;
    if (! std::isfinite (amount))
        amount = 0.0f;

    if (blockPeak > T)
        amount = 1.0f;
    else
        amount *= d;

    if (g >= 1.0f && blockPeak <= T && windowNeed[0] >= 1.0f && windowNeed[1] >= 1.0f)
    {
        gain = 1.0f;
        passUntouched (left, right, count, both ? 2 : 1);
        return;
    }

    // The rise keeps the gain's logarithm in double from block to block, so
    // that the block partition never changes a sample; a gain set from
    // outside starts it anew.
    double logG = logGain, from = releaseFrom;
    if (g != gain || logGainOf != g)
        logG = from = std::log (static_cast<double> (g));
    float allowedOfLog = -1.0f;
    double logAllowed = 0.0;
    for (int i = 0; i < count; ++i)
    {
        float a = std::abs (left[i]);
        if (both)
            a = std::max (a, std::abs (right[i]));
        // What is no number plays as silence and asks nothing of the gain.
        float need = 1.0f;
        if (a > T && a <= FLT_MAX)
            need = std::max (T / a, FLT_MIN);

        // The previous sample, if it was a peak over the threshold, keeps the
        // window at what the peak between the samples around it needs.
        float windowed = need;
        for (int c = 0; c < (both ? 2 : 1); ++c)
        {
            const float x0 = history[c][0], x1 = history[c][1], x2 = c == 0 ? left[i] : right[i];
            if (std::abs (x1) > T && std::abs (x1) <= FLT_MAX && std::isfinite (x0) && std::isfinite (x2))
                windowed = std::min (windowed, std::max (T / peakBetweenSamples (x0, x1, x2), FLT_MIN));
            history[c][0] = x1;
            history[c][1] = x2;
        }

        windowNeed[0] = std::min (windowNeed[0], windowed);
        if (++windowPosition >= windowSegment)
        {
            windowNeed[1] = windowNeed[0];
            windowNeed[0] = 1.0f;
            windowPosition = 0;
        }

        if (need < g)
        {
            g = need;
            logG = from = std::log (static_cast<double> (need));
        }
        else
        {
            const float allowed = std::min (windowNeed[0], windowNeed[1]);
            if (g < allowed)
            {
                if (allowed != allowedOfLog)
                {
                    allowedOfLog = allowed;
                    logAllowed = std::log (static_cast<double> (allowed));
                }
                // The gain glides in dB towards a little past what the window
                // allows, so that the rise ends, at the window's gain, in a
                // time that does not depend on how deep it started.
                const double aim = logAllowed + std::max (kLimiterReleasePast * (logAllowed - from), kLimiterReleasePastLeast);
                logG = aim + (logG - aim) * releaseKeep;
                if (logG >= logAllowed)
                {
                    g = allowed;
                    logG = from = logAllowed;
                }
                else
                    g = std::max (g, static_cast<float> (std::exp (logG)));
            }
            else
                from = logG;
        }

        // What the gain meets only to rounding, or not at all below the
        // smallest normal gain, is held at the threshold.
        left[i] = qv::holdAtCeiling (left[i] * g, T);
        if (both)
            right[i] = qv::holdAtCeiling (right[i] * g, T);
    }
    gain = g;
    logGainOf = g;
    logGain = logG;
    releaseFrom = from;
}

//==============================================================================
void dcblocker::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 48000.0;
    const double k = std::tan (3.141592653589793 * std::min (kCornerHz, 0.25 * rate) / rate);
    const double q = 1.0 / std::sqrt (2.0);
    const double norm = 1.0 / (1.0 + k / q + k * k);
    b0 = norm;
    a1 = 2.0 * (k * k - 1.0) * norm;
    a2 = (1.0 - k / q + k * k) * norm;
    reset();
}

void dcblocker::reset() noexcept
{
    for (auto& s : state)
        s[0] = s[1] = s[2] = s[3] = 0.0;
}

namespace
{
// One sample of one channel's section; what the filter takes is held to its
// bound first, and a silence that lasts is flushed before it decays towards
// the denormal range.
inline float dcStep (float v, double b0, double a1, double a2, double& x1, double& x2, double& y1, double& y2) noexcept
{
    constexpr double bound = dcblocker::kInputBound;
    const double in = v >= -dcblocker::kInputBound && v <= dcblocker::kInputBound
                          ? static_cast<double> (v)
                          : (v > dcblocker::kInputBound ? bound : (v < -dcblocker::kInputBound ? -bound : 0.0));
    double y = b0 * (in - 2.0 * x1 + x2) - a1 * y1 - a2 * y2;
    if (std::abs (y) < 1.0e-30)
        y = 0.0;
    x2 = x1;
    x1 = in;
    y2 = y1;
    y1 = y;
    return static_cast<float> (y);
}
} // namespace

float dcblocker::process (float* left, float* right, int count, int channels) noexcept
{
    if (left == nullptr || count <= 0 || channels < 1)
        return 0.0f;
    float peak = 0.0f;
    auto& l = state[0];
    if (channels >= 2 && right != nullptr)
    {
        // Both channels in one pass: their sections run side by side.
        auto& r = state[1];
        for (int i = 0; i < count; ++i)
        {
            left[i] = dcStep (left[i], b0, a1, a2, l[0], l[1], l[2], l[3]);
            right[i] = dcStep (right[i], b0, a1, a2, r[0], r[1], r[2], r[3]);
            peak = std::max (peak, std::max (std::abs (left[i]), std::abs (right[i])));
        }
        return peak;
    }
    for (int i = 0; i < count; ++i)
    {
        left[i] = dcStep (left[i], b0, a1, a2, l[0], l[1], l[2], l[3]);
        peak = std::max (peak, std::abs (left[i]));
    }
    return peak;
}

//==============================================================================
namespace qv
{
namespace
{
float scrub (float* x, int n, bool& found) noexcept
{
    found = false;
    if (x == nullptr || n <= 0)
        return 0.0f;
    // One pass, four samples at a time: the largest magnitude, and whether
    // any exponent is all ones (a NaN or an infinity). The block is only
    // walked again in that rare case.
    int i = 0;
    float peak = 0.0f;
    bool bad = false;
#if defined(__SSE2__)
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    __m128i nonFinite = _mm_setzero_si128();
    for (; i + 4 <= n; i += 4)
    {
        const __m128 v = _mm_loadu_ps (x + i);
        const __m128i bits = _mm_castps_si128 (v);
        nonFinite = _mm_or_si128 (nonFinite, _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponent), exponent));
        peaks = _mm_max_ps (peaks, _mm_and_ps (v, magnitude));
    }
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);
    peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
    bad = _mm_movemask_epi8 (nonFinite) != 0;
#endif
    for (; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, x + i, sizeof bits);
        bad |= (bits & 0x7f800000u) == 0x7f800000u;
        peak = std::max (peak, std::abs (x[i]));
    }
    if (! bad)
        return peak;

    found = true;
    peak = 0.0f;
    for (int k = 0; k < n; ++k)
    {
        if (! std::isfinite (x[k]))
            x[k] = 0.0f;
        peak = std::max (peak, std::abs (x[k]));
    }
    return peak;
}

} // namespace

float scrubAndPeak (float* x, int n) noexcept
{
    bool found = false;
    return scrub (x, n, found);
}

bool scrubNonFinite (float* x, int n) noexcept
{
    bool found = false;
    scrub (x, n, found);
    return found;
}

float cleanInput (float* left, float* right, int count, int channels, bool& held) noexcept
{
    held = false;
    float* x[2] = { left, channels >= 2 ? right : nullptr };
    float peak = 0.0f;
    for (auto* c : x)
        peak = std::max (peak, scrubAndPeak (c, count));
    if (! (peak > kInputBound))
        return peak;
    for (auto* c : x)
        if (c != nullptr)
            held = holdInputToBound (c, count, kInputBound) || held;
    return kInputBound;
}
} // namespace qv

float outputstage::process (float* left, float* right, int count, int channels, float levelDecay,
                            bool passConstant) noexcept
{
    if (channels < 2)
        right = nullptr;
    float peak = std::max (qv::scrubAndPeak (left, count), qv::scrubAndPeak (right, count));
    const float arrived = peak;
    if (left == nullptr || channels < 1 || count <= 0)
    {
        if (passConstant)
            dcBlock.reset();
        return arrived;
    }
    if (passConstant)
        dcBlock.reset();
    else if (dcBlock.enabled)
        peak = dcBlock.process (left, right, count, channels);
    limiter.process (left, right, count, channels, qv::kOutputCeiling, peak, levelDecay);
    return arrived;
}
