#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kvtPX
{
// What makes one device-brand circuit one amplifier: the amp-sim model its
// first channel plays, the parameter ids it publishes (in publishing order),
// whether the built-in reverb runs, and the output level of each channel.
// With tweakFixed the levels are linear factors and "fKVTOutputLevelTweak"
// only reports them; without it they are positions of that control.
struct BrimwaveModelRecord
{
    int32_t modelId = 0;
    std::vector<int32_t> parameterIds;
    bool hasReverb = false;
    std::array<double, 4> outputLevelTweak {};
    bool tweakFixed = false;
};

// Every record an engine can select, built once before any engine exists
// and never changed. One record per model id; the channel-only models of
// the multi-channel amplifiers that a circuit selects directly have their
// own records at the end.
const std::vector<BrimwaveModelRecord>& brimwaveModelRecords();
} // namespace kvtPX
