// The stored transfer tables and tremolo waveforms: every table through its
// first, middle and last point, monotone in its direction and free of steps
// or kinks; the holders the records and the stored wave shapers hand out;
// the tremolo waveforms through their given points, inside their range,
// without overshoot between points and without a jump at the wrap.
#include "models/amps/ampsim/ampsimtableshaper.h"
#include "models/amps/ampsim/ampsimtransfertables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace ampsim_transfertables_test_tests
{
namespace
{
using namespace ampsim;

struct PrintedPoints
{
    int table;
    double first, middle, last;
};

// The tables the models use, with their values at points 0, 2048 and 4095.
const PrintedPoints printed[] = {
    { 0, -0.9993, 0, 0.9993 },        { 1, -1, 0, 1 },                  { 2, -1, 0, 1 },
    { 4, -1, 0, 0.9993 },             { 5, -0.9993, 0, 1 },             { 6, 1, 0, -0.9993 },
    { 7, -1, 0, 1 },                  { 8, -0.9929, -0.9408, 1 },       { 9, 0.5635, -0.8677, -0.998 },
    { 10, 0.6449, -0.7197, -0.9165 }, { 11, 0.5635, -0.7584, -0.8418 }, { 12, 0.5634, -0.652, -0.7483 },
    { 13, -0.7452, 0.001226, 1 },     { 14, 0.711, -0.855, -0.998 },    { 15, 0.8777, -0.6846, -0.998 },
    { 16, 0.998, -0.05344, -0.9897 }, { 17, 0.8343, -0.703, -0.9405 },  { 18, -0.998, 0.3543, 0.8809 },
    { 19, 0.711, -0.6735, -0.789 },   { 21, 0.3983, -0.7345, -0.998 },  { 22, 0.7427, -0.9425, -0.998 },
    { 23, -0.8728, 0.9511, 0.998 },   { 24, 0.4534, -0.835, -0.998 },   { 25, 0.4534, -0.6005, -0.7855 },
    { 26, 0.4279, -0.8338, -0.998 },  { 27, 0.5183, -0.5283, -0.9331 }, { 28, -0.6072, 0, 0.998 },
    { 29, 0.7494, -0.8004, -0.998 },  { 30, 0.7029, -0.6695, -0.9344 }, { 31, 0.7815, -0.7074, -0.998 },
    { 32, -0.9, 0.8888, 0.998 },      { 33, 0.7091, -0.8658, -0.998 },  { 34, 0.7422, -0.4621, -0.9649 },
    { 37, 0.8067, -0.4723, -0.9735 }, { 38, 0.758, 0.282, -0.9978 },    { 39, 0.6454, 0.4142, -0.9976 },
    { 40, 0.5792, 0.2444, -0.9923 },  { 41, 0.8253, 0.3318, -0.9979 },  { 42, 0.9604, 0.1272, -0.9931 },
    { 43, 0.758, 0.282, -0.9978 },    { 44, 0.7928, 0.4266, -0.9979 },  { 47, 0.998, -0.07737, -0.8329 },
    { 49, 0.7976, 0.147, -0.9971 },   { 50, 0.998, -0.1051, -0.7638 },  { 51, 0.998, -0.3782, -0.6313 },
    { 54, 0.7391, 0.1839, -0.998 },   { 55, 0.998, -0.3782, -0.6313 },  { 56, 0.998, -0.0303, -0.9688 },
    { 57, 0.9458, 0.07799, -0.998 },
};

TEST (TransferTables, PassThroughTheirPrintedPoints)
{
    for (const auto& p : printed)
    {
        SCOPED_TRACE (p.table);
        const float* t = transferTable (p.table);
        ASSERT_NE (t, nullptr);
        EXPECT_NEAR (t[0], p.first, 1e-3);
        EXPECT_NEAR (t[2048], p.middle, 1e-3);
        EXPECT_NEAR (t[4095], p.last, 1e-3);
    }
    // The push-pull curves cross zero exactly at the middle, so the stage
    // that subtracts its value at 0 leaves them as they are.
    for (int n : { 0, 1, 2, 7 })
        EXPECT_EQ (transferTable (n)[2048], 0.0f) << n;
}

// A tube stage's curve: monotone from its first point to its last, with no
// step between neighbours (about ten times the mean slope at most) and no
// kink (second differences small), so a jump or a glitch that happens to
// keep the three printed points still fails.
TEST (TransferTables, EveryTableIsAMonotoneSmoothCurve)
{
    for (int n = 0; n < transferTableCount; ++n)
    {
        SCOPED_TRACE (n);
        const float* t = transferTable (n);
        ASSERT_NE (t, nullptr);
        const float direction = t[transferTablePoints - 1] > t[0] ? 1.0f : -1.0f;
        float worstStep = 0.0f, worstBend = 0.0f;
        for (int i = 1; i < transferTablePoints; ++i)
        {
            ASSERT_TRUE (std::isfinite (t[i]));
            ASSERT_GE ((t[i] - t[i - 1]) * direction, 0.0f) << i;
            worstStep = std::max (worstStep, std::abs (t[i] - t[i - 1]));
            if (i >= 2)
                worstBend = std::max (worstBend, std::abs (t[i] - 2.0f * t[i - 1] + t[i - 2]));
        }
        EXPECT_LE (worstStep, 0.005f);
        EXPECT_LE (worstBend, 0.002f);
        EXPECT_LE (std::max (std::abs (t[0]), std::abs (t[transferTablePoints - 1])), 1.0f);
    }
    EXPECT_EQ (transferTable (-1), nullptr);
    EXPECT_EQ (transferTable (transferTableCount), nullptr);
}

TEST (TransferTables, HoldersAndStoredWaveShapersHandOutTheTables)
{
    for (int n = 0; n < transferTableCount; ++n)
    {
        ASSERT_NE (transferTableHolder (n), nullptr);
        EXPECT_EQ (transferTableHolder (n)->getTable(), transferTable (n)) << n;
    }
    EXPECT_EQ (transferTableHolder (transferTableCount), nullptr);
    const std::pair<int, int> kinds[] = { { 1, 0 }, { 3, 1 }, { 5, 2 }, { 6, 3 }, { 2, 1 }, { 0, 1 }, { -4, 1 } };
    for (const auto& [kind, table] : kinds)
        EXPECT_EQ (selectWaveShaper (kind), transferTableHolder (table)) << kind;
}

// Record 41's last stages read table 44 over three ranges; one of them
// through the stage set-up (every second point, lowered to 0 at input 0).
TEST (TransferTables, AStageReadsItsTableOverTheRecordsRange)
{
    std::vector<float> points (2048);
    TableShaper shaper;
    setShaperFromCurve (shaper, points.data(), 0.0, { 2048, transferTableHolder (44), -2.33137, 1.09623 });
    const float* t = transferTable (44);
    const float atZero = t[0] - points[0];
    EXPECT_NEAR (shaper.evaluate (0.0f), 0.0f, 1e-6f);
    EXPECT_NEAR (shaper.evaluate (-2.33137f) + atZero, t[0], 1e-6f);
    EXPECT_NEAR (shaper.evaluate (1.5f) + atZero, t[4094], 1e-6f); // held beyond the end
    EXPECT_GT (shaper.evaluate (-1.0f), shaper.evaluate (0.5f));
}

struct GivenWaveform
{
    const char* name;
    const float* (*points)() noexcept;
    std::vector<std::pair<int, double>> given;
};

std::vector<GivenWaveform> givenWaveforms()
{
    auto every32nd = [] (std::vector<double> v, double p510, double p511) {
        std::vector<std::pair<int, double>> g;
        for (size_t k = 0; k < v.size(); ++k)
            g.emplace_back (static_cast<int> (k) * 32, v[k]);
        g.emplace_back (510, p510);
        g.emplace_back (511, p511);
        return g;
    };
    return {
        { "A", tremoloWaveformA,
          every32nd ({ 0.999, 0.0795, 0.00507, 0.0572, 0.348, 0.659, 0.811, 0.896, 0.94, 0.962, 0.975, 0.982, 0.986, 0.989, 0.993,
                       0.996 },
                     0.99767, 0.99767) },
        { "B", tremoloWaveformB,
          every32nd ({ 1, 0.965, 0.835, 0.666, 0.505, 0.347, 0.186, 0.0605, 0.0204, 0.0409, 0.145, 0.308, 0.472, 0.639, 0.819,
                       0.962 },
                     0.99967, 0.99982) },
    };
}

TEST (TremoloWaveforms, PassThroughTheirPointsSmoothlyAndWrap)
{
    for (const auto& w : givenWaveforms())
    {
        SCOPED_TRACE (w.name);
        const float* v = w.points();
        ASSERT_NE (v, nullptr);
        for (const auto& [i, value] : w.given)
            EXPECT_NEAR (v[i], value, 1e-6) << i;

        // Between two given points the curve stays between them: no
        // overshoot below the deepest point or above full gain.
        double steepest = 0.0;
        for (size_t k = 0; k + 1 < w.given.size(); ++k)
        {
            const auto [i0, y0] = w.given[k];
            const auto [i1, y1] = w.given[k + 1];
            steepest = std::max (steepest, std::abs (y1 - y0) / (i1 - i0));
            for (int i = i0; i <= i1; ++i)
            {
                ASSERT_GE (v[i], std::min (y0, y1) - 1e-6) << i;
                ASSERT_LE (v[i], std::max (y0, y1) + 1e-6) << i;
            }
        }
        // No step anywhere, the wrap from point 511 to point 0 included.
        for (int i = 0; i < tremoloWaveformPoints; ++i)
        {
            const float next = v[(i + 1) % tremoloWaveformPoints];
            EXPECT_LE (std::abs (next - v[i]), 2.0 * steepest) << i;
        }
        EXPECT_LE (std::abs (v[0] - v[tremoloWaveformPoints - 1]), 0.0025);
    }
    // A falls to its deepest point within the first eighth and takes the
    // rest of the period to recover; B is near its lowest at the half.
    const float* a = tremoloWaveformA();
    EXPECT_EQ (std::min_element (a, a + tremoloWaveformPoints) - a, 64);
    const float* b = tremoloWaveformB();
    EXPECT_EQ (std::min_element (b, b + tremoloWaveformPoints) - b, 256);
}

TEST (TremoloWaveforms, TheFlatTableHoldsFullGain)
{
    for (int i = 0; i < tremoloWaveformPoints; ++i)
        ASSERT_EQ (flatTremoloTable[i], 1.0f) << i;
}
} // namespace
} // namespace ampsim_transfertables_test_tests
