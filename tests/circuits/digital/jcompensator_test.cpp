#include "circuits/digital/jcompensator.h"
#include "presets/imageeffects.h"
#include "tests/support/guitest.h"
#include "tests/circuits/digital/digitaltestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace jcompensator_tests
{
namespace
{

namespace
{
template <typename T>
struct jrig : qvtest::circuitRig<j_compensator<T>>
{
    explicit jrig (double rate = 48000.0)
        : qvtest::circuitRig<j_compensator<T>> (rate, juce::ValueTree ("circuit"), "j_compensator")
    {
    }
    double table (double v) { return (double) this->circuit.curve.evaluate ((T) v); }
};

// The knots of the default curve (fMiddle 0.66, fLowerKnee 0.5: an averaging
// half-width of 3.5 points), worked by hand: knot i lies at the curve input
// 0.32 + (i - 21) 0.1, which the default fGain of -5 reaches at v = -x / 5.
struct knot
{
    double x;
    double y;
};
const knot defaultKnots[] = {
    { 0.32 - 2.1, -1.0 },                                       // i = 0
    { 0.32 - 1.1, (-6.7 / 7.0) },                               // i = 10: mean of b7 .. b13
    { 0.32 - 1.0, -1.0 / 21.0 + (-6.4 / 7.0) * 20.0 / 21.0 },   // i = 11: blend of b11 and b8 .. b14
    { 0.32 - 0.6, -0.6 },                                       // i = 15: the mean is b15 itself
    { 0.32, 0.0 },                                              // the centre
    { 0.32 + 0.5, 0.5 },
    { 0.32 + 1.0, 1.0 },                                        // the sharp upper knee
    { 0.32 + 2.1, 1.0 },
};

template <typename T>
void checkDefaultCurve()
{
    jrig<T> r;
    r.prepare();
    const double tol = std::is_same_v<T, float> ? 2e-6 : 1e-12;
    for (const auto& k : defaultKnots)
        EXPECT_NEAR (r.table (-k.x / 5.0), k.y, tol) << k.x;

    EXPECT_NEAR (r.table (0.0), -0.32, 1e-6);
    EXPECT_NEAR ((r.table (0.001) - r.table (-0.001)) / 0.002, -5.0, 1e-3);
    // Flat beyond the knees, on both sides, out to the end extensions.
    for (double v : { -0.264, -0.3, -1.0, -2.0 })
        EXPECT_NEAR (r.table (v), 1.0, tol) << v;
    for (double v : { 0.196, 0.25, 1.0, 2.0 })
        EXPECT_NEAR (r.table (v), -1.0, tol) << v;
    // The lower knee bends gradually into -1 between about 0.1 and 0.196,
    // above the sharp clip, which is already at -1 from v = 0.136.
    const double mid = r.table (0.15);
    EXPECT_GT (mid, -1.0);
    EXPECT_LT (mid, -0.9);
}
} // namespace

TEST (JCompensator, DefaultCurveThroughHandWorkedKnots)
{
    checkDefaultCurve<float>();
    checkDefaultCurve<double>();
}

TEST (JCompensator, GainZeroNormalisesOrFallsBack)
{
    jrig<double> unit;
    unit.set ("fGain", 0.0);
    unit.prepare();
    EXPECT_NEAR ((unit.table (0.001) - unit.table (-0.001)) / 0.002, 1.0, 1e-9);

    // fMiddle -1 puts the input 0 on the flat top: the curve becomes y = -x.
    jrig<float> flat;
    flat.set ("fGain", 0.0);
    flat.set ("fMiddle", -1.0);
    flat.prepare();
    for (double v : { -50.0, -0.5, 0.0, 0.25, 3.0, 9000.0 })
        EXPECT_NEAR (flat.table (v), -v, 1e-6 * std::max (1.0, std::abs (v))) << v;
}

TEST (JCompensator, GainClampedAndRangeIgnored)
{
    auto curveWith = [] (const char* name, const juce::var& v) {
        jrig<double> r;
        r.set (name, v);
        r.prepare();
        std::vector<double> ys;
        for (int i = -50; i <= 50; ++i)
            ys.push_back (r.table (i * 0.0007));
        return ys;
    };
    EXPECT_EQ (curveWith ("fGain", 150.0), curveWith ("fGain", 100.0));
    EXPECT_EQ (curveWith ("fGain", -150.0), curveWith ("fGain", -100.0));
    EXPECT_EQ (curveWith ("fGain", std::nan ("")), curveWith ("fGain", -100.0));
    EXPECT_EQ (curveWith ("fRange", 17.0), curveWith ("fRange", 2.0));
    EXPECT_NE (curveWith ("fGain", 100.0), curveWith ("fGain", -100.0));
}

TEST (JCompensator, LowerKneeEdges)
{
    auto curveWith = [] (double knee) {
        jrig<double> r;
        r.set ("fLowerKnee", knee);
        r.prepare();
        std::vector<double> ys;
        for (int i = -40; i <= 40; ++i)
            ys.push_back (r.table (i * 0.01));
        return ys;
    };
    // A knee below 1/7 keeps the averaging window at the point itself: the
    // sharp clip, -1 from curve input -0.68 on (v = 0.136 at gain -5).
    jrig<double> sharp;
    sharp.set ("fLowerKnee", 0.1);
    sharp.prepare();
    EXPECT_NEAR (sharp.table (0.136), -1.0, 1e-12);
    EXPECT_NEAR (sharp.table (0.116), -0.9, 1e-12);

    // A negative or NaN knee (empty windows) acts as 0; everything stays finite.
    const auto zero = curveWith (0.0);
    EXPECT_EQ (curveWith (-0.3), zero);
    EXPECT_EQ (curveWith (std::nan ("")), zero);
    for (double knee : { -0.3, 0.0, 1.0, 3.0, 1e9 })
        for (double y : curveWith (knee))
            ASSERT_TRUE (std::isfinite (y)) << knee;
}

TEST (JCompensator, ChainRemovesOffsetAndKeepsChannelsApart)
{
    jrig<double> r;
    r.prepare();
    // The silent input maps to the curve's offset -0.32, which the 10 Hz
    // high-pass lets through at first and then removes.
    const double p = std::exp (-2.0 * M_PI * 10.0 / 48000.0);
    EXPECT_NEAR (r.mono (0.0f), -0.32 * (1.0 + p) / 2.0, 1e-6);
    for (int i = 0; i < 48000; ++i)
        r.mono (0.0f);
    EXPECT_NEAR (r.mono (0.0f), 0.0, 1e-6);

    jrig<float> s;
    s.prepare();
    jrig<float> reference;
    reference.prepare();
    for (int i = 0; i < 2000; ++i)
    {
        const float right = 0.05f * (float) std::sin (i * 0.01);
        const auto [l, rr] = s.stereo (0.3f * (float) std::sin (i * 0.07), right);
        ASSERT_EQ (rr, reference.stereo (right, right).second) << i;
        (void) l;
    }
}

TEST (JCompensator, FilterDesignWaitsForUpdateModel)
{
    jrig<double> r;
    r.prepare();
    // fLsDb 0: a transparent shelf, c0 = 1 and c1 = -p.
    EXPECT_NEAR (r.circuit.lowShelf.gain, 1.0, 1e-12);
    EXPECT_NEAR (r.circuit.lowShelf.zero, -r.circuit.lowShelf.pole, 1e-12);
    EXPECT_NEAR (r.circuit.lowPass.pole, std::exp (-2.0 * M_PI * 15000.0 / 48000.0), 1e-12);
    EXPECT_NEAR (r.circuit.highPass.pole, std::exp (-2.0 * M_PI * 10.0 / 48000.0), 1e-12);

    const double gainBefore = r.circuit.lowShelf.gain;
    r.set ("fLsDb", 6.0);
    r.set ("fHpHz", 100.0);
    EXPECT_EQ (r.circuit.lowShelf.gain, gainBefore);
    r.circuit.updateModel();
    // The shelf lifts 0 Hz by exp (6 / 8.656).
    const auto& ls = r.circuit.lowShelf;
    EXPECT_NEAR ((ls.gain + ls.zero) / (1.0 - ls.pole), std::exp (6.0 / 8.656), 1e-9);
    EXPECT_NEAR (r.circuit.highPass.pole, std::exp (-2.0 * M_PI * 100.0 / 48000.0), 1e-12);

    // A non-finite shelf gain leaves the chain finite.
    r.set ("fLsDb", HUGE_VAL);
    r.circuit.updateModel();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE (std::isfinite (r.mono (0.1f)));

    r.circuit.sampleRateChanged();
    EXPECT_EQ (r.circuit.highPass.y1[0], 0.0);
    EXPECT_EQ (r.circuit.lowShelf.x1[0], 0.0);
}

TEST (JCompensator, CurvePreviewAndSamples)
{
    jrig<float> r;
    r.prepare();

    double from = 0.0, to = 0.0;
    std::vector<double> values;
    r.circuit.getCurveKernel().sampleCurve (from, to, values);
    ASSERT_EQ (values.size(), 15000u);
    // The points span 0.32 +- 2.1 and the end extensions 8.4 more on each
    // side; a quarter of that span again, over the scale -5.
    EXPECT_NEAR (from, (-10.18 - 5.25) / -5.0, 1e-9);
    EXPECT_NEAR (to, (10.82 + 5.25) / -5.0, 1e-9);
    // The scale is negative: the samples run from the clipped bottom to the top.
    EXPECT_NEAR (values.front(), -1.0, 1e-5);
    EXPECT_NEAR (values.back(), 1.0, 1e-5);

    std::vector<kernelpreview> previews;
    r.circuit.getCurveKernel().renderPreview (previews, 120, 60);
    ASSERT_EQ (previews.size(), 1u);
    const auto& image = previews[0].image;
    ASSERT_EQ (image.getWidth(), 120);
    ASSERT_EQ (image.getHeight(), 60);
    EXPECT_TRUE (previews[0].title.isEmpty());
    // The display panel under it, drawn on its own: the pixels that differ
    // are the curve. It is drawn over the table's input, left to right, so
    // the falling table runs from the top left (+1) to the bottom right (-1).
    juce::Image panel (juce::Image::ARGB, 120, 60, true, juce::SoftwareImageType());
    {
        juce::Graphics g (panel);
        paintDisplayPanel (g, nullptr, 0, 120, 60);
    }
    auto curveIn = [&] (int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += image.getPixelAt (x, y) != panel.getPixelAt (x, y);
        return n;
    };
    EXPECT_GT (curveIn (0, 0, 120, 60), 120);
    EXPECT_GT (curveIn (3, 2, 30, 6), 10);
    EXPECT_GT (curveIn (90, 54, 117, 58), 10);
    EXPECT_EQ (curveIn (0, 20, 40, 60), 0);
    EXPECT_EQ (curveIn (80, 0, 120, 40), 0);

    // A larger one for people to look at.
    std::vector<kernelpreview> large;
    r.circuit.getCurveKernel().renderPreview (large, 360, 180);
    ASSERT_EQ (large.size(), 1u);
    EXPECT_TRUE (qvtest::savePng (large[0].image, qvtest::screenshotFile ("jcompensator_curve")));
}
} // namespace
} // namespace jcompensator_tests
