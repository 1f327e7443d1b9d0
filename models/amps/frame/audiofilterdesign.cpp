/*
 * Turns a filter type and its settings into the coefficients that AudioFilter::updateCoefficients
 * copies into one of its two sections. designAudioFilter first bounds its inputs, then derives the
 * angles and gains the branches share, and one switch branch fills in the design. Types 0 to 30
 * write the second-order set directly, while 31 to 36 choose an analog prototype and pass it
 * through bilinear into the fourth-order set. A last check swaps a non-finite result for a
 * pass-through. Everything is scaled so that the leading feedback coefficient is 1, and the b
 * values carry the sign that the sections subtract. No state is kept between calls, so a result
 * depends on the arguments alone.
 */
#include "models/amps/frame/audiofilterdesign.h"

#include "models/effects/core/fxfilters.h"

#include <algorithm>
#include <cmath>

namespace kvtPX
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double sqrt2 = 1.4142135623730951;

// 0.95 pi / 2: keeps a tangent's argument below pi / 2.
double clipAngle (double v) noexcept
{
    return std::min (v, 1.4922565);
}

// Used only to choose the corner's lower limit: a type listed here gets the first-order floor. A
// new single-pole type must be added, or it is held to the second-order floor instead.
bool isFirstOrder (int type) noexcept
{
    switch (type)
    {
        case 0: case 1: case 2: case 13: case 14: case 21: case 29:
            return true;
        default:
            return false;
    }
}

// The bilinear map of an analog prototype in p = s / w (ascending powers,
// order n <= 4) with p = C (1 - z^-1) / (1 + z^-1), C = 1 / tan (pi fc / fs),
// which puts the prototype's corner exactly at fc.
void bilinear (const double* num, const double* den, int n, double C, std::array<double, 9>& out) noexcept
{
    // Numerator and denominator are both multiplied through by (1 + z^-1)^n, which leaves plain
    // polynomials to sum. With n = 1, num = {1} and den = {1, 1}, zd becomes {1 + C, 1 - C}, so a0
    // = a1 = 1 / (1 + C) and b1 = (1 - C) / (1 + C).
    double zn[5] {}, zd[5] {};
    for (int i = 0; i <= n; ++i)
    {
        // (1 - z^-1)^i (1 + z^-1)^(n - i), as ascending powers of z^-1.
        double poly[5] { 1.0, 0.0, 0.0, 0.0, 0.0 };
        int len = 1;
        // Multiplies poly by (1 + sign z^-1) in place. The loop runs from the top down because
        // each term needs the old value of the one below it.
        auto multiply = [&] (double sign) {
            for (int k = len; k > 0; --k)
                poly[k] += sign * poly[k - 1];
            ++len;
        };
        for (int k = 0; k < i; ++k)
            multiply (-1.0);
        for (int k = i; k < n; ++k)
            multiply (1.0);
        const double scale = std::pow (C, i);
        for (int k = 0; k <= n; ++k)
        {
            zn[k] += num[i] * scale * poly[k];
            zd[k] += den[i] * scale * poly[k];
        }
    }
    // Clearing first leaves a4 and b4 at 0 for a third-order design, so the fourth-order section
    // can run it unchanged.
    out = {};
    for (int k = 0; k <= n; ++k)
        out[size_t (k)] = zn[k] / zd[0];
    // b1 to b4 go to slots 5 to 8, the layout Biquad_DF4 reads; b0 is 1 after the division and is
    // not stored.
    for (int k = 1; k <= n; ++k)
        out[size_t (4 + k)] = zd[k] / zd[0];
}

// The poles shared by the matched designs (types 25 to 28).
void matchedPoles (double zeta, double theta, double& b1, double& b2) noexcept
{
    // b2 is the product of the two poles and b1 minus their sum. Up to zeta = 1 the poles are a
    // complex pair or a double one, hence cos; above it they are real and the same formula
    // continues with cosh, which avoids the root of a negative number.
    b2 = std::exp (-2.0 * zeta * theta);
    if (zeta <= 1.0)
        b1 = -2.0 * std::exp (-zeta * theta) * std::cos (std::sqrt (1.0 - zeta * zeta) * theta);
    else
        b1 = -2.0 * std::exp (-zeta * theta) * std::cosh (std::sqrt (zeta * zeta - 1.0) * theta);
}
} // namespace

AudioFilterDesign designAudioFilter (int type, double fcIn, double qIn, double gainDbIn, double fs, bool singlePrecision) noexcept
{
    AudioFilterDesign d;
    // The negated comparison also catches a NaN rate. The untouched defaults, a0 = 1 and c0 = 1
    // with the rest 0, pass the input through.
    if (type < 0 || type >= kAudioFilterTypes || ! (fs > 0.0) || ! std::isfinite (fs))
        return d;

    // Four poles near z = 1 sit about (2 pi fc / fs)^4 from where the
    // rounding of a direct form moves them: 1e-4 of the rate keeps them
    // inside in double.
    const double floorShare = isFirstOrder (type) ? fxdesign::minFirstOrderFrequency
                              : type >= 31        ? 1e-4
                                                  : (singlePrecision ? fxdesign::minSecondOrderFrequency<float>
                                                                     : fxdesign::minSecondOrderFrequency<double>);
    double fc = fxHeldCorner (fcIn, fs);
    // Written as a negation so that a NaN corner also lands on the floor. For type 33 at 48000 the
    // floor is 1e-4 * 48000 = 4.8 Hz.
    if (! (fc >= floorShare * fs))
        fc = floorShare * fs;
    double Q = qIn > 0.0 ? fxdesign::clampTo (qIn, fxdesign::minQ, fxdesign::maxQ) : 0.707;
    // Below 0.5 the impulse-invariant pair has no oscillating part to match.
    if (type == 30)
        Q = std::max (Q, 0.5001);
    // An infinite gain counts as 0 dB and is not clamped to the limit.
    const double G = std::isfinite (gainDbIn) ? fxdesign::clampTo (gainDbIn, -120.0, 120.0) : 0.0;

    const double theta = 2.0 * pi * fc / fs;
    // The prewarped corner: at fc = fs / 4, theta is pi / 2 and K is 1.
    const double K = std::tan (pi * fc / fs);
    // mu is the linear gain and A its square root: 20 dB gives mu = 10 and A = 3.162.
    const double mu = std::pow (10.0, G * 0.05);
    const double A = std::sqrt (mu);
    const double alpha = std::sin (theta) / (2.0 * Q);
    const double zeta = 0.5 / Q;
    const double cs = std::cos (theta), sn = std::sin (theta);

    // The names below are references into d.second, so a branch writes the result directly.
    // Whatever it leaves alone keeps its default: a0 and c0 are 1, the others 0. A design without
    // a first tap must therefore set a0 to 0 itself.
    auto& c = d.second; // a0 a1 a2 b1 b2 c0 d0
    double& a0 = c[0];
    double& a1 = c[1];
    double& a2 = c[2];
    double& b1 = c[3];
    double& b2 = c[4];
    double& c0 = c[5];
    double& d0 = c[6];

    switch (type)
    {
        case 0:
        {
            // Solves for the pole that puts the gain at fc at exactly -3 dB, with a0 = 1 + b1
            // giving unity at DC. At fc = fs / 4, g = 2, b1 = -0.268 and a0 = 0.732.
            const double g = 2.0 - cs;
            b1 = std::sqrt (g * g - 1.0) - g;
            a0 = 1.0 + b1;
            break;
        }
        case 1:
        {
            const double g = cs / (1.0 + sn);
            a0 = a1 = (1.0 - g) / 2.0;
            b1 = -g;
            break;
        }
        case 2:
        {
            const double g = cs / (1.0 + sn);
            a0 = (1.0 + g) / 2.0;
            a1 = -(1.0 + g) / 2.0;
            b1 = -g;
            break;
        }
        case 3:
        case 4:
        {
            // Both types share the poles. The numerator taps sum to 1 + b1 + b2 for type 3, which
            // is unity gain at DC; type 4 has unity at half the rate instead.
            const double dd = sn * 0.5 / Q;
            const double beta = 0.5 * (1.0 - dd) / (1.0 + dd);
            const double g = (0.5 + beta) * cs;
            if (type == 3)
            {
                a1 = 0.5 + beta - g;
                a0 = a2 = a1 / 2.0;
            }
            else
            {
                a0 = a2 = (0.5 + beta + g) / 2.0;
                a1 = -(0.5 + beta + g);
            }
            b1 = -2.0 * g;
            b2 = 2.0 * beta;
            break;
        }
        case 5:
        case 6:
        {
            // Type 5 leaves a1 at 0. With K = 1 and Q = 1, delta is 3, a0 = 1/3, a2 = -1/3 and b2
            // = 1/3, which gives a gain of 1 at the centre.
            const double delta = K * K * Q + K + Q;
            if (type == 5)
            {
                a0 = K / delta;
                a2 = -K / delta;
                b1 = 2.0 * Q * (K * K - 1.0) / delta;
            }
            else
            {
                a0 = a2 = Q * (K * K + 1.0) / delta;
                a1 = b1 = 2.0 * Q * (K * K - 1.0) / delta;
            }
            b2 = (K * K * Q - K + Q) / delta;
            break;
        }
        case 7:
        {
            // Q is not used in types 7 and 8; the sqrt2 term fixes the damping. C is 1 / K here
            // and K in the high-pass, which is why b1 swaps its sign there.
            const double C = 1.0 / K;
            a0 = 1.0 / (1.0 + sqrt2 * C + C * C);
            a1 = 2.0 * a0;
            a2 = a0;
            b1 = 2.0 * a0 * (1.0 - C * C);
            b2 = a0 * (1.0 - sqrt2 * C + C * C);
            break;
        }
        case 8:
        {
            const double C = K;
            a0 = 1.0 / (1.0 + sqrt2 * C + C * C);
            a1 = -2.0 * a0;
            a2 = a0;
            b1 = 2.0 * a0 * (C * C - 1.0);
            b2 = a0 * (1.0 - sqrt2 * C + C * C);
            break;
        }
        case 9:
        {
            // fc / Q is the bandwidth and can exceed half the rate when Q is low. At fc = 0.3 fs
            // and Q = 0.5 the angle would be 1.885, past pi / 2 where the tangent turns negative,
            // so it is held.
            const double C = 1.0 / std::tan (clipAngle (pi * (fc / Q) / fs));
            const double D = 2.0 * cs;
            a0 = 1.0 / (1.0 + C);
            a2 = -a0;
            b1 = -a0 * C * D;
            b2 = a0 * (C - 1.0);
            break;
        }
        case 10:
        {
            const double C = std::tan (clipAngle (pi * (fc / Q) / fs));
            const double D = 2.0 * cs;
            a0 = a2 = 1.0 / (1.0 + C);
            a1 = b1 = -D / (1.0 + C);
            b2 = (1.0 - C) / (1.0 + C);
            break;
        }
        case 11:
        case 12:
        {
            // r is the height of the resonant peak in dB: Q = 1 gives 1.25 dB. The test on Q keeps
            // the inner root's argument positive, and a lower Q has no peak.
            const double r = Q > 0.707 ? 20.0 * std::log10 (Q * Q / std::sqrt (Q * Q - 0.25)) : 0.0;
            const double R = (cs + sn * std::sqrt (std::max (0.0, std::pow (10.0, r * 0.1) - 1.0)))
                             / (std::pow (10.0, r * 0.05) * sn + 1.0);
            b1 = -2.0 * R * cs;
            b2 = R * R;
            a0 = 1.0 + b1 + b2;
            // Lowers the whole response by half the peak's dB, so type 11 trades some level at DC
            // for a lower peak.
            if (type == 11)
                a0 *= std::pow (10.0, r * -0.025);
            break;
        }
        case 13:
        {
            // The section is a low-pass with unity gain at DC, and AudioFilter adds it to the
            // input as (mu - 1) * y + x. At 20 dB that is 9 + 1 = 10 at DC, and 1 at half the
            // rate, where the section is 0.
            const double delta = (4.0 / (1.0 + mu)) * std::tan (theta / 2.0);
            const double g = (1.0 - delta) / (1.0 + delta);
            a0 = a1 = (1.0 - g) / 2.0;
            b1 = -g;
            c0 = mu - 1.0;
            d0 = 1.0;
            break;
        }
        case 14:
        {
            const double delta = ((1.0 + mu) / 4.0) * std::tan (theta / 2.0);
            const double g = (1.0 - delta) / (1.0 + delta);
            a0 = (1.0 + g) / 2.0;
            a1 = -(1.0 + g) / 2.0;
            b1 = -g;
            c0 = mu - 1.0;
            d0 = 1.0;
            break;
        }
        case 15:
        {
            // Here the gain sits inside the numerator, so c0 and d0 keep their defaults and no
            // mixing is needed. The gain at DC is A * A = mu.
            const double S = 2.0 * std::sqrt (A) * alpha;
            const double n = (A + 1.0) + (A - 1.0) * cs + S;
            a0 = A * ((A + 1.0) - (A - 1.0) * cs + S) / n;
            a1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cs) / n;
            a2 = A * ((A + 1.0) - (A - 1.0) * cs - S) / n;
            b1 = -2.0 * ((A - 1.0) + (A + 1.0) * cs) / n;
            b2 = ((A + 1.0) + (A - 1.0) * cs - S) / n;
            break;
        }
        case 16:
        {
            const double S = 2.0 * std::sqrt (A) * alpha;
            const double n = (A + 1.0) - (A - 1.0) * cs + S;
            a0 = A * ((A + 1.0) + (A - 1.0) * cs + S) / n;
            a1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cs) / n;
            a2 = A * ((A + 1.0) + (A - 1.0) * cs - S) / n;
            b1 = 2.0 * ((A - 1.0) - (A + 1.0) * cs) / n;
            b2 = ((A + 1.0) - (A - 1.0) * cs - S) / n;
            break;
        }
        case 17:
        {
            // The section is a band-pass with unity gain at the centre, so the mix with the input
            // reaches mu there. The clip matters at low Q, as in type 9.
            const double t = (4.0 / (1.0 + mu)) * std::tan (clipAngle (theta / (2.0 * Q)));
            const double B = (1.0 - t) / (1.0 + t);
            a0 = (1.0 - B) / 2.0;
            a2 = -a0;
            b1 = -(1.0 + B) * cs;
            b2 = B;
            c0 = mu - 1.0;
            d0 = 1.0;
            break;
        }
        case 18:
        {
            const double dd = 1.0 + K / Q + K * K;
            // A cut is built as the reciprocal of the boost by the same number of dB, so the two
            // cancel exactly in series. The division by mu moves to the denominator, which widens
            // the poles and not the zeros.
            if (G >= 0.0)
            {
                a0 = (1.0 + mu * K / Q + K * K) / dd;
                a1 = b1 = 2.0 * (K * K - 1.0) / dd;
                a2 = (1.0 - mu * K / Q + K * K) / dd;
                b2 = (1.0 - K / Q + K * K) / dd;
            }
            else
            {
                const double e = 1.0 + K / (mu * Q) + K * K;
                a0 = dd / e;
                a1 = b1 = 2.0 * (K * K - 1.0) / e;
                a2 = (1.0 - K / Q + K * K) / e;
                b2 = (1.0 - K / (mu * Q) + K * K) / e;
            }
            break;
        }
        case 19:
        case 20:
        {
            // delta is (k + w)^2, so both poles fall on the same real value and each output is at
            // -6 dB at fc. There the two types are in opposite phase: summed as they are, they
            // cancel at the corner. Q has no effect.
            const double w = pi * fc;
            const double k = w / K;
            const double delta = k * k + w * w + 2.0 * k * w;
            if (type == 19)
            {
                a0 = a2 = w * w / delta;
                a1 = 2.0 * w * w / delta;
            }
            else
            {
                a0 = a2 = k * k / delta;
                a1 = -2.0 * k * k / delta;
            }
            b1 = (2.0 * w * w - 2.0 * k * k) / delta;
            b2 = (k * k + w * w - 2.0 * k * w) / delta;
            break;
        }
        case 21:
        {
            // The numerator is the denominator reversed, which holds the gain at 1 for every
            // frequency. At fc = fs / 4, g is 0 and the filter is a one-sample delay, -90 degrees
            // at the corner.
            const double g = (K - 1.0) / (K + 1.0);
            a0 = g;
            a1 = 1.0;
            b1 = g;
            break;
        }
        case 22:
        {
            const double t = std::tan (clipAngle (pi * (fc / Q) / fs));
            const double g = (t - 1.0) / (t + 1.0);
            a0 = -g;
            // a1 must equal b1, and a0 must equal b2, for the gain to stay at 1; only the phase
            // turns.
            a1 = b1 = -cs * (1.0 - g);
            a2 = 1.0;
            b2 = -g;
            break;
        }
        case 23:
        case 24:
        {
            // b2 is the squared pole radius, set by the bandwidth fc / Q. b1 is chosen so that the
            // peak of the all-pole response, not the pole angle, falls on fc.
            b2 = std::exp (-2.0 * pi * (fc / Q) / fs);
            b1 = -4.0 * b2 / (1.0 + b2) * cs;
            if (type == 23)
                a0 = (1.0 - b2) * std::sqrt (std::max (0.0, 1.0 - b1 * b1 / (4.0 * b2)));
            else
            {
                a0 = 1.0 - std::sqrt (b2);
                a2 = -a0;
            }
            break;
        }
        case 25:
        case 27:
        {
            matchedPoles (zeta, theta, b1, b2);
            const double s2 = std::sin (theta / 2.0);
            // phi0 and phi1 weigh the squared magnitudes at DC (A0) and at half the rate (A1).
            // With a b2 term they give the squared denominator at fc, from which the numerator is
            // solved.
            const double phi1 = s2 * s2, phi0 = 1.0 - phi1;
            const double A0 = (1.0 + b1 + b2) * (1.0 + b1 + b2);
            const double A1 = (1.0 - b1 + b2) * (1.0 - b1 + b2);
            if (type == 25)
            {
                // Asks for a gain of Q at the corner and 1 at DC. B1 can turn out negative, and
                // the max then puts a zero at half the rate instead of producing NaN.
                const double B1 = ((A0 * phi0 + A1 * phi1 - 16.0 * b2 * phi0 * phi1) * Q * Q - A0 * phi0) / phi1;
                a0 = (std::sqrt (std::max (A0, 0.0)) + std::sqrt (std::max (B1, 0.0))) / 2.0;
                a1 = std::sqrt (std::max (A0, 0.0)) - a0;
            }
            else
            {
                const double A2 = -4.0 * b2;
                // R2 is the slope of the squared denominator at fc. Matching it as well as the
                // value puts a flat peak of gain 1 at the centre, and a2 = -a0 - a1 forces a zero
                // at DC.
                const double R2 = (A1 - A0) + 4.0 * (phi0 - phi1) * A2;
                const double B2 = (A1 * phi1 + A0 * phi0 + 4.0 * phi0 * phi1 * A2 - R2 * phi1) / (4.0 * phi1 * phi1);
                a1 = -std::sqrt (std::max (0.0, 4.0 * (phi1 - phi0) * B2 + R2)) / 2.0;
                a0 = (std::sqrt (std::max (0.0, a1 * a1 + B2)) - a1) / 2.0;
                a2 = -a0 - a1;
            }
            break;
        }
        case 26:
        case 28:
        {
            matchedPoles (zeta, theta, b1, b2);
            // v is the corner as a share of half the rate, used to evaluate the analog response
            // there. Type 26 with v = 0.5 and Q = 1 ends at 0.25 / 0.901 = 0.277 at half the rate,
            // where a bilinear low-pass would reach 0.
            const double v = theta / pi;
            const double root = std::sqrt (v * v / (Q * Q) + (1.0 - v * v) * (1.0 - v * v));
            if (type == 26)
            {
                const double r0 = 1.0 + b1 + b2;
                const double r1 = (1.0 - b1 + b2) * v * v / root;
                a0 = (r0 + r1) / 2.0;
                a1 = r0 - a0;
            }
            else
            {
                // Matches the analog band-pass's slope at DC, where the gain itself is 0.
                const double r0 = (1.0 + b1 + b2) / (pi * v * Q);
                const double r1 = (1.0 - b1 + b2) * (v / Q) / root;
                a1 = -r1 / 2.0;
                a0 = (r0 - a1) / 2.0;
                a2 = -a0 - a1;
            }
            break;
        }
        case 29:
        {
            const double e = std::exp (-2.0 * pi * fc / fs);
            a0 = 1.0 - e;
            b1 = -e;
            break;
        }
        case 30:
        {
            const double m = std::sqrt (1.0 - zeta * zeta);
            const double p = std::exp (-zeta * theta);
            // Needed because the default a0 is 1, which would let the input straight through.
            a0 = 0.0;
            // The pole pair's impulse response rises from 0: its one tap of
            // numerator is positive, so the low-pass passes with a gain of
            // +1 at DC like every other low-pass here.
            a1 = 2.0 * p * std::sin (m * theta) * theta / (2.0 * m);
            b1 = -2.0 * p * std::cos (m * theta);
            b2 = p * p;
            break;
        }
        default:
        {
            // 31 .. 36: prototypes in p = s / w.
            constexpr double b4a = 2.613125929752753, b4b = 3.4142135623730954;
            // The type 35 and 36 denominator is (1 + sqrt2 p + p^2) squared, which expands to 1,
            // lr, 4, lr, 1.
            const double lr = 2.0 * sqrt2;
            double num[5] {}, den[5] {};
            int n = 4;
            switch (type)
            {
                case 31: case 32:
                    n = 3;
                    den[0] = 1.0; den[1] = 2.0; den[2] = 2.0; den[3] = 1.0;
                    break;
                case 33: case 34:
                    den[0] = 1.0; den[1] = b4a; den[2] = b4b; den[3] = b4a; den[4] = 1.0;
                    break;
                default:
                    den[0] = 1.0; den[1] = lr; den[2] = 4.0; den[3] = lr; den[4] = 1.0;
                    break;
            }
            const bool high = type == 32 || type == 34 || type == 36;
            // Each denominator reads the same in both directions, so low-pass and high-pass share
            // it and differ only in whether the 1 sits at the constant or at the highest power.
            num[high ? n : 0] = 1.0;
            bilinear (num, den, n, 1.0 / K, d.fourth);
            d.useFourthOrder = true;
            break;
        }
    }

    bool finite = true;
    if (d.useFourthOrder)
    {
        for (double v : d.fourth)
            finite = finite && std::isfinite (v);
        if (! finite)
        {
            // Clearing the flag sends AudioFilter to the second-order section, which then receives
            // the pass-through set below.
            d.useFourthOrder = false;
            d.fourth = {};
        }
    }
    else
        for (double v : d.second)
            finite = finite && std::isfinite (v);
    if (! finite)
        d.second = { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0 };
    return d;
}
} // namespace kvtPX
