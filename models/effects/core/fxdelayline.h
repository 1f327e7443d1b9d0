#pragma once

#include "models/effects/core/fxcore.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// Circular delay buffers of the effect cores. The owner writes one sample
// per sample (write, or store then advance); reads are relative to the
// current write index w: P(j) is the sample j positions behind w, wrapping
// modulo the length (P(-1) is the one after w, P(L) is P(0)). The
// interpolation is chosen once per configuration, so a read is one direct
// call with at most six buffer accesses.

// Values of the interpolation entry; any other value reads without
// interpolation.
enum FxDelayInterpolation : uint8_t
{
    FxDelayNoInterpolation = 0,
    FxDelayLinear = 1,
    FxDelayCubicHermite = 2,   // four points; the read sits one sample further
    FxDelaySixPointHermite = 3, // six points, third order; one sample further
    FxDelayLagrange = 4,        // four points, third order
};

template <typename T>
struct FxDelaySettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint64_t> length;
    FxTrackedValue<uint8_t> interpolation;

    // The length init gives: round (fs maxSeconds) + 1, at least 1.
    static uint64_t lengthFor (T fs, T maxSeconds) noexcept
    {
        const int32_t samples = fxSaturatingCast<int32_t> (std::round (static_cast<double> (fs * maxSeconds)));
        return static_cast<uint64_t> (samples < 0 ? 0 : samples) + 1u;
    }

    // The rate, a length for maxSeconds and linear reads; value and applied
    // equal, every flag set.
    void init (T fs, T maxSeconds) noexcept
    {
        sampleRate = { fs, fs, true };
        const uint64_t n = lengthFor (fs, maxSeconds);
        length = { n, n, true };
        interpolation = { uint8_t (FxDelayLinear), uint8_t (FxDelayLinear), true };
    }
};

// The same entries and the duration of one crossfade.
template <typename T>
struct FxCrossfadeDelaySettings
{
    FxTrackedValue<T> sampleRate;
    FxTrackedValue<uint64_t> length;
    FxTrackedValue<uint8_t> interpolation; // not used by the crossfading line
    FxTrackedValue<T> fadeSeconds;

    void init (T fs, T maxSeconds, T fade) noexcept
    {
        sampleRate = { fs, fs, true };
        const uint64_t n = FxDelaySettings<T>::lengthFor (fs, maxSeconds);
        length = { n, n, true };
        interpolation = { uint8_t (FxDelayNoInterpolation), uint8_t (FxDelayNoInterpolation), true };
        fadeSeconds = { fade, fade, true };
    }
};

template <typename T>
class FxDelayLine
{
public:
    using ReadFunction = T (*) (const FxDelayLine&, T delay);

    std::vector<T> buffer;
    uint64_t writeIndex = 0;

    // Room for `maxLength` samples, taken off the audio thread; a later
    // configure within it does not allocate.
    void reserve (size_t maxLength) { buffer.reserve (maxLength); }

    // Any record with sampleRate, length and interpolation entries.
    template <typename Settings>
    void configure (Settings& s)
    {
        s.sampleRate.apply();
        s.length.apply();
        buffer.assign (static_cast<size_t> (s.length.applied), T (0));
        writeIndex = 0;
        s.interpolation.apply();
        readFunction = readFor (s.interpolation.applied);
    }

    // The same without a settings record.
    void configure (uint64_t length, uint8_t interpolation)
    {
        buffer.assign (static_cast<size_t> (length), T (0));
        writeIndex = 0;
        readFunction = readFor (interpolation);
    }

    size_t size() const noexcept { return buffer.size(); }

    // The fractional read at `delay` samples through the selected
    // interpolation. A negative or NaN delay reads at 0; an empty line reads 0.
    T read (T delay) const noexcept
    {
        if (buffer.empty())
            return T (0);
        if (! (delay > T (0)))
            delay = T (0);
        else if (delay > kMaxDelay)
            delay = kMaxDelay;
        return readFunction (*this, delay);
    }

    // The linear read f P(k + 1) + (1 - f) P(k) at a delay the caller keeps
    // within 0 .. size - 2, without the clamps and wraps of read(): for
    // heads read several times a sample. An unconfigured (empty) line reads 0.
    T readLinearWithin (T delay) const noexcept
    {
        if (buffer.empty())
            return T (0);
        const auto k = static_cast<int64_t> (delay);
        const T f = delay - static_cast<T> (k);
        const auto size = static_cast<int64_t> (buffer.size());
        int64_t i = static_cast<int64_t> (writeIndex) - k;
        if (i < 0)
            i += size;
        const int64_t j = i == 0 ? size - 1 : i - 1;
        const T* b = buffer.data();
        return f * b[j] + (T (1) - f) * b[i];
    }

    // P(j), wrapping modulo the length; not on an empty line.
    T at (int64_t j) const noexcept { return buffer[wrap (static_cast<int64_t> (writeIndex) - j)]; }

    // On an unconfigured (empty) line write and store drop the sample.
    void write (T x) noexcept
    {
        store (x);
        advance();
    }

    // Stores at w without moving it (for owners that read the new sample at
    // delay 0 before advancing).
    void store (T x) noexcept
    {
        if (! buffer.empty())
            buffer[writeIndex] = x;
    }

    void advance() noexcept
    {
        if (++writeIndex >= buffer.size())
            writeIndex = 0;
    }

    // Zeroed, w = 0, the other's length and read. With the line itself it
    // clears the line.
    void resetFrom (const FxDelayLine& other)
    {
        if (other.buffer.size() != buffer.size())
            buffer.resize (other.buffer.size());
        std::fill (buffer.begin(), buffer.end(), T (0));
        writeIndex = 0;
        readFunction = other.readFunction;
    }

    // Takes the other's geometry: at equal lengths its write index (the
    // samples stay), otherwise its length, zeroed, w = 0; always its read.
    void adoptGeometry (const FxDelayLine& other)
    {
        if (&other == this)
            return;
        if (other.buffer.size() == buffer.size())
            writeIndex = other.writeIndex;
        else
        {
            buffer.assign (other.buffer.size(), T (0));
            writeIndex = 0;
        }
        readFunction = other.readFunction;
    }

    ReadFunction getReadFunction() const noexcept { return readFunction; }

    static ReadFunction readFor (uint8_t interpolation) noexcept
    {
        switch (interpolation)
        {
            case FxDelayLinear: return &readLinear;
            case FxDelayCubicHermite: return &readCubicHermite;
            case FxDelaySixPointHermite: return &readSixPoint;
            case FxDelayLagrange: return &readLagrange;
            default: return &readInteger;
        }
    }

    // The reads. D = k + f with k the integer part.
    static T readInteger (const FxDelayLine& line, T delay) noexcept
    {
        int64_t k;
        split (line, delay, k);
        return line.at (k);
    }

    static T readLinear (const FxDelayLine& line, T delay) noexcept
    {
        int64_t k;
        const T f = split (line, delay, k);
        return f * line.at (k + 1) + (T (1) - f) * line.at (k);
    }

    static T readCubicHermite (const FxDelayLine& line, T delay) noexcept
    {
        int64_t k;
        const T f = split (line, delay, k);
        const T y0 = line.at (k), y1 = line.at (k + 1), y2 = line.at (k + 2), y3 = line.at (k + 3);
        return T (0.5)
               * (T (2) * y1 + (y2 - y0) * f + (T (2) * y0 - T (5) * y1 + T (4) * y2 - y3) * f * f
                  + (T (3) * (y1 - y2) - y0 + y3) * f * f * f);
    }

    static T readSixPoint (const FxDelayLine& line, T delay) noexcept
    {
        int64_t k;
        const T f = split (line, delay, k);
        const T pm = line.at (k - 1), p0 = line.at (k), p1 = line.at (k + 1), p2 = line.at (k + 2),
                p3 = line.at (k + 3), p4 = line.at (k + 4);
        const T t = T (0.5) - f;
        const T g = T (4) / T (3) * (p2 - p1);
        const T c3 = (p4 - pm) / T (12) - T (7) / T (12) * (p3 - p0) + g;
        const T c2 = T (3) / T (8) * (p0 + p3) - T (1) / T (3) * (p1 + p2) - T (1) / T (24) * (pm + p4);
        const T c1 = T (7) / T (48) * (p3 - p0) - g - T (1) / T (48) * (p4 - pm);
        const T c0 = T (1) / T (96) * (pm + p4) - T (3) / T (32) * (p0 + p3) + T (7) / T (12) * (p1 + p2);
        return ((c3 * t + c2) * t + c1) * t + c0;
    }

    static T readLagrange (const FxDelayLine& line, T delay) noexcept
    {
        int64_t k;
        const T f = split (line, delay, k);
        const T d = T (1) - f;
        return d * (d + T (1)) * (d - T (1)) / T (6) * line.at (k - 1)
               - d * (d + T (1)) * (d - T (2)) / T (2) * line.at (k)
               + (d - T (1)) * (d + T (1)) * (d - T (2)) / T (2) * line.at (k + 1)
               - (d - T (1)) * d * (d - T (2)) / T (6) * line.at (k + 2);
    }

protected:
    // Far beyond any line, small enough that the integer part is exact.
    static constexpr T kMaxDelay = T (1 << 30);

    // Splits D into k (reduced modulo the length) and the fraction.
    static T split (const FxDelayLine& line, T delay, int64_t& k) noexcept
    {
        const auto whole = static_cast<uint64_t> (delay);
        const uint64_t n = line.buffer.size();
        k = static_cast<int64_t> (whole < n ? whole : whole % n);
        return delay - static_cast<T> (whole);
    }

    // Any position to 0 .. L - 1; the reads reach at most a few lengths away.
    size_t wrap (int64_t i) const noexcept
    {
        const auto n = static_cast<int64_t> (buffer.size());
        if (i >= n)
        {
            i -= n;
            if (i >= n)
                i %= n;
        }
        else if (i < 0)
        {
            i += n;
            if (i < 0)
            {
                i %= n;
                if (i < 0)
                    i += n;
            }
        }
        return static_cast<size_t> (i);
    }

    ReadFunction readFunction = &readInteger;
};

// An integer-delay line that, when the delay changes, crossfades linearly
// from the old read point to the new one instead of jumping. A new delay
// asked for during a fade is taken up when that fade ends.
template <typename T>
class FxCrossfadeDelayLine : public FxDelayLine<T>
{
public:
    T fade = T (1);
    T fadeStep = T (0.01);
    uint64_t targetDelay = 0;
    uint64_t currentDelay = 0;

    void configure (FxCrossfadeDelaySettings<T>& s)
    {
        targetDelay = currentDelay = 0;
        s.sampleRate.apply();
        s.length.apply();
        this->buffer.assign (static_cast<size_t> (s.length.applied), T (0));
        this->writeIndex = 0;
        this->readFunction = &FxDelayLine<T>::readInteger;
        s.interpolation.apply();
        fade = T (1);
        fading = false;
        s.fadeSeconds.apply();
        const T fs = s.sampleRate.applied;
        if (fs > T (0))
        {
            fadeStep = T (1) / (fs * s.fadeSeconds.applied);
            // A zero time switches at the first read (infinite step); so does
            // a negative or NaN one, which could never end a fade.
            if (! (fadeStep > T (0)))
                fadeStep = std::numeric_limits<T>::infinity();
        }
        else
            fadeStep = T (0.01);
    }

    // The read at integer delay n (modulo the length).
    T read (uint64_t n) noexcept
    {
        if (this->buffer.empty())
            return T (0);
        if (! fading)
        {
            if (n == currentDelay)
                return tap (n);
            startFade (n);
        }
        for (;;)
        {
            fade += fadeStep;
            if (fade > T (1))
            {
                currentDelay = targetDelay;
                fading = false;
                fade = T (1);
                if (n == currentDelay)
                    return tap (n);
                startFade (n);
                continue;
            }
            return fade * tap (targetDelay) + (T (1) - fade) * tap (currentDelay);
        }
    }

    bool isFading() const noexcept { return fading; }

    // Zeroed, w = 0, both delays 0, the source's length, fade, step and
    // read (settled or fading). With the line itself a running fade keeps
    // its position, so the next reads glide from 0 to the delay asked for.
    void resetCrossfadeFrom (const FxCrossfadeDelayLine& source)
    {
        FxDelayLine<T>::resetFrom (source);
        fade = source.fade;
        fadeStep = source.fadeStep;
        fading = source.fading;
        targetDelay = currentDelay = 0;
    }

    // Whether the fading read is selected (false: the settled read). Owners
    // that clear the line and its delays may settle it here as well.
    bool fading = false;

private:
    T tap (uint64_t n) const noexcept
    {
        const uint64_t size = this->buffer.size();
        return this->at (static_cast<int64_t> (n < size ? n : n % size));
    }

    void startFade (uint64_t n) noexcept
    {
        fade = T (0);
        fading = true;
        targetDelay = n;
    }
};
