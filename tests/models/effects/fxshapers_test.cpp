/*
 * Checks four layers in turn: the stored waveshaper curves against written samples and closed
 * forms, the lookup tables built from such curves, the shaper that rebuilds its table from flagged
 * settings, and a curve interpolated between listed points. Data runs from waveshaperCurves
 * through the build calls of FxShaperTable to evaluate; FxWaveshaper is then compared with a table
 * built directly from the same arguments. Two input grids are in play: sampleInput gives the one
 * the curves were sampled on, while a table spreads its samples evenly from xmin to xmax. Typed
 * tests run once in float and once in double.
 */
#include "models/effects/core/fxbreakpoint.h"
#include "models/effects/core/fxshaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fxshapers_tests
{
namespace
{

namespace
{
// The measured samples of the stored curves (index: value), as written.
struct WrittenSample
{
    int kind;
    int index;
    // Kept as text because halfUnitOf takes the tolerance from the number of digits written; a
    // double would lose trailing digits and with them the stated precision.
    const char* value;
};

// Eight samples for each of the 13 kinds, at the same indices throughout: both ends, the pair
// around the centre (511 and 512) and four in between. The list is built on the first call and
// lives until exit, so the reference stays valid.
const std::vector<WrittenSample>& writtenSamples()
{
    static const std::vector<WrittenSample> s = {
        { 0, 0, "-0.998654" }, { 0, 256, "-0.986047" }, { 0, 448, "-0.787147" }, { 0, 511, "-0.0154637" },
        { 0, 512, "0.0154637" }, { 0, 576, "0.791285" }, { 0, 768, "0.986199" }, { 0, 1023, "0.998654" },
        { 1, 0, "-0.999802" }, { 1, 256, "-0.99065" }, { 1, 448, "-0.692491" }, { 1, 511, "-0.0078101" },
        { 1, 512, "0.0078101" }, { 1, 576, "0.698483" }, { 1, 768, "0.990803" }, { 1, 1023, "0.999802" },
        { 2, 0, "-0.999324" }, { 2, 256, "-0.963751" }, { 2, 448, "-0.45904" }, { 2, 511, "-0.00390623" },
        { 2, 512, "0.00390623" }, { 2, 576, "0.465184" }, { 2, 768, "0.964303" }, { 2, 1023, "0.999324" },
        { 3, 0, "-1" }, { 3, 256, "-0.995275" }, { 3, 448, "-0.483176" }, { 3, 511, "-0.00390625" },
        { 3, 512, "0.00390625" }, { 3, 576, "0.490182" }, { 3, 768, "0.995429" }, { 3, 1023, "1" },
        { 4, 0, "-0.999659" }, { 4, 256, "-0.871751" }, { 4, 448, "-0.247891" }, { 4, 511, "-0.00195312" },
        { 4, 512, "0.00195312" }, { 4, 576, "0.251784" }, { 4, 768, "0.873631" }, { 4, 1023, "0.999659" },
        { 5, 0, "-1" }, { 5, 256, "-0.912231" }, { 5, 448, "-0.24804" }, { 5, 511, "-0.00195312" },
        { 5, 512, "0.00195312" }, { 5, 576, "0.251946" }, { 5, 768, "0.914198" }, { 5, 1023, "1" },
        { 6, 0, "-1" }, { 6, 256, "-0.93317" }, { 6, 448, "-0.248047" }, { 6, 511, "-0.00195312" },
        { 6, 512, "0.00195312" }, { 6, 576, "0.251953" }, { 6, 768, "0.935182" }, { 6, 1023, "1" },
        { 7, 0, "-1" }, { 7, 256, "-0.96548" }, { 7, 448, "-0.248047" }, { 7, 511, "-0.00195312" },
        { 7, 512, "0.00195312" }, { 7, 576, "0.251953" }, { 7, 768, "0.967562" }, { 7, 1023, "1" },
        { 8, 0, "-1" }, { 8, 256, "-0.982046" }, { 8, 448, "-0.248047" }, { 8, 511, "-0.00195312" },
        { 8, 512, "0.00195312" }, { 8, 576, "0.251953" }, { 8, 768, "0.984163" }, { 8, 1023, "1" },
        { 9, 0, "-0.999324" }, { 9, 256, "-0.963751" }, { 9, 448, "-0.45904" }, { 9, 511, "-0.00390623" },
        { 9, 512, "0.00390625" }, { 9, 576, "0.498599" }, { 9, 768, "0.999675" }, { 9, 1023, "1" },
        { 10, 0, "-0.50471" }, { 10, 256, "-0.48673" }, { 10, 448, "-0.4103" }, { 10, 511, "-0.0000256" },
        { 10, 512, "0.00699" }, { 10, 576, "0.43351" }, { 10, 768, "0.95" }, { 10, 1023, "0.9999" },
        { 11, 0, "-1" }, { 11, 256, "-1" }, { 11, 448, "-1" }, { 11, 511, "-0.999985" },
        { 11, 512, "-0.999983" }, { 11, 576, "-0.996552" }, { 11, 768, "-0.505679" }, { 11, 1023, "0.490098" },
        { 12, 0, "8.82452" }, { 12, 256, "8.37936" }, { 12, 448, "6.82131" }, { 12, 511, "4.6626" },
        { 12, 512, "4.50004" }, { 12, 576, "2.17869" }, { 12, 768, "0.620636" }, { 12, 1023, "0.175681" },
    };
    return s;
}

// Half a unit of the last written digit; a whole number was printed with
// six significant digits.
double halfUnitOf (const char* text)
{
    // Counts the characters after the point: 0.95 has two and gives 0.005, -0.0000256 has seven
    // and gives 5e-8. Entries must be plain decimals, since an exponent would be counted as
    // digits.
    const char* dot = std::strchr (text, '.');
    if (dot == nullptr)
        return 5e-6;
    return 0.5 * std::pow (10.0, -static_cast<double> (std::strlen (dot + 1)));
}

// The input a sample stands for on its curve's own grid.
double sampleInput (int kind, int i)
{
    // The kind indexes the array without a range check, so it must be 0 to 12.
    const auto& r = waveshaperCurves<double>()[static_cast<std::size_t> (kind)];
    const double w = (r.xmax - r.xmin) / 1024.0;
    // Samples sit at the centres of 1024 equal cells, but for kind 12 at their left edges. Kind 4
    // spans -2 to 2, so w is 1/256 and sample 512 stands for 512.5/256 - 2 = 0.001953125; for kind
    // 12 the same index stands for exactly 0. With the half step, samples i and 1023 - i stand for
    // opposite inputs.
    return r.xmin + (kind == 12 ? i : i + 0.5) * w;
}

template <typename T>
class StoredCurves : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (StoredCurves, SampleTypes);

TYPED_TEST (StoredCurves, ReproduceEveryMeasuredSampleToItsWrittenDigits)
{
    const auto& curves = waveshaperCurves<TypeParam>();
    for (const auto& s : writtenSamples())
    {
        const double got = static_cast<double> (curves[static_cast<std::size_t> (s.kind)].curve[static_cast<std::size_t> (s.index)]);
        const double written = std::strtod (s.value, nullptr);
        // The small factor admits a value that lies exactly on the limit: 0.001953125 written as
        // 0.00195312 is off by 5e-9, the half unit itself, and rounding in the subtraction or the
        // power could tip it over.
        EXPECT_LE (std::abs (got - written), halfUnitOf (s.value) * (1.0 + 1e-9))
            << "kind " << s.kind << " sample " << s.index << ": " << got << " written " << s.value;
    }
}

TYPED_TEST (StoredCurves, SpansAndShapes)
{
    const auto& curves = waveshaperCurves<TypeParam>();
    // Half-widths indexed by kind; each span is symmetric about 0. They are small whole numbers,
    // exact in float and double, so the ends can be compared for equality.
    const double spans[13] = { 16, 8, 4, 4, 2, 2, 2, 2, 2, 4, 2, 2, 2 };
    for (int k = 0; k < 13; ++k)
    {
        const auto& c = curves[static_cast<std::size_t> (k)];
        EXPECT_EQ (c.xmin, TypeParam (-spans[k])) << k;
        EXPECT_EQ (c.xmax, TypeParam (spans[k])) << k;
        for (std::size_t i = 0; i < 1024; ++i)
        {
            ASSERT_TRUE (std::isfinite (c.curve[i])) << k << " " << i;
            // Equal neighbours pass in both directions, because saturated curves have flat
            // stretches at their ends.
            if (i > 0)
            {
                // Transfer curves rise; kind 12, a bias map, falls.
                if (k == 12)
                {
                    EXPECT_LE (c.curve[i], c.curve[i - 1]) << k << " " << i;
                }
                else
                {
                    EXPECT_GE (c.curve[i], c.curve[i - 1]) << k << " " << i;
                }
            }
            if (k <= 8)
            {
                // Exact equality, not a tolerance: mirrored samples must be the same number with
                // the sign flipped. The DC removal test below relies on this to find an odd curve
                // already 0 at input 0.
                EXPECT_EQ (c.curve[1023 - i], -c.curve[i]) << "odd kind " << k << " " << i;
            }
            if (k <= 9)
            {
                EXPECT_LE (std::abs (c.curve[i]), TypeParam (1)) << k << " " << i;
            }
        }
    }
}

// A plain TEST can share the typed suite's name, since googletest registers the typed ones as
// StoredCurves/0 and StoredCurves/1.
TEST (StoredCurves, FloatCurvesAreTheDoubleCurvesRounded)
{
    const auto& f = waveshaperCurves<float>();
    const auto& d = waveshaperCurves<double>();
    for (std::size_t k = 0; k < 13; ++k)
        for (std::size_t i = 0; i < 1024; ++i)
            ASSERT_EQ (f[k].curve[i], static_cast<float> (d[k].curve[i])) << k << " " << i;
}

// The curves stay within the stated distance of their nearest closed forms,
// so the corrections through the samples do not wander between them.
TEST (StoredCurves, StayNearTheirClosedForms)
{
    struct Form
    {
        int kind;
        double (*f) (double);
        // Largest distance allowed over the 1024 samples, before the 5 percent margin: 0.0019
        // accepts up to 0.001995.
        double deviation;
    };
    // Kinds 10 and 12 have no entry here and are covered by their written samples and the spot
    // checks further down. Kinds 5 to 8 share one form with a growing exponent (7.5, 10, 20, 40),
    // which sharpens the knee. Kind 9 joins the form of kind 2 below 0 to that of kind 4 above it.
    const Form forms[] = {
        { 0, [] (double u) { return std::copysign (1.0 - std::pow (1.0 + 0.27696 * std::abs (u), -3.5529), u); }, 0.0019 },
        { 1, [] (double u) { return 0.373 * std::tanh (1.5091 * u) + 0.627 * std::tanh (0.64756 * u); }, 0.0025 },
        { 2, [] (double u) { return std::tanh (u); }, 3e-8 },
        { 3, [] (double u) { return std::tanh (1.0244 * u + 0.1667 * u * u * u); }, 0.0055 },
        { 4, [] (double u) { return std::tanh (u + 0.3405 * u * u * u); }, 0.0011 },
        { 5, [] (double u) { return u / std::pow (1.0 + std::pow (std::abs (u), 7.5), 1.0 / 7.5); }, 0.005 },
        { 6, [] (double u) { return u / std::pow (1.0 + std::pow (std::abs (u), 10.0), 0.1); }, 0.004 },
        { 7, [] (double u) { return u / std::pow (1.0 + std::pow (std::abs (u), 20.0), 0.05); }, 0.002 },
        { 8, [] (double u) { return u / std::pow (1.0 + std::pow (std::abs (u), 40.0), 0.025); }, 0.001 },
        { 9, [] (double u) { return u < 0 ? std::tanh (u) : std::tanh (u + 0.3405 * u * u * u); }, 0.0011 },
        { 11, [] (double u) { return -1.0 + 0.091 * std::log1p (std::exp ((u - 0.506) / 0.091)); }, 0.002 },
    };
    const auto& curves = waveshaperCurves<double>();
    for (const auto& form : forms)
    {
        double worst = 0.0;
        for (int i = 0; i < 1024; ++i)
            worst = std::max (worst, std::abs (curves[static_cast<std::size_t> (form.kind)].curve[static_cast<std::size_t> (i)]
                                               - form.f (sampleInput (form.kind, i))));
        // The deviations are given to two digits.
        EXPECT_LE (worst, form.deviation * 1.05) << "kind " << form.kind;
    }
}

// What is known of the curves between the samples.
TEST (StoredCurves, KneesAndSaturationWhereDescribed)
{
    const auto& c = waveshaperCurves<float>();
    auto firstAtOne = [&] (int kind, float within) {
        for (int i = 512; i < 1024; ++i)
            if (c[static_cast<std::size_t> (kind)].curve[static_cast<std::size_t> (i)] >= 1.0f - within)
                return sampleInput (kind, i);
        // Far from the expected knees, so a curve that never gets there fails the comparison
        // instead of passing unnoticed.
        return 99.0;
    };
    // Kind 5 is taken as saturated within 1e-5 of 1; the kinds after it must reach 1.0f itself.
    EXPECT_NEAR (firstAtOne (5, 1e-5f), 1.77, 0.01);
    EXPECT_NEAR (firstAtOne (6, 0.0f), 1.53, 0.01);
    EXPECT_NEAR (firstAtOne (7, 0.0f), 1.23, 0.01);
    EXPECT_NEAR (firstAtOne (8, 0.0f), 1.14, 0.01);
    EXPECT_NEAR (firstAtOne (9, 0.0f), 2.7, 0.02);
    // Kind 8 is the identity within 1e-4 up to 0.85.
    for (int i = 512; sampleInput (8, i) <= 0.85; ++i)
        EXPECT_NEAR (c[8].curve[static_cast<std::size_t> (i)], sampleInput (8, i), 1e-4) << i;
    // Kind 10: slope 1.8 at 0, -0.46 at -0.5, 0.80 at 0.5; kind 11 flat at
    // -1 below -0.1; kind 12: h(0.5) = 3.10.
    EXPECT_NEAR ((c[10].curve[512] - c[10].curve[511]) / (4.0 / 1024.0), 1.8, 0.01);
    // No sample of kind 10 falls exactly on -0.5 or 0.5, so close neighbours serve: 383 stands for
    // about -0.502 and 639 for about 0.498.
    EXPECT_NEAR (c[10].curve[383], -0.46, 0.005);
    EXPECT_NEAR (c[10].curve[639], 0.80, 0.005);
    // Sample 485 stands for about -0.1035, the last one below -0.1.
    EXPECT_NEAR (c[11].curve[485], -1.0, 5e-6);
    // Kind 12 is 4.5 at its centre and h is the distance from there. Its grid hits 0.5 exactly at
    // 640 and -0.5 at 384, so the curve must drop by 3.10 on one side and climb by as much on the
    // other.
    EXPECT_NEAR (4.5 - c[12].curve[640], 3.10, 0.005);
    EXPECT_NEAR (c[12].curve[384] - 4.5, 3.10, 0.005);
}

template <typename T>
class ShaperTable : public ::testing::Test
{
};
TYPED_TEST_SUITE (ShaperTable, SampleTypes);

TYPED_TEST (ShaperTable, PlainTableReadsTheSamplesAndHoldsTheEnds)
{
    using T = TypeParam;
    const auto& rec = waveshaperCurves<T>()[4];
    const auto t = FxShaperTable<T>::build1024 (rec.curve.data(), rec.xmin, rec.xmax, T (0), false, T (1), T (1), 1);
    // The 1024 samples plus a repeat of the last one, which gives the top position, 1023, a
    // right-hand neighbour of equal value.
    EXPECT_EQ (t.count, 1025u);
    EXPECT_EQ (t.maxIndex, T (1023));
    EXPECT_EQ (t.values[1024], t.values[1023]);
    const T tol = std::numeric_limits<T>::epsilon() * 16;
    // 1023 is 33 times 31, so this stride checks both the first and the last sample.
    for (int i = 0; i < 1024; i += 31)
    {
        // The table's own grid divides the span by 1023, not 1024, so that the first and last
        // samples land on xmin and xmax. For i = 31 on the span -2 to 2, x is about -1.8788.
        const T x = rec.xmin + T (i) * (rec.xmax - rec.xmin) / T (1023);
        EXPECT_NEAR (t.evaluate (x), rec.curve[static_cast<std::size_t> (i)], tol) << i;
    }
    EXPECT_EQ (t.evaluate (rec.xmax), rec.curve[1023]);
    for (const T x : { T (2.5), T (1e30), std::numeric_limits<T>::infinity() })
        EXPECT_EQ (t.evaluate (x), rec.curve[1023]) << x;
    // NaN is grouped with the inputs below the span: it must read the first entry rather than give
    // NaN.
    for (const T x : { T (-2.5), T (-1e30), -std::numeric_limits<T>::infinity(), std::numeric_limits<T>::quiet_NaN() })
        EXPECT_EQ (t.evaluate (x), rec.curve[0]) << x;
    // Halfway between two samples, the mean of both.
    const T mid = rec.xmin + T (100.5) * (rec.xmax - rec.xmin) / T (1023);
    EXPECT_NEAR (t.evaluate (mid), (rec.curve[100] + rec.curve[101]) / T (2), tol);
}

TYPED_TEST (ShaperTable, GainsOffsetAndDcRemoval)
{
    using T = TypeParam;
    const auto& rec = waveshaperCurves<T>()[2];
    const auto plain = FxShaperTable<T>::build1024 (rec.curve.data(), rec.xmin, rec.xmax, T (0), false, T (1), T (1), 1);

    // An odd curve on its symmetric grid: already 0 at 0, nothing removed.
    const auto same = FxShaperTable<T>::build1024 (rec.curve.data(), rec.xmin, rec.xmax, T (0), true, T (1), T (1), 1);
    // Input 0 falls at position 511.5, halfway between two opposite samples, so the offset to
    // remove is 0 and the entries, the repeated last one included, must match exactly.
    for (std::size_t j = 0; j <= 1024; ++j)
        ASSERT_EQ (same.values[j], plain.values[j]) << j;

    // Input gain, input offset and output gain, in that order.
    const T e = T (3.5), c = T (0.4), g = T (0.7);
    const T tol = std::is_same_v<T, float> ? T (2e-6) : T (1e-13);
    // Zero at zero input, to the rounding of the interpolation.
    const auto shaped = FxShaperTable<T>::build1024 (rec.curve.data(), rec.xmin, rec.xmax, c, true, e, g, 1);
    EXPECT_NEAR (shaped.evaluate (T (0)), T (0), std::numeric_limits<T>::epsilon() * 2);
    // The plain table's value at zero input. The expected result pins the order of operations:
    // gain, then offset, then the curve, then m subtracted, then the output gain. x = 0.2 reads
    // the curve at 3.5 * 0.2 + 0.4 = 1.1, while -2 gives -6.6, past the span of -4 to 4, and so
    // covers the clamped end too.
    const T m = plain.evaluate (c);
    for (const T x : { T (-2), T (-0.3), T (0.05), T (0.2), T (0.9), T (3) })
        EXPECT_NEAR (shaped.evaluate (x), g * (plain.evaluate (e * x + c) - m), tol) << x;
}

TYPED_TEST (ShaperTable, DegenerateBuildsReadFiniteValues)
{
    using T = TypeParam;
    const auto& rec = waveshaperCurves<T>()[10];
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    // An input gain of 0 reads entry 0 for every input.
    const auto zero = FxShaperTable<T>::build1024 (rec.curve.data(), rec.xmin, rec.xmax, T (0.1), false, T (0), T (1), 1);
    // The offset of 0.1 has no effect here, and neither do infinity and NaN, although either times
    // 0 would be NaN.
    for (const T x : { T (-5), T (0), T (1), nan, inf })
        EXPECT_EQ (zero.evaluate (x), rec.curve[0]) << x;
    // Gains, offsets and spans that are not finite, and a step of 0.
    struct Build
    {
        T offset, inputGain, outputGain, xmin, xmax;
        std::size_t step;
    };
    // One fault a row for the most part: output gain, offset, three input gains (infinite, NaN,
    // negative), an empty span, huge values with a step of 0, and a step longer than the curve.
    // The fields are not in the order build1024 takes its arguments.
    const Build builds[] = {
        { T (0), T (1), inf, rec.xmin, rec.xmax, 1 },  { nan, T (1), T (1), rec.xmin, rec.xmax, 1 },
        { T (0), inf, T (1), rec.xmin, rec.xmax, 1 },  { T (0), nan, T (1), rec.xmin, rec.xmax, 1 },
        { T (0), T (-2), T (1), rec.xmin, rec.xmax, 1 }, { T (0), T (1), T (1), T (1), T (1), 1 },
        { T (1e30), T (1e30), T (1e30), rec.xmin, rec.xmax, 0 }, { T (0), T (1), T (1), rec.xmin, rec.xmax, 5000 },
    };
    for (const auto& b : builds)
    {
        const auto t = FxShaperTable<T>::build1024 (rec.curve.data(), b.xmin, b.xmax, b.offset, true, b.inputGain, b.outputGain, b.step);
        // Even a step past the end of the source must leave two entries, enough to interpolate
        // between.
        EXPECT_GE (t.count, 2u);
        for (const T x : { T (-1e30), T (-2), T (0), T (0.3), T (1e30), nan, inf, -inf })
            EXPECT_TRUE (std::isfinite (t.evaluate (x))) << x;
    }
}

TEST (ShaperTable, Build256TakesEveryStepthSample)
{
    // A ramp whose values equal their indices, so each table entry tells which source sample it
    // came from.
    std::vector<float> src (256);
    for (std::size_t i = 0; i < 256; ++i)
        src[i] = static_cast<float> (i);
    const auto one = FxShaperTable<float>::build256 (src.data(), -1.0f, 1.0f, 0.0f, false, 1.0f, 1.0f, 1);
    EXPECT_EQ (one.count, 257u);
    EXPECT_EQ (one.maxIndex, 255.0f);
    EXPECT_EQ (one.values[256], 255.0f);
    const auto three = FxShaperTable<float>::build256 (src.data(), -1.0f, 1.0f, 0.0f, false, 1.0f, 1.0f, 3);
    // Steps of 3 take samples 0, 3, up to 252, which is 256 / 3 = 85 whole steps; the repeated
    // last entry makes 86.
    EXPECT_EQ (three.count, 86u);
    EXPECT_EQ (three.maxIndex, 84.0f);
    EXPECT_EQ (three.values[84], 252.0f); // the last sample, 255, is dropped
    EXPECT_EQ (three.values[85], 252.0f);
    EXPECT_EQ (three.evaluate (1.0f), 252.0f);
    EXPECT_EQ (three.evaluate (0.0f), 126.0f); // position 42 of 84: source sample 126
}

template <typename T>
class Waveshaper : public ::testing::Test
{
protected:
    // Writes through set(), which raises the change flags that update() acts on; assigning value
    // directly would leave the table as it was. Typed tests must call it through this->, because
    // their base class depends on the type parameter.
    static void set (FxWaveshaperSettings<T>& s, int32_t kind, T offset, bool dc, T in, T out)
    {
        s.sampleRate.set (T (44100));
        s.kind.set (kind);
        s.inputOffset.set (offset);
        s.removeDc.set (dc);
        s.inputGain.set (in);
        s.outputGain.set (out);
    }
};
TYPED_TEST_SUITE (Waveshaper, SampleTypes);

TYPED_TEST (Waveshaper, BuildsTheSelectedCurveAndOnlyWhenFlagged)
{
    using T = TypeParam;
    FxWaveshaper<T> w;
    this->set (w.settings, 8, T (0.1), true, T (2), T (0.5));
    w.update();
    // update() also clears the flags, so a second call without new writes has nothing to do.
    EXPECT_FALSE (w.settings.anyChanged());
    const auto& k8 = waveshaperCurves<T>()[8];
    const auto expected = FxShaperTable<T>::build1024 (k8.curve.data(), k8.xmin, k8.xmax, T (0.1), true, T (2), T (0.5), 1);
    for (const T x : { T (-1), T (-0.2), T (0), T (0.3), T (0.8) })
        EXPECT_EQ (w.evaluate (x), expected.evaluate (x)) << x;
    EXPECT_EQ (w.evaluate (T (0)), T (0));

    // A new value without a flag changes nothing.
    w.settings.kind.value = 2;
    // The kind was assigned without its flag, so this call must keep the table of kind 8, and
    // applied must still name the kind the table was built from.
    w.update();
    EXPECT_EQ (w.evaluate (T (0.8)), expected.evaluate (T (0.8)));
    EXPECT_EQ (w.settings.kind.applied, 8);
}

TYPED_TEST (Waveshaper, KindsOutsideTheTableReadKindZero)
{
    using T = TypeParam;
    const auto& k0 = waveshaperCurves<T>()[0];
    // The span is spelled out as -16 to 16 so that the test also catches a fallback that takes the
    // samples of kind 0 with another kind's span.
    const auto expected = FxShaperTable<T>::build1024 (k0.curve.data(), T (-16), T (16), T (0), false, T (1), T (1), 1);
    // 13 is the first index past the table; the extremes catch a range check that breaks on
    // negative or very large values.
    for (const int32_t kind : { 13, -1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max() })
    {
        FxShaperTable<T> table;
        FxWaveshaperSettings<T> s;
        this->set (s, kind, T (0), false, T (1), T (1));
        FxWaveshaper<T>::update (table, s);
        for (const T x : { T (-20), T (-3), T (0.5), T (9) })
            EXPECT_EQ (table.evaluate (x), expected.evaluate (x)) << kind << " " << x;
    }
}

template <typename T>
class BreakpointCurve : public ::testing::Test
{
};
TYPED_TEST_SUITE (BreakpointCurve, SampleTypes);

TYPED_TEST (BreakpointCurve, ClampsAtTheEndsAndInterpolatesBetween)
{
    using T = TypeParam;
    // Listed out of order on purpose: evaluation must work on points sorted by x.
    const FxBreakpointCurve<T> c { { T (1), T (0.4) }, { T (0.5), T (0.2) }, { T (0), T (1) } };
    const T inf = std::numeric_limits<T>::infinity();
    struct Case
    {
        T x, y;
    };
    // By hand: 0.25 lies halfway from (0, 1) to (0.5, 0.2); 0.75 halfway
    // from (0.5, 0.2) to (1, 0.4); 0.1 a fifth of the way from (0, 1).
    const Case cases[] = {
        { T (-3), T (1) }, { T (0), T (1) }, { T (0.1), T (0.84) }, { T (0.25), T (0.6) }, { T (0.5), T (0.2) },
        { T (0.75), T (0.3) }, { T (1), T (0.4) }, { T (7), T (0.4) }, { T (1e30), T (0.4) }, { T (-1e30), T (1) },
        { inf, T (0.4) }, { -inf, T (1) }, { std::numeric_limits<T>::quiet_NaN(), T (1) },
    };
    for (const auto& k : cases)
        EXPECT_NEAR (c.evaluate (k.x), k.y, std::numeric_limits<T>::epsilon() * 4) << k.x;
    // On a listed point the stored y comes back exactly, with no interpolation error.
    EXPECT_EQ (c.evaluate (T (0.5)), T (0.2));
    EXPECT_EQ (FxBreakpointCurve<T>::evaluate (T (0.25), c), c.evaluate (T (0.25)));
}

TYPED_TEST (BreakpointCurve, FirstPointListedForAnXWinsAndOrderDoesNotMatter)
{
    using T = TypeParam;
    FxBreakpointCurve<T> c;
    c.insert (T (1), T (5));
    c.insert (T (1), T (9));
    c.insert (T (0), T (2));
    // A NaN has no place in the ordering, so this point must be refused; with the repeated x = 1
    // also ignored, two of the four inserts remain.
    c.insert (std::numeric_limits<T>::quiet_NaN(), T (7));
    ASSERT_EQ (c.getPoints().size(), 2u);
    EXPECT_EQ (c.evaluate (T (1)), T (5));

    const FxBreakpointCurve<T> down { { T (1), T (3) }, { T (0.6), T (-1) }, { T (0.2), T (8) }, { T (0), T (0) } };
    const FxBreakpointCurve<T> up { { T (0), T (0) }, { T (0.2), T (8) }, { T (0.6), T (-1) }, { T (1), T (3) } };
    EXPECT_EQ (down.getPoints(), up.getPoints());
    // Strictly ascending, so no two neighbours share an x and interpolating between them never
    // divides by a zero width.
    for (std::size_t i = 1; i < down.getPoints().size(); ++i)
        EXPECT_LT (down.getPoints()[i - 1].first, down.getPoints()[i].first);
}
} // namespace
} // namespace
} // namespace fxshapers_tests
