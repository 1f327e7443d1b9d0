#pragma once

// The audio thread's allowance for waiting on helper processes (the C
// program's worker) during one block of the engine. Whoever runs the block
// opens it with the block's duration; every wait for a helper within it
// draws on the same allowance, so that several helpers in one chain wait
// together no longer than a share of the block, rather than each its own
// share. Outside a block a wait has only its own bound. A block rendered
// offline (a bounce, a tool's render) waits for its helpers as long as each
// wait's own bound allows: nobody listens in real time, and a block given up
// there would be silence in the file.

namespace qv
{
class helperwaitblock
{
public:
    /** Opens the block on this thread; the previous one comes back when this goes. */
    explicit helperwaitblock (double blockSeconds, bool offline = false) noexcept;
    ~helperwaitblock();
    helperwaitblock (const helperwaitblock&) = delete;
    helperwaitblock& operator= (const helperwaitblock&) = delete;

private:
    double previousSeconds;
    double previousSpent;
    bool previousOffline;
};

/** Whether the block open on this thread is rendered offline. */
bool helperWaitOffline() noexcept;

/** Seconds that waits may still take in the block open on this thread, when
    all of them together may take 'share' of its duration; negative when no
    block is open here. */
double helperWaitLeft (double share) noexcept;

/** Counts a wait's seconds against the block open on this thread, if any. */
void spendHelperWait (double seconds) noexcept;
} // namespace qv
