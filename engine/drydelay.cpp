/*
 * Delays up to two channels through a ring buffer and crossfades between two read taps when the
 * delay changes. prepare sets the size and the fade step; process then carries the write position
 * and the fade from block to block.
 */
#include "engine/drydelay.h"

#include <algorithm>
#include <cmath>

namespace qv
{
void drydelay::prepare (double sampleRate, double moveSeconds)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // The extra slot lets the longest delay fit beside the newest sample: 0.5 s at 48000 Hz gives
    // 24001 slots and delays of 0 to 24000.
    length = std::max (2, static_cast<int> (std::ceil (kLongestSeconds * rate)) + 1);
    line.setSize (2, length, false, false, true);
    line.clear();
    writeAt = 0;
    delay = movingFrom = 0;
    moved = 1.0f;
    // A move of 0.01 s at 48000 Hz takes 480 samples; the lower bound of 1 lets a zero time finish
    // in one.
    moveStep = static_cast<float> (1.0 / std::max (1.0, moveSeconds * rate));
    fresh = true;
}

void drydelay::process (const float* const* input, float* const* delayed, int channels, int count, int wanted,
                        bool heard) noexcept
{
    channels = std::min (channels, line.getNumChannels());
    if (length <= 0)
    {
        for (int c = 0; c < channels && delayed != nullptr; ++c)
            if (delayed[c] != input[c])
                std::copy (input[c], input[c] + count, delayed[c]);
        return;
    }

    const int target = std::clamp (wanted, 0, length - 1);
    // A new target during a move waits: a later block takes it up once the fade is over.
    if (target != delay && moved >= 1.0f)
    {
        if (heard && ! fresh)
        {
            movingFrom = delay;
            moved = 0.0f;
        }
        delay = target;
    }
    fresh = false;

    int at = writeAt;
    float share = moved;
    for (int c = 0; c < channels; ++c)
    {
        float* stored = line.getWritePointer (c);
        const float* in = input[c];
        float* out = delayed != nullptr ? delayed[c] : nullptr;
        at = writeAt;
        share = moved;
        for (int i = 0; i < count; ++i)
        {
            // Stored first: a delay of none reads the sample just written,
            // and `out` may be `in`.
            stored[at] = in[i];
            if (out != nullptr)
            {
                // Wraps backwards: with 24001 slots, position 5 and delay 10 read slot 23996.
                const int tap = at >= delay ? at - delay : at - delay + length;
                if (share >= 1.0f)
                    out[i] = stored[tap];
                else
                {
                    const int from = at >= movingFrom ? at - movingFrom : at - movingFrom + length;
                    share = std::min (1.0f, share + moveStep);
                    out[i] = stored[from] + share * (stored[tap] - stored[from]);
                }
            }
            else if (share < 1.0f)
                share = std::min (1.0f, share + moveStep);
            at = at + 1 < length ? at + 1 : 0;
        }
    }
    // Each channel starts from the same position and fade, so the members advance once, after the
    // last channel.
    if (channels > 0)
    {
        writeAt = at;
        moved = share;
    }
}
} // namespace qv
