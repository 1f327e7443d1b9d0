#pragma once

#include "engine/engine.h"

#include <algorithm>
#include <vector>

namespace qv
{
// What qv-jackloop does with each period: the input through a prepared
// engine (mono), then a fixed delay. Everything is sized at construction;
// process() only copies, calls the engine and moves the delay line, so it
// may run on a real-time thread. A period longer than the engine's block
// plays in pieces.
class DelayedEngine
{
public:
    DelayedEngine (jcEngine& e, int latencySamples, int engineBlock)
        : engine (e), block (std::max (1, engineBlock)), scratch ((size_t) block),
          delay ((size_t) std::max (0, latencySamples))
    {
    }

    int getLatency() const noexcept { return (int) delay.size(); }

    void process (const float* in, float* out, int frames) noexcept
    {
        for (int done = 0; done < frames;)
        {
            const int n = std::min (block, frames - done);
            std::copy (in + done, in + done + n, scratch.data());
            float* io[2] = { scratch.data(), nullptr };
            engine.processBlock (io, io, n);
            if (delay.empty())
                std::copy (scratch.data(), scratch.data() + n, out + done);
            else
                for (int k = 0; k < n; ++k)
                {
                    out[done + k] = delay[position];
                    delay[position] = scratch[(size_t) k];
                    if (++position == delay.size())
                        position = 0;
                }
            done += n;
        }
    }

private:
    jcEngine& engine;
    const int block;
    std::vector<float> scratch, delay;
    size_t position = 0;
};
} // namespace qv
