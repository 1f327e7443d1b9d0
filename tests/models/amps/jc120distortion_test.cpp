// The JC120H distortion stage: the table's lookups by hand (its ends, its
// middle, its small-signal slope, NaN), both half-waves shaped, the stage
// with the table off, and the drive law with knobs past their travel.
#include "models/amps/cores/jc120distortion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace jc120distortion_tests
{
namespace
{
using kvtPX::JCTableShaper;

// One pass at the table's entries: +1 reads the last entry over the
// normaliser (1.00007), 0 the middle (exactly 0), one entry up the first
// step (a slope of about 6.29), a point between entries the line between
// them; past the ends the ends, NaN the first entry.
TEST (JC120Distortion, TableLookups)
{
    JCTableShaper shaper;
    const double n = 0.6642;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double v, expected;
    } rows[] = {
        { 1.0, 0.66424704 / n },
        { 0.0, 0.0 },
        { 1.0 / 101.0, 0.041368753 / n },
        { -1.0, -0.6641878 / n },
        { 0.5 / 101.0, 0.5 * 0.041368753 / n },
        { (150.25 - 101.0) / 101.0, (0.75 * 0.5158433 + 0.25 * 0.5199028) / n },
        { 5.0, 0.66424704 / n },
        { -1e30, -0.6641878 / n },
        { nan, -0.6641878 / n },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.v);
        EXPECT_NEAR (shaper.lookUp (r.v), r.expected, 1e-6);
    }
    EXPECT_NEAR (shaper.lookUp (1.0), 1.00007, 1e-5);
    EXPECT_NEAR (shaper.lookUp (1.0 / 101.0) * 101.0, 6.29, 0.01);
}

// The table is strictly increasing and odd to within 0.00086, so the
// negative half-waves are shaped as the positive ones rather than cut.
TEST (JC120Distortion, BothHalfWavesShaped)
{
    for (int i = 1; i < JCTableShaper::kTableSize; ++i)
        ASSERT_GT (JCTableShaper::kTable[i], JCTableShaper::kTable[i - 1]) << i;
    EXPECT_EQ (JCTableShaper::kTable[101], 0.0f);
    JCTableShaper shaper;
    shaper.passes = 2;
    for (const double v : { 0.01, 0.1, 0.4, 0.9 })
    {
        SCOPED_TRACE (v);
        const double up = shaper.lookUp (shaper.lookUp (v)), down = shaper.lookUp (shaper.lookUp (-v));
        EXPECT_LT (down, 0.0);
        EXPECT_NEAR (down, -up, 0.01);
    }
}

// With the table off the stage is the clip, the band-pass, the three
// sections after it and the 24 dB gain: a small sine comes out scaled by
// the sections' response alone, so it scales with the input exactly.
TEST (JC120Distortion, StageWithTheTableOff)
{
    kvtPX::JC120HDistortionAmp<double> off;
    off.shaper.prepare (48000.0);
    off.shaper.enabled = false;
    EXPECT_NEAR (off.shaper.outputGain, std::pow (10.0, 24.0 / 20.0), 1e-12);
    double a = 0.0, b = 0.0;
    kvtPX::JC120HDistortionAmp<double> half;
    half.shaper.prepare (48000.0);
    half.shaper.enabled = false;
    for (int i = 0; i < 48000; ++i)
    {
        const double x = 0.2 * std::sin (2.0 * M_PI * 500.0 * i / 48000.0);
        const double y = off.shaper.process (x), y2 = half.shaper.process (0.5 * x);
        ASSERT_NEAR (y2, 0.5 * y, 1e-12);
        if (i > 24000)
        {
            a += y * y;
            b += x * x;
        }
    }
    // At 500 Hz the band-pass passes 1 and the high-pass all but 1; the
    // shelf's -20.5 dB and the 24 dB leave 1.496, and the impulse-invariant
    // low-pass at 5 kHz (pole e = exp (-2 pi 5000 / 48000)) passes
    // (1 - e) / |1 - e exp (-j w)|.
    const double e = std::exp (-2.0 * M_PI * 5000.0 / 48000.0), w = 2.0 * M_PI * 500.0 / 48000.0;
    const double lowPass = (1.0 - e) / std::hypot (1.0 - e * std::cos (w), e * std::sin (w));
    EXPECT_NEAR (std::sqrt (a / b), std::pow (10.0, (24.0 - 20.5) / 20.0) * lowPass, 0.01);
}

// The drive law: 10^(2.4 d - 1.5) in and 10^(0.1 - 1.1 d) out, knobs past
// either end of the travel as the end.
TEST (JC120Distortion, DriveLaw)
{
    kvtPX::JC120HDistortionAmp<float> stage;
    const struct
    {
        double d, drive, trim;
    } rows[] = {
        { 0.0, 0.031622777, 1.2589254 },   { 0.02, 0.035318317, 1.1967405 }, { 0.5, 0.50118723, 0.35481339 },
        { 1.0, 7.9432823, 0.1 },          { 40.0, 7.9432823, 0.1 },         { -1e30, 0.031622777, 1.2589254 },
        { 1e30, 7.9432823, 0.1 },
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.d);
        stage.setDrive (float (r.d));
        EXPECT_NEAR (stage.inputDrive / r.drive, 1.0, 2e-6);
        EXPECT_NEAR (stage.outputTrim / r.trim, 1.0, 2e-6);
    }
}
} // namespace
} // namespace jc120distortion_tests
