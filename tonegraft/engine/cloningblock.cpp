#include "tonegraft/engine/cloningblock.h"

#include <chrono>

namespace kvtTG
{
void BlockText::set (const char* text) noexcept
{
    if (text == nullptr)
    {
        bytes[0] = 0;
        return;
    }
    size_t n = std::strlen (text);
    if (n >= capacity)
    {
        n = capacity - 1;
        // Never leave half a UTF-8 sequence at the cut.
        while (n > 0 && (static_cast<unsigned char> (text[n]) & 0xc0) == 0x80)
            --n;
    }
    std::memmove (bytes, text, n);
    bytes[n] = 0;
}

void CloningBlock::emptyPackage() noexcept
{
    package.totalSize = 0;
    package.status = -1;
    for (auto& w : package.userWords)
        w = 0;
    for (auto& e : package.entries)
    {
        e.dataSize = 0;
        e.dataOffset = 0;
        e.fileName[0] = 0;
    }
}

CloningCountdown::Step CloningCountdown::step (int64_t nowNs, CloningBlock& block) noexcept
{
    const int64_t start = startNs.load (std::memory_order_acquire);
    if (start != seenStart)
    {
        // A new run: its first second is shown even if an earlier run ended on it.
        seenStart = start;
        lastShownSecond = -1;
    }
    const int64_t elapsed = nowNs > start ? nowNs - start : 0;
    const int64_t seconds = elapsed / 1000000000;
    if (seconds >= secondsBeforeRecording)
    {
        lastShownSecond = seconds;
        return Step::due;
    }
    if (seconds == lastShownSecond)
        return Step::unchanged;
    lastShownSecond = seconds;
    char digits[4] = { static_cast<char> ('0' + (secondsBeforeRecording - 1 - seconds)), 0, 0, 0 };
    block.statusText.set ("Cloning starts in ");
    block.countdownText.set (digits);
    return Step::shown;
}

int64_t CloningCountdown::steadyNowNs() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace kvtTG
