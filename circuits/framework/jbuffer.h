#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A sample buffer that owns aligned storage or views storage owned elsewhere.
// Float data starts on a 16-byte boundary, double data on an 8-byte one (until
// trimSilence moves the start into the storage); every allocation zeroes its
// samples. Growth operations leave a view alone, and the
// copying operations keep within a view's size. Ranges outside the buffer are
// cut to it.
template <typename T>
class jbuffer
{
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>, "float or double samples");

public:
    static constexpr int kPadding = std::is_same_v<T, float> ? 16 : 8;
    static constexpr std::uintptr_t kAlignment = std::is_same_v<T, float> ? 16 : 8;

    jbuffer() = default;
    explicit jbuffer(int n) { allocate(n); }
    ~jbuffer() { freeStorage(); }

    jbuffer(const jbuffer&) = delete;
    jbuffer& operator=(const jbuffer&) = delete;

    jbuffer(jbuffer&& other) noexcept { takeFrom(other); }
    jbuffer& operator=(jbuffer&& other) noexcept
    {
        if (this != &other)
        {
            freeStorage();
            takeFrom(other);
        }
        return *this;
    }

    T* getData() noexcept { return data; }
    const T* getData() const noexcept { return data; }
    int getSize() const noexcept { return size; }
    bool isOwned() const noexcept { return owned; }
    T& operator[](int i) noexcept { return data[i]; }
    const T& operator[](int i) const noexcept { return data[i]; }

    // Frees owned storage; the buffer is empty and owned afterwards.
    void release() noexcept
    {
        freeStorage();
        raw = nullptr;
        data = nullptr;
        size = 0;
        owned = true;
    }

    // Frees owned storage and allocates n zeroed samples (owned, even if it
    // was a view).
    void allocate(int n)
    {
        release();
        if (n <= 0)
            return;
        T* block = new T[size_t(n) + kPadding];
        raw = block;
        data = alignUp(block);
        size = n;
        std::fill(data, data + n, T(0));
    }

    // Makes the buffer a view of n samples owned elsewhere (the engine's
    // chain buffers over the host's channel data).
    void setView(T* samples, int n) noexcept
    {
        freeStorage();
        raw = nullptr;
        data = samples;
        size = samples != nullptr ? std::max(n, 0) : 0;
        owned = false;
    }

    // Grows an owned buffer to n samples, keeping its samples at the front.
    void ensureSize(int n)
    {
        if (!owned || size >= n)
            return;
        regrow(n, size);
    }

    // Sets an owned buffer to n samples, keeping min(old size, n) of them.
    void resize(int n)
    {
        if (!owned || size == n)
            return;
        if (n <= 0)
        {
            release();
            return;
        }
        regrow(n, std::min(size, n));
    }

    void copyFrom(const T* src, int n, int srcOffset = 0, int dstOffset = 0)
    {
        const int count = prepareWrite(src, n, srcOffset, dstOffset);
        if (count > 0)
            std::memmove(data + dstOffset, src + srcOffset, size_t(count) * sizeof(T));
    }

    void addFrom(const T* src, int n, int srcOffset = 0, int dstOffset = 0)
    {
        const int count = prepareWrite(src, n, srcOffset, dstOffset);
        T* d = data + dstOffset;
        const T* s = src + srcOffset;
        for (int i = 0; i < count; ++i)
            d[i] += s[i];
    }

    // Sets [start, end) to value; end -1 means the size.
    void fill(T value, int start = 0, int end = -1) noexcept
    {
        if (!clampRange(start, end))
            return;
        std::fill(data + start, data + end, value);
    }

    // Largest absolute sample in [start, end); 0 for an empty range.
    T getPeak(int start = 0, int end = -1) const noexcept
    {
        if (!clampRange(start, end))
            return T(0);
        T peak = T(0);
        for (int i = start; i < end; ++i)
            peak = std::max(peak, std::abs(data[i]));
        return peak;
    }

    // Largest (signed) sample in [max(start, 0), end); for an empty range the
    // sample at the start, or 0 when that lies outside the buffer.
    T getMax(int start = 0, int end = -1) const noexcept
    {
        const int s = std::max(start, 0);
        int e = end == -1 ? size : std::min(end, size);
        if (s >= e)
            return s < size ? data[s] : T(0);
        T best = data[s];
        for (int i = s + 1; i < e; ++i)
            best = std::max(best, data[i]);
        return best;
    }

    // data[i] *= window[i] for i < min(size, n).
    void multiplyBy(const T* window, int n) noexcept
    {
        const int count = std::min(size, n);
        for (int i = 0; i < count; ++i)
            data[i] *= window[i];
    }

    // Scales [start, end) so that its peak becomes target; a silent range is
    // left as it is.
    void normalize(T target, int start = 0, int end = -1) noexcept
    {
        if (!clampRange(start, end))
            return;
        const T peak = getPeak(start, end);
        if (!(peak > T(0)))
            return;
        const T scale = target / peak;
        for (int i = start; i < end; ++i)
            data[i] *= scale;
    }

    // Narrows the buffer to its audible stretch: from lead samples before the
    // first sample louder than threshold to trail samples after the last
    // one (magnitudes of all three are used). Only the visible window moves
    // and the storage stays where it is, so the data may then start off the
    // alignment boundary. A buffer with nothing above the threshold keeps
    // its last trail + 1 samples at most; an empty one stays empty.
    void trimSilence(T threshold, int lead, int trail) noexcept
    {
        const int n = size;
        if (n <= 0 || data == nullptr)
            return;
        const T t = std::abs(threshold);
        const int a = lead == INT32_MIN ? INT32_MAX : std::abs(lead);
        const int b = trail == INT32_MIN ? INT32_MAX : std::abs(trail);

        int first = 0;
        while (first < n && !(std::abs(data[first]) > t))
            ++first;
        int start = first >= a ? first - a : 0;
        start = std::min(start, n - 1);

        int last = start;
        for (int i = n - 1; i > start; --i)
            if (std::abs(data[i]) > t)
            {
                last = i;
                break;
            }
        const int end = int(std::clamp<int64_t>(int64_t(last) + b, start, n - 1));

        data += start;
        size = end - start + 1;
    }

    // Adds src[srcOffset + i] into [dstOffset + i] for i < n, growing the
    // buffer as addFrom does, with a linear fade-in over fadeIn samples and a
    // fade-out over the last fadeOut ones. The ramp overshoots by one step
    // at its top (the sample at fadeIn carries 1 + 1/fadeIn) before it
    // settles at 1; that shape is what the stored clips were made with.
    void addFromWithFades(const T* src, int n, int srcOffset, int dstOffset, int fadeIn, int fadeOut)
    {
        const int count = prepareWrite(src, n, srcOffset, dstOffset);
        if (count <= 0)
            return;
        const T up = fadeIn > 0 ? T(1) / T(fadeIn) : T(1);
        const T down = fadeOut > 0 ? T(1) / T(fadeOut) : T(0);
        T g = T(0);
        T* d = data + dstOffset;
        const T* s = src + srcOffset;
        // The fade-out is placed on the whole range asked for, so a range cut
        // short by a view ends where the full one would still be fading.
        for (int i = 0; i < count; ++i)
        {
            if (i <= fadeIn)
                g += up;
            else if (i >= n - fadeOut)
                g -= down;
            else
                g = T(1);
            d[i] += g * s[i];
        }
    }

    // Centred moving average in place over i - halfWidth .. i + halfWidth,
    // the window shortened (not padded) near both ends.
    void movingAverage(int halfWidth)
    {
        const int n = size;
        if (n <= 0 || halfWidth <= 0)
            return;
        const int w = std::min(halfWidth, n);
        jbuffer<T> copy(n);
        copy.copyFrom(data, n);
        for (int i = 0; i < n; ++i)
        {
            const int lo = std::max(0, i - w);
            const int hi = std::min(n - 1, i + w);
            T sum = T(0);
            for (int j = lo; j <= hi; ++j)
                sum += copy[j];
            data[i] = sum / T(hi - lo + 1);
        }
    }

private:
    static T* alignUp(T* p) noexcept
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const auto aligned = (address + kAlignment - 1) & ~(kAlignment - 1);
        return p + (aligned - address) / sizeof(T);
    }

    void freeStorage() noexcept
    {
        if (owned)
            delete[] raw;
        raw = nullptr;
    }

    void takeFrom(jbuffer& other) noexcept
    {
        raw = other.raw;
        data = other.data;
        size = other.size;
        owned = other.owned;
        other.raw = nullptr;
        other.data = nullptr;
        other.size = 0;
        other.owned = true;
    }

    void regrow(int n, int keep)
    {
        T* block = new T[size_t(n) + kPadding];
        T* aligned = alignUp(block);
        std::fill(aligned, aligned + n, T(0));
        if (keep > 0)
            std::memcpy(aligned, data, size_t(keep) * sizeof(T));
        freeStorage();
        raw = block;
        data = aligned;
        size = n;
        owned = true;
    }

    bool clampRange(int& start, int& end) const noexcept
    {
        if (end == -1 || end > size)
            end = size;
        start = std::max(start, 0);
        return start < end;
    }

    // Grows an owned buffer to n + dstOffset and returns how many samples fit.
    int prepareWrite(const T* src, int n, int srcOffset, int dstOffset)
    {
        if (src == nullptr || n <= 0 || srcOffset < 0 || dstOffset < 0)
            return 0;
        ensureSize(n + dstOffset);
        return std::max(0, std::min(n, size - dstOffset));
    }

    T* raw = nullptr;
    T* data = nullptr;
    int32_t size = 0;
    bool owned = true;
};
