// The stepped-sine frequency-response test against devices written here: a
// biquad's closed-form magnitude, a notch that buries one point, a device
// that distorts at every level and one that is nothing but noise (the
// adaptation's limits), and a pre-emphasised tanh for the distortion search.

#include "tonegraft/engine/capture/freqresponsetest.h"
#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace capture_freqresponse_test
{
using kvtTG::StimCap_FR;
using capture_device::Biquad;

constexpr double kRate = 48000.0;

float binHz (uint32_t bin, double rate = kRate)
{
    return float (double (bin) * rate / 4096.0);
}

// A component ready to measure through a device with the runner's delay.
void start (StimCap_FR& fr, float levelDb, double rate = kRate)
{
    fr.prepare (rate);
    fr.setDistortionSearch (false);
    fr.plan (levelDb, 7);
    fr.latencySamples = int32_t (capture_device::deviceDelay);
    ASSERT_TRUE (fr.beginTest());
}

TEST (FrequencyResponseTest, PlanHasThirtyTwoBinExactPointsAtEveryRate)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        StimCap_FR fr;
        fr.prepare (rate);
        fr.plan (-12.0f, 36);
        const auto& p = fr.getPlan();
        ASSERT_EQ (p.size(), 32u);
        EXPECT_FLOAT_EQ (p.front().frequency, binHz (1, rate));
        EXPECT_FLOAT_EQ (p.back().frequency, binHz (2000, rate));
        for (const auto& point : p)
        {
            EXPECT_EQ (point.level, -12.0f);
            EXPECT_EQ (point.testId, 36u);
            // Bin 1000 (10766 Hz at 44.1 kHz) is left out.
            EXPECT_NE (point.frequency, binHz (1000, rate));
        }
    }
}

// The tone of a point starts from silence and fades in well inside the
// settle: a stimulus reset after its settings would play nothing at all.
TEST (FrequencyResponseTest, ToneFadesInInsideTheSettleAndIsMeasuredAtItsLevel)
{
    StimCap_FR fr;
    fr.prepare (kRate);
    fr.setDistortionSearch (false);
    std::vector<kvtTG::StimCapFRPoint> plan (1);
    plan[0].level = -6.0f;
    plan[0].frequency = binHz (100);
    fr.setPlan (plan);
    fr.latencySamples = int32_t (capture_device::deviceDelay);
    ASSERT_TRUE (fr.beginTest());
    const auto r = capture_device::run (fr, [] (double x) { return x; }, 200000, true);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);

    const double a = std::pow (10.0, -6.0 / 20.0);
    const auto peak = [&r] (size_t from, size_t to) {
        float m = 0;
        for (size_t i = from; i < to; ++i)
            m = std::max (m, std::abs (r.output[i]));
        return double (m);
    };
    // The gain rises linearly over 2205 samples...
    EXPECT_LT (peak (0, 220), a * 0.11);
    EXPECT_NEAR (peak (1000, 1102), a * 1102.0 / 2205.0, a * 0.03);
    // ...and holds long before the first window (delay + 0.2 s).
    const size_t settled = capture_device::deviceDelay + size_t (0.2 * kRate);
    ASSERT_GT (settled, 2205u);
    EXPECT_NEAR (peak (2205, settled), a, a * 1e-3);

    const auto& d = fr.getResponseData();
    ASSERT_EQ (d.fundamentals.size(), 1u);
    EXPECT_NEAR (d.fundamentals[0].levelDb, -6.0f, 0.01f);
    EXPECT_FLOAT_EQ (d.fundamentals[0].frequency, binHz (100));
}

// Every point against |H| of the biquad: the high points lie far below
// -1.1 dB and are measured like the others. No adaptation on a clean device.
TEST (FrequencyResponseTest, BiquadResponseMatchesItsClosedFormMagnitude)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        auto device = Biquad::lowpass (2000.0, 0.707, rate);
        const auto reference = device;
        StimCap_FR fr;
        start (fr, -6.0f, rate);
        const auto r = capture_device::run (fr, device, 2000000);
        ASSERT_TRUE (r.finished);
        EXPECT_EQ (r.allocations, 0);
        EXPECT_FALSE (fr.isIncomplete());

        const auto& d = fr.getResponseData();
        ASSERT_EQ (d.fundamentals.size(), 32u);
        EXPECT_EQ (d.quality, 0u);
        float lowest = 0.0f;
        for (size_t i = 0; i < 32; ++i)
        {
            const auto& v = d.fundamentals[i];
            const double expected = -6.0 + 20.0 * std::log10 (reference.magnitude (v.frequency, rate));
            EXPECT_NEAR (v.levelDb, expected, 0.05) << "point " << i << " at " << v.frequency << " Hz";
            EXPECT_EQ (d.points[i].levelCorrection, 0.0f);
            lowest = std::min (lowest, v.levelDb);
            // A linear device: the harmonics are at the arithmetic's floor.
            if (d.harmonicRatios[0][i].frequency > 0.0f)
            {
                EXPECT_LT (d.harmonicRatios[0][i].levelDb, -80.0f) << "bin " << d.points[i].bin;
            }
        }
        EXPECT_LT (lowest, -40.0f);
    }
}

// A notch exactly on one point buries its tone: the point and the points
// after it up to 12 kHz are raised 6 dB at a time until full scale is
// reached, and every point still reads the device's own response.
TEST (FrequencyResponseTest, PointBuriedByANotchIsRaisedAndTheTestEnds)
{
    const float notchHz = binHz (60);
    auto first = Biquad::notch (notchHz, 5.0, kRate);
    auto second = first;
    const auto reference = first;
    // The device's own hiss, 90 dB below full scale per bin: what the notch
    // leaves of the tone lies far under it at any level.
    std::mt19937 random (3);
    std::normal_distribution<double> hiss (0.0, 1e-3);
    StimCap_FR fr;
    start (fr, -20.0f);
    const auto r = capture_device::run (fr, [&] (double x) { return second (first (x)) + hiss (random); }, 8000000);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);

    const auto& d = fr.getResponseData();
    ASSERT_EQ (d.fundamentals.size(), 32u);
    size_t notchIndex = 0;
    for (size_t i = 0; i < 32; ++i)
    {
        const auto& v = d.fundamentals[i];
        if (v.frequency == notchHz)
        {
            notchIndex = i;
            continue;
        }
        const double expected = -20.0 + 40.0 * std::log10 (reference.magnitude (v.frequency, kRate));
        EXPECT_NEAR (v.levelDb, expected, 0.05) << "point " << i << " at " << v.frequency << " Hz";
    }
    ASSERT_GT (notchIndex, 0u);
    // -20 -> -14 -> -8 -> -2, and then the walk ends at full scale with the
    // notch measured at -2 dB: its neighbours read 0 dB relative, it far less.
    EXPECT_EQ (d.points[notchIndex].level, -2.0f);
    EXPECT_EQ (d.points[notchIndex].levelCorrection, -18.0f);
    EXPECT_LT (d.fundamentals[notchIndex].levelDb, d.fundamentals[notchIndex - 1].levelDb - 30.0f);
    // The points after it up to 12 kHz went up with it; above, untouched.
    EXPECT_EQ (d.points[notchIndex + 1].level, -2.0f);
    EXPECT_EQ (d.points[notchIndex + 1].levelCorrection, -18.0f);
    EXPECT_EQ (d.points[notchIndex - 1].level, -20.0f);
    EXPECT_EQ (d.points.back().level, -20.0f);
    EXPECT_EQ (d.points.back().levelCorrection, 0.0f);
}

// y = x + 0.05 |x| has a second harmonic at 1/47 of the fundamental at every
// level, so each softer repeat distorts just as much. The test stops
// lowering after four reductions (12 dB) and still reads the fundamental,
// which the rectifier term does not touch, at its planned level.
TEST (FrequencyResponseTest, DistortionAdaptationStopsAfterFourReductions)
{
    StimCap_FR fr;
    start (fr, -3.0f);
    const auto r = capture_device::run (fr, [] (double x) { return x + 0.05 * std::abs (x); }, 4000000);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);
    EXPECT_EQ (fr.getLevelReduction(), -12.0f);

    const auto& d = fr.getResponseData();
    ASSERT_EQ (d.points.size(), 32u);
    for (size_t i = 0; i < 32; ++i)
    {
        const auto& p = d.points[i];
        const float f = d.fundamentals[i].frequency;
        SCOPED_TRACE (f);
        // Below bin 20 the second harmonic's neighbourhood holds the
        // fundamental, so it is no clean peak; above 12 kHz the walk ends.
        if (f < binHz (20) || f > 12000.0f)
            EXPECT_EQ (p.level, -3.0f);
        else
        {
            EXPECT_EQ (p.level, -15.0f);
            EXPECT_EQ (p.levelCorrection, 12.0f);
        }
        EXPECT_NEAR (d.fundamentals[i].levelDb, -3.0f, 0.05f);
    }
}

// A device that answers with noise alone never lets a tone stand clear: a
// point is raised 6 dB per repeat, eight times at most, and then kept.
TEST (FrequencyResponseTest, NoiseRepeatsStopAfterEightPerPoint)
{
    std::mt19937 random (7);
    std::normal_distribution<double> noise (0.0, 0.1);
    StimCap_FR fr;
    start (fr, -60.0f);
    const auto r = capture_device::run (fr, [&] (double) { return noise (random); }, 40000000);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);

    const auto& d = fr.getResponseData();
    ASSERT_EQ (d.points.size(), 32u);
    // The first point above 40 Hz (bin 4) is the first the noise check sees.
    ASSERT_GT (d.fundamentals[3].frequency, 40.0f);
    EXPECT_EQ (d.points[3].level, -60.0f + 8 * 6.0f);
    EXPECT_EQ (d.points[3].levelCorrection, -48.0f);
    EXPECT_EQ (d.points[2].level, -60.0f);
}

// In the distortion search the levels stay as planned and the most
// distorted frequency between 100 and 4000 Hz is found: a pre-emphasis
// before the tanh drives the highest such point hardest.
TEST (FrequencyResponseTest, DistortionSearchKeepsLevelsAndFindsTheMostDistortedFrequency)
{
    StimCap_FR fr;
    fr.prepare (kRate);
    fr.setDistortionSearch (true);
    fr.plan (-6.0f, 36);
    fr.latencySamples = int32_t (capture_device::deviceDelay);
    ASSERT_TRUE (fr.beginTest());
    double previous = 0.0;
    const auto r = capture_device::run (fr, [&previous] (double x) {
        const double emphasised = x + 4.0 * (x - previous);
        previous = x;
        return std::tanh (2.0 * emphasised);
    }, 4000000);
    ASSERT_TRUE (r.finished);
    EXPECT_EQ (r.allocations, 0);
    EXPECT_EQ (fr.getLevelReduction(), 0.0f);
    for (const auto& p : fr.getResponseData().points)
    {
        EXPECT_EQ (p.level, -6.0f);
        EXPECT_EQ (p.levelCorrection, 0.0f);
    }
    EXPECT_FLOAT_EQ (fr.mostDistortedFrequency(), binHz (200));
    EXPECT_EQ (fr.mostDistortedBin(), 200u);
    EXPECT_LT (fr.smallestHarmonicRatio(), 80.0f);
}

TEST (FrequencyResponseTest, StopCommandIdlesAndSilencesTheOutput)
{
    StimCap_FR fr;
    start (fr, -6.0f);
    auto r = capture_device::run (fr, [] (double x) { return x; }, 20000);
    EXPECT_EQ (r.lastStatus, kvtTG::stimCapRunning);
    r = capture_device::run (fr, [] (double x) { return x; }, 2000, true, kvtTG::stimCapIdle, 3);
    ASSERT_TRUE (r.finished);
    for (const float v : r.output)
        ASSERT_EQ (v, 0.0f);
    // Nothing to measure: idle at once.
    fr.setPlan ({});
    EXPECT_FALSE (fr.beginTest());
    EXPECT_EQ (fr.getState(), kvtTG::stimCapStateIdle);
}
} // namespace capture_freqresponse_test
