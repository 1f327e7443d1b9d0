// The level search against gain devices: the last accepted 0.125 dB step in
// both modes, the search's end at its ceiling for a device that never gets
// there, the offline search, and a process that does not allocate.

#include "tonegraft/engine/capture/levelsearchtest.h"
#include "tests/support/alloccount.h"
#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <cmath>

namespace capture_levelsearch_test
{
using kvtTG::StimCap_Level;
using kvtTG::StimCapLevelEntry;
using capture_device::DeviceLoop;

StimCapLevelEntry entry (float levelDb, uint32_t mode, float target)
{
    StimCapLevelEntry e;
    e.level = levelDb;
    e.frequency = 1000.0f;
    e.mode = mode;
    e.rmsTarget = target;
    e.upperBound = 0.707f;
    e.lowerBound = -0.707f;
    e.testId = 3;
    return e;
}

// The largest step -40 + 0.125 k dB whose window still passes: in bounded
// mode the sine's peak times the gain stays within 0.707, in target mode
// its RMS times the gain stays below the target.
float lastPassingStep (float returnAmplitude, uint32_t mode, float target)
{
    const float measured = mode == 1 ? returnAmplitude : returnAmplitude * float (M_SQRT1_2);
    const float limit = mode == 1 ? 0.707f : target;
    float g = -40.0f;
    while (g + 0.125f <= 40.0f && measured * std::pow (10.0f, 0.05f * (g + 0.125f)) < limit)
        g += 0.125f;
    return g;
}

struct SearchCase
{
    double rate;
    float levelDb;
    float deviceGain;
    uint32_t mode;
    float target;
};

TEST (LevelSearchTest, LastAcceptedStepOfAGainDevice)
{
    const SearchCase cases[] = {
        { 48000, 0.0f, 0.5f, 1, 0.707f },   // the full-scale sine at 0.5: +3.0 dB
        { 44100, -6.0f, 2.0f, 1, 0.707f },  // a device with gain: below 0 dB
        { 96000, -20.0f, 1.0f, 0, 0.5f },   // target mode: RMS 0.0707 to 0.5
        { 48000, -10.0f, 0.3f, 0, 0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.levelDb << " dB, gain " << c.deviceGain);
        StimCap_Level level;
        level.prepare (c.rate);
        level.plan = { entry (c.levelDb, c.mode, c.target) };
        ASSERT_TRUE (level.beginTest());
        DeviceLoop loop (level, [g = c.deviceGain] (float x) { return g * x; }, 128, 128);
        ASSERT_EQ (loop.runWhileRunning (uint64_t (20 * c.rate)), kvtTG::stimCapTestFinished);

        const float amplitude = c.deviceGain * std::pow (10.0f, c.levelDb / 20.0f);
        const float expected = lastPassingStep (amplitude, c.mode, c.target);
        const auto& r = level.result();
        // The record holds the last accepted window's gain, not the one
        // that overshot.
        EXPECT_NEAR (r.gainDb, expected, 0.126f);
        EXPECT_NEAR (r.gain, std::pow (10.0f, r.gainDb / 20.0f), 1e-5f);
        EXPECT_LT (r.gainDb, level.currentGainDb() + 1e-4f);
        EXPECT_EQ (r.quality, 0u);
        if (c.mode == 1)
        {
            EXPECT_LE (r.stats.largest, 0.707f);
        }
        else
            EXPECT_LT (r.stats.rms, c.target);
    }
    // The documented case exactly: 0.5 x 10^(3.0 / 20) = 0.706 passes,
    // 3.125 dB gives 0.717 and does not.
    StimCap_Level level;
    level.prepare (48000);
    level.plan = { entry (0.0f, 1, 0.707f) };
    level.beginTest();
    DeviceLoop loop (level, [] (float x) { return 0.5f * x; }, 128, 128);
    loop.runWhileRunning (20 * 48000);
    EXPECT_NEAR (level.result().gainDb, 3.0f, 1e-4f);
}

// A device too quiet to reach the bounds even at +40 dB: the search stops
// at the ceiling with the gain it reached and quality 4, after the 641
// windows from -40 dB.
TEST (LevelSearchTest, EndsAtItsCeilingWithQuality4)
{
    for (const float deviceGain : { 0.0f, 0.001f })
    {
        SCOPED_TRACE (deviceGain);
        const double rate = 44100;
        StimCap_Level level;
        level.prepare (rate);
        level.plan = { entry (-1.0f, 1, 0.707f) };
        level.beginTest();
        DeviceLoop loop (level, [deviceGain] (float x) { return deviceGain * x; }, 256, 256);
        ASSERT_EQ (loop.runWhileRunning (uint64_t (30 * rate)), kvtTG::stimCapTestFinished);
        const auto& r = level.result();
        EXPECT_EQ (r.quality, 4u);
        EXPECT_NEAR (r.gainDb, 40.0f, 1e-3f);
        const double windows = 641.0 * StimCap_Level::kWindow;
        EXPECT_NEAR (double (loop.played), double (level.latencySamples) + 4096 + windows, 2 * 256 + StimCap_Level::kWindow);
        EXPECT_EQ (loop.step(), kvtTG::stimCapTestFinished);
    }
}

// The same search over a recorded response, without playing.
TEST (LevelSearchTest, OfflineSearchOverARecordedResponse)
{
    const float rate = 48000;
    StimCap_Level level;
    level.prepare (rate);
    level.plan = { entry (0.0f, 1, 0.707f) };
    level.beginTest();
    std::vector<float> response (400 * 512 + 4096);
    for (size_t i = 0; i < response.size(); ++i)
        response[i] = 0.5f * float (std::sin (2 * M_PI * 1000.0 * double (i) / rate));
    EXPECT_FALSE (level.analyseResponse (nullptr, 10));
    ASSERT_TRUE (level.analyseResponse (response.data(), uint32_t (response.size())));
    EXPECT_EQ (level.getState(), kvtTG::stimCapStateFinishing);
    EXPECT_NEAR (level.result().gainDb, 3.0f, 1e-4f);
}

// A type-3 test keeps the record default target -3, which every window
// reaches: the search ends after its first window, with that target as the
// gain and a gain in dB that reads as silence rather than NaN.
TEST (LevelSearchTest, DefaultTargetEndsAfterTheFirstWindow)
{
    StimCap_Level level;
    level.prepare (48000);
    level.latencySamples = 256;
    level.plan = { entry (-1.0f, 0, -3.0f) };
    level.beginTest();
    DeviceLoop loop (level, [] (float x) { return x; }, 128, 128);
    ASSERT_EQ (loop.runWhileRunning (48000), kvtTG::stimCapTestFinished);
    EXPECT_NEAR (double (loop.played), 256 + 4096 + StimCap_Level::kWindow, 2 * 128);
    EXPECT_EQ (level.result().gain, -3.0f);
    EXPECT_EQ (level.result().gainDb, -10000.0f);
}

TEST (LevelSearchTest, EmptyPlanAndStop)
{
    StimCap_Level level;
    level.prepare (48000);
    EXPECT_FALSE (level.beginTest());
    DeviceLoop loop (level, [] (double x) { return x; }, 64, 64);
    EXPECT_EQ (loop.step (0), kvtTG::stimCapIdle);
    level.plan = { entry (0.0f, 1, 0.707f) };
    EXPECT_EQ (loop.step (0), kvtTG::stimCapRunning);
    EXPECT_EQ (loop.step (3), kvtTG::stimCapIdle);
    EXPECT_EQ (loop.out[10], 0.0f);
}

TEST (LevelSearchTest, ProcessDoesNotAllocate)
{
    StimCap_Level level;
    level.prepare (48000);
    level.plan = { entry (0.0f, 1, 0.707f), entry (-6.0f, 0, 0.3f) };
    level.beginTest();
    DeviceLoop loop (level, [] (float x) { return 0.5f * x; }, 128, 128);
    EXPECT_EQ (loop.runWhileRunning (48000 * 30), kvtTG::stimCapTestFinished);
    if (qvtest::AllocationCount::counting())
    {
        EXPECT_EQ (loop.allocations, 0);
    }
}
} // namespace capture_levelsearch_test
