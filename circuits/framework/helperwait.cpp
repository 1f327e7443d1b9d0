/*
 * Keeps one waiting allowance per thread: a scope object opens it and restores the enclosing one,
 * while the free functions read it and charge it.
 */
#include "circuits/framework/helperwait.h"

#include <algorithm>

namespace qv
{
namespace
{
// Plain values: reading them on the audio thread allocates nothing.
thread_local double blockSeconds = -1.0;
thread_local double spentSeconds = 0.0;
thread_local bool offlineBlock = false;
} // namespace

helperwaitblock::helperwaitblock (double seconds, bool offline) noexcept
    : previousSeconds (blockSeconds), previousSpent (spentSeconds), previousOffline (offlineBlock)
{
    // Clamped because a negative value marks that no block is open.
    blockSeconds = std::max (0.0, seconds);
    spentSeconds = 0.0;
    offlineBlock = offline;
}

helperwaitblock::~helperwaitblock()
{
    // Waits charged inside a nested block are not added to the outer one.
    blockSeconds = previousSeconds;
    spentSeconds = previousSpent;
    offlineBlock = previousOffline;
}

bool helperWaitOffline() noexcept
{
    return blockSeconds >= 0.0 && offlineBlock;
}

double helperWaitLeft (double share) noexcept
{
    if (blockSeconds < 0.0)
        return -1.0;
    // With a 0.01 s block, share 0.5 and 0.002 s spent, 0.003 s is left; overspending gives 0,
    // never the negative "no block" answer.
    return std::max (0.0, share * blockSeconds - spentSeconds);
}

void spendHelperWait (double seconds) noexcept
{
    if (blockSeconds >= 0.0)
        spentSeconds += std::max (0.0, seconds);
}
} // namespace qv
