#pragma once

#include "tonegraft/engine/capture/stimcapresult.h"

#include <array>
#include <cstdint>
#include <map>

namespace kvtTG
{
// What a capture file keeps of the first capture unit: enough to fit the
// clone again without the device. The results are kept exactly as filed
// (their valid marks included), so a load gives back what was saved.
struct StimCapCaptureState
{
    uint32_t referenceTestId = 21;
    std::map<uint32_t, StimCapTestResult> results;
    float cleanLevel = 0.0f;  // dB
    std::array<uint32_t, 5> runCounters {};
};
} // namespace kvtTG
