#include "engine/hostinputs.h"

#include <algorithm>

namespace qv
{
void hostinputs::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    // A tenth of a second of nothing but zeros: no microphone, pickup or
    // converter gives that while it is connected.
    silentAfter = std::max (1, static_cast<int> (0.1 * rate));
    fadeStep = static_cast<float> (1.0 / std::max (1.0, 0.01 * rate));
    silentRun = { silentAfter, silentAfter };
    borrowed = { 0.0f, 1.0f };
    started = true;
}

void hostinputs::fill (float* left, float* right, int count) noexcept
{
    if (! started)
        prepare (48000.0);
    for (int i = 0; i < count; ++i)
    {
        const float l = left[i], r = right[i];
        // While both inputs are silent nothing plays, so the choice of
        // source may change at once: the first sample of a guitar on either
        // input plays whole.
        const bool quietBefore = silentRun[0] >= silentAfter && silentRun[1] >= silentAfter;
        silentRun[0] = l != 0.0f ? 0 : std::min (silentRun[0] + 1, silentAfter);
        silentRun[1] = r != 0.0f ? 0 : std::min (silentRun[1] + 1, silentAfter);
        const bool leftSilent = silentRun[0] >= silentAfter, rightSilent = silentRun[1] >= silentAfter;
        // The second input borrows whenever it is silent, the first only
        // when the second carries signal: they never borrow from each other.
        const float target[2] = { leftSilent && ! rightSilent ? 1.0f : 0.0f, rightSilent ? 1.0f : 0.0f };
        for (int c = 0; c < 2; ++c)
        {
            if (quietBefore)
                borrowed[c] = target[c];
            else if (borrowed[c] < target[c])
                borrowed[c] = std::min (target[c], borrowed[c] + fadeStep);
            else if (borrowed[c] > target[c])
                borrowed[c] = std::max (target[c], borrowed[c] - fadeStep);
        }
        left[i] = l + borrowed[0] * (r - l);
        right[i] = r + borrowed[1] * (l - r);
    }
}

int fitHostChannels (float* const* given, int givenCount, int wanted, float** fitted) noexcept
{
    if (given == nullptr || fitted == nullptr || givenCount <= 0 || wanted <= 0 || wanted > kMaxFittedChannels)
        return 0;
    for (int c = 0; c < givenCount; ++c)
        if (given[c] == nullptr)
            return 0;
    for (int c = 0; c < wanted; ++c)
        fitted[c] = given[std::min (c, givenCount - 1)];
    return wanted;
}
} // namespace qv
