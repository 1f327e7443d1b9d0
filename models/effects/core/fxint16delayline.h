#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// A circular line of 16-bit samples for the long recorders: a stored s
// stands for s / 16384, so the line holds values in [-2, 2) at a quarter of
// the memory of a float line. Writes saturate at the ends of that range;
// a wrapped sample would come back as a full-scale click of the other sign.
// Reads are relative to the write index w: delay d is the sample d behind w
// (d = 0 is the sample stored at w before it advances).
class FxInt16DelayLine
{
public:
    static constexpr float kScale = 16384.0f;
    static constexpr float kInverseScale = 1.0f / 16384.0f;

    std::vector<int16_t> buffer;
    size_t writeIndex = 0;
    bool linear = true; // false: integer reads

    // Room for `length` samples, taken off the audio thread; a configure
    // within it does not allocate.
    void reserve (size_t length) { buffer.reserve (length); }

    void configure (size_t length, bool linearReads)
    {
        buffer.assign (length, int16_t (0));
        writeIndex = 0;
        linear = linearReads;
    }

    size_t size() const noexcept { return buffer.size(); }

    static int16_t toStored (float x) noexcept
    {
        const float v = x * kScale;
        if (v >= 32767.0f)
            return int16_t (32767);
        if (v > -32768.0f)
            return static_cast<int16_t> (v);
        return v == v ? int16_t (-32768) : int16_t (0);
    }

    void store (float x) noexcept
    {
        if (! buffer.empty())
            buffer[writeIndex] = toStored (x);
    }

    void advance() noexcept
    {
        if (++writeIndex >= buffer.size())
            writeIndex = 0;
    }

    // The sample k behind w, for 0 <= k < size.
    float tap (size_t k) const noexcept
    {
        const size_t i = writeIndex >= k ? writeIndex - k : writeIndex + buffer.size() - k;
        return static_cast<float> (buffer[i]) * kInverseScale;
    }

    // The read at `delay` samples: linear between the two neighbours or the
    // sample at the integer part. Any delay is held inside the line, so a
    // head that overshoots reads the oldest sample, never outside.
    float read (float delay) const noexcept
    {
        const size_t n = buffer.size();
        if (n < 2)
            return n == 1 ? static_cast<float> (buffer[0]) * kInverseScale : 0.0f;
        const float top = static_cast<float> (n - 2);
        if (! (delay > 0.0f))
            delay = 0.0f;
        else if (delay > top)
            delay = top;
        const auto k = static_cast<size_t> (delay);
        const float a = tap (k);
        if (! linear)
            return a;
        const float f = delay - static_cast<float> (k);
        return a * (1.0f - f) + tap (k + 1) * f;
    }

    // Zeroed, w = 0, the source's length and read mode.
    void resetFrom (const FxInt16DelayLine& source)
    {
        if (source.buffer.size() != buffer.size())
            buffer.resize (source.buffer.size());
        std::fill (buffer.begin(), buffer.end(), int16_t (0));
        writeIndex = 0;
        linear = source.linear;
    }
};

// The integer-delay echo line: a new delay is reached by a linear crossfade
// from the old read point, and a delay asked for during a fade is taken up
// when that fade ends.
class FxInt16CrossfadeDelayLine : public FxInt16DelayLine
{
public:
    float fade = 1.0f;
    float step = 0.01f;
    size_t newDelay = 0;
    size_t currentDelay = 0;
    bool fading = false;

    void configure (size_t length, float sampleRate, float fadeSeconds)
    {
        FxInt16DelayLine::configure (length, false);
        newDelay = currentDelay = 0;
        fade = 1.0f;
        fading = false;
        step = sampleRate > 0.0f ? 1.0f / (sampleRate * fadeSeconds) : 0.01f;
        if (! (step > 0.0f))
            step = std::numeric_limits<float>::infinity();
    }

    float readDelay (size_t n) noexcept
    {
        if (buffer.empty())
            return 0.0f;
        if (! fading)
        {
            if (n == currentDelay)
                return at (n);
            start (n);
        }
        for (;;)
        {
            fade += step;
            if (fade > 1.0f)
            {
                currentDelay = newDelay;
                fading = false;
                fade = 1.0f;
                if (n == currentDelay)
                    return at (n);
                start (n);
                continue;
            }
            return (1.0f - fade) * at (currentDelay) + fade * at (newDelay);
        }
    }

    // Zeroed, w = 0, both delays 0, the source's length, fade and step.
    void resetCrossfadeFrom (const FxInt16CrossfadeDelayLine& source)
    {
        FxInt16DelayLine::resetFrom (source);
        fade = source.fade;
        step = source.step;
        fading = source.fading;
        newDelay = currentDelay = 0;
    }

private:
    float at (size_t n) const noexcept { return tap (n < buffer.size() ? n : n % buffer.size()); }

    void start (size_t n) noexcept
    {
        fade = 0.0f;
        fading = true;
        newDelay = n;
    }
};
