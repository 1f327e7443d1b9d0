// The knob curves: every number built once in ascending x, the unused
// numbers empty, values at points and between them worked out by hand from
// the curves' source lists (with the decibel converter and the x maps), the
// held ends, and the step lookup the x maps read through.
#include "models/amps/ampsim/ampsimtapers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace ampsim_tapers_test_tests
{
namespace
{
using namespace ampsim;

double dB (double v)
{
    return std::pow (10.0, v / 20.0);
}

class Tapers : public ::testing::Test
{
protected:
    void SetUp() override { buildAllTaperCurves(); }
};

TEST_F (Tapers, EveryCurveAscendingAndTheUnusedNumbersEmpty)
{
    const std::set<int> unused { 3, 7, 14, 23, 83, 84, 97, 105, 109 };
    for (int n = 0; n < taperCurveCount; ++n)
    {
        SCOPED_TRACE (n);
        const TaperCurve& c = taperCurve (n);
        EXPECT_EQ (&c, &taperCurves[n]);
        if (unused.count (n) != 0)
        {
            EXPECT_EQ (c.count, 0);
            EXPECT_EQ (interpolateTaper (c, 0.5), 0.0);
            continue;
        }
        ASSERT_GE (c.count, 2);
        ASSERT_LE (c.count, 13);
        for (int i = 1; i < c.count; ++i)
            EXPECT_LT (c.points[i - 1].x, c.points[i].x) << "point " << i;
        for (int i = 0; i < c.count; ++i)
            EXPECT_TRUE (std::isfinite (c.points[i].y));
    }
    EXPECT_EQ (taperCurve (-1).count, 0);
    EXPECT_EQ (taperCurve (taperCurveCount).count, 0);

    // A second build leaves every curve where it was.
    const TaperPoint* before = taperCurves[129].points;
    buildAllTaperCurves();
    EXPECT_EQ (taperCurves[129].points, before);
}

TEST_F (Tapers, ValuesByHand)
{
    const struct
    {
        int curve;
        double x, y;
    } rows[] = {
        // Decibel curves over the eleven standard positions.
        { 0, 1.0, 1.0 },
        { 0, 0.0, dB (-12) },
        { 0, 0.55, 0.5 * (dB (-6) + dB (-5)) },
        { 19, 0.0, 0.0 }, // -200 dB is silence
        { 19, 0.05, 0.5 * dB (-50) },
        { 57, 0.0, 0.0 },
        { 106, 0.0, 1.0 },
        { 106, 1.0, dB (-19) },
        // Plain curves, on points and between them.
        { 9, 0.5, 0.32 },
        { 9, 0.25, 0.15 },
        { 129, 0.45, 0.5 * (0.092 + 0.15) },
        { 129, 0.0, 0.001 },
        { 126, 0.95, 0.5 * (0.848 + 1.0) },
        { 18, 0.3, 8000.0 },
        { 18, 0.4, 8000.0 },
        { 18, 0.15, 9000.0 - 1000.0 * 0.5 },
        // Held ends.
        { 18, -1.0, 9000.0 },
        { 18, 2.0, 6000.0 },
        { 5, -3.0, 1.0 },
        { 5, 0.3, 1.0 },
        { 6, 7.0, 0.0 },
        // Plateaus return the plateau.
        { 22, 0.05, dB (-14) },
        { 61, 0.15, dB (-18) },
        // Amplitudes above unity.
        { 27, 0.0, dB (16) },
        { 27, 0.7, 1.0 },
        { 134, 0.0, dB (21) },
        { 135, 0.35, 0.5 * (dB (14) + dB (14.5)) },
        { 136, 0.1, dB (16) },
        // x through curve 15: the points sit at 0.0008, 0.0025, 0.088 and
        // 0.999 of the mapped axis.
        { 16, 0.0008, 12.0 },
        { 16, 0.044, 14.0 + 4.0 * (0.044 - 0.0025) / (0.088 - 0.0025) },
        { 16, 0.999, 6.6 },
        { 16, 0.5, 18.0 + (6.6 - 18.0) * (0.5 - 0.088) / (0.999 - 0.088) },
        // x through curve 2 (positions 1, 0.5, 0.1 are 0, -12, -20 dB).
        { 36, 0.1, 14.0 },
        { 36, dB (-12), 15.0 },
        { 36, 1.0, 18.0 },
        { 36, 0.05, 14.0 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (::testing::Message() << "curve " << r.curve << " at " << r.x);
        EXPECT_NEAR (taper (r.curve, r.x), r.y, 1e-12 * std::max (1.0, std::abs (r.y)));
    }
    EXPECT_EQ (taper (19, 0.0), 0.0);
    EXPECT_EQ (taper (57, 0.0), 0.0);
}

TEST_F (Tapers, NotANumberAndInfinitiesReadTheEnds)
{
    EXPECT_EQ (taper (18, std::numeric_limits<double>::quiet_NaN()), 6000.0);
    EXPECT_EQ (taper (18, std::numeric_limits<double>::infinity()), 6000.0);
    EXPECT_EQ (taper (18, -std::numeric_limits<double>::infinity()), 9000.0);
    EXPECT_EQ (taper (18, 1e30), 6000.0);
    EXPECT_EQ (interpolateTaper (TaperCurve {}, 0.5), 0.0);
    EXPECT_EQ (stepTaper (TaperCurve {}, 0.5), 0.0);
}

TEST_F (Tapers, StepLookupHasNoInterpolation)
{
    const TaperCurve& c = taperCurve (2);
    EXPECT_DOUBLE_EQ (stepTaper (c, 0.5), dB (-12));
    EXPECT_DOUBLE_EQ (stepTaper (c, 0.55), dB (-10));
    EXPECT_DOUBLE_EQ (stepTaper (c, 0.0), dB (-24));
    EXPECT_DOUBLE_EQ (stepTaper (c, -1.0), dB (-24));
    EXPECT_DOUBLE_EQ (stepTaper (c, 1.5), 1.0);
}

TEST (TaperConverters, DecibelsAndIdentity)
{
    EXPECT_EQ (decibelsToGain (-200.0), 0.0);
    EXPECT_EQ (decibelsToGain (-1000000.0), 0.0);
    EXPECT_EQ (decibelsToGain (-199.95), 0.0);
    EXPECT_GT (decibelsToGain (-199.9), 0.0);
    EXPECT_EQ (decibelsToGain (0.0), 1.0);
    EXPECT_NEAR (decibelsToGain (14.0), 5.011872336, 1e-9);
    EXPECT_EQ (identityValue (-3.5), -3.5);
}
} // namespace
} // namespace ampsim_tapers_test_tests
