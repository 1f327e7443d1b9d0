// The meter's rise, fall and ceiling, the bypass switch's crossfade in both
// directions, the clamped range map and the sections' output flush.
#include "models/amps/frame/biquad.h"
#include "models/amps/frame/biquaddf4.h"
#include "models/amps/frame/meterdetector.h"
#include "models/amps/frame/rangemap.h"
#include "models/amps/frame/smoothbypassswitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ampblocks_tests
{
namespace
{
// Feeds the blocks single samples with settings simple enough to work the expected output out by
// hand. The typed tests run for float and for double through this empty fixture, while the range
// map is checked for double alone. Each test builds its own blocks, but the phases inside a test
// run on the state the phase before left, so their order matters.
template <typename T>
class AmpBlocksTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AmpBlocksTest, SampleTypes);

TYPED_TEST (AmpBlocksTest, MeterRisesToNinetyNinePercentIn50msFallsIn750msAndNeverPassesOne)
{
    using T = TypeParam;
    kvtPX::MeterDetector<T> m;
    m.prepare (T (44100));
    double e = 0.0;
    // 2205 samples are 50 ms at 44.1 kHz. The 33075 zeros that follow are 750 ms and leave a
    // hundredth of 0.99, hence 0.0099.
    for (int i = 0; i < 2205; ++i)
        e = m.processSample (T (1));
    EXPECT_NEAR (e, 0.99, 2e-4);
    for (int i = 0; i < 33075; ++i)
        e = m.processSample (T (0));
    EXPECT_NEAR (e, 0.0099, 2e-4);

    m.clearState();
    for (int i = 0; i < 44100; ++i)
        ASSERT_LE (m.processSample (T (i % 2 ? 4 : -7)), 1.0);
    EXPECT_EQ (m.getEnvelope(), T (1));
    // A non-finite sample leaves a meter that still reads.
    m.processSample (std::numeric_limits<T>::quiet_NaN());
    // The NaN must not stay in the envelope, or every later reading would be NaN too.
    EXPECT_EQ (m.getEnvelope(), T (0));
    EXPECT_GT (m.processSample (T (1)), 0.0);
}

TYPED_TEST (AmpBlocksTest, BypassSwitchCrossfadesInAndSettlesOnTheDryPathOnlyWhenBypassed)
{
    using T = TypeParam;
    kvtPX::SmoothBypassSwitch<T> s;
    int calls = 0;
    s.processor = [&calls] (T x) {
        ++calls;
        return T (-2) * x;
    };
    s.dryScale = T (0.5);
    EXPECT_EQ (s.processSample (T (1)), T (0.5));
    EXPECT_EQ (calls, 0);

    s.sampleRate = T (44100);
    s.fadeTimeMs = T (60);
    s.step = kvtPX::SmoothBypassSwitch<T>::stepFor (s.fadeTimeMs, s.sampleRate);
    s.engage();
    int n = 0;
    while (s.wetGain < T (1) && n < 10000)
    {
        // The gains are read before the call because a sample is mixed with the gains as they
        // stand, and only then do they move on. Gains of 0.5 and 0.5 would give 0.25 - 1 = -0.75.
        const T dry = s.dryGain, wet = s.wetGain;
        ASSERT_EQ (s.processSample (T (1)), dry * T (0.5) + wet * T (-2));
        ++n;
    }
    // 60 ms at 44.1 kHz are 2646 samples.
    EXPECT_NEAR (n, 2646, 2);
    EXPECT_NEAR (double (s.dryGain), 0.0, 1e-4);
    for (int i = 0; i < 100; ++i)
        s.processSample (T (1));
    EXPECT_EQ (calls, n + 100);
    EXPECT_FALSE (s.settled);

    s.bypass();
    int m = 0;
    while (! s.settled && m < 10000)
    {
        s.processSample (T (1));
        ++m;
    }
    EXPECT_NEAR (m, 2646, 2);
    EXPECT_EQ (s.dryGain, T (1));
    const int before = calls;
    EXPECT_EQ (s.processSample (T (3)), T (1.5));
    EXPECT_EQ (calls, before);
}

TEST (AmpRangeMap, ClampsThenMapsLinearly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double in, out;
    } cases[] = { { -40, 1 }, { -100, 1 }, { -2, 0 }, { 5, 0 }, { -21, 0.5 }, { nan, 1 } };
    for (const auto& c : cases)
    {
        double v = c.in;
        // -21 is halfway from -40 to -2 (19 / 38), so it maps to 0.5, and NaN lands on the low
        // end's 1. The result is also written back into the argument.
        EXPECT_DOUBLE_EQ (kvtPX::mapToRange (v, -40.0, -2.0, 1.0, 0.0), c.out) << c.in;
        EXPECT_DOUBLE_EQ (v, c.out);
    }
}

// The flush quantises the recursion to the precision of 0.1 (one step of a
// float near 0.1 is 7.5e-9): a decay ends within a step or two of zero, on
// zero or a small limit cycle, never on denormal numbers.
TYPED_TEST (AmpBlocksTest, SectionsFlushTinyOutputsOutOfTheirState)
{
    using T = TypeParam;
    kvtPX::Biquad<T> b;
    b.coefficients = { T (1), T (0), T (0), T (0.5), T (0), T (1), T (0) };
    b.prepare (T (44100));
    EXPECT_EQ (b.processSample (T (1)), T (1));
    for (int i = 0; i < 2000; ++i)
        b.processSample (T (0));
    EXPECT_LE (std::abs (double (b.processSample (T (0)))), 1e-8);
    EXPECT_LE (std::abs (double (b.state[0])), 1e-8);

    // Without the flush, 200000 samples at 0.999 would shrink a float by about e^-200, down
    // through the denormal range.
    b.coefficients[3] = T (-0.999);
    b.processSample (T (1));
    for (int i = 0; i < 200000; ++i)
    {
        const T y = b.processSample (T (0));
        ASSERT_TRUE (y == T (0) || std::abs (y) >= std::numeric_limits<T>::min()) << i;
    }
    EXPECT_LT (std::abs (double (b.state[0])), 1e-5);

    kvtPX::Biquad_DF4<T> d;
    d.coefficients = { 0.5, 0.25, 0, 0, 0, 0.5, 0, 0, 0 };
    d.prepare (T (44100));
    EXPECT_NEAR (double (d.processSample (T (1))), 0.5, 1e-7);
    EXPECT_NEAR (double (d.processSample (T (0))), 0.0, 1e-7); // 0.25 x1 - 0.5 y1
    EXPECT_EQ (d.processSample (T (1e-30)), T (0));
}
} // namespace
} // namespace ampblocks_tests
