#pragma once

// A device under test written for the capture components' tests: whatever
// the component plays into the block's device output comes back as the
// device return `delay` samples later, through a per-sample transfer. The
// harness moves one block at a time through a CloningBlock, as the host
// processor does, so a delay of at least one block is what a real interface
// adds anyway.

#include "tonegraft/engine/capture/itgstimcapcomponent.h"
#include "tonegraft/engine/cloningblock.h"

#include <functional>
#include <stdexcept>
#include <vector>

namespace capture_rig
{
struct Device
{
    uint32_t delay = 64;
    std::function<float (float)> transfer = [] (float x) { return x; };
};

class Rig
{
public:
    Rig (kvtTG::ITGStimCapComponent& c, Device d, uint32_t blockSize = 64)
        : component (c), device (std::move (d)), out (blockSize), in (blockSize),
          history (size_t (device.delay) + blockSize, 0.0f)
    {
        block.deviceOutput = out.data();
        block.deviceReturn = in.data();
        block.sampleCount = blockSize;
        // The return of a block comes from blocks already played.
        if (device.delay < blockSize)
            throw std::invalid_argument ("the device's delay must be at least one block");
    }

    // One block; the device return for it comes from what was played
    // `delay` samples earlier.
    int32_t step (int32_t command = 2)
    {
        const auto n = block.sampleCount;
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint64_t t = played + i;
            in[i] = t >= device.delay ? device.transfer (history[(t - device.delay) % history.size()]) : 0.0f;
        }
        block.command = command;
        component.process (block);
        for (uint32_t i = 0; i < n; ++i)
            history[(played + i) % history.size()] = out[i];
        if (keepOutput)
            output.insert (output.end(), out.begin(), out.end());
        played += n;
        return block.status;
    }

    // Blocks until the status is no longer 30, at most `limit` samples.
    int32_t runWhileRunning (uint64_t limit, const std::function<void()>& betweenBlocks = {})
    {
        int32_t status = kvtTG::stimCapRunning;
        const uint64_t end = played + limit;
        while (status == kvtTG::stimCapRunning && played < end)
        {
            status = step();
            if (betweenBlocks)
                betweenBlocks();
        }
        return status;
    }

    kvtTG::ITGStimCapComponent& component;
    Device device;
    kvtTG::CloningBlock block;
    std::vector<float> out, in, history;
    std::vector<float> output;
    bool keepOutput = false;
    uint64_t played = 0;
};
} // namespace capture_rig
