// The latency component against devices of known delay: the exact latency
// it reports at every common rate, tones that keep clear of each other at
// high rates, the leading silence, and a lost signal from a silent device.

#include "tonegraft/engine/capture/latencytest.h"
#include "tests/support/alloccount.h"
#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace capture_latency_test
{
using kvtTG::StimCap_Latency;
using capture_device::DeviceLoop;

struct DelayCase
{
    double rate;
    uint32_t delay;
    uint32_t window;    // the analysis window expected at this rate
    uint32_t expected;  // whole windows played until detection, plus one
};

// A detection ends a window, so the latency is the first window end by
// which all three tones have come back, plus the sample that completed it.
TEST (LatencyTest, PureDelayIsFoundAtEveryRate)
{
    const DelayCase cases[] = {
        { 44100, 64, 1024, 1025 },   { 44100, 1024, 1024, 2049 },  { 48000, 300, 1024, 1025 },
        { 48000, 2048, 1024, 3073 }, { 88200, 300, 2048, 2049 },   { 88200, 2048, 2048, 4097 },
        { 96000, 300, 2048, 2049 },  { 96000, 4096, 2048, 6145 },  { 192000, 300, 4096, 4097 },
        { 192000, 4096, 4096, 8193 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, delay " << c.delay);
        StimCap_Latency latency;
        latency.prepare (c.rate);
        ASSERT_TRUE (latency.beginTest());
        EXPECT_EQ (latency.windowSize(), c.window);

        DeviceLoop loop (latency, [] (float x) { return 0.8f * x; }, c.delay);
        const auto status = loop.runWhileRunning (uint64_t (6.0 * c.rate));
        ASSERT_EQ (status, kvtTG::stimCapTestFinished);
        EXPECT_EQ (latency.result().latencySamples, c.expected);
        EXPECT_FLOAT_EQ (latency.result().latencyMs, float (1000.0 / c.rate) * float (c.expected));
        EXPECT_EQ (latency.latencySamples, int32_t (c.expected));
        EXPECT_EQ (latency.attempt(), 0u);
    }
}

// With a fixed 1024-point window the 200 Hz tone's neighbourhood (four bins
// each side) takes in the 500 Hz tone from 88.2 kHz on, and that tone's
// power drowns the test. The window grows with the rate, so the tones stay
// more than four bins apart, and each sits on a bin of its window.
TEST (LatencyTest, TonesKeepClearOfEachOtherAtHighRates)
{
    for (double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        StimCap_Latency latency;
        latency.prepare (rate);
        latency.beginTest();
        for (int t = 0; t < StimCap_Latency::kTones; ++t)
        {
            const double width = rate / latency.windowSize();
            EXPECT_NEAR (latency.toneFrequency (t), latency.toneBin (t) * width, 1e-3);
            EXPECT_LE (std::abs (latency.toneFrequency (t) - StimCap_Latency::kTargetHz[size_t (t)]), width / 2 + 1e-3);
            if (t > 0)
            {
                EXPECT_GE (latency.toneBin (t) - latency.toneBin (t - 1), 5u);
            }
        }
    }
}

// Five seconds of exact silence, with the indicator counting them, then
// the three tones at their full level from the first sample: a fade would
// hide the onset the test times.
TEST (LatencyTest, LeadingSilenceThenTonesAtTheirLevel)
{
    const double rate = 48000;
    StimCap_Latency latency;
    latency.prepare (rate);
    latency.beginTest();
    DeviceLoop loop (latency, [] (float x) { return x; }, 480, 480);
    loop.keepOutput = true;
    const uint32_t silence = 240000;
    while (loop.played < silence + 2048)
    {
        loop.step();
        if (loop.played <= silence)
        {
            EXPECT_NEAR (latency.indicator, 1000.0 * double (loop.played) / rate, 1e-2);
        }
    }
    EXPECT_FLOAT_EQ (latency.indicator, 5000.0f);

    for (uint32_t i = 0; i < silence; ++i)
        ASSERT_EQ (loop.output[i], 0.0f) << i;
    ASSERT_NE (loop.output[silence], 0.0f);
    // Three sines of a third of full scale each, at unrelated frequencies:
    // RMS sqrt(3 / 18) over the first window already.
    double squares = 0;
    for (uint32_t i = silence; i < silence + 1024; ++i)
        squares += double (loop.output[i]) * loop.output[i];
    EXPECT_NEAR (std::sqrt (squares / 1024), std::sqrt (3.0 / 18.0), 0.02);
}

// A device that returns nothing: three searches of five seconds, the tones
// retuned to 1.414 and then 2.828 times their frequencies, and the lost
// signal (33) after them, which stays until the test is stopped (68).
TEST (LatencyTest, SilentDeviceEndsInLostSignal)
{
    const double rate = 44100;
    StimCap_Latency latency;
    latency.prepare (rate);
    latency.beginTest();
    DeviceLoop loop (latency, [] (float) { return 0.0f; }, 512, 512);

    float lastFrequency = latency.toneFrequency (0);
    uint32_t retunes = 0;
    const auto status = loop.runWhileRunning (uint64_t (25 * rate), [&] {
        if (latency.toneFrequency (0) != lastFrequency)
        {
            ++retunes;
            lastFrequency = latency.toneFrequency (0);
        }
    });
    ASSERT_EQ (status, kvtTG::stimCapLostSignal);
    EXPECT_EQ (retunes, 2u);
    EXPECT_EQ (latency.attempt(), 3u);
    EXPECT_EQ (latency.result().latencySamples, 0u);
    // 5 s of silence and three searches of 5 s each, give or take a window
    // and a block.
    EXPECT_NEAR (double (loop.played) / rate, 20.0, 0.2);
    const double width = rate / latency.windowSize();
    const float second[] = { 566, 1414, 3818 };
    for (int t = 0; t < 3; ++t)
        EXPECT_LE (std::abs (latency.toneFrequency (t) - second[t]), width / 2 + 1.0);

    EXPECT_EQ (loop.step(), kvtTG::stimCapLostSignal);
    EXPECT_EQ (loop.step (18), kvtTG::stimCapIdle);
    EXPECT_EQ (loop.out[0], 0.0f);
}

// Silence, search, retuning and detection run without touching the
// allocator, to a found latency and to a lost signal.
TEST (LatencyTest, ProcessDoesNotAllocate)
{
    for (const float gain : { 1.0f, 0.0f })
    {
        SCOPED_TRACE (gain);
        StimCap_Latency latency;
        latency.prepare (48000);
        latency.beginTest();
        DeviceLoop loop (latency, [gain] (float x) { return gain * x; }, 256, 128);
        const auto status = loop.runWhileRunning (25 * 48000);
        EXPECT_EQ (status, gain > 0 ? kvtTG::stimCapTestFinished : kvtTG::stimCapLostSignal);
        if (qvtest::AllocationCount::counting())
        {
            EXPECT_EQ (loop.allocations, 0);
        }
    }
}
} // namespace capture_latency_test
