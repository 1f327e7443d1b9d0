// The pitch delay's channel engine: its buffers and rate-dependent values
// against numbers worked by hand, the crossfade curve, the per-interval rows
// and every cascade against the closed-form fourth-order Butterworth
// response, the cut cascades' retune, and the period search on silence.
#include "models/effects/pitch/pitchdelay.h"
#include "tests/models/effects/fxsignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <utility>
#include <vector>

namespace pitchdelayengine_tests
{
namespace
{

namespace
{
template <typename T>
class PitchDelayEngineTest : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (PitchDelayEngineTest, SampleTypes);

using Values = std::vector<std::pair<const char*, double>>;

// A core with these values, prepared at fs and run for `samples` of silence
// (4 samples reach the first control tick).
template <typename T>
std::unique_ptr<ZEPH_PitchDelay<T>> coreAt (double fs, const Values& values = {}, size_t samples = 4)
{
    auto core = std::make_unique<ZEPH_PitchDelay<T>>();
    for (const auto& [name, value] : values)
        core->setParameter (name, T (value));
    core->prepare (T (fs));
    for (size_t i = 0; i < samples; ++i)
    {
        T x = 0;
        core->processMono (x);
    }
    return core;
}

// |H| of a cascade at hz: its first section's response squared (both
// sections hold the same coefficients, which this checks too).
template <typename T>
double cascadeGain (const FxBiquadCascade<T>& c, double hz, double fs)
{
    const auto& a = c.sections[0];
    const auto& b = c.sections[1];
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a2, b.a2);
    EXPECT_EQ (a.b0, b.b0);
    EXPECT_EQ (a.b1, b.b1);
    EXPECT_EQ (a.b2, b.b2);
    const std::complex<double> z1 = std::polar (1.0, -2.0 * fxsignals::kPi * hz / fs);
    const std::complex<double> z2 = z1 * z1;
    const auto h = (double (a.b0) + double (a.b1) * z1 + double (a.b2) * z2) / (1.0 + double (a.a1) * z1 + double (a.a2) * z2);
    return std::norm (h);
}

// The bilinear fourth-order Butterworth-squared magnitude: two cookbook
// sections at Q = 1/sqrt 2 give 1 / (1 + r^4) with r the ratio of the
// prewarped frequencies.
double closedForm (bool highpass, double hz, double cornerHz, double fs)
{
    const double r = std::tan (fxsignals::kPi * hz / fs) / std::tan (fxsignals::kPi * cornerHz / fs);
    const double r4 = std::pow (highpass ? 1.0 / r : r, 4.0);
    return 1.0 / (1.0 + r4);
}
} // namespace

// The sizes of the lines and tables and the rate-dependent values, at the
// constructor's rate before any sample and at two prepared rates.
TYPED_TEST (PitchDelayEngineTest, SizesAndValuesFollowTheRate)
{
    using T = TypeParam;
    {
        ZEPH_PitchDelay<T> core;
        const auto& e = core.getEngine (0);
        const auto& v = e.getValues();
        EXPECT_EQ (e.getShiftLine (0).size(), 14113u);
        EXPECT_EQ (e.getShiftLine (1).size(), 14113u);
        EXPECT_EQ (e.getDetectLine().size(), 14113u);
        EXPECT_EQ (e.getEchoLine().size(), 88642u);
        EXPECT_EQ (e.getFadeCurve().size(), 442u);
        EXPECT_FLOAT_EQ (v.grainLength, 442.0);
        EXPECT_FLOAT_EQ (v.maxPeriod, 6890.625);
        EXPECT_FLOAT_EQ (e.getRunning().detectedPeriod, 1722.65625);
        EXPECT_FLOAT_EQ (v.lagOffset, 1455.3);
        EXPECT_EQ (v.searchIntervalSamples, 2205);
        const auto& h = e.getRunning().headDelays;
        EXPECT_FLOAT_EQ (h[0], 4042.5);
        EXPECT_FLOAT_EQ (h[1], 2388.75);
        EXPECT_FLOAT_EQ (h[2], 4042.5);
        EXPECT_FLOAT_EQ (h[3], 2388.75);
        EXPECT_EQ (v.detectStep, T (4));
        // Engine 1 was built the same way.
        EXPECT_EQ (core.getEngine (1).getEchoLine().size(), 88642u);
    }
    const struct
    {
        double fs;
        size_t line, echo, curve;
        int step, reload;
        double weight;
    } rates[] = {
        { 48000, 15361, 96481, 481, 4, 3, 0.25 },
        { 96000, 30721, 192961, 961, 8, 7, 0.125 },
        { 192000, 61441, 385921, 1921, 8, 7, 0.125 },
    };
    for (const auto& r : rates)
    {
        SCOPED_TRACE (r.fs);
        const auto core = coreAt<T> (r.fs);
        // Stereo once, so engine 1 takes the new geometry as well.
        T l = 0, rr = 0;
        core->processStereo (l, rr);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& e = core->getEngine (ch);
            EXPECT_EQ (e.getShiftLine (0).size(), r.line);
            EXPECT_EQ (e.getDetectLine().size(), r.line);
            EXPECT_EQ (e.getEchoLine().size(), r.echo);
            EXPECT_EQ (e.getFadeCurve().size(), r.curve);
            EXPECT_EQ (e.getValues().detectStep, T (r.step));
            EXPECT_EQ (e.getValues().detectStepReload, r.reload);
            EXPECT_EQ (e.getValues().detectStepWeight, T (r.weight));
        }
    }
}

// With N = 4 points (400 Hz, 100 grains per second) the curve's buffer and
// its reads are the rising half of a 7-point Hann window.
TYPED_TEST (PitchDelayEngineTest, CrossfadeCurveIsTheRisingHalfHann)
{
    using T = TypeParam;
    const auto core = coreAt<T> (400.0);
    const auto& curve = core->getEngine (0).getFadeCurve();
    ASSERT_EQ (curve.size(), 5u);
    const double buffer[5] = { 1, 0.611260, 0.188255, 0, 0 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (double (curve.buffer[i]), buffer[i], 1e-6) << i;
    EXPECT_EQ (curve.writeIndex, 4u);
    const double reads[5] = { 0, 0, 0.188255, 0.611260, 1 };
    for (int d = 0; d < 5; ++d)
        EXPECT_NEAR (double (curve.read (T (d))), reads[d], 1e-6) << d;
}

// The rows of five intervals: their constants and, through the cascades'
// responses, their interval, split and tone frequencies (a fourth-order
// Butterworth cascade is at half gain at its corner).
TYPED_TEST (PitchDelayEngineTest, IntervalRowsSetTheirConstantsAndCascades)
{
    using T = TypeParam;
    constexpr double fs = 44100;
    const struct
    {
        int mode;
        double intervalHz, splitHz, toneHz, headFactor, relock, fallback, bandFactor;
    } rows[] = {
        { 3, 2138, 1200, 6000, 0.75, 0.03125, 0.02427, 0.2485 },  // +10
        { 4, 2523, 1500, 7000, 0.5, 0.023, 0.01603, 0.2485 },     // +9
        { 13, 1500, 1500, 8000, 1.0, 0.015, 0.02427, 0.994 },     // unison
        { 25, 750, 1500, 8000, 1.0, 0.005, 0.02427, 0.994 },      // -12
        { 26, 708, 1500, 8000, 1.0, 0.005, 0.02435, 0.994 },      // -13
    };
    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.mode);
        const auto core = coreAt<T> (fs, { { "iMode", r.mode } });
        const auto& e = core->getEngine (0);
        const auto& v = e.getValues();
        EXPECT_FLOAT_EQ (v.minHeadDelay, 442.0 * r.headFactor);
        EXPECT_FLOAT_EQ (v.relockSamples, fs * r.relock);
        EXPECT_FLOAT_EQ (v.fallbackPeriod, fs * r.fallback);
        EXPECT_FLOAT_EQ (v.bandPeriodFactor, r.bandFactor);
        EXPECT_NEAR (cascadeGain (e.getIntervalLowpass(), r.intervalHz, fs), 0.5, 1e-4);
        EXPECT_NEAR (cascadeGain (e.getBandLowpass(), r.splitHz, fs), 0.5, 1e-4);
        EXPECT_NEAR (cascadeGain (e.getSplitHighpass (0), r.splitHz, fs), 0.5, 1e-4);
        EXPECT_NEAR (cascadeGain (e.getSplitHighpass (1), r.splitHz, fs), 0.5, 1e-4);
        EXPECT_NEAR (cascadeGain (e.getToneLowpass(), r.toneHz, fs), 0.5, 1e-4);
    }
}

// The low and high cuts across the band against the closed form, after the
// glide to new values has ended; a low cut of 0 keeps the design in force
// (the last one of its glide).
TYPED_TEST (PitchDelayEngineTest, CutCascadesAreFourthOrderButterworth)
{
    using T = TypeParam;
    constexpr double fs = 48000;
    auto core = coreAt<T> (fs, { { "fLoCut", 150 }, { "fHiCut", 3000 } }, size_t (0.3 * fs));
    const auto& e = core->getEngine (0);
    for (double hz : { 40.0, 150.0, 400.0, 1000.0, 3000.0, 8000.0, 16000.0 })
    {
        SCOPED_TRACE (hz);
        EXPECT_NEAR (cascadeGain (e.getLowCut(), hz, fs) / closedForm (true, hz, 150, fs), 1.0, 2e-3);
        EXPECT_NEAR (cascadeGain (e.getHighCut(), hz, fs) / closedForm (false, hz, 3000, fs), 1.0, 2e-3);
    }
    core->setParameter ("fLoCut", T (0));
    for (int i = 0; i < int (0.3 * fs); ++i)
    {
        T x = 0;
        core->processMono (x);
    }
    // The glide to 0 ends on the last design above it, which passes the band.
    EXPECT_NEAR (cascadeGain (e.getLowCut(), 40, fs), 1.0, 1e-2);
}

// Silence: every correlation stays 0 and the first search, in the first
// call, takes lag 0, a period of the lag offset (33 ms) at any rate.
TYPED_TEST (PitchDelayEngineTest, SilenceFindsTheLagOffset)
{
    using T = TypeParam;
    for (double fs : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (fs);
        const auto core = coreAt<T> (fs, {}, 4 + 1);
        const auto& e = core->getEngine (0);
        EXPECT_FLOAT_EQ (e.getRunning().detectedPeriod, fs * 0.033);
        for (int lag = 0; lag < PitchDelayEngine<T>::kLags; ++lag)
            ASSERT_EQ (e.getCorrelation (lag), T (0)) << lag;
    }
}

// Rates far below audio leave lines of one or two samples: every head and
// the echo read stay within them and the output stays finite.
TYPED_TEST (PitchDelayEngineTest, TinyRatesStayWithinTheLines)
{
    using T = TypeParam;
    for (double fs : { 1.0, 7.0, 60.0 })
    {
        SCOPED_TRACE (fs);
        auto core = coreAt<T> (fs, { { "fMix", 1 }, { "fDelay", 2000 } });
        for (int i = 0; i < 3000; ++i)
        {
            T l = T (std::sin (0.7 * i)), r = T (std::cos (0.3 * i));
            core->processStereo (l, r);
            ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << i;
        }
        EXPECT_LT (core->getEngine (0).getValues().delaySamples, core->getEngine (0).getEchoLine().size());
    }
}
} // namespace
} // namespace pitchdelayengine_tests
