#pragma once

#include "models/effects/core/fxdelayline.h"

#include <algorithm>
#include <cstdint>

// The whole-sample delay FxDelayLine::readInteger reads at: the fraction
// dropped, NaN and negative delays 0, a delay beyond the buffer (never asked
// by the reverbs) modulo its length. Always below the length n > 0.
template <typename T>
inline uint64_t fxWholeDelay (T delay, uint64_t n) noexcept
{
    if (! (delay > T (0)))
        return 0;
    // Through a signed conversion: one instruction, where the unsigned one
    // is a branch and a few more.
    const auto k = static_cast<uint64_t> (static_cast<int64_t> (std::min (delay, T (1 << 30))));
    return k < n ? k : k % n;
}

// The sample `whole` positions behind the write index (whole below the length).
template <typename T>
inline T fxReadAt (const FxDelayLine<T>& line, uint64_t whole) noexcept
{
    const uint64_t w = line.writeIndex;
    return line.buffer[w >= whole ? w - whole : w + line.buffer.size() - whole];
}

// The integer read of a line at `delay` samples, as readInteger gives it.
template <typename T>
inline T fxReadWhole (const FxDelayLine<T>& line, T delay) noexcept
{
    const uint64_t n = line.buffer.size();
    return n == 0 ? T (0) : fxReadAt (line, fxWholeDelay (delay, n));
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
struct FxAllpassSettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<T> maxSeconds;   // the line: round (fs maxSeconds) + 1 samples
    FxTrackedValue<T> delaySeconds; // fs delaySeconds samples
    FxTrackedValue<T> gain;

    void init (T fs, T lineSeconds, T seconds, T g) noexcept
    {
        sampleRate.set (fs);
        maxSeconds.set (lineSeconds);
        delaySeconds.set (seconds);
        gain.set (g);
    }
};

template <typename T>
struct FxAllpassDelay
{
    FxDelayLine<T> line;
    T delay = T (0); // samples, handed to the line's read
    T gain = T (0);

    // Every setting applied: the line laid anew, zeroed, read whole, with
    // the delay and gain of the record. Within a capacity reserved earlier
    // (reserve) the line is not reallocated.
    void configure (FxAllpassSettings<T>& s)
    {
        s.sampleRate.apply();
        s.maxSeconds.apply();
        s.delaySeconds.apply();
        s.gain.apply();
        line.configure (FxDelaySettings<T>::lengthFor (s.sampleRate.applied, s.maxSeconds.applied),
                        uint8_t (FxDelayNoInterpolation));
        delay = s.sampleRate.applied * s.delaySeconds.applied;
        gain = s.gain.applied;
    }

    void process (T& x) noexcept
    {
        const T d = read();
        const T v = x - gain * d;
        line.buffer[line.writeIndex] = v;
        x = gain * v + d;
        line.advance();
    }

    // The reverbs read their sections whole: that read is done in place,
    // from a whole delay kept until the delay or the line's length changes.
    T read() noexcept
    {
        if (line.getReadFunction() != &FxDelayLine<T>::readInteger)
            return line.read (delay);
        const uint64_t n = line.buffer.size();
        if (n == 0)
            return T (0);
        if (! (delay == wholeFor) || n != wholeLength)
        {
            whole = fxWholeDelay (delay, n);
            wholeFor = delay;
            wholeLength = n;
        }
        return fxReadAt (line, whole);
    }

private:
    uint64_t whole = 0;
    T wholeFor = T (-1);
    uint64_t wholeLength = 0;
};
