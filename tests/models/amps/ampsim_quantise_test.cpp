// The Q23 quantisers at their edges (ties to even, truncation toward zero,
// the clamps, and the saturation past 256 where the integer outgrows 32
// bits), the coefficient grid with a shift, and the table shaper's reads:
// clamped ends, the top 1/n of the range on the last point, NaN on the
// first, mirrored ranges, degenerate tables, and the full-range reading.
#include "models/amps/ampsim/ampsimquantise.h"
#include "models/amps/ampsim/ampsimtableshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ampsim_quantise_test_tests
{
namespace
{
using namespace ampsim;

constexpr double ulp23 = 1.0 / 8388608.0;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();

TEST (Q23, RoundToNearestEven)
{
    const double high = q23Max * ulp23;
    const struct
    {
        double x;
        std::int32_t v;
    } rows[] = {
        { 1.0, q23Max },        { -1.0, q23Min },      { 0.5 * ulp23, 0 },   { 1.5 * ulp23, 2 },
        { 2.5 * ulp23, 2 },     { -0.5 * ulp23, 0 },   { -1.5 * ulp23, -2 }, { 0.25, 2097152 },
        { high, q23Max },       { -1.0 - ulp23, q23Min }, { nan, 0 },        { inf, q23Max },
        { -inf, q23Min },
    };
    for (const auto& r : rows)
        EXPECT_EQ (quantizeToQ23Round (r.x, high, -1.0), r.v) << r.x;
    // Limits wider than the grid saturate in 32 bits.
    EXPECT_EQ (quantizeToQ23Round (1e6, 1e30, -1e30), int32Max);
    EXPECT_EQ (quantizeToQ23Round (-1e6, 1e30, -1e30), int32Min);
}

TEST (Q23, TruncateTowardZeroAndSaturatePastThirtyTwoBits)
{
    const struct
    {
        double x;
        std::int32_t v;
    } rows[] = {
        { -0.9999999, -8388607 },
        { 0.9999999, 8388607 },
        { 1.5 * ulp23, 1 },
        { -1.5 * ulp23, -1 },
        { 1.0, 8388608 }, // not clamped between 1 and the limit
        { 255.0, 255 * 8388608 },
        { -256.0, int32Min }, // exactly -2^31
        { 256.0, int32Max },
        { 1e6, int32Max },
        { -1e6, int32Min },
        { 2147483646.0, int32Max },
        { 2147483647.0, q23Max }, // the limits test x itself
        { -2147483647.5, q23Min },
        { 1e30, q23Max },
        { nan, 0 },
    };
    for (const auto& r : rows)
        EXPECT_EQ (quantizeToQ23Truncate (r.x), r.v) << r.x;
}

TEST (Q23, ClampAndBack)
{
    EXPECT_NEAR (clampQ23ToDouble (0x800000, q23Max, q23Min), 0.99999988079071, 1e-14);
    EXPECT_EQ (clampQ23ToDouble (-0x800001, q23Max, q23Min), -1.0);
    EXPECT_EQ (clampQ23ToDouble (0x400000, q23Max, q23Min), 0.5);
    EXPECT_EQ (q23ToDouble (-0x800000), -1.0);
}

TEST (Q23, CoefficientGridWithShift)
{
    EXPECT_EQ (quantiseCoefficient (0.5f, 0), 0.5f);
    EXPECT_EQ (quantiseCoefficient (1.0f / 3.0f, 0), static_cast<float> (2796202.0 / 8388608.0));
    EXPECT_EQ (quantiseCoefficient (-1.0f, 0), -1.0f);
    for (int shift : { 0, 1, 2, 4, 6 })
        for (float c : { 0.123456789f, -1.87654321f, 3.3f, -0.0001234f })
        {
            if (std::abs (c) >= std::ldexp (1.0f, shift))
                continue;
            const float q = quantiseCoefficient (c, shift);
            const double steps = std::ldexp (static_cast<double> (q), 23 - shift);
            EXPECT_EQ (steps, std::trunc (steps)) << c << " shift " << shift;
            EXPECT_LE (std::abs (q), std::abs (c));
            EXPECT_LT (std::abs (q - c), std::ldexp (1.0, shift - 23));
        }
}

TEST (TableShaper, ReadsClampAndInterpolate)
{
    const float t[5] = { -1.0f, -0.5f, 0.0f, 0.5f, 2.0f };
    TableShaper s;
    s.set (t, 5, -2.0f, 3.0f, 1); // n / range = 1: point i at input i - 2
    EXPECT_EQ (s.getScale(), 1.0f);
    EXPECT_EQ (s.getScaleNm1(), 0.8f);
    const struct
    {
        float x, y;
    } rows[] = {
        { -2.0f, -1.0f }, { -5.0f, -1.0f }, { -1.5f, -0.75f }, { 0.0f, 0.0f },  { 1.25f, 0.875f },
        { 2.0f, 2.0f },   { 2.5f, 2.0f },   { 3.0f, 2.0f },    { 1e30f, 2.0f }, { -1e30f, -1.0f },
    };
    for (const auto& r : rows)
        EXPECT_FLOAT_EQ (s.evaluate (r.x), r.y) << r.x;
    EXPECT_EQ (s.evaluate (std::numeric_limits<float>::quiet_NaN()), -1.0f);
    EXPECT_EQ (s.evaluate (std::numeric_limits<float>::infinity()), 2.0f);

    // The full-range reading spans low to high with the n points.
    EXPECT_FLOAT_EQ (s.evaluateOverFullRange (3.0f), 2.0f);
    EXPECT_FLOAT_EQ (s.evaluateOverFullRange (0.5f), 0.0f);
    EXPECT_FLOAT_EQ (s.evaluateOverFullRange (-0.75f), -0.5f);

    // A range given high to low reads mirrored.
    TableShaper m;
    m.set (t, 5, 3.0f, -2.0f, 1);
    EXPECT_FLOAT_EQ (m.evaluate (3.0f), -1.0f);
    EXPECT_FLOAT_EQ (m.evaluate (2.0f), -0.5f);
    EXPECT_FLOAT_EQ (m.evaluate (-2.0f), 2.0f);
    EXPECT_FLOAT_EQ (m.evaluate (10.0f), -1.0f);
}

TEST (TableShaper, DegenerateTablesStayFinite)
{
    TableShaper none;
    EXPECT_EQ (none.evaluate (0.3f), 0.0f);
    EXPECT_EQ (none.evaluateOverFullRange (0.3f), 0.0f);
    EXPECT_EQ (none.getInputHigh(), 1.0f);
    EXPECT_EQ (none.getMode(), 1);

    const float one[1] = { 0.25f };
    TableShaper single;
    single.set (one, 1, 0.0f, 1.0f, 1);
    for (float x : { -1.0f, 0.0f, 0.5f, 7.0f })
        EXPECT_EQ (single.evaluate (x), 0.25f);

    const float two[2] = { 1.0f, 3.0f };
    TableShaper flat;
    flat.set (two, 2, 0.5f, 0.5f, 1); // no range: a step at the one input
    EXPECT_EQ (flat.evaluate (0.0f), 1.0f);
    EXPECT_EQ (flat.evaluate (0.5f), 1.0f);
    EXPECT_EQ (flat.evaluate (0.6f), 3.0f);

    TableShaper cleared;
    cleared.set (two, 2, 0.0f, 1.0f, 1);
    cleared.set (nullptr, 2, 0.0f, 1.0f, 1);
    EXPECT_EQ (cleared.evaluate (0.5f), 0.0f);
    cleared.set (two, 0, 0.0f, 1.0f, 1);
    EXPECT_EQ (cleared.evaluate (0.5f), 0.0f);
}
} // namespace
} // namespace ampsim_quantise_test_tests
