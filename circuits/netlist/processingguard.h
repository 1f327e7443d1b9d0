#pragma once

#include <juce_core/juce_core.h>

namespace qv
{
// Holds a circuit's processing lock when it has one (a circuit outside a
// module has none): table builds, filter switches and the run-time members
// the kernels read change under it, so the audio path never sees half of a
// new model.
class processingguard
{
public:
    explicit processingguard(juce::CriticalSection* lockToHold) : lock(lockToHold)
    {
        if (lock != nullptr)
            lock->enter();
    }
    ~processingguard()
    {
        if (lock != nullptr)
            lock->exit();
    }
    processingguard(const processingguard&) = delete;
    processingguard& operator=(const processingguard&) = delete;

private:
    juce::CriticalSection* lock;
};
} // namespace qv
