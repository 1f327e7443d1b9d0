/*
 * Holds one process-wide flag, false at start, that any thread may set or read; relaxed order
 * publishes no other data.
 */
#include "engine/qualitymode.h"

#include <atomic>

namespace
{
std::atomic<bool> qualityModeIgnoreSR { false };
}

void setQualityModeIgnoreSR (bool ignoreSampleRate)
{
    qualityModeIgnoreSR.store (ignoreSampleRate, std::memory_order_relaxed);
}

bool getQualityModeIgnoreSR()
{
    return qualityModeIgnoreSR.load (std::memory_order_relaxed);
}
