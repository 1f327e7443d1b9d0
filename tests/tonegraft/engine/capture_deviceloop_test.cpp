// The device loop every capture test runs through: the return is the
// device's answer to what was played exactly `delay` samples earlier, at
// any block size, and a delay shorter than a block (which would need
// samples not yet played) is refused.

#include "tests/tonegraft/engine/capturedevice.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace capture_deviceloop_test
{
using capture_device::DeviceLoop;

// Plays 1, 2, 3... and keeps every return sample.
class Counter : public kvtTG::ITGBlockComponent
{
public:
    bool prepare (double) override { return true; }
    void reset() override {}
    bool process (kvtTG::CloningBlock& block) override
    {
        for (uint32_t i = 0; i < block.sampleCount; ++i)
        {
            returned.push_back (block.deviceReturn[i]);
            block.deviceOutput[i] = float (++count);
        }
        block.status = kvtTG::stimCapRunning;
        return true;
    }
    std::vector<float> returned;
    uint32_t count = 0;
};

TEST (DeviceLoop, ReturnIsTheDevicesAnswerExactlyTheDelayLate)
{
    struct Case
    {
        uint32_t delay;
        std::vector<uint32_t> sizes;
    };
    const Case cases[] = {
        { 64, { 64 } },
        { 300, { 256 } },
        { 512, capture_device::varyingBlocks },
        { 3000, capture_device::varyingBlocks },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.delay);
        Counter counter;
        DeviceLoop loop (counter, [] (double x) { return 0.5 + x; }, c.delay, c.sizes);
        loop.keepOutput = true;
        EXPECT_FALSE (loop.runUntil (kvtTG::stimCapTestFinished, 10000));
        ASSERT_GE (loop.played, 10000u);
        ASSERT_EQ (counter.returned.size(), loop.played);
        ASSERT_EQ (loop.output.size(), loop.played);
        ASSERT_EQ (loop.statuses.size(), loop.blocks);
        // Before anything comes back the device answers silence.
        for (uint32_t t = 0; t < loop.played; ++t)
            ASSERT_EQ (counter.returned[t], t < c.delay ? 0.5f : 0.5f + loop.output[t - c.delay]) << t;
        for (size_t k = 0; k < c.sizes.size(); ++k)
            EXPECT_EQ (loop.blockSize (k), c.sizes[k]);
    }
}

TEST (DeviceLoop, RefusesADelayShorterThanABlock)
{
    Counter counter;
    const auto straight = [] (double x) { return x; };
    EXPECT_THROW (DeviceLoop (counter, straight, 63, 64), std::invalid_argument);
    EXPECT_THROW (DeviceLoop (counter, straight, 511, capture_device::varyingBlocks), std::invalid_argument);
    EXPECT_THROW (DeviceLoop (counter, straight, 64, std::vector<uint32_t> {}), std::invalid_argument);
    EXPECT_THROW (DeviceLoop (counter, straight, 64, std::vector<uint32_t> { 0, 32 }), std::invalid_argument);
    EXPECT_NO_THROW (DeviceLoop (counter, straight, 64, 64));
}
} // namespace capture_deviceloop_test
