#pragma once

#include "models/effects/core/fxdelayline.h"

#include <cstdint>

// The integer read of a line at `delay` samples, as FxDelayLine::readInteger
// gives it: the fraction dropped, NaN and negative delays read at 0, and a
// delay beyond the buffer (never asked by the reverbs) modulo its length.
template <typename T>
inline T fxReadWhole (const FxDelayLine<T>& line, T delay) noexcept
{
    const uint64_t n = line.buffer.size();
    if (n == 0)
        return T (0);
    uint64_t k = 0;
    if (delay > T (0))
        k = delay < static_cast<T> (n) ? static_cast<uint64_t> (delay)
                                       : static_cast<uint64_t> (delay < T (1 << 30) ? delay : T (1 << 30)) % n;
    const uint64_t w = line.writeIndex;
    return line.buffer[w >= k ? w - k : w + n - k];
}

// The Schroeder allpass section, (g + z^-D) / (1 + g z^-D): a delay line
// whose input carries the output fed back by -g and whose output carries the
// input fed forward by g, so the magnitude stays 1 at every frequency and
// only the phase (the diffusion a reverb wants) depends on D and g.
//
// The owner sizes the line (configure / resetFrom of FxDelayLine) and writes
// delay and gain as plain fields; the read happens before this sample's
// write, so D = 0 reads the oldest sample in the buffer.
template <typename T>
struct FxAllpassDelay
{
    FxDelayLine<T> line;
    T delay = T (0); // samples, handed to the line's read
    T gain = T (0);

    void process (T& x) noexcept
    {
        const T d = read();
        const T v = x - gain * d;
        line.buffer[line.writeIndex] = v;
        x = gain * v + d;
        line.advance();
    }

    // The reverbs read their sections whole: that read is done in place,
    // without the call through the line's read function.
    T read() const noexcept
    {
        if (line.getReadFunction() != &FxDelayLine<T>::readInteger)
            return line.read (delay);
        return fxReadWhole (line, delay);
    }
};
