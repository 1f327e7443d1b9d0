/*
 * Hands short texts from the engine thread to the message thread without a lock, clears a clone
 * package record, and steps the countdown that leads to a recording. BlockText keeps one text per
 * side and numbers each write from a shared counter, so a read can tell which side wrote last.
 * CloningCountdown::step writes its texts through BlockText::set, so it belongs on the thread that
 * owns that side.
 */
#include "tonegraft/engine/cloningblock.h"

#include <chrono>
#include <thread>

namespace kvtTG
{
void BlockText::set (const char* text) noexcept
{
    char bytes[capacity] = {};
    if (text != nullptr)
    {
        size_t n = std::strlen (text);
        if (n >= capacity)
        {
            // text[n] is the first byte dropped. While it is a continuation byte the cut lies
            // inside a character, so n moves back: a three-byte character at 253 to 255 leaves 253
            // bytes.
            n = capacity - 1;
            // Never leave half a UTF-8 sequence at the cut.
            while (n > 0 && (static_cast<unsigned char> (text[n]) & 0xc0) == 0x80)
                --n;
        }
        std::memcpy (bytes, text, n);
    }
    const uint64_t stamp = stamps.fetch_add (1, std::memory_order_relaxed) + 1;
    const uint32_t s = sequence.load (std::memory_order_relaxed);
    // An odd count marks a write under way and makes get() copy again. The fence keeps the odd
    // count ahead of the words. With a single writer thread, a plain load and store can advance
    // the count.
    sequence.store (s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t w = 0; w < words; ++w)
    {
        uint64_t v = 0;
        std::memcpy (&v, bytes + w * sizeof (uint64_t), sizeof (uint64_t));
        audioWords[w].store (v, std::memory_order_relaxed);
    }
    audioStamp.store (stamp, std::memory_order_relaxed);
    sequence.store (s + 2, std::memory_order_release);
}

void BlockText::post (const juce::String& text)
{
    messageStamp = stamps.fetch_add (1, std::memory_order_relaxed) + 1;
    messageText = text;
}

juce::String BlockText::take()
{
    auto text = get();
    // Clearing posts an empty text with a newer stamp, which hides the audio side's text without
    // writing to its storage.
    clear();
    return text;
}

juce::String BlockText::get() const
{
    char bytes[capacity];
    uint64_t stamp = 0;
    for (;;)
    {
        const uint32_t before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) == 0)
        {
            for (size_t w = 0; w < words; ++w)
            {
                const uint64_t v = audioWords[w].load (std::memory_order_relaxed);
                std::memcpy (bytes + w * sizeof (uint64_t), &v, sizeof (uint64_t));
            }
            stamp = audioStamp.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }
        std::this_thread::yield();
    }
    if (messageStamp > stamp)
        return messageText;
    bytes[capacity - 1] = 0;
    return juce::String::fromUTF8 (bytes);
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
    // At 2.4 seconds, seconds is 2 and the digit is 3; the last digit shown is 0. One character is
    // enough only while secondsBeforeRecording is at most 10.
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
