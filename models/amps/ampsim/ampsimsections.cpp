/*
 * Designs first-order, one-pole and second-order filters, runs them over blocks of floats, and
 * sets up banks of six filter and table-shaper stages. A design is worked out in double, rounded
 * to float, checked for finite values and stable poles, optionally put on the fixed-point grid and
 * stored as targets; a refused design leaves the old targets in place. Processing reads separate
 * working values, which match the targets until smoothing is enabled and then approach them
 * through advanceSmoothing or jump there through snapToTarget. The sample rate must be set before
 * designing, because changing it recalculates nothing.
 */
#include "models/amps/ampsim/ampsimsections.h"

#include "models/amps/ampsim/ampsimquantise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ampsim
{
namespace
{
constexpr double pi = 3.141592653589793;

// Corners are held just under half the rate, where a first-order pole at -1
// would ring undamped at the Nyquist frequency, and above a floor where the
// float pole still stands apart from 1.
constexpr double maxCornerShare = 0.4999;
// At 48 kHz this floor is 0.048 Hz, and the second-order one below is 4.8 Hz.
constexpr double minFirstOrderShare = 1e-6;
// Higher than the first-order floor because 1 + a1 + a2 shrinks with the square of the angle: at
// this share it is about 3.9e-7, only a few float steps wide.
constexpr double minSecondOrderShare = 1e-4;
constexpr double minQ = 1e-3;
constexpr double maxQ = 1e3;

bool finite (double v) noexcept
{
    return std::isfinite (v);
}

bool finiteFloats (std::initializer_list<float> values) noexcept
{
    for (float v : values)
        if (! std::isfinite (v))
            return false;
    return true;
}

// A design whose poles would sit on or outside the unit circle is refused:
// the section keeps what it had.
bool stableFirstOrder (float a1) noexcept
{
    return std::abs (a1) < 1.0f;
}

bool stableSecondOrder (float a1, float a2) noexcept
{
    // The stability triangle for z^2 + a1 z + a2. With a1 = -1.8, a2 = 0.81 passes (a double pole
    // at 0.9), while a2 = 0.8 puts a pole at 1 and is refused. NaN fails the comparisons and is
    // refused too.
    return std::abs (a2) < 1.0f && std::abs (a1) < 1.0f + a2;
}

bool usableRate (double rate) noexcept
{
    // The rate is a divisor in the designs, so zero, negative and non-finite rates are turned away
    // and the previous one stays.
    return std::isfinite (rate) && rate > 0.0;
}

void glide (SmoothingPair& pair, float target, float& working) noexcept
{
    // Covers the fraction pair.factor of the remaining distance per call: from 0 towards 1 with
    // factor 0.25 the value goes 0.25, then 0.4375. A factor of 1 arrives in one step.
    pair.value += (static_cast<double> (target) - pair.value) * static_cast<double> (pair.factor);
    working = static_cast<float> (pair.value);
}

float smoothingFactor (float factor) noexcept
{
    // Zero, negative, NaN and anything from 1 up become 1, so a bad factor means an immediate
    // change instead of a coefficient that never arrives or overshoots.
    return factor > 0.0f && factor < 1.0f ? factor : 1.0f;
}
} // namespace

// ---------------------------------------------------------------------------

void FirstOrderSection::setSampleRate (double r) noexcept
{
    if (! usableRate (r))
        return;
    // Stored coefficients still belong to the old rate until design is called again.
    rate = r;
    halfRate = r / 2.0;
}

void FirstOrderSection::design (std::int32_t type, double frequency, double shelfGain, double gain, bool invert,
                                bool quantise, std::int32_t shift) noexcept
{
    if (! finite (frequency) || ! finite (shelfGain) || ! finite (gain))
        return;
    const double fc = std::clamp (std::min (frequency, halfRate), minFirstOrderShare * rate, maxCornerShare * rate);
    const double theta = pi * fc / rate;
    // Equals (1 - tan theta) / (1 + tan theta), and the pole lies at s. A corner at a quarter of
    // the rate gives s = 0, so no feedback at all.
    const double s = std::sin (pi / 4.0 - theta) / std::sin (pi / 4.0 + theta);
    const double G = gain;
    const double B = shelfGain;
    double b0 = 0.0, b1 = 0.0, a1 = 0.0;
    switch (type)
    {
        // Low pass: the factor 1 - s cancels the pole's gain at DC, leaving exactly G there and a
        // zero at Nyquist. Type 1 mirrors it, with G at Nyquist and zero at DC.
        case 0: b0 = b1 = G * (1.0 - s) / 2.0; a1 = -s; break;
        case 1: b0 = G * (1.0 + s) / 2.0; b1 = -b0; a1 = -s; break;
        // Low shelf: the gain is G * B at DC and G at Nyquist. Type 3 swaps the two ends.
        case 2:
            b0 = G * ((B - 1.0) * -s + (B + 1.0)) / 2.0;
            b1 = G * ((B + 1.0) * -s + (B - 1.0)) / 2.0;
            a1 = -s;
            break;
        case 3:
            b0 = G * ((B + 1.0) - (B - 1.0) * -s) / 2.0;
            b1 = -G * ((B - 1.0) - (B + 1.0) * -s) / 2.0;
            a1 = -s;
            break;
        case 4: b0 = G; break;
        // Types 5 and 6 leave out the normalising factor, so the gain depends on the corner: G /
        // (1 - s) at DC for type 5, G / (1 + s) at Nyquist for type 6.
        case 5: b0 = b1 = G / 2.0; a1 = -s; break;
        case 6: b0 = G / 2.0; b1 = -G / 2.0; a1 = -s; break;
        case 7:
        {
            // The same low pass as type 0 but with its corner held to 21 kHz and always at unity
            // gain; the gain argument plays no part here.
            const double k = std::tan (pi * std::min (fc, 21000.0) / rate);
            b0 = b1 = k / (1.0 + k);
            a1 = (k - 1.0) / (k + 1.0);
            break;
        }
        // An unknown type leaves all three at zero, which is silence, or a refusal when invert is
        // set.
        default: break;
    }
    if (invert)
    {
        // A zero on or outside the unit circle has no stable inverse.
        if (! (std::abs (b1) < std::abs (b0)))
            return;
        // Swaps numerator and denominator and divides by b0 so the leading denominator term is 1
        // again. A type 2 shelf with B = 2, G = 1 and s = 0 has b0 = 1.5, b1 = 0.5, a1 = 0;
        // inverted it has b0 = 0.667, b1 = 0, a1 = 0.333, so the DC gain goes from 2 to 0.5.
        const double inverseB0 = 1.0 / b0;
        const double invertedB1 = a1 * inverseB0;
        a1 = b1 * inverseB0;
        b1 = invertedB1;
        b0 = inverseB0;
    }
    auto fb0 = static_cast<float> (b0), fb1 = static_cast<float> (b1), fa1 = static_cast<float> (a1);
    if (! finiteFloats ({ fb0, fb1, fa1 }) || ! stableFirstOrder (fa1))
        return;
    // Quantising may follow the stability check because truncation goes toward zero and cannot
    // push |a1| up to 1. The shift applies to the numerator alone, since |a1| already fits a
    // fraction.
    if (quantise)
    {
        fb0 = quantiseCoefficient (fb0, shift);
        fb1 = quantiseCoefficient (fb1, shift);
        fa1 = quantiseCoefficient (fa1, 0);
    }
    store (fa1, fb0, fb1);
}

void FirstOrderSection::setCoefficients (float a1, float b0, float b1) noexcept
{
    if (finiteFloats ({ a1, b0, b1 }) && stableFirstOrder (a1))
        store (a1, b0, b1);
}

void FirstOrderSection::store (float a1, float b0, float b1) noexcept
{
    targetA0 = 1.0f;
    targetA1 = a1;
    targetB0 = b0;
    targetB1 = b1;
    // Without smoothing the working values change at once. The pairs are kept in step so that
    // smoothing enabled later starts from the coefficients in use.
    if (! smoothing)
    {
        workA1 = a1;
        workB0 = b0;
        workB1 = b1;
        pairA1.value = a1;
        pairB0.value = b0;
        pairB1.value = b1;
    }
}

void FirstOrderSection::enableSmoothing (float factor) noexcept
{
    // From here on store moves only the targets, and process hears a new design only after
    // advanceSmoothing or snapToTarget.
    pairB0.factor = pairB1.factor = pairA1.factor = smoothingFactor (factor);
    smoothing = true;
}

void FirstOrderSection::advanceSmoothing() noexcept
{
    if (! smoothing)
        return;
    // One step per call. Since process copies the working values when it starts, a step takes
    // effect from the next block.
    glide (pairB0, targetB0, workB0);
    glide (pairB1, targetB1, workB1);
    glide (pairA1, targetA1, workA1);
}

void FirstOrderSection::snapToTarget() noexcept
{
    if (! smoothing)
        return;
    workB0 = targetB0;
    workB1 = targetB1;
    workA1 = targetA1;
    // The pairs must jump as well, or the next glide would start from the old value and pull the
    // working coefficient back.
    pairB0.value = targetB0;
    pairB1.value = targetB1;
    pairA1.value = targetA1;
}

void FirstOrderSection::appendCoefficients (std::vector<float>& denominator, std::vector<float>& numerator) const
{
    // Appends to whatever the vectors hold, two entries per section, so several sections can be
    // listed in a row. The targets are read, so a glide in progress does not show.
    denominator.reserve (denominator.size() + 2);
    numerator.reserve (numerator.size() + 2);
    denominator.push_back (1.0f);
    denominator.push_back (targetA1);
    numerator.push_back (targetB0);
    numerator.push_back (targetB1);
}

void FirstOrderSection::process (const float* src, float* dst, int n) noexcept
{
    const float b0 = workB0, b1 = workB1, a1 = workA1;
    float x1s = x1, y1s = y1;
    for (int i = 0; i < n; ++i)
    {
        // The input is read before the output is written, so src and dst may be the same buffer.
        const float x = src[i];
        const float y = b0 * x + b1 * x1s - a1 * y1s;
        x1s = x;
        y1s = y;
        dst[i] = y;
    }
    x1 = x1s;
    y1 = y1s;
}

// ---------------------------------------------------------------------------

void OnePoleSection::setSampleRate (double r) noexcept
{
    if (! usableRate (r))
        return;
    rate = r;
    halfRate = r / 2.0;
    angleFactor = -2.0 * pi / r;
}

void OnePoleSection::design (std::int32_t type, double frequency, double gain, bool quantise,
                             std::int32_t shift) noexcept
{
    if (! finite (gain))
        return;
    const double x = frequency * angleFactor;
    // An unknown type keeps the current targets, as long as the frequency is in range.
    double b0 = targetB0, a1 = targetA1;
    switch (type)
    {
        case 0:
        case 1:
        {
            // The pole e comes from an exponential decay per sample, and 1 - e sets the DC gain of
            // type 0 to gain. Type 1 has the pole at -e instead.
            const double e = std::exp (x);
            b0 = (1.0 - e) * gain;
            a1 = type == 0 ? -e : e;
            break;
        }
        case 2:
        case 3:
        {
            const double c = std::cos (x);
            // Solves for the pole that gives exactly half power at the corner; the root is that of
            // (2 - c)^2 - 1. At a quarter of the rate c = 0 and p = 0.268, where the exponential
            // form gives 0.208.
            const double p = 2.0 - c - std::sqrt (3.0 - 4.0 * c + c * c);
            b0 = (1.0 - p) * gain;
            a1 = type == 2 ? -p : p;
            break;
        }
        case 4:
            // Same pole as type 0 without the 1 - e factor, so the DC gain is gain / (1 - e).
            b0 = gain;
            a1 = -std::exp (x);
            break;
        default: break;
    }
    // Written as negated comparisons so that NaN lands here too. A frequency outside the open
    // range from 0 to half the rate turns the section into a plain gain, whatever the type.
    if (! (frequency < halfRate) || ! (frequency > 0.0))
    {
        a1 = 0.0;
        b0 = gain;
    }
    auto fb0 = static_cast<float> (b0), fa1 = static_cast<float> (a1);
    if (! finiteFloats ({ fb0, fa1 }) || ! stableFirstOrder (fa1))
        return;
    if (quantise)
    {
        fb0 = quantiseCoefficient (fb0, shift);
        fa1 = quantiseCoefficient (fa1, 0);
    }
    store (fa1, fb0);
}

void OnePoleSection::setCoefficients (float a1, float b0) noexcept
{
    if (finiteFloats ({ a1, b0 }) && stableFirstOrder (a1))
        store (a1, b0);
}

void OnePoleSection::store (float a1, float b0) noexcept
{
    targetA1 = a1;
    targetB0 = b0;
    if (! smoothing)
    {
        workA1 = a1;
        workB0 = b0;
        pairA1.value = a1;
        pairB0.value = b0;
    }
}

void OnePoleSection::enableSmoothing (float factor) noexcept
{
    pairB0.factor = pairA1.factor = smoothingFactor (factor);
    smoothing = true;
}

void OnePoleSection::advanceSmoothing() noexcept
{
    if (! smoothing)
        return;
    glide (pairB0, targetB0, workB0);
    glide (pairA1, targetA1, workA1);
}

void OnePoleSection::snapToTarget() noexcept
{
    if (! smoothing)
        return;
    workB0 = targetB0;
    workA1 = targetA1;
    pairB0.value = targetB0;
    pairA1.value = targetA1;
}

void OnePoleSection::process (const float* src, float* dst, int n) noexcept
{
    const float b0 = workB0, a1 = workA1;
    float y = y1;
    for (int i = 0; i < n; ++i)
    {
        y = b0 * src[i] - a1 * y;
        dst[i] = y;
    }
    y1 = y;
}

// ---------------------------------------------------------------------------

void BiquadSection::setSampleRate (double r) noexcept
{
    if (! usableRate (r))
        return;
    rate = r;
    halfRate = r / 2.0;
}

void BiquadSection::design (double frequency, double gainDb, double q, std::int32_t type, double gain, double skew,
                            bool quantise, std::int32_t shiftB, std::int32_t shiftA) noexcept
{
    if (! finite (gainDb) || ! finite (q) || ! finite (gain) || ! finite (skew))
        return;
    // Zero or negative q means the default; a tiny positive q is instead raised to minQ, which
    // keeps alpha finite.
    if (q <= 0.0)
        q = 0.707;
    q = std::clamp (q, minQ, maxQ);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    // A frequency out of range, or NaN, skips the whole switch and leaves a unit gain scaled by
    // gain, even for an unknown type.
    if (frequency < halfRate && frequency > 0.0)
    {
        const double f = std::max (frequency, minSecondOrderShare * rate);
        const double w = 2.0 * pi * f / rate;
        const double sn = std::sin (w), cs = std::cos (w);
        const double alpha = sn / (2.0 * q);
        // The square root of the linear gain: the peak and shelf formulas reach A * A. At 12 dB A
        // is 1.995 and the gain 3.98.
        const double A = std::pow (10.0, gainDb / 40.0);
        const double rootA = std::sqrt (A);
        double a0 = 1.0 + alpha;
        switch (type)
        {
            // Types 0 to 3 share one denominator and differ in their zeros: low pass, high pass,
            // band pass with unit peak, and notch.
            case 0: b0 = b2 = (1.0 - cs) / 2.0; b1 = 1.0 - cs; a1 = -2.0 * cs; a2 = 1.0 - alpha; break;
            case 1: b0 = b2 = (1.0 + cs) / 2.0; b1 = -(1.0 + cs); a1 = -2.0 * cs; a2 = 1.0 - alpha; break;
            case 2: b0 = alpha; b1 = 0.0; b2 = -alpha; a1 = -2.0 * cs; a2 = 1.0 - alpha; break;
            case 3: b0 = b2 = 1.0; b1 = a1 = -2.0 * cs; a2 = 1.0 - alpha; break;
            // Peak: at the centre the response is (alpha * A) / (alpha / A) = A * A, and at DC and
            // Nyquist it is 1.
            case 4:
                b0 = 1.0 + alpha * A;
                b1 = a1 = -2.0 * cs;
                b2 = 1.0 - alpha * A;
                a2 = 1.0 - alpha / A;
                a0 = 1.0 + alpha / A;
                break;
            // Low shelf, with A * A at DC and 1 at Nyquist; type 6 is the high shelf with the ends
            // swapped.
            case 5:
                b0 = A * ((A + 1.0) - (A - 1.0) * cs + 2.0 * rootA * alpha);
                b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs);
                b2 = A * ((A + 1.0) - (A - 1.0) * cs - 2.0 * rootA * alpha);
                a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs);
                a2 = (A + 1.0) + (A - 1.0) * cs - 2.0 * rootA * alpha;
                a0 = (A + 1.0) + (A - 1.0) * cs + 2.0 * rootA * alpha;
                break;
            case 6:
                b0 = A * ((A + 1.0) + (A - 1.0) * cs + 2.0 * rootA * alpha);
                b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs);
                b2 = A * ((A + 1.0) + (A - 1.0) * cs - 2.0 * rootA * alpha);
                a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs);
                a2 = (A + 1.0) - (A - 1.0) * cs - 2.0 * rootA * alpha;
                a0 = (A + 1.0) - (A - 1.0) * cs + 2.0 * rootA * alpha;
                break;
            case 7:
            {
                // A peak whose zeros and poles can sit at different angles. The absolute value
                // keeps Ai at or below 1 for boost and cut alike; a positive skew moves the angle
                // down, a negative one up.
                const double Ai = std::pow (10.0, -std::abs (gainDb) / 40.0);
                // A moved angle past half the rate would put the poles
                // outside the unit circle.
                const double wMoved = std::min (w * std::pow (Ai, skew), maxCornerShare * 2.0 * pi);
                // At 12 dB Ai is 0.501. With skew 1, N is 1, the moved angle is about half of w
                // and S is about 3.98. With skew 0 nothing moves, N is 0.251 and the result is the
                // type 4 peak.
                const double N = std::pow (Ai, -2.0 * (std::abs (skew) - 1.0));
                const double S = skew > 0.0 ? (w / wMoved) * (w / wMoved) : 1.0;
                const bool boost = gainDb >= 0.0;
                // A boost moves and rescales the numerator, a cut the denominator.
                const double wn = boost ? wMoved : w, qn = boost ? N * q : q;
                const double wd = boost ? w : wMoved, qd = boost ? q : N * q;
                const double an = std::sin (wn) / (2.0 * qn) * Ai;
                const double ad = std::sin (wd) / (2.0 * qd) * Ai;
                const double X = 1.0 / (1.0 + ad);
                b0 = (1.0 + an) * X * S;
                b1 = -2.0 * std::cos (wn) * X * S;
                b2 = (1.0 - an) * X * S;
                a1 = -2.0 * std::cos (wd) * X;
                a2 = (1.0 - ad) * X;
                a0 = 1.0;
                break;
            }
            case 8:
            {
                // The half angle is held under a quarter turn: past it the
                // tangent changes sign and the pole pair leaves the circle.
                const double t = std::tan (std::min (w / (2.0 * q), maxCornerShare * pi));
                // All pass: the numerator is the denominator reversed, so only the phase changes.
                // An angle of pi / 4 gives t = 1 and c = 0.
                const double c = (1.0 - t) / (1.0 + t);
                b0 = c;
                b1 = a1 = -(1.0 + c) * cs;
                b2 = 1.0;
                a2 = c;
                a0 = 1.0;
                break;
            }
            case 9:
            case 10:
            {
                // First-order low and high pass in second-order form, with the same pole formula
                // as FirstOrderSection and unit gain.
                const double r = std::sin (pi / 4.0 - w / 2.0) / std::sin (pi / 4.0 + w / 2.0);
                b0 = type == 9 ? (1.0 - r) / 2.0 : (1.0 + r) / 2.0;
                b1 = type == 9 ? b0 : -b0;
                b2 = 0.0;
                a1 = -r;
                a2 = 0.0;
                a0 = 1.0;
                break;
            }
            case 11: b0 = 1.0; b1 = b2 = a1 = a2 = 0.0; a0 = 1.0; break;
            default: b0 = b1 = b2 = a1 = a2 = 0.0; a0 = 1.0; break;
        }
        // Brings the leading denominator term to 1, which process assumes.
        b0 /= a0;
        b1 /= a0;
        b2 /= a0;
        a1 /= a0;
        a2 /= a0;
    }
    b0 *= gain;
    b1 *= gain;
    b2 *= gain;
    // The check runs on the rounded floats, because rounding can carry a pole that is just inside
    // the circle in double onto its edge.
    const Coefficients c { static_cast<float> (b0), static_cast<float> (b1), static_cast<float> (b2),
                           static_cast<float> (a1), static_cast<float> (a2) };
    if (finiteFloats ({ c.b0, c.b1, c.b2, c.a1, c.a2 }) && stableSecondOrder (c.a1, c.a2))
        store (c, quantise, shiftB, shiftA);
}

void BiquadSection::setCoefficients (const float* d, const float* n, bool quantise, std::int32_t shiftB,
                                     std::int32_t shiftA) noexcept
{
    if (d == nullptr || n == nullptr || d[0] == 0.0f)
        return;
    // Both arrays need three entries. Dividing by d[0] normalises them: d = 2, -1, 0.5 gives a1 =
    // -0.5 and a2 = 0.25.
    const Coefficients c { n[0] / d[0], n[1] / d[0], n[2] / d[0], d[1] / d[0], d[2] / d[0] };
    if (finiteFloats ({ c.b0, c.b1, c.b2, c.a1, c.a2 }) && stableSecondOrder (c.a1, c.a2))
        store (c, quantise, shiftB, shiftA);
}

void BiquadSection::store (Coefficients c, bool quantise, std::int32_t shiftB, std::int32_t shiftA) noexcept
{
    if (quantise)
    {
        c.b0 = quantiseCoefficient (c.b0, shiftB);
        c.b1 = quantiseCoefficient (c.b1, shiftB);
        c.b2 = quantiseCoefficient (c.b2, shiftB);
        // |a1| can come close to 2 here, unlike in a first-order section, so the denominator has
        // its own shift: with shiftA = 1, 1.9 is quantised as 0.95 and doubled back.
        c.a1 = quantiseCoefficient (c.a1, shiftA);
        c.a2 = quantiseCoefficient (c.a2, shiftA);
    }
    targetA0 = 1.0f;
    targetA1 = c.a1;
    targetA2 = c.a2;
    targetB0 = c.b0;
    targetB1 = c.b1;
    targetB2 = c.b2;
    if (! smoothing)
    {
        workB0 = c.b0;
        workB1 = c.b1;
        workB2 = c.b2;
        workA1 = c.a1;
        workA2 = c.a2;
        pairB0.value = c.b0;
        pairB1.value = c.b1;
        pairB2.value = c.b2;
        pairA1.value = c.a1;
        pairA2.value = c.a2;
    }
}

void BiquadSection::enableSmoothing (float factor) noexcept
{
    const float f = smoothingFactor (factor);
    pairB0.factor = pairB1.factor = pairB2.factor = pairA1.factor = pairA2.factor = f;
    smoothing = true;
}

void BiquadSection::advanceSmoothing() noexcept
{
    if (! smoothing)
        return;
    glide (pairB0, targetB0, workB0);
    glide (pairB1, targetB1, workB1);
    glide (pairB2, targetB2, workB2);
    glide (pairA1, targetA1, workA1);
    glide (pairA2, targetA2, workA2);
}

void BiquadSection::snapToTarget() noexcept
{
    if (! smoothing)
        return;
    workB0 = targetB0;
    workB1 = targetB1;
    workB2 = targetB2;
    workA1 = targetA1;
    workA2 = targetA2;
    pairB0.value = targetB0;
    pairB1.value = targetB1;
    pairB2.value = targetB2;
    pairA1.value = targetA1;
    pairA2.value = targetA2;
}

void BiquadSection::process (const float* src, float* dst, int n) noexcept
{
    const float b0 = workB0, b1 = workB1, b2 = workB2, a1 = workA1, a2 = workA2;
    float z1 = s1, z2 = s2;
    for (int i = 0; i < n; ++i)
    {
        const float x = src[i];
        const float y = b0 * x + z1;
        // Transposed form with two state values. z1 has to be updated first, since it needs z2
        // from the previous sample.
        z1 = b1 * x + z2 - a1 * y;
        z2 = b2 * x - a2 * y;
        dst[i] = y;
    }
    s1 = z1;
    s2 = z2;
}

// ---------------------------------------------------------------------------

void FeedbackTableShaper::process (const float* src, float* dst, int n) noexcept
{
    const auto c = onePole.getWorking();
    // Clamped on each block and not in the design, so the filter and the table can be set in
    // either order.
    const float a1 = std::clamp (c.a1, -loopLimit, loopLimit);
    float y = held;
    for (int i = 0; i < n; ++i)
    {
        // The shaped output, not the filter's own, is fed back, and held carries it into the next
        // block.
        y = shaper.evaluate (c.b0 * src[i] + a1 * y);
        dst[i] = y;
    }
    held = y;
}

void FeedbackTableShaper::limitLoopGain() noexcept
{
    // Held under 0.9: a loop gain at 1 is already a stage that never lets go.
    constexpr float highestLoopGain = 0.9f;
    float steepest = 0.0f;
    if (const float* t = shaper.getTable())
        for (std::int32_t i = 0; i < shaper.getLastIndex(); ++i)
            steepest = std::max (steepest, std::abs (t[i + 1] - t[i]) * shaper.getScale());
    // The loop gain is |a1| times the steepest table slope, so a slope of 3 limits a1 to 0.3. A
    // missing or flat table sets no limit.
    loopLimit = steepest > 0.0f && std::isfinite (steepest) ? highestLoopGain / steepest
                                                            : std::numeric_limits<float>::max();
}

void dbToSignedGains (const double* dB, float* out) noexcept
{
    for (int i = 0; i < 6; ++i)
    {
        // A value that is not a number leaves the stage at unity; one past
        // the float range is held at its edge.
        const double v = dB[i];
        // The sign of the dB value selects polarity, not attenuation: 6 gives 1.995, -6 gives
        // -1.995 and 0 gives 1.
        const double g = std::isnan (v) ? 1.0 : (v < 0.0 ? -1.0 : 1.0) * std::pow (10.0, std::abs (v) / 20.0);
        constexpr double largest = std::numeric_limits<float>::max();
        out[i] = static_cast<float> (std::clamp (g, -largest, largest));
    }
}

void designFirstOrderBank (FirstOrderSection* sections, const double* types, const double* frequencies,
                           const double* shelfDb) noexcept
{
    for (int i = 0; i < 6; ++i)
    {
        // A type past the int range is no type: it designs silence.
        const double t = types[i];
        const auto type = std::isfinite (t) && std::abs (t) < 2147483647.0 ? static_cast<std::int32_t> (t) : -1;
        // Anything below -199.9 dB counts as fully off and gives an exact zero; -20 dB gives 0.1.
        const double shelf = shelfDb[i] < -199.9 ? 0.0 : std::pow (10.0, shelfDb[i] / 20.0);
        sections[i].design (type, frequencies[i], shelf, 1.0, false, true, 0);
    }
}

void designOnePoleBank (OnePoleSection* sections, const double* kHz) noexcept
{
    // An entry of 0 kHz gives a unity pass-through, through the range test in design.
    for (int i = 0; i < 6; ++i)
        sections[i].design (0, kHz[i] * 1000.0, 1.0, true, 0);
}

void designFeedbackShapers (FeedbackTableShaper* shapers, const double* kHz, const float* stageGains) noexcept
{
    // The stage gain goes into b0, ahead of the table, so it sets how far the signal drives into
    // the curve. At 0 kHz a1 is 0 and the stage has no feedback.
    for (int i = 0; i < 6; ++i)
        shapers[i].onePole.design (0, kHz[i] * 1000.0, stageGains[i], false, 0);
}

void setStageShapers (TableShaper* shapers, FeedbackTableShaper* feedbackShapers, float* const* tables,
                      const double* offsets, const StageShaperSpec* specs) noexcept
{
    for (int i = 0; i < 6; ++i)
    {
        const StageShaperSpec& spec = specs[i];
        // A stage without a usable curve is skipped, and both of its shapers keep their current
        // tables.
        if (spec.tableSize <= 0 || spec.transfer == nullptr)
            continue;
        setShaperFromCurve (shapers[i], tables[i], offsets[i], spec);
        // Reads back what the plain shaper now holds, so it must come after the call above; the
        // last index plus one is the table size.
        feedbackShapers[i].shaper.set (shapers[i].getTable(), shapers[i].getLastIndex() + 1,
                                       shapers[i].getInputLow(), shapers[i].getInputHigh(), 1);
        // The limit derives from the table's slopes, so it has to be worked out again after each
        // table change.
        feedbackShapers[i].limitLoopGain();
    }
}
} // namespace ampsim
