/*
 * Tests genfilter, which designs two filters from one group of settings: a biquad (nb0 to nb2,
 * na1, na2) and a first-order section (gain, zero, pole). Settings arrive through setters, a spec
 * string or direct field writes, and calculateCoefficients turns them into both coefficient
 * groups. processSample runs the biquad, while processSampleFirstOrder runs from ramped copies of
 * the first-order coefficients, so a test calls startCoefficientRamp after a design and before
 * using that section. Responses are compared with analog prototypes or closed forms, and the
 * remaining tests cover clamping, stability, parsing, ramps and separate channels. Type lookup and
 * the opto threshold curve are checked too.
 */
#include "circuits/framework/genfilter.h"

#include "circuits/framework/dbgain.h"
#include "circuits/framework/optothreshold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace genfilter_tests
{
namespace
{

namespace
{
using cd = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;

// Evaluates the biquad on the unit circle from its coefficients alone, without running samples.
// The feedback terms na1 and na2 enter the denominator with a plus sign.
template <typename T>
cd biquadResponse(const genfilter<T>& f, double omega)
{
    const cd z1 = std::polar(1.0, -omega);
    const cd z2 = z1 * z1;
    return (double(f.nb0) + double(f.nb1) * z1 + double(f.nb2) * z2) / (1.0 + double(f.na1) * z1 + double(f.na2) * z2);
}

template <typename T>
cd firstOrderResponse(const genfilter<T>& f, double omega)
{
    const cd z1 = std::polar(1.0, -omega);
    // Sign and scale differ from the biquad: the pole is subtracted, and zero is a feed-forward
    // coefficient that already includes the gain, not a position in the z-plane.
    return (double(f.gain) + double(f.zero) * z1) / (1.0 - double(f.pole) * z1);
}

// The analog prototypes of the biquad designs, evaluated at the prewarped
// frequency s = j tan(omega/2) / tan(w0/2) of the bilinear transform.
cd analogBiquad(const std::string& code, double omega, double w0, double Q, double gainDb, double slopeBeta)
{
    // At omega = w0 the ratio is 1 and s = j, so each prototype has its corner or centre exactly
    // at the design frequency.
    const cd s(0.0, std::tan(omega / 2.0) / std::tan(w0 / 2.0));
    // A is the square root of the linear gain, so a shelf reaches A * A. At 12 dB, A is 1.995 and
    // the shelf gain 3.98. This scale is 20 dB per decade, unlike the 8.656 curve used for the
    // post gain.
    const double A = std::pow(10.0, gainDb / 40.0);
    const cd one(1.0, 0.0);
    if (code == "lp" || code == "lpm")
        return one / (s * s + s / Q + one);
    if (code == "hp" || code == "hpm")
        return s * s / (s * s + s / Q + one);
    if (code == "bp")
        return (s / Q) / (s * s + s / Q + one);
    if (code == "n")
        return (s * s + one) / (s * s + s / Q + one);
    if (code == "eq")
        return (s * s + s * (A / Q) + one) / (s * s + s / (A * Q) + one);
    if (code == "ls")
    {
        // Only "ls" reads the setting as a Q. The types "lsm", "hs" and "hsm" read it as a slope
        // through slopeBeta, so "hs" shares the final return with "hsm".
        const double k = std::sqrt(A) / Q;
        return A * (s * s + k * s + A) / (A * s * s + k * s + one);
    }
    if (code == "lsm")
        return A * (s * s + slopeBeta * s + A) / (A * s * s + slopeBeta * s + one);
    // hs, hsm
    return A * (A * s * s + slopeBeta * s + one) / (s * s + slopeBeta * s + A);
}

double slopeBeta(double gainDb, double slope)
{
    const double A = std::pow(10.0, gainDb / 40.0);
    // The root needs a slope that is not too steep for the gain. At 12 dB and slope 0.8 the
    // argument is 6.23 - 0.99 = 5.24, but at 40 dB and slope 8 it is 12.6 - 81, which gives NaN.
    // Table entries compared with this helper must stay in range.
    return std::sqrt((A * A + 1.0) / slope - (A - 1.0) * (A - 1.0));
}

// Writes the fields directly instead of using a setter, because the setters reset the post gain
// and have no argument for it. Nothing takes effect until calculateCoefficients runs.
template <typename T>
void design(genfilter<T>& f, const std::string& code, double fs, double freq, double gainDb, double q, double postDb)
{
    f.type = code.c_str();
    f.sampleRate = fs;
    f.frequency = freq;
    f.gainDB = gainDb;
    f.q = q;
    f.postGainDB = postDb;
    f.calculateCoefficients();
}

template <typename T>
bool biquadStable(const genfilter<T>& f)
{
    // Both poles lie inside the unit circle exactly when |a2| < 1 and |a1| < 1 + a2. For a2 =
    // 0.81, a1 = -1.8 passes with a double pole at 0.9, while a1 = -1.9 fails with a pole near
    // 1.25.
    const double a1 = double(f.na1), a2 = double(f.na2);
    return std::isfinite(a1) && std::isfinite(a2) && std::abs(a2) < 1.0 && std::abs(a1) < 1.0 + a2;
}

// For the shelf types other than "ls", q holds the slope.
struct BiquadCase
{
    const char* code;
    double freq, gainDb, q, postDb;
};

// Shared by the prototype comparison and the float/double comparison. Frequencies must stay below
// 24000, since both tests design at 48 kHz and the prewarping has no meaning from there on.
const BiquadCase kBiquadCases[] = {
    {"lp", 1000.0, 0.0, 0.7, 0.0},    {"lp", 12000.0, 0.0, 3.0, -6.0},  {"lpm", 80.0, 0.0, 0.5, 3.0},
    {"hp", 100.0, 0.0, 0.7, 0.0},     {"hp", 9000.0, 0.0, 1.5, 2.0},    {"hpm", 3000.0, 0.0, 0.9, 0.0},
    {"bp", 700.0, 0.0, 2.0, 0.0},     {"bp", 15000.0, 0.0, 0.3, -3.0},  {"n", 50.0, 0.0, 5.0, 0.0},
    {"n", 6000.0, 0.0, 0.8, 1.0},     {"eq", 400.0, 9.0, 1.2, 0.0},     {"eq", 8000.0, -12.0, 0.4, -2.0},
    {"ls", 200.0, 6.0, 0.7, 0.0},     {"ls", 2500.0, -9.0, 1.1, 4.0},   {"lsm", 150.0, 12.0, 0.8, 0.0},
    {"lsm", 5000.0, -15.0, 1.0, 0.0}, {"hs", 4000.0, 6.0, 0.7, 0.0},    {"hs", 900.0, -10.0, 0.9, -1.0},
    {"hsm", 11000.0, 18.0, 0.6, 0.0}, {"hsm", 300.0, -4.0, 1.0, 2.0},
};
} // namespace

TEST(GenfilterTypes, CodesAndDisplayNamesMapToCodes)
{
    // Has to be an ASSERT: the loop below indexes the table with this count.
    ASSERT_EQ(qv::kGenfilterTypeCount, 13);
    const char* codes[] = {"eq", "ls", "hs", "lp", "hp", "n", "bp", "none", "lsm", "hsm", "lpm", "hpm", "hsm3"};
    const char* names[] = {"Equalizer",    "Low Shelf",     "High Shelf",   "Low Pass",     "High Pass",
                           "Notch",        "Band Pass",     "None",         "Low Shelf v2", "High Shelf v2",
                           "Low Pass v2",  "High Pass v2",  "High Shelf v3"};
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_STREQ(qv::kGenfilterTypes[i].code, codes[i]);
        EXPECT_EQ(lookupTypeCode(codes[i]), juce::String(codes[i]));
        EXPECT_EQ(lookupTypeCode(names[i]), juce::String(codes[i]));
    }
    // Lookup is case-sensitive, and a miss returns a message quoting the input, not an empty
    // string. A caller has to tell that text apart from a code.
    EXPECT_EQ(lookupTypeCode("EQ"), juce::String("Unknown filter type \"EQ\""));
    EXPECT_EQ(lookupTypeCode("low pass"), juce::String("Unknown filter type \"low pass\""));
    EXPECT_EQ(lookupTypeCode(""), juce::String("Unknown filter type \"\""));
}

TEST(Genfilter, ConstructionLeavesTheFilterUnset)
{
    genfilter<float> f;
    EXPECT_EQ(f.type, juce::String("none"));
    EXPECT_FALSE(f.ready);
    EXPECT_EQ(f.sampleRate, -1.0);
    EXPECT_EQ(f.frequency, 1000.0);
    // This is 0.7f widened to double, so an exact comparison with 0.7 would fail.
    EXPECT_EQ(f.q, 0.699999988079071);
    EXPECT_EQ(f.q2, 0.699999988079071);
    EXPECT_EQ(f.gainDB, 0.0);
    EXPECT_EQ(f.postGainDB, 0.0);
    EXPECT_EQ(f.rampRemaining, 0);

    f.type = "lp";
    f.nb0 = 0.25f;
    f.calculateCoefficients(); // rate -1: nothing happens
    EXPECT_FALSE(f.ready);
    // The marker 0.25 survives, which shows that the call returns before it writes any
    // coefficient.
    EXPECT_EQ(f.nb0, 0.25f);
    f.sampleRate = std::nan("");
    f.calculateCoefficients();
    EXPECT_FALSE(f.ready);
}

// Every biquad design is the bilinear transform of its analog prototype, so its
// digital response must equal the prototype at the prewarped frequency, in
// magnitude and phase, scaled by the post gain exp(P/8.656).
TEST(Genfilter, BiquadsMatchTheirAnalogPrototypes)
{
    const double fs = 48000.0;
    for (const auto& c : kBiquadCases)
    {
        SCOPED_TRACE(std::string(c.code) + " at " + std::to_string(c.freq));
        genfilter<double> d;
        genfilter<float> f;
        design(d, c.code, fs, c.freq, c.gainDb, c.q, c.postDb);
        design(f, c.code, fs, c.freq, c.gainDb, c.q, c.postDb);
        ASSERT_TRUE(d.ready);
        ASSERT_TRUE(f.ready);
        const double w0 = 2.0 * kPi * c.freq / fs;
        const double post = std::exp(c.postDb / 8.656);
        for (double frac : {0.013, 0.08, 0.21, 0.37, 0.5, 0.71, 0.93})
        {
            const double omega = frac * kPi;
            const cd expected = post * analogBiquad(c.code, omega, w0, c.q, c.gainDb, slopeBeta(c.gainDb, c.q));
            const cd gotD = biquadResponse(d, omega);
            const cd gotF = biquadResponse(f, omega);
            // The tolerance is relative for responses above 1 and absolute below, so a notch or a
            // deep stop band does not demand impossible relative accuracy.
            EXPECT_NEAR(std::abs(gotD), std::abs(expected), 1e-9 * std::max(1.0, std::abs(expected))) << frac;
            // Near a null the phase has no useful value. Elsewhere the angle of the quotient is
            // used, because subtracting two angles could jump by 2 pi.
            if (std::abs(expected) > 1e-6)
            {
                EXPECT_NEAR(std::arg(gotD / expected), 0.0, 1e-8) << frac;
            }
            // Single-precision coefficients: close, not exact.
            EXPECT_NEAR(std::abs(gotF), std::abs(expected), 2e-3 * std::max(1.0, std::abs(expected))) << frac;
        }
    }
}

TEST(Genfilter, FirstOrderSectionsMatchTheirClosedForms)
{
    const double fs = 44100.0;
    struct Case
    {
        const char* code;
        double freq, gainDb, postDb;
    };
    const Case cases[] = {{"lp", 1000.0, 0.0, 0.0},   {"lpm", 300.0, 0.0, -4.0}, {"hp", 2000.0, 0.0, 0.0},
                          {"hpm", 90.0, 0.0, 3.0},    {"ls", 250.0, 6.0, 0.0},   {"ls", 250.0, -6.0, 2.0},
                          {"lsm", 400.0, 9.0, 0.0},   {"lsm", 400.0, -12.0, 0.0}, {"hs", 3000.0, 8.0, 0.0},
                          {"hs", 3000.0, -8.0, -2.0}, {"hsm", 1500.0, 10.0, 0.0}, {"hsm", 1500.0, -5.0, 1.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + " " + std::to_string(c.gainDb));
        genfilter<double> f;
        design(f, c.code, fs, c.freq, c.gainDb, 0.7, c.postDb);
        const std::string code = c.code;
        const double post = qv::dbToGain(c.postDb);
        // The first-order section takes its shelf gain from the 8.656 curve, so 6 dB is 2.00002
        // here, against 1.9953 on the biquad's scale.
        const double lin = qv::dbToGain(c.gainDb);

        cd pole, zeroLoc;
        double dcGain;
        if (code == "lp" || code == "lpm")
        {
            // pole exp(-w), zero at -0.12, DC gain = post
            pole = std::exp(-2.0 * kPi * c.freq / fs);
            zeroLoc = -0.12;
            dcGain = post;
        }
        else if (code == "hp" || code == "hpm")
        {
            // pole exp(-w), zero at DC, gain at Nyquist = post
            pole = std::exp(-2.0 * kPi * c.freq / fs);
            zeroLoc = 1.0;
            dcGain = 0.0;
        }
        else
        {
            double fz, fp;
            if (code == "ls")
            {
                // One corner stays at the set frequency and the other moves up. At 250 Hz, +6 dB
                // gives a zero at 500 Hz and a pole at 250 Hz, while -6 dB swaps them.
                fz = c.gainDb >= 0 ? c.freq * lin : c.freq;
                fp = c.gainDb >= 0 ? c.freq : c.freq / lin;
            }
            else if (code == "hs")
            {
                // The high shelf moves a corner down instead: 3000 Hz at +8 dB puts the zero near
                // 1190 Hz, and at -8 dB the pole goes there.
                fz = c.gainDb >= 0 ? c.freq / lin : c.freq;
                fp = c.gainDb >= 0 ? c.freq : c.freq * lin;
            }
            else if (code == "lsm")
            {
                // The v2 shelves spread both corners evenly around the set frequency, so boost and
                // cut need no separate branch. At 400 Hz and +9 dB the zero is near 673 Hz and the
                // pole near 238 Hz.
                fz = c.freq * std::sqrt(lin);
                fp = c.freq / std::sqrt(lin);
            }
            else
            {
                fz = c.freq / std::sqrt(lin);
                fp = c.freq * std::sqrt(lin);
            }
            // The shelves use 6.283, not 2 pi. The full constant would move a 3000 Hz pole by
            // about 8e-6, far beyond the 1e-7 tolerance below.
            pole = std::exp(-6.283 * fp / fs);
            zeroLoc = std::exp(-6.283 * fz / fs);
            // low shelves: the shelf gain at DC; high shelves: unity at DC
            dcGain = (code == "ls" || code == "lsm") ? lin * post : post;
        }

        EXPECT_NEAR(double(f.pole), pole.real(), 1e-7);
        for (double omega : {0.0, 0.01, 0.1, 0.5, 1.3, 2.4, kPi})
        {
            const cd z1 = std::polar(1.0, -omega);
            cd shape = (1.0 - zeroLoc * z1) / (1.0 - pole * z1);
            double scale;
            // A high-pass has its zero at DC, so its scale cannot be taken there. It is fixed at
            // Nyquist instead, where z1 = -1.
            if (code == "hp" || code == "hpm")
                scale = post / std::abs((1.0 - zeroLoc * -1.0) / (1.0 - pole * -1.0));
            else
                scale = dcGain / std::abs((1.0 - zeroLoc) / (1.0 - pole));
            const cd expected = scale * shape;
            const cd got = firstOrderResponse(f, omega);
            // The complex difference is measured, so a phase error fails as well as a magnitude
            // error.
            EXPECT_NEAR(std::abs(got - expected), 0.0, 1e-6 * std::max(1.0, std::abs(expected))) << omega;
        }
    }
}

TEST(Genfilter, LowPassFirstOrderAtOneKilohertz)
{
    genfilter<double> d;
    d.setLowPass(48000.0, 1000.0, 0.7);
    const double p = std::exp(-2.0 * kPi / 48.0);
    EXPECT_NEAR(d.pole, p, 1e-15);
    // With p = 0.8773 the gain is 0.1227 / 1.12 = 0.10955 and the zero term 0.01315. Together they
    // equal 1 - p, which makes the DC gain 1.
    EXPECT_NEAR(d.gain, (1.0 - p) / 1.12, 1e-9);
    EXPECT_NEAR(d.zero, 0.12 * d.gain, 1e-9);
    EXPECT_NEAR((d.gain + d.zero) / (1.0 - d.pole), 1.0, 1e-8);

    genfilter<float> f;
    f.setLowPass(48000.0, 1000.0, 0.7);
    EXPECT_EQ(f.pole, float(p));
    EXPECT_EQ(f.zero, 0.12f * f.gain);
    EXPECT_NEAR((f.gain + f.zero) / (1.0f - f.pole), 1.0f, 1e-5f);
}

TEST(Genfilter, PostGainAndMuting)
{
    for (const char* code : {"eq", "ls", "lsm", "hs", "hsm", "lp", "lpm", "hp", "hpm", "n", "bp"})
    {
        SCOPED_TRACE(code);
        genfilter<double> unity, boosted, muted;
        design(unity, code, 48000.0, 1000.0, 6.0, 0.7, 0.0);
        design(boosted, code, 48000.0, 1000.0, 6.0, 0.7, 5.0);
        design(muted, code, 48000.0, 1000.0, 6.0, 0.7, -999.0);
        const double factor = std::exp(5.0 / 8.656);
        // Post gain scales the three feed-forward terms only. The feedback terms must not change,
        // or the gain would also shift the poles.
        EXPECT_NEAR(boosted.nb0, unity.nb0 * factor, 1e-12);
        EXPECT_NEAR(boosted.nb1, unity.nb1 * factor, 1e-12);
        EXPECT_NEAR(boosted.nb2, unity.nb2 * factor, 1e-12);
        EXPECT_EQ(boosted.na1, unity.na1);
        EXPECT_EQ(muted.nb0, 0.0);
        EXPECT_EQ(muted.nb1, 0.0);
        EXPECT_EQ(muted.nb2, 0.0);
        double out = 0.0;
        // Summing absolute values means outputs of opposite sign cannot cancel and hide a leak.
        for (int i = 0; i < 64; ++i)
            out += std::abs(muted.processSample(i % 7 == 0 ? 1.0 : -0.3, 0));
        EXPECT_EQ(out, 0.0);
    }

    // -998 still plays, below that is silence
    genfilter<double> edge;
    // The filter must be double here: the post gain at -998 dB is about 8.5e-51, which would
    // underflow to 0 in float.
    design(edge, "lp", 48000.0, 1000.0, 0.0, 0.7, -998.0);
    EXPECT_GT(edge.nb0, 0.0);
    design(edge, "lp", 48000.0, 1000.0, 0.0, 0.7, -998.5);
    EXPECT_EQ(edge.nb0, 0.0);

    // "none" passes the input whatever its post gain
    genfilter<float> none;
    design(none, "none", 48000.0, 1000.0, 0.0, 0.7, -999.0);
    EXPECT_EQ(none.processSample(0.5f, 0), 0.5f);
    design(none, "None", 48000.0, 1000.0, 0.0, 0.7, 12.0);
    EXPECT_EQ(none.processSample(-0.25f, 1), -0.25f);
    EXPECT_EQ(none.gain, 1.0f);
    EXPECT_EQ(none.pole, 0.0f);
}

TEST(Genfilter, SettingsAreClampedForTheBiquad)
{
    genfilter<double> f;
    // Q 0.001: alpha from 0.01, beta from the stored 0.001
    design(f, "lsm", 48000.0, 1000.0, 0.0, 0.001, 0.0);
    // Two limits apply to one setting: alpha uses Q raised to 0.01 and comes to 6.53, while beta
    // uses the stored 0.001 and comes to 44.7.
    EXPECT_NEAR(f.alpha, 0.5 / 0.01 * std::sin(2 * kPi * 1000.0 / 48000.0), 1e-12);
    EXPECT_NEAR(f.beta, std::sqrt(2.0 / 0.001), 1e-9);

    // gain 100 dB: the biquad uses 64 dB, the first-order shelf 100 dB
    design(f, "ls", 48000.0, 100.0, 100.0, 0.7, 0.0);
    EXPECT_NEAR(f.A, std::pow(10.0, 64.0 / 40.0), 1e-9);
    // The first-order shelf skips the 64 dB limit, so its DC gain is about 104000, while the
    // biquad's A stops at 39.8.
    EXPECT_NEAR((f.gain + f.zero) / (1.0 - f.pole), std::exp(100.0 / 8.656), 1e-3 * std::exp(100.0 / 8.656));

    // frequency 0 designs at 0.1 Hz, 2 MHz at 1 MHz (rate high enough to allow it)
    design(f, "lp", 48000.0, 0.0, 0.0, 0.7, 0.0);
    EXPECT_NEAR(f.w, 0.1 * 2 * kPi / 48000.0, 1e-18);
    design(f, "lp", 4.0e6, 2.0e6, 0.0, 0.7, 0.0);
    EXPECT_NEAR(f.w, 1.0e6 * 2 * kPi / 4.0e6, 1e-12);

    // NaN settings take their lower limits
    design(f, "eq", 48000.0, std::nan(""), std::nan(""), std::nan(""), 0.0);
    EXPECT_NEAR(f.w, 0.1 * 2 * kPi / 48000.0, 1e-18);
    EXPECT_NEAR(f.A, std::pow(10.0, -64.0 / 40.0), 1e-12);
    EXPECT_TRUE(biquadStable(f));
}

TEST(Genfilter, UnknownTypesKeepThePreviousBiquad)
{
    for (const char* code : {"EQ", "hsm3", "High Shelf v3", "bogus"})
    {
        SCOPED_TRACE(code);
        genfilter<float> f;
        f.setLowPass(48000.0, 2000.0, 0.7);
        // After an unknown type the two sections disagree: the biquad keeps the 2 kHz low-pass,
        // while the first-order section becomes a pass-through. The codes "hsm3" and "High Shelf
        // v3" are in the lookup table, yet behave like unknown names here.
        const float nb0 = f.nb0, na1 = f.na1, na2 = f.na2;
        f.type = code;
        f.frequency = 9000.0;
        f.calculateCoefficients();
        EXPECT_EQ(f.nb0, nb0);
        EXPECT_EQ(f.na1, na1);
        EXPECT_EQ(f.na2, na2);
        EXPECT_EQ(f.pole, 0.0f);
        EXPECT_EQ(f.gain, 1.0f);
        EXPECT_EQ(f.zero, 0.0f);
        EXPECT_NEAR(f.w, 9000.0 * 2 * kPi / 48000.0, 1e-12); // cached values are updated
    }
}

// Frequencies at or above fs/2, shelf frequencies at or below 0 and slopes that
// are not positive (or too steep for the gain) still give stable filters. The
// ones far below 1 Hz ring for a long time in single precision: they must stay
// bounded; the others must also die away.
TEST(Genfilter, DegenerateSettingsStayStable)
{
    struct Case
    {
        const char* code;
        double freq, gainDb, q;
        bool decays;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"lp", 24000.0, 0.0, 0.7, true},   {"lp", 30000.0, 0.0, 5.0, true},   {"hp", 24000.0, 0.0, 0.7, true},
        {"bp", 47000.0, 0.0, 2.0, true},   {"n", 24000.0, 0.0, 1.0, true},    {"eq", 26000.0, 12.0, 4.0, true},
        {"eq", 600000.0, -9.0, 1, true},   {"ls", 24000.0, 6.0, 0.7, true},   {"hs", 40000.0, 12.0, 0.7, true},
        {"hsm", 24000.0, -6.0, 1.0, true}, {"lsm", 500.0, 9.0, 0.0, true},    {"hs", 500.0, 9.0, -1.0, true},
        {"hsm", 500.0, 30.0, 2.0, true},   {"lsm", 500.0, 40.0, 8.0, true},   {"hs", 500.0, -30.0, 1e9, true},
        {"lsm", 500.0, 6.0, inf, true},    {"ls", 0.0, 6.0, 0.7, false},      {"ls", -100.0, -6.0, 0.7, false},
        {"lsm", 0.0, 9.0, 0.7, false},     {"hs", -5.0, 8.0, 0.7, false},     {"hsm", 0.0, -8.0, 0.7, false},
        {"lp", 0.0, 0.0, 0.7, false},      {"hp", 0.5, 0.0, 0.7, false},      {"eq", 1.0, 12.0, 10.0, false},
    };
    // One seeded generator runs through the whole table, so adding or moving a case changes the
    // noise that later cases receive.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.code) + " f=" + std::to_string(c.freq) + " q=" + std::to_string(c.q));
        genfilter<float> f;
        design(f, c.code, 48000.0, c.freq, c.gainDb, c.q, 0.0);
        ASSERT_TRUE(f.ready);
        EXPECT_TRUE(biquadStable(f)) << f.na1 << " " << f.na2;
        EXPECT_TRUE(std::isfinite(f.pole) && std::isfinite(f.gain) && std::isfinite(f.zero));
        // The bound is strict because a pole that rounds to 1.0f would turn the section into an
        // integrator that never settles.
        EXPECT_LT(std::abs(f.pole), 1.0f);
        // Duration 0 copies the new design into the ramp's current values, which the first-order
        // section reads.
        f.startCoefficientRamp(0.0);
        float peak = 0.0f, tail = 0.0f;
        const int length = 240000;
        for (int i = 0; i < length; ++i)
        {
            const float x = i < 2000 ? noise(rng) : 0.0f;
            const float y = f.processSample(x, 0);
            // The first-order section runs on channel 1, so it does not share a history with the
            // biquad on channel 0.
            const float y1 = f.processSampleFirstOrder(x, 1);
            ASSERT_TRUE(std::isfinite(y) && std::isfinite(y1)) << i;
            peak = std::max(peak, std::abs(y));
            // Noise lasts 2000 samples and the run five seconds, so the last samples show what
            // still rings after a long silence.
            if (i > length - 2000)
                tail = std::max(tail, std::abs(y) + std::abs(y1));
        }
        EXPECT_LT(peak, 1e4f);
        if (c.decays)
        {
            EXPECT_LT(tail, 1e-3f);
        }
    }
}

TEST(Genfilter, DenormalGuardIsNotFoldedAway)
{
    genfilter<float> f;
    f.setNone();
    // The guard adds and subtracts 0.1. Floats near 0.1 are 7.45e-9 apart, so an input below half
    // of that, about 3.7e-9, is rounded away. In double the same limit is near 6.9e-18, hence the
    // 1e-18 input further down.
    EXPECT_EQ(f.processSample(1e-9f, 0), 0.0f);
    EXPECT_EQ(f.processSample(-3e-9f, 0), 0.0f);
    // Values that survive: exactly (x + 0.1f) - 0.1f
    for (float x : {1e-5f, 0.3f, -0.7f, 12.5f})
    {
        // The volatile variable forces the rounded sum to be stored, so the expected value cannot
        // itself be simplified back to x.
        volatile float sum = x + 0.1f;
        const float expected = sum - 0.1f;
        EXPECT_EQ(f.processSample(x, 1), expected);
    }
    genfilter<double> d;
    d.setNone();
    EXPECT_EQ(d.processSample(1e-18, 0), 0.0);
    EXPECT_EQ(d.processSample(0.3, 0), (0.3 + 0.1) - 0.1);

    // A decaying low-pass never reaches subnormal numbers; what the guard's
    // rounding leaves ringing stays below -100 dB.
    genfilter<float> lp;
    lp.setLowPass(48000.0, 200.0, 0.9);
    lp.startCoefficientRamp(0.0);
    float y = lp.processSample(1.0f, 0);
    float y1 = lp.processSampleFirstOrder(1.0f, 1);
    for (int i = 0; i < 200000; ++i)
    {
        y = lp.processSample(0.0f, 0);
        y1 = lp.processSampleFirstOrder(0.0f, 1);
        ASSERT_NE(std::fpclassify(y), FP_SUBNORMAL);
        ASSERT_NE(std::fpclassify(y1), FP_SUBNORMAL);
    }
    EXPECT_LT(std::abs(y), 1e-5f);
    EXPECT_LT(std::abs(y1), 1e-5f);
}

TEST(Genfilter, ChannelsKeepSeparateHistories)
{
    genfilter<double> shared, left, right;
    for (auto* f : {&shared, &left, &right})
        f->setEqualizer(44100.0, 800.0, 6.0, 1.4);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < 500; ++i)
    {
        const double a = noise(rng), b = noise(rng);
        EXPECT_EQ(shared.processSample(a, 0), left.processSample(a, 0));
        // The second stream uses channel 1 of the shared filter but channel 0 of its own, so
        // equality also shows that the channel number does not affect the result.
        EXPECT_EQ(shared.processSample(b, 1), right.processSample(b, 0));
    }
}

TEST(Genfilter, SettersStoreTheirValues)
{
    genfilter<float> f;
    f.setHighShelf(96000.0, 5000.0, -3.0, 1.2);
    EXPECT_EQ(f.type, juce::String("hs"));
    EXPECT_EQ(f.sampleRate, 96000.0);
    EXPECT_EQ(f.frequency, 5000.0);
    EXPECT_EQ(f.gainDB, -3.0);
    EXPECT_EQ(f.q, 1.2);
    EXPECT_EQ(f.q2, 1.2);
    EXPECT_EQ(f.postGainDB, 0.0);
    EXPECT_TRUE(f.ready);

    // Leaves a non-zero post gain behind, to prove that the next setter resets it along with the
    // gain of -3 dB from the shelf.
    f.postGainDB = 6.0;
    f.setLowPass(48000.0, 300.0, 0.5);
    EXPECT_EQ(f.type, juce::String("lp"));
    EXPECT_EQ(f.gainDB, 0.0);
    EXPECT_EQ(f.postGainDB, 0.0);

    f.setLowShelfV2(48000.0, 120.0, 4.0, 0.8);
    EXPECT_EQ(f.type, juce::String("lsm"));
    f.setLowShelf(48000.0, 120.0, 4.0, 0.8);
    EXPECT_EQ(f.type, juce::String("ls"));
    f.setEqualizer(48000.0, 120.0, 4.0, 0.8);
    EXPECT_EQ(f.type, juce::String("eq"));
    f.setHighPass(48000.0, 120.0, 0.8);
    EXPECT_EQ(f.type, juce::String("hp"));

    // The argument selects a post gain of -999 dB, but a "none" filter ignores post gain, so the
    // input still passes. The rate becomes 44100 without being asked for.
    f.setNone(true);
    EXPECT_EQ(f.type, juce::String("none"));
    EXPECT_EQ(f.sampleRate, 44100.0);
    EXPECT_EQ(f.frequency, 1000.0);
    EXPECT_EQ(f.q, 0.5);
    EXPECT_EQ(f.q2, 0.5);
    EXPECT_EQ(f.postGainDB, -999.0);
    EXPECT_EQ(f.processSample(0.5f, 0), 0.5f);
    f.setNone(false);
    EXPECT_EQ(f.postGainDB, 0.0);
}

TEST(Genfilter, SetFromSpecParsesTheFields)
{
    genfilter<double> d;
    d.q2 = 3.0;
    // The last argument multiplies only the db field, 2.5 * 2 = 5. Fields may come in any order.
    d.setFromSpec(48000.0, "db=2.5 q=1.7 f=120 t=ls", 2.0);
    EXPECT_EQ(d.sampleRate, 48000.0);
    EXPECT_EQ(d.gainDB, 5.0);
    EXPECT_EQ(d.q, 1.7);
    EXPECT_EQ(d.q2, 3.0); // only the first copy
    EXPECT_EQ(d.frequency, 120.0);
    EXPECT_EQ(d.type, juce::String("ls"));
    EXPECT_EQ(d.postGainDB, 0.0);
    EXPECT_TRUE(d.ready);

    d.setFromSpec(44100.0, " t=Low Pass", 1.0);
    EXPECT_EQ(d.type, juce::String("Low")); // the type ends at the first blank
    // Missing fields get defaults instead of keeping their last values.
    d.setFromSpec(44100.0, "t=hp", 1.0);
    EXPECT_EQ(d.gainDB, 0.0);
    EXPECT_EQ(d.q, 0.5);
    EXPECT_EQ(d.frequency, 1000.0);
    EXPECT_EQ(d.type, juce::String("hp"));

    d.setFromSpec(44100.0, "db=garbage q= f=x", 1.0);
    EXPECT_EQ(d.gainDB, 0.0);
    // A field that is present but not a number reads as 0, unlike a missing f, which gives 1000. A
    // missing t leaves the type empty.
    EXPECT_EQ(d.frequency, 0.0);
    EXPECT_EQ(d.type, juce::String(""));

    genfilter<float> f;
    f.setFromSpec(48000.0, "db=0.1 q=0.3 f=1234.5678 t=eq", 1.0);
    // In a float filter the parsed numbers pass through float before they reach the double fields,
    // so 0.1 arrives as about 0.1000000015.
    EXPECT_EQ(f.gainDB, double(0.1f));
    EXPECT_EQ(f.q, double(0.3f));
    EXPECT_EQ(f.frequency, double(1234.5678f));
}

TEST(Genfilter, PrepareAndSetType)
{
    genfilter<float> f;
    f.setLowPass(48000.0, 1000.0, 0.7);
    f.processSample(0.5f, 0);
    // The second argument fills the output histories and the third the input histories, on both
    // channels.
    f.prepare(48000.0, 0.25, -0.5);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(f.y1[ch], 0.25f);
        EXPECT_EQ(f.y2[ch], 0.25f);
        EXPECT_EQ(f.x1[ch], -0.5f);
        EXPECT_EQ(f.x2[ch], -0.5f);
    }
    // A new rate also redesigns the filter, as the updated w shows, with frequency and type
    // unchanged.
    f.prepare(96000.0, 0.0, 0.0);
    EXPECT_EQ(f.sampleRate, 96000.0);
    EXPECT_NEAR(f.w, 2 * kPi * 1000.0 / 96000.0, 1e-12);

    f.processSample(0.5f, 1);
    f.setType("lp"); // same type: histories stay
    EXPECT_EQ(f.x1[1], 0.5f);
    // A real change of type clears the histories, so that old state does not ring through the new
    // filter, and redesigns it at once.
    f.setType("hp");
    EXPECT_EQ(f.type, juce::String("hp"));
    EXPECT_EQ(f.x1[1], 0.0f);
    EXPECT_EQ(f.y1[1], 0.0f);
    EXPECT_NEAR(f.pole, std::exp(-2 * kPi * 1000.0 / 96000.0), 1e-6);
}

TEST(Genfilter, CoefficientRampMovesTheFirstOrderSection)
{
    genfilter<float> f;
    f.setLowPass(48000.0, 1000.0, 0.7);
    f.startCoefficientRamp(0.0); // jump
    EXPECT_EQ(f.rampCurrent[f.kRampPole], f.pole);
    EXPECT_EQ(f.rampCurrent[f.kRampNa2], f.na2);
    EXPECT_EQ(f.rampRemaining, 0);

    const float fromPole = f.pole, fromGain = f.gain;
    f.setLowPass(48000.0, 5000.0, 0.7);
    f.startCoefficientRamp(10.0); // 480 samples
    ASSERT_EQ(f.rampRemaining, 480);
    // The ramp is linear: the pole goes from 0.8773 to 0.5197 in 480 equal steps of about
    // -0.000745.
    EXPECT_NEAR(f.rampStep[f.kRampPole], (f.pole - fromPole) / 480.0f, 1e-9f);
    // Each processed sample advances the ramp by one step, so half the samples must land midway.
    // The tolerance allows for rounding that builds up over 240 additions.
    for (int i = 0; i < 240; ++i)
        f.processSampleFirstOrder(0.0f, 0);
    EXPECT_NEAR(f.rampCurrent[f.kRampPole], 0.5f * (fromPole + f.pole), 1e-5f);
    EXPECT_NEAR(f.rampCurrent[f.kRampGain], 0.5f * (fromGain + f.gain), 1e-5f);
    for (int i = 0; i < 240; ++i)
        f.processSampleFirstOrder(0.0f, 0);
    EXPECT_EQ(f.rampRemaining, 0);
    // Exact equality holds only because the last step lands on the target itself. A plain sum of
    // steps would miss it by rounding.
    EXPECT_EQ(f.rampCurrent[f.kRampPole], f.pole);
    EXPECT_EQ(f.rampCurrent[f.kRampGain], f.gain);
    EXPECT_EQ(f.rampCurrent[f.kRampZero], f.zero);

    // A constant input settles at the design's DC gain.
    float y = 0.0f;
    for (int i = 0; i < 2000; ++i)
        y = f.processSampleFirstOrder(1.0f, 1);
    EXPECT_NEAR(y, 1.0f, 1e-5f);

    // The length limit, negative and NaN times, no rate.
    f.startCoefficientRamp(1e9);
    // The cap of 480000 samples is ten seconds at this rate.
    EXPECT_EQ(f.rampRemaining, 480000);
    f.startCoefficientRamp(-5.0);
    EXPECT_EQ(f.rampRemaining, 0);
    f.startCoefficientRamp(0.02); // below two samples
    // 0.02 ms is 0.96 of a sample, yet one step remains.
    EXPECT_EQ(f.rampRemaining, 1);
    f.startCoefficientRamp(std::nan(""));
    EXPECT_EQ(f.rampRemaining, 0);
    genfilter<double> unset;
    unset.startCoefficientRamp(50.0);
    // Without a valid rate a time cannot become a sample count, so the ramp jumps straight to the
    // default gain of 1.
    EXPECT_EQ(unset.rampRemaining, 0);
    EXPECT_EQ(unset.rampCurrent[unset.kRampGain], 1.0);
}

TEST(Genfilter, FloatAndDoubleAgree)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (const auto& c : kBiquadCases)
    {
        SCOPED_TRACE(c.code);
        genfilter<float> f;
        genfilter<double> d;
        design(f, c.code, 48000.0, c.freq, c.gainDb, c.q, c.postDb);
        design(d, c.code, 48000.0, c.freq, c.gainDb, c.q, c.postDb);
        double err = 0.0, ref = 0.0;
        for (int i = 0; i < 4000; ++i)
        {
            const double x = noise(rng);
            const double yd = d.processSample(x, 0);
            const double yf = f.processSample(float(x), 0);
            err = std::max(err, std::abs(yd - yf));
            ref = std::max(ref, std::abs(yd));
        }
        // The largest error is measured against the peak of the double output, so boosted cases
        // get a matching allowance.
        EXPECT_LT(err, 2e-3 * std::max(1.0, ref));
    }
}

TEST(OptoThreshold, RunsFromMinusSixToPlusTenDecibels)
{
    EXPECT_FLOAT_EQ(qv::optoThresholdScale(0.0f), float(std::exp(-6.0 / 8.656)));
    EXPECT_FLOAT_EQ(qv::optoThresholdScale(1.0f), float(std::exp(10.0 / 8.656)));
    // The control is linear in decibels, 16 * x - 6, so 0.375 is 0 dB. The constants below are 16
    // / 8.656 and 6 / 8.656, which makes 0.5 equal to 2 dB, a factor of 1.26.
    EXPECT_FLOAT_EQ(qv::optoThresholdScale(0.375f), 1.0f);
    EXPECT_FLOAT_EQ(qv::optoThresholdScale(0.5f), float(std::exp(1.8484288354898335 * 0.5 - 0.6931608133086875)));
}
} // namespace
} // namespace genfilter_tests
