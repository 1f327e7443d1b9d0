/*
 * Averages by summing the ring again on each sample, so the cost grows with the length but no
 * rounding error builds up from one sample to the next.
 */
#pragma once

#include <cstdint>
#include <memory>

namespace kvtTG {

// Moving average over the last `length` values pushed; places never
// written count as 0. The ring's capacity is a power of two.
template <typename T>
class MAFilter {
public:
    MAFilter() { allocate(1024); }
    virtual ~MAFilter() = default;

    // Length 1000 fits the constructor's 1024 places, so the history stays; 1025 needs 2048, and
    // the new ring starts at zero.
    void setLength(uint32_t n) {
        if (n == 0) n = 1;
        uint32_t cap = 1;
        while (cap < n && cap < (1u << 31)) cap <<= 1;
        if (!ringBuffer || capacity != cap) allocate(cap);
        length = n;
    }

    virtual bool clearState() {
        for (uint32_t i = 0; i < capacity; ++i) ringBuffer[i] = 0;
        return true;
    }

    virtual T processSample(T x) {
        if (!ringBuffer) return 0;
        ringBuffer[writeIndex] = x;
        writeIndex = (writeIndex + 1) & mask;
        T sum = 0;
        const uint32_t n = length < capacity ? length : capacity;
        // Unsigned wrap plus the mask steps backwards: from writeIndex 0, i = 1 reads place
        // capacity - 1.
        for (uint32_t i = 1; i <= n; ++i) sum += ringBuffer[(writeIndex - i) & mask];
        return sum / static_cast<T>(length);
    }

private:
    void allocate(uint32_t cap) {
        ringBuffer.reset(new T[cap]());
        capacity = cap;
        mask = cap - 1;
        writeIndex = 0;
    }

    std::unique_ptr<T[]> ringBuffer;
    uint32_t writeIndex = 0;
    uint32_t capacity = 0;
    uint32_t mask = 0;
    uint32_t length = 1;
};

}  // namespace kvtTG
