/*
 * Checks the wah engine's tables number by number against values written out here. The voicing
 * curves are compared point by point through the rows of allCurves and then read between and
 * outside their points. The two shaper curves are held to measured samples, slope and shape, for
 * float and double alike. Last, tables built from those curves are compared with a separate
 * interpolation done in double, so a change to the data, the offset or the lookup shows up as a
 * numeric difference.
 */
#include "models/effects/wah/wahengine.h"
#include "models/effects/wah/wahvoicings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace wahvoicings_tests
{
namespace
{

// The wah engine's data: every point of the fifteen voicing curves as
// written in the tables (double and float copies), the generated shaper
// curves through their measured samples, and the shaper tables built from
// them.
namespace
{
// One curve under test and the text of its numbers. Keeping the values as strings lets the double
// and the float copy each be parsed from its own literal. doubles, and floats when it is not
// empty, need one entry per x, because the test indexes them by the position in x.
struct CurveRows
{
    const char* name;
    // Not owned: it points into what wahVoicingCurves returns, which must outlive the rows.
    const FxCurvePair* curve;
    std::vector<double> x;
    std::vector<const char*> doubles;
    std::vector<const char*> floats; // empty: the float copy holds the doubles rounded
};

// The positions are compared exactly, so they are literals and not multiples of a step: 3 * 0.1 in
// double is 0.30000000000000004, which is not equal to 0.3.
const std::vector<double> kEleven = { 0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 };

std::vector<CurveRows> allCurves()
{
    const auto& c = wahVoicingCurves();
    // The index picks the voicing: 0 vox, 1 crybaby, 2 morley. The morley output level is held
    // outside the voicings and has three points of its own, not eleven.
    const auto& v0 = c.voicings[0];
    const auto& v1 = c.voicings[1];
    const auto& v2 = c.voicings[2];
    return {
        { "vox gain", &v0.gain, kEleven, { "0.414", "0.427", "0.45", "0.458", "0.458", "0.482", "0.703", "0.79", "0.956", "1.738", "1.78" }, {} },
        { "vox frequency", &v0.frequency, kEleven,
          { "438", "438", "438", "475.015001248", "505.045065433", "530", "685.464891999", "1002.65055142", "1379.15676097",
            "1832.78446223", "2225" }, {} },
        { "vox damping", &v0.damping, kEleven,
          { "0.086956523", "0.086956523", "0.084745765", "0.091920391", "0.11316139", "0.13249035", "0.16058186",
            "0.2266521", "0.29781127", "0.37326777", "0.45454544" }, {} },
        { "vox low", &v0.lowWeight, kEleven, { "0.26", "0.26", "0.26", "0.25", "0.233", "0.215", "0.194", "0.162", "0.138", "0.104", "0.065" }, {} },
        { "vox high", &v0.highWeight, kEleven,
          { "0.009", "0.0094", "0.0098", "0.0115", "0.0145", "0.017", "0.0208", "0.0268", "0.0268", "0.0248", "0.02" }, {} },
        { "crybaby gain", &v1.gain, kEleven, { "0.374", "0.41", "0.458", "0.525", "0.59", "0.713", "0.79", "0.885", "1.65", "1.68", "1.8" }, {} },
        { "crybaby frequency", &v1.frequency, kEleven,
          { "456", "523.181800158", "601.363642701", "695.519176626", "837.595609368", "1060", "1109.29576315",
            "1292.52746188", "1866.66661425", "2022.68275698", "2150" }, {} },
        { "crybaby damping", &v1.damping, kEleven,
          { "0.11764706", "0.13365735", "0.15471168", "0.17952617", "0.19797695", "0.22727272", "0.25141644",
            "0.29260451", "0.35714287", "0.35714287", "0.37735847" }, {} },
        { "crybaby low", &v1.lowWeight, kEleven, { "0.27", "0.241", "0.2125", "0.187", "0.173", "0.155", "0.134", "0.125", "0.114", "0.11", "0.11" }, {} },
        { "crybaby high", &v1.highWeight, kEleven,
          { "0.007", "0.017", "0.01645", "0.0214", "0.0268", "0.0323", "0.0377", "0.04", "0.043", "0.044", "0.044" }, {} },
        { "morley gain", &v2.gain, kEleven,
          { "0.4731", "0.5641", "0.6192", "0.5423", "0.5991", "0.6698", "0.678", "0.5833", "0.5821", "0.5161", "0.4594" }, {} },
        { "morley output level", &c.morleyOutputGainCurve, { 0.0, 0.5, 1.0 },
          { "1.9952623149688797", "2.8183829312644537", "8.912509381337456" }, { "1.9952624", "2.818383", "8.912509" } },
        { "morley frequency", &v2.frequency, kEleven, { "219", "195", "577", "838", "1075", "1231", "1476", "1772", "2071", "2360", "2639" }, {} },
        { "morley damping", &v2.damping, kEleven,
          { "2.0931449502878077", "1.8050541516245489", "0.4921865386981666", "0.3551294002752253", "0.28428271916420883",
            "0.24045686804929367", "0.21138297310151666", "0.18329705579104139", "0.17421602787456447",
            "0.15762615017831458", "0.146116052674837" }, {} },
        { "morley low", &v2.lowWeight, kEleven,
          { "0", "0.11856868528308276", "0.19445264386425573", "0.27484221248618584", "0.35404609425528505",
            "0.4254244427957009", "0.4775946643202573", "0.3836882655760558", "0.445581119293825", "0.5295277484742476",
            "0.5655726288003047" },
          { "0", "0.11856868", "0.19445264", "0.2748422", "0.35404608", "0.42542443", "0.47759464", "0.38368824",
            "0.44558114", "0.5295277", "0.5655726" } },
    };
}

// The measured samples of a shaper curve: input and value as written.
struct Anchor
{
    double x;
    double y;
};

// Rounds to the nearest grid point because the anchors are written with few decimals; plain
// truncation could land one index too low. Zero input lies halfway between two points, so
// -0.0009042 gives 511 and 0.0009042 gives 512. x must lie within the span, since a negative
// result would turn into a huge index.
std::size_t indexOf (double x) { return static_cast<std::size_t> (std::lround ((x + wahShaperSpan) / wahShaperStep)); }
double inputOf (std::size_t i) { return -wahShaperSpan + double (i) * wahShaperStep; }

// Looks up each anchor's grid index and first confirms that the index really stands for the
// written input, so a changed span or step is reported as such and not only as a wrong value.
template <typename T>
void expectThroughAnchors (const WahShaperCurve<T>& curve, const std::vector<Anchor>& anchors)
{
    for (const auto& a : anchors)
    {
        SCOPED_TRACE (testing::Message() << "x " << a.x);
        const std::size_t i = indexOf (a.x);
        // The written inputs are grid points to their five decimals, and the
        // values come out to their seven.
        EXPECT_NEAR (inputOf (i), a.x, 5e-6);
        // The tolerance is half a unit in the seventh decimal. It also leaves room for the float
        // curve, whose values near 0.8 are about 6e-8 apart and so round by at most 3e-8.
        EXPECT_NEAR (double (curve[i]), a.y, 5e-8);
    }
}

// Slope over the one grid step that straddles zero input. For the asymmetric samples that is
// (0.0008607 + 0.0010517) / 0.0018084, about 1.058.
template <typename T>
double slopeAtZero (const WahShaperCurve<T>& c)
{
    return (double (c[512]) - double (c[511])) / wahShaperStep;
}

template <typename T>
class WahShaperCurves : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (WahShaperCurves, SampleTypes);
} // namespace

TEST (WahVoicingCurves, HoldEveryWrittenPointInBothPrecisions)
{
    for (const auto& rows : allCurves())
    {
        SCOPED_TRACE (rows.name);
        const auto& dual = rows.curve->dual.getPoints();
        const auto& single = rows.curve->single.getPoints();
        // A size mismatch ends the whole test here, which keeps the indexing below in range.
        ASSERT_EQ (dual.size(), rows.x.size());
        ASSERT_EQ (single.size(), rows.x.size());
        for (std::size_t i = 0; i < rows.x.size(); ++i)
        {
            SCOPED_TRACE (rows.x[i]);
            const double d = std::strtod (rows.doubles[i], nullptr);
            // Parsing a float literal directly and rounding the parsed double are different routes
            // to a float, so curves with float literals of their own are compared with those.
            const float f = rows.floats.empty() ? static_cast<float> (d) : std::strtof (rows.floats[i], nullptr);
            EXPECT_EQ (dual[i].first, rows.x[i]);
            EXPECT_EQ (dual[i].second, d);
            EXPECT_EQ (single[i].first, static_cast<float> (rows.x[i]));
            EXPECT_EQ (single[i].second, f);
        }
    }
}

// Between the points the curves are straight lines; outside they hold.
TEST (WahVoicingCurves, ReadBetweenAndBeyondThePoints)
{
    const auto& c = wahVoicingCurves();
    struct Case
    {
        const FxCurvePair* curve;
        double x, expected;
    };
    // Midpoints are easy to check by hand: morley frequency at 0.05 is (219 + 195) / 2 = 207, and
    // at 0.75 it is (1772 + 2071) / 2 = 1921.5. The 1e30 inputs still fit in a float, so both
    // precisions get a finite value far outside the curve.
    const Case cases[] = {
        { &c.voicings[0].frequency, 0.15, 438.0 },
        { &c.voicings[0].damping, 0.05, 0.086956523 },
        { &c.voicings[1].damping, 0.85, 0.35714287 },
        { &c.voicings[2].frequency, 0.05, 207.0 },
        { &c.voicings[2].frequency, 0.75, 1921.5 },
        { &c.voicings[0].frequency, 3.0, 2225.0 },
        { &c.voicings[1].frequency, 1e30, 2150.0 },
        { &c.voicings[2].frequency, -1e30, 219.0 },
        { &c.morleyOutputGainCurve, 0.25, 0.5 * (1.9952623149688797 + 2.8183829312644537) },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.x);
        // The tolerances are relative, so expected must be positive. The float one is wider
        // because float resolves only about 1.2e-7 of a value.
        EXPECT_NEAR (k.curve->evaluate (k.x), k.expected, 1e-12 * k.expected);
        EXPECT_NEAR (k.curve->evaluate (float (k.x)), k.expected, 2e-7 * k.expected);
    }
}

TYPED_TEST (WahShaperCurves, PassThroughTheirMeasuredSamples)
{
    using T = TypeParam;
    const auto& asym = wahAsymmetricShaperCurve<T>();
    const auto& sym = wahSymmetricShaperCurve<T>();
    expectThroughAnchors (asym, { { -0.78935, -0.8 }, { -0.56330, -0.6697081 }, { -0.20163, -0.2213932 },
                                  { -0.0009042, -0.0010517 }, { 0.0009042, 0.0008607 }, { 0.34088, 0.3353756 },
                                  { 0.52171, 0.4820744 }, { 0.70255, 0.5881457 }, { 0.88338, 0.6361187 },
                                  { 0.92497534, 0.6395502 } });
    expectThroughAnchors (sym, { { -0.79477, -0.8190460 }, { -0.56330, -0.6265101 }, { -0.20163, -0.2138656 },
                                 { -0.0009042, -0.0010871 }, { 0.0009042, 0.0008679 }, { 0.34088, 0.3691318 },
                                 { 0.52171, 0.5808046 }, { 0.70255, 0.7546012 }, { 0.79477, 0.8189746 } });
    EXPECT_NEAR (slopeAtZero (asym), 1.058, 1e-3);
    EXPECT_NEAR (slopeAtZero (sym), 1.081, 1e-3);
}

TYPED_TEST (WahShaperCurves, RiseMonotonicallyBetweenTheirFlatEnds)
{
    using T = TypeParam;
    const auto& asym = wahAsymmetricShaperCurve<T>();
    const auto& sym = wahSymmetricShaperCurve<T>();
    // Stops one short of the length because each pass reads i + 1; the last pair is 1022 and 1023.
    for (std::size_t i = 0; i + 1 < wahShaperLength; ++i)
    {
        ASSERT_LE (asym[i], asym[i + 1]) << i;
        ASSERT_LE (sym[i], sym[i + 1]) << i;
        // Flat exactly where the measurements say, rising everywhere else.
        if (i >= 75)
        {
            ASSERT_LT (asym[i], asym[i + 1]) << i;
        }
        else
        {
            ASSERT_EQ (asym[i], T (-0.8)) << i;
        }
        // The symmetric curve is flat at both ends, and 951 is 1023 - 72. The asymmetric one has
        // no flat top, so its strict check runs to the last pair.
        if (i >= 72 && i < 951)
        {
            ASSERT_LT (sym[i], sym[i + 1]) << i;
        }
    }
    for (std::size_t i = 0; i <= 72; ++i)
    {
        EXPECT_EQ (sym[i], T (-0.8190460)) << i;
        EXPECT_EQ (sym[1023 - i], T (0.8189746)) << i;
    }
    // Mirrored samples nearly cancel but not exactly: the flat ends alone sum to -0.8190460 +
    // 0.8189746, about -7e-5.
    for (std::size_t i = 0; i < wahShaperLength; ++i)
        ASSERT_LE (std::abs (double (sym[i]) + double (sym[1023 - i])), 3e-4) << i;
}

// The tables read the curve at the input (Morley) or 0.2 below it (Vox and
// Crybaby), less the value there at zero input, held at the ends.
TYPED_TEST (WahShaperCurves, TablesAreZeroAtZeroAndOffsetByVoicing)
{
    using T = TypeParam;
    const T span = T (wahShaperSpan);
    // Reference lookup by linear interpolation in double. Capping i at 1022 keeps i + 1 inside the
    // curve: at x = 5, p is held at 1023, i is 1022 and f is 1, which yields the last sample.
    const auto curveAt = [] (const WahShaperCurve<T>& c, double x) {
        const double p = std::clamp ((x + wahShaperSpan) / wahShaperStep, 0.0, 1023.0);
        const auto i = std::min<std::size_t> (static_cast<std::size_t> (p), 1022);
        const double f = p - double (i);
        return (1.0 - f) * double (c[i]) + f * double (c[i + 1]);
    };
    // With the offset of -0.2, input 0.3 reads the curve at 0.1. Neither curve passes exactly
    // through zero at zero input, so the value at the offset has to be taken off for silence to
    // stay silent.
    const auto asym = FxShaperTable<T>::build1024 (wahAsymmetricShaperCurve<T>().data(), -span, span, T (-0.2), true, T (1), T (1), 1);
    const auto sym = FxShaperTable<T>::build1024 (wahSymmetricShaperCurve<T>().data(), -span, span, T (0), true, T (1), T (1), 1);
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-12;
    EXPECT_NEAR (double (asym.evaluate (T (0))), 0.0, tol);
    EXPECT_NEAR (double (sym.evaluate (T (0))), 0.0, tol);
    // The outer inputs reach past the span on both sides. At -0.6 the offset moves the asymmetric
    // read to -0.8, already on its flat end, while the symmetric read is still on the slope.
    for (const double x : { -2.0, -0.6, -0.1, 0.05, 0.3, 0.7, 1.2, 5.0 })
    {
        SCOPED_TRACE (x);
        const auto& a = wahAsymmetricShaperCurve<T>();
        const auto& s = wahSymmetricShaperCurve<T>();
        EXPECT_NEAR (double (asym.evaluate (T (x))), curveAt (a, x - 0.2) - curveAt (a, -0.2), 10 * tol);
        EXPECT_NEAR (double (sym.evaluate (T (x))), curveAt (s, x) - curveAt (s, 0.0), 10 * tol);
    }
}
} // namespace
} // namespace wahvoicings_tests
