/*
 * Builds the constant data behind the distortion: the knob curves, the level index, the weight
 * tables and the clipping curve. The constructor fills a float and a double set, and
 * dcDistortionDefaults hands out the single shared instance. The level index is expanded from
 * linear runs and the clipping curve from a cubic spline through stored knots. The weight tables
 * are copied row by row, and the row curve has to match their order.
 */
#include "models/effects/drive/dcdistortiondefaults.h"

#include <vector>

namespace
{
template <typename T>
void fillCurves (DcDistortionCurves<T>& c)
{
    c.inputGain = { { T (0), T (2) },       { T (0.1), T (2) },     { T (0.2), T (2) },     { T (0.275), T (2.2) },
                    { T (0.35), T (2.6) },  { T (0.5), T (3) },     { T (0.65), T (3.818) }, { T (0.8), T (4.851) },
                    { T (0.9), T (8.884) }, { T (1), T (16.917) } };
    // Relative values: applyDrive multiplies them by kOpenLoopScale, so 1 stands for a gain of
    // about 79433.
    c.openLoop = { { T (0), T (0.022) },   { T (0.05), T (0.023) }, { T (0.1), T (0.03) }, { T (0.15), T (0.07) },
                   { T (0.2), T (0.23) },  { T (0.275), T (0.45) }, { T (0.35), T (0.9) }, { T (0.5), T (0.95) },
                   { T (0.65), T (1) },    { T (0.8), T (1) },      { T (0.9), T (1) },    { T (1), T (1) } };
    c.feedbackRatio = { { T (0), T (0.004) },     { T (0.05), T (0.0055) }, { T (0.1), T (0.007) },
                        { T (0.15), T (0.009) },  { T (0.2), T (0.012) },   { T (0.275), T (0.0196) },
                        { T (0.35), T (0.045) },  { T (0.5), T (0.0825) },  { T (0.65), T (0.156) },
                        { T (0.8), T (0.57) },    { T (0.9), T (0.83) },    { T (1), T (0.93) } };
    c.shelfCorner = { { T (0), T (20) },    { T (0.1), T (40) },  { T (0.2), T (55) },  { T (0.35), T (125) },
                      { T (0.5), T (220) }, { T (0.65), T (280) }, { T (0.8), T (300) }, { T (0.9), T (320) },
                      { T (1), T (320) } };
    c.shelfFactor = { { T (0), T (1) },   { T (0.05), T (1) }, { T (0.1), T (1.807) }, { T (0.2), T (1) },
                      { T (0.35), T (1) }, { T (0.5), T (1) },  { T (0.65), T (1) },    { T (0.8), T (1) },
                      { T (0.9), T (1) },  { T (1), T (1) } };
    // Ties each weight row to a drive, for example row 5 to 0.5. The end stops just short of 9, so
    // the pair blended at full drive is rows 8 and 9. Adding or moving a row means changing these
    // points too.
    c.rowIndex = { { T (0), T (0) },    { T (0.1), T (1) },  { T (0.2), T (2) }, { T (0.275), T (3) },
                   { T (0.35), T (4) }, { T (0.5), T (5) },  { T (0.65), T (6) }, { T (0.8), T (7) },
                   { T (0.9), T (8) },  { T (1), T (8.999999) } };
    c.trebleCorner = { { T (0), T (1000) },   { T (0.1), T (1500) }, { T (0.15), T (1750) }, { T (0.2), T (2000) },
                       { T (0.3), T (2400) }, { T (0.4), T (2800) }, { T (0.5), T (3200) },  { T (0.6), T (3600) },
                       { T (0.7), T (4200) }, { T (0.8), T (5000) }, { T (0.9), T (10000) }, { T (1), T (15000) } };
    c.bassFactor = { { T (0), T (4) }, { T (0.5), T (1) }, { T (1), T (0.25) } };
    c.bassBase = { { T (0), T (120) }, { T (0.2), T (150) }, { T (0.5), T (300) }, { T (0.8), T (800) },
                   { T (1), T (1020) } };
    c.volume = { { T (0), T (0) }, { T (0.5), T (0.125) }, { T (1), T (0.5) } };
}

// The level index is linear between stored anchors: (first entry, count,
// value of the first, step).
struct IndexRun
{
    int first, count;
    double value, step;
};

// The runs join without gaps and their counts add up to 128, one for each entry of the index. The
// run starting at 3 gives 4.135, 4.541 and 4.946. The index climbs fast for quiet input and ever
// more slowly for loud input.
constexpr IndexRun kIndexRuns[] = {
    { 0, 1, 0.887784091, 0.0 },    { 1, 1, 2.62047414, 0.0 },     { 2, 1, 3.51859982, 0.0 },
    { 3, 3, 4.13518951, 0.40563344 }, { 6, 1, 5.19375, 0.0 },     { 7, 3, 5.41696429, 0.223214285 },
    { 10, 1, 6.04969262, 0.0 },   { 11, 7, 6.17776639, 0.1280737717 }, { 18, 1, 7.03776042, 0.0 },
    { 19, 14, 7.10286458, 0.0651041669 }, { 33, 1, 8.00767299, 0.0 }, { 34, 28, 8.04255022, 0.0348772322 },
    { 62, 1, 9.008297, 0.0 },     { 63, 65, 9.0234375, 0.0151405039 },
};

// Rows go by drive, columns by level index from 0 to 10. From row 2 on, no weight rises along its
// row, so louder playing weakens the shelf feedback. The single negative weight, in row 0,
// reverses the sign of that path around level index 8.
constexpr double kShelfWeight[10][11] = {
    { 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, -0.15, 0.3, 0.3 },
    { 0.9, 0.8, 0.75, 0.7, 0.6, 0.5, 0.4, 0.3, 0, 0.42, 0.42 },
    { 1, 1, 1, 1, 0.825, 0.7, 0.7, 0.7, 0.25, 0.05, 0.05 },
    { 1, 1, 1, 0.95, 0.8125, 0.65, 0.6, 0.35, 0.14, 0.03, 0.03 },
    { 1, 1, 1, 0.9, 0.8, 0.6, 0.4, 0.2, 0.1, 0.03, 0.03 },
    { 0.95, 0.91, 0.9, 0.8, 0.64, 0.47, 0.23, 0.1, 0.03, 0.03, 0.03 },
    { 0.85, 0.8, 0.65, 0.6, 0.5, 0.25, 0.15, 0.08, 0.05, 0.05, 0.03 },
    { 0.7, 0.65, 0.6, 0.4, 0.33, 0.25, 0.15, 0.15, 0.08, 0.05, 0.03 },
    { 0.6, 0.6, 0.5, 0.42, 0.3, 0.21, 0.13, 0.1, 0.035, 0.03, 0.03 },
    { 0.75, 0.65, 0.65, 0.5, 0.35, 0.25, 0.15, 0.12, 0.05, 0.03, 0.03 },
};
constexpr double kDirectWeight[10] = { 2, 1.5, 0.7, 0.5, 0.5, 0.7, 1, 1.5, 2, 2 };
constexpr double kOutputWeight[10] = { 2, 1.8, 1.5, 1.1, 1, 1, 1, 1, 1, 1 };

// The clipping curve is known by every 64th sample; the samples between
// come from the natural cubic spline through them. It passes every given
// sample exactly and, on these points, rises everywhere; unlike a
// slope-limited interpolant it keeps the steep middle the curve has there
// (its slope peaks between the two samples either side of 0, above both of
// their secants).
std::array<double, 1024> generatedClipCurve()
{
    constexpr std::size_t n = dcClipCurveKnots.size();
    // The zeros matter: m is never written at its first and last place, and these zeros are the
    // natural end conditions the solver relies on.
    std::array<double, n> x {}, h {}, m {}, c {}, d {};
    for (std::size_t k = 0; k < n; ++k)
        x[k] = double (dcClipCurveKnots[k]);
    const auto& y = dcClipCurveValues;
    for (std::size_t k = 0; k + 1 < n; ++k)
        h[k] = x[k + 1] - x[k];
    // The second derivatives m, zero at both ends: a tridiagonal system,
    // solved forwards and back.
    for (std::size_t k = 1; k + 1 < n; ++k)
    {
        // Elimination takes out the term before the diagonal; the first row has none, as m[0] is
        // zero. With knots 64 apart, c[1] is 64 / 256 = 0.25 and the next diagonal 256 - 16 = 240.
        // The diagonal stays positive for rising knots, so no pivoting is needed.
        const double diag = 2.0 * (h[k - 1] + h[k]) - (k > 1 ? h[k - 1] * c[k - 1] : 0.0);
        c[k] = h[k] / diag;
        const double rhs = 6.0 * ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]);
        d[k] = (rhs - (k > 1 ? h[k - 1] * d[k - 1] : 0.0)) / diag;
    }
    for (std::size_t k = n - 2; k >= 1; --k)
        m[k] = d[k] - c[k] * m[k + 1];

    std::array<double, 1024> curve {};
    std::size_t k = 0;
    for (std::size_t i = 0; i < curve.size(); ++i)
    {
        const double u = double (i);
        // The interval only moves forward because i rises. The bound keeps k + 1 on the last knot,
        // so samples beyond it continue the last cubic.
        while (k + 2 < n && u > x[k + 1])
            ++k;
        // Distances to the right and left knot. At the left knot b is 0 and a is h[k], the m terms
        // cancel and y[k] remains.
        const double a = x[k + 1] - u, b = u - x[k];
        curve[i] = (m[k] * a * a * a + m[k + 1] * b * b * b) / (6.0 * h[k]) + (y[k] / h[k] - m[k] * h[k] / 6.0) * a
                 + (y[k + 1] / h[k] - m[k + 1] * h[k] / 6.0) * b;
    }
    // Writes the knots back, as rounding in the cubic can leave them off by a last digit.
    for (std::size_t j = 0; j < n; ++j)
        curve[std::size_t (dcClipCurveKnots[j])] = y[j];
    return curve;
}

template <typename T>
void fillTables (DcDistortionTables<T>& t, const std::array<double, 1024>& clip)
{
    for (const auto& run : kIndexRuns)
        for (int i = 0; i < run.count; ++i)
            t.levelIndex[std::size_t (run.first + i)] = T (run.value + run.step * double (i));
    for (std::size_t r = 0; r < t.rows; ++r)
    {
        for (std::size_t j = 0; j < t.columns; ++j)
            t.shelfWeight[r][j] = T (kShelfWeight[r][j]);
        t.directWeight[r] = T (kDirectWeight[r]);
        t.outputWeight[r] = T (kOutputWeight[r]);
    }
    for (std::size_t i = 0; i < clip.size(); ++i)
        t.clipCurve[i] = T (clip[i]);
}
} // namespace

ZEPH_DC_DistortionDefaults::ZEPH_DC_DistortionDefaults()
{
    fillCurves (curvesFloat);
    fillCurves (curvesDouble);
    // Computed once in double and narrowed for the float set, so both precisions come from the
    // same spline.
    const auto clip = generatedClipCurve();
    fillTables (tablesFloat, clip);
    fillTables (tablesDouble, clip);
}

const ZEPH_DC_DistortionDefaults& dcDistortionDefaults()
{
    // Constructed on the first call, so a caller that runs before this file's own statics still
    // gets a finished object. Concurrent first calls wait for the one that builds it.
    static const ZEPH_DC_DistortionDefaults defaults;
    return defaults;
}

namespace
{
// Built with the program's other statics, so the first core only reads them.
[[maybe_unused]] const ZEPH_DC_DistortionDefaults& builtAtStartUp = dcDistortionDefaults();
} // namespace
