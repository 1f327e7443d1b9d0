/*
 * Holds four independent process-wide switches as atomics, so any thread can set or read one
 * without a lock; setting one notifies nobody, and readers see the change when they next ask.
 */
#include "circuits/framework/qualitymode.h"

#include <atomic>

namespace
{
std::atomic<bool> qualityModeIgnoreSR { false };
}

void setQualityModeIgnoreSR (bool ignoreSampleRate)
{
    // Relaxed order suffices because the flag publishes no other data.
    qualityModeIgnoreSR.store (ignoreSampleRate, std::memory_order_relaxed);
}

bool getQualityModeIgnoreSR()
{
    return qualityModeIgnoreSR.load (std::memory_order_relaxed);
}

namespace
{
std::atomic<bool> ignoreOldProfiles { false };
std::atomic<bool> irNormalization { true };
std::atomic<bool> comboDemo { false };
} // namespace

void setIgnoreOldVexilProfiles (bool ignore) { ignoreOldProfiles.store (ignore, std::memory_order_relaxed); }
bool getIgnoreOldVexilProfiles() { return ignoreOldProfiles.load (std::memory_order_relaxed); }
void setIRNormalization (bool on) { irNormalization.store (on, std::memory_order_relaxed); }
void setVexilComboDemo (bool on) { comboDemo.store (on, std::memory_order_relaxed); }
bool getVexilComboDemo() { return comboDemo.load (std::memory_order_relaxed); }
bool getIRNormalization() { return irNormalization.load (std::memory_order_relaxed); }
