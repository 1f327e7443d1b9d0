/*
 * Holds the numeric steps for fitting an amp model to captured measurements: curve smoothing and
 * alignment, scoring of a rendered distortion stage, estimation of a response without its cabinet,
 * and the search for a breakup level. Curves travel as lists of points whose normalised dB level
 * is the working value, and most curve steps pair points by index rather than by frequency. The
 * distortion functions reset the model's stage, run samples through it and leave the resulting
 * spectrum in the caller's analyser. Tones sit on whole transform bins, so harmonics are read at
 * multiples of the fundamental's bin.
 */
#include "tonegraft/engine/analysis/fittingkernels.h"

#include "circuits/convolution/fftreal.h"
#include "clones/cubicspline.h"
#include "clones/toneblocks.h"
#include "tonegraft/engine/analysis/referenceresponse.h"

#include <eigen3/Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <optional>

namespace kvtTG
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

float dbToGain (float db) noexcept
{
    return std::pow (10.0f, db / 20.0f);
}

float gainToDb (float g) noexcept
{
    return 20.0f * std::log10 (g);
}

// Writes the raw and the normalised fields together so that they agree afterwards; frequency and
// extra keep their values.
void setLevel (ResponsePoint<float>& p, float db) noexcept
{
    p.gainDb = p.normalisedGainDb = db;
    p.gain = p.normalisedGain = dbToGain (db);
}

// Index of the first largest normalised level; the running maximum starts
// far below any real level so a curve of -inf dB still has a first peak.
std::size_t peakIndex (const Curve& c) noexcept
{
    float best = -100000.0f;
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].normalisedGainDb > best)
        {
            best = c[i].normalisedGainDb;
            at = i;
        }
    return at;
}
} // namespace

// Lengths below 4 skip the filter class's search and answer bin 1, whose centre is the sample rate
// over n: for n = 2 at 48000 that is 24000 Hz. A length of 0 reports a centre of 0 instead of
// dividing by it. The centre pointer may be null.
std::uint32_t nearestBin (float frequency, std::uint32_t n, float sampleRate, float* centre) noexcept
{
    if (n < 4)
    {
        if (centre != nullptr)
            *centre = n > 0 ? sampleRate / float (n) : 0.0f;
        return 1;
    }
    const auto k = std::uint32_t (FreqMatchFIR<float>::nearestBin (frequency, n, sampleRate));
    if (centre != nullptr)
        *centre = float (double (k) * double (sampleRate) / double (n));
    return k;
}

void testTone (float* buffer, std::uint32_t n, std::uint32_t bin, float amplitude) noexcept
{
    if (buffer == nullptr || n == 0)
        return;
    // The sine makes exactly bin cycles in n samples, so the buffer can be looped or transformed
    // without a jump at its ends.
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = float (amplitude * std::sin (twoPi * double (bin) * double (i) / double (n)));
}

// Reads the designed magnitude grid when the filter has one, else the target points, else answers
// 1. The grid holds half as many bins as the filter's length, spaced sampleRate / size apart.
float filterMagnitude (const FreqMatchFIR<float>& filter, float frequency, bool normalised) noexcept
{
    const std::uint32_t size = filter.requestedLength;
    const std::uint32_t half = size / 2;
    const auto& grid = filter.gridMagnitude;
    if (size >= 2 && grid.size() >= half && filter.sampleRate > 0)
    {
        const float x = std::max (0.0f, frequency / (filter.sampleRate / float (size)));
        // Stopping one short of the last bin keeps grid[i + 1] in range. For a size of 1024, half
        // is 512 and the largest i is 510.
        if (x < float (half) - 1.0f)
        {
            const auto i = std::uint32_t (x);
            const float t = x - float (i);
            return (1.0f - t) * grid[i] + t * grid[i + 1];
        }
        const float last = grid[half - 1];
        return normalised ? last * filter.outputGain : last;
    }

    const auto& points = filter.targetResponse.points;
    if (points.empty())
        return 1.0f;
    const auto pick = [normalised] (const ResponsePoint<float>& p) { return normalised ? p.normalisedGain : p.gain; };
    // The stepwise lookup takes the first point at or above the frequency, so the points have to
    // rise in frequency. Beyond the last point the last value holds.
    if (frequency >= points.back().frequency)
        return pick (points.back());
    for (const auto& p : points)
        if (p.frequency >= frequency)
            return pick (p);
    return 1.0f;
}

// Least squares fit of a polynomial, coefficients returned from the constant term upwards. Bad
// input gives an empty vector, which callers must expect. The SVD path also copes with fewer
// points than coefficients; the QR path needs columns that are independent.
std::vector<float> polyFit (const std::vector<float>& x, const std::vector<float>& y, int degree,
                            const std::vector<float>& weights, bool useSvd)
{
    if (degree < 0 || x.empty() || y.size() != x.size())
        return {};
    const auto n = Eigen::Index (x.size());
    const auto m = Eigen::Index (degree + 1);
    // Weights of another length than x, including none at all, count as 1 everywhere.
    const bool weighted = weights.size() == x.size();
    Eigen::MatrixXf a (n, m);
    Eigen::VectorXf b (n);
    for (Eigen::Index i = 0; i < n; ++i)
    {
        // The weight scales both sides of the row, so the squared error of a point counts by the
        // weight squared: a weight of 2 makes it count four times.
        const float w = weighted ? weights[size_t (i)] : 1.0f;
        b (i) = y[size_t (i)] * w;
        float power = 1.0f;
        for (Eigen::Index k = 0; k < m; ++k)
        {
            a (i, k) = power * w;
            power *= x[size_t (i)];
        }
    }
    Eigen::VectorXf c;
    if (useSvd)
        c = Eigen::JacobiSVD<Eigen::MatrixXf> (a, Eigen::ComputeThinU | Eigen::ComputeThinV).solve (b);
    else
        c = a.householderQr().solve (b);
    return std::vector<float> (c.data(), c.data() + c.size());
}

// Replaces the levels by a polynomial through them and shifts the result so that its highest point
// is 0 dB. The absolute level is lost here, so a caller that needs it must work it out separately,
// as estimateMinusCab does with its gain.
Curve smoothCurve (const Curve& points, int degree)
{
    Curve out (points);
    const std::size_t n = points.size();
    if (n == 0)
        return out;
    std::vector<float> x (n), y (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        // The fit runs over the point's index scaled to 0 up to just under 1, not over its
        // frequency. This keeps the higher powers small and gives every point the same spacing.
        x[i] = float (i) / float (n);
        y[i] = points[i].normalisedGainDb;
    }
    const auto c = polyFit (x, y, degree, {}, true);
    std::vector<float> s (n, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
    {
        float power = 1.0f;
        for (float ck : c)
        {
            s[i] += ck * power;
            power *= x[i];
        }
    }
    const float top = *std::max_element (s.begin(), s.end());
    for (std::size_t i = 0; i < n; ++i)
        setLevel (out[i], s[i] - top);
    return out;
}

// Moves the peak by stretching one side of the curve and squeezing the other, so both ends stay
// roughly in place. With 100 points, a peak at 40 and a shift of 10, point 50 reads old point 40,
// point 25 reads 20 and point 75 reads 40 + 25 * 60 / 50 = 70.
void shiftCurvePeak (Curve& curve, int shift)
{
    const auto n = std::int64_t (curve.size());
    if (shift == 0 || n == 0)
        return;
    const auto p = std::int64_t (peakIndex (curve));
    const std::int64_t t = p + shift;
    std::vector<float> v (curve.size());
    // The old levels are copied first because the loop overwrites the curve while still reading
    // from it.
    for (std::size_t i = 0; i < curve.size(); ++i)
        v[i] = curve[i].normalisedGainDb;
    for (std::int64_t k = 0; k < n; ++k)
    {
        // Neither division can be by zero: the first branch needs k below t, so t is positive, and
        // the second needs k at or above t, so n - t is positive.
        const double x = k < t ? double (k) * double (p) / double (t)
                               : double (p) + double (k - t) * double (n - p) / double (n - t);
        const auto f = std::int64_t (std::floor (x));
        const double frac = x - double (f);
        // Positions from n - 2 onwards take the last level outright, without interpolation.
        const double value = f >= 0 && f < n - 2 ? (1.0 - frac) * v[size_t (f)] + frac * v[size_t (f + 1)] : v[size_t (n - 1)];
        setLevel (curve[size_t (k)], float (value));
    }
}

// Points are paired by index and take their frequency and extra from a, so both curves should be
// on the same frequencies; the longer one is cut. Subtracting dB divides gains: -3 less -9 gives 6
// dB, a gain of about 2.
Curve curveDifference (const Curve& a, const Curve& b)
{
    Curve out;
    const std::size_t n = std::min (a.size(), b.size());
    out.reserve (n);
    for (std::size_t k = 0; k < n; ++k)
    {
        const float d = a[k].normalisedGainDb - b[k].normalisedGainDb;
        const float g = dbToGain (d);
        out.push_back ({ a[k].frequency, d, g, d, g, a[k].extra });
    }
    return out;
}

// Returns the tone's bin so that the caller can find the fundamental and its harmonics in the
// analyser's spectrum.
std::uint32_t renderDistortion (WHModelA<float>& model, float levelDb, float frequency, StimCapAnalyser& analyser) noexcept
{
    const std::uint32_t n = analyser.n;
    const std::uint32_t bin = nearestBin (frequency, n, model.sampleRate);
    auto& stage = model.genericDistortion;
    // Without the reset, state left by an earlier render would leak into this one.
    stage.reset (model.sampleRate);
    // A level of 0 dB means a sine of peak 0.707, so -20 dB gives 0.0707.
    const double amplitude = 0.707 * std::pow (10.0, levelDb / 20.0);
    for (std::uint32_t i = 0; i < n; ++i)
        analyser.push (stage.processAudioSample (float (amplitude * std::sin (twoPi * double (bin) * double (i) / double (n)))));
    analyser.analyse();
    return bin;
}

// Scores how far the model's harmonics lie from the device's, lower being closer. The special
// waveform values report input that can't be scored, so check for them before comparing errors.
// The input and output buffers must both hold renderLength samples.
float waveformError (WHModelA<float>& model, const WaveformErrorInput& in, StimCapAnalyser& analyser, float* output) noexcept
{
    if (in.input == nullptr || output == nullptr || in.device == nullptr)
        return waveformUnknownKind;
    auto& stage = model.genericDistortion;
    stage.reset (model.sampleRate);

    const float gain = std::pow (10.0f, in.inputGainDb / 20.0f);
    float peak = 0;
    for (std::uint32_t i = 0; i < in.renderLength; ++i)
    {
        output[i] = stage.processAudioSample (gain * in.input[i]);
        // The peak is taken from the input before its gain, so the threshold refers to the
        // recorded level. Output is already filled when the quiet case returns.
        peak = std::max (peak, std::abs (in.input[i]));
    }
    if (peak < std::abs (in.threshold))
        return waveformBelowThreshold;

    for (std::uint32_t i = 0; i < in.renderLength; ++i)
        analyser.push (output[i]);
    analyser.analyse();

    // A reference, not a copy: the shaping below rewrites the analyser's own spectrum, so it no
    // longer holds the plain analysis afterwards.
    auto& r = analyser.spectrum.magnitude;
    const auto& d = *in.device;
    const std::size_t k = in.toneBin;
    const std::size_t bins = std::min (r.size(), d.size());
    if (k == 0 || k >= bins)
        return waveformUnknownKind;
    const float bw = analyser.spectrum.binWidth;
    const auto& post = model.postDistFIR;

    // Shape by the post filter, then scale the whole spectrum so the
    // fundamental matches the device: only the harmonics' shape is judged.
    r[0] = 0;
    r[k] *= filterMagnitude (post, float (k) * bw, false);
    // The fundamental is filtered before the ratio is taken. If it is then 0.5 and the device has
    // 0.25, q is 0.5 and every harmonic is halved. A silent fundamental gives q = 0, leaving the
    // device's harmonics as the whole error.
    const float q = r[k] > 0 ? d[k] / r[k] : 0.0f;
    r[k] = d[k];
    for (std::size_t i = 1; i < r.size(); ++i)
        if (i != k)
            r[i] *= filterMagnitude (post, float (i) * bw, false) * q;

    // Kind 0 puts all harmonics in the first group; the others split them at binLimit. With k =
    // 10, a limit of 35 and 60 bins, 20 and 30 go to e1, 40 and 50 to e2. The second loop goes on
    // from where t stopped, so no harmonic is counted twice.
    const std::size_t bound = std::min<std::size_t> (in.kind == 0 ? d.size() : in.binLimit, bins);
    double e1 = 0, e2 = 0;
    std::size_t n1 = 0, n2 = 0;
    std::size_t t = 2 * k;
    for (; t < bound; t += k, ++n1)
        e1 += in.weight * double (r[t] - d[t]) * double (r[t] - d[t]);
    for (; t < bins; t += k, ++n2)
        e2 += in.weight * double (r[t] - d[t]) * double (r[t] - d[t]);
    e1 = n1 > 0 ? e1 / double (n1) : 0.0;
    e2 = n2 > 0 ? e2 / double (n2) : 0.0;

    switch (in.kind)
    {
        case 0:
        case 1: return float (e1 * in.scale);
        case 2: return float (e2 * in.scale * in.scale);
        case 3: return float ((0.5 * e2 + 0.5 * e1) * in.scale);
        default: return waveformUnknownKind;
    }
}

// Divides the device's EQ curve by a reference response aligned to the same peak, then smooths the
// quotient. Empty input returns the result as constructed.
MinusCabEstimate estimateMinusCab (const std::vector<float>& bands, const Curve& preDist, float sampleRate)
{
    MinusCabEstimate result;
    if (bands.empty() || preDist.empty())
        return result;

    Curve reference = readReferenceResponse();
    // The later steps pair points by index, so a stored reference of another size is replaced by
    // one sampled at preDist's own points.
    if (reference.size() != preDist.size())
        reference = smoothCurve (sampleReferenceResponse (preDist), 5);

    // The device curve reads the EQ-match band each point falls in.
    Curve device;
    device.reserve (preDist.size());
    // At 48000 Hz a band is 46.875 Hz wide, and a point at 100 Hz ends at band 3. Edge and band
    // only move forward, so preDist must rise in frequency; the width test ends the loop when the
    // sample rate is 0.
    const double width = double (sampleRate) / (2.0 * 512.0);
    double edge = 0;
    std::size_t band = 0;
    for (const auto& p : preDist)
    {
        while (double (p.frequency) > edge && width > 0)
        {
            edge += width;
            ++band;
        }
        const float g = bands[std::min (band, bands.size() - 1)];
        const float db = gainToDb (g);
        device.push_back ({ p.frequency, db, g, db, g, 0.0f });
    }
    const Curve smoothed = smoothCurve (device, 5);

    const auto h = std::int64_t (peakIndex (smoothed));
    const auto o = std::int64_t (peakIndex (reference));
    shiftCurvePeak (reference, int (h - o));

    // Lift the reference's treble to the device's where the device falls
    // off more slowly; a reference reaching no higher than 9.5 kHz keeps its
    // shape.
    const auto above = std::find_if (reference.begin(), reference.end(), [] (const auto& p) { return p.frequency > 9500.0f; });
    if (above != reference.end())
    {
        const auto k = std::size_t (above - reference.begin());
        const float v = reference[k].normalisedGainDb;
        const float u = k < smoothed.size() ? smoothed[k].normalisedGainDb : v;
        if (v < u && v != 0.0f)
        {
            // Levels below the peak are negative, so a factor under 1 lifts them: v = -20 against
            // u = -10 gives 0.5, and a point at -30 becomes -15. Only the normalised fields
            // change, and those are what curveDifference reads.
            const float a = std::abs (u) / std::abs (v);
            for (auto i = std::int64_t (reference.size()) - 1; i > o; --i)
            {
                auto& p = reference[size_t (i)];
                p.normalisedGainDb *= a;
                p.normalisedGain = dbToGain (p.normalisedGainDb);
            }
        }
    }

    result.response = smoothCurve (curveDifference (device, reference), 5);
    double deviceMean = 0, responseMean = 0;
    for (const auto& p : device)
        deviceMean += p.normalisedGain;
    for (std::size_t i = 0; i < device.size() && i < result.response.size(); ++i)
        responseMean += result.response[i].normalisedGain;
    // Smoothing left the response with its peak at 0 dB, so this ratio of summed gains restores
    // the device's overall level.
    result.gain = responseMean > 0 ? float (deviceMean / responseMean) : 1.0f;
    return result;
}

namespace
{
// The step nearest a level, scanning from step 1 up; `fallback` when no step
// reaches it.
std::int32_t stepNearest (const std::vector<TransferCurveStep>& steps, float level, std::int32_t fallback)
{
    for (std::size_t r = 1; r < steps.size(); ++r)
    {
        if (steps[r].level == level)
            return std::int32_t (r);
        // Expects levels in rising order. A tie goes to the higher step: among -60, -50 and -40, a
        // level of -55 picks -50.
        if (steps[r].level > level)
            return std::abs (steps[r - 1].level - level) < std::abs (steps[r].level - level) ? std::int32_t (r - 1)
                                                                                              : std::int32_t (r);
    }
    return fallback;
}

float magnitudeAt (const StimCapSpectrum* s, std::size_t bin) noexcept
{
    // A third harmonic can lie past the end of the spectrum; it then reads as 0, as does a step
    // without a spectrum.
    return s != nullptr && bin < s->magnitude.size() ? s->magnitude[bin] : 0.0f;
}

void normaliseByLargest (std::vector<float>& v) noexcept
{
    float largest = 0;
    for (float x : v)
        largest = std::max (largest, std::abs (x));
    if (largest > 0)
        for (float& x : v)
            x /= largest;
}
} // namespace

// Resamples the measured steps to one value per unit of level, finds where the third harmonic
// starts to grow and where the curves settle again, and takes the lowest even to odd ratio between
// them as the break. Without a clear onset and settling, the break stays at index 98.
TransferCurveResult transferCurveAnalysis (const std::vector<TransferCurveStep>& steps, float bGeneMin)
{
    TransferCurveResult result;
    result.bGeneMin = bGeneMin;
    const auto count = std::int32_t (steps.size());

    std::int32_t b = 98;
    if (count >= 2)
    {
        // The first step's bin serves for every step, so all of them must have been measured with
        // the same tone.
        const std::size_t l = steps[0].bin;
        std::vector<float> levels, thdColumn, eoColumn, fColumn, tColumn, amplitudes;
        for (const auto& s : steps)
        {
            levels.push_back (s.level);
            amplitudes.push_back (s.amplitude);
            thdColumn.push_back (s.spectrum != nullptr ? s.spectrum->thd : 0.0f);
            eoColumn.push_back (s.spectrum != nullptr ? s.spectrum->evenToOdd : 0.0f);
            fColumn.push_back (magnitudeAt (s.spectrum, l));
            tColumn.push_back (magnitudeAt (s.spectrum, 3 * l));
        }

        const auto sample = [&levels] (const std::vector<float>& values, int kind) {
            CubicSpline<float> curve;
            curve.setBoundary (secondDerivative, 0.0f, secondDerivative, 0.0f);
            curve.setPoints (levels, values, kind);
            std::vector<float> out (100);
            // Index i stands for level i - 100, so the grid runs from -100 to -1.
            for (int i = 0; i < 100; ++i)
                out[size_t (i)] = curve.evaluate (float (i - 100));
            return out;
        };
        auto thd = sample (thdColumn, linear);
        auto eo = sample (eoColumn, linear);
        auto f = sample (fColumn, cubic);
        auto t = sample (tColumn, cubic);
        std::vector<float> df (100, 0.0f), dt (100, 0.0f);
        // Slot 99 has no right-hand neighbour and stays 0, which is why the searches below stop at
        // 98.
        for (int i = 0; i < 99; ++i)
        {
            df[size_t (i)] = std::abs (f[size_t (i + 1)] - f[size_t (i)]);
            dt[size_t (i)] = std::abs (t[size_t (i + 1)] - t[size_t (i)]);
        }
        for (auto* v : { &thd, &eo, &f, &t, &df, &dt })
            normaliseByLargest (*v);

        std::size_t cleanest = 0;
        for (std::size_t i = 0; i < thd.size(); ++i)
            if (thd[i] <= thd[cleanest])
                cleanest = i;
        std::optional<std::size_t> onset;
        for (std::size_t i = cleanest + 1; i <= 98 && ! onset; ++i)
            if (dt[i] > 0)
                onset = i;

        if (onset)
        {
            const std::size_t ch = *onset;
            const float rms0 = steps[0].spectrum != nullptr ? steps[0].spectrum->rms : 0.0f;
            // Peak level of the first step raised by 6 dB, about 2.82 times its rms. An rms of 0
            // goes through minus infinity and comes out as a threshold of 0.
            const float threshold = std::pow (10.0f, (20.0f * std::log10 (rms0 / 0.707f) + 6.0f) / 20.0f);

            result.bGeneMin = 0.5f;
            for (std::int32_t g = 0; g < count; ++g)
            {
                // Only the first step to reach the threshold is judged, by its slope to the next.
                // A fundamental rising 0.2 to 0.5 while the amplitude goes 0.1 to 0.2 has slope 3
                // and gives 2.7; slopes under 2 leave 0.5.
                if (! (fColumn[size_t (g)] >= threshold))
                    continue;
                if (g + 1 < count && amplitudes[size_t (g + 1)] != amplitudes[size_t (g)])
                {
                    const float s = (fColumn[size_t (g + 1)] - fColumn[size_t (g)]) / (amplitudes[size_t (g + 1)] - amplitudes[size_t (g)]);
                    if (s >= 2.0f)
                        result.bGeneMin = s - 0.1f * s;
                }
                break;
            }

            // The settling search starts 20 places after the onset if that fits: 70 becomes 90,
            // but 80 stays 80.
            const std::size_t a0 = ch + 20 > 98 ? ch : ch + 20;
            float mf = df[98], mt = dt[98];
            if (ch < 98)
            {
                mf = *std::min_element (df.begin() + std::ptrdiff_t (ch), df.begin() + 98);
                mt = *std::min_element (dt.begin() + std::ptrdiff_t (ch), dt.begin() + 98);
            }
            std::optional<std::size_t> d, c;
            for (std::size_t i = a0; i <= 98; ++i)
            {
                // Settled means a slope under twice the smallest one. If that minimum is 0 the
                // test can never pass, and the break keeps its default.
                if (! d && df[i] < 2 * mf && f[i] > threshold)
                    d = i;
                if (! c && dt[i] < 2 * mt && t[i] > threshold)
                    c = i;
            }
            if (c && d)
            {
                const std::size_t end = std::max (*c, *d);
                if (ch < end)
                    b = std::int32_t (std::min_element (eo.begin() + std::ptrdiff_t (ch), eo.begin() + std::ptrdiff_t (end)) - eo.begin());
                else
                    b = -1;
            }
        }
    }

    result.breakIndex = b;
    // One above the grid level of the break index: 98 gives -1, and -1 gives -100.
    result.targetLevel = float (b + 1) - 100.0f;
    if (count < 2)
    {
        result.recordA = count - 1;
        result.recordB = count - 8;
        return result;
    }
    result.recordA = stepNearest (steps, result.targetLevel, count - 1);
    // The fallback is negative with fewer than eight steps, so recordB must be checked before it
    // is used as an index.
    result.recordB = stepNearest (steps, result.targetLevel - 10.0f, count - 8);
    return result;
}
// Magnitude of the tone stack per bin, from the transform of its impulse response. It gives n / 2
// values spaced sampleRate / n apart, without the Nyquist bin; n must be a power of two for the
// transform.
std::vector<double> toneStackMagnitude (const ToneStackSettings<float>& tone, float sampleRate, std::uint32_t n)
{
    if (n < 4 || (n & (n - 1)) != 0 || ! (sampleRate > 0))
        return {};
    // The stack keeps a pointer to its settings, so this copy has to live as long as the stack
    // does.
    auto settings = tone;
    ToneStack<float> stack;
    stack.settings = &settings;
    stack.prepare (sampleRate);
    stack.update();
    std::vector<double> impulse (n), spectrum (n);
    for (std::uint32_t i = 0; i < n; ++i)
        impulse[i] = double (stack.processSample (i == 0 ? 1.0f : 0.0f));
    ffft::FFTReal<double> fft { long (n) };
    fft.do_fft (spectrum.data(), impulse.data());
    std::vector<double> magnitude (n / 2);
    // In the packed layout slot n / 2 holds the Nyquist value, not an imaginary part of bin 0, so
    // bin 0 is handled apart from the loop.
    magnitude[0] = std::abs (spectrum[0]);
    for (std::uint32_t k = 1; k < n / 2; ++k)
        magnitude[k] = std::hypot (spectrum[k], spectrum[k + n / 2]);
    return magnitude;
}

// Finds where the segment best matches the wave by cross-correlation, and returns -1 if no place
// scores above 0.9. At most the first 16384 samples of the segment are compared, and fewer than
// 1024 are refused.
std::int64_t segmentOffset (const std::vector<float>& wave, const std::vector<float>& segment)
{
    const std::size_t m = std::min<std::size_t> (segment.size(), 16384);
    if (m < 1024 || wave.size() < m)
        return -1;
    std::size_t n = 1;
    // Padding to at least the sum of both lengths keeps the circular correlation from wrapping the
    // wave's end onto its start.
    while (n < wave.size() + m)
        n <<= 1;
    std::vector<double> a (n, 0.0), b (n, 0.0), fa (n), fb (n);
    std::copy (wave.begin(), wave.end(), a.begin());
    std::copy (segment.begin(), segment.begin() + std::ptrdiff_t (m), b.begin());
    ffft::FFTReal<double> fft { long (n) };
    fft.do_fft (fa.data(), a.data());
    fft.do_fft (fb.data(), b.data());
    // A times the conjugate of B, in the packed layout (whose imaginary parts
    // are stored negated): the transform of sum_i a[s + i] b[i].
    const std::size_t half = n / 2;
    fa[0] *= fb[0];
    fa[half] *= fb[half];
    for (std::size_t k = 1; k < half; ++k)
    {
        const double ar = fa[k], ai = fa[half + k], br = fb[k], bi = fb[half + k];
        fa[k] = ar * br + ai * bi;
        fa[half + k] = ai * br - ar * bi;
    }
    fft.do_ifft (fa.data(), a.data());

    double segmentPower = 0;
    for (std::size_t i = 0; i < m; ++i)
        segmentPower += double (segment[i]) * double (segment[i]);
    // The power of wave[s .. s + m) slides along with s.
    double windowPower = 0;
    for (std::size_t i = 0; i < m; ++i)
        windowPower += double (wave[i]) * double (wave[i]);
    std::int64_t best = -1;
    double bestScore = 0.9;
    for (std::size_t s = 0; s + m <= wave.size(); ++s)
    {
        if (s > 0)
            windowPower += double (wave[s + m - 1]) * double (wave[s + m - 1]) - double (wave[s - 1]) * double (wave[s - 1]);
        // Dividing by both powers makes the score independent of level, so a copy at half volume
        // still scores 1. Rounding in the sliding sum can leave it slightly below zero, hence the
        // clamp; silent windows are skipped.
        const double denominator = std::sqrt (std::max (windowPower, 0.0) * segmentPower);
        if (denominator > 0)
        {
            // The inverse transform is unscaled, so its result is divided by n here.
            const double score = a[s] / double (n) / denominator;
            if (score > bestScore)
            {
                bestScore = score;
                best = std::int64_t (s);
            }
        }
    }
    return best;
}

double magnitudeAt (const std::vector<double>& perBin, float frequency, float sampleRate) noexcept
{
    if (perBin.empty() || ! (sampleRate > 0))
        return 1.0;
    // The vector covers half a transform, so its full length is twice the size: with 512 values at
    // 48000 Hz, 1000 Hz falls at position 21.33, a third of the way from bin 21 to 22. Frequencies
    // past the end take the last value.
    const double x = std::max (0.0, double (frequency) * double (perBin.size()) * 2.0 / double (sampleRate));
    const auto i = std::size_t (x);
    if (i + 1 >= perBin.size())
        return perBin.back();
    const double t = x - double (i);
    return perBin[i] + (perBin[i + 1] - perBin[i]) * t;
}
} // namespace kvtTG
