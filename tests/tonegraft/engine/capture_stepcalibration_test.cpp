#include "tests/tonegraft/engine/capturedevice.h"
#include "tests/tonegraft/engine/capturefakes.h"

#include "tonegraft/engine/capture/stepcalibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace capture_stepcalibration_test
{
using namespace kvtTG;
using namespace capturefakes;
using capture_device::DeviceLoop;

double amplitudeOf (float levelDb) { return levelDb >= -9999.9f ? std::pow (10.0, levelDb / 20.0) : 0.0; }

// A finished calibration of a device whose output RMS for a noise input of
// RMS a is rmsOf(a), on the ladder the test plays.
StimCapStepData ladderData (const std::function<double (double)>& rmsOf)
{
    TGStimCap_Test t;
    t.type = testStepCalibration;
    t.id = 137;
    StimCapStepData data;
    for (const auto& step : stimCapStepPlan (t, 0.0f))
    {
        data.steps.push_back (step);
        StimCapSpectrum s;
        s.rms = static_cast<float> (rmsOf (amplitudeOf (step.level)));
        data.spectra.push_back (s);
    }
    return data;
}

// Output level in dB of a compressor that limits softly at t dB: the
// output follows the input below t and flattens above it, with a rise of
// exactly 0.5 dB per dB at t.
double softLimiter (double a, double t)
{
    if (a <= 0.0)
        return 0.0;
    const double in = 20.0 * std::log10 (a);
    return std::pow (10.0, (in - 10.0 * std::log10 (1.0 + std::pow (10.0, (in - t) / 10.0))) / 20.0);
}

double hardKnee (double a, double t, double ratio)
{
    if (a <= 0.0)
        return 0.0;
    const double in = 20.0 * std::log10 (a);
    return std::pow (10.0, (in <= t ? in : t + (in - t) / ratio) / 20.0);
}

double withFloor (double rms, double floorDb) { return std::sqrt (rms * rms + std::pow (10.0, floorDb / 10.0)); }

TEST (StepThreshold, FindsWhereTheOutputStopsRisingInDecibels)
{
    struct Case
    {
        const char* name;
        std::function<double (double)> device;
        float expected;
        float tolerance;
    };
    const Case cases[] = {
        // A linear RMS rises least at the quietest level: searched there,
        // every device came out at -80 dB.
        { "linear gain", [] (double a) { return 0.5 * a; }, -12.0f, 0.0f },
        { "soft limit at -40 dB", [] (double a) { return softLimiter (a, -40.0); }, -40.0f, 1.0f },
        { "soft limit at -30 dB", [] (double a) { return softLimiter (a, -30.0); }, -30.0f, 1.0f },
        { "soft limit at -20 dB", [] (double a) { return softLimiter (a, -20.0); }, -20.0f, 1.0f },
        { "4:1 above -30 dB", [] (double a) { return hardKnee (a, -30.0, 4.0); }, -30.0f, 2.0f },
        { "compresses only above the ceiling", [] (double a) { return softLimiter (a, -5.0); }, -12.0f, 0.0f },
        // Steps buried in the device's hiss are not part of the curve.
        { "linear over a -70 dB floor", [] (double a) { return withFloor (a, -70.0); }, -12.0f, 0.0f },
        { "soft limit at -30 dB over a -70 dB floor", [] (double a) { return withFloor (softLimiter (a, -30.0), -70.0); },
          -30.0f, 1.0f },
        { "silent device", [] (double) { return 0.0; }, -12.0f, 0.0f },
        { "all hiss", [] (double) { return 0.01; }, -12.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (evaluateStepThreshold (ladderData (c.device)), c.expected, c.tolerance) << c.name;
}

TEST (StepThreshold, OddDataGivesTheCeiling)
{
    EXPECT_EQ (evaluateStepThreshold (StimCapStepData()), -12.0f);
    auto data = ladderData ([] (double a) { return softLimiter (a, -30.0); });
    for (auto& s : data.spectra)
        s.rms = std::nanf ("");
    EXPECT_EQ (evaluateStepThreshold (data), -12.0f);
}

// The component alone on a device with a latency: every level is played at
// its own RMS (nothing silenced by a reset after the settings), recorded
// after the latency and the settle, and the process path never allocates.
TEST (StimCapStepCal, RecordsEveryLevelOfTheLadderThroughADevice)
{
    StimCap_StepCal cal;
    cal.prepare (48000.0);
    cal.latencySamples = 512;
    TGStimCap_Test t;
    t.type = testStepCalibration;
    t.id = 137;
    cal.setPlan (stimCapStepPlan (t, 0.0f));
    ASSERT_TRUE (cal.beginTest());

    DeviceLoop loop (cal, [] (float x) { return 0.5f * x; });
    int blocks = 0;
    while (loop.step (2) != stimCapTestFinished && blocks < 20000)
        ++blocks;
    ASSERT_EQ (loop.block.status, stimCapTestFinished);
    EXPECT_EQ (loop.allocations, 0);
    // Each of the 27 steps waited the latency and 0.2 s before its window.
    EXPECT_GE (blocks * 64, 27 * (512 + 9600 + 4096) - 64);
    EXPECT_FLOAT_EQ (cal.progress, 1.0f);

    const auto& data = cal.getStepData();
    ASSERT_EQ (data.steps.size(), 27u);
    ASSERT_EQ (data.spectra.size(), 27u);
    for (size_t i = 0; i < 27; ++i)
    {
        EXPECT_EQ (data.steps[i].subId, stimCapLadderSubIds[i]);
        EXPECT_EQ (data.steps[i].testId, 137u);
        const double expected = 0.5 * amplitudeOf (stimCapLadderDb[i]);
        if (expected == 0.0)
            EXPECT_EQ (data.spectra[i].rms, 0.0f);
        else
            EXPECT_NEAR (20.0 * std::log10 (data.spectra[i].rms / expected), 0.0, 0.3) << stimCapLadderDb[i];
    }
    EXPECT_EQ (evaluateStepThreshold (data), -12.0f);

    // Once finished it stays silent; a stop makes it idle.
    EXPECT_EQ (loop.step (2), stimCapTestFinished);
    EXPECT_EQ (loop.out[10], 0.0f);
    EXPECT_EQ (loop.step (18), stimCapIdle);
}

TEST (StimCapStepCal, OfflineMeasurementEndsAfterTheLastStep)
{
    StimCap_StepCal cal;
    cal.prepare (44100.0);
    TGStimCap_Test t;
    t.type = testStepCalibration;
    t.id = 137;
    cal.setPlan (stimCapStepPlan (t, 0.0f));
    ASSERT_TRUE (cal.beginTest());
    ASSERT_TRUE (cal.startTest (137));
    EXPECT_FALSE (cal.startTest (9));
    EXPECT_FALSE (cal.renderStimulus (nullptr, 4));
    EXPECT_FALSE (cal.analyseResponse (nullptr, 4));

    float samples[256];
    int blocks = 0;
    while (cal.getState() != stimCapStateFinishing && blocks < 10000)
    {
        ASSERT_TRUE (cal.renderStimulus (samples, 256));
        for (auto& s : samples)
            s = std::tanh (s);
        ASSERT_TRUE (cal.analyseResponse (samples, 256));
        ++blocks;
    }
    ASSERT_EQ (cal.getState(), stimCapStateFinishing);
    const auto& data = cal.getStepData();
    // A quiet step passes tanh unchanged; the loudest is squeezed.
    EXPECT_NEAR (data.spectra[5].rms / amplitudeOf (-80.0f), 1.0, 0.05);
    EXPECT_LT (data.spectra[26].rms, 0.8 * amplitudeOf (-1.0f));
}

TEST (StimCapStepCal, AnEmptyPlanStaysIdle)
{
    StimCap_StepCal cal;
    cal.prepare (48000.0);
    EXPECT_FALSE (cal.beginTest());
    DeviceLoop loop (cal, [] (float x) { return x; });
    EXPECT_EQ (loop.step (0), stimCapIdle);
    EXPECT_EQ (loop.out[0], 0.0f);
}
} // namespace capture_stepcalibration_test
