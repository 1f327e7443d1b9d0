// The volume pedal: the taper lookup at and between its points and outside
// the table, the steady gain for pedal, floor and taper switch, the glide's
// length and shape, the control step after prepare and a rate change during
// a glide, stereo summing and the registry row.
#include "models/effects/core/fxtaper.h"
#include "models/effects/eq/volumepedal.h"
#include "models/effects/eq/volumepedaldefaults.h"
#include "tests/models/effects/fxmodelchecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace volumepedal_tests
{
namespace
{

namespace
{
template <typename T>
void run (ZEPH_Volume<T>& v, int samples)
{
    for (int i = 0; i < samples; ++i)
    {
        T x = T (1);
        v.processMono (x);
    }
}

// The gain once every glide is over (1.5 s covers every rate used here).
template <typename T>
double settledGain (double volume, double minVolume, double linear, double fs = 44100.0)
{
    ZEPH_Volume<T> v;
    v.prepare (static_cast<T> (fs));
    v.setParameter ("fVolume", static_cast<T> (volume));
    v.setParameter ("fMinVolume", static_cast<T> (minVolume));
    v.setParameter ("iLinear", static_cast<T> (linear));
    run (v, static_cast<int> (1.5 * fs));
    T x = T (1);
    v.processMono (x);
    return static_cast<double> (x);
}
} // namespace

// Breakpoints give their own y from either side; positions between follow
// the line through the two points (the worked positions to the digits
// given); outside the table, NaN and a table of fewer than two points the
// position passes through.
TEST (VolumeTaper, InterpolatesBetweenPointsAndPassesOutside)
{
    for (std::size_t i = 0; i < kVolumeTaperPoints; ++i)
        EXPECT_EQ (interpolateTaper (volumeTaperTable, volumeTaperTable[i].x, kVolumeTaperPoints), volumeTaperTable[i].y)
            << i;
    const std::pair<float, double> worked[] = {
        { 0.1f, 0.0075583 }, { 0.25f, 0.0136393 }, { 0.5f, 0.03444 }, { 0.75f, 0.2086418 }, { 0.9f, 0.7769636 }, { 1.0f, 1.0 },
    };
    for (const auto& [x, y] : worked)
        EXPECT_NEAR (interpolateTaper (volumeTaperTable, x, kVolumeTaperPoints), y, 1.2e-7) << x;
    for (float outside : { -0.5f, 1.5f, -1e30f, 7.0f })
        EXPECT_EQ (interpolateTaper (volumeTaperTable, outside, kVolumeTaperPoints), outside);
    EXPECT_TRUE (std::isnan (interpolateTaper (volumeTaperTable, std::numeric_limits<float>::quiet_NaN(), kVolumeTaperPoints)));
    EXPECT_EQ (interpolateTaper (volumeTaperTable, 0.5f, 1), 0.5f);
    EXPECT_EQ (interpolateTaper (nullptr, 0.5f, 13), 0.5f);
}

// Position = floor + (1 - floor) pedal, through the taper or as it is; any
// non-zero switch value is linear; positions past the toe are not limited.
TEST (VolumePedal, SteadyGainOfPedalFloorAndTaper)
{
    const struct
    {
        double volume, minVolume, linear, gain;
    } cases[] = {
        { 1.0, 0.0, 0.0, 1.0 },      { 0.0, 0.0, 0.0, 0.0 },   { 0.0, 0.0, 1.0, 0.0 },   { 0.0, 0.5, 0.0, 0.03444 },
        { 0.0, 0.5, 1.0, 0.5 },      { 1.0, 0.7, 0.0, 1.0 },   { 1.0, -3.0, 0.0, 1.0 },  { 1.5, 0.0, 0.0, 1.5 },
        { 0.3, 0.0, 0.5, 0.3 },      { 0.75, 0.0, 0.0, 0.2086418 }, { 0.5, 0.5, 0.0, 0.2086418 }, { 0.2, 0.0, -1.0, 0.2 },
        { 5000.0, 0.0, 1.0, 1000.0 }, // the 60 dB limit of the position in use
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.volume << " " << c.minVolume << " " << c.linear);
        EXPECT_NEAR (settledGain<double> (c.volume, c.minVolume, c.linear), c.gain, 1e-7 * (1.0 + c.gain));
        EXPECT_NEAR (settledGain<float> (c.volume, c.minVolume, c.linear), c.gain, 1e-6 * (1.0 + c.gain));
    }
    // The defaults play at unity from the very first sample.
    ZEPH_Volume<float> fresh;
    EXPECT_EQ (fresh.getOutputGain(), 1.0f);
    float x = 0.25f;
    fresh.processMono (x);
    EXPECT_EQ (x, 0.25f);
}

// A step from toe to heel glides over ceil (fs 0.125 / 4) control ticks,
// 1379 at 44.1 kHz (1500 at 48 kHz, 3000 at 96 kHz): each tick keeps
// exp (-2 pi / 1379) of what is left, so after 690 ticks about 4.3% remains,
// and the 1379th lands on 0 exactly.
TEST (VolumePedal, GlideLengthAndShape)
{
    for (const auto& [fs, ticks] : { std::pair { 44100.0, 1379 }, { 48000.0, 1500 }, { 96000.0, 3000 } })
    {
        SCOPED_TRACE (fs);
        ZEPH_Volume<double> v;
        v.prepare (fs);
        run (v, 4);
        v.setParameter ("fVolume", 0.0);
        const double a = std::exp (-2.0 * M_PI / ticks);
        run (v, 4 * 690);
        EXPECT_EQ (v.getRamp().coeffs.steps, uint64_t (ticks));
        EXPECT_NEAR (v.getOutputGain(), std::pow (a, 690), 1e-12);
        run (v, 4 * (ticks - 691));
        EXPECT_GT (v.getOutputGain(), 0.0);
        run (v, 4);
        EXPECT_EQ (v.getOutputGain(), 0.0);
    }
    ZEPH_Volume<float> f;
    f.prepare (44100.0f);
    f.setParameter ("fVolume", 0.0f);
    run (f, 4 * 690);
    EXPECT_NEAR (f.getOutputGain(), 0.0431, 2e-4);
    run (f, 4 * 689);
    EXPECT_EQ (f.getOutputGain(), 0.0f);
}

// After prepare the first three samples run no control step; the fourth
// starts the glide. Preparing again at the same rate leaves a glide running,
// at another rate the gain jumps to its target at the next tick.
TEST (VolumePedal, ControlStepAfterPrepareAndRateChange)
{
    ZEPH_Volume<double> v;
    v.prepare (44100.0);
    v.setParameter ("fVolume", 0.0);
    run (v, 3);
    EXPECT_EQ (v.getOutputGain(), 1.0);
    run (v, 1);
    EXPECT_LT (v.getOutputGain(), 1.0);
    run (v, 400);
    const double midway = v.getOutputGain();
    v.prepare (44100.0);
    run (v, 4);
    EXPECT_LT (v.getOutputGain(), midway);
    EXPECT_GT (v.getOutputGain(), 0.0);
    v.prepare (96000.0);
    run (v, 3);
    EXPECT_GT (v.getOutputGain(), 0.0);
    run (v, 1);
    EXPECT_EQ (v.getOutputGain(), 0.0);
}

TEST (VolumePedal, StereoSumsAndRegistryRow)
{
    ZEPH_Volume<double> v;
    v.prepare (48000.0);
    double l = 1.0, r = 0.0;
    v.processStereo (l, r);
    EXPECT_EQ (l, 0.5);
    EXPECT_EQ (r, 0.5);

    ASSERT_GE (fxmodelchecks::expectRegistryRow ("Volume_circuit", "Volume_circuit Volume Pedal", "Volume Pedal Circuit",
                                                 "220906"),
               0);
    fxmodelchecks::expectCreatesBothPrecisions<Volume_circuit> ("Volume_circuit");
    fxmodelchecks::expectInOutCircuitWithParameters ("Volume_circuit",
                                                     { { "fVolume", 1.0 }, { "fMinVolume", 0.0 }, { "iLinear", 0 } });
}
} // namespace
} // namespace volumepedal_tests
