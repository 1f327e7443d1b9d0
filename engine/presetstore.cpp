#include "engine/presetstore.h"

#include <atomic>

namespace
{
// Set once at start and read by every engine's constructor, possibly on a
// host's scanning thread.
std::atomic<jcPresetStore*> processStore { nullptr };
} // namespace

namespace qv
{
void setProcessPresetStore (jcPresetStore* store) noexcept
{
    processStore.store (store);
}

jcPresetStore* processPresetStore() noexcept
{
    return processStore.load();
}
} // namespace qv
