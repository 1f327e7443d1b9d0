/*
 * Holds one process-wide factory pointer, null until set; the atomic lets a getter on any thread
 * read it whole.
 */
#include "circuits/framework/panelfactory.h"

#include <atomic>

namespace qv
{
namespace
{
std::atomic<PanelFactory> installedFactory { nullptr };
} // namespace

void setCircuitPanelFactory (PanelFactory factory) noexcept
{
    installedFactory.store (factory);
}

PanelFactory getCircuitPanelFactory() noexcept
{
    return installedFactory.load();
}
} // namespace qv
