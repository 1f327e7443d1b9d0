// The stage sections' designs against their s-domain prototypes mapped by
// the bilinear transform (the corner prewarped into the prototype, the map
// itself without prewarp, a0 = 1), measured from each section's own impulse
// response at several rates; the pass-through and silence rules, the one
// pole's closed forms, the Q23 grid, smoothing, and hostile arguments.
#include "models/amps/ampsim/ampsimquantise.h"
#include "models/amps/ampsim/ampsimsections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace ampsim_sections_test_tests
{
namespace
{
using namespace ampsim;
using cd = std::complex<double>;
constexpr double pi = 3.141592653589793;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The frequency response at f from n samples of the impulse response.
template <typename Section>
cd measured (Section& s, double f, double rate, int n = 16384)
{
    // Starts from a cleared state, because anything left by an earlier run would add to the
    // impulse response. The second clear leaves the section at rest for the caller's next
    // measurement.
    s.clearState();
    cd sum = 0.0;
    // The factor e^(-jwn) is built by repeated multiplication, one step a sample. At f = 0 the
    // step is 1 and the sum is the plain DC gain; at f = rate / 2 it is -1 and the signs
    // alternate.
    const cd step = std::exp (cd (0.0, -2.0 * pi * f / rate));
    cd rot = 1.0;
    // Cutting the sum at n is exact only if the response has died away by then, so callers with
    // poles close to the unit circle pass a larger n than the default.
    for (int i = 0; i < n; ++i)
    {
        sum += static_cast<double> (s.processSample (i == 0 ? 1.0f : 0.0f)) * rot;
        rot *= step;
    }
    s.clearState();
    return sum;
}

// s on the unit circle under the map s = 2 fs (1 - z^-1) / (1 + z^-1).
cd bilinearS (double f, double rate)
{
    // With z = e^(jw) the map reduces to j 2 fs tan(w / 2). At a quarter of the rate the tangent
    // is 1 and s = 2 fs j. It grows without limit towards half the rate, so the tests stop at 0.45
    // of it.
    return cd (0.0, 2.0 * rate * std::tan (pi * f / rate));
}

const double rates[] = { 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 };

// First-order prototypes with the corner K = 2 fs tan(pi fc / fs).
cd firstOrderPrototype (int type, cd s, double K, double B, double G, double rate, double fc)
{
    // Equals tan(pi fc / fs), the prewarped corner without its 2 fs factor. Mapping s + K gives a
    // leading denominator coefficient proportional to 1 + k.
    const double k = K / (2.0 * rate);
    switch (type)
    {
        case 0: return G * K / (s + K);
        case 1: return G * s / (s + K);
        // At s = 0 this gives B G and at high s it gives G; type 3 below has the two ends swapped.
        case 2: return G * (s + B * K) / (s + K);
        case 3: return G * (B * s + K) / (s + K);
        case 4: return G;
        // The 1 + k cancels the division by a0, so the digital numerator is G / 2, G / 2 at any
        // corner. The DC gain is then G (1 + k) / (2 k), which becomes large for low corners. Type
        // 6 does the same for the high-pass, with G / 2, -G / 2.
        case 5: return G * rate * (1.0 + k) / (s + K);
        case 6: return G * (1.0 + k) / 2.0 * s / (s + K);
        case 7:
        {
            // Type 7 ignores B and G and computes its own corner, held to 21000 Hz. Below that
            // limit it equals type 0 with a gain of 1.
            const double K7 = 2.0 * rate * std::tan (pi * std::min (fc, 21000.0) / rate);
            return K7 / (s + K7);
        }
        // A type outside the list is expected to be silent; the sweep below reaches this with type
        // 8.
        default: return 0.0;
    }
}

// Sweeps type, corner and rate, and compares the section's measured response with the analogue
// prototype evaluated at the mapped frequency. Passing means the digital design is the bilinear
// transform of that prototype.
TEST (FirstOrderSection, DesignsMatchTheirPrototypes)
{
    for (double rate : rates)
        for (int type = 0; type <= 8; ++type)
            for (double fc : { 35.0, 1000.0, 9000.0 })
                for (bool invert : { false, true })
                {
                    // Types 2, 3 and 4 remain for the inverted case. Type 8 has to be skipped as
                    // well, since its expected response is 0 and 1 / expected would not be finite.
                    if (invert && (type == 1 || type == 6 || type == 7 || type == 0 || type == 5 || type >= 8))
                        continue; // zeros on the unit circle: no inverse
                    SCOPED_TRACE (::testing::Message() << rate << " Hz, type " << type << ", fc " << fc
                                                       << (invert ? ", inverted" : ""));
                    // B and G differ from 1 and from each other, so a dropped or swapped factor
                    // shows: type 2 should give 2.4 at DC and 0.8 at the top.
                    const double B = 3.0, G = 0.8;
                    FirstOrderSection s;
                    s.setSampleRate (rate);
                    // The last two arguments are the quantise flag and its shift. Quantising is
                    // off here, so the tolerance has to cover float rounding alone.
                    s.design (type, fc, B, G, invert, false, 0);
                    const double K = 2.0 * rate * std::tan (pi * fc / rate);
                    // The last frequency scales with the rate to stay below half of it, and tests
                    // the region where the bilinear map bends most.
                    for (double f : { 20.0, 440.0, 3000.0, 0.4 * rate })
                    {
                        cd expected = firstOrderPrototype (type, bilinearS (f, rate), K, B, G, rate, fc);
                        if (invert)
                            expected = 1.0 / expected;
                        // The slowest case, 35 Hz at 384 kHz, has a pole about 5.7e-4 from 1. Over
                        // 2^18 samples it decays by about e^-150, and an inverted shelf with its
                        // pole at a third of the corner still by e^-50.
                        const cd got = measured (s, f, rate, 1 << 18);
                        // Float coefficients move a pole near 1 by about
                        // 6e-8 / (its distance from 1).
                        const double tol = 2e-4 + 1e-7 / (pi * fc / rate);
                        // The error is absolute for small responses and relative above 1, which
                        // type 5 needs with a DC gain near 1400 at 35 Hz and 384 kHz. There tol is
                        // 2e-4 + 1e-7 / 2.9e-4, about 5.5e-4; at high corners it stays close to
                        // 2e-4.
                        EXPECT_LT (std::abs (got - expected), tol * std::max (1.0, std::abs (expected))) << f;
                    }
                }
}

TEST (FirstOrderSection, GainOnlySilenceShelfEndsAndTheQ23Grid)
{
    FirstOrderSection s;
    s.setSampleRate (48000.0);
    // Type 4 must not depend on the corner or the shelf gain, so even 1e9 Hz, far above half the
    // rate, leaves the exact gain and no pole.
    for (double fc : { 1.0, 500.0, 23999.0, 1e9 })
    {
        s.design (4, fc, 7.0, 0.37, false, false, 0);
        const auto c = s.getCoefficients();
        EXPECT_EQ (c.b0, 0.37f);
        EXPECT_EQ (c.b1, 0.0f);
        EXPECT_EQ (c.a1, 0.0f);
    }
    // An unknown type clears the coefficients instead of passing the signal.
    s.design (12, 500.0, 2.0, 1.0, false, false, 0);
    EXPECT_EQ (s.getCoefficients().b0, 0.0f);
    EXPECT_EQ (s.processSample (1.0f), 0.0f);

    // Shelves: B G at one end, G at the other.
    s.design (2, 300.0, 4.0, 0.5, false, false, 0);
    auto c = s.getCoefficients();
    // Putting z = 1 in the transfer function gives (b0 + b1) / (1 + a1), the DC gain, here 4 * 0.5
    // = 2. Putting z = -1 gives the gain at half the rate, here 0.5.
    EXPECT_NEAR ((c.b0 + c.b1) / (1.0 + c.a1), 2.0, 1e-5);
    EXPECT_NEAR ((c.b0 - c.b1) / (1.0 - c.a1), 0.5, 1e-5);
    s.design (3, 300.0, 4.0, 0.5, false, false, 0);
    c = s.getCoefficients();
    EXPECT_NEAR ((c.b0 + c.b1) / (1.0 + c.a1), 0.5, 1e-5);
    EXPECT_NEAR ((c.b0 - c.b1) / (1.0 - c.a1), 2.0, 1e-5);
    // A shelf gain of 0 (a -1000000 dB record value) is a high-pass.
    s.design (2, 20.0, 0.0, 1.0, false, false, 0);
    c = s.getCoefficients();
    // b0 + b1 is the numerator at DC, so its vanishing puts a zero at z = 1 and blocks DC.
    EXPECT_NEAR (c.b0 + c.b1, 0.0f, 1e-7);

    // Quantised: b on the 2^shift grid, a1 on the plain grid.
    for (int shift : { 0, 1, 2, 6 })
    {
        // With these values b0 is about 1.3 * (1.7 + 0.081) / 1.081 = 2.14, above 1, while a
        // stable first-order a1 stays inside -1 to 1. That is why the shift applies to b and not
        // to a1.
        s.design (3, 1234.5, 1.7, 1.3, false, true, shift);
        c = s.getCoefficients();
        FirstOrderSection plain;
        plain.setSampleRate (48000.0);
        // The same design with the flag off gives the values before rounding; the shift has no
        // effect then. Quantising those floats must reproduce the section's coefficients bit for
        // bit.
        plain.design (3, 1234.5, 1.7, 1.3, false, false, shift);
        const auto p = plain.getCoefficients();
        EXPECT_EQ (c.b0, quantiseCoefficient (p.b0, shift));
        EXPECT_EQ (c.b1, quantiseCoefficient (p.b1, shift));
        EXPECT_EQ (c.a1, quantiseCoefficient (p.a1, 0));
    }
}

// Biquad prototypes in s normalised by the corner (cookbook forms).
cd biquadPrototype (int type, cd s, double A, double q)
{
    const cd s2 = s * s;
    switch (type)
    {
        case 0: return 1.0 / (s2 + s / q + 1.0);
        case 1: return s2 / (s2 + s / q + 1.0);
        case 2: return (s / q) / (s2 + s / q + 1.0);
        case 3: return (s2 + 1.0) / (s2 + s / q + 1.0);
        // A is the square root of the linear gain, so at the centre, s = j, the ratio is A * A.
        // For 6 dB, A is 1.41 and the peak 2.0. The shelves below also reach A * A, type 5 at DC
        // and type 6 at high frequencies, with 1 at the other end.
        case 4: return (s2 + s * (A / q) + 1.0) / (s2 + s / (A * q) + 1.0);
        case 5: return A * (s2 + std::sqrt (A) / q * s + A) / (A * s2 + std::sqrt (A) / q * s + 1.0);
        case 6: return A * (A * s2 + std::sqrt (A) / q * s + 1.0) / (s2 + std::sqrt (A) / q * s + A);
        case 9: return 1.0 / (s + 1.0);
        case 10: return s / (s + 1.0);
        case 11: return 1.0;
        default: return 0.0;
    }
}

// Types 7 and 8 are left to the next test, since the prototype function has no case for them.
// Types 12 and -1 stand for unknown types and must be silent at a valid frequency.
TEST (BiquadSection, DesignsMatchTheirPrototypes)
{
    for (double rate : rates)
        for (int type : { 0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, -1 })
            for (double f0 : { 150.0, 2500.0, 9000.0 })
                for (double gainDb : { -9.0, 6.0 })
                {
                    SCOPED_TRACE (::testing::Message() << rate << " Hz, type " << type << ", f0 " << f0 << ", "
                                                       << gainDb << " dB");
                    // A negative gain other than 1 checks both the scaling and the sign of the
                    // whole numerator.
                    const double q = 0.8, gain = -1.25;
                    BiquadSection s;
                    s.setSampleRate (rate);
                    s.design (f0, gainDb, q, type, gain, 0.0, false, 1, 1);
                    const double corner = std::tan (pi * f0 / rate);
                    const double A = std::pow (10.0, gainDb / 40.0);
                    for (double f : { 30.0, 700.0, 4000.0, 0.45 * rate })
                    {
                        // The 2 fs factors cancel, leaving j tan(pi f / fs) / tan(pi f0 / fs). At
                        // f = f0 this is exactly j, the corner of the normalised prototypes.
                        const cd sn = bilinearS (f, rate) / (2.0 * rate * corner);
                        const cd expected = gain * biquadPrototype (type, sn, A, q);
                        const cd got = measured (s, f, rate, 1 << 17);
                        // A float pole pair near 1 moves by about
                        // 2e-7 / w0^2 of its distance.
                        const double w0 = 2.0 * pi * f0 / rate;
                        // The bound widens quickly for low corners at high rates: 150 Hz at 384
                        // kHz gives w0 = 2.45e-3 and a tolerance near 0.067, while 9000 Hz at
                        // 22050 Hz stays at about 5e-4.
                        const double tol = 5e-4 + 4e-7 / (w0 * w0);
                        EXPECT_LT (std::abs (got - expected), tol * std::max (1.0, std::abs (expected))) << f;
                    }
                }
}

// Covers what the prototype sweep leaves out: type 7 with its skew, the all-pass, frequencies
// outside the usable range, the Q fallback and coefficients set directly.
TEST (BiquadSection, PeakingWithSkewAllPassAndPassThrough)
{
    const double rate = 48000.0;
    BiquadSection boost, peak, cut;
    for (auto* s : { &boost, &peak, &cut })
        s->setSampleRate (rate);
    // Skew 0: type 7 is type 4 for a boost and its exact inverse for a cut.
    boost.design (1800.0, 7.5, 1.1, 7, 1.0, 0.0, false, 1, 1);
    peak.design (1800.0, 7.5, 1.1, 4, 1.0, 0.0, false, 1, 1);
    cut.design (1800.0, -7.5, 1.1, 7, 1.0, 0.0, false, 1, 1);
    const auto b = boost.getCoefficients(), p = peak.getCoefficients();
    EXPECT_NEAR (b.b0, p.b0, 1e-6);
    EXPECT_NEAR (b.b1, p.b1, 1e-6);
    EXPECT_NEAR (b.b2, p.b2, 1e-6);
    EXPECT_NEAR (b.a1, p.a1, 1e-6);
    EXPECT_NEAR (b.a2, p.a2, 1e-6);
    for (double f : { 100.0, 1800.0, 6000.0 })
        EXPECT_LT (std::abs (measured (boost, f, rate) * measured (cut, f, rate) - 1.0), 1e-4) << f;

    // Skew moves the boost's numerator angle; the result stays stable.
    BiquadSection skewed;
    skewed.setSampleRate (rate);
    skewed.design (1800.0, -12.0, 0.7, 7, 1.0, -3.0, false, 1, 1);
    // 10 Hz lies far below the 1800 Hz centre, where the gain should be modest. A growing impulse
    // response would make the sum huge or NaN, and either one fails this comparison.
    EXPECT_LT (std::abs (measured (skewed, 10.0, rate)), 1.5);

    // The all-pass: unit magnitude, -1 at its frequency.
    BiquadSection ap;
    ap.setSampleRate (rate);
    ap.design (3000.0, 0.0, 0.9, 8, 1.0, 0.0, false, 1, 1);
    for (double f : { 50.0, 3000.0, 15000.0 })
        EXPECT_NEAR (std::abs (measured (ap, f, rate, 1 << 16)), 1.0, 1e-4) << f;
    // Adding 1 tests the phase too: the magnitude check above would also accept a plain
    // pass-through.
    EXPECT_LT (std::abs (measured (ap, 3000.0, rate, 1 << 16) + 1.0), 1e-4);
    // A half angle past a quarter turn is held: still all-pass and stable.
    ap.design (20000.0, 0.0, 0.3, 8, 1.0, 0.0, false, 1, 1);
    EXPECT_NEAR (std::abs (measured (ap, 1000.0, rate, 1 << 16)), 1.0, 1e-3);

    // At 0 Hz, at half the rate and above, every type passes with the gain.
    for (int type : { 0, 1, 4, 6, 8, 12 })
        for (double f : { 0.0, -5.0, 24000.0, 1e30, nan, inf })
        {
            BiquadSection s;
            s.setSampleRate (rate);
            // The 6 dB setting must not reach b0, which holds the separate gain argument alone.
            // The frequency test comes before the type: type 12 passes here although it is silent
            // at a valid frequency.
            s.design (f, 6.0, 0.7, type, 0.4, 0.0, false, 1, 1);
            const auto c = s.getCoefficients();
            EXPECT_EQ (c.b0, 0.4f) << type << " " << f;
            EXPECT_EQ (c.b1, 0.0f);
            EXPECT_EQ (c.b2, 0.0f);
            EXPECT_EQ (c.a1, 0.0f);
            EXPECT_EQ (c.a2, 0.0f);
        }

    // A Q at or below 0 stands for 0.707.
    BiquadSection z, r;
    z.setSampleRate (rate);
    r.setSampleRate (rate);
    z.design (500.0, 0.0, -1.0, 0, 1.0, 0.0, false, 1, 1);
    r.design (500.0, 0.0, 0.707, 0, 1.0, 0.0, false, 1, 1);
    // Exact equality means the fallback is the literal 0.707 and not the square root of a half,
    // which would shift both a1 and a2.
    EXPECT_EQ (z.getCoefficients().a1, r.getCoefficients().a1);
    EXPECT_EQ (z.getCoefficients().a2, r.getCoefficients().a2);

    // The direct set divides by D0 and can quantise.
    const float den[3] = { 2.0f, -1.0f, 0.5f }, num[3] = { 1.0f, 0.5f, 0.25f };
    // The denominator comes first, then the numerator. Dividing by 2 gives 0.5, -0.5 and 0.25,
    // which binary fractions hold exactly, so quantising cannot change them.
    r.setCoefficients (den, num, true, 1, 1);
    const auto c = r.getCoefficients();
    EXPECT_EQ (c.b0, 0.5f);
    EXPECT_EQ (c.a1, -0.5f);
    EXPECT_EQ (c.a2, 0.25f);
    const float zero[3] = { 0.0f, 1.0f, 1.0f };
    // A leading denominator of 0 cannot be divided by, so the call leaves the earlier set in
    // place: b0 still reads 0.5, not num[0] = 1.
    r.setCoefficients (zero, num, false, 1, 1);
    EXPECT_EQ (r.getCoefficients().b0, 0.5f);
}

TEST (OnePoleSection, ClosedForms)
{
    for (double rate : rates)
    {
        SCOPED_TRACE (rate);
        const double f = 800.0, g = 1.5;
        // The pole radius comes from the exponential, not from the bilinear map used by the other
        // two sections.
        const double e = std::exp (-2.0 * pi * f / rate);
        OnePoleSection s;
        s.setSampleRate (rate);
        s.design (0, f, g, false, 0);
        EXPECT_NEAR (s.getCoefficients().a1, -e, 1e-7);
        EXPECT_NEAR (std::abs (measured (s, 0.0, rate, 1 << 16)), g, 1e-4); // unity at DC times g
        s.design (1, f, g, false, 0);
        EXPECT_NEAR (s.getCoefficients().a1, e, 1e-7);
        EXPECT_NEAR (std::abs (measured (s, rate / 2.0, rate, 1 << 16)), g, 1e-4); // mirrored: unity at fs/2
        s.design (2, f, 1.0, false, 0);
        // Types 2 and 3 are checked at their half-power point: the magnitude is the square root of
        // a half at f for type 2, and at the mirrored frequency, fs / 2 - f, for type 3.
        EXPECT_NEAR (std::abs (measured (s, f, rate, 1 << 18)), std::sqrt (0.5), 1e-4); // -3 dB at f
        EXPECT_NEAR (std::abs (measured (s, 0.0, rate, 1 << 18)), 1.0, 1e-4);
        s.design (3, f, 1.0, false, 0);
        EXPECT_NEAR (std::abs (measured (s, rate / 2.0 - f, rate, 1 << 18)), std::sqrt (0.5), 1e-4);
        s.design (4, f, g, false, 0);
        EXPECT_EQ (s.getCoefficients().b0, static_cast<float> (g));
        // Type 4 leaves out the 1 - e scaling, so its DC gain depends on the rate. At 96 kHz, 1 -
        // e is 0.051 and the gain is 1.5 / 0.051, about 29.4, hence the relative tolerance.
        EXPECT_NEAR (std::abs (measured (s, 0.0, rate, 1 << 18)), g / (1.0 - e), 1e-3 * g / (1.0 - e));
    }

    OnePoleSection s;
    s.setSampleRate (48000.0);
    s.design (0, 2000.0, 1.0, false, 0);
    const auto before = s.getCoefficients();
    // Here an unknown type keeps the previous coefficients, unlike the first-order section, which
    // goes silent.
    s.design (9, 3000.0, 2.0, false, 0);
    EXPECT_EQ (s.getCoefficients().a1, before.a1);
    EXPECT_EQ (s.getCoefficients().b0, before.b0);
    for (double f : { 0.0, -100.0, 24000.0, 30000.0, nan, inf })
    {
        // Outside 0 to half the rate the pole is dropped and b0 becomes the bare gain without the
        // 1 - e factor, still rounded to the grid of the given shift.
        s.design (0, f, 0.7, true, 4);
        EXPECT_EQ (s.getCoefficients().a1, 0.0f) << f;
        EXPECT_EQ (s.getCoefficients().b0, quantiseCoefficient (0.7f, 4)) << f;
    }
}

TEST (Sections, SmoothingMovesOnlyByTheStep)
{
    BiquadSection b;
    b.setSampleRate (48000.0);
    b.design (1000.0, 0.0, 0.7, 0, 1.0, 0.0, false, 1, 1);
    // The working set is the one that glides; getCoefficients returns the target. This design was
    // made with smoothing off, so it gives the starting point of the glide.
    const auto start = b.getWorking();
    b.enableSmoothing (0.5f);
    b.design (4000.0, 0.0, 0.7, 0, 1.0, 0.0, false, 1, 1);
    const auto target = b.getCoefficients();
    // With smoothing on, a design moves the target alone. The working set waits for
    // advanceSmoothing, so a caller that omits that call keeps the old sound.
    EXPECT_EQ (b.getWorking().b0, start.b0);
    b.advanceSmoothing();
    // One step covers the given fraction of the remaining distance, here half of it.
    EXPECT_NEAR (b.getWorking().a1, 0.5 * (start.a1 + target.a1), 1e-7);
    b.snapToTarget();
    EXPECT_EQ (b.getWorking().a2, target.a2);

    FirstOrderSection f;
    f.enableSmoothing (7.0f); // outside (0, 1): the next step lands
    f.design (0, 500.0, 1.0, 1.0, false, false, 0);
    EXPECT_EQ (f.getWorking().b0, 1.0f); // still the pass-through
    f.advanceSmoothing();
    EXPECT_EQ (f.getWorking().b0, f.getCoefficients().b0);

    // Switched on before any design, the glide holds the pass-through.
    OnePoleSection o;
    // Target and working set are both the pass-through at this point, so a step of 0.1 between
    // them changes nothing.
    o.enableSmoothing (0.1f);
    o.advanceSmoothing();
    EXPECT_EQ (o.processSample (0.5f), 0.5f);
    // snapToTarget does nothing while smoothing is off.
    OnePoleSection off;
    off.snapToTarget();
    EXPECT_EQ (off.getWorking().b0, 1.0f);
}

// Hostile arguments keep every section finite and bounded over a long run.
TEST (Sections, HostileArgumentsStayFiniteAndStable)
{
    const double values[] = { nan, inf, -inf, 1e30, -1e30, 0.0, -1.0, 1e-30 };
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> noise (1 << 15);
    for (auto& v : noise)
        v = u (rng);
    // Returns the peak output, or infinity at the first value that is not finite, which also fails
    // the caller's bound. The state is cleared after a full run so that the next design starts
    // from rest. Both returns must be float for the return type to be deduced.
    auto bounded = [&] (auto& s) {
        float peak = 0.0f;
        for (float x : noise)
        {
            const float y = s.processSample (x);
            if (! std::isfinite (y))
            {
                ADD_FAILURE() << "not finite";
                return std::numeric_limits<float>::infinity();
            }
            peak = std::max (peak, std::abs (y));
        }
        s.clearState();
        return peak;
    };
    // A rate of 0 or NaN is included because the designs divide frequencies by the rate.
    for (double rate : { 22050.0, 48000.0, 384000.0, 0.0, nan })
        for (double v : values)
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz, value " << v);
            for (int type = 0; type <= 8; ++type)
            {
                FirstOrderSection f;
                f.setSampleRate (rate);
                // The designs follow one another on one section, so anything a bad argument left
                // behind would carry over into the run below.
                f.design (type, v, 2.0, 1.0, false, true, 0);
                f.design (type, 1000.0, v, 1.0, false, false, 0);
                f.design (type, 1000.0, 2.0, v, type % 2 == 0, false, 1);
                // The overall gain may really be 1e30 and the noise stays within 1 in magnitude,
                // so the bound allows about a hundredfold on top while remaining well below the
                // float limit.
                EXPECT_LT (bounded (f), 1e32f);
            }
            for (int type = 0; type <= 12; ++type)
            {
                BiquadSection b;
                b.setSampleRate (rate);
                b.design (v, 3.0, 0.7, type, 1.0, 0.0, true, 1, 1);
                EXPECT_LT (bounded (b), 1e6f);
                b.design (1000.0, v, 0.7, type, 1.0, 0.0, false, 1, 1);
                b.design (1000.0, 3.0, v, type, 1.0, 0.0, false, 1, 1);
                // Frequency, decibel and Q arguments should not produce an enormous gain, so their
                // bound is far tighter than the one after the gain argument is set to v.
                EXPECT_LT (bounded (b), 1e6f);
                b.design (1000.0, -20.0, 0.7, type, 1.0, v, false, 1, 1);
                b.design (1000.0, 3.0, 0.7, type, v, 0.0, false, 1, 1);
                EXPECT_LT (bounded (b), 1e32f);
            }
            for (int type = 0; type <= 5; ++type)
            {
                OnePoleSection o;
                o.setSampleRate (rate);
                o.design (type, v, 1.0, true, 0);
                EXPECT_LT (bounded (o), 1e6f);
                o.design (type, 1000.0, v, true, 4);
                EXPECT_LT (bounded (o), 1e32f);
            }
        }
}

TEST (SectionBanks, DesignsPerStage)
{
    const double dB[6] = { -6.0, 0.0, 6.0, 20.0, -0.0, 44.4 };
    float gains[6];
    dbToSignedGains (dB, gains);
    // The sign of the decibel value becomes the sign of the gain and its size sets the magnitude:
    // -6 gives -10^(6 / 20), about -1.995, and not 0.501. Both zeros, -0.0 included, give +1.
    EXPECT_NEAR (gains[0], -1.9952623, 1e-6);
    EXPECT_EQ (gains[1], 1.0f);
    EXPECT_NEAR (gains[2], 1.9952623, 1e-6);
    EXPECT_NEAR (gains[3], 10.0, 1e-5);
    EXPECT_EQ (gains[4], 1.0f);
    EXPECT_NEAR (gains[5], std::pow (10.0, 44.4 / 20.0), 1e-3);

    FirstOrderSection bank[6];
    for (auto& s : bank)
        s.setSampleRate (48000.0);
    const double types[6] = { 1.0, 2.9, 3.0, 4.0, 0.5, 99.0 };
    const double hz[6] = { 100.0, 200.0, 300.0, 400.0, 500.0, 600.0 };
    const double shelf[6] = { 0.0, -200.0, 6.0, 0.0, 0.0, 0.0 };
    // Stage i is built from entry i of the three arrays, with the shelf level in decibels. The
    // expected sections show the fixed settings: gain 1, not inverted, quantised with shift 0.
    designFirstOrderBank (bank, types, hz, shelf);
    FirstOrderSection expected;
    expected.setSampleRate (48000.0);
    expected.design (2, 200.0, 0.0, 1.0, false, true, 0); // 2.9 truncates; -200 dB is a full cut
    EXPECT_EQ (bank[1].getCoefficients().b0, expected.getCoefficients().b0);
    EXPECT_EQ (bank[1].getCoefficients().b1, expected.getCoefficients().b1);
    // 6 dB converts as 10^(6 / 20) = 10^0.3, about 1.995, a plain amplitude ratio.
    expected.design (3, 300.0, std::pow (10.0, 0.3), 1.0, false, true, 0);
    EXPECT_EQ (bank[2].getCoefficients().b0, expected.getCoefficients().b0);
    EXPECT_EQ (bank[3].getCoefficients().b0, 1.0f);
    expected.design (0, 500.0, 1.0, 1.0, false, true, 0);
    EXPECT_EQ (bank[4].getCoefficients().a1, expected.getCoefficients().a1);
    // Type 99 is unknown to the first-order design, so that stage is silent.
    EXPECT_EQ (bank[5].getCoefficients().b0, 0.0f);

    OnePoleSection poles[6];
    for (auto& s : poles)
        s.setSampleRate (176400.0);
    const double kHz[6] = { 0.0, 5.0, 50.0, 88.2, 100.0, 12.5 };
    // The corners are in kHz. At this rate 88.2 is exactly half the rate and 100 is above it, so
    // both of those stages drop their pole and pass the signal.
    designOnePoleBank (poles, kHz);
    EXPECT_EQ (poles[0].getCoefficients().a1, 0.0f); // 0 kHz leaves the stage open
    EXPECT_NEAR (poles[1].getCoefficients().a1, -std::exp (-2.0 * pi * 5000.0 / 176400.0), 2e-7);
    EXPECT_EQ (poles[3].getCoefficients().a1, 0.0f);
    EXPECT_EQ (poles[4].getCoefficients().b0, 1.0f);

    FeedbackTableShaper fb[6];
    for (auto& s : fb)
        s.onePole.setSampleRate (176400.0);
    designFeedbackShapers (fb, kHz, gains);
    EXPECT_NEAR (fb[1].onePole.getCoefficients().b0, (1.0 - std::exp (-2.0 * pi * 5000.0 / 176400.0)) * 1.0, 1e-7);
    // The gain scales b0 after the 1 - e factor: at 50 kHz e is about 0.168, so b0 is 0.832 *
    // 1.995, about 1.66.
    EXPECT_NEAR (fb[2].onePole.getCoefficients().b0, (1.0 - std::exp (-2.0 * pi * 50000.0 / 176400.0)) * gains[2],
                 1e-6);
    // At 0 kHz the pole drops out and the signed gain alone remains, so b0 is negative here.
    EXPECT_EQ (fb[0].onePole.getCoefficients().b0, gains[0]); // not quantised
}

TEST (StageShapers, TablesFromStoredCurves)
{
    // Comparing pointers shows that unknown kinds share the table object of kind 3 and do not get
    // a copy.
    EXPECT_EQ (selectWaveShaper (2), selectWaveShaper (3));
    EXPECT_EQ (selectWaveShaper (-7), selectWaveShaper (3));
    EXPECT_NE (selectWaveShaper (1), selectWaveShaper (3));
    EXPECT_NE (selectWaveShaper (5), selectWaveShaper (6));
    const float* kind1 = selectWaveShaper (1)->getTable();
    EXPECT_NEAR (kind1[0], -0.9993, 1e-4);
    // Over -4 to 4 an input of 0 lies at 4 * 4096 / 8 = 2048, one place past the centre of indices
    // 0 to 4095.
    EXPECT_EQ (kind1[2048], 0.0f);
    EXPECT_NEAR (kind1[4095], 0.9993, 1e-4);
    for (int kind : { 1, 3, 5, 6 })
    {
        const float* t = selectWaveShaper (kind)->getTable();
        // Non-decreasing tables matter to the mirrored stage further down, whose check relies on
        // the curve rising.
        for (int j = 1; j < waveShaperTableSize; ++j)
            ASSERT_LE (t[j - 1], t[j]) << kind;
    }

    // Every point (4096) or every second (2048), lowered by the value at 0.
    for (int n : { 4096, 2048 })
    {
        SCOPED_TRACE (n);
        std::vector<float> table (static_cast<size_t> (n));
        TableShaper s;
        const StageShaperSpec spec { n, selectWaveShaper (1), -4.0, 4.0 };
        // The points are written into the caller's array and the shaper reads them from there, so
        // that array must outlive the shaper.
        setShaperFromCurve (s, table.data(), 0.5, spec);
        const int step = 4096 / n;
        // The first point gives back the amount subtracted from the whole table; the loop then
        // checks that the same amount restores every other point.
        const float offset = kind1[0] - table[0];
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR (table[static_cast<size_t> (j)] + offset, kind1[j * step], 1e-6) << j;
        EXPECT_NEAR (s.evaluate (0.0f), 0.0f, 1e-6);
        // The offset of 0.5 is subtracted from both ends of the range. Input 0 then sits 4.5 / 8
        // of the way along, at index 2304 of 4096, away from the zero of the curve.
        EXPECT_EQ (s.getInputLow(), -4.5f);
        EXPECT_EQ (s.getInputHigh(), 3.5f);
        EXPECT_EQ (s.getLastIndex(), n - 1);
        // The subtracted value is the curve read at input 0 of the moved range.
        TableShaper raw;
        std::vector<float> copy (static_cast<size_t> (n));
        for (int j = 0; j < n; ++j)
            copy[static_cast<size_t> (j)] = kind1[j * step];
        raw.set (copy.data(), n, -4.5f, 3.5f, 1);
        EXPECT_FLOAT_EQ (offset, raw.evaluate (0.0f));
    }

    // Present stages get their table in both shapers; absent ones are left.
    std::vector<float> store (4096 * 6);
    float* tables[6];
    for (int i = 0; i < 6; ++i)
        tables[i] = store.data() + 4096 * i;
    TableShaper shapers[6];
    FeedbackTableShaper feedback[6];
    const double offsets[6] = { 0.0, 0.25, 0.0, 0.0, 0.0, 0.0 };
    // A stage counts as absent when its point count is 0, even if it names a curve, as the fourth
    // entry does.
    const StageShaperSpec specs[6] = { { 2048, selectWaveShaper (3), -4.0, 4.0 },
                                       { 4096, selectWaveShaper (5), 2.0, -2.0 }, // mirrored
                                       {},
                                       { 0, selectWaveShaper (1), 0.0, 1.0 },
                                       {},
                                       {} };
    setStageShapers (shapers, feedback, tables, offsets, specs);
    for (int i = 0; i < 2; ++i)
    {
        // Both shapers point at the same storage, so a change to the table reaches the plain and
        // the feedback stage together.
        EXPECT_EQ (feedback[i].shaper.getTable(), tables[i]);
        EXPECT_EQ (feedback[i].shaper.getInputLow(), shapers[i].getInputLow());
        EXPECT_EQ (feedback[i].shaper.getInputHigh(), shapers[i].getInputHigh());
        EXPECT_NEAR (shapers[i].evaluate (0.0f), 0.0f, 1e-6);
    }
    // 2.0 - 0.25: the offset is subtracted from the low end even when the range runs downwards.
    EXPECT_EQ (shapers[1].getInputLow(), 1.75f);
    EXPECT_GT (shapers[1].evaluate (-1.0f), shapers[1].evaluate (1.0f)); // read mirrored
    for (int i = 2; i < 6; ++i)
    {
        EXPECT_EQ (shapers[i].getTable(), nullptr);
        EXPECT_EQ (feedback[i].shaper.getTable(), nullptr);
    }
}

TEST (FeedbackTableShaper, FeedsBackWithTheStoredSign)
{
    // A straight-line table makes the stage the recursion itself.
    const float line[3] = { -4.0f, 0.0f, 4.0f };
    FeedbackTableShaper s;
    // Index 0 is input -4, so input 0 reads index 1 and input 4 reads (4 + 4) / 4 = 2. Between -4
    // and 4 the table returns its input unchanged.
    s.shaper.set (line, 3, -4.0f, 8.0f, 1); // n / range = 1/4: input 4 reads 4
    s.onePole.setCoefficients (0.5f, 0.25f); // a1 = 0.5, b0 = 0.25
    float held = 0.0f;
    for (float x : { 1.0f, 0.0f, -2.0f, 3.0f })
    {
        // The stored a1 is added, not subtracted. The outputs run 0.25, 0.125, -0.4375 and
        // 0.53125, well inside the straight part of the table, so its ends do not come into play.
        held = 0.25f * x + 0.5f * held;
        EXPECT_FLOAT_EQ (s.processSample (x), held);
    }
    s.clearState();
    EXPECT_EQ (s.held, 0.0f);
}
} // namespace
} // namespace ampsim_sections_test_tests
