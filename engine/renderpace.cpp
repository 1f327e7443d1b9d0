/*
 * Judges pace from the gaps between block starts. Each start adds the previous block's gap and
 * audio to the window, while the end of a block only records how long it took, so that the next
 * start can take the overrun off.
 */
#include "engine/renderpace.h"

#include <algorithm>

namespace qv
{
void renderpace::reset() noexcept
{
    *this = renderpace();
}

bool renderpace::blockStarts (double now, double blockSeconds) noexcept
{
    if (started)
    {
        // A clock that steps back counts as no time.
        const double overrun = std::max (0.0, lastTook - lastSeconds);
        // A block of 0.01 s that took 0.05 s has an overrun of 0.04 s; if the next one starts 0.06
        // s after it, 0.02 s is counted.
        windowWall += std::max (0.0, now - lastStart - overrun);
        windowAudio += lastSeconds;
    }
    started = true;
    lastStart = now;
    lastSeconds = std::max (0.0, blockSeconds);
    lastTook = 0.0;
    if (windowAudio < kWindowSeconds)
        return fast;

    const double share = windowWall / windowAudio;
    windowAudio = windowWall = 0.0;
    if (share < kFastShare)
    {
        pacedRun = 0;
        if (++fastRun >= kFastWindows)
            fast = true;
    }
    else
    {
        fastRun = 0;
        if (share >= kStalledShare)
            pacedRun = kPacedWindows;
        else if (share > kPacedShare)
            ++pacedRun;
        else
            pacedRun = 0;
        if (pacedRun >= kPacedWindows)
            fast = false;
    }
    return fast;
}

void renderpace::blockEnds (double now) noexcept
{
    if (started)
        lastTook = std::max (0.0, now - lastStart);
}
} // namespace qv
