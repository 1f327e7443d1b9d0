// A tube stage with local feedback around an inverting curve: where the
// loop's gain (a1 times the curve's slope) would pass 1 the stage latched
// at one end of its curve after a loud note and stayed there; the loop is
// held under unity, and a loop that was under it already is left as it is.
#include "models/amps/ampsim/ampsimsections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ampsim_feedbackloop_test_tests
{
namespace
{
using namespace ampsim;

// An inverting stage, -tanh (steepness x), over -3..3 in 4096 points, whose
// one-pole sits at the given corner at 192 kHz; the shaper set as the model
// load sets it.
struct Stage
{
    std::vector<float> curve = std::vector<float> (4096), table = std::vector<float> (4096);
    WaveShaperTableFnStored holder { curve.data() };
    TableShaper shapers[6];
    FeedbackTableShaper feedback[6];
    FeedbackTableShaper& f = feedback[0];

    Stage (double steepness, double cornerHz)
    {
        for (int i = 0; i < 4096; ++i)
            curve[size_t (i)] = float (-std::tanh (steepness * (-3.0 + 6.0 * i / 4096.0)));
        float* tables[6] = { table.data(), nullptr, nullptr, nullptr, nullptr, nullptr };
        const double offsets[6] {};
        const StageShaperSpec specs[6] = { { 4096, &holder, -3.0, 3.0 }, {}, {}, {}, {}, {} };
        setStageShapers (shapers, feedback, tables, offsets, specs);
        f.onePole.setSampleRate (192000.0);
        f.onePole.design (0, cornerHz, 1.0, false, 0);
    }

    // A loud push (a tenth of a second), then silence; the last output.
    float afterPush()
    {
        for (int i = 0; i < 2000; ++i)
            f.processSample (-2.0f);
        float y = 0.0f;
        for (int i = 0; i < 20000; ++i)
            y = f.processSample (0.0f);
        return y;
    }
};

TEST (FeedbackLoop, ASteepCurveUnderALowCornerLetsGoAfterALoudNote)
{
    // Slope 2 under a 2 kHz corner (a1 about -0.94): a loop gain of 1.9.
    Stage steep (2.0, 2000.0);
    EXPECT_NEAR (steep.f.loopLimit, 0.9f / 2.0f, 0.01f);
    EXPECT_NEAR (steep.afterPush(), 0.0f, 1e-3f);
    // The same loop left unheld stays at the top of its curve.
    steep.f.loopLimit = 1.0f;
    EXPECT_GT (steep.afterPush(), 0.5f);
}

TEST (FeedbackLoop, ALoopUnderUnityKeepsItsCoefficient)
{
    // Slope 0.5 under a 5 kHz corner: a loop gain of about 0.42.
    Stage gentle (0.5, 5000.0);
    const auto c = gentle.f.onePole.getWorking();
    ASSERT_LT (std::abs (c.a1), gentle.f.loopLimit);
    float held = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        const float x = float (std::sin (0.05 * i));
        held = gentle.f.shaper.evaluate (c.b0 * x + c.a1 * held);
        ASSERT_EQ (gentle.f.processSample (x), held) << i;
    }
}

TEST (FeedbackLoop, AStageWithoutATableHasNoLimit)
{
    FeedbackTableShaper f;
    f.limitLoopGain();
    EXPECT_EQ (f.processSample (1.0f), 0.0f);
    EXPECT_GT (f.loopLimit, 1e30f);
}
} // namespace
} // namespace ampsim_feedbackloop_test_tests
